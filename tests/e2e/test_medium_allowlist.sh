#!/usr/bin/env bash
# `make medium` (ferrule-make-medium) on the example medium with the portable build: every ELF file
# on the medium, and the portable ferrule-check of the author's kit, needs, by DT_NEEDED, only the
# libraries of scripts/medium-allowlist, no GLIBCXX_ or CXXABI_ symbol
# version and no GLIBC_ version above the list's max-glibc (read here with objdump, apart from
# make medium's own check), and the installer and uninstaller hold no network code: no socket or
# connect among their dynamic symbols, no socket or network-accessor class among their own. The
# medium holds the author's files, the installer, the uninstaller and autorun.sh, and nothing else
# (no bundled libraries); the installer and uninstaller are stripped. The check itself catches
# each kind of fault, shown on programs that have it: the development build's installer (wx,
# Xerces-C and libstdc++ shared), a program that needs glibc 2.36. And `make medium` refuses, naming
# the reason and leaving no output, what it cannot do.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
e2e_require_portable
for tool in objdump nm cc; do
    command -v "$tool" >/dev/null || e2e_fail "missing tool $tool; install: apt-get install binutils gcc"
done

# ---- the check ----------------------------------------------------------------------------------

declare -A allowed=()
maxGlibc=""
while read -r name value; do
    case $name in
    "" | "#"*) ;;
    max-glibc) maxGlibc=$value ;;
    *) allowed[$name]=1 ;;
    esac
done <"$FERRULE_SOURCE_DIR/scripts/medium-allowlist"
[[ $maxGlibc == 2.34 ]] || e2e_fail "the allowlist's max-glibc is '$maxGlibc', not 2.34"
for name in libc.so.6 libgtk-3.so.0 libglib-2.0.so.0 libX11.so.6 libz.so.1 libgcc_s.so.1; do
    [[ -n ${allowed[$name]:-} ]] || e2e_fail "the allowlist lacks $name"
done
for name in libstdc++.so.6 libjpeg.so.62 libjpeg.so.8 libbsd.so.0 libpng16.so.16; do
    [[ -z ${allowed[$name]:-} ]] || e2e_fail "the allowlist names $name, which desktops may lack"
done

# Prints what the ELF file FILE needs beyond the allowlist, one "needs NAME" or "version NAME" a
# line; prints nothing when it needs only allowed names.
outsideAllowlist() {
    local listing name version
    listing=$(LC_ALL=C objdump -p "$1") || e2e_fail "objdump cannot read $1"
    while read -r name; do
        [[ -n ${allowed[$name]:-} ]] || echo "needs $name"
    done < <(awk '$1 == "NEEDED" { print $2 }' <<<"$listing")
    # The "Version References" part: "required from LIB:" lines, each followed by version lines.
    while read -r version; do
        case $version in
        GLIBCXX_* | CXXABI_*) echo "version $version" ;;
        GLIBC_[0-9]*)
            [[ $(printf '%s\n' "$maxGlibc" "${version#GLIBC_}" | sort -V | tail -1) == "$maxGlibc" ]] ||
                echo "version $version"
            ;;
        esac
    done < <(awk '/^Version References:/ { inside = 1; next } /^$/ { inside = 0 }
        inside && $1 ~ /^0x/ { print $NF }' <<<"$listing" | sort -u)
}

# The check finds each kind of fault.
oldGlibc="$E2E_ROOT/needs-glibc-2.36"
printf '#include <stdlib.h>\nint main(void) { return (int)(arc4random() & 1); }\n' |
    cc -x c - -o "$oldGlibc" 2>"$E2E_ROOT/cc.log" || e2e_fail "cannot build a test program: $(cat "$E2E_ROOT/cc.log")"
rows=(
    "the development installer|$FERRULE_BIN|needs libwx_baseu-3.2.so.0"
    "the development installer|$FERRULE_BIN|needs libxerces-c-3.2.so"
    "the development installer|$FERRULE_BIN|needs libstdc++.so.6"
    "the development installer|$FERRULE_BIN|version GLIBCXX_3.4"
    "the development uninstaller|$FERRULE_BINARY_DIR/ferrule-uninstall|version CXXABI_1.3"
    "a program of glibc 2.36|$oldGlibc|version GLIBC_2.36"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name file expected <<<"$row"
    found=$(outsideAllowlist "$file")
    grep -qxF -- "$expected" <<<"$found" ||
        e2e_fail "$name: the check did not find '$expected' in $file; it found: ${found:-nothing}"
done

# ---- the medium ---------------------------------------------------------------------------------

e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none: make medium adds it
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
cat "$out.log"
e2e_assert_same_tree "$E2E_MEDIUM" "$out" ferrule ferrule-install uninstall autorun.sh .ferrule/SHA256SUMS \
    .ferrule/installer-files
e2e_assert_eq "SHA256SUMS installer-files" "$(ls -A "$out/.ferrule" | tr '\n' ' ' | sed 's/ $//')" \
    "what .ferrule holds: the seal and the list of the installer's own files, no bundle of libraries"
for file in ferrule ferrule-install uninstall autorun.sh; do
    e2e_assert_mode "$out/$file" 755 "the medium's $file"
done

elves=()
while IFS= read -r -d '' file; do
    [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] && elves+=("$file")
done < <(find "$out" -type f -print0)
e2e_assert_eq "$out/ferrule $out/ferrule-install $out/uninstall" "$(printf '%s\n' "${elves[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" \
    "the ELF files on the medium"
for file in "${elves[@]}"; do
    found=$(outsideAllowlist "$file")
    [[ -z $found ]] || e2e_fail "$file needs what a desktop may lack: $(tr '\n' ' ' <<<"$found")"
    sections=$(LC_ALL=C readelf -S --wide "$file" | grep -Eo '\.symtab|\.debug_[a-z_]*' | sort -u | tr '\n' ' ') || true
    [[ -z $sections ]] || e2e_fail "$file is not stripped: it has $sections"
    # No network code: nothing that opens a socket is called, and no class that would.
    calls=$(nm -D --undefined-only "$file" | awk '{ print $NF }' | sed 's/@.*//' |
        grep -Ex 'socket|connect|bind|listen|accept4?|getaddrinfo|gethostbyname[2_r]*|sendto|recvfrom' | tr '\n' ' ') || true
    [[ -z $calls ]] || e2e_fail "$file calls network functions: $calls"
done
# The kit's checker runs on the author's desktop: it is under the allowlist too.
found=$(outsideAllowlist "$E2E_PORTABLE_DIR/ferrule-check")
[[ -z $found ]] || e2e_fail "$E2E_PORTABLE_DIR/ferrule-check needs what a desktop may lack: $(tr '\n' ' ' <<<"$found")"
for file in "$E2E_PORTABLE_DIR/ferrule" "$E2E_PORTABLE_DIR/ferrule-install" "$E2E_PORTABLE_DIR/ferrule-uninstall"; do
    classes=$(nm -C "$file" | grep -Eo 'xercesc_[0-9_]*::[A-Za-z]*NetAccessor|wxSocket[A-Za-z]*|wxIPV[46]address|wxURL|wxHTTP|curl_[a-z_]*' |
        sort -u | tr '\n' ' ') || true
    [[ -z $classes ]] || e2e_fail "$file holds network code: $classes"
done
# The symbol check sees symbols at all: the unstripped installer has Xerces-C's and wx's classes.
[[ $(nm -C "$E2E_PORTABLE_DIR/ferrule") == *"::AbstractDOMParser::parse("* ]] ||
    e2e_fail "no AbstractDOMParser::parse among the symbols of $E2E_PORTABLE_DIR/ferrule: the network check reads nothing"
[[ $(nm -D --undefined-only "$out/ferrule") == *" gtk_init"* ]] ||
    e2e_fail "no gtk_init among the dynamic symbols of $out/ferrule: the network check reads nothing"

# ---- refusals -----------------------------------------------------------------------------------
# buildOf FOLDER PROGRAM...: a folder of programs that links the portable build's PROGRAMs.
buildOf() {
    local folder=$1 program
    shift
    mkdir -p "$folder"
    for program in "$@"; do ln -s "$E2E_PORTABLE_DIR/$program" "$folder/$program"; done
}
buildOf "$E2E_ROOT/empty-build"
buildOf "$E2E_ROOT/only-wizard" ferrule ferrule-uninstall ferrule-check
buildOf "$E2E_ROOT/without-checker" ferrule ferrule-uninstall ferrule-install
onlyInstaller="$E2E_ROOT/build-without-uninstaller"
buildOf "$onlyInstaller" ferrule ferrule-install ferrule-check
withOwnUninstall="$E2E_ROOT/medium-with-uninstall"
cp -a "$E2E_MEDIUM" "$withOwnUninstall"
printf '#!/bin/sh\necho "an uninstaller of the author'"'"'s own"\n' >"$withOwnUninstall/uninstall"
# The development build: wx, Xerces-C and libstdc++ shared.
development="$E2E_ROOT/development-build"
buildOf "$development" ferrule-uninstall ferrule-install ferrule-check
ln -s "$FERRULE_BIN" "$development/ferrule"
developmentChecker="$E2E_ROOT/development-checker"
buildOf "$developmentChecker" ferrule ferrule-uninstall ferrule-install
ln -s "$FERRULE_BINARY_DIR/ferrule-check" "$developmentChecker/ferrule-check"
# A portable installer and uninstaller, each with a library beyond the allowlist.
beyond="$E2E_ROOT/build-beyond"
mkdir -p "$beyond"
cp "$E2E_PORTABLE_DIR/ferrule" "$E2E_PORTABLE_DIR/ferrule-uninstall" "$E2E_PORTABLE_DIR/ferrule-install" \
    "$E2E_PORTABLE_DIR/ferrule-check" "$beyond/"
patchelf --add-needed libbsd.so.0 "$beyond/ferrule-uninstall"
oldUninstaller="$E2E_ROOT/build-glibc-2.36-uninstaller"
buildOf "$oldUninstaller" ferrule ferrule-install ferrule-check
ln -s "$oldGlibc" "$oldUninstaller/ferrule-uninstall"
# Each row: its name, the folder of programs, the medium folder, the output, what the message says
# (a pattern: * stands for any text).
rows=(
    "no installer|$E2E_ROOT/empty-build|$E2E_MEDIUM|$E2E_ROOT/refused|no installer at $E2E_ROOT/empty-build/ferrule"
    "no ferrule-install|$E2E_ROOT/only-wizard|$E2E_MEDIUM|$E2E_ROOT/refused|no ferrule-install at $E2E_ROOT/only-wizard/ferrule-install"
    "no ferrule-check|$E2E_ROOT/without-checker|$E2E_MEDIUM|$E2E_ROOT/refused|no ferrule-check at $E2E_ROOT/without-checker/ferrule-check"
    "no uninstaller|$onlyInstaller|$E2E_MEDIUM|$E2E_ROOT/refused|no uninstaller at $onlyInstaller/ferrule-uninstall"
    "the development installer|$development|$withOwnUninstall|$E2E_ROOT/refused|$development/ferrule needs what a desktop may lack*library libwx_baseu-3.2.so.0*version GLIBCXX_"
    "the development checker|$developmentChecker|$E2E_MEDIUM|$E2E_ROOT/refused|$developmentChecker/ferrule-check needs what a desktop may lack*library libwx_baseu-3.2.so.0"
    "an uninstaller beyond the allowlist|$beyond|$E2E_MEDIUM|$E2E_ROOT/refused|$beyond/ferrule-uninstall needs what a desktop may lack*: library libbsd.so.0"
    "an uninstaller of glibc 2.36|$oldUninstaller|$E2E_MEDIUM|$E2E_ROOT/refused|$oldUninstaller/ferrule-uninstall needs what a desktop may lack*: version GLIBC_2.36"
    "no config.xml|$E2E_PORTABLE_DIR|$E2E_ROOT/empty-build|$E2E_ROOT/refused|no config.xml in the medium folder"
    "output inside the medium|$E2E_PORTABLE_DIR|$E2E_MEDIUM|$E2E_MEDIUM/out|lies inside the medium folder"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name build source target message <<<"$row"
    status=0
    output=$(bash "$E2E_MAKE_MEDIUM" --programs "$build" "$source" "$target" 2>&1) || status=$?
    e2e_assert_eq 1 "$status" "$name: the exit status of make medium"
    # shellcheck disable=SC2053 # the message is a pattern
    [[ $output == *$message* ]] || e2e_fail "$name: make medium said '$output', not '$message'"
    e2e_assert_no_file "$target" "$name: the output"
done
e2e_assert_eq "" "$(find "$E2E_ROOT" -maxdepth 2 -name '*.new.*')" "what the refused runs left behind"

# An uninstaller of the author's own is kept, and is no ELF file to check.
e2e_make_medium "$withOwnUninstall" "$E2E_ROOT/own"
e2e_assert_eq "$(cat "$withOwnUninstall/uninstall")" "$(cat "$E2E_ROOT/own/uninstall")" "the author's own uninstall"
e2e_pass
