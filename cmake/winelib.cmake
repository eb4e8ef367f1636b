# The sanitizer build: the same sources as Winelib programs (wineg++), linked
# against Debian's own libraries, with AddressSanitizer and UBSan.
set(CMAKE_C_COMPILER winegcc-stable)
set(CMAKE_CXX_COMPILER wineg++-stable)
set(CMAKE_RC_COMPILER wrc-stable)
# wrc has no /fo option; give it -o.
set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> <SOURCE>")
set(TARNHOLM_WINELIB ON)
