#!/usr/bin/env python3
"""Prints the target path of a Windows shortcut (.lnk): the local base path of its link info, as
the shell resolves it (MS-SHLLINK). Exits 1 on a file that is not a shortcut or has no local path."""
import struct
import sys

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01
HEADER_SIZE = 0x4C


def target(data):
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError("not a shortcut")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = HEADER_SIZE
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if not flags & HAS_LINK_INFO:
        raise ValueError("no link info")
    header_size, info_flags = struct.unpack_from("<II", data, at + 4)
    if not info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        raise ValueError("no local path")
    if header_size >= 0x24:  # the Unicode form is there too
        offset = struct.unpack_from("<I", data, at + 0x1C)[0]
        end = at + offset
        while data[end:end + 2] != b"\0\0":
            if end >= len(data):
                raise ValueError("unterminated path")
            end += 2
        return data[at + offset:end].decode("utf-16-le")
    offset = struct.unpack_from("<I", data, at + 0x10)[0]
    return data[at + offset:data.index(b"\0", at + offset)].decode("cp1252")


if __name__ == "__main__":
    try:
        with open(sys.argv[1], "rb") as f:
            print(target(f.read()))
    except (OSError, ValueError, struct.error, IndexError) as error:
        print(f"{sys.argv[1]}: {error}", file=sys.stderr)
        sys.exit(1)
