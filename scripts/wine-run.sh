#!/usr/bin/env bash
# Runs one program of either build under wine64 (inside scripts/with-wine.sh):
# a PE program as it is, a Winelib program through its .so with the
# sanitizer runtime preloaded.
#
# Once a program's last thread has ended, Wine gives its libraries a second
# to unload and then kills it; on a busy machine a test program that passed
# can take longer. Test programs write their result to TARNHOLM_TEST_RESULT
# first: a program killed after writing 0 passed.
set -euo pipefail
program=$1; shift
wine=${TARNHOLM_WINE:-/usr/lib/wine/wine64}
# A test that takes the display, the registry or the single-instance names
# (TARNHOLM_LANE_TEST=1) runs in the lane ctest gave it (see with-wine.sh),
# and holds the lane's lock while it runs: without lanes (ctest run without
# the runner's resource file) such tests then run one after another.
if [ "${TARNHOLM_LANE_TEST:-}" = 1 ]; then
  lane=0
  if [[ "${CTEST_RESOURCE_GROUP_0_LANES:-}" =~ ^id:([0-9]+), ]]; then
    lane=${BASH_REMATCH[1]}
  fi
  if [ -n "${TARNHOLM_LANES_DIR:-}" ] && [ -f "$TARNHOLM_LANES_DIR/$lane.env" ]; then
    . "$TARNHOLM_LANES_DIR/$lane.env"
  fi
  if [ -z "${TARNHOLM_LANE_LOCKED:-}" ]; then
    # flock holds the lock itself (-o: the program does not inherit it), so
    # a process the program leaves behind cannot keep the lane locked.
    TARNHOLM_LANE_LOCKED=1 exec flock -o "$WINEPREFIX/.lane-lock" "$0" "$program" "$@"
  fi
fi
result=$(mktemp "${TMPDIR:-/tmp}/tarnholm-result.XXXXXX")
trap 'rm -f "$result"' EXIT
export TARNHOLM_TEST_RESULT="Z:$result"
status=0
# A test program that talks to a mail exchanger or a statistics collector
# gets the test listener on 127.0.0.1 in its working folder; the ports go to
# it in the environment, and no proxy stands between.
if [ -n "${TARNHOLM_LISTENER:-}" ]; then
  rm -f listener-ports.txt
  python3 "$TARNHOLM_LISTENER" </dev/null >listener.log 2>&1 &
  listener_pid=$!
  trap 'kill "$listener_pid" 2>/dev/null || true; rm -f "$result"' EXIT
  for _ in $(seq 200); do
    [ -f listener-ports.txt ] && break
    sleep 0.05
  done
  [ -f listener-ports.txt ] || { echo "wine-run: the test listener did not start" >&2; exit 1; }
  export TARNHOLM_SMTP_PORT=$(awk '$1 == "smtp" {print $2}' listener-ports.txt)
  export TARNHOLM_HTTP_PORT=$(awk '$1 == "http" {print $2}' listener-ports.txt)
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy
fi
if [ -f "$program.so" ]; then
  asan=$(g++ -print-file-name=libasan.so)
  ubsan=$(g++ -print-file-name=libubsan.so)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:use_sigaltstack=0:abort_on_error=0:exitcode=99}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=98}
  LD_PRELOAD="$asan $ubsan" "$wine" "$program.so" "$@" || status=$?
else
  "$wine" "$program" "$@" || status=$?
fi
if [ $status = 137 ] && [ "$(cat "$result")" = 0 ]; then
  echo "wine-run: $(basename "$program") passed; Wine killed it while its libraries unloaded" >&2
  status=0
fi
exit $status
