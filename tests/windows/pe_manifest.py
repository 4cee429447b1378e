#!/usr/bin/env python3
"""Prints the application manifest of a Windows program: the bytes of its resource of type
RT_MANIFEST (24) and name 1, in its first language, read from the PE file's resource section.
Exits 1, saying why, when the file is no PE program or holds no such resource."""
import struct
import sys

RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1


def fail(message):
    sys.stderr.write(f"pe_manifest.py: {message}\n")
    sys.exit(1)


def manifest(data, path):
    if data[:2] != b"MZ":
        fail(f"{path} is not a PE file (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{path} is not a PE file (no PE signature)")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if resource_size == 0:
        fail(f"{path} has no resource section")
    table = optional + optional_size

    def offset(rva):
        for n in range(sections):
            _, size, address, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * n)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        fail(f"{path}: the address {rva:#x} lies in no section")

    base = offset(resource_rva)

    # The entries of the directory at `at`: (id or None for a named entry, offset of what it points to, is a directory).
    def entries(at):
        named, numbered = struct.unpack_from("<12xHH", data, base + at)
        for n in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * n)
            yield (None if name & 0x80000000 else name), target & 0x7FFFFFFF, bool(target & 0x80000000)

    def find(at, wanted):
        for name, target, is_directory in entries(at):
            if name == wanted and is_directory:
                return target
        return None

    types = find(0, RT_MANIFEST)
    names = find(types, CREATEPROCESS_MANIFEST_RESOURCE_ID) if types is not None else None
    if names is None:
        fail(f"{path} holds no manifest resource (type 24, name 1)")
    languages = list(entries(names))
    if not languages or languages[0][2]:
        fail(f"{path}: the manifest resource has no data")
    rva, size = struct.unpack_from("<II", data, base + languages[0][1])
    start = offset(rva)
    return data[start:start + size]


if len(sys.argv) != 2:
    fail("usage: pe_manifest.py PROGRAM.exe")
with open(sys.argv[1], "rb") as program:
    sys.stdout.buffer.write(manifest(program.read(), sys.argv[1]))
