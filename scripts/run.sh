#!/usr/bin/env bash
# Starts the screensaver program under wine64: on the user's X display when
# there is one, else under Xvfb. Prints where its log went.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
program="$build/bin/Tarnholm 3D Screensaver.exe"
display=--display
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no X display, so the program runs under Xvfb"
  display=
fi
"$here/with-wine.sh" "$build" $display "$here/wine-run.sh" "$program" "${@:2}"
status=$?
log=$(find "$build/wineprefix/drive_c" -name 'Tarnholm 3D Screensaver.log' 2>/dev/null | head -1)
if [ -n "$log" ]; then
  echo "run: log file $log"
  cat "$log"
fi
exit $status
