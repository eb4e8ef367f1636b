# Helpers that give every library, program, test and benchmark the same shape
# (precompiled headers included: see PrecompiledHeaders.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cmake)

set(TARNHOLM_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)

# tarnholm_library(<name> SOURCES ... [LIBS ...]): a static library of one folder.
function(tarnholm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC tarnholm_options ${A_LIBS} ${TARNHOLM_SYSTEM_LIBS})
  tarnholm_use_pch(${name} CODE)
endfunction()

# tarnholm_program(<target> NAME <output name> [SUFFIX <suffix>] SOURCES ... [LIBS ...]):
# a Windows GUI program, "<name>.exe" unless SUFFIX names another (".scr").
function(tarnholm_program target)
  cmake_parse_arguments(A "" "NAME;SUFFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SUFFIX)
    set(A_SUFFIX ".exe")
  endif()
  add_executable(${target} WIN32 ${A_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  tarnholm_use_pch(${target} CODE)
  if(TARNHOLM_WINELIB)
    # winegcc cannot write a name with blanks: build without them, then copy
    # the program under its real name (the name it runs under is the one it sees).
    string(REPLACE " " "_" plain "${A_NAME}")
    if(NOT A_SUFFIX STREQUAL ".exe")
      string(REPLACE "." "_" suffix_part "${A_SUFFIX}")
      string(APPEND plain "${suffix_part}")
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${plain}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>.so" "${CMAKE_BINARY_DIR}/bin/${A_NAME}${A_SUFFIX}.so")
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${A_NAME}" SUFFIX "${A_SUFFIX}")
  endif()
  target_link_libraries(${target} PRIVATE tarnholm_options ${A_LIBS} ${TARNHOLM_SYSTEM_LIBS})
  target_link_options(${target} PRIVATE -mwindows)
endfunction()

# A console program in build/<folder>/ with its support library and the
# precompiled header of its kind (CODE or TESTS).
function(_tarnholm_console_program name folder support pch sources libs)
  add_executable(${name} ${sources})
  tarnholm_use_pch(${name} ${pch})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  target_link_libraries(${name} PRIVATE ${support} ${libs})
  target_link_options(${name} PRIVATE -mconsole)
endfunction()

# tarnholm_test(<name> SOURCES ... [LIBS ...] [TIMEOUT <seconds>] [DISPLAY_LOCK]
#               [REGISTRY_LOCK] [INSTANCE_LOCK] [LISTENER] [SOUND SINK|PACED|NONE] [SHARDS <n>]):
# a GoogleTest program run under wine64 by ctest, in a working folder of its own.
#   TIMEOUT       seconds before ctest stops the program (default 900). The
#                 limit only ends a program that hangs: it must hold for the
#                 sanitizer build on a loaded 2-core machine, where the sound
#                 stream tests alone took past 300 s.
#   The three locks below put a program in a lane of its own: a Wine prefix
#   with its own Xvfb display, registry and wineserver (scripts/with-wine.sh),
#   which no other program uses meanwhile. The test runner offers ctest half
#   as many lanes as cores, at most four (the resource "lanes"), so such
#   programs run side by side, each alone in its lane; the programs without
#   a lock run in the first lane's prefix beside them.
#   DISPLAY_LOCK  ctest runs the test programs in parallel on one Xvfb display,
#                 whose pointer, cursor, focus and keyboard state they all share.
#                 A program that moves the pointer (xdotool, SetCursorPos), sets
#                 the cursor and reads it back, or depends on which window has
#                 focus or on the keyboard state takes the display lock. The
#                 lock is for the display alone; no program takes it for sound.
#   REGISTRY_LOCK a program that writes the product's settings key or the
#                 maker's key (both shared by the whole Wine prefix), or runs
#                 the whole program, which reads them, takes the registry lock.
#   INSTANCE_LOCK named kernel objects, process snapshots and TerminateProcess
#                 reach every process of the Wine prefix: a program that starts
#                 the screensaver program or a copy of the frame (which take
#                 over the single-instance names and end every process named
#                 "... Screensaver.exe"), a stand-in of them, or takes these
#                 names itself takes the instance lock.
#   SOUND SINK    gives the program a sound sink of its own (see below);
#   SOUND PACED   the same sink, taken in real time;
#   SOUND NONE    runs it without a default sound device.
#   LISTENER      starts the test mail exchanger and statistics collector
#                 (tests/TestSupport/MailAndHitListener.py) on 127.0.0.1 in
#                 the program's working folder, its ports in the environment
#                 (TARNHOLM_SMTP_PORT, TARNHOLM_HTTP_PORT), proxies cleared.
#   SHARDS        runs the program as n ctest tests, <name>.1 to <name>.n, each
#                 a share of its tests (GoogleTest's sharding), each in a
#                 working folder and with a sound sink of its own, each with
#                 the whole TIMEOUT: for a program whose whole run would take
#                 a loaded machine near its limit.
#   GROUPS        runs the program as n + 1 ctest tests, <name>.1 to
#                 <name>.n+1: the first n each the tests of one GoogleTest
#                 filter of positive patterns, the last every other test, each
#                 as a shard is run. For tests that share what their process
#                 makes once (a child program's run that several of them
#                 compare against), which GoogleTest's sharding would spread
#                 over several processes that each make it.
#   DISPLAY_FREE  with DISPLAY_LOCK: the program's tests that show no window
#                 and touch neither pointer, cursor, focus nor keyboard, as a
#                 GoogleTest filter of positive patterns ("Suite.*:Other.*").
#                 They run as one more ctest test, <name>.NoDisplay, without
#                 the display lock (the other locks stay); the locked tests
#                 (and their shards) run the rest. The lanes' chains are the
#                 suite's longest paths: whatever leaves them shortens the run.
#   COST          the program's (each shard's) seconds on a loaded 2-core
#                 machine, roughly. ctest starts the costliest tests first,
#                 but knows the times only from earlier runs in the same build
#                 tree: in CI's fresh clone it would start them in the order
#                 they are declared, and the programs that take a lock, which
#                 run one after another in each lane, would start late. Their
#                 chains are the suite's longest paths, so every program that
#                 takes a lock starts first, costliest first, and the long
#                 unlocked ones next.
function(tarnholm_test name)
  cmake_parse_arguments(A "DISPLAY_LOCK;REGISTRY_LOCK;INSTANCE_LOCK;LISTENER" "TIMEOUT;SOUND;SHARDS;COST;DISPLAY_FREE"
    "SOURCES;LIBS;GROUPS" ${ARGN})
  set(sources)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  _tarnholm_console_program(${name} tests test_support TESTS "${sources}" "${A_LIBS}")
  _tarnholm_share_test_sources(${name} "${sources}" "${A_LIBS}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 900)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  set(filter)
  set(entries)
  if(A_DISPLAY_FREE)
    if(NOT A_DISPLAY_LOCK OR A_DISPLAY_FREE MATCHES "-")
      message(FATAL_ERROR "tarnholm_test(${name}): DISPLAY_FREE takes positive patterns, with DISPLAY_LOCK")
    endif()
    set(filter "--gtest_filter=-${A_DISPLAY_FREE}")
    list(APPEND entries NoDisplay)
  endif()
  if(A_GROUPS)
    if(A_SHARDS GREATER 1 OR A_DISPLAY_FREE)
      message(FATAL_ERROR "tarnholm_test(${name}): GROUPS takes neither SHARDS nor DISPLAY_FREE")
    endif()
    list(LENGTH A_GROUPS groups)
    math(EXPR A_SHARDS "${groups} + 1")
    string(REPLACE ";" ":" every_group "${A_GROUPS}")
  endif()
  foreach(shard RANGE 1 ${A_SHARDS})
    list(APPEND entries ${shard})
  endforeach()
  foreach(shard IN LISTS entries)
    set(test ${name})
    if(A_SHARDS GREATER 1 OR NOT shard MATCHES "^[0-9]+$")
      set(test ${name}.${shard})
    endif()
    set(display ${A_DISPLAY_LOCK})
    set(arguments ${filter})
    if(shard STREQUAL "NoDisplay")
      set(display OFF)
      set(arguments "--gtest_filter=${A_DISPLAY_FREE}")
    elseif(A_GROUPS AND shard LESS A_SHARDS)
      math(EXPR group_index "${shard} - 1")
      list(GET A_GROUPS ${group_index} group)
      set(arguments "--gtest_filter=${group}")
    elseif(A_GROUPS)
      set(arguments "--gtest_filter=-${every_group}")
    endif()
    set(work ${CMAKE_BINARY_DIR}/test-work/${test})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${test} COMMAND ${TARNHOLM_RUNNER} $<TARGET_FILE:${name}> ${arguments} WORKING_DIRECTORY ${work})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT})
    if(A_COST)
      set(cost ${A_COST})
      if(display OR A_REGISTRY_LOCK OR A_INSTANCE_LOCK)
        math(EXPR cost "${cost} + 10000")
      endif()
      set_tests_properties(${test} PROPERTIES COST ${cost})
    elseif(display OR A_REGISTRY_LOCK OR A_INSTANCE_LOCK)
      set_tests_properties(${test} PROPERTIES COST 10000)
    endif()
    if(A_SHARDS GREATER 1 AND shard MATCHES "^[0-9]+$" AND NOT A_GROUPS)
      math(EXPR index "${shard} - 1")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS}" "GTEST_SHARD_INDEX=${index}")
    endif()
    if(display OR A_REGISTRY_LOCK OR A_INSTANCE_LOCK)
      set_property(TEST ${test} PROPERTY RESOURCE_GROUPS "lanes:1")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TARNHOLM_LANE_TEST=1")
    endif()
    if(A_LISTENER)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "TARNHOLM_LISTENER=${PROJECT_SOURCE_DIR}/tests/TestSupport/MailAndHitListener.py")
    endif()
    if(A_SOUND)
      _tarnholm_sound_device(${test} ${work} ${A_SOUND})
    endif()
  endforeach()
endfunction()

# Sources that several test programs list (their fixtures and support) are
# compiled once per build: from the second program on, such a source moves
# into an object library that every program listing it links, compiled with
# the first program's include folders, defines and libraries.
function(_tarnholm_share_test_sources name sources libs)
  foreach(path IN LISTS sources)
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    string(MD5 key ${path})
    string(SUBSTRING ${key} 0 12 key)
    get_property(first GLOBAL PROPERTY TARNHOLM_TEST_SOURCE_${key})
    if(NOT first)
      set_property(GLOBAL PROPERTY TARNHOLM_TEST_SOURCE_${key} ${name})
      set_property(GLOBAL PROPERTY TARNHOLM_TEST_SOURCE_LIBS_${key} "${libs}")
      continue()
    endif()
    set(objects tarnholm_shared_${key})
    if(NOT TARGET ${objects})
      get_property(first_libs GLOBAL PROPERTY TARNHOLM_TEST_SOURCE_LIBS_${key})
      add_library(${objects} OBJECT ${path})
      target_link_libraries(${objects} PRIVATE test_support ${first_libs})
      target_include_directories(${objects} PRIVATE $<TARGET_PROPERTY:${first},INCLUDE_DIRECTORIES>)
      target_compile_definitions(${objects} PRIVATE $<TARGET_PROPERTY:${first},COMPILE_DEFINITIONS>)
      tarnholm_use_pch(${objects} TESTS)
      _tarnholm_take_source(${first} ${path} ${objects})
    endif()
    _tarnholm_take_source(${name} ${path} ${objects})
  endforeach()
endfunction()

# The target compiles `path` no more itself but links it from `objects`.
function(_tarnholm_take_source target path objects)
  get_target_property(own ${target} SOURCES)
  list(REMOVE_ITEM own ${path})
  set_property(TARGET ${target} PROPERTY SOURCES ${own})
  target_link_libraries(${target} PRIVATE ${objects})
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
  _tarnholm_console_program(${name} bench bench_support CODE "${A_SOURCES}" "${A_LIBS}")
  set_property(GLOBAL APPEND PROPERTY TARNHOLM_BENCHES ${name})
endfunction()
