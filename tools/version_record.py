#!/usr/bin/env python3
"""Writes the executable's resource blob: a small resource directory followed by the version
record (resource type 16, identifier 1) in the VS_VERSIONINFO block layout.

The blob is what the build places in the executable's ".zolt_rsrc" section; the program finds
its own record there at run time. Everything is little-endian, as the record layout demands, so
the same blob serves every processor we build for.

Directory layout (all fields unsigned 32-bit little-endian):
    magic "ZRSC", entry count, then per entry: type, identifier, offset, size
    (offset counts from the blob's first byte; every resource starts 4-byte aligned).
"""

import argparse
import struct
import sys

RT_VERSION = 16
VERSION_RECORD_ID = 1
DIRECTORY_MAGIC = b"ZRSC"

TEXT_TYPE = 1
BINARY_TYPE = 0


def pad4(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % 4)


def utf16z(text: str) -> bytes:
    return (text + "\0").encode("utf-16-le")


def block(key: str, value: bytes, value_length: int, value_type: int, children=()) -> bytes:
    """One block: wLength, wValueLength, wType, key, padding, value, then padded children.

    wLength covers the block up to the end of its last child, without trailing padding; the
    parent pads before each child so that every block begins on a 32-bit boundary.
    """
    body = pad4(struct.pack("<HHH", 0, value_length, value_type) + utf16z(key)) + value
    for child in children:
        body = pad4(body) + child
    if len(body) > 0xFFFF:
        sys.exit("version record block too long")
    return struct.pack("<H", len(body)) + body[2:]


def text_entry(key: str, text: str) -> bytes:
    value = utf16z(text)
    return block(key, value, len(value) // 2, TEXT_TYPE)


def parse_version(text: str):
    parts = text.split(".")
    if len(parts) != 4:
        sys.exit(f"file version must have four parts: {text!r}")
    numbers = []
    for part in parts:
        if not part.isdigit() or int(part) > 0xFFFF:
            sys.exit(f"file version part out of range: {text!r}")
        numbers.append(int(part))
    return numbers


def version_record(file_version: str, company: str, copyright_text: str) -> bytes:
    major, minor, release, build = parse_version(file_version)
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version
        (major << 16) | minor,  # file version, most significant double word
        (release << 16) | build,  # file version, least significant double word
        0,  # product version, most significant
        0,  # product version, least significant
        0x3F,  # flags mask
        0,  # flags
        0x00040004,  # operating system
        1,  # file type: application
        0,  # file subtype
        0,  # file date, most significant
        0,  # file date, least significant
    )
    strings = [
        ("Comments", ""),
        ("CompanyName", company),
        ("FileDescription", ""),
        ("FileVersion", f"{major}.{minor}.{release}.{build}"),
        ("InternalName", "ZoltControl"),
        ("LegalCopyright", copyright_text),
        ("LegalTrademarks", ""),
        ("OriginalFilename", "ZoltCtl"),
        ("ProductName", "ZoltControl"),
        ("ProductVersion", ""),
    ]
    table = block("040904E4", b"", 0, TEXT_TYPE, [text_entry(k, v) for k, v in strings])
    string_info = block("StringFileInfo", b"", 0, TEXT_TYPE, [table])
    translation = struct.pack("<HH", 0x0409, 1252)
    var_info = block(
        "VarFileInfo",
        b"",
        0,
        TEXT_TYPE,
        [block("Translation", translation, len(translation), BINARY_TYPE)],
    )
    return block("VS_VERSION_INFO", fixed, len(fixed), BINARY_TYPE, [string_info, var_info])


def resource_blob(resources) -> bytes:
    """resources: list of (type, identifier, data)."""
    header_size = 8 + 16 * len(resources)
    offset = header_size + (-header_size % 4)
    directory = DIRECTORY_MAGIC + struct.pack("<I", len(resources))
    payload = b""
    for res_type, res_id, data in resources:
        directory += struct.pack("<4I", res_type, res_id, offset + len(payload), len(data))
        payload += pad4(data)
    return pad4(directory) + payload


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file-version", required=True, help="a.b.c.d, each 0..65535")
    parser.add_argument("--company", default="ZoltCtl developers")
    parser.add_argument("--copyright", default="Copyright (C) ZoltCtl developers")
    parser.add_argument("--output", required=True, help="the blob to write")
    args = parser.parse_args()

    record = version_record(args.file_version, args.company, args.copyright)
    blob = resource_blob([(RT_VERSION, VERSION_RECORD_ID, record)])
    with open(args.output, "wb") as out:
        out.write(blob)
    return 0


if __name__ == "__main__":
    sys.exit(main())
