# Writes the build hash of the source tree's commit to OUTPUT:
# "tarnholm_" and the first 12 hex digits of HEAD, or "tarnholm_unknown"
# outside git. The file is rewritten only when its text changes, so that a
# build of the same commit compiles nothing again.
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P BuildHash.cmake
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE head RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(hash "tarnholm_unknown")
if(status EQUAL 0 AND head MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
  string(SUBSTRING "${head}" 0 12 short)
  set(hash "tarnholm_${short}")
endif()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL hash)
  file(WRITE ${OUTPUT} "${hash}")
endif()
