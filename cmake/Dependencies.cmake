# Compiler settings shared by every target, and the third-party libraries as
# interface targets (dep::...), the same names in both builds.

add_library(tarnholm_options INTERFACE)
target_compile_definitions(tarnholm_options INTERFACE
  NOMINMAX STRICT _WIN32_WINNT=0x0601 WINVER=0x0601 DIRECTINPUT_VERSION=0x0800 _CRT_SECURE_NO_WARNINGS)
target_include_directories(tarnholm_options INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_compile_options(tarnholm_options INTERFACE -Wall -Wno-unknown-pragmas)
# Line tables only (after the build type's -g, so this level holds): stack
# traces and sanitizer reports keep their files and lines, while full debug
# information took a quarter of every compile and four times the object size.
target_compile_options(tarnholm_options INTERFACE -g1)

# Win32 and DirectX libraries every program links.
set(TARNHOLM_SYSTEM_LIBS d3d9 d3dx9 dinput8 dxguid dsound winmm ole32 oleaut32 uuid user32 gdi32 advapi32
    shell32 shlwapi version comctl32)

if(TARNHOLM_WINELIB)
  # No vptr checks: COM objects (Direct3D, DirectSound...) are made by Wine's C
  # code and carry no C++ type information, so every call on them would fail it.
  set(TARNHOLM_SANITIZE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  # The sanitizers' instrumentation makes GCC see uninitialised values in
  # library templates (std::regex) that are not there.
  target_compile_options(tarnholm_options INTERFACE ${TARNHOLM_SANITIZE} -Wno-maybe-uninitialized)
  target_link_options(tarnholm_options INTERFACE ${TARNHOLM_SANITIZE})
  target_link_libraries(tarnholm_options INTERFACE asan ubsan)

  add_library(dep_boost INTERFACE)
  add_library(dep_protobuf INTERFACE)
  target_link_libraries(dep_protobuf INTERFACE protobuf)
  add_library(dep_lua INTERFACE)
  target_include_directories(dep_lua INTERFACE /usr/include/luajit-2.1)
  target_link_libraries(dep_lua INTERFACE luajit-5.1)
  add_library(dep_vorbis INTERFACE)
  target_link_libraries(dep_vorbis INTERFACE vorbisfile vorbis ogg)
  add_library(dep_pugixml INTERFACE)
  target_link_libraries(dep_pugixml INTERFACE pugixml)
  add_library(dep_tinyxml INTERFACE)
  target_compile_definitions(dep_tinyxml INTERFACE TIXML_USE_STL)
  target_link_libraries(dep_tinyxml INTERFACE tinyxml)
  add_library(dep_json INTERFACE)
  add_library(dep_curl INTERFACE)
  target_link_libraries(dep_curl INTERFACE curl)

  # GoogleTest is compiled here with the Winelib compiler, its Windows paths
  # switched off: it then runs on the Linux C library underneath.
  set(GTEST_DIR /usr/src/googletest/googletest)
  add_library(gtest_winelib STATIC ${GTEST_DIR}/src/gtest-all.cc)
  target_include_directories(gtest_winelib SYSTEM PUBLIC ${GTEST_DIR}/include PRIVATE ${GTEST_DIR})
  target_compile_options(gtest_winelib PRIVATE -U_WIN32 -UWIN32 -U__WIN32__ -U_WIN64 -w ${TARNHOLM_SANITIZE})
  add_library(dep_gtest INTERFACE)
  target_link_libraries(dep_gtest INTERFACE gtest_winelib)
else()
  if(NOT TARNHOLM_SYSROOT OR NOT EXISTS ${TARNHOLM_SYSROOT}/.complete)
    message(FATAL_ERROR "TARNHOLM_SYSROOT is not set or not built (scripts/deps.sh builds it)")
  endif()
  target_compile_definitions(tarnholm_options INTERFACE __USE_MINGW_ANSI_STDIO=1)
  # Fully static: the programs then import system DLLs only.
  target_link_options(tarnholm_options INTERFACE -static)
  set(S ${TARNHOLM_SYSROOT})

  add_library(dep_boost INTERFACE)
  target_include_directories(dep_boost SYSTEM INTERFACE ${S}/boost-include)
  add_library(dep_protobuf INTERFACE)
  target_include_directories(dep_protobuf SYSTEM INTERFACE ${S}/include)
  target_link_libraries(dep_protobuf INTERFACE ${S}/lib/libprotobuf.a)
  add_library(dep_lua INTERFACE)
  target_include_directories(dep_lua SYSTEM INTERFACE ${S}/include/luajit-2.1)
  target_link_libraries(dep_lua INTERFACE ${S}/lib/libluajit-5.1.a)
  add_library(dep_vorbis INTERFACE)
  target_include_directories(dep_vorbis SYSTEM INTERFACE ${S}/include)
  target_link_libraries(dep_vorbis INTERFACE ${S}/lib/libvorbisfile.a ${S}/lib/libvorbis.a ${S}/lib/libogg.a)
  add_library(dep_pugixml INTERFACE)
  target_include_directories(dep_pugixml SYSTEM INTERFACE ${S}/include)
  target_link_libraries(dep_pugixml INTERFACE ${S}/lib/libpugixml.a)
  add_library(dep_tinyxml INTERFACE)
  target_include_directories(dep_tinyxml SYSTEM INTERFACE ${S}/include)
  target_compile_definitions(dep_tinyxml INTERFACE TIXML_USE_STL)
  target_link_libraries(dep_tinyxml INTERFACE ${S}/lib/libtinyxml.a)
  add_library(dep_json INTERFACE)
  # nlohmann-json is header-only; a folder holding only a link to it keeps
  # the host's other headers out of MinGW's path.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
  target_include_directories(dep_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
  add_library(dep_curl INTERFACE)
  target_include_directories(dep_curl SYSTEM INTERFACE ${S}/include)
  target_compile_definitions(dep_curl INTERFACE CURL_STATICLIB)
  # The sysroot's libcurl marks its functions for export; linked into the
  # screensaver they would join its export table, which holds the Lua C API
  # alone. A copy without those linker directives is linked instead.
  set(curl_library ${CMAKE_BINARY_DIR}/deps/libcurl.a)
  if(NOT EXISTS ${curl_library} OR ${S}/lib/libcurl.a IS_NEWER_THAN ${curl_library})
    find_program(TARNHOLM_OBJCOPY x86_64-w64-mingw32-objcopy REQUIRED)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deps)
    execute_process(COMMAND ${TARNHOLM_OBJCOPY} --remove-section=.drectve ${S}/lib/libcurl.a ${curl_library}
                    RESULT_VARIABLE curl_copied)
    if(NOT curl_copied EQUAL 0)
      message(FATAL_ERROR "could not copy libcurl.a without its export directives")
    endif()
  endif()
  target_link_libraries(dep_curl INTERFACE ${curl_library} ws2_32 crypt32 secur32 bcrypt advapi32 wldap32)
  add_library(dep_gtest INTERFACE)
  target_include_directories(dep_gtest SYSTEM INTERFACE ${S}/include)
  target_link_libraries(dep_gtest INTERFACE ${S}/lib/libgtest.a)
endif()

foreach(dep boost protobuf lua vorbis pugixml tinyxml json curl gtest)
  add_library(dep::${dep} ALIAS dep_${dep})
endforeach()
