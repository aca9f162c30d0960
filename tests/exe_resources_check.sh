#!/usr/bin/env bash
# The Windows program's resources read back from the file (wrestool, icotool): the icon at every
# size from 16 to 256 pixels in full colour, the version information with the project's
# version, and the manifest with the same version and the DPI awareness.
#   tests/exe_resources_check.sh EXE VERSION
set -uo pipefail
exe=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

wrestool -l "$exe" | tee "$tmp/list" || { echo "FAIL: no resources"; exit 1; }
for type in 3 14 16 24; do grep -q -- "--type=$type " "$tmp/list" || bad "no resource of type $type"; done

# The icon group Explorer shows (the first), as an .ico file.
wrestool -x -t 14 -n 1 "$exe" -o "$tmp/icon.ico" && icotool -l "$tmp/icon.ico" | tee "$tmp/sizes" ||
  bad "the icon cannot be read"
for s in 16 20 24 32 40 48 64 96 128 256; do
  grep -q -- "--width=$s --height=$s --bit-depth=32 " "$tmp/sizes" || bad "no $s x $s icon in full colour"
done

# The version: the four numbers of the fixed part and the texts of the file's properties.
wrestool -x -R -t 16 "$exe" -o "$tmp/version.bin" || bad "no version information"
numbers=$(echo "$version" | awk -F. '{ printf "%d %d %d %d", $1, $2, $3, $4 }')
read -r major minor patch tweak <<< "$numbers"
at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$tmp/version.bin" | head -n 1 | cut -d: -f1)
if [ -z "$at" ]; then
  bad "the version information has no fixed part"
else
  # The file version: minor, major, then tweak, patch, as 16-bit words.
  read -r w1 w2 w3 w4 <<< "$(od -An -tu2 -j $((at + 8)) -N 8 "$tmp/version.bin")"
  [ "$w2.$w1.$w4.$w3" = "$major.$minor.$patch.$tweak" ] || bad "file version $w2.$w1.$w4.$w3"
fi
texts=$(tr -d '\000' < "$tmp/version.bin")
for pair in "ProductName MOTA-LOTW" "ProductVersion $version" "FileVersion $version" \
  "OriginalFilename mota-lotw.exe"; do
  read -r key value <<< "$pair"
  grep -qaF -- "$key$value" <<<"$texts" || bad "version information without $key \"$value\""
done

wrestool -x -R -t 24 "$exe" -o "$tmp/manifest.xml" || bad "no manifest"
grep -qF "version=\"$major.$minor.$patch.$tweak\"" "$tmp/manifest.xml" || bad "manifest of another version"
grep -qF 'PerMonitorV2' "$tmp/manifest.xml" || bad "manifest without the DPI awareness"
exit $fail
