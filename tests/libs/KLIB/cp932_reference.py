#!/usr/bin/env python3
"""Reference for the code page 932 tests, from python3's cp932 codec and glibc's iconv.

Prints hexadecimal lines:
  D <code> <code point>   every two-byte cell of lead 0x81..0x9F, 0xE0..0xFC and trail
                          0x40..0x7E, 0x80..0xFC as python3 decodes it (0: unassigned)
  S <byte> <code point>   every single byte python3 decodes
  E <code point> <code>   every BMP code point `iconv -t CP932` encodes, with its code
"""
import subprocess


def main():
    out = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                point = ord(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError:
                point = 0
            out.append("D %X %X" % (lead << 8 | trail, point))
    for byte in range(0x100):
        try:
            out.append("S %X %X" % (byte, ord(bytes([byte]).decode("cp932"))))
        except UnicodeDecodeError:
            pass
    # One iconv run over every code point with a newline behind each; -c leaves an empty line
    # where a code point has no code. The newline itself is asked separately.
    points = [p for p in range(1, 0x10000) if p != 0x0A and not 0xD800 <= p <= 0xDFFF]
    text = "".join(chr(p) + "\n" for p in points).encode("utf-8")
    encoded = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "CP932"], input=text,
                             capture_output=True).stdout.split(b"\n")[:-1]
    if len(encoded) != len(points):
        raise SystemExit("iconv gave %d lines for %d code points" % (len(encoded), len(points)))
    newline = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=b"\n",
                             capture_output=True, check=True).stdout
    for point, code in [(0x0A, newline)] + list(zip(points, encoded)):
        if code:
            out.append("E %X %X" % (point, int.from_bytes(code, "big")))
    print("\n".join(out))


if __name__ == "__main__":
    main()
