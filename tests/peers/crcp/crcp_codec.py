#!/usr/bin/env python3
"""Routing-control messages (crcp) in generic control packets, version 1 (ngcp): a codec of the head
and the message bodies, written from the message tables with the standard library only.

Usage:
  crcp_codec.py build KIND JSON      prints the packet built from the parameters as hex
  crcp_codec.py read KIND HEX        prints what the packet holds as JSON
  crcp_codec.py check KIND HEX JSON  compares another reader's JSON with this one's; prints "ok"
  crcp_codec.py check-lines          the same for lines "KIND HEX JSON" on standard input; prints
                                     "ok N" or the first line that differs

Packets are built into zeroed bytes, so pad bytes are zero. Every field is big-endian; offsets are
from the packet's first byte; heap items are placed at the next multiple of their alignment."""
import json
import struct
import sys

CURRENT = 0x271E


class Builder:
    def __init__(self, version=CURRENT, seqnum=0, opcode=0, status=0):
        self.b = bytearray(struct.pack(">HHHHH", version, 10, seqnum, opcode, status))

    def grow_to(self, size):
        if len(self.b) < size:
            self.b.extend(bytes(size - len(self.b)))

    def place(self, length, align):
        step = 1 << align
        while len(self.b) % step:
            self.b.append(0)
        at = len(self.b)
        self.b.extend(bytes(length))
        return at

    def u8(self, at, v):
        self.b[at] = v & 0xFF

    def u16(self, at, v):
        struct.pack_into(">H", self.b, at, v & 0xFFFF)

    def u32(self, at, v):
        struct.pack_into(">I", self.b, at, v & 0xFFFFFFFF)

    def u64(self, at, v):
        struct.pack_into(">Q", self.b, at, v)

    def string(self, text):
        data = text.encode() + b"\0"
        at = self.place(len(data), 0)
        self.b[at:at + len(data)] = data
        return at

    def packet(self):
        struct.pack_into(">H", self.b, 2, len(self.b))
        return bytes(self.b)


class Reader:
    def __init__(self, data):
        self.d = data
        self.size = struct.unpack_from(">H", data, 2)[0] if len(data) >= 4 else 0

    def version(self):
        return struct.unpack_from(">H", self.d, 0)[0]

    def has(self, at, width):
        return at + width <= self.size

    def u8(self, at):
        return self.d[at] if self.has(at, 1) else 0

    def u16(self, at):
        return struct.unpack_from(">H", self.d, at)[0] if self.has(at, 2) else 0

    def s16(self, at):
        return struct.unpack_from(">h", self.d, at)[0] if self.has(at, 2) else 0

    def u32(self, at):
        return struct.unpack_from(">I", self.d, at)[0] if self.has(at, 4) else 0

    def u64(self, at):
        return struct.unpack_from(">Q", self.d, at)[0] if self.has(at, 8) else 0

    def resolve(self, offset, lower=10, align=0, minimum=1):
        """The offset when lower <= offset < size, minimum bytes remain and it is aligned."""
        lower = max(lower, 10)
        if offset == 0 or offset < lower or offset >= self.size:
            return None
        if self.size - offset < minimum or offset % (1 << align):
            return None
        return offset

    def string(self, offset, lower=10):
        at = self.resolve(offset, lower)
        if at is None:
            return None
        end = self.d.find(b"\0", at, self.size)
        if end < 0:
            return None
        return self.d[at:end].decode("latin-1")

    def block(self, offset, lower=10):
        """An extensible block: 2-aligned, its words within the packet."""
        at = self.resolve(offset, lower, 1, 2)
        if at is None or at + 2 * self.d[at] > self.size:
            return None
        return at

    def word(self, block, index):
        return self.u16(block + 2 * index) if block is not None and index < self.d[block] else 0


# Array messages: capacity at 10, count at 11, entries from 12.
def array_init(b, capacity, entry):
    b.grow_to(12 + capacity * entry)
    b.u8(10, capacity)


def array_entry(b, index, entry):
    b.u8(11, index + 1)
    return 12 + index * entry


def array_entries(r, entry):
    count = r.u8(11) if r.size >= 12 else 0
    lower = 12 + count * entry
    return [12 + i * entry for i in range(count) if 12 + (i + 1) * entry <= r.size], lower


# Channel formats and socket addresses.
def format_long(b, fmt):
    encodings = fmt["encodings"]
    n = len(encodings)
    at = b.place(14 + 2 * n, 2)
    b.u32(at, fmt["rate"])
    b.u8(at + 4, n)
    b.u8(at + 5, n)
    for i, e in enumerate(encodings):
        b.u16(at + 6 + 2 * i, e)
    footer = at + 6 + 2 * n
    b.u8(footer, 4)
    b.u16(footer + 2, fmt.get("native", 0))
    b.u16(footer + 4, fmt.get("pcm_native", 0))
    b.u16(footer + 6, fmt.get("pcm_map", 0))
    return at


def format_read(r, at):
    n = r.d[at + 4]
    room = n if n else 1
    count = r.d[at + 5]
    encodings = [r.u16(at + 6 + 2 * i) for i in range(min(count, room))]
    footer = at + 6 + 2 * n
    return {"rate": r.u32(at), "count": count, "encodings": encodings,
            "native": r.u16(footer + 2) if n else 0, "pcm_native": r.u16(footer + 4) if n else 0,
            "pcm_map": r.u16(footer + 6) if n else 0}


def format_resolve(r, offset, lower):
    at = r.resolve(offset, lower, 2, 8)
    if at is None:
        return None
    n = r.d[at + 4]
    length = 14 + 2 * n if n else 8
    return at if at + length <= r.size else None


def inet(b, text, port):
    at = b.place(8, 2)
    b.u8(at, 8)
    b.u8(at + 1, 2)
    b.u16(at + 2, port)
    b.b[at + 4:at + 8] = bytes(int(x) for x in text.split("."))
    return at


def sockaddr_read(r, offset, lower):
    at = r.resolve(offset, lower, 2, 2)
    if at is None:
        return None
    length, family = r.d[at], r.d[at + 1]
    need = {2: 8, 6: 20}.get(family, 2)
    if length < need or at + length > r.size:
        return None
    if family == 2:
        return "%d.%d.%d.%d.%d" % (r.d[at + 4], r.d[at + 5], r.d[at + 6], r.d[at + 7], r.u16(at + 2))
    if family == 6:
        return ":".join("%x" % r.u16(at + 4 + 2 * i) for i in range(8)) + ".%d" % r.u16(at + 2)
    return "<unknown>"


# Bodies.
def build_query_range(p):
    b = Builder(opcode=p.get("opcode", 0x2000))
    b.grow_to(12)
    for i, (s, e) in enumerate(p["ranges"]):
        b.grow_to(12 + 4 * (i + 1))
        b.u8(11, i + 1)
        b.u16(12 + 4 * i, s)
        b.u16(14 + 4 * i, e)
    return b


def read_query_range(r):
    count = r.u8(11)
    want = 12 + 4 * count
    status = 0x0022 if r.size < 12 or r.size < want else (0x0023 if r.size > want else 0x0001)
    ranges = [[r.u16(12 + 4 * i), r.u16(14 + 4 * i)] for i in range(count) if 16 + 4 * i <= r.size]
    return {"status": status, "ranges": ranges}


def build_tx_channels(p):
    b = Builder(opcode=0x2000)
    array_init(b, p["capacity"], 8)
    for i, e in enumerate(p["entries"]):
        fmt = format_long(b, e["format"])
        name = b.string(e["name"])
        at = array_entry(b, i, 8)
        b.u16(at, e["id"])
        b.u16(at + 2, e["flags"])
        b.u16(at + 4, fmt)
        b.u16(at + 6, name)
    return b


def read_tx_channels(r):
    entries, lower = array_entries(r, 8)
    out = []
    for at in entries:
        fmt = format_resolve(r, r.u16(at + 4), lower)
        out.append({"id": r.u16(at), "flags": r.u16(at + 2), "name": r.string(r.u16(at + 6), lower),
                    "format": format_read(r, fmt) if fmt is not None else None})
    return {"entries": out}


def build_tx_aliases(p):
    b = Builder(opcode=0x2011)
    array_init(b, p["capacity"], 6)
    for i, e in enumerate(p["entries"]):
        text = b.string(e["label"]) if e["channel"] and e.get("label") is not None else 0
        at = array_entry(b, i, 6)
        b.u16(at, e["id"])
        b.u16(at + 2, e["channel"])
        b.u16(at + 4, text)
    return b


def read_tx_aliases(r):
    entries, lower = array_entries(r, 6)
    count = r.u8(11) if r.size >= 12 else 0
    out = [{"id": r.u16(at), "channel": r.u16(at + 2), "label": r.string(r.u16(at + 4), lower)} for at in entries]
    valid = r.size >= 12 and r.size >= 12 + 6 * count and all(
        r.u16(at + 4) == 0 or e["label"] is not None for at, e in zip(entries, out))
    return {"valid": 1 if valid else 0, "entries": out}


def build_dbu(p):
    b = Builder(opcode=0x2033)
    b.grow_to(12)
    for i, e in enumerate(p["entries"]):
        b.grow_to(12 + 6 * (i + 1))
        at = array_entry(b, i, 6)
        b.u16(at, e["first"])
        b.u16(at + 2, e["last"])
        b.u16(at + 4, e["level"])
    return b


def read_dbu(r):
    entries, _ = array_entries(r, 6)
    return {"entries": [{"first": r.u16(at), "last": r.u16(at + 2), "level": r.s16(at + 4)} for at in entries]}


def build_rx_channels(p):
    b = Builder(opcode=0x3000)
    array_init(b, p["capacity"], 20)
    for i, e in enumerate(p["entries"]):
        at = array_entry(b, i, 20)
        b.u16(at, e["id"])
        b.u16(at + 2, e["flags"])
        b.u16(at + 14, e["status"])
        for field, key in ((10, "name"), (6, "sub_channel"), (8, "sub_device")):
            if e.get(key) is not None:
                b.u16(at + field, b.string(e[key]))
        b.u8(at + 12, e["supported"])
        b.u8(at + 13, e["active"])
        width = e["supported"].bit_length()
        for intf, status in e.get("conn", []):
            if not struct.unpack_from(">H", b.b, at + 16)[0]:
                b.u16(at + 16, b.place(width, 0))
            b.u8(struct.unpack_from(">H", b.b, at + 16)[0] + intf, status)
        if e.get("physical") is not None:
            block = b.place(8, 2)
            b.u8(block, 4)
            b.u16(block + 4, e["physical"])
            b.u16(at + 18, block)
        if e.get("dbu") is not None:
            block = struct.unpack_from(">H", b.b, at + 18)[0]
            if not block:
                block = b.place(4, 2)
                b.u8(block, 2)
                b.u16(at + 18, block)
            b.u16(block + 2, e["dbu"])
    return b


def read_rx_channels(r):
    entries, lower = array_entries(r, 20)
    out = []
    for at in entries:
        supported = r.u8(at + 12)
        width = supported.bit_length()
        conn_at = r.resolve(r.u16(at + 16), lower, 0, width) if width else None
        block = r.block(r.u16(at + 18), lower)
        length = r.d[block] if block is not None else 0
        out.append({"id": r.u16(at), "flags": r.u16(at + 2), "status": r.u16(at + 14),
                    "name": r.string(r.u16(at + 10), lower), "sub_channel": r.string(r.u16(at + 6), lower),
                    "sub_device": r.string(r.u16(at + 8), lower), "supported": supported,
                    "active": r.u8(at + 13),
                    "conn": [r.d[conn_at + i] if supported >> i & 1 else 255 for i in range(width)]
                    if conn_at is not None else None,
                    "dbu": struct.unpack(">h", struct.pack(">H", r.word(block, 1)))[0] if length > 1 else None,
                    "physical": r.word(block, 2) if length > 2 else None})
    return {"entries": out}


def build_subscriptions(p):
    b = Builder(opcode=0x3010)
    array_init(b, p["capacity"], 6)
    known = []
    for i, e in enumerate(p["entries"]):
        offsets = []
        for text in (e.get("channel"), e.get("device")):
            if not text:
                offsets.append(0)
                continue
            found = [o for t, o in known if t.lower() == text.lower()]
            if found:
                offsets.append(found[0])
            else:
                o = b.string(text)
                known.append((text, o))
                offsets.append(o)
        at = array_entry(b, i, 6)
        b.u16(at, e["id"])
        b.u16(at + 2, offsets[0])
        b.u16(at + 4, offsets[1])
    return b


def read_subscriptions(r):
    entries, lower = array_entries(r, 6)
    return {"entries": [{"id": r.u16(at), "channel": r.string(r.u16(at + 2), lower),
                         "device": r.string(r.u16(at + 4), lower)} for at in entries]}


def build_relabel(p):
    b = Builder(opcode=0x3001)
    array_init(b, p["capacity"], 4)
    for i, e in enumerate(p["entries"]):
        name = b.string(e["name"]) if e.get("name") is not None else 0
        at = array_entry(b, i, 4)
        b.u16(at, e["id"])
        b.u16(at + 2, name)
    return b


def read_relabel(r):
    entries, lower = array_entries(r, 4)
    return {"entries": [{"id": r.u16(at), "name": r.string(r.u16(at + 2), lower)} for at in entries]}


NODE_FIELDS = ["flags", "tx_channels", "rx_channels", "tx_aliases", "tx_slots", "rx_slots", "tx_max_bundles",
               "rx_max_bundles", "tx_max_aliases", "tx_max_channel_aliases", "interfaces"]


def build_node_query(p):
    b = Builder(version=p["version"], opcode=0x1000, status=1)
    b.grow_to(44)
    for i, key in enumerate(NODE_FIELDS):
        b.u16(10 + 2 * i, p[key])
    b.u32(32, p["status"])
    b.u16(36, p.get("error_flags", 0))
    b.u16(38, p.get("error_fields", 0))
    return b


def read_node_query(r):
    v = r.version()
    out = {key: r.u16(10 + 2 * i) if i < 6 or v >= 0x2600 else 0 for i, key in enumerate(NODE_FIELDS)}
    out["status"] = r.u32(32) if v > 0x2702 else 0
    out["error_flags"] = r.u16(36) if v > 0x2710 else 0
    out["error_fields"] = r.u16(38) if v > 0x2710 else 0
    return out


def build_node_relabel(p):
    b = Builder(opcode=0x1001)
    b.string(p["name"])
    return b


def read_node_relabel(r):
    return {"name": r.string(10)}


def build_identity(p):
    b = Builder(opcode=0x1003, status=1)
    b.grow_to(108)
    b.u16(14, 32)
    b.u8(32, 4)
    b.u32(36, p["router"])
    b.u16(40, CURRENT)
    b.u16(42, p["second"])
    b.u16(12, 20)
    b.u8(20, 5)
    name = p["name"].encode()
    b.b[44:44 + len(name)] = name
    b.u16(22, 44)
    default = p.get("default")
    if default == "=name":
        b.u16(24, 44)
    elif default is not None:
        b.b[76:76 + len(default)] = default.encode()
        b.u16(24, 76)
    advertised = p.get("advertised")
    if advertised == "=name":
        b.u16(26, 44)
    elif advertised is not None:
        b.u16(26, b.string(advertised))
    if p.get("domain") is not None:
        b.u16(28, b.string(p["domain"]))
    for field, key in ((16, "info"), (18, "debug")):
        if p.get(key):
            b.u16(field, b.string(p[key]))
    return b


def read_identity(r):
    names = r.resolve(r.u16(12), 20, 1, 10)
    names = r.block(names, 20) if names is not None else None
    versions = r.resolve(r.u16(14), 20, 1, 12)
    length = r.d[names] if names is not None else 0
    return {"names_length": length,
            "name": r.string(r.word(names, 1), 20) if names is not None else None,
            "default": r.string(r.word(names, 2), 20) if names is not None else None,
            "advertised": r.string(r.word(names, 3), 20) if names is not None else None,
            "domain": r.string(r.word(names, 4), 20) if length >= 5 else None,
            "info": r.string(r.u16(16), 20), "debug": r.string(r.u16(18), 20),
            "router": r.u32(versions + 4) if versions is not None else 0,
            "native": r.u16(versions + 8) if versions is not None else 0}


def build_addr_list(p):
    b = Builder(opcode=0)
    n = p["n"]
    b.grow_to(12 + 2 * n)
    b.u8(10, n)
    for i, (text, port) in enumerate(p["addresses"]):
        at = inet(b, text, port)
        b.u8(11, i + 1)
        b.u16(12 + 2 * i, at)
    return b


def read_addr_list(r):
    at = r.resolve(10, 10, 1, 2)
    if at is None or 12 + 2 * r.d[11] > r.size:
        return {"count": 0, "addresses": []}
    count = r.d[11]
    lower = 12 + 2 * count
    return {"count": count, "addresses": [sockaddr_read(r, r.u16(12 + 2 * i), lower) for i in range(count)]}


def build_reload(p):
    b = Builder(opcode=0)
    top = b.place(6, 1)
    b.u8(top, 2)
    for k, key in enumerate(("list1", "list2")):
        values = p[key]
        at = b.place(2 + 2 * len(values), 1)
        b.u8(at, len(values))
        b.u8(at + 1, len(values))
        for i, v in enumerate(values):
            b.u16(at + 2 + 2 * i, v)
        b.u16(top + 2 + 2 * k, at)
    b.u8(top + 1, 2)
    return b


def read_reload(r):
    def values(offset):
        at = r.resolve(offset, 10, 1, 2)
        if at is None or at + 2 + 2 * r.d[at + 1] > r.size:
            return None
        return [r.u16(at + 2 + 2 * i) for i in range(r.d[at + 1])]
    top = r.resolve(10, 10, 1, 2)
    if top is None or r.d[11] < 2 or 12 + 2 * r.d[11] > r.size:
        return {"result": 4}
    first, second = values(r.u16(12)), values(r.u16(14))
    if first is None or second is None:
        return {"result": 4}
    return {"result": 0, "list1": first, "list2": second}


def build_soft_limits(p):
    b = Builder(opcode=0)
    b.grow_to(32)
    b.u16(12, 16)
    b.u32(16, p["valid"] & 7)
    b.u32(20, p["mask"] & 7)
    b.u16(24, p["first"])
    b.u16(26, p["second"])
    b.u32(28, p["third"])
    return b


def read_soft_limits(r):
    if r.size <= 14:
        return {"found": 0}
    at = r.resolve(r.u16(12), 14, 2, 4)
    if at is None:
        return {"found": 0}
    room = r.size - at
    valid = r.u32(at)
    return {"found": 1, "valid": valid, "mask": r.u32(at + 4) if room >= 8 else 0,
            "first": r.u16(at + 8) if valid & 1 and room >= 10 else 0,
            "second": r.u16(at + 10) if valid & 2 and room >= 12 else 0,
            "third": r.u32(at + 12) if valid & 4 and room >= 16 else 0}


def build_error_query(p):
    b = Builder(opcode=p.get("opcode", 0x4000))
    b.grow_to(16)
    b.u16(10, p["flag"])
    b.u16(12, 1)
    return b


def read_error_query(r):
    return {"flag": r.u16(10), "one": r.u16(12), "zero": r.u16(14)}


def aes67_write(b, present, info):
    length = 16 if present & ~3 == 0 else 28
    at = b.place(length, 2)
    b.u8(at, length // 2)
    if present & 1:
        b.b[at + 4:at + 8] = bytes(int(x) for x in info["origin"].split("."))
    if present & 2:
        b.u64(at + 8, info["session"])
    if present & 4:
        b.u64(at + 16, info["second"])
    if present & 8:
        b.u32(at + 24, info["media_clock"])
    b.u16(at + 2, present)
    return at


def aes67_read(r, offset):
    at = r.block(offset, 10) if offset else None
    if at is None or r.d[at] <= 1:
        return None
    n = 2 * r.d[at]
    present = r.u16(at + 2)
    out = {"present": 0}
    if present & 1 and n >= 8:
        out["origin"] = "%d.%d.%d.%d" % tuple(r.d[at + 4:at + 8])
        out["present"] |= 1
    if present & 2 and n >= 16:
        out["session"] = r.u64(at + 8)
        out["present"] |= 2
    if present & 4 and n >= 24:
        out["second"] = r.u64(at + 16)
        out["present"] |= 4
    if present & 8 and n >= 28:
        out["media_clock"] = r.u32(at + 24)
        out["present"] |= 8
    return out


def list_init(b, capacity):
    array_init(b, capacity, 2)


def build_tx_flows(p):
    b = Builder(version=p["version"], opcode=0x2200, status=1)
    list_init(b, p["capacity"])
    for i, f in enumerate(p["flows"]):
        a, c = len(f["addresses"]), len(f["channels"])
        rec = b.place(18 + 2 * (a + c), 2)
        b.u16(array_entry(b, i, 2), rec)
        b.u16(rec, f["id"])
        if a or c:
            b.u32(rec + 4, f["rate"])
            b.u16(rec + 10, f["encoding"])
            b.u16(rec + 12, a)
            b.u16(rec + 14, c)
        for k, addr in enumerate(f["addresses"]):
            if addr:
                text, port = addr
                b.u16(rec + 16 + 2 * k, inet(b, text, port))
        for k, ch in enumerate(f["channels"]):
            b.u16(rec + 16 + 2 * (a + k), ch)
        s = f.get("status")
        if s is not None:
            block = b.place(20, 2)
            b.u8(block, 10)
            b.u16(rec + 16 + 2 * (a + c), block)
            b.u16(block + 2, s["status"])
            b.u16(block + 8, s["fpp"])
            b.u32(block + 12, s["latency"])
            if s.get("dest"):
                b.u16(block + 4, b.string(s["dest"][0]))
                b.u16(block + 6, b.string(s["dest"][1]))
            if s.get("label") is not None:
                b.u16(block + 10, b.string(s["label"]))
            if s.get("aes67") is not None:
                b.u16(block + 16, 3)
                b.u16(block + 18, aes67_write(b, s["aes67"]["present"], s["aes67"]))
    return b


def flow_records(r, fixed, minimum):
    count = r.u8(11) if r.size >= 12 else 0
    lower = 12 + 2 * count
    out = []
    for i in range(count):
        if 14 + 2 * i > r.size:
            out.append(None)
            continue
        rec = r.resolve(r.u16(12 + 2 * i), lower, 2, minimum)
        if rec is None or rec + fixed + 2 * (r.u16(rec + 12) + r.u16(rec + 14)) > r.size or r.d[rec + 8]:
            out.append(None)
            continue
        out.append(rec)
    return out, lower, count


def flows_valid(r, fixed, recs, count, with_status):
    if r.size < 12 or r.size < 12 + 2 * count:
        return 0
    for i, rec in enumerate(recs):
        if r.u16(12 + 2 * i) == 0:
            continue
        if rec is None:
            return 0
        if rec + fixed + 2 * (r.u16(rec + 12) + r.u16(rec + 14)) + (2 if with_status else 0) > r.size:
            return 0
    return 1


def read_tx_flows(r):
    recs, lower, count = flow_records(r, 16, 16)
    flows = []
    for rec in recs:
        if rec is None:
            flows.append(None)
            continue
        a, c = r.u16(rec + 12), r.u16(rec + 14)
        status = None
        field = rec + 16 + 2 * (a + c)
        if r.version() > 0x2600 and field + 2 <= r.size:
            block = r.block(r.u16(field), lower)
            if block is not None:
                def text(word):
                    return r.string(r.word(block, word), lower)
                cls = r.word(block, 8)
                status = {"status": r.word(block, 1), "fpp": r.word(block, 4),
                          "latency": (r.word(block, 6) << 16 | r.word(block, 7)) if r.d[block] > 7 else 0,
                          "dest": [text(2), text(3)], "label": text(5), "flow_class": cls,
                          "aes67": aes67_read(r, r.word(block, 9)) if cls == 3 else None}
        flows.append({"id": r.u16(rec), "flags": r.u16(rec + 2), "rate": r.u32(rec + 4),
                      "encoding": r.u16(rec + 10), "naddr": a, "nchan": c,
                      "addresses": [sockaddr_read(r, r.u16(rec + 16 + 2 * k), lower) if r.u16(rec + 16 + 2 * k)
                                    else None for k in range(a)],
                      "channels": [r.u16(rec + 16 + 2 * (a + k)) for k in range(c)], "status": status})
    return {"valid": flows_valid(r, 16, recs, count, r.version() > 0x2600), "flows": flows}


def build_rx_flows(p):
    b = Builder(version=p["version"], opcode=0x3200, status=1)
    list_init(b, p["capacity"])
    for i, f in enumerate(p["flows"]):
        a, s, w = len(f["addresses"]), len(f["maps"]), f["width"]
        rec = b.place(20 + 2 * (a + s), 2)
        b.u16(array_entry(b, i, 2), rec)
        b.u16(rec, f["id"])
        if a or s:
            b.u16(rec + 12, a)
            b.u16(rec + 14, s)
            b.u16(rec + 16, w)
            b.u32(rec + 4, f["rate"])
            b.u16(rec + 10, f["encoding"])
        if s and w:
            maps = b.place(2 * s * w, 1)
            for k in range(s):
                b.u16(rec + 18 + 2 * (a + k), maps + 2 * w * k)
        for k, addr in enumerate(f["addresses"]):
            if addr:
                b.u16(rec + 18 + 2 * k, inet(b, addr[0], addr[1]))
        for k, channels in enumerate(f["maps"]):
            at = struct.unpack_from(">H", b.b, rec + 18 + 2 * (a + k))[0]
            for ch in channels:
                word = at + 2 * ((ch - 1) // 16)
                b.u16(word, struct.unpack_from(">H", b.b, word)[0] | 1 << ((ch - 1) % 16))
        st = f.get("status")
        if st is not None:
            block = b.place(16, 2)
            b.u8(block + 4, 8)
            b.u16(rec + 18 + 2 * (a + s), block)
            b.u16(block, st["subscription"])
            b.u16(block + 2, st["receiving"])
            b.u32(block + 8, st["latency"])
            if st.get("aes67") is not None:
                b.u16(block + 12, 3)
                b.u16(block + 14, aes67_write(b, st["aes67"]["present"], st["aes67"]))
    return b


def read_rx_flows(r):
    recs, lower, count = flow_records(r, 18, 20)
    flows = []
    for rec in recs:
        if rec is None:
            flows.append(None)
            continue
        a, s, w = r.u16(rec + 12), r.u16(rec + 14), r.u16(rec + 16)
        maps = []
        for k in range(s):
            at = r.resolve(r.u16(rec + 18 + 2 * (a + k)), lower, 1, 2 * w) if w else None
            maps.append(None if at is None else
                        [c for c in range(1, 16 * w + 1) if r.u16(at + 2 * ((c - 1) // 16)) >> ((c - 1) % 16) & 1])
        status = None
        field = rec + 18 + 2 * (a + s)
        if r.version() >= 0x2600 and field + 2 <= r.size:
            block = r.resolve(r.u16(field), lower, 2, 12)
            if block is not None and not (r.d[block + 4] >= 8 and block + 2 * r.d[block + 4] > r.size):
                cls = r.u16(block + 12) if r.d[block + 4] >= 8 else 0
                status = {"subscription": r.u16(block), "receiving": r.u16(block + 2), "latency": r.u32(block + 8),
                          "flow_class": cls, "aes67": aes67_read(r, r.u16(block + 14)) if cls == 3 else None}
        flows.append({"id": r.u16(rec), "flags": r.u16(rec + 2), "rate": r.u32(rec + 4), "encoding": r.u16(rec + 10),
                      "naddr": a, "nslot": s, "width": w,
                      "addresses": [sockaddr_read(r, r.u16(rec + 18 + 2 * k), lower) if r.u16(rec + 18 + 2 * k)
                                    else None for k in range(a)],
                      "maps": maps, "status": status})
    return {"valid": flows_valid(r, 18, recs, count, r.version() >= 0x2600), "flows": flows}


def build_template_chans(p):
    b = Builder(opcode=0x3241)
    b.grow_to(18)
    b.u8(10, 8)
    known = []
    for lst in p["lists"]:
        n = len(lst["entries"])
        at = b.place(8 + 8 * n, 1)
        b.u16(at, lst["flow"])
        b.u16(at + 4, n)
        for i, e in enumerate(lst["entries"]):
            entry = at + 8 + 8 * i
            b.u16(entry, e["id"])
            b.u8(entry + 3, e["v8"])
            b.u16(entry + 4, e["v16"])
            name = e["name"]
            if name:
                found = [o for t, o in known if t.lower() == name.lower()]
                offset = found[0] if found else b.string(name)
                if not found:
                    known.append((name, offset))
                b.u16(entry + 6, offset)
        b.u16(at + 2, struct.unpack_from(">H", b.b, 14)[0])
        b.u16(14, at)
    return b


def read_template_chans(r):
    lists = []
    offset = r.u16(14)
    for _ in range(64):
        at = r.resolve(offset, 18, 1, 8)
        if at is None:
            break
        lst = read_chan_list(r, at)
        lists.append(lst)
        if lst is None:
            break
        offset = r.u16(at + 2)
    return {"lists": lists}


def chan_list(b, flow, entries, name):
    """A template channel list (2-aligned): flow id, next, count, then {id, 0, v8, v16, name}."""
    at = b.place(8 + 8 * len(entries), 1)
    b.u16(at, flow)
    b.u16(at + 4, len(entries))
    for i, e in enumerate(entries):
        entry = at + 8 + 8 * i
        b.u16(entry, e["id"])
        b.u8(entry + 3, e.get("v8", 0))
        b.u16(entry + 4, e.get("v16", 0))
        b.u16(entry + 6, name(e.get("name")))
    return at


def build_rx_templates(p):
    """Flow templates (each with its channel list when "channels" is given) and unattached lists."""
    b = Builder(version=p.get("version", CURRENT), opcode=0x3240, status=1)
    b.grow_to(18)
    b.u8(10, 8)
    stored = {}

    def name(text):
        if not text:
            return 0
        if text.lower() not in stored:
            stored[text.lower()] = b.string(text)
        return stored[text.lower()]

    for t in p.get("templates", []):
        rec = b.place(44, 2)
        b.u8(rec, 44)
        b.u16(rec + 2, t["id"])
        b.u32(rec + 8, t.get("config_flags", 0))
        b.u32(rec + 12, t.get("manual_flags", 0))
        b.u16(rec + 16, name(t.get("name")))
        b.u16(rec + 18, name(t.get("tx_flow")))
        b.u16(rec + 20, name(t.get("tx_device")))
        b.u16(rec + 22, t.get("slots", 0))
        b.u32(rec + 24, t.get("rate", 0))
        b.u16(rec + 30, t.get("encoding", 0))
        b.u32(rec + 32, t.get("latency", 0))
        b.u8(rec + 41, t.get("status", 0))
        interfaces = t.get("interfaces", [])
        if interfaces:
            block = b.place(2 + 4 * len(interfaces), 1)
            b.u8(block + 1, len(interfaces))
            for k, itf in enumerate(interfaces):
                b.u8(block + 2 + 4 * k, itf.get("status", 0))
                if itf.get("address"):
                    text, port = itf["address"].rsplit(".", 1)
                    b.u16(block + 4 + 4 * k, inet(b, text, int(port)))
            b.u16(rec + 42, block)
        if t.get("channels") is not None:
            b.u16(rec + 6, chan_list(b, t["id"], t["channels"], name))
        b.u16(rec + 4, struct.unpack_from(">H", b.b, 12)[0])
        b.u16(12, rec)
    for lst in p.get("lists", []):
        at = chan_list(b, lst["flow"], lst["entries"], name)
        b.u16(at + 2, struct.unpack_from(">H", b.b, 14)[0])
        b.u16(14, at)
    return b


def read_chan_list(r, at):
    count = r.u16(at + 4)
    if at + 8 + 8 * count > r.size:
        return None
    entries = []
    for i in range(count):
        e = at + 8 + 8 * i
        text = r.string(r.u16(e + 6), 18)
        entries.append({"id": r.u16(e), "v8": r.d[e + 3], "v16": r.u16(e + 4),
                        "name": text if text is not None and len(text) < 32 else ""})
    return {"flow": r.u16(at), "entries": entries}


def read_rx_templates(r):
    """Both lists, newest first, at most 64 records each (a loop of offsets ends there)."""
    def text(offset):
        t = r.string(offset, 18)
        return t if t is not None and len(t) < 32 else ""

    templates = []
    offset = r.u16(12)
    for _ in range(64):
        rec = r.resolve(offset, 18, 2, 44)
        if rec is None:
            break
        interfaces = []
        block = r.resolve(r.u16(rec + 42), 18, 1, 2) if r.u16(rec + 42) else None
        if block is not None:
            for k in range(r.d[block + 1]):
                if block + 6 + 4 * k > r.size:
                    break
                raw = r.u16(block + 4 + 4 * k)
                interfaces.append({"status": r.d[block + 2 + 4 * k],
                                   "address": sockaddr_read(r, raw, 18) if raw else None})
        chans_at = r.resolve(r.u16(rec + 6), 18, 1, 8) if r.u16(rec + 6) else None
        templates.append({"id": r.u16(rec + 2), "config_flags": r.u32(rec + 8), "manual_flags": r.u32(rec + 12),
                          "name": text(r.u16(rec + 16)), "tx_flow": text(r.u16(rec + 18)),
                          "tx_device": text(r.u16(rec + 20)), "slots": r.u16(rec + 22), "rate": r.u32(rec + 24),
                          "encoding": r.u16(rec + 30), "latency": r.u32(rec + 32), "status": r.d[rec + 41],
                          "interfaces": interfaces,
                          "channels": read_chan_list(r, chans_at)["entries"] if chans_at is not None
                          and read_chan_list(r, chans_at) else None})
        offset = r.u16(rec + 4)
    lists = [lst for lst in read_template_chans(r)["lists"] if lst is not None]
    return {"templates": templates, "lists": lists}


def build_properties(p):
    b = Builder(opcode=p.get("opcode", 0x1101))
    array_init(b, p["capacity"], 4)
    for i, e in enumerate(p["entries"]):
        key = e["key"]
        if key & 0x8000:
            data = bytes.fromhex(e["data"])
            value = b.place(len(data), e.get("align", 0))
            b.b[value:value + len(data)] = data
        else:
            value = e["value"]
        at = array_entry(b, i, 4)
        b.u16(at, key)
        b.u16(at + 2, value)
    return b


def read_properties(r):
    entries, lower = array_entries(r, 4)
    out = []
    for at in entries:
        key, value = r.u16(at), r.u16(at + 2)
        item = {"key": key, "value": value}
        if key & 0x8000:
            data = r.resolve(value, lower, 0, 1)
            item["data_at"] = data if data is not None else 0
        out.append(item)
    return {"entries": out}


def build_property_query(p):
    b = Builder(opcode=0x1100)
    b.grow_to(12)
    for i, key in enumerate(p["keys"]):
        b.grow_to(12 + 2 * (i + 1))
        b.u16(array_entry(b, i, 2), key)
    return b


def read_property_query(r):
    entries, _ = array_entries(r, 2)
    return {"keys": [r.u16(at) for at in entries]}


KINDS = {
    "properties": (build_properties, read_properties),
    "property_query": (build_property_query, read_property_query),
    "query_range": (build_query_range, read_query_range),
    "tx_channels": (build_tx_channels, read_tx_channels),
    "tx_aliases": (build_tx_aliases, read_tx_aliases),
    "dbu": (build_dbu, read_dbu),
    "rx_channels": (build_rx_channels, read_rx_channels),
    "subscriptions": (build_subscriptions, read_subscriptions),
    "relabel": (build_relabel, read_relabel),
    "node_query": (build_node_query, read_node_query),
    "node_relabel": (build_node_relabel, read_node_relabel),
    "identity": (build_identity, read_identity),
    "addr_list": (build_addr_list, read_addr_list),
    "reload": (build_reload, read_reload),
    "soft_limits": (build_soft_limits, read_soft_limits),
    "error_query": (build_error_query, read_error_query),
    "tx_flows": (build_tx_flows, read_tx_flows),
    "rx_flows": (build_rx_flows, read_rx_flows),
    "template_chans": (build_template_chans, read_template_chans),
    "rx_templates": (build_rx_templates, read_rx_templates),
}


def read(kind, data):
    r = Reader(data)
    out = KINDS[kind][1](r)
    out["head"] = {"version": r.version(), "size": r.size, "seqnum": r.u16(4), "opcode": r.u16(6),
                   "status": r.u16(8)}
    return out


def main(argv):
    if len(argv) >= 3 and argv[0] == "build":
        print(KINDS[argv[1]][0](json.loads(argv[2])).packet().hex())
        return 0
    if len(argv) >= 3 and argv[0] == "read":
        print(json.dumps(read(argv[1], bytes.fromhex(argv[2])), sort_keys=True))
        return 0
    if len(argv) >= 4 and argv[0] == "check":
        mine = read(argv[1], bytes.fromhex(argv[2]))
        theirs = json.loads(argv[3])
        if mine == theirs:
            print("ok")
            return 0
        print("differs:\n  codec %s\n  other %s" % (json.dumps(mine, sort_keys=True), json.dumps(theirs, sort_keys=True)))
        return 1
    if argv and argv[0] == "check-lines":
        count = 0
        for line in sys.stdin:
            if not line.strip():
                continue
            kind, hexed, other = line.rstrip("\n").split(" ", 2)
            if read(kind, bytes.fromhex(hexed)) != json.loads(other):
                print("differs: %s" % line.strip())
                return 1
            count += 1
        print("ok %d" % count)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
