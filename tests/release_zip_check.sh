#!/usr/bin/env bash
# The Windows release archive as a user unpacks it: one folder named after the version, holding
# the program (the one just built), the two manuals and every picture they show, a README.txt
# Notepad reads, and a licence for each thing built into the program; nothing else.
#   tests/release_zip_check.sh ZIP VERSION EXE
set -uo pipefail
zip=$1 version=$2 exe=$3
top="MOTA-LOTW-$version"
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

[ "$(basename "$zip")" = "MOTA-LOTW-$version-windows-x64.zip" ] || bad "archive named $(basename "$zip")"
unzip -l "$zip" || { echo "FAIL: not a zip archive"; exit 1; }
mapfile -t files < <(unzip -Z1 "$zip" | grep -v '/$')
# Here-strings, not pipes: a grep -q that stops at the first match would fail the writer with
# SIGPIPE, and pipefail would turn a match into a miss.
list=$(printf '%s\n' "${files[@]}")
has() { grep -qxF -- "$1" <<<"$list"; }

for f in "$top/mota-lotw.exe" "$top/README.txt" "$top/docs/Manual_EN.html" "$top/docs/Manuale_IT.html"; do
  has "$f" || bad "$f missing"
done
unzip -p "$zip" "$top/mota-lotw.exe" | cmp -s - "$exe" || bad "the archive's program is not the one built"

# Every picture the manuals show is there, under the path they give.
for manual in Manual_EN.html Manuale_IT.html; do
  pictures=$(unzip -p "$zip" "$top/docs/$manual" | grep -o 'src="img/[^"]*"' | sed 's/^src="//; s/"$//' | sort -u)
  [ -n "$pictures" ] || bad "$manual shows no pictures"
  for p in $pictures; do has "$top/docs/$p" || bad "$manual shows $p, which is missing"; done
done

readme=$(unzip -p "$zip" "$top/README.txt")
[ "$(printf '%s' "$readme" | head -c 3 | od -An -tx1 | tr -d ' ')" = efbbbf ] || bad "README.txt has no byte-order mark"
[ "$(printf '%s\n' "$readme" | grep -c $'\r$')" -eq "$(printf '%s\n' "$readme" | wc -l)" ] ||
  bad "README.txt has lines without CRLF"
for text in "MOTA-LOTW $version" 'Avvio' 'First start' '%APPDATA%\MOTA-LOTW' 'impostazioni.json' 'finestra.ini' \
  'Credential Manager' 'Gestione' 'docs\'; do
  grep -qF -- "$text" <<<"$readme" || bad "README.txt does not say \"$text\""
done

# A licence for each part built in: the libraries, the toolkit, the fonts, the country files
# and the compiler's runtime.
for part in libsdl2 libsdl2-image freetype libpng1.6 zlib libjpeg-turbo libwebp giflib curl icu fmtlib \
  nlohmann-json3 imgui fonts-dejavu-core fonts-symbola hamradio-files mingw-w64 gcc-mingw-w64; do
  grep -q "^$top/licenses/$part/." <<<"$list" || bad "no licence for $part"
done

# Nothing beside the one folder, and nothing a build leaves behind.
for f in "${files[@]}"; do
  case $f in
    "$top"/*.a | "$top"/*.o | "$top"/*.obj | "$top"/*.log | "$top"/*.manifest) bad "build file $f" ;;
    "$top"/mota-lotw.exe | "$top"/README.txt | "$top"/docs/* | "$top"/licenses/*) ;;
    *) bad "unexpected $f" ;;
  esac
done
exit $fail
