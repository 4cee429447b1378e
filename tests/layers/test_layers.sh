#!/usr/bin/env bash
# The layers hold: only platform/ talks to the operating system's file calls, no windowless layer
# includes a wx GUI header (platform/ includes no wx header at all), and no production code finds
# the medium from the working directory. Prints each offending line and fails when there is one.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
status=0

# offend TITLE PATTERN FILES...: each line of FILES that matches the extended regular expression
# PATTERN (comments stripped) is printed under TITLE.
offend() {
    local title=$1 pattern=$2
    shift 2
    local hits
    hits=$(grep -nE "$pattern" "$@" 2>/dev/null | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
    if [[ -n $hits ]]; then
        echo "FAIL: $title"
        echo "$hits"
        status=1
    fi
}

mapfile -t production < <(find app pages engine config check install uninstall -name '*.cpp' -o -name '*.h' | sort)
# The windowless layers: every file of config/, engine/ and platform/, and the headers of the
# programs' logic (a program's main may use wx's image decoder, as the checker does).
mapfile -t logic < <({ find engine config platform -name '*.cpp' -o -name '*.h'; find check install uninstall -name '*.h'; } | sort)
mapfile -t logicHeaders < <(find engine config check install uninstall -name '*.h' | sort)
mapfile -t platformFiles < <(find platform -name '*.cpp' -o -name '*.h' | sort)
((${#production[@]} > 20)) || { echo "FAIL: the production sources were not found below $root"; exit 1; }

offend "POSIX file headers outside platform/" \
    '#include[[:space:]]*<(fcntl\.h|unistd\.h|dirent\.h|sys/stat\.h)>' "${production[@]}"
offend "POSIX file calls outside platform/" \
    '(^|[^A-Za-z0-9_])(openat|fstatat|unlinkat|renameat2?|linkat|readlinkat|fdopendir|copy_file_range)[[:space:]]*\(' \
    "${production[@]}"
offend "a wx GUI header in a windowless layer" \
    '#include[[:space:]]*<wx/(wx|app|window|frame|dialog|wizard|msgdlg|button|sizer|stattext|textctrl|bitmap|image|gdicmn|dc[a-z]*|font|settings|progdlg|checkbox|filedlg|dirdlg|uiaction|display|gtk/[a-z_]+)\.h>' \
    "${logic[@]}"
offend "a wx header in platform/" '#include[[:space:]]*<wx/' "${platformFiles[@]}"
offend "the medium taken from the working directory" \
    '(wxGetCwd|Load\("\."\)|LoadFrom\("\."\))' "${production[@]}"
offend "a logic header that includes a GUI layer's header" \
    '#include[[:space:]]*"(app|pages)/' "${logicHeaders[@]}"

((status == 0)) && echo "the layers hold: ${#production[@]} production files checked"
exit "$status"
