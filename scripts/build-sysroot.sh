#!/usr/bin/env bash
# Cross-builds the Windows program's dependencies from their Debian source
# packages into one static sysroot (x86_64-w64-mingw32, posix threads).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$("$here/sysroot-path.sh")
[ -f "$root/.complete" ] && exit 0

echo "deps: building the cross sysroot in $root (takes a few minutes)"
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnholm-src.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$root"
mkdir -p "$root/include" "$root/lib"

# Fetch the sources with a temporary deb-src list for the same mirror.
srclist=/etc/apt/sources.list.d/tarnholm-src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "$srclist" >/dev/null
else
  grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | "${sudo_cmd[@]}" tee "${srclist%.sources}.list" >/dev/null
fi
cleanup_list() { "${sudo_cmd[@]}" rm -f "$srclist" "${srclist%.sources}.list"; rm -rf "$work"; }
trap cleanup_list EXIT
"${sudo_cmd[@]}" apt-get update -qq
(cd "$work" && apt-get source -qq --download-only protobuf luajit libogg libvorbis pugixml tinyxml curl googletest >/dev/null 2>&1)
"${sudo_cmd[@]}" rm -f "$srclist" "${srclist%.sources}.list"
"${sudo_cmd[@]}" apt-get update -qq
cd "$work"
for dsc in *.dsc; do dpkg-source -q -x "$dsc" >/dev/null 2>&1; done

CC=x86_64-w64-mingw32-gcc-posix
CXX=x86_64-w64-mingw32-g++-posix
tc="$work/toolchain.cmake"
cat > "$tc" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $root)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC
cmake_build() { # source-dir build-dir args...
  local src=$1 bld=$2; shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$root" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$bld" -j "$jobs" >/dev/null
  cmake --install "$bld" >/dev/null
}

( cmake_build protobuf-*/cmake b-protobuf -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF ) &
( cmake_build googletest-* b-gtest -Dgtest_disable_pthreads=OFF ) &
( cmake_build libogg-* b-ogg -DINSTALL_DOCS=OFF && \
  cmake_build libvorbis-* b-vorbis -DOGG_ROOT="$root" ) &
( cd luajit-*/ && make -s -j "$jobs" HOST_CC=gcc CROSS=x86_64-w64-mingw32- TARGET_SYS=Windows BUILDMODE=static >/dev/null 2>&1 \
    && mkdir -p "$root/include/luajit-2.1" && cp src/lua.h src/luaconf.h src/lualib.h src/lauxlib.h src/luajit.h src/lua.hpp "$root/include/luajit-2.1/" \
    && cp src/libluajit.a "$root/lib/libluajit-5.1.a" ) &
( cd pugixml-*/src && $CXX -O2 -c pugixml.cpp -o pugixml.o && x86_64-w64-mingw32-ar rcs "$root/lib/libpugixml.a" pugixml.o \
    && cp pugixml.hpp pugiconfig.hpp "$root/include/" ) &
( cd tinyxml-*/ && for f in tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.cpp; do $CXX -O2 -DTIXML_USE_STL -c $f -o ${f%.cpp}.o; done \
    && x86_64-w64-mingw32-ar rcs "$root/lib/libtinyxml.a" tinyxml.o tinyxmlparser.o tinyxmlerror.o tinystr.o \
    && cp tinyxml.h tinystr.h "$root/include/" ) &
# curl's own makefile puts CROSSPREFIX in front of CC.
( cd curl-*/lib && mkdir -p x86_64-w64-mingw32 \
    && CC=gcc-posix CPPFLAGS= CFLAGS=-O2 make -s -j "$jobs" -f Makefile.mk CROSSPREFIX=x86_64-w64-mingw32- CFG=-schannel-sspi-ipv6 >/dev/null 2>&1 \
    && cp libcurl.a "$root/lib/libcurl.a" && mkdir -p "$root/include/curl" && cp ../include/curl/*.h "$root/include/curl/" ) &
fail=0
for j in $(jobs -p); do wait "$j" || fail=1; done
if [ $fail != 0 ]; then
  echo "deps: building the cross sysroot failed; what is missing:" >&2
  for lib in libprotobuf.a libgtest.a libogg.a libvorbis.a libvorbisfile.a libluajit-5.1.a libpugixml.a libtinyxml.a libcurl.a; do
    [ -f "$root/lib/$lib" ] || echo "  $lib" >&2
  done
  exit 1
fi

# Boost is header-only: a folder holding only a link keeps glibc's headers out of MinGW's path.
mkdir -p "$root/boost-include" && ln -sfn /usr/include/boost "$root/boost-include/boost"
touch "$root/.complete"
echo "deps: cross sysroot ready"
