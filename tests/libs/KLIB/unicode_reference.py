#!/usr/bin/env python3
"""Writes every Unicode scalar value, in order, encoded with the codec named as argument
(utf-8, utf-16-be, utf-16-le), to standard output: the reference for the character codecs."""
import sys


def main():
    codec = sys.argv[1]
    text = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)
    sys.stdout.buffer.write(text.encode(codec))


if __name__ == "__main__":
    main()
