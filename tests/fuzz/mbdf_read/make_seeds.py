#!/usr/bin/env python3
"""Writes the seed archives of the MBDF reading fuzzer into corpus/ (run once; output committed)."""
import os
import struct
import zlib


def pad(b):
    return b + b"\0" * ((4 - len(b) % 4) % 4)


def block(tag, subtag, option=b"", data=b"", tag_length=12, data_size=None, reserved=b"\0" * 4):
    area = tag.ljust(tag_length, b"\0")[:tag_length] + subtag.ljust(24 - tag_length, b"\0")[:24 - tag_length]
    size = len(data) if data_size is None else data_size
    return area + struct.pack(">II", len(option), size) + reserved + pad(option) + pad(data)


def scramble(b, mask):
    return bytes(x ^ mask for x in b)


def top(product=b"RACK"):
    option = product.ljust(16, b"\0") + b"1.0.0".ljust(16, b"\0") + bytes(range(16))
    return block(b"#VELKOR MBDF", b"Archive", option)


def file_block(name, contents, mask, compressed, flags=0, tag=b"#FILE", texts=()):
    flags |= 0x08 if compressed else 0
    option = struct.pack(">HBBI", len(name), 0, mask, flags) + scramble(name, mask)
    if texts:
        option += b"\0" + b"".join(scramble(t, mask) + b"\0" for t in texts)
    stored = scramble(contents, mask)
    if compressed:
        stored = zlib.compress(stored, 6)
    return block(tag, b"", option, stored)


END = block(b"#END", b"", tag_length=24)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    text = b"hello from the rack\n" * 20
    seeds = {
        "empty_archive": top() + END,
        "stored_file": top() + file_block(b"a.txt", text, 0x00, False) + END,
        "scrambled_deflated": top() + file_block(b"sub/b.bin", bytes(range(256)) * 3, 0x5A, True) + END,
        "folder_then_file": top() + file_block(b"sub", b"", 0x11, False, flags=0x84)
        + file_block(b"sub/x", text, 0x11, True) + file_block(b"empty", b"", 0x11, False) + END,
        "firmware": top() + file_block(b"fw.bin", text, 0x7E, True, tag=b"#FIRMWARE", texts=(b"DSP", b"V1.2.3")) + END,
        "unknown_block": top() + block(b"#SOMETHING ELSE", b"", b"opt", b"data", tag_length=24) + END,
        "no_end": top() + file_block(b"a.txt", text, 0, False),
        "dot_dot_name": top() + file_block(b"../evil", text, 0, False) + END,
        "huge_size": top() + block(b"#FILE", b"", struct.pack(">HBBI", 1, 0, 0, 0) + b"a", b"x",
                                   data_size=0xFFFFFFFF) + END,
        "cut_stream": top() + block(b"#FILE", b"", struct.pack(">HBBI", 1, 0, 0, 8) + b"c",
                                    zlib.compress(text)[:20]) + END,
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
