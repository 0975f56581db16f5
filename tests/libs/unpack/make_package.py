#!/usr/bin/env python3
"""Writes a zip package entry by entry, names exactly as given (standard library only).

usage: make_package.py OUT.zip [--dos] [--stored] ENTRY...
  ENTRY  NAME=TEXT   a file entry holding TEXT
         NAME=@PATH  a file entry holding the bytes of PATH
         NAME/       a folder entry
  --dos     mark entries as made on MS-DOS (create_system 0), as packers that write "\\"
            separators do
  --stored  store the data uncompressed
"""
import sys
import zipfile


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    dos = False
    method = zipfile.ZIP_DEFLATED
    entries = []
    for arg in argv[2:]:
        if arg == "--dos":
            dos = True
        elif arg == "--stored":
            method = zipfile.ZIP_STORED
        else:
            entries.append(arg)
    with zipfile.ZipFile(out, "w") as package:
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
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = method
            if dos:
                info.create_system = 0
                info.external_attr = 0x10 if name.endswith(("/", "\\")) else 0
            else:
                mode = 0o40755 if name.endswith("/") else 0o100644
                info.external_attr = (mode << 16) | (0x10 if name.endswith("/") else 0)
            package.writestr(info, data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
