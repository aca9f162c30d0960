#!/usr/bin/env bash
# Cross-builds the Windows program, build/windows/mota-lotw.exe: one statically linked file, and
# its release archive build/windows/MOTA-LOTW-<version>-windows-x64.zip (cmake/windows-release.cmake).
# Its libraries are built from Debian's own source packages, once per recipe, into the build
# cache outside the clone (scripts/build-cache.sh); only static libraries, without their tools,
# tests or manuals, each with its licence texts.
#   scripts/build-windows.sh [--deps-only] [cmake build targets...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# shellcheck source=apt-private.sh
. "$here/scripts/apt-private.sh"
# shellcheck source=build-cache.sh
. "$here/scripts/build-cache.sh"
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64.cmake"
sources="$cache_root/sources"

deps_only=0
if [ "${1:-}" = "--deps-only" ]; then
  deps_only=1
  shift
fi

for tool in $triple-g++-posix $triple-gcc-posix $triple-windres dpkg-source; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 1; }
done

# Each library: the Debian source packages it is built from, and the libraries it builds on.
libs=(json zlib libpng libjpeg libwebp freetype sdl2 curl fmt googletest small)
declare -A src_of=([zlib]=zlib [libpng]=libpng1.6 [libjpeg]=libjpeg-turbo [libwebp]=libwebp [freetype]=freetype
  [sdl2]=libsdl2 [curl]=curl [fmt]=fmtlib [small]="giflib libsdl2-image icu")
declare -A deps_of=([libpng]=zlib [freetype]=zlib [curl]=zlib [small]="zlib libpng libjpeg libwebp sdl2")
# Files of this repository a recipe reads.
declare -A files_of=([curl]=cmake/windows-deps/curl/CMakeLists.txt [small]=cmake/windows-deps/CMakeLists.txt)

# Debian's sources, patched as Debian ships them, through a private apt state so that the
# system's apt configuration stays as it is; the mirror is read from the machine itself.
# Each goes into the build cache whole, by rename, so a half-fetched one is never seen.
fetch_sources() {
  mkdir -p "$cache_root/locks" "$cache_root/tmp" "$sources"
  (
    exec {lock}>"$cache_root/locks/sources"
    flock "$lock"
    local pkg v ok need=() priv
    for pkg in "$@"; do [ -d "$sources/$pkg" ] || need+=("$pkg"); done
    [ ${#need[@]} -gt 0 ] || exit 0
    echo "== fetching Debian sources: ${need[*]}"
    priv=$(mktemp -d "$cache_root/tmp/apt.XXXXXX")
    apt_private "$priv"
    local opts=("${apt_opts[@]}")
    apt-get "${opts[@]}" -q update >/dev/null
    for pkg in "${need[@]}"; do
      # The newest version first; a mirror may list a version whose files it lacks.
      ok=0
      for v in $(apt-cache "${opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u -r -V); do
        if (cd "$priv/dl" && apt-get "${opts[@]}" -q source --download-only "$pkg=$v" >/dev/null 2>&1); then
          ok=1
          break
        fi
      done
      [ "$ok" = 1 ] || { echo "cannot fetch the source of $pkg" >&2; exit 1; }
      # apt has checked the files against the signed source index.
      (cd "$priv/dl" && dpkg-source --no-check -x "$(ls -t "$pkg"_*.dsc | head -n 1)" "$priv/$pkg" >/dev/null)
      mv -T "$priv/$pkg" "$sources/$pkg"
    done
    rm -rf "$priv"
  )
}

# What a library's entry depends on: its recipe, the toolchain, the files it reads, the
# libraries it builds on, and the versions of the system packages it takes files from.
recipe_of() {
  local lib=$1 d
  declare -f "build_$lib" cmake_dep add_licences make_lib
  cat "$toolchain"
  $triple-gcc-posix -dumpfullversion
  echo "sources: ${src_of[$lib]:-}"
  for f in ${files_of[$lib]:-}; do cat "$here/$f"; done
  for d in ${deps_of[$lib]:-}; do echo "$d: ${hash_of[$d]}"; done
  case $lib in
    json) dpkg-query -W -f='${Version}' nlohmann-json3-dev ;;
    googletest) dpkg-query -W -f='${Version}' googletest ;;
  esac
}

cmake_dep() {  # name source-dir cmake-options...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DMOTA_WINDOWS_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" \
    -DCMAKE_PREFIX_PATH="$deps" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
}

# The licence texts of a source package (upstream's and Debian's summary) and its version.
add_licences() {  # package extra-files...
  local pkg=$1 f
  shift
  local to="$dest/share/licenses/$pkg"
  mkdir -p "$to"
  for f in "$sources/$pkg"/LICENSE* "$sources/$pkg"/COPYING* "$sources/$pkg"/license* "$@"; do
    [ -f "$f" ] && cp "$f" "$to/"
  done
  cp "$sources/$pkg/debian/copyright" "$to/debian-copyright"
  dpkg-parsechangelog -l "$sources/$pkg/debian/changelog" -S Version > "$to/VERSION"
}

# One function per library: it builds from $sources, finds the libraries it builds on in $deps,
# installs into $dest and works in $work.
build_zlib() {
  cmake_dep zlib "$sources/zlib"
  cmake --build "$work/zlib" -j "$jobs" --target zlibstatic
  install -D -m644 "$work/zlib/libzlibstatic.a" "$dest/lib/libz.a"
  install -D -m644 -t "$dest/include" "$sources/zlib/zlib.h" "$work/zlib/zconf.h"
  add_licences zlib
}

build_libpng() {
  cmake_dep libpng "$sources/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  cmake --build "$work/libpng" -j "$jobs" --target install
  add_licences libpng1.6
}

build_libjpeg() {
  # The library alone: the install target would build the command-line tools too.
  cmake_dep libjpeg "$sources/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF
  cmake --build "$work/libjpeg" -j "$jobs" --target jpeg-static
  install -D -m644 "$work/libjpeg/libjpeg.a" "$dest/lib/libjpeg.a"
  install -D -m644 -t "$dest/include" "$work/libjpeg/jconfig.h" "$sources/libjpeg-turbo/jpeglib.h" \
    "$sources/libjpeg-turbo/jmorecfg.h" "$sources/libjpeg-turbo/jerror.h"
  add_licences libjpeg-turbo "$sources/libjpeg-turbo/README.ijg"
}

build_libwebp() {
  cmake_dep libwebp "$sources/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  cmake --build "$work/libwebp" -j "$jobs" --target install
  add_licences libwebp "$sources/libwebp/PATENTS"
}

build_freetype() {
  cmake_dep freetype "$sources/freetype" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
  cmake --build "$work/freetype" -j "$jobs" --target install
  add_licences freetype "$sources/freetype/docs/FTL.TXT"
}

build_sdl2() {
  # Video, events and timers are what the window needs; no sound, haptics or HID drivers. The
  # Direct3D renderers stay: they draw when OpenGL 3.2 is missing.
  cmake_dep sdl2 "$sources/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_VULKAN=OFF -DSDL_WASAPI=OFF
  cmake --build "$work/sdl2" -j "$jobs" --target install
  add_licences libsdl2
}

build_curl() {
  # HTTP and HTTPS only, on Windows' own TLS (Schannel) and certificate store: compiled with
  # curl's own Windows configuration (cmake/windows-deps/curl), which spares the configure checks.
  cmake_dep curl "$here/cmake/windows-deps/curl" -DCURL_SRC="$sources/curl"
  cmake --build "$work/curl" -j "$jobs" --target install
  add_licences curl
}

build_fmt() {
  cmake_dep fmt "$sources/fmtlib" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF
  cmake --build "$work/fmt" -j "$jobs" --target install
  add_licences fmtlib
}

build_small() {
  # giflib, SDL2_image and ICU's common library: see cmake/windows-deps/CMakeLists.txt.
  cmake_dep small "$here/cmake/windows-deps" -DGIFLIB_SRC="$sources/giflib" -DSDL2IMAGE_SRC="$sources/libsdl2-image" \
    -DICU_SRC="$sources/icu/source"
  cmake --build "$work/small" -j "$jobs" --target install
  add_licences giflib
  add_licences libsdl2-image
  add_licences icu
}

build_googletest() {
  # Only the tests link it.
  cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$work/googletest" -j "$jobs" --target install
}

build_json() {
  # Header-only: the Debian package's headers (nlohmann-json3-dev).
  mkdir -p "$dest/include" "$dest/share/licenses/nlohmann-json3"
  cp -r /usr/include/nlohmann "$dest/include/nlohmann"
  cp /usr/share/doc/nlohmann-json3-dev/copyright "$dest/share/licenses/nlohmann-json3/debian-copyright"
}

# The maker of a library's cache entry: the libraries it builds on side by side in one prefix.
make_lib() {  # lib out tmp
  local lib=$1 d
  dest=$2 deps=$3/deps work=$3/build
  mkdir -p "$deps" "$work"
  for d in ${deps_of[$lib]:-}; do cp -a "$cache_root/win-$d-${hash_of[$d]}/." "$deps/"; done
  rm -f "$deps/.manifest"
  "build_$lib"
  # Tools and package descriptions name the folder they were built in, which is gone.
  rm -rf "${dest:?}/bin" "$dest/lib/pkgconfig" "$dest/share/aclocal"
}

# The hashes, in the order of libs: each library after those it builds on.
declare -A hash_of
for lib in "${libs[@]}"; do hash_of[$lib]=$(recipe_hash recipe_of "$lib"); done
missing=()
for lib in "${libs[@]}"; do cache_verify "$cache_root/win-$lib-${hash_of[$lib]}" || missing+=("$lib"); done
prefix="$cache_root/windows-$(for lib in "${libs[@]}"; do echo "$lib ${hash_of[$lib]}"; done | sha256sum | cut -c1-16)"

if [ ${#missing[@]} -gt 0 ]; then
  need=()
  for lib in "${missing[@]}"; do for p in ${src_of[$lib]:-}; do need+=("$p"); done; done
  [ ${#need[@]} -eq 0 ] || fetch_sources "${need[@]}"
  # Independent libraries build at once.
  logs="$here/build/windows-libs"
  mkdir -p "$logs"
  declare -A pids
  start_step() {
    local s=$1
    cache_verify "$cache_root/win-$s-${hash_of[$s]}" && return 0
    echo "== building $s for Windows"
    (
      set -e
      start=$SECONDS
      cache_entry "win-$s-${hash_of[$s]}" make_lib "$s"
      echo $((SECONDS - start)) > "$logs/$s.time"
    ) > "$logs/$s.log" 2>&1 &
    pids[$s]=$!
  }
  finish_step() {
    local s=$1
    [ -n "${pids[$s]:-}" ] || return 0
    if ! wait "${pids[$s]}"; then
      echo "building $s for Windows failed:" >&2
      tail -n 40 "$logs/$s.log" >&2
      exit 1
    fi
    echo "   $s: $(cat "$logs/$s.time") s"
    unset "pids[$s]"
  }
  for s in json zlib libjpeg libwebp sdl2 fmt googletest; do start_step "$s"; done
  finish_step zlib
  for s in libpng freetype curl; do start_step "$s"; done
  for s in sdl2 libpng libjpeg libwebp; do finish_step "$s"; done
  start_step small
  for s in json fmt googletest freetype curl small; do finish_step "$s"; done
fi

# All of them in one prefix, the folder the program's build reads.
make_prefix() {  # out tmp
  local lib
  for lib in "${libs[@]}"; do cp -a "$cache_root/win-$lib-${hash_of[$lib]}/." "$1/"; done
  rm -f "$1/.manifest"
}
cache_entry "$(basename "$prefix")" make_prefix
[ "$deps_only" = 1 ] && exit 0

echo "== building the Windows program"
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMOTA_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DMOTA_BENCH=OFF -DMOTA_TESTS=${MOTA_TESTS:-ON} \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine-run.sh" >/dev/null
cmake --build build/windows -j "$jobs" ${1:+--target "$@"}
