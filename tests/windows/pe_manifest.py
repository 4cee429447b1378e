#!/usr/bin/env python3
"""Prints the application manifest of a Windows program: the bytes of its resource of type
RT_MANIFEST (24) and name 1, in its first language, read from the PE file's resource section.
With --settings, prints instead the settings that the system reads from it, one NAME=VALUE a
line. Exits 1, saying why, when the file is no PE program or holds no such resource, or the
manifest is not well-formed XML."""
import struct
import sys
import xml.etree.ElementTree as ElementTree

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


ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS = {
    "dpiAware": "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware",
    "dpiAwareness": "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness",
    "activeCodePage": "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage",
}


def settings(document, path):
    try:
        root = ElementTree.fromstring(document)
    except ElementTree.ParseError as error:
        fail(f"{path}: the manifest is not well-formed: {error}")
    if root.tag != ASM_V1 + "assembly":
        fail(f"{path}: the manifest's root is {root.tag}, not an asm.v1 assembly")
    lines = []
    for level in root.iterfind(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                               f"{ASM_V3}requestedExecutionLevel"):
        lines.append(f"requestedExecutionLevel={level.get('level')} uiAccess={level.get('uiAccess')}")
    for system in root.iterfind(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS"):
        lines.append(f"supportedOS={system.get('Id')}")
    for name, tag in SETTINGS.items():
        for setting in root.iterfind(f"{ASM_V3}application/{ASM_V3}windowsSettings/{tag}"):
            lines.append(f"{name}={(setting.text or '').strip()}")
    for identity in root.iterfind(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity"):
        lines.append(f"dependency={identity.get('name')} {identity.get('version')} {identity.get('publicKeyToken')}")
    return "".join(line + "\n" for line in lines)


arguments = sys.argv[1:]
show_settings = arguments[:1] == ["--settings"]
if show_settings:
    arguments = arguments[1:]
if len(arguments) != 1:
    fail("usage: pe_manifest.py [--settings] PROGRAM.exe")
with open(arguments[0], "rb") as program:
    found = manifest(program.read(), arguments[0])
if show_settings:
    sys.stdout.write(settings(found, arguments[0]))
else:
    sys.stdout.buffer.write(found)
