#!/usr/bin/env python3
"""Image size: each driver image against the raw HII data it must carry, and its code.

Reads the EFI build (BENCH_EFI_BUILD_DIR, default build/efi): the images' PE section table, the
raw package arrays the build writes beside them (*.bin), and the link maps, whose symbols give
each part of a driver (its source folders, the library layer) the code it adds.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchrow  # noqa: E402

KIB = 1024
SETUP_TARGET = 1.05
REMOTE_TARGET_KIB = 160


def pe_sections(path):
    """{name: (virtual size, raw size)} and the file size of a PE32+ image."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"image-size: {path} is not a PE image")
    count, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    sections = {}
    for index in range(count):
        name, virtual, _, raw = struct.unpack_from("<8sIII", data, table + 40 * index)
        sections[name.rstrip(b"\0").decode()] = (virtual, raw)
    return sections, len(data)


def code_parts(map_path, source_root):
    """Bytes of code per part of the image, from the link map's symbols: each function's size is
    the distance to the next one in the code section. A part is the source folder of an object of
    the driver, or the library it came from."""
    folders = {}
    for directory, _, files in os.walk(source_root):
        relative = os.path.relpath(directory, source_root)
        for name in files:
            folders.setdefault(name + ".obj", relative.split(os.sep)[0])
    length = 0
    placed = []
    for line in open(map_path, encoding="latin-1"):
        section = re.match(r"\s*0001:00000000 ([0-9a-f]{8})H", line)
        if section:
            length = int(section.group(1), 16)
            continue
        symbol = re.match(r"\s*0001:([0-9a-f]{8})\s+\S+\s+[0-9a-f]{16}\s+(?:f\s+)?(\S+)\s*$", line)
        if symbol:
            placed.append((int(symbol.group(1), 16), symbol.group(2)))
    placed.sort()
    sizes = {}
    for index, (offset, origin) in enumerate(placed):
        end = placed[index + 1][0] if index + 1 < len(placed) else length
        library, _, obj = origin.rpartition(":")
        part = (library[3:] if library.startswith("lib") else library) if library else folders.get(obj, "other")
        sizes[part] = sizes.get(part, 0) + end - offset
    return sizes


def describe_parts(sizes):
    return "code by part: " + ", ".join(f"{part} {size / KIB:.1f} KiB"
                                        for part, size in sorted(sizes.items(), key=lambda item: -item[1]))


def main():
    build = benchrow.efi_build_dir()
    source = benchrow.source_dir()
    forms = os.path.join(build, "setup-pages", "forms")
    strings = os.path.join(build, "remote-diag", "strings")
    images = [
        ("SetupPagesDxe.efi", os.path.join(build, "setup-pages", "SetupPagesDxe.efi"),
         [("strings", os.path.join(forms, "SetupPagesStrings.bin")),
          ("glyphs", os.path.join(forms, "SetupPagesFont.bin"))] +
         [(f"{f} IFR", os.path.join(forms, f"{f}Ifr.bin")) for f in ("Main", "Security", "Advanced", "UefiDrivers")],
         os.path.join(source, "setup-pages")),
        ("RemoteDiagDxe.efi", os.path.join(build, "remote-diag", "RemoteDiagDxe.efi"),
         [("strings", os.path.join(strings, "RemoteDiagStrings.bin")),
          ("button labels", os.path.join(strings, "DialogButtonsStrings.bin"))],
         os.path.join(source, "remote-diag")),
    ]
    how = "the EFI build's images (PE sections) and raw package arrays; parts from the link maps"
    for name, path, packages, source_root in images:
        missing = [p for p in [path] + [f for _, f in packages] if not os.path.isfile(p)]
        if missing:
            raise SystemExit(f"image-size: missing {', '.join(missing)} (build the efi preset)")
        sections, size = pe_sections(path)
        hii = sum(os.path.getsize(f) for _, f in packages)
        code = sections.get(".text", (0, 0))[0]
        detail = ", ".join(f"{label} {os.path.getsize(f):,}" for label, f in packages)
        other = size - hii - code
        sizes = code_parts(os.path.splitext(path)[0] + ".map", source_root)
        benchrow.progress(f"image-size: {name}: {size} B, HII {hii} B, code {code} B; {sizes}")
        if name == "SetupPagesDxe.efi":
            ratio = size / hii
            benchrow.row(f"Image size: {name} vs the HII data it carries",
                         f"{benchrow.times(ratio)} ({size:,} B / {hii:,} B: {detail}; code {code:,} B, "
                         f"other data, headers and alignment {other:,} B; " + describe_parts(sizes) + ")",
                         f"≤ {benchrow.times(SETUP_TARGET)}", benchrow.at_most(ratio, SETUP_TARGET), how)
        else:
            benchrow.row(f"Image size: {name}",
                         f"{size / KIB:.1f} KiB = {benchrow.times(size / hii)} its HII data ({hii:,} B: {detail}); "
                         f"code {code:,} B, other data, headers and alignment {other:,} B; "
                         + describe_parts(sizes),
                         f"≤ {REMOTE_TARGET_KIB} KiB once the remote run is in",
                         benchrow.at_most(size / KIB, REMOTE_TARGET_KIB), how)


if __name__ == "__main__":
    main()
