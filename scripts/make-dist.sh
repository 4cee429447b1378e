#!/usr/bin/env bash
# `make dist`: the author's kit, OUT_FOLDER/ferrule-kit-VERSION-ARCH.tar.gz, with which an author
# makes, checks and installs media with no source tree and no compiler. It holds, below one folder
# ferrule-kit-VERSION-ARCH/:
#
#   bin/ferrule-make-medium   makes a medium (scripts/ferrule-make-medium), and its medium-allowlist
#   bin/ferrule-check         the medium checker
#   bin/ferrule, bin/ferrule-install, bin/ferrule-uninstall
#                             what ferrule-make-medium puts on each medium
#   bin/windows/              with WINDOWS_BUILD only: ferrule.exe, ferrule-install.exe,
#                             Uninstall.exe, which ferrule-make-medium puts beside them, and
#                             ferrule-check.exe
#   README-authors.md         the README's sections for authors (marked in README.md)
#   docs/authoring.md, docs/administration.md, CHANGELOG.md, examples/medium/
#
#   make-dist.sh PORTABLE_BUILD OUT_FOLDER [WINDOWS_BUILD]
#
# The programs are those of the portable build, stripped; VERSION is the one they were built with
# (project() in CMakeLists.txt) and ARCH the machine's (uname -m). Before it is packed the kit
# makes a medium and its ISO image from its own example, with nothing but itself, which also checks
# its programs against the allowlist. The archive is the same bytes for the same build and sources:
# modes 0755 or 0644, owners 0, names sorted, no time later than SOURCE_DATE_EPOCH (default: the
# last commit's time), gzip without a name or time. It is written beside its place and renamed
# into it.
set -euo pipefail
export LC_ALL=C
umask 022

die() {
    echo "make-dist: $*" >&2
    exit 1
}

(($# == 2 || $# == 3)) || { echo "usage: $0 PORTABLE_BUILD OUT_FOLDER [WINDOWS_BUILD]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
portable=$1
outFolder=$2
windows=${3:-}
windowsPrograms=(ferrule.exe ferrule-install.exe Uninstall.exe ferrule-check.exe)
for program in ferrule ferrule-install ferrule-uninstall ferrule-check; do
    [[ -f $portable/$program && -x $portable/$program ]] || die "no $program in $portable: build it first (make portable)"
done
if [[ -n $windows ]]; then
    for program in "${windowsPrograms[@]}"; do
        [[ -f $windows/$program ]] || die "no $program in $windows: build the Windows programs first (make windows)"
    done
fi
for tool in strip:binutils tar:tar gzip:gzip xorriso:xorriso; do
    command -v "${tool%%:*}" >/dev/null || die "missing tools; install: apt-get install ${tool#*:}"
done

version=$("$portable/ferrule-check" --version) || die "cannot run $portable/ferrule-check: $version"
version=${version#ferrule-check }
[[ $version =~ ^[0-9A-Za-z.+~-]+$ ]] || die "$portable/ferrule-check names the version '$version'"
arch=$(uname -m)
name=ferrule-kit-$version-$arch

if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]{1,11}$ ]] || die "SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of seconds since 1970"
    epoch=$((10#$SOURCE_DATE_EPOCH))
else
    epoch=$(git -C "$here" log -1 --format=%ct 2>/dev/null) ||
        die "SOURCE_DATE_EPOCH is unset and $here is no git work tree with a commit to take the time from"
fi

mkdir -p "$outFolder"
work=$(mktemp -d "$outFolder/dist.new.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
kit=$work/$name
mkdir -p "$kit/bin" "$kit/docs" "$kit/examples"

for program in ferrule ferrule-install ferrule-uninstall ferrule-check; do
    cp "$portable/$program" "$kit/bin/$program"
    strip "$kit/bin/$program"
done
if [[ -n $windows ]]; then
    mkdir -p "$kit/bin/windows"
    for program in "${windowsPrograms[@]}"; do
        cp "$windows/$program" "$kit/bin/windows/$program"
    done
fi
cp "$here/scripts/ferrule-make-medium" "$here/scripts/medium-allowlist" "$kit/bin/"
cp "$here/docs/authoring.md" "$here/docs/administration.md" "$kit/docs/"
cp "$here/CHANGELOG.md" "$kit/"
cp -R "$here/examples/medium" "$kit/examples/medium"

# The README's sections for authors: every block between a line "<!-- kit: begin -->" and the next
# "<!-- kit: end -->", in order, under a title that names the version.
{
    echo "# Ferrule $version: the author's kit"
    echo
    awk '/^<!-- kit: end -->$/ { inside = 0; print ""; next } inside { print } /^<!-- kit: begin -->$/ { inside = 1 }' \
        "$here/README.md"
} >"$kit/README-authors.md"
[[ $(wc -l <"$kit/README-authors.md") -gt 20 ]] || die "README.md marks no sections for authors (<!-- kit: begin --> ... <!-- kit: end -->)"
begins=$(grep -c '^<!-- kit: begin -->$' "$here/README.md")
ends=$(grep -c '^<!-- kit: end -->$' "$here/README.md")
((begins == ends)) || die "README.md has $begins '<!-- kit: begin -->' lines and $ends '<!-- kit: end -->' lines"

find "$kit" -type d -exec chmod 0755 {} +
find "$kit" -type f -perm /111 -exec chmod 0755 {} +
find "$kit" -type f ! -perm /111 -exec chmod 0644 {} +
find "$kit" -newermt "@$epoch" -exec touch -h -d "@$epoch" {} +

# The kit makes a medium of its own example with nothing but itself (for both systems when it holds
# the Windows programs).
output=$(SOURCE_DATE_EPOCH=$epoch "$kit/bin/ferrule-make-medium" "$kit/examples/medium" "$work/medium" \
    --iso "$work/medium.iso" 2>&1) || die "the kit cannot make a medium of its example: $output"

archive=$outFolder/$name.tar.gz
staged=$work/$name.tar.gz
tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --clamp-mtime \
    --directory="$work" "$name" | gzip -9 -n >"$staged"
chmod 0644 "$staged"
mv -f "$staged" "$archive"
echo "kit: $archive"
echo "  $(stat -c %s "$archive") bytes, sha256 $(sha256sum "$archive" | cut -d' ' -f1)"
echo "  Ferrule $version for $arch$([[ -z $windows ]] || echo ", and for Windows (x86-64)"); times at most $epoch ($(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC'))"
echo "  checked: the kit alone made a medium and its image from its example"
