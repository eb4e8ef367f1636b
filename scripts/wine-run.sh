#!/usr/bin/env bash
# Runs one program of either build under wine64 (inside scripts/with-wine.sh):
# a PE program as it is, a Winelib program through its .so with the
# sanitizer runtime preloaded.
set -euo pipefail
program=$1; shift
wine=${TARNHOLM_WINE:-/usr/lib/wine/wine64}
if [ -f "$program.so" ]; then
  asan=$(g++ -print-file-name=libasan.so)
  ubsan=$(g++ -print-file-name=libubsan.so)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:use_sigaltstack=0:abort_on_error=0:exitcode=99}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=98}
  LD_PRELOAD="$asan $ubsan" exec "$wine" "$program.so" "$@"
fi
exec "$wine" "$program" "$@"
