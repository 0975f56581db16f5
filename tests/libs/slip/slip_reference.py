#!/usr/bin/env python3
"""Reference of the stream framing, written independently of the C++ code.

A frame is 0xC0, the data with 0xC0 -> DB DC, 0xDB -> DB DD, 0xC1 -> DB DE, then 0xC1.

  slip_reference.py encode   each input line: hex payload -> output line: hex frame
  slip_reference.py decode   each input line: hex byte stream -> output line: every complete
                             frame's data as "|" followed by its hex (nothing for no frame)

Decoding ignores bytes outside frames, restarts a frame at a start byte inside it and drops a
frame at an escape byte followed by anything but DC, DD or DE.
"""
import sys

START, END, ESC = 0xC0, 0xC1, 0xDB
ESCAPES = {0xC0: 0xDC, 0xDB: 0xDD, 0xC1: 0xDE}
UNESCAPES = {v: k for k, v in ESCAPES.items()}


def encode(data):
    out = bytearray([START])
    for b in data:
        if b in ESCAPES:
            out += bytes([ESC, ESCAPES[b]])
        else:
            out.append(b)
    out.append(END)
    return bytes(out)


def decode(stream):
    frames = []
    frame = None          # None: waiting for a start byte
    escaped = False
    for b in stream:
        if frame is None:
            if b == START:
                frame = bytearray()
            continue
        if escaped:
            escaped = False
            if b in UNESCAPES:
                frame.append(UNESCAPES[b])
                continue
            # an invalid escape drops the frame; the byte itself may start the next one
            frame = bytearray() if b == START else None
            continue
        if b == START:
            frame = bytearray()
        elif b == END:
            frames.append(bytes(frame))
            frame = None
        elif b == ESC:
            escaped = True
        else:
            frame.append(b)
    return frames


def main():
    mode = sys.argv[1]
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        if mode == "encode":
            print(encode(data).hex())
        else:
            print("".join("|" + f.hex() for f in decode(data)))


if __name__ == "__main__":
    main()
