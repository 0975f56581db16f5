#!/usr/bin/env python3
"""Writes the seed corpus of the frame fuzz target: stream-framed "VSOK" frames, each file led
by the byte that sets the link's chunk size."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def slip(data):
    out = bytearray([0xC0])
    for b in data:
        out += {0xC0: b"\xdb\xdc", 0xDB: b"\xdb\xdd", 0xC1: b"\xdb\xde"}.get(b, bytes([b]))
    return bytes(out + b"\xc1")


def param(value):
    return struct.pack(">HH", len(value), 1) + value + b"\0" * (-len(value) % 4)


def frame(seq, cat, cmd, params):
    area = b"".join(param(p) for p in params)
    return b"VSOK" + struct.pack(">II4B", len(area), seq, cat, 0, cmd, len(params)) + area


SEEDS = {
    "request_echo": b"\x00" + slip(frame(7, 1, 0, [struct.pack(">I", 5), b"hello"])),
    "ack_and_response": b"\x03" + slip(frame(0, 0x41, 0, [])) + slip(frame(0, 0x81, 0, [struct.pack(">i", -3)])),
    "escapes_in_values": b"\x01" + slip(frame(1, 2, 12, [bytes([0xC0, 0xC1, 0xDB]) * 20])),
    "category_four": b"\x09" + slip(frame(2, 4, 12, [struct.pack(">I", 1), b"x" * 40, b"\0" * 28])),
    "many_frames": b"\x02" + b"".join(slip(frame(i, 1 + (i % 2), i % 20, [struct.pack(">I", i)])) for i in range(40)),
    "bad_length": b"\x05" + slip(b"VSOK" + struct.pack(">II4B", 9, 1, 1, 0, 0, 1) + param(b"abcd")),
    "big_area": b"\xff" + slip(frame(3, 1, 0, [b"\xdb" * 4092])),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
