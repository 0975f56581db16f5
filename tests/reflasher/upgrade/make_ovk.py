#!/usr/bin/env python3
"""Module firmware files of a chosen device code for the upgrade page's tests, written by the
independent writer of tests/sdk/ovkfile (ovk_gen.py):

  make_ovk.py v2 CODE PATH     a version-2 file (no models, no manufacturer)
  make_ovk.py v3 CODE PATH     a version-3 file: manufacturer "VELKOR01", model "HALV-M1"
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'sdk', 'ovkfile'))
import ovk_gen  # noqa: E402


def main():
    form, code, path = sys.argv[1], int(sys.argv[2], 0), sys.argv[3]
    parts = [(1, ovk_gen.pattern(3000, 1)), (6, ovk_gen.pattern(500, 2))]
    if form == 'v2':
        data, _, _ = ovk_gen.version_two(parts, patch=lambda whole: struct.pack_into('>I', whole, 12, code))
    else:
        data, _, _ = ovk_gen.version_three([(part, 0x01000000, content) for part, content in parts],
                                           [(ovk_gen.MODEL, 0x3)], device=code)
    with open(path, 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    main()
