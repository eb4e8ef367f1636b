# Precompiled headers: windows.h, Direct3D 9 with D3DX and the standard
# library take some five seconds of processor time to parse, more than most
# of the project's sources take to compile; GoogleTest adds two more to every
# test source. Each is parsed once per build instead: one header for the
# code, one for the test programs, each compiled once by a target of its own
# and reused by every target the helpers in TarnholmTargets.cmake make, so a
# new library, test or benchmark gets it without a line of its own.
#
# Reuse asks for the same compiler options as the header was made with: the
# shared options (tarnholm_options) are, and the defines a target adds
# (TIXML_USE_STL, CURL_STATICLIB) are read by none of these headers. GCC
# checks what it must, and -Winvalid-pch (which CMake adds) says when a
# header could not be used.
#
# The compiler cache keys a source on the precompiled header's bytes: they are
# the same in every clone because the header's own compile is a cache hit
# there too (pch/FreshOutput.sh keeps an old header out of its key), and the
# headers are named as the include path finds them, so the generated header
# that includes them names no folder of the clone.
# windows.h comes through pch/PrecompiledWindows.h, which takes back the
# word macros that would break the sources that never include it.
#   TARNHOLM_NO_PCH  builds without them.

set(_tarnholm_pch_code [["PrecompiledWindows.h"]] <d3d9.h> <d3dx9.h>
  <algorithm> <cmath> <cstdint> <cstdio> <cstring> <functional> <map> <memory> <set> <string> <vector>)

# _tarnholm_pch_target(<name> <headers...>): an object library that compiles
# the precompiled header and nothing else.
function(_tarnholm_pch_target name)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own target compiles nothing else.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE tarnholm_options)
  set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch/FreshOutput.sh ${CMAKE_CXX_COMPILER_LAUNCHER})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

if(NOT TARNHOLM_NO_PCH)
  target_include_directories(tarnholm_options INTERFACE ${CMAKE_CURRENT_LIST_DIR}/pch)
  _tarnholm_pch_target(tarnholm_pch_code ${_tarnholm_pch_code})
  _tarnholm_pch_target(tarnholm_pch_tests ${_tarnholm_pch_code} [["TestSupport/GTest.h"]])
  target_include_directories(tarnholm_pch_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tarnholm_pch_tests PRIVATE dep::gtest)
  # Keeps the precompiled header a named input of the compiler cache's
  # preprocessor mode (its direct mode needs nothing).
  target_compile_options(tarnholm_options INTERFACE -fpch-preprocess)
endif()

# tarnholm_use_pch(<target> CODE|TESTS): compiles the target's C++ sources with
# the precompiled header of the code or of the test programs.
function(tarnholm_use_pch target kind)
  if(TARNHOLM_NO_PCH)
    return()
  endif()
  string(TOLOWER ${kind} kind)
  target_precompile_headers(${target} REUSE_FROM tarnholm_pch_${kind})
endfunction()
