# Reads `ip -j -d link show` and `ip -j addr show` (one JSON document per line on standard input)
# and prints one line per link: name, index, MAC, up (UP and LOWER_UP), kind, and the first IPv4
# address whose label is the link's own name ("-" when none).
import json
import sys

documents = [json.loads(line) for line in sys.stdin if line.strip()]
links = documents[0]
addresses = {entry["ifname"]: entry for entry in documents[1]}
for link in links:
    name = link["ifname"]
    flags = link.get("flags", [])
    up = 1 if "UP" in flags and "LOWER_UP" in flags else 0
    kind = link.get("linkinfo", {}).get("info_kind", "-")
    first = "-"
    for info in addresses.get(name, {}).get("addr_info", []):
        if info.get("family") == "inet" and info.get("label", name) == name:
            first = "%s/%d" % (info["local"], info["prefixlen"])
            break
    print(name, link["ifindex"], link.get("address", "-"), up, kind, first)
