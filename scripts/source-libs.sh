# shellcheck shell=bash disable=SC2154 # libsName, libsFolder and packages come from the caller
# The parts that portable-libs.sh and windows-libs.sh share: the cache folder, the Debian source
# packages (with the deb-src line that root adds when apt knows none), the fetch of a source
# package and the logs of a failed build. Sourced, after the caller has set:
#   libsName     its name in messages (portable-libs, windows-libs)
#   libsFolder   its folder below the cache (portable, windows)
#   packages     the source packages it builds (an array)
# It sets `cache`, `sourcesFile` and `work` (empty until the caller makes its work folder).

die() {
    echo "$libsName: $*" >&2
    exit 1
}

sourcesFile=/etc/apt/sources.list.d/ferrule-bookworm-src.sources

if [[ -n ${FERRULE_CACHE:-} ]]; then
    cache=$FERRULE_CACHE
elif ((EUID == 0)); then
    cache=/var/cache/ferrule
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/ferrule
fi

# The version apt would fetch of source package $1; empty when apt knows no source of it.
sourceVersion() {
    apt-cache showsrc --only-source "$1" 2>/dev/null |
        awk '$1 == "Version:" { print $2 }' | sort -V | tail -1
}

# Whether apt knows a source of every package.
sourcesKnown() {
    local package
    for package in "${packages[@]}"; do
        [[ -n $(sourceVersion "$package") ]] || return 1
    done
}

ensureSources() {
    ! sourcesKnown || return 0
    ((EUID == 0)) || die "apt knows no source of ${packages[*]}; as root, run:
  printf 'Types: deb-src\\nURIs: http://deb.debian.org/debian\\nSuites: bookworm\\nComponents: main\\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\\n' >$sourcesFile
  apt-get update"
    local tmp
    tmp=$(mktemp "$sourcesFile.XXXXXX")
    cat >"$tmp" <<'EOF'
# Debian 12's source packages, for the portable installer's static libraries (ferrule).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    chmod 0644 "$tmp"
    mv "$tmp" "$sourcesFile"
    echo "$libsName: added $sourcesFile; updating apt's lists" >&2
    apt-get update -q >&2 || die "apt-get update failed after adding $sourcesFile"
    sourcesKnown || die "apt still knows no source of one of ${packages[*]} after adding $sourcesFile"
}

work=""
# On failure the logs are kept in $libsFolder/failed/ for a look; the half build goes.
keepLogs() {
    local status=$?
    [[ -n $work ]] || return 0
    if ((status != 0)); then
        rm -rf "${cache:?}/$libsFolder/failed"
        mkdir -p "$cache/$libsFolder/failed"
        cp "$work"/*.log "$cache/$libsFolder/failed/" 2>/dev/null || true
        echo "$libsName: the logs are in $cache/$libsFolder/failed/" >&2
    fi
    rm -rf "$work"
}

# fetch PACKAGE VERSION: unpacks the source package into $work/src/PACKAGE, Debian's patches applied.
fetch() {
    mkdir -p "$work/src"
    (cd "$work/src" && apt-get source -q --download-only "$1=$2") >>"$work/fetch.log" 2>&1 ||
        die "apt-get source $1=$2 failed: $(tail -5 "$work/fetch.log")"
    dpkg-source -x "$work/src/${1}_${2#*:}.dsc" "$work/src/$1" >>"$work/fetch.log" 2>&1 ||
        die "dpkg-source cannot unpack $1 $2: $(tail -5 "$work/fetch.log")"
}
