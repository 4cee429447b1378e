#!/usr/bin/env bash
# `make test` on a machine that is really new: a minimal Debian 12 root made with mmdebstrap, the
# project cloned into root's home (mode 0700, as Debian makes home folders), and `make test` run
# inside with chroot, with /proc, /sys and /dev mounted and no display. Everything the tests need
# must then come from the project's own install step (`make deps`).
#
#   scripts/fresh-root-test.sh [ROOT]     (as root; default ROOT /var/tmp/ferrule-fresh-root)
#
# The root is made anew each time. What is tested is the checkout's last commit (a clone), not
# uncommitted changes. The output of `make test` is shown as it runs and kept in ROOT.log; the exit
# status is that of `make test`.
set -euo pipefail

root=${1:-/var/tmp/ferrule-fresh-root}
top=$(cd "$(dirname "$0")/.." && pwd)
((EUID == 0)) || { echo "$0: needs root (mmdebstrap, chroot and mounts)" >&2; exit 2; }
[[ $root == /* && $root != / ]] || { echo "$0: ROOT must be an absolute folder other than /" >&2; exit 2; }
if ! command -v mmdebstrap >/dev/null; then
    apt-get update
    apt-get install -y mmdebstrap
fi

mounted=()
cleanup() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" || true
    done
}
trap cleanup EXIT
mountInto() { # TYPE-OR-bind SOURCE TARGET
    mkdir -p "$3"
    if [[ $1 == bind ]]; then mount --bind "$2" "$3"; else mount -t "$1" "$2" "$3"; fi
    mounted+=("$3")
}

start=$SECONDS
rm -rf "$root"
mmdebstrap --variant=apt --include=ca-certificates,git,make bookworm "$root"
echo "fresh root made in $((SECONDS - start)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$top" "$root/root/ferrule"
chmod 0700 "$root/root"

# The root must be a mount point of its own, as a real system's is: the tests make private mount
# namespaces (unshare --propagation private), which need one.
mountInto bind "$root" "$root"
mountInto proc proc "$root/proc"
mountInto sysfs sysfs "$root/sys"
mountInto bind /dev "$root/dev"
mountInto bind /dev/pts "$root/dev/pts"
mountInto tmpfs tmpfs "$root/dev/shm"

status=0
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
    /bin/bash -c 'cd /root/ferrule && make test' 2>&1 | tee "$root.log" || status=${PIPESTATUS[0]}
echo "fresh-root make test: exit status $status, $((SECONDS - start)) s in all (log: $root.log)"
exit "$status"
