# The screensaver program exports the Lua C API of its LuaJIT as the library
# provides it, so that Lua C modules a scene brings bind to the program's own
# Lua: every function the LuaJIT headers declare with LUA_API or LUALIB_API
# and the library defines (a header may declare one the library lacks).

# tarnholm_lua_api_names(<out> <include dir> <library> <nm>): those names, sorted.
function(tarnholm_lua_api_names out include_dir library nm)
  set(declared)
  foreach(header lua.h luajit.h lauxlib.h lualib.h)
    file(STRINGS ${include_dir}/${header} lines REGEX "^LUA(LIB)?_API")
    foreach(line IN LISTS lines)
      # "type (name) (" or "type name (": the return type may itself be a lua_ name.
      if(line MATCHES "\\((lua[A-Za-z_0-9]*)\\)[ \t]*\\(")
        list(APPEND declared ${CMAKE_MATCH_1})
      elseif(line MATCHES "[ *](lua[A-Za-z_0-9]*)[ \t]*\\(")
        list(APPEND declared ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND ${nm} -g --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${nm} could not read ${library}")
  endif()
  set(names)
  foreach(name IN LISTS declared)
    if(symbols MATCHES " T ${name}\n")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tarnholm_export_lua_api(<target>): the program's export table gets them
# (the Windows build; a Winelib program is not loaded by Windows).
function(tarnholm_export_lua_api target)
  if(TARNHOLM_WINELIB)
    return()
  endif()
  tarnholm_lua_api_names(names ${TARNHOLM_SYSROOT}/include/luajit-2.1 ${TARNHOLM_SYSROOT}/lib/libluajit-5.1.a
                         ${CMAKE_NM})
  list(JOIN names "\n  " lines)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}-LuaApi.def)
  file(WRITE ${def} "EXPORTS\n  ${lines}\n")
  target_link_libraries(${target} PRIVATE dep::lua)
  target_link_options(${target} PRIVATE ${def})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
endfunction()
