#!/usr/bin/env bash
# The two figures of a medium that `make medium` builds from the example medium:
#
#   overhead   the medium's size less the author's files (apparent sizes, bytes), with the size
#              of each file that make medium adds;
#   first read the bytes read from the medium before the wizard's window is mapped, with cold
#              caches: the medium as an uncompressed squashfs image (mksquashfs -noI -noD -noF
#              -noX), loop-mounted read-only, a new loop device and mount for each round, so
#              that nothing of the medium is cached; the sectors read are taken from
#              /sys/block/loopN/stat once the window shows. The time from the start to the
#              window is printed too.
#
#   bench/medium.sh [PORTABLE_BUILD [MEDIUM_SOURCE]]     (root; default build/portable, examples/medium)
#
# ROUNDS=N (default 5) sets the rounds of the first read; the median and every sample are printed.
# READ_AHEAD_KB=N sets the loop device's read-ahead (default: the kernel's, printed at the end).
# Under Xvfb (started when DISPLAY is unset), with no window manager.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
portable=$(realpath "${1:-$here/build/portable}")
source=$(realpath "${2:-$here/examples/medium}")
rounds=${ROUNDS:-5}
((EUID == 0)) || { echo "bench/medium.sh: loop devices and mounts need root" >&2; exit 2; }
for tool in mksquashfs:squashfs-tools losetup:util-linux xdotool:xdotool Xvfb:xvfb xmllint:libxml2-utils; do
    command -v "${tool%%:*}" >/dev/null || { echo "missing tool; install: apt-get install ${tool#*:}" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrule-bench-medium.XXXXXX")
mnt=$work/mnt
loop=""
xvfb=""
installer=""
cleanup() {
    [[ -z $installer ]] || kill "$installer" 2>/dev/null || true
    mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
    [[ -z $loop ]] || losetup -d "$loop" 2>/dev/null || true
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

bash "$here/scripts/ferrule-make-medium" --programs "$portable" "$source" "$work/medium" >"$work/make-medium.log"
medium=$work/medium
bytes() { du -sb --apparent-size "$@" | awk '{ total += $1 } END { print total }'; }
own=$(bytes "$source")
made=$(bytes "$medium")
echo "overhead: $((made - own)) bytes ($(awk -v b=$((made - own)) 'BEGIN { printf "%.2f", b / 1e6 }') MB)"
for file in ferrule ferrule-install uninstall autorun.sh; do
    [[ -e $medium/$file && ! -e $source/$file ]] && printf '  %-15s %9d bytes\n' "$file" "$(stat -c %s "$medium/$file")"
done
echo "  the author's files: $own bytes"

if [[ -z ${DISPLAY:-} ]]; then
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for ((i = 0; i < 500; i++)); do
        [[ -s $work/display ]] && break
        sleep 0.02
    done
    export DISPLAY=":$(head -1 "$work/display")"
fi
caption=$(xmllint --xpath "string((/*//Caption)[1]/node()[1])" "$medium/config.xml")
mksquashfs "$medium" "$work/medium.sqfs" -noI -noD -noF -noX -no-progress -quiet >/dev/null
echo "first read: the medium as an uncompressed squashfs image of $(stat -c %s "$work/medium.sqfs") bytes, $rounds rounds"
mkdir -p "$mnt" "$work/home"

samples=() times=()
for ((round = 1; round <= rounds; round++)); do
    loop=$(losetup --find --show --read-only "$work/medium.sqfs")
    mount -t squashfs -o ro "$loop" "$mnt"
    stat=/sys/block/${loop#/dev/}/stat
    [[ -z ${READ_AHEAD_KB:-} ]] || echo "$READ_AHEAD_KB" >"/sys/block/${loop#/dev/}/queue/read_ahead_kb"
    readAhead=$(cat "/sys/block/${loop#/dev/}/queue/read_ahead_kb")
    before=$(awk '{ print $3 }' "$stat")
    started=$(date +%s%N)
    (cd "$mnt" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$work" ./ferrule) >/dev/null 2>&1 &
    installer=$!
    shown=""
    for ((i = 0; i < 1500; i++)); do
        if xdotool search --onlyvisible --name "^$caption\$" >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
        kill -0 "$installer" 2>/dev/null || break
        sleep 0.02
    done
    after=$(awk '{ print $3 }' "$stat")
    kill "$installer" 2>/dev/null || true
    wait "$installer" 2>/dev/null || true
    installer=""
    umount "$mnt"
    losetup -d "$loop"
    loop=""
    [[ -n $shown ]] || { echo "round $round: no window '$caption' within 30 s" >&2; exit 1; }
    samples+=($(((after - before) * 512)))
    times+=($(((shown - started) / 1000000)))
    printf '  round %d: %9d bytes read, window after %d ms\n' "$round" "${samples[-1]}" "${times[-1]}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
read=$(median "${samples[@]}")
echo "first read: median $read bytes ($(awk -v b="$read" 'BEGIN { printf "%.2f", b / 1e6 }') MB), window after $(median "${times[@]}") ms (median)"
echo "  read-ahead of the loop device: $readAhead KiB"
