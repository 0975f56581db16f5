#!/usr/bin/env python3
"""A simulated routing service: one device read from a JSON file, answering routing-control
requests (crcp in ngcp version 1) on a unix datagram path or a UDP port, and changed as the
requests say. Standard library only; messages are built with crcp_codec.py.

Usage: routing_service.py DEVICE.json (--unix PATH | --udp PORT [--any]) [--page N] [--second]

--any listens on every address instead of 127.0.0.1 (a device published by DNS-SD is reached at
the address of the link its record came on, and answers from that same address).

Prints "ready PATH" or "ready PORT" once bound (UDP port 0 picks a free one), then one JSON line per
datagram: {"dir": "in"|"out", "opcode", "seqnum", "status", "size", "ranges" (query ranges of a
request), "hex"}. Replies leave from the socket the request reached, unless told otherwise.

Commands on standard input, one a line, each answered with "ok ..." :
  silence on|off        drop every request unanswered
  hold on|off           keep requests unanswered; "release" answers the held ones in order
  release
  node-status HEX|none  answer the node query head-only with that status (0x000F, 0x0601)
  error OPCODE STATUS   answer that opcode (hex) with that error status (hex); STATUS none clears
  opcode OPCODE OTHER   answer that opcode (hex) with a success head that carries opcode OTHER (hex)
                        instead, as a confused device would; OTHER none clears
  second on|off         answer from a second socket (another port or an unbound unix socket)
  page N                list entries per reply before warning 0x8112 (0: all)
  set KEY JSON          replace a device field (e.g. set rx_slots 8)
  raw HEX               send bytes as they are to the last requester (malformed datagrams)
  forge OPCODE STATUS   from the second socket: a head with the last request's seqnum
  quit

Device file keys (all optional): name, default, advertised, version, router, flags, node_status,
interfaces, tx_slots, rx_slots, max_tx_flows, max_rx_flows, max_labels, tx_channels [{name, flags,
rate, encodings, level}], rx_channels [{name, flags, sub_channel, sub_device, status, supported,
active}], labels [{id, channel, name}], properties {key as 4 hex digits: {"avail": bits, "value":
int, or text for a data key}}, port_range [min, max], tx_flows [{id, flags, rate, encoding, channels,
addresses ["a.b.c.d.port"], fpp, latency, name}], rx_flows [{id, flags, rate, encoding, slots [[receive
channel ids] per slot], addresses ["a.b.c.d.port" or null], latency, subscription, receiving, aes67
{present, origin, session, media_clock}}], templates [{id, config_flags, manual_flags, name, tx_flow,
tx_device, slots, rate, encoding, latency, status, interfaces [{status, address}], channels [{id, name,
v8, v16}]}].

Receive flows committed (0x3201) are stored without flag 0x001 (a request carries it whenever it
does not ask for a flow subscription; in a reply it marks a flow the device made itself); a
template commit (0x3241) is answered with the templates it changed, as a template reply."""
import json
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crcp_codec as codec  # noqa: E402

MORE_FOLLOW = 0x8112


def emit(obj):
    print(json.dumps(obj, sort_keys=True), flush=True)


def head(data):
    version, size, seqnum, opcode, status = struct.unpack_from(">HHHHH", data, 0)
    return version, size, seqnum, opcode, status


def query_ranges(data):
    if len(data) < 12:
        return []
    count = data[11]
    return [list(struct.unpack_from(">HH", data, 12 + 4 * i)) for i in range(count) if 16 + 4 * i <= len(data)]


def ids_of(ranges, limit):
    """The ids a query range list names under limit, in order."""
    out = []
    for start, end in ranges:
        if start == 0 and end == 0:
            continue
        if start == 0:
            if 1 <= end <= limit:
                out.append(end)
            continue
        last = limit if end == 0 or end > limit else end
        out.extend(range(start, last + 1))
    return out


class Device:
    def __init__(self, spec):
        self.d = spec
        self.d.setdefault("version", codec.CURRENT)
        self.d.setdefault("tx_channels", [])
        self.d.setdefault("rx_channels", [])
        self.d.setdefault("labels", [])
        self.d.setdefault("properties", {})

    def __getitem__(self, key):
        return self.d[key]

    def get(self, key, default=0):
        return self.d.get(key, default)


class Service:
    def __init__(self, device, args):
        self.dev = device
        self.page = args.get("page", 0)
        self.silence = False
        self.hold = False
        self.held = []
        self.node_status = None
        self.errors = {}
        self.other_opcodes = {}
        self.use_second = args.get("second", False)
        self.last = None
        self.last_request = None
        self.unix = args.get("unix")
        if self.unix:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            if os.path.exists(self.unix):
                os.unlink(self.unix)
            self.sock.bind(self.unix)
            self.second = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            print("ready %s" % self.unix, flush=True)
        else:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind(("0.0.0.0" if args.get("any") else "127.0.0.1", args.get("udp", 0)))
            self.second = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.second.bind(("127.0.0.1", 0))
            print("ready %d" % self.sock.getsockname()[1], flush=True)

    # ---- sending ----
    def send(self, data, to, second=False):
        sock = self.second if (second or self.use_second) else self.sock
        try:
            sock.sendto(data, to)
        except OSError as e:
            emit({"dir": "error", "text": str(e)})
            return
        version, size, seqnum, opcode, status = head(data) if len(data) >= 10 else (0, len(data), 0, 0, 0)
        emit({"dir": "out", "opcode": opcode, "seqnum": seqnum, "status": status, "size": len(data),
              "second": bool(second or self.use_second), "hex": data.hex()})

    def finish(self, builder, request, status=1):
        """Stamps the request's seqnum and opcode, the device's version and the status."""
        data = bytearray(builder.packet())
        _, _, seqnum, opcode, _ = head(request)
        struct.pack_into(">HHHH", data, 0, self.dev["version"], len(data), seqnum, opcode)
        struct.pack_into(">H", data, 8, status)
        return bytes(data)

    def head_only(self, request, status):
        b = codec.Builder()
        return self.finish(b, request, status)

    # ---- pages ----
    def paged(self, ids):
        if self.page and len(ids) > self.page:
            return ids[:self.page], MORE_FOLLOW
        return ids, 1

    # ---- handlers ----
    def node_query(self, req):
        if self.node_status is not None:
            return self.head_only(req, self.node_status)
        d = self.dev
        b = codec.build_node_query({
            "version": d["version"], "flags": d.get("flags"), "tx_channels": len(d["tx_channels"]),
            "rx_channels": len(d["rx_channels"]), "tx_aliases": len(d["labels"]),
            "tx_slots": d.get("tx_slots", 16), "rx_slots": d.get("rx_slots", 16),
            "tx_max_bundles": d.get("max_tx_flows", 8), "rx_max_bundles": d.get("max_rx_flows", 8),
            "tx_max_aliases": d.get("max_labels", 0), "tx_max_channel_aliases": 2,
            "interfaces": d.get("interfaces", 1), "status": d.get("node_status", 0),
            "error_flags": d.get("error_flags", 0), "error_fields": d.get("error_fields", 0)})
        return self.finish(b, req)

    def prop_avail(self, req):
        b = codec.Builder()
        b.grow_to(12)
        for i, (key, prop) in enumerate(sorted(self.dev["properties"].items())):
            b.grow_to(12 + 4 * (i + 1))
            at = codec.array_entry(b, i, 4)
            b.u16(at, int(key, 16))
            b.u16(at + 2, prop.get("avail", 3))
        return self.finish(b, req)

    def names(self, req):
        b = codec.Builder()
        b.string(self.dev.get("name", ""))
        return self.finish(b, req)

    def identity(self, req):
        d = self.dev
        b = codec.build_identity({"router": d.get("router", 0x03000000), "second": 0, "name": d.get("name", ""),
                                  "default": d.d.get("default"), "advertised": d.d.get("advertised")})
        data = bytearray(self.finish(b, req))
        struct.pack_into(">H", data, 40, d["version"])
        return bytes(data)

    def tx_channels(self, req):
        chans = self.dev["tx_channels"]
        ids, status = self.paged(ids_of(query_ranges(req), len(chans)))
        entries = []
        for i in ids:
            c = chans[i - 1]
            flags = c.get("flags", 0x0002) | (0x0100 if "level" in c else 0)
            entries.append({"id": i, "flags": flags, "name": c["name"],
                            "format": {"rate": c.get("rate", 48000), "encodings": c.get("encodings", [24]),
                                       "native": c.get("encodings", [24])[0]}})
        b = codec.build_tx_channels({"capacity": len(entries), "entries": entries})
        return self.finish(b, req, status)

    def levels(self, req):
        entries = [{"first": 0, "last": i + 1, "level": c["level"] & 0xFFFF}
                   for i, c in enumerate(self.dev["tx_channels"]) if "level" in c]
        return self.finish(codec.build_dbu({"entries": entries}), req)

    def rx_channels(self, req):
        chans = self.dev["rx_channels"]
        ids, status = self.paged(ids_of(query_ranges(req), len(chans)))
        entries = []
        for i in ids:
            c = chans[i - 1]
            e = {"id": i, "flags": c.get("flags", 0), "status": c.get("status", 0), "name": c.get("name"),
                 "supported": c.get("supported", 1), "active": c.get("active", 0)}
            if c.get("sub_channel") and c.get("sub_device"):
                e["sub_channel"], e["sub_device"] = c["sub_channel"], c["sub_device"]
            entries.append(e)
        b = codec.build_rx_channels({"capacity": len(entries), "entries": entries})
        return self.finish(b, req, status)

    def labels(self, req):
        asked = ids_of(query_ranges(req), self.dev.get("max_labels", 0))
        by_id = {l["id"]: l for l in self.dev["labels"]}
        present = [i for i in asked if i in by_id]
        shown, status = self.paged(present)
        entries = [{"id": i, "channel": by_id[i]["channel"], "label": by_id[i]["name"]} for i in shown]
        b = codec.build_tx_aliases({"capacity": len(entries), "entries": entries})
        return self.finish(b, req, status)

    def prop_entries(self, keys):
        entries = []
        for key in keys:
            prop = self.dev["properties"].get("%04x" % key)
            if prop is None or "value" not in prop:
                continue
            value = prop["value"]
            if key & 0x8000:
                data = value.encode() + b"\0" if isinstance(value, str) else struct.pack(">I", value)
                entries.append({"key": key, "data": data.hex(), "align": 2})
            else:
                entries.append({"key": key, "value": value})
        return entries

    def property_query(self, req):
        keys = codec.read_property_query(codec.Reader(req))["keys"]
        entries = self.prop_entries(keys + [0x8304])
        return self.finish(codec.build_properties({"capacity": len(entries), "entries": entries}), req)

    def property_set(self, req):
        r = codec.Reader(req)
        keys = []
        for e in codec.read_properties(r)["entries"]:
            key = e["key"]
            prop = self.dev["properties"].setdefault("%04x" % key, {"avail": 3})
            if key & 0x8000:
                prop["value"] = r.u32(e["data_at"]) if e.get("data_at") else 0
            else:
                prop["value"] = e["value"]
            keys.append(key)
        entries = self.prop_entries(keys)
        return self.finish(codec.build_properties({"capacity": len(entries), "entries": entries}), req)

    def port_range(self, req):
        low, high = self.dev.get("port_range", [0, 0])
        b = codec.Builder()
        b.grow_to(18)
        b.u16(14, low)
        b.u16(16, high)
        return self.finish(b, req)

    def label_set(self, req):
        """Applies each {id, channel, label}; the reply names the label ids as ranges."""
        labels = {l["id"]: l for l in self.dev["labels"]}
        named = []
        for e in codec.read_tx_aliases(codec.Reader(req))["entries"]:
            lid = e["id"]
            if e["channel"] == 0:
                labels.pop(lid, None)
                named.append(lid)
                continue
            if lid == 0:
                lid = next(i for i in range(1, 65536) if i not in labels)
            labels[lid] = {"id": lid, "channel": e["channel"], "name": e["label"]}
            named.append(self.dev.get("label_reply_id", lid))
        self.dev.d["labels"] = sorted(labels.values(), key=lambda l: l["id"])
        b = codec.build_query_range({"ranges": [[0, i] for i in named if i]})
        return self.finish(b, req)

    def tx_flows(self, req):
        flows = sorted(self.dev.d.get("tx_flows", []), key=lambda f: f["id"])
        ranges = query_ranges(req)
        start = ranges[0][0] if ranges and ranges[0][0] else 1
        chosen, status = self.paged([f for f in flows if f["id"] >= start])
        out = []
        for f in chosen:
            addresses = [[a.rsplit(".", 1)[0], int(a.rsplit(".", 1)[1])] if a else None for a in f.get("addresses", [])]
            out.append({"id": f["id"], "flags": f.get("flags", 0), "rate": f.get("rate", 48000),
                        "encoding": f.get("encoding", 24), "addresses": addresses, "channels": f["channels"],
                        "status": {"status": 1, "fpp": f.get("fpp", 0), "latency": f.get("latency", 0),
                                   "label": f.get("name")}})
        b = codec.build_tx_flows({"version": self.dev["version"], "capacity": len(out), "flows": out})
        for i, f in enumerate(out):  # the codec's builder leaves the flags word 0
            rec = struct.unpack_from(">H", b.b, 12 + 2 * i)[0]
            struct.pack_into(">H", b.b, rec + 2, f["flags"])
        return self.finish(b, req, status)

    def tx_flow_set(self, req):
        flows = {f["id"]: f for f in self.dev.d.get("tx_flows", [])}
        for f in codec.read_tx_flows(codec.Reader(req))["flows"]:
            if f is None:
                continue
            if not f["channels"] and not f["addresses"]:
                flows.pop(f["id"], None)
                continue
            st = f.get("status") or {}
            flows[f["id"]] = {"id": f["id"], "flags": f["flags"] & ~0x04, "rate": f["rate"] or 48000,
                              "encoding": f["encoding"] or 24, "channels": f["channels"],
                              "addresses": [a for a in f["addresses"]], "fpp": st.get("fpp", 0),
                              "latency": st.get("latency", 0), "name": st.get("label")}
        self.dev.d["tx_flows"] = sorted(flows.values(), key=lambda f: f["id"])
        return self.head_only(req, 1)

    def rx_errors(self, req):
        """Flow error statistics: value = (opcode & 0xFF) + entry index, in u16 (flags) or u32."""
        _, _, _, opcode, _ = head(req)
        flows, intfs = self.dev.get("max_rx_flows", 8), self.dev.get("error_interfaces", self.dev.get("interfaces", 1))
        width = 2 if opcode == 0x4000 else 4
        b = codec.Builder()
        b.grow_to(28 + width * flows * intfs)
        b.u16(10, 28)
        b.u16(14, 1)
        b.u16(16, flows)
        b.u16(18, intfs)
        b.u32(20, 7)
        b.u32(24, 9)
        for i in range(flows * intfs):
            (b.u16 if width == 2 else b.u32)(28 + width * i, (opcode & 0xFF) + i)
        return self.finish(b, req)

    def rx_flows(self, req):
        flows = sorted(self.dev.d.get("rx_flows", []), key=lambda f: f["id"])
        ranges = query_ranges(req)
        start = ranges[0][0] if ranges and ranges[0][0] else 1
        chosen, status = self.paged([f for f in flows if f["id"] >= start])
        versioned = self.dev["version"] >= 0x2600
        out = []
        for f in chosen:
            addresses = [[a.rsplit(".", 1)[0], int(a.rsplit(".", 1)[1])] if a else None for a in f.get("addresses", [])]
            flow = {"id": f["id"], "rate": f.get("rate", 48000), "encoding": f.get("encoding", 24),
                    "addresses": addresses, "maps": f.get("slots", []),
                    "width": (len(self.dev["rx_channels"]) + 15) // 16}
            if versioned:
                flow["status"] = {"subscription": f.get("subscription", 1), "receiving": f.get("receiving", 0),
                                  "latency": f.get("latency", 0), "aes67": f.get("aes67")}
            out.append(flow)
        b = codec.build_rx_flows({"version": self.dev["version"], "capacity": len(out), "flows": out})
        for i, f in enumerate(chosen):  # the codec's builder leaves the flags word 0
            rec = struct.unpack_from(">H", b.b, 12 + 2 * i)[0]
            struct.pack_into(">H", b.b, rec + 2, f.get("flags", 0))
        return self.finish(b, req, status)

    def rx_flow_set(self, req):
        flows = {f["id"]: f for f in self.dev.d.get("rx_flows", [])}
        for f in codec.read_rx_flows(codec.Reader(req))["flows"]:
            if f is None:
                continue
            if not f["nslot"] and not f["naddr"]:
                flows.pop(f["id"], None)
                continue
            st = f.get("status")
            old = flows.get(f["id"], {})
            if st is None and old:  # the channels of a manual flow only
                old["slots"] = [m or [] for m in f["maps"]]
                continue
            st = st or {}
            flows[f["id"]] = {"id": f["id"], "flags": f["flags"] & ~0x001, "rate": f["rate"] or 48000,
                              "encoding": f["encoding"] or 24, "slots": [m or [] for m in f["maps"]],
                              "addresses": f["addresses"], "latency": st.get("latency", 0), "subscription": 1,
                              "receiving": sum(1 << k for k, a in enumerate(f["addresses"]) if a),
                              "aes67": st.get("aes67")}
        self.dev.d["rx_flows"] = sorted(flows.values(), key=lambda f: f["id"])
        return self.head_only(req, 1)

    def rx_templates(self, req):
        templates = sorted(self.dev.d.get("templates", []), key=lambda t: t["id"])
        ranges = query_ranges(req)
        start = ranges[0][0] if ranges and ranges[0][0] else 1
        chosen, status = self.paged([t for t in templates if t["id"] >= start])
        # Newest first on the wire: build in reverse so the reply lists them by id.
        b = codec.build_rx_templates({"version": self.dev["version"], "templates": list(reversed(chosen))})
        return self.finish(b, req, status)

    def rx_template_set(self, req):
        templates = {t["id"]: t for t in self.dev.d.get("templates", [])}
        got = codec.read_rx_templates(codec.Reader(req))
        changed = []
        for t in got["templates"]:
            t["channels"] = [dict(e, v8=1) for e in (t["channels"] or [])]
            t["interfaces"] = [i for i in t["interfaces"]]
            templates[t["id"]] = t
            changed.append(t["id"])
        for lst in got["lists"]:
            if lst["flow"] in templates:
                templates[lst["flow"]]["channels"] = [dict(e, v8=1) for e in lst["entries"]]
                changed.append(lst["flow"])
        self.dev.d["templates"] = sorted(templates.values(), key=lambda t: t["id"])
        b = codec.build_rx_templates({"version": self.dev["version"],
                                      "templates": [templates[i] for i in reversed(sorted(set(changed)))]})
        return self.finish(b, req, 1)

    def rx_delete_all(self, req):
        self.dev.d["rx_flows"] = []
        self.dev.d["templates"] = []
        return self.head_only(req, 1)

    def empty_list(self, req):
        b = codec.Builder()
        codec.list_init(b, 0)
        return self.finish(b, req)

    # ---- changes ----
    def subscribe(self, req):
        r = codec.Reader(req)
        for e in codec.read_subscriptions(r)["entries"]:
            if 1 <= e["id"] <= len(self.dev["rx_channels"]):
                c = self.dev["rx_channels"][e["id"] - 1]
                c["sub_channel"], c["sub_device"] = e["channel"], e["device"]
        return self.head_only(req, 1)

    def unsubscribe(self, req):
        for i in ids_of(query_ranges(req), len(self.dev["rx_channels"])):
            c = self.dev["rx_channels"][i - 1]
            c.pop("sub_channel", None)
            c.pop("sub_device", None)
        return self.head_only(req, 1)

    def relabel(self, req):
        for e in codec.read_relabel(codec.Reader(req))["entries"]:
            if 1 <= e["id"] <= len(self.dev["rx_channels"]):
                self.dev["rx_channels"][e["id"] - 1]["name"] = e["name"]
        return self.head_only(req, 1)

    def rx_mute(self, req, muted):
        for i in ids_of(query_ranges(req), len(self.dev["rx_channels"])):
            c = self.dev["rx_channels"][i - 1]
            c["flags"] = (c.get("flags", 0) & ~0x10) | (0x10 if muted else 0)
        return self.head_only(req, 1)

    def tx_flag(self, req, bit, on):
        for i in ids_of(query_ranges(req), len(self.dev["tx_channels"])):
            c = self.dev["tx_channels"][i - 1]
            c["flags"] = (c.get("flags", 0x0002) & ~bit) | (bit if on else 0)
        return self.head_only(req, 1)

    def answer(self, req):
        _, _, _, opcode, _ = head(req)
        if opcode in self.other_opcodes:
            data = bytearray(self.head_only(req, 1))
            struct.pack_into(">H", data, 6, self.other_opcodes[opcode])
            return bytes(data)
        if opcode in self.errors:
            return self.head_only(req, self.errors[opcode])
        table = {
            0x1000: self.node_query, 0x1002: self.names, 0x1003: self.identity, 0x1102: self.prop_avail,
            0x2000: self.tx_channels, 0x2032: self.levels, 0x3000: self.rx_channels, 0x2010: self.labels,
            0x2011: self.label_set, 0x1100: self.property_query, 0x1101: self.property_set, 0x3300: self.port_range,
            0x4000: self.rx_errors, 0x4010: self.rx_errors, 0x4011: self.rx_errors, 0x4012: self.rx_errors,
            0x4013: self.rx_errors, 0x4020: self.rx_errors,
            0x2200: self.tx_flows, 0x2201: self.tx_flow_set, 0x3200: self.rx_flows, 0x3201: self.rx_flow_set, 0x3202: self.rx_delete_all,
            0x3240: self.rx_templates, 0x3241: self.rx_template_set,
            0x3010: self.subscribe, 0x3014: self.unsubscribe, 0x3001: self.relabel,
            0x3030: lambda r: self.rx_mute(r, False), 0x3031: lambda r: self.rx_mute(r, True),
            0x2020: lambda r: self.tx_flag(r, 0x0002, True), 0x2021: lambda r: self.tx_flag(r, 0x0002, False),
            0x2030: lambda r: self.tx_flag(r, 0x0008, False), 0x2031: lambda r: self.tx_flag(r, 0x0008, True),
        }
        handler = table.get(opcode)
        return handler(req) if handler else self.head_only(req, 1)

    def receive(self):
        data, sender = self.sock.recvfrom(65535)
        self.last = sender
        if len(data) < 10:
            emit({"dir": "in", "size": len(data), "hex": data.hex()})
            return
        self.last_request = data
        _, _, seqnum, opcode, status = head(data)
        line = {"dir": "in", "opcode": opcode, "seqnum": seqnum, "status": status, "size": len(data),
                "ranges": query_ranges(data), "count": data[11] if len(data) >= 12 else 0, "hex": data.hex()}
        if opcode == 0x2201:
            line["flows"] = [f["id"] if f else None for f in codec.read_tx_flows(codec.Reader(data))["flows"]]
        elif opcode == 0x3201:
            line["flows"] = [f["id"] if f else None for f in codec.read_rx_flows(codec.Reader(data))["flows"]]
        elif opcode == 0x3241:
            got = codec.read_rx_templates(codec.Reader(data))
            line["flows"] = [t["id"] for t in got["templates"]] + [lst["flow"] for lst in got["lists"]]
            line["channels"] = sum(len(t["channels"] or []) for t in got["templates"]) + \
                sum(len(lst["entries"]) for lst in got["lists"])
        emit(line)
        if self.silence:
            return
        if self.hold:
            self.held.append((data, sender))
            return
        self.reply(data, sender)

    def reply(self, data, sender):
        try:
            answer = self.answer(data)
        except Exception as e:  # a request the simulation cannot take stays unanswered, logged
            emit({"dir": "error", "text": repr(e)})
            return
        self.send(answer, sender)

    # ---- commands ----
    def command(self, words):
        name = words[0]
        if name in ("silence", "hold", "second"):
            on = words[1] == "on"
            if name == "silence":
                self.silence = on
            elif name == "hold":
                self.hold = on
            else:
                self.use_second = on
            return "ok %s" % name
        if name == "release":
            held, self.held = self.held, []
            for data, sender in held:
                self.reply(data, sender)
            return "ok released %d" % len(held)
        if name == "node-status":
            self.node_status = None if words[1] == "none" else int(words[1], 16)
            return "ok node-status"
        if name in ("error", "opcode"):
            table = self.errors if name == "error" else self.other_opcodes
            opcode = int(words[1], 16)
            if words[2] == "none":
                table.pop(opcode, None)
            else:
                table[opcode] = int(words[2], 16)
            return "ok %s" % name
        if name == "page":
            self.page = int(words[1])
            return "ok page"
        if name == "set":
            self.dev.d[words[1]] = json.loads(" ".join(words[2:]))
            return "ok set"
        if name == "raw":
            if self.last:
                self.send(bytes.fromhex(words[1]), self.last)
            return "ok raw"
        if name == "forge":
            if self.last is None or self.last_request is None:
                return "ok nothing"
            forged = bytearray(self.head_only(self.last_request, int(words[2], 16)))
            struct.pack_into(">H", forged, 6, int(words[1], 16))
            self.send(bytes(forged), self.last, second=True)
            return "ok forge"
        return "unknown %s" % name

    def run(self):
        while True:
            ready, _, _ = select.select([self.sock, sys.stdin], [], [])
            if self.sock in ready:
                self.receive()
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line:
                    return 0
                words = line.split()
                if not words:
                    continue
                if words[0] == "quit":
                    return 0
                print(self.command(words), flush=True)


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    with open(argv[0]) as f:
        device = Device(json.load(f))
    args = {}
    i = 1
    while i < len(argv):
        if argv[i] == "--unix":
            args["unix"] = argv[i + 1]
            i += 2
        elif argv[i] == "--udp":
            args["udp"] = int(argv[i + 1])
            i += 2
        elif argv[i] == "--page":
            args["page"] = int(argv[i + 1])
            i += 2
        elif argv[i] == "--second":
            args["second"] = True
            i += 1
        elif argv[i] == "--any":
            args["any"] = True
            i += 1
        else:
            print("unknown argument %s" % argv[i], file=sys.stderr)
            return 2
    service = Service(device, args)
    try:
        return service.run()
    finally:
        if service.unix and os.path.exists(service.unix):
            os.unlink(service.unix)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
