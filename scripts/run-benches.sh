#!/usr/bin/env bash
# Runs every benchmark program of a build (inside scripts/with-wine.sh); each prints its figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
status=0
for bench in "$build"/bench/*.exe; do
  [ -e "$bench" ] || continue
  echo "== $(basename "$bench" .exe)"
  mkdir -p "$build/bench-work"
  (cd "$build/bench-work" && "$here/wine-run.sh" "$bench") || status=1
done
# The scene generator's own figures from its checked run, beside the content
# in the host tools' build that this build took its resources from.
tools=$(sed -n 's/^TARNHOLM_TOOLS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
figures="$tools/content/scene/scenegen-figures.txt"
if [ -e "$figures" ]; then
  echo "== scenegen"
  cat "$figures"
fi
exit $status
