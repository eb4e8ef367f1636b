#!/usr/bin/env bash
# Starts the screensaver program under wine64: on the user's X display when
# there is one (a key or a mouse button in its window ends it), else under
# Xvfb in testing mode, where it draws 3 s of frames, saves a screenshot
# (Tarnholm01.jpg) and ends by itself. Prints where its log (Tarnholm.log, in
# the prefix's system folder) and screenshot went.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
program="$build/bin/Tarnholm 3D Screensaver.exe"
args=("${@:2}")
display=--display
limit=()
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no X display, so the program runs under Xvfb in testing mode"
  display=
  [ ${#args[@]} -eq 0 ] && args=(/TESTINGMODE=1,3,1)
  # Nobody can answer an error box on the hidden display: a start that fails
  # would wait on its box for ever.
  limit=(timeout 300)
fi
work="$build/run-work"
mkdir -p "$work"
# The debug overlay reads its font from the current folder.
cp -f "$build/bin/SmallFont.fnt" "$work/" 2>/dev/null
# Only this run's pictures and log are reported.
rm -f "$work"/*.jpg "$build/wineprefix/drive_c/windows/system32/Tarnholm.log"
(cd "$work" && "$here/with-wine.sh" "$build" $display "${limit[@]}" "$here/wine-run.sh" "$program" "${args[@]}")
status=$?
[ $status -eq 124 ] && [ ${#limit[@]} -gt 0 ] &&
  echo "run: the program was stopped after 300 s; an error box may have been waiting on the hidden display (see the log)"
# The log lies in the system folder unless the maker's LogsRootDir names another.
log="$build/wineprefix/drive_c/windows/system32/Tarnholm.log"
[ -f "$log" ] || log=$(find "$build/wineprefix/drive_c" -name 'Tarnholm.log' 2>/dev/null | head -1)
if [ -n "$log" ]; then
  echo "run: log file $log"
  cat "$log"
fi
for shot in "$work"/*.jpg; do
  [ -e "$shot" ] && echo "run: screenshot $shot"
done
exit $status
