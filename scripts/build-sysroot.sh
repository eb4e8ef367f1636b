#!/usr/bin/env bash
# Cross-builds the Windows program's dependencies from their Debian source
# packages into one static sysroot (x86_64-w64-mingw32, posix threads).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$("$here/sysroot-path.sh")
[ -f "$root/.complete" ] && exit 0
# Two builds of one recipe at once (two clones, two CI runs) would delete each
# other's half-made sysroot: the later one waits and then finds it ready.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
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
# One GNU make drives every library, so the whole step shares one budget of
# $jobs jobs through make's job server: the CMake projects use Makefiles (Ninja
# here cannot join a job server), LuaJIT's and curl's own makefiles are run as
# sub-makes. Each library's output goes to a log that a failure prints.
export SR_ROOT=$root SR_TC=$tc SR_CXX=$CXX SR_LOGS=$work/logs
mkdir -p "$SR_LOGS"
cat > Makefile <<'MK'
.RECIPEPREFIX = >
.PHONY: all protobuf gtest ogg vorbis luajit pugixml tinyxml curl
all: protobuf gtest ogg vorbis luajit pugixml tinyxml curl
# $(call cmake_lib,<source dir>,<build dir>,<log>,<cmake arguments>): configure
# (outside the job server, which CMake's compiler checks cannot use), build, install.
cmake_lib = MAKEFLAGS= cmake -S $(wildcard $1) -B $2 -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=$(SR_TC) \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(SR_ROOT) -DBUILD_SHARED_LIBS=OFF $4 >$(SR_LOGS)/$3 2>&1 \
  && $(MAKE) -C $2 >>$(SR_LOGS)/$3 2>&1 \
  && cmake --install $2 >>$(SR_LOGS)/$3 2>&1
protobuf:
> +$(call cmake_lib,protobuf-*/cmake,b-protobuf,protobuf.log,-Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF)
gtest:
> +$(call cmake_lib,googletest-*,b-gtest,gtest.log,-Dgtest_disable_pthreads=OFF)
ogg:
> +$(call cmake_lib,libogg-*,b-ogg,ogg.log,-DINSTALL_DOCS=OFF)
vorbis: ogg
> +$(call cmake_lib,libvorbis-*,b-vorbis,vorbis.log,-DOGG_ROOT=$(SR_ROOT))
luajit:
> cd luajit-*/ && $(MAKE) HOST_CC=gcc CROSS=x86_64-w64-mingw32- TARGET_SYS=Windows BUILDMODE=static \
    >$(SR_LOGS)/luajit.log 2>&1
> mkdir -p $(SR_ROOT)/include/luajit-2.1
> cd luajit-*/src && cp lua.h luaconf.h lualib.h lauxlib.h luajit.h lua.hpp $(SR_ROOT)/include/luajit-2.1/ \
    && cp libluajit.a $(SR_ROOT)/lib/libluajit-5.1.a
pugixml:
> cd pugixml-*/src && $(SR_CXX) -O2 -c pugixml.cpp -o pugixml.o \
    && x86_64-w64-mingw32-ar rcs $(SR_ROOT)/lib/libpugixml.a pugixml.o && cp pugixml.hpp pugiconfig.hpp $(SR_ROOT)/include/
tinyxml:
> cd tinyxml-*/ && for f in tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.cpp; do \
    $(SR_CXX) -O2 -DTIXML_USE_STL -c $$f -o $${f%.cpp}.o || exit 1; done \
    && x86_64-w64-mingw32-ar rcs $(SR_ROOT)/lib/libtinyxml.a tinyxml.o tinyxmlparser.o tinyxmlerror.o tinystr.o \
    && cp tinyxml.h tinystr.h $(SR_ROOT)/include/
# curl's own makefile puts CROSSPREFIX in front of CC.
curl:
> cd curl-*/lib && mkdir -p x86_64-w64-mingw32 \
    && CC=gcc-posix CPPFLAGS= CFLAGS=-O2 $(MAKE) -f Makefile.mk CROSSPREFIX=x86_64-w64-mingw32- \
       CFG=-schannel-sspi-ipv6 >$(SR_LOGS)/curl.log 2>&1
> mkdir -p $(SR_ROOT)/include/curl && cp curl-*/lib/libcurl.a $(SR_ROOT)/lib/libcurl.a \
    && cp curl-*/include/curl/*.h $(SR_ROOT)/include/curl/
MK
if ! make -k -j "$jobs" >"$SR_LOGS/make.log" 2>&1; then
  echo "deps: building the cross sysroot failed; what is missing:" >&2
  for lib in libprotobuf.a libgtest.a libogg.a libvorbis.a libvorbisfile.a libluajit-5.1.a libpugixml.a libtinyxml.a libcurl.a; do
    [ -f "$root/lib/$lib" ] || echo "  $lib" >&2
  done
  for log in "$SR_LOGS"/*.log; do
    echo "deps: the end of $(basename "$log"):" >&2
    tail -n 15 "$log" >&2
  done
  exit 1
fi

# Boost is header-only: a folder holding only a link keeps glibc's headers out of MinGW's path.
mkdir -p "$root/boost-include" && ln -sfn /usr/include/boost "$root/boost-include/boost"
touch "$root/.complete"
echo "deps: cross sysroot ready"
