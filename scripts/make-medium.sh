#!/usr/bin/env bash
# `make medium`: turns an author's medium folder into one that installs on a stock Linux desktop.
# It adds the portable installer, ferrule-install (the installation without a display), the
# portable uninstaller (unless the author supplied one) and an autorun.sh that starts the installer.
#
#   make-medium.sh PORTABLE_BUILD [SRC [OUT]]     SRC defaults to examples/medium,
#                                                 OUT to PORTABLE_BUILD/medium
#
# PORTABLE_BUILD is the folder of the portable build (`make portable`: build/portable), whose
# ferrule, ferrule-install and ferrule-uninstall link wx, Xerces-C and libstdc++ statically. Each of them may need,
# by DT_NEEDED, only the libraries of scripts/medium-allowlist, which every current desktop has,
# no GLIBCXX_ or CXXABI_ symbol version, and no GLIBC_ version above the list's max-glibc; a
# build that needs more is refused, naming what it needs. Nothing is bundled beside them.
# OUT is made in a fresh folder beside it and renamed into place: a failure leaves no half medium.
set -euo pipefail

die() {
    echo "make-medium: $*" >&2
    exit 1
}

(($# >= 1 && $# <= 3)) || { echo "usage: $0 PORTABLE_BUILD [SRC [OUT]]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
src=${2:-$here/examples/medium}
out=${3:-$build/medium}
allowlist=$here/scripts/medium-allowlist

for tool in readelf:binutils strip:binutils; do
    command -v "${tool%%:*}" >/dev/null || die "missing tools; install: apt-get install ${tool#*:}"
done

installer=$build/ferrule
[[ -f $installer && -x $installer ]] || die "no installer at $installer: build it first (make portable)"
[[ -d $src ]] || die "no medium folder at $src"
[[ -f $src/config.xml ]] || die "no config.xml in the medium folder $src"
uninstaller=""
if [[ ! -e $src/uninstall ]]; then
    uninstaller=$build/ferrule-uninstall
    [[ -f $uninstaller && -x $uninstaller ]] ||
        die "no uninstaller at $uninstaller: build it first (make portable), or put your own 'uninstall' at the top of $src"
fi

commandLine=$build/ferrule-install
[[ -f $commandLine && -x $commandLine ]] || die "no ferrule-install at $commandLine: build it first (make portable)"

src=$(realpath "$src")
mkdir -p "$(dirname "$out")"
out=$(realpath -m "$out")
case $out/ in
"$src"/*) die "the output $out lies inside the medium folder $src" ;;
esac
case $src/ in
"$out"/*) die "the medium folder $src lies inside the output $out, which is replaced" ;;
esac

# ---- the allowlist ------------------------------------------------------------------------------

declare -A allowed=()
maxGlibc=""
while read -r name value; do
    case $name in
    "" | "#"*) ;;
    max-glibc) maxGlibc=$value ;;
    *) allowed[$name]=1 ;;
    esac
done <"$allowlist"
[[ -n $maxGlibc && ${#allowed[@]} -gt 0 ]] || die "$allowlist names no libraries or no max-glibc"

# Prints, one a line, what the ELF file FILE needs beyond the allowlist: "library NAME" for a
# DT_NEEDED entry outside it, "version NAME" for a GLIBCXX_ or CXXABI_ version or a GLIBC_ version
# above max-glibc. Fails when FILE cannot be read as ELF.
beyondAllowlist() {
    local file=$1 dynamic versions name version
    dynamic=$(LC_ALL=C readelf --dynamic --wide "$file" 2>&1) || die "cannot read $file as ELF: $dynamic"
    versions=$(LC_ALL=C readelf --version-info --wide "$file" 2>&1) || die "cannot read $file as ELF: $versions"
    while read -r name; do
        [[ -n ${allowed[$name]:-} ]] || echo "library $name"
    done < <(sed -n 's/^.*(NEEDED) *Shared library: \[\(.*\)\]$/\1/p' <<<"$dynamic")
    while read -r version; do
        case $version in
        GLIBCXX_* | CXXABI_*) echo "version $version" ;;
        GLIBC_[0-9]*)
            [[ $(printf '%s\n%s\n' "${version#GLIBC_}" "$maxGlibc" | sort -V | tail -1) == "$maxGlibc" ]] ||
                echo "version $version"
            ;;
        esac
    done < <(sed -n 's/^.*Name: \([A-Za-z0-9_.]*\) *Flags:.*$/\1/p' <<<"$versions" | sort -u)
}

programs=("$installer" "$commandLine")
[[ -z $uninstaller ]] || programs+=("$uninstaller")
for program in "${programs[@]}"; do
    beyond=$(beyondAllowlist "$program")
    [[ -z $beyond ]] ||
        die "$program needs what a desktop may lack (is it the portable build?): $(tr '\n' ' ' <<<"$beyond")"
done

# The loader that the installer names: autorun.sh starts the installer through it when the
# medium has lost its execute bits.
loader=$(LC_ALL=C readelf --program-headers --wide "$installer" |
    sed -n 's/^.*\[Requesting program interpreter: \(.*\)\]$/\1/p')
[[ $loader == /* ]] || die "$installer names no program interpreter"

# ---- the medium ---------------------------------------------------------------------------------

stage=$(mktemp -d "$out.new.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -a "$src/." "$stage/"
rm -rf "$stage/ferrule" "$stage/ferrule-install"
for early in .autorun autorun; do
    [[ ! -e $stage/$early ]] ||
        echo "make-medium: warning: desktops start $src/$early and not autorun.sh, which starts the installer" >&2
done
[[ ! -e $stage/autorun.sh ]] || echo "make-medium: warning: $src/autorun.sh is replaced by one that starts the installer" >&2

for program in "$installer" "$commandLine"; do
    cp "$program" "$stage/${program##*/}"
    chmod 0755 "$stage/${program##*/}"
    strip "$stage/${program##*/}"
done
if [[ -n $uninstaller ]]; then
    cp "$uninstaller" "$stage/uninstall"
    chmod 0755 "$stage/uninstall"
    strip "$stage/uninstall"
fi

cat >"$stage/autorun.sh" <<EOF
#!/bin/sh
# Starts this medium's installer. A desktop that mounts the medium offers to run this file (the
# freedesktop autostart convention for media); it works from any working directory, since it
# first changes into its own folder, the medium's top, where the installer finds config.xml.
cd "\$(dirname "\$0")" || exit 1
if [ -x ./ferrule ]; then
    exec ./ferrule "\$@"
fi
# The medium has lost its execute bits (copied to a FAT stick that is mounted with showexec, or
# burned without Rock Ridge): the dynamic loader starts the installer all the same.
exec $loader ./ferrule "\$@"
EOF
chmod 0755 "$stage/autorun.sh"

# ---- done ---------------------------------------------------------------------------------------

added=("$stage/ferrule" "$stage/ferrule-install" "$stage/autorun.sh")
[[ -z $uninstaller ]] || added+=("$stage/uninstall")
overhead=$(du -cb --apparent-size "${added[@]}" | awk 'END { printf "%.1f", $1 / 1e6 }')

chmod "$(stat -c %a "$src")" "$stage" # mktemp made it private
rm -rf "$out"
mv "$stage" "$out"
trap - EXIT
echo "medium: $out"
echo "  installer: ferrule, ferrule-install, autorun.sh; uninstall: $([[ -n $uninstaller ]] && echo "Ferrule's" || echo "the medium's own")"
echo "  overhead over the medium's own files: $overhead MB"
