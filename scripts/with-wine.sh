#!/usr/bin/env bash
# Runs a command with the project's Wine environment around it:
#   scripts/with-wine.sh <build-dir> [--display] command args...
# Sets up the Wine prefix in <build-dir>/wineprefix (no crash dialog, no window
# manager, no Mono or Gecko prompts), an ALSA file sink as the default sound
# device, one Xvfb (1280x720x24) unless --display keeps the user's X display,
# and a persistent wineserver; all of it is ended afterwards.
#
# TARNHOLM_LANES=n (the test runner sets it) adds n - 1 more lanes: a
# lane is a Wine prefix of its own (<build-dir>/wineprefix-lane<k>, copied
# from the first) with its own wineserver and its own Xvfb, so a program run
# in one lane shares no display, registry, kernel object or process list with
# another. Lane 0 is the environment above. <build-dir>/lanes/<k>.env holds a
# lane's variables for scripts/wine-run.sh, and <build-dir>/lanes/resources.json
# offers the lanes to ctest as its resource "lanes".
set -euo pipefail
build=$(cd "$1" && pwd); shift
use_display=0
if [ "${1:-}" = "--display" ]; then use_display=1; shift; fi
lanes=${TARNHOLM_LANES:-1}
case $lanes in ''|*[!0-9]*|0) lanes=1 ;; esac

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

lane_prefix() { if [ "$1" = 0 ]; then echo "$build/wineprefix"; else echo "$build/wineprefix-lane$1"; fi; }

xvfb_pids=()
cleanup() {
  local lane
  for ((lane = 0; lane < lanes; lane++)); do
    WINEPREFIX=$(lane_prefix $lane) "$wineserver" -k >/dev/null 2>&1 || true
  done
  [ ${#xvfb_pids[@]} = 0 ] || kill "${xvfb_pids[@]}" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Starts an Xvfb of the test screen's size and sets `display` to its name.
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/tarnholm-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 1280x720x24 -nolisten tcp 7>"$fifo" >/dev/null 2>&1 &
  xvfb_pids+=($!)
  read -r -t 20 number < "$fifo" || { echo "with-wine: Xvfb did not start" >&2; rm -f "$fifo"; exit 1; }
  rm -f "$fifo"
  display=":$number"
}

if [ $use_display = 0 ] || [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  export DISPLAY=$display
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
# A lane's prefix is a copy of the first, made while no server runs in it.
for ((lane = 1; lane < lanes; lane++)); do
  prefix=$(lane_prefix $lane)
  if [ ! -f "$prefix/.tarnholm-ready" ]; then
    rm -rf "$prefix"
    cp -a "$WINEPREFIX" "$prefix"
  fi
done

# Starts the lane's wineserver and desktop and writes its settings; runs in
# the lane's environment.
start_lane() {
  local lane=$1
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
  local keeper="$build/tests/DesktopKeeper.exe" ready="$build/.desktop-ready-$lane"
  [ -f "$keeper.so" ] && keeper="$keeper.so"
  if [ -f "$keeper" ]; then
    rm -f "$ready"
    "$TARNHOLM_WINE" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do [ -f "$ready" ] && break; sleep 0.1; done
  fi
}

mkdir -p "$build/lanes"
rm -f "$build/lanes"/*.env
offer='{"version": {"major": 1, "minor": 0}, "local": [{"lanes": ['
for ((lane = 0; lane < lanes; lane++)); do
  if [ $lane = 0 ]; then
    display=$DISPLAY
  else
    start_xvfb
  fi
  printf 'export WINEPREFIX=%q DISPLAY=%q\n' "$(lane_prefix $lane)" "$display" > "$build/lanes/$lane.env"
  offer+="$([ $lane = 0 ] || echo ', '){\"id\": \"$lane\", \"slots\": 1}"
done
echo "$offer]}]}" > "$build/lanes/resources.json"
export TARNHOLM_LANES_DIR="$build/lanes"
# The lanes start side by side: each is a few seconds of Wine's start-up.
pids=()
for ((lane = 0; lane < lanes; lane++)); do
  ( . "$build/lanes/$lane.env"; start_lane $lane ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

"$@"
