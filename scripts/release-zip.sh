#!/usr/bin/env bash
# Packs the Windows release archive: one folder MOTA-LOTW-<version> holding the program, its
# manuals with their pictures in docs\, a README.txt and the licences of everything built into
# the program. Run by the Windows build (target release_zip).
#   scripts/release-zip.sh OUT.zip VERSION EXE DOCS-DIR LIBRARY-PREFIX TOOLKIT-DIR
set -euo pipefail
out=$1 version=$2 exe=$3 docs=$4 prefix=$5 imgui=$6
here=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d "$(dirname "$out")/release.XXXXXX")
trap 'rm -rf "$stage"' EXIT
top="$stage/MOTA-LOTW-$version"
mkdir -p "$top/docs" "$top/licenses"
cp "$exe" "$top/mota-lotw.exe"
cp -r "$docs/." "$top/docs/"
# A byte-order mark and CRLF line ends, so that every Notepad reads it right.
{
  printf '\xef\xbb\xbf'
  sed -e "s/{version}/$version/" -e 's/$/\r/' "$here/docs/windows-README.txt"
} > "$top/README.txt"

# The cross-built libraries' licences, as their build kept them; then the rest of what is built in.
cp -r "$prefix/share/licenses/." "$top/licenses/"
licence() {  # folder file [name]
  mkdir -p "$top/licenses/$1"
  cp "$2" "$top/licenses/$1/${3:-$(basename "$2")}"
}
licence imgui "$imgui/LICENSE.txt"
licence fonts-dejavu-core /usr/share/doc/fonts-dejavu-core/copyright debian-copyright
licence fonts-symbola /usr/share/doc/fonts-symbola/copyright debian-copyright
licence hamradio-files /usr/share/doc/hamradio-files/copyright debian-copyright
# The C runtime and winpthreads, and the GCC runtime libraries (libgcc, libstdc++), linked statically.
licence mingw-w64 /usr/share/doc/mingw-w64-common/copyright debian-copyright
licence gcc-mingw-w64 /usr/share/doc/gcc-mingw-w64-base/copyright debian-copyright
# Files without an extension get .txt, which Windows opens with a double click.
find "$top/licenses" -type f ! -name '*.*' -exec mv {} {}.txt \;

rm -f "$out"
(cd "$stage" && zip -q -r -X -9 "$stage/out.zip" "MOTA-LOTW-$version")
mv "$stage/out.zip" "$out"
