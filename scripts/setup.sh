#!/usr/bin/env bash
# Installs what the build and the tests need on Debian bookworm, then fetches the GUI toolkit's
# source from Debian's source package into the build cache and the clone's git-ignored .cache.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=apt-private.sh
. "$here/scripts/apt-private.sh"
# shellcheck source=build-cache.sh
. "$here/scripts/build-cache.sh"

packages=(
  # g++ brings the sanitizer runtimes of the ASan/UBSan and TSan builds (libasan8, libubsan1, libtsan2)
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config make git ca-certificates xz-utils clang-format
  # ./test keeps compiled objects outside the clone, for the next clone
  ccache
  libsdl2-dev libsdl2-image-dev libgl-dev libgl1-mesa-dri libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libicu-dev libfmt-dev libsecret-1-dev libgtk-3-dev libfreetype-dev
  fonts-dejavu-core fonts-symbola
  # AD1C's country files (cty.csv): callsign to DXCC entity and zones, embedded at build time
  hamradio-files
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev libwebp-dev libgif-dev libpng-dev libjpeg62-turbo-dev
  libx11-dev xvfb xauth dbus dbus-x11 gnome-keyring
  # the real-window tests: the window's state (xwininfo) and a real pointer dragging the panels' edges
  x11-utils xdotool
  # the manuals: checked in a headless browser (its setuid sandbox for users other than root where
  # user namespaces are off, as in containers and chroots); their pictures packed smaller
  chromium chromium-sandbox pngquant
  # the Windows program: cross-compiler, Debian's source unpacker, Wine for its tests; zlib for the
  # icon renderer of its build; its release archive, and the tools that read the archive and the
  # program's resources back
  g++-mingw-w64-x86-64-posix dpkg-dev wine wine64 zlib1g-dev zip unzip icoutils
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  # A minimal Debian has no sudo: say what to do instead of failing on a missing command.
  if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Installing them needs root: run this as root once, or install sudo (as root: apt-get install sudo)" \
      "and add $(id -un) to the sudo group." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The GUI toolkit's source, from Debian's own source package, patched. A private apt state keeps
# the system's apt configuration untouched; the mirror is read from the machine itself.
fetch_imgui() {  # OUT TMP
  local out=$1 priv=$2/apt orig
  apt_private "$priv"
  apt-get "${apt_opts[@]}" update
  (cd "$priv/dl" && apt-get "${apt_opts[@]}" source --download-only imgui)
  orig=$(ls "$priv/dl"/imgui_1.86*.orig.tar.* | head -n 1)
  tar -xf "$orig" -C "$out" --strip-components=1
  test -f "$out/imgui.cpp"
  # The toolkit's OpenGL loader declares 53 slots for its 54 functions; the union is big
  # enough, but the array bound is wrong, which the sanitizer build rightly reports.
  sed -i 's/GL3WglProc ptr\[53\];/GL3WglProc ptr[54];/' "$out/backends/imgui_impl_opengl3_loader.h"
  grep -q 'GL3WglProc ptr\[54\];' "$out/backends/imgui_impl_opengl3_loader.h"
}
imgui="imgui-$(recipe_hash declare -f fetch_imgui)"
cache_entry "$imgui" fetch_imgui
# The build reads it inside the clone.
cache_copy "$cache_root/$imgui" "$here/.cache/imgui/src"
