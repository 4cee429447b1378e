#!/usr/bin/env bash
# The cost of a hostile config.xml: for each document below, the wall-clock seconds, the peak
# resident memory (GNU time's maximum RSS) and the exit status of `ferrule-check MEDIUM` and of
# `ferrule-install --medium MEDIUM --dry-run`, each on a copy of the example medium whose config.xml
# is replaced:
#   entity  one internal entity of 2 MiB referenced 900 times (a 2 MiB file, under the 1,000
#           expansions that the parser allows)
#   big     a config.xml of 1 GiB: the example's, with one comment that fills it
#   deep    elements nested 100,000 deep (1.2 MB)
#   deeper  elements nested 200,000 deep (2.4 MB), which shows how the cost grows with depth
#   attribute  the entity of the first row referenced 900 times in an attribute value, where the
#           parser expands it without telling its handlers
# Usage: bench/config_limits.sh [BUILD_DIR] (default build); ROWS="entity deep" runs those rows;
# BENCH_TMP=DIR holds the media (default: the build folder; the big row writes 1 GiB there).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rows=${ROWS:-entity big deep deeper attribute}
check=$build/ferrule-check
install=$build/ferrule-install
for program in "$check" "$install" /usr/bin/time; do
    [[ -x $program ]] || { echo "missing $program" >&2; exit 2; }
done

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-limits-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT

# The example's config.xml up to its root's end tag, so that a row can add to its keys.
head_of_example() { sed '/<\/config>/d' "$here/examples/medium/config.xml"; }

# make_row ROW MEDIUM: writes the row's config.xml into a copy of the example medium.
make_row() {
    local row=$1 medium=$2
    cp -a "$here/examples/medium" "$medium"
    case $row in
    entity | attribute)
        local open='<config><LicenseText>' close='</LicenseText>'
        [[ $row == attribute ]] && open='<config a="' close='">'
        {
            echo '<?xml version="1.0" encoding="UTF-8"?>'
            printf '<!DOCTYPE config SYSTEM "config.dtd" [\n<!ATTLIST config a CDATA #IMPLIED>\n<!ENTITY big "'
            head -c $((2 * 1024 * 1024 - 8192)) /dev/zero | tr '\0' x
            printf '">\n]>\n%s' "$open"
            for ((i = 0; i < 900; i++)); do printf '&big;'; done
            echo "$close<AppName>Hello</AppName><EXEPath>bin\\hello</EXEPath></config>"
        } >"$medium/config.xml"
        ;;
    big)
        {
            head_of_example
            printf '<!-- '
            head -c $((1024 * 1024 * 1024 - 4096)) /dev/zero | tr '\0' x
            printf ' -->\n</config>\n'
        } >"$medium/config.xml"
        ;;
    deep | deeper)
        local depth=100000
        [[ $row == deeper ]] && depth=200000
        # A Caption may hold Captions here, so that the depth is the document's only fault.
        sed -i 's/<!ELEMENT Caption (#PCDATA)>/<!ELEMENT Caption (#PCDATA | Caption)*>/' "$medium/config.dtd"
        {
            head_of_example
            python3 -c "import sys; d=$depth; sys.stdout.write('<Caption>' * d + '</Caption>' * d + '\n')"
            echo '</config>'
        } >"$medium/config.xml"
        ;;
    esac
}

# measure LABEL COMMAND...: one run, printed as "LABEL  SECONDS s  MAX_RSS MB  status S" and the
# first line of its output that names an error or a limit.
measure() {
    local label=$1 status=0
    shift
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || status=$?
    local seconds kilobytes
    # GNU time puts "Command exited with non-zero status N" before its figures.
    read -r seconds kilobytes < <(tail -1 "$work/time")
    printf '  %-26s %7.2f s %8.1f MB  status %3d  %s\n' "$label" "$seconds" \
        "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')" "$status" \
        "$( (grep -h -m1 -e 'error' -e 'limit' "$work/out" "$work/err" || true) | head -1 | cut -c1-160)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for row in $rows; do
    medium=$work/$row
    make_row "$row" "$medium"
    echo "$row: config.xml of $(stat -c %s "$medium/config.xml") bytes"
    measure "ferrule-check" "$check" "$medium"
    measure "ferrule-install --dry-run" "$install" --medium "$medium" --destination "$work/dest" \
        --accept-license --dry-run
    rm -rf "$medium"
done
