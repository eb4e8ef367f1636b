#!/usr/bin/env bash
# Runs a build's test suite with ctest inside the Wine environment. ctest's
# summary is the last thing printed; the exit code is non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
exec "$here/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
