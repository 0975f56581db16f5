#!/usr/bin/env python3
"""Independent reader and writer of parameter-memory export images, written from the image format
tables only (88-byte "MMS" header, 48-byte "COL" and 32-byte "PR" tags, data laid out per collection
element with bit parameters packed least significant bit first).

  mms_image.py read IMAGE          prints one line per fact:
      header name=.. version=.. marker=LIT|BIG digest=.. digest_ok=0|1 tags=N data=N
      col PATH prm=N child=N offset=N size=N array=N
      pr PATH class=N width=N array=N
      value PATH[e]/.../NAME v0 v1 ...      (texts hex-encoded)
  mms_image.py write SPEC OUT      writes an image from a JSON description:
      {"order": "LIT"|"BIG", "name": str, "version": str,
       "tree": {"name": str, "array": n, "params": [{"name", "class", "width", "array"}],
                "children": [tree, ...]},
       "values": {"Top[0]/Child[2]/Param": [v0, v1, ...]}}
"""
import hashlib
import json
import struct
import sys


def cstr(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


class Reader:
    def __init__(self, image):
        self.image = image
        if image[0:3] != b"MMS":
            raise ValueError("no MMS header")
        self.header_length = image[3]
        marker = image[4:7]
        if marker == b"BIG":
            self.order = ">"
        elif marker == b"LIT":
            self.order = "<"
        else:
            raise ValueError("bad marker")
        self.marker = marker.decode()
        self.name = cstr(image[8:32])
        self.version = cstr(image[32:44])
        self.digest = cstr(image[44:80])
        self.tag_length, self.data_length = struct.unpack(self.order + "II", image[80:88])
        start = self.header_length
        self.tags = image[start:start + self.tag_length]
        self.data = image[start + self.tag_length:start + self.tag_length + self.data_length]
        if len(self.tags) != self.tag_length or len(self.data) != self.data_length:
            raise ValueError("image shorter than its header says")
        self.lines = []

    def collection(self, at, path):
        if self.tags[at:at + 3] != b"COL" or self.tags[at + 3] != 48:
            raise ValueError("bad COL tag at %d" % at)
        name = cstr(self.tags[at + 4:at + 28])
        prm, child, offset, size, array = struct.unpack(self.order + "5I", self.tags[at + 28:at + 48])
        node = {"name": name, "offset": offset, "size": size, "array": array, "params": [], "children": []}
        full = path + "/" + name if path else name
        self.lines.append("col %s prm=%d child=%d offset=%d size=%d array=%d" % (full, prm, child, offset, size, array))
        p = at + 48
        for _ in range(prm // 32):
            t = self.tags[p:p + 32]
            if t[0:2] != b"PR" or t[2] != 32:
                raise ValueError("bad PR tag at %d" % p)
            width, count = struct.unpack(self.order + "HH", t[4:8])
            pname = cstr(t[8:32])
            node["params"].append({"name": pname, "class": t[3], "width": width, "array": count})
            self.lines.append("pr %s/%s class=%d width=%d array=%d" % (full, pname, t[3], width, count))
            p += 32
        end = at + 48 + prm + child
        while p < end:
            sub, p = self.collection(p, full)
            node["children"].append(sub)
        return node, end

    def element_values(self, node, base, path):
        for e in range(node["array"]):
            start = base + node["offset"] + e * node["size"]
            here = "%s[%d]" % (node["name"], e)
            full = path + "/" + here if path else here
            pos, bit = start, 0
            for p in node["params"]:
                values = []
                if p["width"] == 0 and p["class"] == 2:
                    for i in range(p["array"]):
                        b = bit + i
                        values.append((self.data[pos + b // 8] >> (b % 8)) & 1)
                    bit += p["array"]
                    pos += bit // 8
                    bit %= 8
                else:
                    if bit:
                        pos, bit = pos + 1, 0
                    w = p["width"]
                    for i in range(p["array"]):
                        raw = self.data[pos + i * w:pos + (i + 1) * w]
                        values.append(decode(raw, p["class"], w, self.order))
                    pos += w * p["array"]
                self.lines.append("value %s/%s %s" % (full, p["name"], " ".join(str(v) for v in values)))
            for c in node["children"]:
                self.element_values(c, start, full)

    def run(self):
        ok = hashlib.md5(self.tags).hexdigest() == self.digest
        self.lines.append("header name=%s version=%s marker=%s digest=%s digest_ok=%d tags=%d data=%d" % (
            self.name, self.version, self.marker, self.digest, 1 if ok else 0, self.tag_length, self.data_length))
        tree, used = self.collection(0, "")
        if used != self.tag_length:
            raise ValueError("tag block has %d bytes left over" % (self.tag_length - used))
        self.element_values(tree, 0, "")
        return self.lines


def number_code(value_class, width):
    """struct code of a number: float, or a signed (class 1) or unsigned (class 2) integer."""
    if value_class == 3:
        return "f"
    code = {1: "b", 2: "h", 4: "i"}[width]
    return code.upper() if value_class == 2 else code


def decode(raw, value_class, width, order):
    if value_class == 0:
        return raw.split(b"\0", 1)[0].hex() or "-"
    value = struct.unpack(order + number_code(value_class, width), raw)[0]
    return repr(value) if value_class == 3 else value


def encode(value, value_class, width, order):
    if value_class == 0:
        raw = bytes.fromhex(value) if value != "-" else b""
        return raw[:width].ljust(width, b"\0")
    number = float(value) if value_class == 3 else int(value)
    return struct.pack(order + number_code(value_class, width), number)


class Writer:
    def __init__(self, spec):
        self.order = ">" if spec["order"] == "BIG" else "<"
        self.spec = spec
        self.values = spec.get("values", {})

    def layout(self, node):
        """Bytes per element of a collection, child offsets filled in."""
        size, bit = 0, 0
        for p in node["params"]:
            if p["width"] == 0 and p["class"] == 2:
                bit += p["array"]
                size += bit // 8
                bit %= 8
            else:
                if bit:
                    size, bit = size + 1, 0
                size += p["width"] * p["array"]
        if bit:
            size += 1
        for c in node.get("children", []):
            c["offset"] = size
            size += self.layout(c) * c["array"]
        node["size"] = size
        return size

    def tags(self, node, is_top):
        params = b""
        for p in node["params"]:
            params += b"PR" + bytes([32, p["class"]]) + struct.pack(self.order + "HH", p["width"], p["array"]) + \
                p["name"].encode().ljust(24, b"\0")
        children = b"".join(self.tags(c, False) for c in node.get("children", []))
        offset = 0 if is_top else node["offset"]
        head = b"COL" + bytes([48]) + node["name"].encode().ljust(24, b"\0") + struct.pack(
            self.order + "5I", len(params), len(children), offset, node["size"], node["array"])
        return head + params + children

    def data(self, node, path, out, base):
        for e in range(node["array"]):
            start = base + node.get("offset", 0) + e * node["size"]
            here = "%s[%d]" % (node["name"], e)
            full = path + "/" + here if path else here
            pos, bit = start, 0
            for p in node["params"]:
                values = self.values.get(full + "/" + p["name"], [])
                values = values + [0 if p["class"] else "-"] * (p["array"] - len(values))
                if p["width"] == 0 and p["class"] == 2:
                    for i, v in enumerate(values):
                        if int(v):
                            b = bit + i
                            out[pos + b // 8] |= 1 << (b % 8)
                    bit += p["array"]
                    pos += bit // 8
                    bit %= 8
                else:
                    if bit:
                        pos, bit = pos + 1, 0
                    for i, v in enumerate(values):
                        w = p["width"]
                        out[pos + i * w:pos + (i + 1) * w] = encode(v, p["class"], w, self.order)
                    pos += p["width"] * p["array"]
            for c in node.get("children", []):
                self.data(c, full, out, start)

    def run(self):
        tree = self.spec["tree"]
        element = self.layout(tree)
        tags = self.tags(tree, True)
        data = bytearray(element * tree["array"])
        self.data(tree, "", data, 0)
        marker = b"BIG\0" if self.order == ">" else b"LIT\0"
        header = b"MMS" + bytes([88]) + marker + self.spec.get("name", "").encode().ljust(24, b"\0") + \
            self.spec.get("version", "").encode().ljust(12, b"\0") + \
            hashlib.md5(tags).hexdigest().encode().ljust(36, b"\0") + struct.pack(self.order + "II", len(tags), len(data))
        return header + tags + bytes(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        with open(argv[2], "rb") as f:
            print("\n".join(Reader(f.read()).run()))
        return 0
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[2]) as f:
            spec = json.load(f)
        with open(argv[3], "wb") as f:
            f.write(Writer(spec).run())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
