#!/usr/bin/env python3
"""Writes a rack firmware update archive (an MBDF "Archive") from the block layout alone, so that
tests can make archives the program's own packer never would (names with "..", any product).

    make_update_archive.py OUT PRODUCT W0 W1 W2 W3 ENTRY...

PRODUCT is the top block's product name (at most 16 bytes), W0..W3 the four version words
(numbers, written little-endian). Each ENTRY is "name=source" (a file block with the bytes of
the file source, stored), "name=@N" (a file of N bytes 0x5A) or "name/" (a folder block).
"""
import struct
import sys


def padded(data):
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def block(tag_area, option, data):
    header = tag_area.ljust(24, b"\0")[:24] + struct.pack(">III", len(option), len(data), 0)
    return header + padded(option) + padded(data)


def top(product, words):
    option = product.encode("latin-1")[:16].ljust(16, b"\0")
    option += struct.pack("<IIII", *words)
    option += bytes(range(16))
    return block(b"#VELKOR MBDF".ljust(12, b"\0") + b"Archive", option, b"")


def file_block(name, contents, directory):
    encoded = name.encode("utf-8")
    flags = 0x84 if directory else 0
    option = struct.pack(">HBBI", len(encoded), 0, 0, flags) + encoded
    return block(b"#FILE", option, b"" if directory else contents)


def main(argv):
    if len(argv) < 7:
        print(__doc__, file=sys.stderr)
        return 1
    out, product = argv[1], argv[2]
    words = [int(w, 0) for w in argv[3:7]]
    data = top(product, words)
    for entry in argv[7:]:
        if entry.endswith("/"):
            data += file_block(entry[:-1], b"", True)
            continue
        name, source = entry.split("=", 1)
        if source.startswith("@"):
            contents = b"\x5a" * int(source[1:], 0)
        else:
            with open(source, "rb") as f:
                contents = f.read()
        data += file_block(name, contents, False)
    data += block(b"#END", b"", b"")
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
