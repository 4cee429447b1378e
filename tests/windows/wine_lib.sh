# Shared by the Windows tests that run programs under Wine (sourced, not run): the tools they need,
# a sandbox of their own for Wine, a fresh prefix in it, the end of Wine's processes, and the check
# that a program imports system DLLs alone. Each function fails through `fail`, which the test
# defines (a message and exit 1).

# windows_build_dir: the Windows build under test: FERRULE_WINDOWS_DIR (make test sets it), else
# FERRULE_BINARY_DIR/windows, else build/windows of the source tree. Sets windows_build and
# windows_required (1 when FERRULE_WINDOWS_DIR named it: then what is missing there fails the test;
# otherwise it is skipped).
windows_build_dir() {
    local root=$1
    windows_required=0
    if [[ -n ${FERRULE_WINDOWS_DIR:-} ]]; then
        windows_build=$FERRULE_WINDOWS_DIR windows_required=1
    elif [[ -n ${FERRULE_BINARY_DIR:-} ]]; then
        windows_build=$FERRULE_BINARY_DIR/windows
    else
        windows_build=$root/build/windows
    fi
}

# windows_missing TEXT: fails when the Windows build was required, else skips (exit 77).
windows_missing() {
    ((windows_required)) && fail "$1"
    echo "SKIP: $1 (make windows builds it; make test sets FERRULE_WINDOWS_DIR)"
    exit 77
}

# The seconds since START (microseconds of EPOCHREALTIME), to a tenth.
seconds() {
    local elapsed=$((${EPOCHREALTIME/[.,]/} - $1))
    printf '%d.%d' $((elapsed / 1000000)) $((elapsed / 100000 % 10))
}

# wine_require_tools [TOOL:PACKAGE...]: Wine's tools, objdump for PE files, and those named.
wine_require_tools() {
    local tool
    for tool in x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine wineboot:wine \
        wineserver:wine "$@"; do
        command -v "${tool%%:*}" >/dev/null ||
            fail "missing tool ${tool%%:*}; install: apt-get install ${tool#*:} (or make windows-deps)"
    done
}

# wine_sandbox FOLDER: Wine in FOLDER (a temporary folder of the test's): the prefix, HOME and every
# XDG_* folder there, and no menu entries or file associations written anywhere (winemenubuilder
# off); no Mono or Gecko prompt; no message of Wine's own.
wine_sandbox() {
    local tmp=$1
    mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/runtime"
    chmod 0700 "$tmp/runtime"
    export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
    export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
    export XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime XDG_DESKTOP_DIR=$tmp/home/Desktop
}

# wine_make_prefix: a fresh prefix in WINEPREFIX, its wineserver waited for; prints its time.
wine_make_prefix() {
    local start=${EPOCHREALTIME/[.,]/}
    wineboot --init >/dev/null 2>&1 || fail "wineboot cannot make the prefix $WINEPREFIX"
    wineserver --wait
    echo "prefix made in $(seconds "$start") s"
}

# wine_end: the prefix's wineserver and every program of it ended, so that nothing of Wine outlives
# the test (or the display it ran on).
wine_end() {
    timeout 60 wineserver --wait || wineserver --kill
}

# wine_no_desktop_files FOLDER: nothing of Wine's desktop integration leaked out of the sandbox.
wine_no_desktop_files() {
    ! find "$1/data" -name '*.desktop' | grep -q . || fail "Wine wrote menu entries in $1/data"
}

# check_imports EXE...: each is a 64-bit PE program whose import table names system DLLs alone (the
# C runtime's api-ms-win-* sets among them), nothing that would have to be shipped beside it.
# Prints the DLLs of each.
check_imports() {
    local exe headers dll dlls system
    system='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|uuid|winspool|winspool\.drv'
    system+='|shlwapi|version|uxtheme|ws2_32|rpcrt4|msvcrt|ucrtbase|imm32|oleacc|bcrypt|msimg32|winmm|ntdll)(\.dll)?$'
    system+='|^api-ms-win-[a-z0-9-]+\.dll$'
    for exe in "$@"; do
        headers=$(x86_64-w64-mingw32-objdump -p "$exe") || fail "objdump cannot read $exe"
        grep -q 'file format pei-x86-64' <<<"$headers" || fail "$exe is not a 64-bit PE file"
        mapfile -t dlls < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")
        ((${#dlls[@]} > 0)) || fail "no import table in $exe"
        for dll in "${dlls[@]}"; do
            [[ ${dll,,} =~ $system ]] || fail "$exe imports $dll, which is not a system DLL (imports: ${dlls[*]})"
        done
        echo "${exe##*/} imports: ${dlls[*]}"
    done
}
