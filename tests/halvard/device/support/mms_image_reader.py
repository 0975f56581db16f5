#!/usr/bin/python3
"""Independent reader of parameter memory export images ("MMS" header, "COL"/"PR" tags, data).

Usage: mms_image_reader.py IMAGE_FILE
Prints one line per item:
  HEADER <marker> <project name> <tag bytes> <data bytes>
  COL <path> <array size> <stride> <offset in parent element>
  PR <path> <class> <width> <array size>
  VAL <path>[<index>,...] <value>   (path and indices below the top collection, as in the
                                     memory's own addresses: InCh/HAGain[3,0])
Exits 1 with a message on standard error when the image is damaged.
"""
import hashlib
import struct
import sys

HEADER_SIZE = 88
CLASS_TEXT, CLASS_SIGNED, CLASS_UNSIGNED, CLASS_FLOAT = 0, 1, 2, 3


class Damaged(Exception):
    pass


def take(data, offset, size):
    if offset < 0 or offset + size > len(data):
        raise Damaged("read of %d bytes at %d beyond %d" % (size, offset, len(data)))
    return data[offset:offset + size]


def text(raw):
    return raw.split(b"\0", 1)[0].decode("ascii")


def read_header(image):
    head = take(image, 0, HEADER_SIZE)
    if head[0:3] != b"MMS" or head[3] != HEADER_SIZE:
        raise Damaged("not an MMS image")
    marker = head[4:8]
    if marker == b"LIT\0":
        order = "<"
    elif marker == b"BIG\0":
        order = ">"
    else:
        raise Damaged("bad byte-order marker")
    tag_length, data_length = struct.unpack(order + "II", head[80:88])
    digest = text(head[44:80])
    return order, marker[:3].decode(), text(head[8:32]), digest, tag_length, data_length


def read_collection(tags, offset, order, path, out):
    """Reads one collection run at offset; returns (node, end offset)."""
    tag = take(tags, offset, 48)
    if tag[0:3] != b"COL":
        raise Damaged("collection tag expected at %d" % offset)
    name = text(tag[4:28])
    prm_bytes, child_bytes, place, stride, array = struct.unpack(order + "IIIII", tag[28:48])
    full = path + "/" + name if path else name
    node = {"name": name, "path": full, "place": place, "stride": stride, "array": array,
            "params": [], "children": []}
    out.append("COL %s %d %d %d" % (full, array, stride, place))
    cursor = offset + tag[3]
    end_params = cursor + prm_bytes
    while cursor < end_params:
        ptag = take(tags, cursor, 32)
        if ptag[0:2] != b"PR":
            raise Damaged("parameter tag expected at %d" % cursor)
        value_class = ptag[3]
        width, parray = struct.unpack(order + "HH", ptag[4:8])
        pname = text(ptag[8:32])
        node["params"].append({"name": pname, "class": value_class, "width": width, "array": parray})
        out.append("PR %s/%s %d %d %d" % (full, pname, value_class, width, parray))
        cursor += ptag[2]
    end_children = end_params + child_bytes
    while cursor < end_children:
        child, cursor = read_collection(tags, cursor, order, full, out)
        node["children"].append(child)
    return node, cursor


def value_of(raw, value_class, width, order):
    if value_class == CLASS_TEXT:
        return '"%s"' % text(raw)
    if value_class == CLASS_FLOAT:
        return repr(struct.unpack(order + "f", raw)[0])
    code = {1: "b", 2: "h", 4: "i"}[width]
    if value_class == CLASS_UNSIGNED:
        code = code.upper()
    return str(struct.unpack(order + code, raw)[0])


def read_values(node, data, base, order, path, indices, out):
    """Values of every element of the collection; parameters lie packed from the element start.
    path and indices name the collection below the top one (empty for the top itself)."""
    for element in range(node["array"]):
        start = base + node["place"] + element * node["stride"]
        here = indices + [element] if path else []
        cursor = start
        for param in node["params"]:
            if param["width"] == 0:
                raise Damaged("bit parameters are not expected here")
            for i in range(param["array"]):
                raw = take(data, cursor, param["width"])
                where = ",".join(str(x) for x in here + [i])
                name = path + "/" + param["name"] if path else param["name"]
                out.append("VAL %s[%s] %s" % (name, where,
                                              value_of(raw, param["class"], param["width"], order)))
                cursor += param["width"]
        for child in node["children"]:
            if start + child["place"] < cursor:
                raise Damaged("collection %s overlaps the parameters before it" % child["path"])
            child_path = path + "/" + child["name"] if path else child["name"]
            read_values(child, data, start, order, child_path, here, out)


def main():
    image = open(sys.argv[1], "rb").read()
    order, marker, project, digest, tag_length, data_length = read_header(image)
    tags = take(image, HEADER_SIZE, tag_length)
    data = take(image, HEADER_SIZE + tag_length, data_length)
    if hashlib.md5(tags).hexdigest() != digest:
        raise Damaged("tag digest does not match")
    out = ["HEADER %s %s %d %d" % (marker, project or "-", tag_length, data_length)]
    top, end = read_collection(tags, 0, order, "", out)
    if end != tag_length:
        raise Damaged("tags end at %d of %d" % (end, tag_length))
    if top["stride"] * top["array"] != data_length:
        raise Damaged("data length %d is not stride x array" % data_length)
    read_values(top, data, 0, order, "", [], out)
    print("\n".join(out))


if __name__ == "__main__":
    try:
        main()
    except Damaged as why:
        sys.stderr.write("damaged image: %s\n" % why)
        sys.exit(1)
