#!/usr/bin/env bash
# `make test-dist`: the same sources give the same bytes. The commit COMMIT (default HEAD) is
# cloned into two folders of different names and depths, and each clone is built from clean there
# (the portable programs, `make portable`), the second at another time, under another time zone
# and umask and into a build folder of another name. Then, in each clone:
#   - `make medium` with an ISO image, SOURCE_DATE_EPOCH unset (the last commit's time is taken);
#   - `make medium` with an ISO image and SOURCE_DATE_EPOCH set;
#   - `make dist`, the author's kit.
# The portable programs of both builds must be identical byte for byte (their build IDs too), both
# media of each pair the same tree (every path, type, mode, time and size, and the SHA-256 of every
# file), both ISO images and both kits the same bytes (cmp). Each difference is named; the status
# is 0 when there is none. Both builds use this machine's cache of static libraries (the build
# paths that those hold are counted and printed: a cache built on another machine holds others).
#
#   tests/dist/test_reproducible.sh [COMMIT]        (JOBS sets the build's parallel jobs)
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
commit=$(git -C "$here" rev-parse --verify "${1:-HEAD}^{commit}") || { echo "test-dist: no commit ${1:-HEAD}" >&2; exit 2; }
jobs=${JOBS:-$(nproc)}
started=$SECONDS
failures=0

fail() {
    echo "DIFFERENT: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrule-test-dist.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
[[ -z $(git -C "$here" status --porcelain --untracked-files=no) ]] ||
    echo "note: $here has changes that are not committed; the test builds the commit $commit without them"
echo "commit: $commit ($(git -C "$here" log -1 --format='%ci' "$commit"))"

# clone FOLDER: the commit, checked out in FOLDER.
clone() {
    git clone --quiet --no-local --no-checkout "$here" "$1"
    git -C "$1" checkout --quiet --detach "$commit"
}

first=$work/one/ferrule
second=$work/two/a-longer-name/src
firstBuild=$first/build
secondBuild=$second/out-of-tree-build
mkdir -p "${first%/*}" "${second%/*}"

# inClone CLONE COMMAND...: runs COMMAND in CLONE with the clone's time zone and umask, with
# BUILD= its build folder as COMMAND's last argument.
inClone() {
    local clone=$1
    shift
    if [[ $clone == "$first" ]]; then
        (cd "$clone" && umask 022 && TZ=UTC "$@" BUILD=build)
    else
        (cd "$clone" && umask 002 && TZ=Asia/Kathmandu "$@" BUILD=out-of-tree-build)
    fi
}

# One clone and its build, from clean.
build() {
    local folder=$1 began=$SECONDS
    clone "$folder"
    inClone "$folder" make portable JOBS="$jobs" >"$folder.build.log" 2>&1 ||
        { tail -20 "$folder.build.log"; echo "test-dist: the build in $folder failed"; exit 1; }
    echo "built the portable programs in $folder in $((SECONDS - began)) s"
}
build "$first"
build "$second"

# ---- the programs -------------------------------------------------------------------------------
buildId() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: //p'; }
for program in ferrule ferrule-install ferrule-uninstall ferrule-check; do
    a=$firstBuild/portable/$program b=$secondBuild/portable/$program
    if cmp -s "$a" "$b"; then
        echo "same: $program ($(stat -c %s "$a") bytes, build ID $(buildId "$a"))"
    else
        fail "$program: $(cmp "$a" "$b" 2>&1 | head -1); build IDs $(buildId "$a") and $(buildId "$b")"
    fi
done
paths=$(strings -a "$firstBuild/portable/ferrule" | grep -c -e "$first" -e "$second" || true)
((paths == 0)) || fail "the installer names its source or build folder $paths times"
cachePaths=$(strings -a "$firstBuild/portable/ferrule" | grep -c '/portable/[^/]*\.new\.[A-Za-z0-9]*/src/' || true)
echo "note: the installer holds $cachePaths paths of the folders that the cached static libraries were built in"

# ---- the media and the images -------------------------------------------------------------------
# listing FOLDER: every path below FOLDER with its type, mode, time and size, then every file's digest.
listing() {
    (cd "$1" && find . -printf '%p %y %m %T@ %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# media NAME ENV...: `make medium` with an image in both clones, the second at another time, with
# the variables ENV; compares both media and both images.
media() {
    local name=$1 clone
    shift
    for clone in "$first" "$second"; do
        inClone "$clone" env "$@" make medium OUT="$work/$name.${clone##*/}/medium" \
            ISO="$work/$name.${clone##*/}/medium.iso" >"$work/$name.${clone##*/}.log" 2>&1 ||
            { cat "$work/$name.${clone##*/}.log"; echo "test-dist: make medium ($name) failed in $clone"; exit 1; }
    done
    local a=$work/$name.ferrule b=$work/$name.src difference
    grep -h 'times: ' "$a.log" || echo "note: make medium ($name) does not say which time it took"
    if difference=$(diff <(listing "$a/medium") <(listing "$b/medium")); then
        echo "same: the media ($name), $(find "$a/medium" -type f | wc -l) files"
    else
        fail "the media ($name): $(head -10 <<<"$difference")"
    fi
    if cmp -s "$a/medium.iso" "$b/medium.iso"; then
        echo "same: the ISO images ($name), $(stat -c %s "$a/medium.iso") bytes, sha256 $(sha256sum "$a/medium.iso" | cut -c1-16)…"
    else
        fail "the ISO images ($name): $(cmp "$a/medium.iso" "$b/medium.iso" 2>&1 | head -1)"
    fi
}
media unset -u SOURCE_DATE_EPOCH
media epoch SOURCE_DATE_EPOCH=1234567890

# ---- the kits -----------------------------------------------------------------------------------
for clone in "$first" "$second"; do
    inClone "$clone" env -u SOURCE_DATE_EPOCH make dist >"$work/dist.${clone##*/}.log" 2>&1 ||
        { cat "$work/dist.${clone##*/}.log"; echo "test-dist: make dist failed in $clone"; exit 1; }
done
kitA=$(find "$firstBuild" -maxdepth 1 -name 'ferrule-kit-*.tar.gz')
kitB=$(find "$secondBuild" -maxdepth 1 -name 'ferrule-kit-*.tar.gz')
if [[ -f $kitA && -f $kitB ]] && cmp -s "$kitA" "$kitB"; then
    echo "same: the kits, ${kitA##*/}, $(stat -c %s "$kitA") bytes"
else
    fail "the kits: ${kitA:-none} and ${kitB:-none}: $(cmp "$kitA" "$kitB" 2>&1 | head -1)"
fi

echo "test-dist: $((SECONDS - started)) s in all; $failures difference(s)"
((failures == 0))
