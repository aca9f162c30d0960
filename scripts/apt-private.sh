# Sourced by the set-up scripts: a private apt state that reads Debian's source packages
# without touching the system's apt configuration; the mirror is read from the machine itself.
#   apt_private DIR   fills DIR with the state and sets the array apt_opts for apt-get/apt-cache.
apt_private() {
  local priv="$1" f found=0
  rm -rf "$priv"
  mkdir -p "$priv/sources" "$priv/lists/partial" "$priv/cache/archives/partial" "$priv/dl"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$priv/sources/$(basename "$f")"
    found=1
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' > "$priv/sources/one-line.list" || true
    [ -s "$priv/sources/one-line.list" ] && found=1
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^deb ' "$f" | sed -E 's/^deb /deb-src /' > "$priv/sources/$(basename "$f")" || true
    found=1
  done
  [ "$found" = 1 ] || { echo "no apt sources found on this machine" >&2; exit 1; }
  apt_opts=(-o "Dir::Etc::SourceParts=$priv/sources" -o "Dir::Etc::SourceList=/dev/null"
            -o "Dir::State::Lists=$priv/lists" -o "Dir::Cache=$priv/cache")
}
