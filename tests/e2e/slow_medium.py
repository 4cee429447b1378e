#!/usr/bin/python3
# A read-only FUSE medium that serves a folder as a worn disc would: one file's first read stalls
# (the drive retrying a scratched sector), and another file's reads are paced to a rate (a slow
# drive); every other file is served as it is. Each event is written, with the CLOCK_MONOTONIC
# time (shared by every process of the machine), to the log, so that a test can tell when the
# stall and the slow reads happened. Run it with /usr/bin/python3 (Debian's python3-fuse).
"""Usage: slow_medium.py SOURCE MOUNTPOINT --log FILE --stall NAME --stall-seconds S
                         --slow NAME --rate BYTES_PER_SECOND

Log lines: "stall-start T", "stall-end T", "slow-first T" (the first read of the slow file
begins), "slow-last T" (its read that reaches the end of the file returns), "ready T" (mounted)."""
import errno
import os
import sys
import threading
import time

import fuse

fuse.fuse_python_api = (0, 2)


class SlowMedium(fuse.Fuse):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.source = None
        self.logPath = None
        self.stallName = None
        self.stallSeconds = 20.0
        self.slowName = None
        self.rate = 4e6
        self.lock = threading.Lock()
        self.stalled = False
        self.slowStarted = False
        self.slowPace = None  # monotonic time by which the bytes served so far are due

    def Log(self, what):
        with self.lock:
            with open(self.logPath, "a") as log:
                log.write("%s %.6f\n" % (what, time.monotonic()))

    def Real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path):
        try:
            return os.lstat(self.Real(path))
        except OSError as error:
            return -error.errno

    def readlink(self, path):
        try:
            return os.readlink(self.Real(path))
        except OSError as error:
            return -error.errno

    def readdir(self, path, offset):
        yield fuse.Direntry(".")
        yield fuse.Direntry("..")
        for name in os.listdir(self.Real(path)):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_TRUNC):
            return -errno.EROFS
        if not os.access(self.Real(path), os.R_OK):
            return -errno.EACCES
        return 0

    def read(self, path, size, offset):
        name = path.lstrip("/")
        if name == self.stallName:
            with self.lock:
                stall = not self.stalled
                self.stalled = True
            if stall:
                self.Log("stall-start")
                time.sleep(self.stallSeconds)
                self.Log("stall-end")
        with open(self.Real(path), "rb") as data:
            data.seek(offset)
            chunk = data.read(size)
        if name == self.slowName:
            with self.lock:
                first = not self.slowStarted
                self.slowStarted = True
                now = time.monotonic()
                if self.slowPace is None or self.slowPace < now:
                    self.slowPace = now
                self.slowPace += len(chunk) / self.rate
                due = self.slowPace
            if first:
                self.Log("slow-first")
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if offset + len(chunk) >= os.path.getsize(self.Real(path)):
                self.Log("slow-last")
        return chunk

    def statfs(self):
        return os.statvfs(self.source)


def main():
    args = sys.argv[1:]
    options = {}
    positional = []
    while args:
        word = args.pop(0)
        if word.startswith("--"):
            options[word[2:]] = args.pop(0)
        else:
            positional.append(word)
    if len(positional) != 2 or "log" not in options:
        sys.exit(__doc__)
    source, mountpoint = positional
    server = SlowMedium(version="%prog " + fuse.__version__, usage=__doc__, dash_s_do="setsingle")
    server.source = os.path.abspath(source)
    server.logPath = options["log"]
    server.stallName = options.get("stall")
    server.stallSeconds = float(options.get("stall-seconds", "20"))
    server.slowName = options.get("slow")
    server.rate = float(options.get("rate", "4e6"))
    server.multithreaded = True
    # Foreground, read-only; the kernel's page cache is kept out, so that every read reaches here.
    server.parse(["slow_medium", mountpoint, "-f", "-o", "ro,direct_io,fsname=slow-medium"], errex=1)
    # Written once the kernel knows the file system: a stat of the mount point then answers.
    threading.Thread(target=lambda: (time.sleep(0.2), server.Log("ready")), daemon=True).start()
    server.main()


if __name__ == "__main__":
    main()
