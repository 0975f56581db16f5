#!/usr/bin/env python3
"""Reads and edits project files (".hlvd") on its own, from the MBDF block layout and the export
image format alone (the block walker of tests/libs/FileCache/mbdf_reader.py, the image reader and
writer of tests/libs/MMS/mms_image.py).

    hlvd_file.py read FILE             one JSON object: "file_type", "product", "version" and
                                       "uuid" (hex) of the top block; "blocks": tag, subtag,
                                       option and data sizes of every block after it, the end
                                       block included; "slots": [Model, UnitID] of the 24
                                       entries of "ProjSetup"; "racks": subtag and the
                                       "DataInfo" values of every other "#MMS FIELD" block
                                       (null without option data)
    hlvd_file.py edit IN OUT EDIT...   writes IN, changed by each EDIT in turn, to OUT:
        file_type=TEXT | product=TEXT      the top block's sub-tag or product name
        model=SLOT:N | unit=SLOT:N         an entry of the "ProjSetup" table
        rack_unit=SUBTAG:N                 "DataInfo/UnitID" of every block with that subtag
        drop=SUBTAG                        removes every block with that subtag
        data_of=SUBTAG:OTHER               SUBTAG blocks take the data of the first OTHER block
        option_of=SUBTAG:OTHER             likewise their option
        data_cut=SUBTAG:N                  SUBTAG blocks keep only the first N bytes of their data
        data_size=SUBTAG:N                 SUBTAG blocks claim N bytes of data, keeping their own
        cut=N                              keeps only the first N bytes of the file

Exit status 0, or 2 with a message on standard error when the file is malformed.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "libs", "FileCache"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "libs", "MMS"))
import mbdf_reader  # noqa: E402
import mms_image  # noqa: E402

FIELD_TAG = b"#MMS FIELD"
SETUP = "ProjSetup"


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


class Block:
    def __init__(self, tag_area, option, data):
        self.tag_area = bytearray(tag_area)
        self.option = option
        self.data = data
        self.claimed_data_size = None

    @property
    def tag(self):
        return text(bytes(self.tag_area[:12]))

    @property
    def subtag(self):
        return text(bytes(self.tag_area[12:]))

    def encode(self):
        def padded(raw):
            return raw + b"\0" * (-len(raw) % 4)
        data_size = len(self.data) if self.claimed_data_size is None else self.claimed_data_size
        return bytes(self.tag_area) + struct.pack(">II", len(self.option), data_size) + b"\0" * 4 + \
            padded(self.option) + padded(self.data)


def read_blocks(path):
    with open(path, "rb") as f:
        raw = f.read()
    return [Block(*parts) for parts in mbdf_reader.blocks(raw)]


def image_values(image):
    """The image's tree and its values as mms_image keys ("Root[0]/Coll[i]/Param" -> [v...])."""
    reader = mms_image.Reader(image)
    lines = reader.run()
    tree, _ = reader.collection(0, "")
    values = {}
    for line in lines:
        if line.startswith("value "):
            key, *items = line[len("value "):].split(" ")
            values[key] = items
    return reader, tree, values


def rewrite_image(image, changes):
    """The image with the values of `changes` (key -> list) replaced, laid out anew."""
    reader, tree, values = image_values(image)
    values.update(changes)

    def spec_of(node):
        return {"name": node["name"], "array": node["array"], "params": node["params"],
                "children": [spec_of(c) for c in node["children"]]}
    spec = {"order": reader.marker, "name": reader.name, "version": reader.version, "tree": spec_of(tree),
            "values": values}
    return mms_image.Writer(spec).run()


def setup_key(slot, name):
    return "ProjSetup[0]/RackMount[0]/Tarn[%d]/%s" % (slot, name)


def option_values(option):
    if not option:
        return None
    _, _, values = image_values(option)
    out = {}
    for key, items in values.items():
        name = key.rsplit("/", 1)[-1]
        item = items[0] if items else ""
        if name in ("ModelType", "ModelName", "MMSField"):
            out[name] = bytes.fromhex(item).decode("latin-1") if item != "-" else ""
        else:
            out[name] = int(item)
    return out


def summary(blocks):
    top = blocks[0]
    if top.tag != "#VELKOR MBDF":
        raise mbdf_reader.Malformed("no top block")
    result = {"file_type": top.subtag, "product": text(top.option[:16]), "version": top.option[16:20].hex(),
              "uuid": top.option[20:36].hex(), "blocks": [], "slots": None, "racks": []}
    for block in blocks[1:]:
        result["blocks"].append({"tag": block.tag, "subtag": block.subtag, "option": len(block.option),
                                 "data": len(block.data)})
        if block.tag != FIELD_TAG.decode():
            continue
        if block.subtag == SETUP and result["slots"] is None:
            _, _, values = image_values(block.data)
            result["slots"] = [[int(values[setup_key(i, "Model")][0]), int(values[setup_key(i, "UnitID")][0])]
                               for i in range(24)]
        elif block.subtag != SETUP:
            result["racks"].append({"subtag": block.subtag, "info": option_values(block.option)})
    return result


def first(blocks, subtag):
    for block in blocks[1:]:
        if block.tag == FIELD_TAG.decode() and block.subtag == subtag:
            return block
    raise SystemExit("no block %s" % subtag)


def apply(blocks, edit):
    name, _, value = edit.partition("=")
    if name in ("file_type", "product"):
        top = blocks[0]
        if name == "file_type":
            top.tag_area[12:] = value.encode().ljust(12, b"\0")[:12]
        else:
            top.option = value.encode().ljust(16, b"\0")[:16] + top.option[16:]
    elif name in ("model", "unit"):
        slot, number = (int(x, 0) for x in value.split(":"))
        setup = first(blocks, SETUP)
        setup.data = rewrite_image(setup.data, {setup_key(slot, "Model" if name == "model" else "UnitID"): [number]})
    elif name == "rack_unit":
        subtag, number = value.split(":")
        for block in blocks[1:]:
            if block.subtag == subtag and block.option:
                block.option = rewrite_image(block.option, {"DataInfo[0]/DataInfo[0]/UnitID": [int(number, 0)]})
    elif name == "data_cut":
        subtag, number = value.split(":")
        for block in blocks[1:]:
            if block.subtag == subtag:
                block.data = block.data[:int(number, 0)]
    elif name == "data_size":
        subtag, number = value.split(":")
        for block in blocks[1:]:
            if block.subtag == subtag:
                block.claimed_data_size = int(number, 0)
    elif name == "drop":
        blocks[1:] = [b for b in blocks[1:] if b.subtag != value]
    elif name in ("data_of", "option_of"):
        subtag, other = value.split(":")
        source = first(blocks, other)
        for block in blocks[1:]:
            if block.subtag == subtag:
                if name == "data_of":
                    block.data = source.data
                else:
                    block.option = source.option
    else:
        raise SystemExit("unknown edit %s" % edit)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "read":
            print(json.dumps(summary(read_blocks(argv[2]))))
            return 0
        if len(argv) >= 4 and argv[1] == "edit":
            blocks = read_blocks(argv[2])
            cut = None
            for edit in argv[4:]:
                if edit.startswith("cut="):
                    cut = int(edit[4:])
                else:
                    apply(blocks, edit)
            raw = b"".join(block.encode() for block in blocks)
            with open(argv[3], "wb") as f:
                f.write(raw if cut is None else raw[:cut])
            return 0
    except (mbdf_reader.Malformed, ValueError, KeyError, IndexError) as error:
        print("malformed: %s" % error, file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
