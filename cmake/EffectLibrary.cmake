# The files of the effect library, read from the one resource list
# (resources/EffectLibrary.rc), for the dependencies of every resource script
# that includes that list.
set(_effect_rc ${PROJECT_SOURCE_DIR}/resources/EffectLibrary.rc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_effect_rc})
file(STRINGS ${_effect_rc} _effect_lines REGEX "RCDATA")
set(TARNHOLM_EFFECT_LIBRARY ${_effect_rc})
foreach(line ${_effect_lines})
  string(REGEX REPLACE "^.*RCDATA \"([^\"]+)\".*$" "\\1" _file "${line}")
  list(APPEND TARNHOLM_EFFECT_LIBRARY ${PROJECT_SOURCE_DIR}/resources/${_file})
endforeach()
