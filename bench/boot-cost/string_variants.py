"""The same string package array in other encodings, for boot_cost.py --strings.

Reads a package array (UINT32 length, then string packages) and writes it again with the strings
of every package re-encoded; the packages' headers, IDs and texts stay as they are.
"""
import struct

SIBT_END, SIBT_SCSU, SIBT_UCS2, SIBT_STRINGS_UCS2 = 0x00, 0x10, 0x14, 0x16
SIBT_DUPLICATE, SIBT_SKIP2, SIBT_SKIP1 = 0x20, 0x21, 0x22
PAD = "\u200b"


def read_blocks(package, start):
    """The package's blocks as ("text", str) and ("skip", count) in ID order."""
    blocks, at = [], start
    while True:
        kind = package[at]
        if kind == SIBT_END:
            return blocks
        if kind == SIBT_UCS2:
            end = at + 1
            while package[end:end + 2] != b"\0\0":
                end += 2
            blocks.append(("text", package[at + 1:end].decode("utf-16-le")))
            at = end + 2
        elif kind == SIBT_SCSU:
            end = package.index(b"\0", at + 1)
            blocks.append(("text", package[at + 1:end].decode("latin-1")))
            at = end + 1
        elif kind == SIBT_SKIP2:
            blocks.append(("skip", struct.unpack_from("<H", package, at + 1)[0]))
            at += 3
        elif kind == SIBT_SKIP1:
            blocks.append(("skip", package[at + 1]))
            at += 2
        else:
            raise ValueError(f"string block type {kind:#x} at {at}")


def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


def latin1_scsu(text):
    """The SCSU bytes of a text of U+0001 to U+00FF with no control character but tab, LF and CR:
    the text's own bytes in SCSU's initial state. None for any other text."""
    if all(0x20 <= ord(c) <= 0xFF or c in "\t\n\r" for c in text):
        return text.encode("latin-1") + b"\0"
    return None


def encode(blocks, how):
    out = bytearray()
    seen = {}
    next_id = 1
    run = []

    def flush():
        if run:
            out.extend(bytes([SIBT_STRINGS_UCS2]) + struct.pack("<H", len(run)) + b"".join(ucs2(t) for t in run))
            run.clear()

    for kind, value in blocks:
        if kind == "skip":
            flush()
            out.extend(bytes([SIBT_SKIP2]) + struct.pack("<H", value))
            next_id += value
            continue
        text = value.replace(PAD, "") if how == "no-pads" else value
        if how == "strings-blocks":
            run.append(text)
        elif how == "duplicates" and text in seen:
            out.extend(bytes([SIBT_DUPLICATE]) + struct.pack("<H", seen[text]))
        elif how == "scsu" and latin1_scsu(text) is not None:
            out.extend(bytes([SIBT_SCSU]) + latin1_scsu(text))
        else:
            out.extend(bytes([SIBT_UCS2]) + ucs2(text))
        seen.setdefault(text, next_id)
        next_id += 1
    flush()
    out.append(SIBT_END)
    return bytes(out)


def variant(array, how):
    """The array with every package's strings encoded as `how` says: "ucs2" (a UCS-2 block each),
    "no-pads" (the same without the blank pads before wide characters), "scsu" (an SCSU block for
    every text SCSU holds byte for byte, UCS-2 for the others), "duplicates" (a DUPLICATE block for
    a text seen before in the package), "strings-blocks" (one STRINGS_UCS2 block per run of IDs)."""
    total = struct.unpack_from("<I", array, 0)[0]
    out = bytearray(b"\0\0\0\0")
    at = 4
    while at < total:
        header = struct.unpack_from("<I", array, at)[0]
        length = header & 0xFFFFFF
        package = array[at:at + length]
        info = struct.unpack_from("<I", package, 8)[0]
        body = encode(read_blocks(package, info), how)
        head = bytearray(package[:info])
        struct.pack_into("<I", head, 0, (len(head) + len(body)) | (header & 0xFF000000))
        out.extend(head + body)
        at += length
    struct.pack_into("<I", out, 0, len(out))
    return bytes(out)


VARIANTS = ["ucs2", "no-pads", "scsu", "duplicates", "strings-blocks"]
