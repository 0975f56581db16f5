#!/usr/bin/python3
"""Counts the nodes of a parameter memory definition with python's own XML reader.

Usage: count_definition.py DEFINITION_FILE
Prints: <collection elements> <parameter elements> <function collections attribute>
        <function parameters attribute>
"""
import sys
import xml.etree.ElementTree as ElementTree


def main():
    function = ElementTree.parse(sys.argv[1]).getroot()
    if function.tag != "function":
        sys.stderr.write("document element is %s\n" % function.tag)
        sys.exit(1)
    collections = function.find("collections")
    collection_count = len(collections.findall(".//collection"))
    parameter_count = len(collections.findall(".//parameter"))
    print(collection_count, parameter_count, function.get("collections"), function.get("parameters"))


if __name__ == "__main__":
    main()
