#!/usr/bin/env bash
# `make medium`: turns an author's medium folder into one that installs on a stock Linux desktop.
# It adds the installer, the uninstaller (unless the author supplied one) and an autorun.sh, and
# bundles every shared library the installer needs beyond what every desktop has.
#
#   make-medium.sh BUILD [SRC [OUT]]     SRC defaults to examples/medium, OUT to BUILD/medium
#
# What every desktop has, the baseline, is worked out on this machine: the C library family
# (every library that defines a GLIBC_ symbol version), libstdc++, libgcc_s, and the whole library
# closure of the real libgtk-3.so.0. The installer's closure less the baseline is copied, stripped,
# into OUT/.ferrule/lib/ (a hidden folder: the installer never installs it), and the installer and
# each bundled library get the run path $ORIGIN/.ferrule/lib and $ORIGIN, as DT_RPATH, which the
# loader also uses for the dependencies of dependencies. Nothing needs LD_LIBRARY_PATH.
# OUT is made in a fresh folder beside it and renamed into place: a failure leaves no half medium.
set -euo pipefail

die() {
    echo "make-medium: $*" >&2
    exit 1
}

(($# >= 1 && $# <= 3)) || { echo "usage: $0 BUILD [SRC [OUT]]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
src=${2:-$here/examples/medium}
out=${3:-$build/medium}

missing=()
for tool in ldd:libc-bin objdump:binutils strip:binutils patchelf:patchelf; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
((${#missing[@]} == 0)) || die "missing tools; install: apt-get install ${missing[*]}"

installer=$build/ferrule
[[ -f $installer && -x $installer ]] || die "no installer at $installer: build it first (make build)"
[[ -d $src ]] || die "no medium folder at $src"
[[ -f $src/config.xml ]] || die "no config.xml in the medium folder $src"
uninstaller=""
if [[ ! -e $src/uninstall ]]; then
    uninstaller=$build/ferrule-uninstall
    [[ -f $uninstaller && -x $uninstaller ]] ||
        die "no uninstaller at $uninstaller: build it first (make build), or put your own 'uninstall' at the top of $src"
fi

src=$(realpath "$src")
mkdir -p "$(dirname "$out")"
out=$(realpath -m "$out")
case $out/ in
"$src"/*) die "the output $out lies inside the medium folder $src" ;;
esac
case $src/ in
"$out"/*) die "the medium folder $src lies inside the output $out, which is replaced" ;;
esac

stage=$(mktemp -d "$out.new.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# ---- libraries ----------------------------------------------------------------------------------

# Prints "SONAME<TAB>PATH" for each library of FILE's closure, as the loader resolves it here; the
# vDSO, which has no file, is left out. Fails, naming them, when some cannot be found; so call it
# in an assignment, where the failure ends the script, and not in a process substitution.
closure() {
    local listing unresolved
    listing=$(LC_ALL=C ldd "$1" 2>&1) || die "ldd cannot list the libraries of $1: $listing"
    unresolved=$(awk '$2 == "=>" && $3 == "not" { printf " %s", $1 }' <<<"$listing")
    [[ -z $unresolved ]] || die "$1 needs libraries that this machine lacks:$unresolved"
    awk '$2 == "=>" && $3 ~ /^\// { print $1 "\t" $3 } $1 ~ /^\// { n = split($1, part, "/"); print part[n] "\t" $1 }' \
        <<<"$listing"
}

# True when the library FILE belongs to the C library family: it defines a GLIBC_ symbol version
# (libc, libm, libpthread, libdl, librt, libresolv, the loader, libcrypt's compatibility ...).
isCLibrary() {
    objdump -p "$1" 2>/dev/null | awk '
        /^Version definitions:/ { inside = 1; next }
        /^$/ { inside = 0 }
        inside && $NF ~ /^GLIBC_[0-9]/ { found = 1 }
        END { exit !found }'
}

isBaselineByName() {
    case $1 in
    libstdc++.so.* | libgcc_s.so.*) return 0 ;;
    esac
    return 1
}

declare -A needed=() baseline=()
listing=$(closure "$installer")
while IFS=$'\t' read -r soname path; do needed[$soname]=$path; done <<<"$listing"

gtk=${needed[libgtk-3.so.0]:-}
if [[ -z $gtk ]]; then
    gtk=$(ldconfig -p 2>/dev/null | awk -F' => ' '$1 ~ /^[ \t]*libgtk-3\.so\.0 / { print $2; exit }')
fi
[[ -n $gtk && -f $gtk ]] || die "no libgtk-3.so.0 on this machine: the baseline cannot be worked out (apt-get install libgtk-3-0)"
baseline[libgtk-3.so.0]=$gtk
listing=$(closure "$gtk")
while IFS=$'\t' read -r soname path; do baseline[$soname]=$path; done <<<"$listing"

bundle=()
for soname in "${!needed[@]}"; do
    [[ -z ${baseline[$soname]:-} ]] || continue
    if isBaselineByName "$soname" || isCLibrary "${needed[$soname]}"; then
        baseline[$soname]=${needed[$soname]}
        continue
    fi
    bundle+=("$soname")
done
if ((${#bundle[@]} > 0)); then
    mapfile -t bundle < <(printf '%s\n' "${bundle[@]}" | LC_ALL=C sort)
fi

# The uninstaller runs from the installed folder, where the bundle is not: it may need only
# what every desktop has.
if [[ -n $uninstaller ]]; then
    beyond=""
    listing=$(closure "$uninstaller")
    while IFS=$'\t' read -r soname path; do
        [[ -n ${baseline[$soname]:-} ]] || isBaselineByName "$soname" || isCLibrary "$path" ||
            beyond+=" $soname"
    done <<<"$listing"
    [[ -z $beyond ]] || die "the uninstaller $uninstaller needs libraries that a desktop may lack:$beyond"
fi

# ---- the medium ---------------------------------------------------------------------------------

cp -a "$src/." "$stage/"
rm -rf "$stage/.ferrule" "$stage/ferrule"
for early in .autorun autorun; do
    [[ ! -e $stage/$early ]] ||
        echo "make-medium: warning: desktops start $src/$early and not autorun.sh, which starts the installer" >&2
done
[[ ! -e $stage/autorun.sh ]] || echo "make-medium: warning: $src/autorun.sh is replaced by one that starts the installer" >&2

lib=$stage/.ferrule/lib
mkdir -p "$lib"
copies=()
for soname in "${bundle[@]}"; do
    cp -L "${needed[$soname]}" "$lib/$soname"
    copies+=("$lib/$soname")
done
if ((${#copies[@]} > 0)); then
    chmod 0644 "${copies[@]}"
    # Debian's copies carry links to debug files that the medium does not hold.
    strip --strip-unneeded --remove-section=.gnu_debuglink --remove-section=.gnu_debugaltlink "${copies[@]}"
    # Each library finds its own dependencies beside it. patchelf runs after strip, which could
    # otherwise undo its layout.
    # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
    patchelf --force-rpath --set-rpath '$ORIGIN' "${copies[@]}"
fi

cp "$installer" "$stage/ferrule"
chmod 0755 "$stage/ferrule"
strip "$stage/ferrule"
# shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
patchelf --force-rpath --set-rpath '$ORIGIN/.ferrule/lib' "$stage/ferrule"

if [[ -n $uninstaller ]]; then
    cp "$uninstaller" "$stage/uninstall"
    chmod 0755 "$stage/uninstall"
    strip "$stage/uninstall"
fi

cat >"$stage/autorun.sh" <<'EOF'
#!/bin/sh
# Starts this medium's installer. A desktop that mounts the medium offers to run this file (the
# freedesktop autostart convention for media); it works from any working directory, since it
# first changes into its own folder, the medium's top, where the installer finds config.xml.
cd "$(dirname "$0")" || exit 1
exec ./ferrule "$@"
EOF
chmod 0755 "$stage/autorun.sh"

# Every bundled library must be the one the installer gets, with the system's copies still there.
listing=$(closure "$stage/ferrule")
while IFS=$'\t' read -r soname path; do
    if [[ -n ${needed[$soname]:-} && -z ${baseline[$soname]:-} && $path != "$lib/$soname" ]]; then
        die "the medium's installer would load $soname from $path, not from the medium"
    fi
done <<<"$listing"

# ---- done ---------------------------------------------------------------------------------------

added=("$stage/ferrule" "$stage/autorun.sh" "$stage/.ferrule")
[[ -z $uninstaller ]] || added+=("$stage/uninstall")
overhead=$(du -sb --apparent-size "${added[@]}" | awk '{ total += $1 } END { printf "%.1f", total / 1e6 }')
libraries=$(du -sb --apparent-size "$lib" | awk '{ printf "%.1f", $1 / 1e6 }')

chmod "$(stat -c %a "$src")" "$stage" # mktemp made it private
rm -rf "$out"
mv "$stage" "$out"
trap - EXIT
echo "medium: $out"
echo "  installer: ferrule, autorun.sh; uninstall: $([[ -n $uninstaller ]] && echo "Ferrule's" || echo "the medium's own")"
echo "  bundled: ${#bundle[@]} libraries, $libraries MB, in .ferrule/lib/"
echo "  overhead over the medium's own files: $overhead MB"
