# The files a resource list (an .rc file of RCDATA lines naming files in
# resources/) compiles in, with the list itself: the dependencies of every
# resource script that includes the list.
function(tarnholm_resource_list rc_file out_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc_file})
  file(STRINGS ${rc_file} _lines REGEX "RCDATA")
  set(_files ${rc_file})
  foreach(line ${_lines})
    string(REGEX REPLACE "^.*RCDATA \"([^\"]+)\".*$" "\\1" _file "${line}")
    list(APPEND _files ${PROJECT_SOURCE_DIR}/resources/${_file})
  endforeach()
  set(${out_var} ${_files} PARENT_SCOPE)
endfunction()
