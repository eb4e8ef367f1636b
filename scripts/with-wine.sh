#!/usr/bin/env bash
# Runs a command with the project's Wine environment around it:
#   scripts/with-wine.sh <build-dir> [--display] command args...
# Sets up the Wine prefix in <build-dir>/wineprefix (no crash dialog, no window
# manager, no Mono or Gecko prompts), an ALSA file sink as the default sound
# device, one Xvfb (1280x720x24) unless --display keeps the user's X display,
# and a persistent wineserver; all of it is ended afterwards.
set -euo pipefail
build=$(cd "$1" && pwd); shift
use_display=0
if [ "${1:-}" = "--display" ]; then use_display=1; shift; fi

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko installers (they would wait on a dialog), no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export TARNHOLM_WINE=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# Sound goes to a file that tests can read back.
mkdir -p "$build/sound"
cat > "$build/sound/asound.conf" <<ALSA
pcm.!default { type file slave.pcm "null" file "$build/sound/out.raw" format "raw" }
ALSA
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$build/sound/asound.conf"
export TARNHOLM_SOUND_SINK="$build/sound/out.raw"

xvfb_pid=
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ $use_display = 0 ] || [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/tarnholm-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 1280x720x24 -nolisten tcp 7>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display_number < "$fifo" || { echo "with-wine: Xvfb did not start" >&2; rm -f "$fifo"; exit 1; }
  rm -f "$fifo"
  export DISPLAY=":$display_number"
fi

# Keep asan and other preloads away from Wine's own processes.
unset LD_PRELOAD
if [ ! -f "$WINEPREFIX/.tarnholm-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$TARNHOLM_WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
  "$TARNHOLM_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$TARNHOLM_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  "$TARNHOLM_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.tarnholm-ready"
fi
"$wineserver" -p
"$TARNHOLM_WINE" wineboot </dev/null >/dev/null 2>&1 || true
# No statistics from test runs: programs that test them lift the switch
# themselves (under the registry lock) and put it back.
"$TARNHOLM_WINE" reg add 'HKLM\Software\Velmora' /v DisableAnalytics /t REG_SZ /d 1 /f >/dev/null 2>&1 || true
# Wine's Direct3D command stream thread: TARNHOLM_WINE_CSMT=0 turns it off
# for this run (the test runner does), unset leaves Wine's default (on).
# With it on, a present that finds the allowed frames in flight waits in a
# spin on the program's thread; on a machine of two cores that spin takes
# half the processor from the software renderer drawing those frames.
if [ -n "${TARNHOLM_WINE_CSMT:-}" ]; then
  "$TARNHOLM_WINE" reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d "$TARNHOLM_WINE_CSMT" /f >/dev/null 2>&1 || true
else
  "$TARNHOLM_WINE" reg delete 'HKCU\Software\Wine\Direct3D' /v csmt /f >/dev/null 2>&1 || true
fi

# A Winelib program run with the sanitizer preloaded cannot start Wine's
# desktop process (the desktop would inherit the preload and fail; the
# attempt comes before the program's own code runs), so the build's desktop
# keeper starts it first and holds it open for the whole run.
keeper="$build/tests/DesktopKeeper.exe"
[ -f "$keeper.so" ] && keeper="$keeper.so"
if [ -f "$keeper" ]; then
  ready="$build/.desktop-ready"
  rm -f "$ready"
  "$TARNHOLM_WINE" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -f "$ready" ] && break; sleep 0.1; done
fi

"$@"
