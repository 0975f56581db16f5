#!/usr/bin/python3
"""Prints the layout a parameter memory definition describes, read with python's own XML reader.

Usage: definition_layout.py DEFINITION_FILE
Prints one line per node in document order, the function itself first:
  COL <path> <array size>
  PR <path> <class> <width> <array size>
class 0 text, 1 signed, 2 unsigned; a text's width is its capacity (its maximum) and its array
size 0 stands for one element.
"""
import sys
import xml.etree.ElementTree as ElementTree

NUMBERS = {
    "int8_t": (1, 1), "uint8_t": (2, 1),
    "int16_t": (1, 2), "uint16_t": (2, 2),
    "int32_t": (1, 4), "uint32_t": (2, 4),
}


def parameter_line(path, parameter):
    kind = parameter.get("type")
    array = int(parameter.get("arraysize"), 0)
    if kind == "string":
        return "PR %s 0 %d %d" % (path, int(parameter.findtext("maximum"), 0), max(array, 1))
    if kind not in NUMBERS:
        raise SystemExit("type %s of %s is not known here" % (kind, path))
    number_class, width = NUMBERS[kind]
    return "PR %s %d %d %d" % (path, number_class, width, array)


def walk(element, path, out):
    for child in element:
        child_path = path + "/" + child.get("name", "")
        if child.tag == "parameter":
            out.append(parameter_line(child_path, child))
        elif child.tag == "collection":
            out.append("COL %s %d" % (child_path, int(child.get("arraysize"), 0)))
            walk(child, child_path, out)


def main():
    function = ElementTree.parse(sys.argv[1]).getroot()
    if function.tag != "function":
        raise SystemExit("document element is %s" % function.tag)
    root = function.get("name")
    out = ["COL %s 1" % root]
    walk(function.find("collections"), root, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
