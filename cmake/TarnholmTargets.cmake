# Helpers that give every library, program, test and benchmark the same shape.

set(TARNHOLM_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)

# tarnholm_library(<name> SOURCES ... [LIBS ...]): a static library of one folder.
function(tarnholm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC tarnholm_options ${A_LIBS} ${TARNHOLM_SYSTEM_LIBS})
endfunction()

# tarnholm_program(<target> NAME <output name> SOURCES ... [LIBS ...]): a Windows GUI program.
function(tarnholm_program target)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} WIN32 ${A_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(TARNHOLM_WINELIB)
    # winegcc cannot write a name with blanks: build without them, then copy
    # the program under its real name (the name it runs under is the one it sees).
    string(REPLACE " " "_" plain "${A_NAME}")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${plain}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>.so" "${CMAKE_BINARY_DIR}/bin/${A_NAME}.exe.so")
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${A_NAME}")
  endif()
  target_link_libraries(${target} PRIVATE tarnholm_options ${A_LIBS} ${TARNHOLM_SYSTEM_LIBS})
  target_link_options(${target} PRIVATE -mwindows)
endfunction()

# A console program in build/<folder>/ with its support library.
function(_tarnholm_console_program name folder support sources libs)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  target_link_libraries(${name} PRIVATE ${support} ${libs})
  target_link_options(${name} PRIVATE -mconsole)
endfunction()

# tarnholm_test(<name> SOURCES ... [LIBS ...] [TIMEOUT <seconds>] [DISPLAY_LOCK]
#               [REGISTRY_LOCK] [SOUND SINK|PACED|NONE]):
# a GoogleTest program run under wine64 by ctest, in a working folder of its own.
#   TIMEOUT       seconds before ctest stops the program (default 300).
#   DISPLAY_LOCK  ctest runs the test programs in parallel on one Xvfb display,
#                 whose pointer, cursor, focus and keyboard state they all share.
#                 A program that moves the pointer (xdotool, SetCursorPos), sets
#                 the cursor and reads it back, or depends on which window has
#                 focus or on the keyboard state takes the resource lock
#                 "display", so no two such programs run at once. The lock is
#                 for the display alone; no program takes it for sound.
#   REGISTRY_LOCK a program that writes the product's settings key or the
#                 maker's key (both shared by the whole Wine prefix), or runs
#                 the whole program, which reads them, takes the resource lock
#                 "registry": such programs run one at a time. Each build
#                 tree has a prefix of its own, so the lock is per build.
#   SOUND SINK    gives the program a sound sink of its own (see below);
#   SOUND PACED   the same sink, taken in real time;
#   SOUND NONE    runs it without a default sound device.
function(tarnholm_test name)
  cmake_parse_arguments(A "DISPLAY_LOCK;REGISTRY_LOCK" "TIMEOUT;SOUND" "SOURCES;LIBS" ${ARGN})
  _tarnholm_console_program(${name} tests test_support "${A_SOURCES}" "${A_LIBS}")
  set(work ${CMAKE_BINARY_DIR}/test-work/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${TARNHOLM_RUNNER} $<TARGET_FILE:${name}> WORKING_DIRECTORY ${work})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_DISPLAY_LOCK)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK display)
  endif()
  if(A_REGISTRY_LOCK)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK registry)
  endif()
  if(A_SOUND)
    _tarnholm_sound_device(${name} ${work} ${A_SOUND})
  endif()
endfunction()

# ALSA empties a file sink whenever a process opens the device, and ctest runs
# programs in parallel: every program that plays writes into a file of its
# own, <work>/sound/out.raw (32-bit float stereo, 48 kHz), named by
# TARNHOLM_SOUND_SINK. ALSA reads only the environment a process starts with,
# so the configuration goes through ctest's.
function(_tarnholm_sound_device test work kind)
  set(alsa /usr/share/alsa/alsa.conf)
  if(kind STREQUAL "SINK" OR kind STREQUAL "PACED")
    set(sink ${work}/sound/out.raw)
    set(target "${sink}")
    if(kind STREQUAL "PACED")
      # Through a pipe that takes 384000 bytes a second: the mixer runs in
      # real time, as the tests of gaps and underruns need.
      set(target "|python3 ${PROJECT_SOURCE_DIR}/scripts/paced-sink.py ${sink}")
    endif()
    file(MAKE_DIRECTORY ${work}/sound)
    file(WRITE ${work}/sound/asound.conf
      "pcm.!default { type file slave.pcm \"null\" file \"${target}\" format \"raw\" }\n")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "ALSA_CONFIG_PATH=${alsa}:${work}/sound/asound.conf" "TARNHOLM_SOUND_SINK=${sink}")
  elseif(kind STREQUAL "NONE")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ALSA_CONFIG_PATH=${alsa}" "TARNHOLM_SOUND_SINK=")
  else()
    message(FATAL_ERROR "tarnholm_test(${test}): SOUND takes SINK, PACED or NONE, not ${kind}")
  endif()
endfunction()

# tarnholm_bench(<name> SOURCES ... [LIBS ...]): a benchmark program that prints its figures.
function(tarnholm_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  _tarnholm_console_program(${name} bench bench_support "${A_SOURCES}" "${A_LIBS}")
  set_property(GLOBAL APPEND PROPERTY TARNHOLM_BENCHES ${name})
endfunction()
