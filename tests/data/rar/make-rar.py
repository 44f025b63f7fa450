#!/usr/bin/env python3
"""Writes the small RAR archives the archive tests read.

Usage: make-rar.py [FOLDER]   (default: the folder this script lies in)

Every entry is stored (no compression) and every time stamp is fixed, so the
output is the same byte for byte on every run. Only the standard library is
used; the archives are written field by field after the RAR 4.x and RAR 5.0
layouts.
"""

import os
import struct
import sys
import zlib

TEXT = b"test text document\r\n"

# 2021-03-14 12:00:00: as a DOS date/time for RAR 4, as Unix seconds for RAR 5.
DOS_TIME = (2021 - 1980) << 25 | 3 << 21 | 14 << 16 | 12 << 11
UNIX_TIME = 1615723200

S_IFDIR, S_IFREG, S_IFLNK = 0o040000, 0o100000, 0o120000


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


# --- RAR 4.x ---------------------------------------------------------------

RAR4_SIGNATURE = b"Rar!\x1a\x07\x00"  # also the marker block: CRC 0x6152, type 0x72
RAR4_MAIN_HEAD, RAR4_FILE_HEAD, RAR4_END_HEAD = 0x73, 0x74, 0x7B
LONG_BLOCK = 0x8000       # ADD_SIZE follows the header (set on every file header)
FHD_UNICODE = 0x0200
FHD_DIRECTORY = 0x00E0    # all dictionary-size bits set
HOST_UNIX = 3
UNP_VER = 29
METHOD_STORE = 0x30


def rar4_block(head_type, flags, body):
    """A block: HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE, then body.
    HEAD_CRC is the low 16 bits of the CRC32 of everything after it."""
    rest = struct.pack("<BHH", head_type, flags, 7 + len(body)) + body
    return struct.pack("<H", crc32(rest) & 0xFFFF) + rest


def rar4_unicode_name(name):
    """The name field for FHD_UNICODE: an ASCII fallback, a zero byte, then
    the UTF-16 name packed as a high byte and 2-bit opcodes (4 to a flag
    byte): 0 = one byte with high byte 0, 1 = one byte with the shared high
    byte, 2 = a whole little-endian 16-bit unit."""
    units = []
    encoded = name.encode("utf-16-le")
    for i in range(0, len(encoded), 2):
        units.append(encoded[i] | encoded[i + 1] << 8)
    highs = [u >> 8 for u in units if u >> 8]
    highbyte = max(sorted(set(highs)), key=highs.count) if highs else 0

    fallback = "".join(c if c < "\x80" else "_" for c in name).encode("ascii")
    out = bytearray(fallback + b"\0" + bytes([highbyte]))
    for start in range(0, len(units), 4):
        group = units[start:start + 4]
        flagbyte, payload = 0, bytearray()
        for i, unit in enumerate(group):
            if unit >> 8 == 0:
                op, payload = 0, payload + bytes([unit])
            elif unit >> 8 == highbyte:
                op, payload = 1, payload + bytes([unit & 0xFF])
            else:
                op, payload = 2, payload + struct.pack("<H", unit)
            flagbyte |= op << (6 - 2 * i)
        out += bytes([flagbyte]) + payload
    return bytes(out)


def rar4_entry(name, mode, data=b"", directory=False):
    if name.isascii():
        flags, name_field = LONG_BLOCK, name.encode("ascii")
    else:
        flags, name_field = LONG_BLOCK | FHD_UNICODE, rar4_unicode_name(name)
    if directory:
        flags |= FHD_DIRECTORY
    body = struct.pack("<IIBIIBBHI",
                       len(data),          # PACK_SIZE
                       len(data),          # UNP_SIZE
                       HOST_UNIX,
                       crc32(data) if data else 0,
                       DOS_TIME,
                       UNP_VER,
                       METHOD_STORE,
                       len(name_field),
                       mode)               # Unix mode, host OS being Unix
    return rar4_block(RAR4_FILE_HEAD, flags, body + name_field) + data


def rar4_archive(entries):
    out = RAR4_SIGNATURE
    out += rar4_block(RAR4_MAIN_HEAD, 0, struct.pack("<HI", 0, 0))
    for entry in entries:
        out += entry
    return out + rar4_block(RAR4_END_HEAD, 0x4000, b"")


def rar4_files():
    return rar4_archive([
        rar4_entry("test.txt", S_IFREG | 0o644, TEXT),
        # A link keeps its target as its data.
        rar4_entry("testlink", S_IFLNK | 0o777, b"test.txt"),
        rar4_entry("testdir", S_IFDIR | 0o755, directory=True),
        rar4_entry("testdir/test.txt", S_IFREG | 0o644, TEXT),
        rar4_entry("testemptydir", S_IFDIR | 0o755, directory=True),
    ])


def rar4_unicode():
    return rar4_archive([
        rar4_entry("abcテスト.txt", S_IFREG | 0o644, TEXT),
        rar4_entry("表だよ", S_IFDIR | 0o755, directory=True),
        rar4_entry("表だよ/新規テキスト.txt", S_IFREG | 0o644,
                   "新規テキスト\r\n".encode("utf-8")),
    ])


# --- RAR 5.0 ---------------------------------------------------------------

RAR5_SIGNATURE = b"Rar!\x1a\x07\x01\x00"
RAR5_MAIN, RAR5_FILE, RAR5_END = 1, 2, 5
HFL_EXTRA, HFL_DATA = 0x1, 0x2
FILE_DIRECTORY, FILE_MTIME, FILE_CRC = 0x1, 0x2, 0x4
HOST5_UNIX = 1
EXTRA_REDIRECTION = 5
REDIR_UNIX_SYMLINK, REDIR_HARD_LINK = 1, 4
STORED_128K = 0  # version 0, method 0 (store), dictionary 128 KiB


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def rar5_block(head_type, flags, fields, extra=b"", data_size=None):
    """A header: CRC32, size, type, flags, [extra size], [data size], fields,
    extra area. The CRC covers everything from the size on."""
    if extra:
        flags |= HFL_EXTRA
    if data_size is not None:
        flags |= HFL_DATA
    head = vint(head_type) + vint(flags)
    if extra:
        head += vint(len(extra))
    if data_size is not None:
        head += vint(data_size)
    head += fields + extra
    sized = vint(len(head)) + head
    return struct.pack("<I", crc32(sized)) + sized


def rar5_entry(name, mode, data=b"", directory=False, redirect=None):
    """redirect = (type, target) adds a file-system redirection record; such
    an entry carries no data."""
    name = name.encode("utf-8")
    flags = FILE_MTIME
    if directory:
        flags |= FILE_DIRECTORY
    elif redirect is None:
        flags |= FILE_CRC
    fields = vint(flags) + vint(len(data)) + vint(mode)
    fields += struct.pack("<I", UNIX_TIME)
    if flags & FILE_CRC:
        fields += struct.pack("<I", crc32(data))
    fields += vint(STORED_128K) + vint(HOST5_UNIX) + vint(len(name)) + name
    extra = b""
    if redirect is not None:
        kind, target = redirect
        target = target.encode("utf-8")
        record = vint(EXTRA_REDIRECTION) + vint(kind) + vint(0)
        record += vint(len(target)) + target
        extra = vint(len(record)) + record
    return rar5_block(RAR5_FILE, 0, fields, extra, len(data)) + data


def rar5_archive(entries):
    out = RAR5_SIGNATURE + rar5_block(RAR5_MAIN, 0, vint(0))
    for entry in entries:
        out += entry
    return out + rar5_block(RAR5_END, 0, vint(0))


def rar5_files():
    return rar5_archive([
        rar5_entry("cebula.txt", S_IFREG | 0o644, b"Cebula ma warstwy.\n"),
        rar5_entry("notes.txt", S_IFREG | 0o644, b"Notes on onions.\n"),
        rar5_entry("data.bin", S_IFREG | 0o644, bytes(range(256)) * 2),
        rar5_entry("shelf", S_IFDIR | 0o755, directory=True),
        rar5_entry("shelf/inside.txt", S_IFREG | 0o644, b"On the shelf.\n"),
    ])


def rar5_links():
    target = "\N{WAVING HAND SIGN}\N{EARTH GLOBE AMERICAS}.txt"
    return rar5_archive([
        rar5_entry(target, S_IFREG | 0o644, TEXT),
        rar5_entry("link.txt", S_IFLNK | 0o777,
                   redirect=(REDIR_UNIX_SYMLINK, target)),
        rar5_entry("hard.txt", S_IFREG | 0o644,
                   redirect=(REDIR_HARD_LINK, target)),
    ])


ARCHIVES = {
    "rar4-files.rar": rar4_files,
    "rar4-unicode.rar": rar4_unicode,
    "rar5-files.rar": rar5_files,
    "rar5-links.rar": rar5_links,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for name, build in ARCHIVES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(build())


if __name__ == "__main__":
    main()
