#!/bin/sh
# Launches the compile of a precompiled header with its old output removed:
# an -include whose .gch lies beside it is taken by the compiler cache for
# an input, so a rebuilt header would be keyed on the old one and miss in
# every clone that never built it (and with it every source that uses it).
# A new header gets a checksum beside it (<header>.gch.sum): the cache hashes
# that (pch_external_checksum, see Ccache.cmake) instead of the header's
# 150 MB on every hit of every source that uses it.
out=
previous=
for argument in "$@"; do
  [ "$previous" = -o ] && out=$argument
  previous=$argument
done
case $out in
  *.gch) rm -f "$out" "$out.sum" ;;
  *) exec "$@" ;;
esac
"$@" || exit
b2sum < "$out" > "$out.sum"
