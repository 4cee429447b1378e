#!/usr/bin/env bash
# Makes, once per machine, a clean root file system of a Debian release that holds GTK 3 with its
# dependencies and nothing else of a desktop: no wx or Xerces-C, and only the ICU, curl and libjpeg
# that GTK itself pulls in. Prints its folder.
#
#   make-root.sh SUITE [PACKAGE...]     SUITE: bookworm (Debian 12) or trixie (Debian 13); the
#                                       PACKAGEs are included too (xorriso for the author's kit)
#
# The roots are made with mmdebstrap (--variant=apt) from the archive that apt already uses, and
# kept below $FERRULE_CACHE (default /var/cache/ferrule; root only) in roots/SUITE-KEY/, where KEY
# is a digest of the options; a root is made in a fresh folder and renamed into place when whole.
# Tests never write into it: they mount it as the lower layer of an overlay.
set -euo pipefail

die() {
    echo "make-root: $*" >&2
    exit 1
}

(($# >= 1)) || { echo "usage: $0 SUITE [PACKAGE...]" >&2; exit 2; }
suite=$1
shift
extra=("$@")
for package in "${extra[@]}"; do
    [[ $package =~ ^[a-z0-9][a-z0-9.+-]*$ ]] || die "'$package' is no Debian package name"
done
case $suite in
bookworm) gtk=libgtk-3-0 ;;
trixie) gtk=libgtk-3-0t64 ;;
*) die "unknown suite '$suite': bookworm or trixie" ;;
esac
((EUID == 0)) || die "making a root file system needs root"
command -v mmdebstrap >/dev/null || die "missing tool mmdebstrap; install: apt-get install mmdebstrap"

mirror=http://deb.debian.org/debian
included=$gtk
((${#extra[@]} == 0)) || included+=",$(IFS=, && echo "${extra[*]}")"
options=(--variant=apt --include="$included" --components=main)
cache=${FERRULE_CACHE:-/var/cache/ferrule}/roots
key=$(printf '%s\n' "$suite" "$mirror" "${options[@]}" | sha256sum | cut -c1-12)
root=$cache/$suite-$key
if [[ -f $root.complete ]]; then
    echo "$root"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ -f $root.complete ]]; then
    echo "$root"
    exit 0
fi
rm -rf "$root"
started=$SECONDS
work=$(mktemp -d "$cache/$suite.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
mmdebstrap "${options[@]}" "$suite" "$work/root" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
    die "mmdebstrap failed for $suite: $(tail -5 "$work/mmdebstrap.log")"
# A desktop without our libraries: neither wx nor Xerces-C came in with GTK. (ICU, curl and
# libjpeg may: Debian 12's GTK pulls in ICU through libxml2, and libjpeg through gdk-pixbuf.)
present=$(chroot "$work/root" dpkg-query -W -f='${Package}\n' | grep -E '^(libwx|libxerces)' | tr '\n' ' ') || true
[[ -z $present ]] || die "the $suite root holds packages that a stock desktop need not have: $present"
mv "$work/root" "$root"
printf 'suite %s\npackage %s\nseconds %d\n' "$suite" "$included" "$((SECONDS - started))" >"$root.complete"
echo "make-root: made $root in $((SECONDS - started)) s" >&2
echo "$root"
