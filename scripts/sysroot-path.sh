#!/usr/bin/env bash
# Prints the folder of the cross-built dependency sysroot. It lives outside the
# clone and is named after a hash of the script that builds it, so a changed
# recipe builds a new one and an unchanged one is reused.
here=$(cd "$(dirname "$0")" && pwd)
stamp=$(sha256sum "$here/build-sysroot.sh" | cut -c1-12)
echo "${TARNHOLM_SYSROOT_BASE:-$HOME/.cache/tarnholm}/sysroot-$stamp"
