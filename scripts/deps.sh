#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine and builds the
# cross-compiled dependency sysroot when it is missing. Safe to run again:
# installed packages and an up-to-date sysroot are skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^\s*$/d' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

"$here/build-sysroot.sh"
