# shellcheck shell=bash
# Sourced by the set-up scripts: a cache of what is built from source, kept outside the clone
# (${XDG_CACHE_HOME:-$HOME/.cache}/mota-lotw) so that a fresh clone on a machine that built it once
# starts warm. Each entry is a folder named after the hash of the recipe that made it, with a
# manifest of its files' checksums, checked before every use. Entries are made in a temporary
# folder and renamed into place under a lock, so that clones set up at the same time neither
# clash nor build the same thing twice.
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/mota-lotw

# recipe_hash TEXT-PRODUCING-COMMAND...: a short hash of what the command prints.
recipe_hash() { "$@" | sha256sum | cut -c1-16; }

# cache_verify DIR: DIR holds exactly the files its manifest lists, each unchanged.
cache_verify() {
  local d=$1
  [ -f "$d/.manifest" ] || return 1
  (cd "$d" && sha256sum --quiet --strict -c .manifest >/dev/null 2>&1) || return 1
  [ "$(cd "$d" && find . \( -type f -o -type l \) ! -path ./.manifest | LC_ALL=C sort)" = \
    "$(sed 's/^[0-9a-f]*  //' "$d/.manifest")" ]
}

# cache_seal DIR: writes DIR's manifest.
cache_seal() {
  (cd "$1" && find . \( -type f -o -type l \) ! -path ./.manifest -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum > .manifest)
}

# cache_entry NAME MAKER...: makes sure the entry $cache_root/NAME exists and is sound; the command
# MAKER... OUT TMP fills the empty folder OUT, with TMP for its scratch files. Call it as a plain command (not
# inside if, && or ||), so that a failing step of MAKER stops the set-up.
cache_entry() {
  local name=$1 entry="$cache_root/$1"
  shift
  cache_verify "$entry" && return 0
  mkdir -p "$cache_root/locks" "$cache_root/tmp"
  (
    exec {lock}>"$cache_root/locks/$name"
    flock "$lock"
    # Another clone may have made it while this one waited.
    if cache_verify "$entry"; then exit 0; fi
    # What a killed run of this very recipe left behind; nobody else uses it while the lock is held.
    rm -rf "$cache_root/tmp/$name".* "$entry"
    tmp=$(mktemp -d "$cache_root/tmp/$name.XXXXXX")
    mkdir "$tmp/out"
    "$@" "$tmp/out" "$tmp"
    cache_seal "$tmp/out"
    mv -T "$tmp/out" "$entry"
    rm -rf "$tmp"
  )
}

# cache_copy ENTRY DEST: puts a copy of ENTRY at DEST inside the clone, replacing an older one;
# nothing happens when DEST already is that copy. The clone's .cache may be shared with other
# clones through a link, hence the lock.
cache_copy() {
  local entry=$1 dest=$2
  if cmp -s "$entry/.manifest" "$dest/.manifest" && cache_verify "$dest"; then return 0; fi
  mkdir -p "$(dirname "$dest")"
  (
    exec {lock}>"$dest.lock"
    flock "$lock"
    if cmp -s "$entry/.manifest" "$dest/.manifest" && cache_verify "$dest"; then exit 0; fi
    rm -rf "$dest.new" "$dest.old"
    cp -a "$entry" "$dest.new"
    if [ -e "$dest" ]; then mv -T "$dest" "$dest.old"; fi
    mv -T "$dest.new" "$dest"
    rm -rf "$dest.old"
  )
}
