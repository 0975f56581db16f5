#!/usr/bin/env python3
"""Reads an MBDF archive on its own, from the block layout alone, and lists or extracts the
files of its "#FILE" and "#FIRMWARE" blocks.

    mbdf_reader.py list ARCHIVE            one JSON object per line: block tag, name, flags, sizes
    mbdf_reader.py extract ARCHIVE FOLDER  writes every file and folder below FOLDER

Exit status 0 on success, 2 when the archive is malformed (message on standard error).
"""
import json
import os
import struct
import sys
import zlib

HEADER = 36


class Malformed(Exception):
    pass


def padded(n):
    return (n + 3) & ~3


def blocks(data):
    """Yields (tag_area, option, data) for every block up to and including "#END"."""
    pos = 0
    while True:
        if len(data) - pos < HEADER:
            raise Malformed("file ends inside a block header at %d" % pos)
        tag_area = data[pos:pos + 24]
        option_size, data_size = struct.unpack(">II", data[pos + 24:pos + 32])
        pos += HEADER
        end_option = pos + option_size
        start_data = pos + padded(option_size)
        end_data = start_data + data_size
        if end_option > len(data) or (data_size and end_data > len(data)):
            raise Malformed("block at %d passes the end of the file" % (pos - HEADER))
        yield tag_area, data[pos:end_option], data[start_data:end_data]
        if tag_area.split(b"\0", 1)[0] == b"#END":
            return
        pos = start_data + padded(data_size)


def unscramble(raw, mask):
    return bytes(b ^ mask for b in raw)


def file_entry(tag, option, stored):
    if len(option) < 8:
        raise Malformed("file block option too short")
    name_length, zero, mask, flags = struct.unpack(">HBBI", option[:8])
    if 8 + name_length > len(option):
        raise Malformed("file name passes the option")
    name = unscramble(option[8:8 + name_length], mask).decode("utf-8", "surrogateescape")
    entry = {"tag": tag, "name": name, "flags": flags, "mask": mask, "stored": len(stored)}
    if tag == "#FIRMWARE":
        rest = option[8 + name_length + 1:]
        texts = rest.split(b"\0")
        entry["target"] = unscramble(texts[0], mask).decode("latin-1") if texts else ""
        entry["version"] = unscramble(texts[1], mask).decode("latin-1") if len(texts) > 1 else ""
    if flags & 0x80:
        entry["contents"] = None
    elif flags & 0x08:
        try:
            inflated = zlib.decompress(stored)
        except zlib.error as error:
            raise Malformed("bad deflate stream in %s: %s" % (name, error))
        entry["contents"] = unscramble(inflated, mask)
    else:
        entry["contents"] = unscramble(stored, mask)
    return entry


def read_archive(path):
    with open(path, "rb") as f:
        data = f.read()
    walk = blocks(data)
    top_area, top_option, _ = next(walk)
    if top_area[:12] != b"#VELKOR MBDF":
        raise Malformed("no top block")
    info = {"file_type": top_area[12:].split(b"\0", 1)[0].decode("latin-1"),
            "product": top_option[:16].split(b"\0", 1)[0].decode("latin-1"),
            "entries": []}
    ended = False
    for tag_area, option, stored in walk:
        tag = tag_area[:12].split(b"\0", 1)[0].decode("latin-1")
        if tag_area.split(b"\0", 1)[0] == b"#END":
            ended = True
        elif tag in ("#FILE", "#FIRMWARE"):
            info["entries"].append(file_entry(tag, option, stored))
    if not ended:
        raise Malformed("no end block")
    return info


def main(argv):
    if len(argv) < 3 or argv[1] not in ("list", "extract"):
        print(__doc__, file=sys.stderr)
        return 1
    try:
        info = read_archive(argv[2])
    except Malformed as error:
        print("malformed: %s" % error, file=sys.stderr)
        return 2
    if argv[1] == "list":
        print(json.dumps({"file_type": info["file_type"], "product": info["product"]}))
        for e in info["entries"]:
            shown = {k: v for k, v in e.items() if k != "contents"}
            print(json.dumps(shown))
        return 0
    root = argv[3]
    for e in info["entries"]:
        if e["name"].startswith("/") or ".." in e["name"].split("/"):
            print("malformed: unsafe name %r" % e["name"], file=sys.stderr)
            return 2
        target = os.path.join(root, e["name"])
        if e["contents"] is None:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target) or root, exist_ok=True)
            with open(target, "wb") as f:
                f.write(e["contents"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
