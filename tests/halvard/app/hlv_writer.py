#!/usr/bin/env python3
"""Writes an older project file (".hlv") with xml.etree.ElementTree, from a JSON description:

    hlv_writer.py OUT SPEC

    {"version": "0.0",                     the root's "version" (left out when null or missing)
     "racks": [{"devid": "3",              each "tarn" element's attributes (null: left out)
                "set_version": "0.1",      its "param_set" version (null: left out)
                "params": [{"address": "IO:Current/InCh/HAGain", "x": "2", "y": "0", "val": "30"}]}]}

Attribute values are written as given (texts), so that malformed ones can be written too.
"""
import json
import sys
import xml.etree.ElementTree as ET


def attributes(pairs):
    return {k: str(v) for k, v in pairs.items() if v is not None}


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    spec = json.loads(argv[2])
    root = ET.Element("tarn_device", attributes({"version": spec.get("version")}))
    for rack in spec.get("racks", []):
        tarn = ET.SubElement(root, "tarn", attributes({"devid": rack.get("devid")}))
        param_set = ET.SubElement(tarn, "param_set", attributes({"version": rack.get("set_version")}))
        for param in rack.get("params", []):
            ET.SubElement(param_set, "param", attributes(param))
    ET.ElementTree(root).write(argv[1], encoding="UTF-8", xml_declaration=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
