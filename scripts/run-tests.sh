#!/usr/bin/env bash
# Runs a build's test suite with ctest inside the Wine environment. ctest's
# summary is the last thing printed; the exit code is non-zero on any failure.
# A test program that fails runs once more, and fails only if the second run
# fails too: rarely, under load, a test program driving the keyboard through
# xdotool has stopped dead inside Wine (the test watchdog ends it and prints
# where its test thread stood), and one start of a child program has failed.
# The first run's output stays in the log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# Without Wine's Direct3D command stream thread (see with-wine.sh): a
# whole-program test then takes half the processor time on a small machine.
export TARNHOLM_WINE_CSMT=0
# The programs that take the display, the registry or the single-instance
# names run in lanes (see with-wine.sh), each alone in its lane: half as many
# lanes as cores, at most four; below four cores one lane, where they run
# one after another.
cores=$(nproc)
if [ -z "${TARNHOLM_LANES:-}" ]; then
  lanes=$((cores / 2))
  [ $lanes -ge 1 ] || lanes=1
  [ $lanes -le 4 ] || lanes=4
  export TARNHOLM_LANES=$lanes
fi
case $TARNHOLM_LANES in ''|*[!0-9]*|0) export TARNHOLM_LANES=1 ;; esac
# The watchdog ends a single test after eight minutes when its lane has four
# or more cores; with fewer a whole-program test runs longer, and the limit
# grows with it (sixteen minutes with two).
per_lane=$((cores / TARNHOLM_LANES))
[ $per_lane -ge 1 ] || per_lane=1
if [ -z "${TARNHOLM_TEST_STALL_SECONDS:-}" ] && [ "$per_lane" -lt 4 ]; then
  export TARNHOLM_TEST_STALL_SECONDS=$((480 * 4 / per_lane))
fi
exec "$here/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure -j "$cores" --timeout 600 \
  --repeat until-pass:2 --resource-spec-file "$build/lanes/resources.json"
