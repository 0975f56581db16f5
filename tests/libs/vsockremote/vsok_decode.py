#!/usr/bin/env python3
"""Decodes link captures of the remote-socket protocol, written independently of the C++ code.

Each input line is the hex of one direction's byte stream. Frames on the stream: 0xC0, data
with C0 -> DB DC, DB -> DB DD, C1 -> DB DE, then 0xC1. A frame: "VSOK", u32 parameter-area
length, u32 sequence, category, group, command, parameter count (big-endian), then parameters
(u16 length, u16 type, value, filler to a multiple of 4).

Output: one line per input line, each frame as
  "seq=S cat=CC grp=G cmd=C n=N [p=HEX]...;"   or   "bad;" for a frame that breaks the format.
"""
import struct
import sys

UNESCAPE = {0xDC: 0xC0, 0xDD: 0xDB, 0xDE: 0xC1}


def frames(stream):
    current = None
    escaped = False
    for b in stream:
        if current is None:
            if b == 0xC0:
                current = bytearray()
            continue
        if escaped:
            escaped = False
            if b not in UNESCAPE:
                current = bytearray() if b == 0xC0 else None
            else:
                current.append(UNESCAPE[b])
        elif b == 0xC0:
            current = bytearray()
        elif b == 0xC1:
            yield bytes(current)
            current = None
        elif b == 0xDB:
            escaped = True
        else:
            current.append(b)


def describe(frame):
    if len(frame) < 16 or frame[:4] != b"VSOK":
        return "bad"
    length, seq, cat, grp, cmd, count = struct.unpack(">II4B", frame[4:16])
    area = frame[16:]
    if length != len(area):
        return "bad"
    values = []
    pos = 0
    while pos < len(area):
        if pos + 4 > len(area):
            return "bad"
        plen, _ptype = struct.unpack(">HH", area[pos:pos + 4])
        end = pos + 4 + plen
        if pos + 4 + (plen + 3) // 4 * 4 > len(area):
            return "bad"
        values.append(area[pos + 4:end].hex())
        pos += 4 + (plen + 3) // 4 * 4
    if len(values) != count:
        return "bad"
    text = "seq=%d cat=%02x grp=%d cmd=%d n=%d" % (seq, cat, grp, cmd, count)
    return text + "".join(" p=" + v for v in values)


def main():
    for line in sys.stdin:
        print("".join(describe(f) + ";" for f in frames(bytes.fromhex(line.strip()))))


if __name__ == "__main__":
    main()
