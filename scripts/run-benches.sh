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
  case "$bench" in
    *PacedBench.exe)
      # Heard in real time: the sound sink through the paced reader.
      sink="$build/bench-work/paced/out.raw"
      mkdir -p "$build/bench-work/paced"
      rm -f "$sink"
      printf 'pcm.!default { type file slave.pcm "null" file "|python3 %s %s" format "raw" }\n' \
        "$here/paced-sink.py" "$sink" > "$build/bench-work/paced/asound.conf"
      (cd "$build/bench-work" && ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$build/bench-work/paced/asound.conf" \
        TARNHOLM_SOUND_SINK="$sink" "$here/wine-run.sh" "$bench") || status=1
      ;;
    *ReportBench.exe)
      # Mails and hits go to the test listener.
      (cd "$build/bench-work" && TARNHOLM_LISTENER="$here/../tests/TestSupport/MailAndHitListener.py" \
        "$here/wine-run.sh" "$bench") || status=1
      ;;
    *)
      (cd "$build/bench-work" && "$here/wine-run.sh" "$bench") || status=1
      ;;
  esac
done
# The generators' own figures from their checked runs, beside the content in
# the host tools' build that this build took its resources from.
tools=$(sed -n 's/^TARNHOLM_TOOLS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for gen in scene:scenegen sounds:soundgen; do
  figures="$tools/content/${gen%%:*}/${gen#*:}-figures.txt"
  if [ -e "$figures" ]; then
    echo "== ${gen#*:}"
    cat "$figures"
  fi
done
exit $status
