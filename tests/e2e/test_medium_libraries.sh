#!/usr/bin/env bash
# `make medium` on the example medium, checked on a system that seems to lack the wx, Xerces-C,
# ICU, curl, jpeg and tiff libraries (their system copies hidden in a private mount namespace;
# root only). The medium holds the author's files unchanged (an uninstall script of the author's
# own included, in place of Ferrule's), the installer, autorun.sh and the bundle in .ferrule/lib/. Read by ldd there, the
# installer finds every library: each one beyond the baseline from the bundle, and nothing of the
# baseline (the C library family, libstdc++, libgcc_s, GTK's closure; worked out here from the
# Debian packages, independently of the script) is bundled; the bundle holds nothing the installer
# does not load, the installer and every copy are stripped and find their libraries through DT_RPATH. The build's
# own installer does not start there, which shows that the libraries are really hidden. And
# `make medium` refuses, naming the reason and leaving no output, what it cannot do (an uninstaller
# that needs libraries beyond the baseline among them).
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "hiding the system's libraries needs root (a private mount namespace)"
e2e_begin --no-display
e2e_medium
cat >"$E2E_MEDIUM/uninstall" <<'EOF'
#!/bin/sh
echo "an uninstaller the medium's author wrote"
EOF

# ---- refusals -----------------------------------------------------------------------------------
onlyInstaller="$E2E_ROOT/build-without-uninstaller"
mkdir -p "$onlyInstaller" "$E2E_ROOT/empty-build"
ln -s "$FERRULE_BIN" "$onlyInstaller/ferrule"
withoutUninstall="$E2E_ROOT/medium-without-uninstall"
cp -a "$E2E_MEDIUM" "$withoutUninstall"
rm "$withoutUninstall/uninstall"
# An installer, and an uninstaller, that need a library that this machine lacks.
brokenInstaller="$E2E_ROOT/build-with-broken-installer"
brokenUninstaller="$E2E_ROOT/build-with-broken-uninstaller"
mkdir -p "$brokenInstaller" "$brokenUninstaller"
cp "$FERRULE_BIN" "$brokenInstaller/ferrule"
patchelf --add-needed libferrule-nowhere.so.1 "$brokenInstaller/ferrule"
ln -s "$FERRULE_BIN" "$brokenUninstaller/ferrule"
cp "$FERRULE_BINARY_DIR/ferrule-uninstall" "$brokenUninstaller/ferrule-uninstall"
patchelf --add-needed libferrule-nowhere.so.1 "$brokenUninstaller/ferrule-uninstall"
# An uninstaller that needs what only the medium has: the installed one could not start.
wxUninstaller="$E2E_ROOT/build-with-wx-uninstaller"
mkdir -p "$wxUninstaller"
ln -s "$FERRULE_BIN" "$wxUninstaller/ferrule"
ln -s "$FERRULE_BIN" "$wxUninstaller/ferrule-uninstall"
# Each row: its name, the build folder, the medium folder, the output, what the message says.
rows=(
    "no installer|$E2E_ROOT/empty-build|$E2E_MEDIUM|$E2E_ROOT/out|no installer at $E2E_ROOT/empty-build/ferrule"
    "no uninstaller|$onlyInstaller|$withoutUninstall|$E2E_ROOT/out|no uninstaller at $onlyInstaller/ferrule-uninstall"
    "uninstaller beyond the baseline|$wxUninstaller|$withoutUninstall|$E2E_ROOT/out|the uninstaller $wxUninstaller/ferrule-uninstall needs libraries that a desktop may lack: lib"
    "installer needs a missing library|$brokenInstaller|$E2E_MEDIUM|$E2E_ROOT/out|needs libraries that this machine lacks: libferrule-nowhere.so.1"
    "uninstaller needs a missing library|$brokenUninstaller|$withoutUninstall|$E2E_ROOT/out|$brokenUninstaller/ferrule-uninstall needs libraries that this machine lacks: libferrule-nowhere.so.1"
    "no config.xml|$FERRULE_BINARY_DIR|$E2E_ROOT/empty-build|$E2E_ROOT/out|no config.xml in the medium folder"
    "output inside the medium|$FERRULE_BINARY_DIR|$E2E_MEDIUM|$E2E_MEDIUM/out|lies inside the medium folder"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name build source out message <<<"$row"
    status=0
    output=$(bash "$E2E_MAKE_MEDIUM" "$build" "$source" "$out" 2>&1) || status=$?
    e2e_assert_eq 1 "$status" "$name: the exit status of make medium"
    [[ $output == *"$message"* ]] || e2e_fail "$name: make medium said '$output', not '$message'"
    e2e_assert_no_file "$out" "$name: the output"
done
e2e_assert_eq "" "$(find "$E2E_ROOT" -maxdepth 2 -name '*.new.*')" "what the refused runs left behind"

# ---- the medium ---------------------------------------------------------------------------------
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
cat "$out.log"
lib="$out/.ferrule/lib"
mapfile -t bundled < <(cd "$lib" && LC_ALL=C ls)
((${#bundled[@]} > 0)) || e2e_fail "nothing was bundled in $lib"
e2e_assert_same_tree "$E2E_MEDIUM" "$out" ferrule autorun.sh "${bundled[@]/#/.ferrule/lib/}"
e2e_assert_mode "$out/ferrule" 755 "the medium's installer"
e2e_assert_mode "$out/autorun.sh" 755 "the medium's autorun.sh"

# checkElf FILE RUNPATH WHAT: FILE has exactly one run path entry, a DT_RPATH of RUNPATH (no
# DT_RUNPATH, which the loader would not use for the dependencies of dependencies), and no symbol
# table, debug information or link to a debug file.
checkElf() {
    local file=$1 expected=$2 what=$3 info paths sections
    info=$(readelf -d -S --wide "$file")
    paths=$(sed -n 's/^.*(\(RPATH\|RUNPATH\)) *Library r[a-z]*path: \[\(.*\)\]$/\1 \2/p' <<<"$info")
    e2e_assert_eq "RPATH $expected" "$paths" "the run path of $what"
    sections=$(grep -Eo '\.symtab|\.debug_[a-z_]*|\.gnu_debug[a-z]*link' <<<"$info" | sort -u | tr '\n' ' ') || true
    [[ -z $sections ]] || e2e_fail "$what is not stripped: it has $sections"
}
# shellcheck disable=SC2016 # $ORIGIN is the loader's
checkElf "$out/ferrule" '$ORIGIN/.ferrule/lib' "the medium's installer"
for soname in "${bundled[@]}"; do
    # shellcheck disable=SC2016
    checkElf "$lib/$soname" '$ORIGIN' "the bundled $soname"
done

# The baseline, from the Debian packages that hold the C library, libstdc++ and libgcc_s, and from
# GTK's closure.
declare -A baseline=()
for soname in $(e2e_gtk_closure); do baseline[$soname]=1; done
while read -r soname path; do
    case $soname in
    libc.so.* | libstdc++.so.* | libgcc_s.so.*) ;;
    *) continue ;;
    esac
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")") ||
        e2e_fail "no Debian package holds $path"
    while IFS= read -r file; do baseline[${file##*/}]=1; done < <(dpkg -L "${package%%: *}" | grep -E '\.so[.0-9]*$')
done < <(ldd "$FERRULE_BIN" | awk '$2 == "=>" { print $1, $3 }')
for name in libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libstdc++.so.6 libgcc_s.so.1 libgtk-3.so.0 libglib-2.0.so.0; do
    [[ -n ${baseline[$name]:-} ]] || [[ $name == ld-linux-x86-64.so.2 && $(uname -m) != x86_64 ]] ||
        e2e_fail "the test's own baseline lacks $name"
done

# ---- on a system without the libraries ----------------------------------------------------------
e2e_hide_libraries
# Every family has something hidden, unless GTK itself needs the family's libraries: on a machine
# that holds only those (libjpeg.so.62 and its development link, where gdk-pixbuf links it), they
# all stay visible, and there is nothing of the family left to hide.
gtkClosure=$(e2e_gtk_closure)
for family in "${E2E_MEDIUM_FAMILIES[@]}"; do
    grep -q "/${family}[^/]*$" <<<"$E2E_HIDDEN" && continue
    if grep -q "^${family}" <<<"$gtkClosure"; then
        echo "nothing of $family to hide beyond what GTK needs: $(grep "^${family}" <<<"$gtkClosure" | tr '\n' ' ')"
        continue
    fi
    e2e_fail "no library of the family $family was hidden"
done
status=0
listing=$(e2e_hidden env -i LC_ALL=C ldd "$FERRULE_BIN" 2>&1) || status=$?
[[ $status != 0 || $listing == *"not found"* || $listing == *"error while loading"* ]] ||
    e2e_fail "the build's own installer finds its libraries although they are hidden: $listing"

status=0
listing=$(e2e_hidden env -i LC_ALL=C ldd "$out/ferrule" 2>&1) || status=$?
e2e_assert_eq 0 "$status" "the status of ldd on the medium's installer ($listing)"
problems=$(grep -E 'not found|error while loading|too short' <<<"$listing") || true
[[ -z $problems ]] || e2e_fail "ldd reports missing libraries: $problems"
declare -A loaded=()
while read -r soname path; do
    loaded[$soname]=1
    if [[ -n ${baseline[$soname]:-} ]]; then
        [[ $path != "$lib/"* ]] || e2e_fail "$soname, which every desktop has, is loaded from the bundle"
    else
        e2e_assert_eq "$lib/$soname" "$path" "where the medium's installer loads $soname from"
    fi
done < <(awk '$2 == "=>" { print $1, $3 }' <<<"$listing")
for soname in "${bundled[@]}"; do
    [[ -n ${loaded[$soname]:-} ]] || e2e_fail "the bundled $soname is not loaded by the installer"
done
e2e_pass
