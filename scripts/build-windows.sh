#!/usr/bin/env bash
# Cross-builds the Windows program, build/windows/mota-lotw.exe: one statically linked file.
# Its libraries are built once from Debian's own source packages into .cache/windows and
# reused; only static libraries, without their tools, tests or manuals.
#   scripts/build-windows.sh [--deps-only] [cmake build targets...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# shellcheck source=apt-private.sh
. "$here/scripts/apt-private.sh"
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
cache="$here/.cache/windows"
prefix="$cache/prefix"
srcdir="$cache/src"
work="$cache/build"
toolchain="$here/cmake/mingw-w64.cmake"

deps_only=0
if [ "${1:-}" = "--deps-only" ]; then
  deps_only=1
  shift
fi

for tool in $triple-g++-posix $triple-gcc-posix $triple-windres dpkg-source; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 1; }
done

# Debian's sources, patched as Debian ships them, through a private apt state so that the
# system's apt configuration stays as it is; the mirror is read from the machine itself.
fetch_sources() {
  local priv="$cache/apt"
  apt_private "$priv"
  local opts=("${apt_opts[@]}")
  apt-get "${opts[@]}" -q update >/dev/null
  local pkg v ok
  for pkg in "$@"; do
    # The newest version first; a mirror may list a version whose files it lacks.
    ok=0
    for v in $(apt-cache "${opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u -r -V); do
      if (cd "$priv/dl" && apt-get "${opts[@]}" -q source --download-only "$pkg=$v" >/dev/null 2>&1); then
        ok=1
        break
      fi
    done
    [ "$ok" = 1 ] || { echo "cannot fetch the source of $pkg" >&2; exit 1; }
    rm -rf "$srcdir/$pkg"
    # apt has checked the files against the signed source index.
    (cd "$priv/dl" && dpkg-source --no-check -x "$(ls -t "$pkg"_*.dsc | head -n 1)" "$srcdir/$pkg" >/dev/null)
    rm -f "$srcdir/$pkg"_*.orig*
  done
  rm -rf "$priv"
}

# One step per library, skipped when its stamp says it was built with this very recipe.
recipe_hash() {
  { sed -n "/^build_$1()/,/^}/p" "$0"; cat "$toolchain"; [ "$1" != small ] || cat "$here/cmake/windows-deps/CMakeLists.txt"; } |
    sha256sum | cut -c1-16
}
built() { [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$(recipe_hash "$1")" ]; }
mark() { recipe_hash "$1" > "$prefix/.built-$1"; }

cmake_dep() {  # name source-dir cmake-options...
  local name=$1 src=$2
  shift 2
  rm -rf "$work/$name"
  cmake -S "$src" -B "$work/$name" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DMOTA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null
}

build_zlib() {
  cmake_dep zlib "$srcdir/zlib"
  cmake --build "$work/zlib" -j "$jobs" --target zlibstatic >/dev/null
  install -D -m644 "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  install -D -m644 -t "$prefix/include" "$srcdir/zlib/zlib.h" "$work/zlib/zconf.h"
}

build_libpng() {
  cmake_dep libpng "$srcdir/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  cmake --build "$work/libpng" -j "$jobs" --target install >/dev/null
}

build_libjpeg() {
  # The library alone: the install target would build the command-line tools too.
  cmake_dep libjpeg "$srcdir/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF
  cmake --build "$work/libjpeg" -j "$jobs" --target jpeg-static >/dev/null
  install -D -m644 "$work/libjpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -D -m644 -t "$prefix/include" "$work/libjpeg/jconfig.h" "$srcdir/libjpeg-turbo/jpeglib.h" \
    "$srcdir/libjpeg-turbo/jmorecfg.h" "$srcdir/libjpeg-turbo/jerror.h"
}

build_libwebp() {
  cmake_dep libwebp "$srcdir/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  cmake --build "$work/libwebp" -j "$jobs" --target install >/dev/null
}

build_freetype() {
  cmake_dep freetype "$srcdir/freetype" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
  cmake --build "$work/freetype" -j "$jobs" --target install >/dev/null
}

build_sdl2() {
  # Video, events and timers are what the window needs; no sound, haptics or HID drivers.
  cmake_dep sdl2 "$srcdir/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=OFF \
    -DSDL_DIRECTX=OFF -DSDL_WASAPI=OFF
  cmake --build "$work/sdl2" -j "$jobs" --target install >/dev/null
}

build_curl() {
  # HTTP and HTTPS only, on Windows' own TLS (Schannel) and certificate store; file names in UTF-8.
  cmake_dep curl "$srcdir/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF -DENABLE_UNICODE=ON
  cmake --build "$work/curl" -j "$jobs" --target install >/dev/null
}

build_fmt() {
  cmake_dep fmt "$srcdir/fmtlib" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF
  cmake --build "$work/fmt" -j "$jobs" --target install >/dev/null
}

build_small() {
  # giflib, SDL2_image and ICU's common library: see cmake/windows-deps/CMakeLists.txt.
  cmake_dep small "$here/cmake/windows-deps" -DGIFLIB_SRC="$srcdir/giflib" -DSDL2IMAGE_SRC="$srcdir/libsdl2-image" \
    -DICU_SRC="$srcdir/icu/source"
  cmake --build "$work/small" -j "$jobs" --target install >/dev/null
}

build_googletest() {
  cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$work/googletest" -j "$jobs" --target install >/dev/null
}

build_json() {
  # Header-only: the Debian package's headers (nlohmann-json3-dev).
  rm -rf "$prefix/include/nlohmann"
  mkdir -p "$prefix/include"
  cp -r /usr/include/nlohmann "$prefix/include/nlohmann"
}

mkdir -p "$prefix" "$srcdir" "$work"
need=()
for p in zlib libpng1.6 libjpeg-turbo libwebp giflib freetype libsdl2 libsdl2-image curl fmtlib icu; do
  [ -d "$srcdir/$p" ] || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== fetching Debian sources: ${need[*]}"
  fetch_sources "${need[@]}"
fi
# Independent libraries build at once: most of their time goes to CMake's configure checks,
# which run one after another.
declare -A pids started
start_step() {
  local s=$1
  built "$s" && return 0
  started[$s]=$SECONDS
  echo "== building $s for Windows"
  ( set -e; "build_$s"; mark "$s"; echo $((SECONDS - started[$s])) > "$work/$s.time" ) > "$work/$s.log" 2>&1 &
  pids[$s]=$!
}
finish_step() {
  local s=$1
  [ -n "${pids[$s]:-}" ] || return 0
  if ! wait "${pids[$s]}"; then
    echo "building $s for Windows failed:" >&2
    tail -n 40 "$work/$s.log" >&2
    exit 1
  fi
  echo "   $s: $(cat "$work/$s.time") s"
  unset "pids[$s]"
}
for s in json zlib libjpeg libwebp sdl2 fmt googletest; do start_step "$s"; done
finish_step zlib
for s in libpng freetype curl; do start_step "$s"; done
for s in sdl2 libpng libjpeg libwebp; do finish_step "$s"; done
start_step small
for s in json fmt googletest freetype curl small; do finish_step "$s"; done
[ "$deps_only" = 1 ] && exit 0

echo "== building the Windows program"
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMOTA_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DMOTA_BENCH=OFF -DMOTA_TESTS=${MOTA_TESTS:-ON} \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine-run.sh" >/dev/null
cmake --build build/windows -j "$jobs" ${1:+--target "$@"}
