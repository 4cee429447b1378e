#!/usr/bin/env bash
# Makes the system seem to lack some shared libraries: in a private mount namespace, an empty file
# is bind-mounted over every system copy of each library family named, so that the loader finds
# nothing usable there. Only what runs in that namespace sees it.
#
#   hide_libraries.sh [--list] [--keep SONAME]... FAMILY... -- COMMAND [ARG...]
#       runs COMMAND in the namespace and exits with its status;
#   hide_libraries.sh [--list] [--keep SONAME]... FAMILY... --hold FILE
#       writes the hidden files to FILE (renamed into place, so that a reader never sees half of
#       it) and then waits until it is killed: others join the namespace with
#       `nsenter --mount=/proc/PID/ns/mnt --wd=. COMMAND`.
#
# A FAMILY is a file name prefix, e.g. libwx_ or libicu: every shared library (NAME.so, NAME.so.N
# ...) in a folder the loader searches (ldconfig's, /lib, /usr/lib and their multiarch folders)
# whose name begins with it. --keep leaves the library file of that SONAME visible. --list prints
# each hidden file first. Needs root (unshare -m). Exits 2 on a usage error and when a family has
# no library at all, since a misspelt family would otherwise hide nothing.
set -euo pipefail

usage() {
    echo "usage: $0 [--list] [--keep SONAME]... FAMILY... (-- COMMAND [ARG...] | --hold FILE)" >&2
    exit 2
}

if [[ ${1:-} == --in-namespace ]]; then
    shift
else
    ((EUID == 0)) || { echo "$0: needs root, for a private mount namespace" >&2; exit 2; }
    # With private propagation the mounts below stay in the namespace.
    exec unshare --mount --propagation private -- bash "$0" --in-namespace "$@"
fi

list=0
hold=""
keep=()
families=()
while (($# > 0)); do
    case $1 in
    --list) list=1 ;;
    --keep) (($# >= 2)) || usage; keep+=("$2"); shift ;;
    --hold) (($# == 2)) || usage; hold=$2; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) families+=("$1") ;;
    esac
    shift
done
((${#families[@]} > 0)) || usage
if [[ -n $hold ]]; then (($# == 0)) || usage; else (($# > 0)) || usage; fi

# The folders the loader searches, as ldconfig knows them, and the standard ones.
multiarch=$(uname -m)-linux-gnu
mapfile -t folders < <({
    ldconfig -p 2>/dev/null | awk -F' => ' 'NF == 2 { sub(/\/[^\/]*$/, "", $2); print $2 }'
    printf '%s\n' /lib /usr/lib /lib64 /usr/lib64 "/lib/$multiarch" "/usr/lib/$multiarch" /usr/local/lib
} | sort -u | xargs -r -d '\n' realpath -e -q -- | sort -u)

names=()
for family in "${families[@]}"; do
    names+=(-o -name "$family*.so" -o -name "$family*.so.*")
done
# Every library of the families, as the file it is (links resolved), once.
mapfile -t files < <(find "${folders[@]}" -maxdepth 1 \( -type f -o -type l \) \( "${names[@]:1}" \) -print0 |
    xargs -r -0 realpath -e -q -- | sort -u)
for family in "${families[@]}"; do
    printf '%s\n' "${files[@]}" | grep -q "/${family}[^/]*$" ||
        { echo "$0: no library of the family $family on this system" >&2; exit 2; }
done

kept=()
for soname in "${keep[@]}"; do
    for folder in "${folders[@]}"; do
        [[ ! -e $folder/$soname ]] || kept+=("$(realpath "$folder/$soname")")
    done
done

empty=$(mktemp)
hidden=()
for file in "${files[@]}"; do
    for same in "${kept[@]}"; do [[ $file != "$same" ]] || continue 2; done
    mount --bind "$empty" "$file"
    hidden+=("$file")
    ((list == 0)) || echo "hidden: $file"
done
rm -f "$empty" # the mounts keep the file itself

if [[ -n $hold ]]; then
    printf '%s\n' "${hidden[@]}" >"$hold.tmp"
    mv "$hold.tmp" "$hold"
    exec sleep infinity
fi
exec "$@"
