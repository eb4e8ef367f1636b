#!/usr/bin/env bash
# Runs a build's test suite with ctest inside the Wine environment. ctest's
# summary is the last thing printed; the exit code is non-zero on any failure.
# A test program that hangs until its time-out runs once more: rarely, under
# load, a test program driving the keyboard through xdotool has stopped dead
# inside Wine (no loop of its own was running); a second hang still fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
exec "$here/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 --repeat after-timeout:2
