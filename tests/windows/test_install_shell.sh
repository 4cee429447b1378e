#!/usr/bin/env bash
# The Windows installation's shell side under Wine, with the Windows programs of the whole build:
# ferrule-install.exe installs a medium (a non-ASCII AppName, a two-level ShortcutPath, the desktop
# shortcut asked for) into a fresh prefix; the five shortcuts are read back with read_shortcut.exe
# (target, working folder, description), the entry of the list of installed programs with
# `wine reg query`, the record's programs-entry line; then `Uninstall.exe --quiet` removes the
# shortcuts and their menu folders, the whole installed folder (its own running file moved out to
# a temporary folder) and the entry; a second product's entry stays untouched. Then the same unelevated, through
# run_limited.exe: the user's three shortcuts and the user's entry, and their removal.
#
#   test_install_shell.sh [WINDOWS-BUILD [SHELL-BUILD]]
#     WINDOWS-BUILD: the folder of ferrule-install.exe and Uninstall.exe (make windows; by default
#                    FERRULE_WINDOWS_DIR, FERRULE_BINARY_DIR/windows or build/windows, and the test
#                    is skipped when it has no programs, but for FERRULE_WINDOWS_DIR)
#     SHELL-BUILD:   the folder of read_shortcut.exe and run_limited.exe (tests/windows/test_shell.sh;
#                    by default FERRULE_BINARY_DIR/windows-shell or build/windows-shell)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ ${1:-} == --under-display ]]; then
    shift
    bash "$@"
    timeout 60 wineserver --wait || wineserver --kill
    exit 0
fi

source "$here/wine_lib.sh"
windows_build_dir "$root"
windows=${1:-$windows_build}
shell=${2:-${FERRULE_BINARY_DIR:-$root/build}/windows-shell}
for program in "$windows/ferrule-install.exe" "$windows/Uninstall.exe"; do
    [[ -f $program ]] || windows_missing "no $program"
done
for program in "$shell/read_shortcut.exe" "$shell/run_limited.exe"; do
    [[ -f $program ]] || fail "no $program (tests/windows/test_shell.sh builds it)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/runtime"
chmod 0700 "$tmp/runtime"
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime XDG_DESKTOP_DIR=$tmp/home/Desktop

# The medium: the example's files, a program and the uninstaller of the Windows build.
app=$'H\xc3\xa9llo \xe2\x82\xac'
medium=$tmp/medium
cp -r "$root/examples/medium" "$medium"
cp "$windows/Uninstall.exe" "$medium/Uninstall.exe"
cp "$shell/read_shortcut.exe" "$medium/bin/hello.exe"
sed -i "s|<EXEPath>[^<]*</EXEPath>|<EXEPath>bin\\\\hello.exe</EXEPath>|; s|<AppName>[^<]*</AppName>|<AppName>$app</AppName>|" \
    "$medium/config.xml"
sed -i 's|<ShortcutPath>[^<]*</ShortcutPath>|<ShortcutPath>Ferrule Tests\\Hello</ShortcutPath>|' "$medium/config.xml"

cat >"$tmp/run.sh" <<RUN
set -u
wineboot --init >/dev/null 2>&1; wineserver --wait
mkdir -p "$tmp/prefix/drive_c/Apps"
# Another product's entry, which the uninstallation must leave as it is.
wine reg add 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other Product' /v DisplayName /d Other /f >/dev/null 2>&1
rc=0; wine "$windows/ferrule-install.exe" --medium "Z:$medium" --destination C:/Apps --accept-license \
    --desktop-shortcut >"$tmp/install.out" 2>&1 || rc=\$?; echo \$rc >"$tmp/install.status"
find "$tmp/prefix/drive_c" -name '*.lnk' -print0 | while IFS= read -r -d '' link; do
    case \$link in *'/Ferrule Tests/'*|*/Desktop/*) ;; *) continue ;; esac
    echo "== \${link#$tmp/prefix/drive_c/}"
    wine "$shell/read_shortcut.exe" "\$(winepath -w "\$link" 2>/dev/null)" | tr -d '\r'
done >"$tmp/links.out" 2>&1
# Wine's reg writes in the console's OEM code page: the key names (ASCII by construction) and the
# numbers come through whole, non-ASCII text does not (the unit tests read those values wide).
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s 2>/dev/null | tr -d '\r' >"$tmp/reg-before.out" || true
cp "$tmp/prefix/drive_c/Apps/$app/.ferrule-manifest" "$tmp/record-before.out" 2>/dev/null || true
rc=0; wine "C:/Apps/$app/Uninstall.exe" --quiet >"$tmp/uninstall.out" 2>&1 || rc=\$?; echo \$rc >"$tmp/uninstall.status"
find "$tmp/prefix/drive_c" -name '*.lnk' | grep -e '/Ferrule Tests/' -e '/Desktop/' >"$tmp/links-after.out" || true
find "$tmp/prefix/drive_c" -type d -name 'Ferrule Tests' >"$tmp/menus-after.out" || true
ls -A "$tmp/prefix/drive_c/Apps" >"$tmp/left-after.out" 2>&1 || true
find "$tmp/prefix/drive_c/users" -path '*/Temp/ferrule-*/Uninstall.exe' >"$tmp/aside.out" 2>/dev/null || true
wine reg query 'HKLM\\System\\CurrentControlSet\\Control\\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
    tr -d '\r' >"$tmp/pending.out" || true
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s 2>/dev/null | tr -d '\r' >"$tmp/reg-after.out" || true
# Unelevated: the same medium into another folder, through the limited twin token.
mkdir -p "$tmp/prefix/drive_c/UserApps"
rc=0; wine "$shell/run_limited.exe" "$windows/ferrule-install.exe" --medium "Z:$medium" --destination C:/UserApps \
    --accept-license --desktop-shortcut >"$tmp/user-install.out" 2>&1 || rc=\$?; echo \$rc >"$tmp/user-install.status"
find -L "$tmp/prefix/drive_c/users" "$tmp/prefix/drive_c/ProgramData" -name '*.lnk' 2>/dev/null |
    grep -e '/Ferrule Tests/' -e '/Desktop/' | sed "s|^$tmp/prefix/drive_c/||" | sort >"$tmp/user-links.out" || true
wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s 2>/dev/null | tr -d '\r' >"$tmp/user-reg.out" || true
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s 2>/dev/null | tr -d '\r' >"$tmp/user-reg-machine.out" || true
rc=0; wine "$shell/run_limited.exe" "C:/UserApps/$app/Uninstall.exe" --quiet >"$tmp/user-uninstall.out" 2>&1 || rc=\$?
echo \$rc >"$tmp/user-uninstall.status"
ls -A "$tmp/prefix/drive_c/UserApps" >"$tmp/user-left-after.out" 2>&1 || true
find -L "$tmp/prefix/drive_c/users" -name '*.lnk' 2>/dev/null | grep -e '/Ferrule Tests/' -e '/Desktop/' >"$tmp/user-links-after.out" || true
wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s 2>/dev/null | tr -d '\r' >"$tmp/user-reg-after.out" || true
RUN
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" bash "${BASH_SOURCE[0]}" --under-display "$tmp/run.sh" ||
    fail "the run under Wine failed"

tr -d '\r' <"$tmp/install.out"
[[ $(cat "$tmp/install.status") == 0 ]] || fail "ferrule-install.exe exited $(cat "$tmp/install.status")"

# The five shortcuts: the program and the uninstaller in both Programs menus, the program on the
# desktop of all users (Wine runs elevated); each starts its target in the target's folder.
T='C:\Apps\'$app
user='users/root/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ferrule Tests/Hello'
common='ProgramData/Microsoft/Windows/Start Menu/Programs/Ferrule Tests/Hello'
program="target=$T\\bin\\hello.exe"$'\n'"working-folder=$T\\bin"$'\n'"description=$app"$'\nicon='
uninstaller="target=$T\\Uninstall.exe"$'\n'"working-folder=$T"$'\n'"description=Uninstall"$'\nicon='
for link in "$user/$app.lnk" "$common/$app.lnk" "users/Public/Desktop/$app.lnk" "$user/Uninstall.lnk" \
    "$common/Uninstall.lnk"; do
    fields=$(awk -v want="== $link" '$0 == want { on = 1; next } /^== / { on = 0 } on' "$tmp/links.out")
    case $link in */Uninstall.lnk) expected=$uninstaller ;; *) expected=$program ;; esac
    [[ $fields == "$expected" ]] || fail "the shortcut $link reads:
${fields:-(missing)}
instead of:
$expected
(all: $(cat "$tmp/links.out"))"
    echo "shortcut: $link"
done
(($(grep -c '^== ' "$tmp/links.out") == 5)) || fail "not five shortcuts: $(grep '^== ' "$tmp/links.out")"

# The entry of the list of installed programs, named in the record.

key=$(grep -a -o 'Uninstall\\Ferrule-.*$' "$tmp/reg-before.out" | head -1)
[[ -n $key ]] || fail "no Ferrule- key in the list of installed programs: $(cat "$tmp/reg-before.out")"
[[ $key == 'Uninstall\Ferrule-H_C3_A9llo _E2_82_AC-'* ]] || fail "the key $key is not named after the product"
entry=$(KEY=$key awk 'index($0, ENVIRON["KEY"]) { on = 1; next } /^HKEY_/ { on = 0 } on' "$tmp/reg-before.out")
for value in "DisplayName    REG_SZ    H" "InstallLocation    REG_SZ    C:\Apps\H" \
    "UninstallString    REG_SZ    \"C:\Apps\H" "Uninstall.exe\" --quiet" "NoModify    REG_DWORD    0x1" \
    "NoRepair    REG_DWORD    0x1" "EstimatedSize    REG_DWORD    0x"; do
    grep -a -q -F -- "$value" <<<"$entry" || fail "the entry $key lacks '$value': $entry"
done
grep -a -q -F "programs-entry HKLM/${key#Uninstall\\}" <<<"$(sed 's/%20/ /g' "$tmp/record-before.out")" ||
    fail "the record does not name the entry: $(cat "$tmp/record-before.out")"
echo "entry: $key"; echo "$entry"

# The uninstallation: no shortcut, no menu folder and no entry of ours left; the other product's
# entry stays.
echo "Uninstall.exe --quiet exited $(cat "$tmp/uninstall.status"): $(tr -d '\r' <"$tmp/uninstall.out")"
[[ ! -s $tmp/links-after.out ]] || fail "shortcuts left after the uninstallation: $(cat "$tmp/links-after.out")"
[[ ! -s $tmp/menus-after.out ]] || fail "menu folders left after the uninstallation: $(cat "$tmp/menus-after.out")"
# The uninstaller went with the rest: the installed folder is gone, and with it the entry, which
# leads to the uninstaller.
[[ ! -s $tmp/left-after.out ]] || fail "after the uninstallation C:/Apps holds: $(cat "$tmp/left-after.out")"
! grep -a -q 'Ferrule-' "$tmp/reg-after.out" || fail "the entry is left after the uninstallation"
grep -a -q 'Other Product' "$tmp/reg-after.out" || fail "the other product's entry is gone"
grep -a -q -F "$app has been removed." "$tmp/uninstall.out" ||
    fail "the uninstaller told no complete removal"
# The running uninstaller's file, moved aside into a folder of the temporary folder, is to go at
# the next start (an elevated process may ask for that).
[[ $(wc -l <"$tmp/aside.out") == 1 ]] || fail "the uninstaller's file is not in one folder of the temporary folder: $(cat "$tmp/aside.out")"
aside=$(basename "$(dirname "$(cat "$tmp/aside.out")")")
grep -a -q -F "$aside" "$tmp/pending.out" || fail "no removal of $aside asked for the next start: $(cat "$tmp/pending.out")"
echo "the installed folder, the uninstaller and its entry are gone (the running file moved to $aside, removed at the next start)"
# Unelevated: the three shortcuts of the user (the menu's two, the user's desktop), none for all
# users, and the entry in the user's list; the quiet uninstaller, unelevated too, removes them.
tr -d '\r' <"$tmp/user-install.out"
[[ $(cat "$tmp/user-install.status") == 0 ]] || fail "the unelevated ferrule-install.exe exited $(cat "$tmp/user-install.status")"
expected=$(printf '%s\n' "$user/$app.lnk" "$user/Uninstall.lnk" "users/root/Desktop/$app.lnk" | sort)
[[ $(cat "$tmp/user-links.out") == "$expected" ]] || fail "the unelevated shortcuts are:
$(cat "$tmp/user-links.out")
instead of:
$expected"
grep -a -q 'Uninstall\\Ferrule-H_C3_A9llo _E2_82_AC-' "$tmp/user-reg.out" || fail "no entry in the user's list: $(cat "$tmp/user-reg.out")"
! grep -a -q 'Ferrule-' "$tmp/user-reg-machine.out" || fail "an unelevated installation wrote to the list of all users"
echo "unelevated: $(wc -l <"$tmp/user-links.out") shortcuts of the user, the entry in the user's list"
echo "the unelevated uninstallation exited $(cat "$tmp/user-uninstall.status"): $(tr -d '\r' <"$tmp/user-uninstall.out")"
[[ ! -s $tmp/user-links-after.out ]] || fail "shortcuts left after the unelevated uninstallation: $(cat "$tmp/user-links-after.out")"
! grep -a -q 'Ferrule-' "$tmp/user-reg-after.out" || fail "the user's entry is left after the uninstallation"
[[ ! -s $tmp/user-left-after.out ]] ||
    fail "after the unelevated uninstallation C:/UserApps holds: $(cat "$tmp/user-left-after.out")"
echo "PASS: the shortcuts, the entries of the lists of installed programs and their removal, elevated and not, under Wine"
