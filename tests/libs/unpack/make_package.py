#!/usr/bin/env python3
"""Writes a zip package entry by entry, names exactly as given (standard library only).

usage: make_package.py OUT.zip [--dos] [--stored] [--sjis] [--damage NAME] [--declare NAME=SIZE]
                        [--empty N] ENTRY...
  ENTRY  NAME=TEXT   a file entry holding TEXT
         NAME=@PATH  a file entry holding the bytes of PATH
         NAME/       a folder entry
  --dos     mark entries as made on MS-DOS (create_system 0), as packers that write "\\"
            separators do
  --stored  store the data uncompressed
  --sjis    store every name as its Shift-JIS (cp932) bytes without the UTF-8 flag, as old
            Japanese packers do
  --damage NAME
            after writing, flip one byte in the middle of NAME's data (store it with --stored)
            and add 1 to its declared size in the local header and the central directory; the
            CRC stays that of the original data
  --declare NAME=SIZE
            after writing, make the central directory declare SIZE bytes (below 4 GiB) for NAME's
            data; its data and CRC stay as they are
  --empty N  N empty file entries e00000, e00001, ... (stored) before the ENTRYs
"""
import struct
import sys
import zipfile

LOCAL_NAME = 30      # the name's offset in a local file header
CENTRAL_NAME = 46    # ... in a central directory record
LOCAL_SIZE = 22      # the uncompressed size in a local file header
CENTRAL_SIZE = 24    # ... in a central directory record


def central_records(data):
    """Yields (record offset, name length, local header offset) for every central record."""
    end = data.rfind(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    at = start
    for _ in range(count):
        if data[at:at + 4] != b"PK\x01\x02":
            raise ValueError("central directory record expected at %d" % at)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        yield at, n, local
        at += CENTRAL_NAME + n + m + k


def add_one(data, at):
    value, = struct.unpack_from("<I", data, at)
    struct.pack_into("<I", data, at, value + 1)


def declare(data, name, size):
    """The package with NAME's central directory record declaring SIZE uncompressed bytes."""
    for record, n, _ in central_records(bytes(data)):
        if bytes(data[record + CENTRAL_NAME:record + CENTRAL_NAME + n]).decode("utf-8") == name:
            struct.pack_into("<I", data, record + CENTRAL_SIZE, size)
            return data
    raise ValueError("no entry %s" % name)


def rewrite(out, raw_names, damage):
    data = bytearray(open(out, "rb").read())
    for index, (record, n, local) in enumerate(central_records(bytes(data))):
        if raw_names is not None:
            raw = raw_names[index]
            assert len(raw) == n
            data[record + CENTRAL_NAME:record + CENTRAL_NAME + n] = raw
            data[local + LOCAL_NAME:local + LOCAL_NAME + n] = raw
        name = bytes(data[record + CENTRAL_NAME:record + CENTRAL_NAME + n]).decode("utf-8", "replace")
        if name == damage:
            size, = struct.unpack_from("<I", data, local + 18)
            n_local, m_local = struct.unpack_from("<HH", data, local + 26)
            data[local + LOCAL_NAME + n_local + m_local + size // 2] ^= 0x01
            add_one(data, local + LOCAL_SIZE)
            add_one(data, record + CENTRAL_SIZE)
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    dos = False
    sjis = False
    damage = None
    declared = []
    empty = 0
    method = zipfile.ZIP_DEFLATED
    entries = []
    args = iter(argv[2:])
    for arg in args:
        if arg == "--dos":
            dos = True
        elif arg == "--stored":
            method = zipfile.ZIP_STORED
        elif arg == "--sjis":
            sjis = True
        elif arg == "--damage":
            damage = next(args)
        elif arg == "--declare":
            name, size = next(args).rsplit("=", 1)
            declared.append((name, int(size, 0)))
        elif arg == "--empty":
            empty = int(next(args))
        else:
            entries.append(arg)
    raw_names = [] if sjis else None
    with zipfile.ZipFile(out, "w") as package:
        for i in range(empty):
            package.writestr(zipfile.ZipInfo("e%05d" % i, date_time=(2024, 1, 2, 3, 4, 6)), b"")
        for entry in entries:
            if "=" in entry:
                name, content = entry.split("=", 1)
                if content.startswith("@"):
                    with open(content[1:], "rb") as source:
                        data = source.read()
                else:
                    data = content.encode("utf-8")
            else:
                name, data = entry, b""
            if sjis:
                # An ASCII stand-in of the same length, replaced by the raw bytes afterwards.
                raw = name.encode("cp932")
                raw_names.append(raw)
                name = "#" * len(raw)
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = method
            if dos:
                info.create_system = 0
                info.external_attr = 0x10 if name.endswith(("/", "\\")) else 0
            else:
                mode = 0o40755 if name.endswith("/") else 0o100644
                info.external_attr = (mode << 16) | (0x10 if name.endswith("/") else 0)
            package.writestr(info, data)
    if sjis or damage is not None:
        rewrite(out, raw_names, damage)
    if declared:
        data = bytearray(open(out, "rb").read())
        for name, size in declared:
            data = declare(data, name, size)
        with open(out, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore")  # duplicate names are written on purpose
    sys.exit(main(sys.argv))
