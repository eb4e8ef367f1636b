# Compiles through ccache when the machine has it. The cache lives outside the
# clone (beside the dependency sysroot) and is shared by every clone and build
# tree of the project: paths under the clone's root are made relative and the
# working folder is left out of the key, so a fresh clone in another folder
# hits what an earlier build of the same sources left.
#   TARNHOLM_CCACHE_DIR  (CMake or environment) another cache folder, e.g. an
#                        empty one to time a build with a cold cache.
#   TARNHOLM_NO_CCACHE   compiles without the cache.
# The settings go on the launcher's command line, so that they hold whatever
# the cache folder's own configuration or the caller's environment say:
#   sloppiness  pch_defines,time_macros: what ccache needs to hit with
#               precompiled headers;
#               include_file_mtime,include_file_ctime: a header made by the
#               build moments ago (the pack messages, a precompiled header
#               in a fresh clone) keeps the direct mode;
#               locale: the language of the caller's environment (a session
#               and CI differ) does not change the key.
#   pch_external_checksum  a hit hashes the checksum that pch/FreshOutput.sh
#               writes beside a precompiled header, not the header itself:
#               hashing the 150 MB took 2-4 s of every hit on a busy core,
#               a tenth of a second with the checksum.
#   namespace   keeps this key apart from entries made before the checksum,
#               whose manifests name the header itself (a hit on them would
#               hash it again).
# Callers may set CCACHE_STATSLOG to collect the counts of one build (.ci/run
# prints a hit rate per stage from it).
find_program(TARNHOLM_CCACHE ccache)
if(TARNHOLM_CCACHE AND NOT TARNHOLM_NO_CCACHE)
  if(NOT TARNHOLM_CCACHE_DIR)
    if(DEFINED ENV{TARNHOLM_CCACHE_DIR})
      set(TARNHOLM_CCACHE_DIR $ENV{TARNHOLM_CCACHE_DIR})
    else()
      set(TARNHOLM_CCACHE_DIR $ENV{HOME}/.cache/tarnholm/ccache)
    endif()
  endif()
  get_filename_component(_tarnholm_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  set(_tarnholm_launcher /usr/bin/env
    CCACHE_DIR=${TARNHOLM_CCACHE_DIR}
    CCACHE_BASEDIR=${_tarnholm_root}
    CCACHE_NOHASHDIR=1
    CCACHE_MAXSIZE=12G
    CCACHE_COMPILERTYPE=gcc
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime,locale
    CCACHE_PCH_EXTSUM=1
    CCACHE_NAMESPACE=pchsum
    ${TARNHOLM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_tarnholm_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_tarnholm_launcher})
endif()
