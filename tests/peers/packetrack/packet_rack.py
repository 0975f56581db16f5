#!/usr/bin/env python3
"""A rack's side of the updater's packet protocol, for tests (standard library only).

Listens on HOST:PORT (port 0: any free one), prints "READY <port>" and serves one connection
after another until it is killed. Frames are SLIP-framed (RFC 1055: C0 at both ends, DB DC for
C0, DB DD for DB); each carries one chunk of a command packet:

    length(2) kind(2) target MAC(6) own MAC(6) reserved(2) total(4) offset(4) chunk frame-sum(1)

Every chunk but the last of a packet is acknowledged with C0 C0; the whole packet is answered
with a reply packet (result item 0x04 + 4 bytes, and for the queries "DNAME" (9) and
"PVER"/"BVER" (8) a second item: the key, a NUL and the value). Numbers are big-endian, sums the
low 8 bits of byte sums.

    packet_rack.py [--host H] [--port N] [--name NAME] [--pver V] [--bver V] --log FILE
                   [--out DIR] [--answer COMMAND=ACTION]...

--log gets one JSON object per line: {"event": "frame", ...} for every frame read (with the
raw escaped bytes in hex for command frames) and {"event": "packet", ...} for every whole
packet. --out receives the data of every write (command 6) as a file named after its item.
ACTION answers the given command number (the first time only, unless it ends in "+"):
refuse (C0 00 00 C0), result:N (reply with result N), silence (no answer), flood (1 MiB
without C0), numbered:C:N (reply numbered C with result N), drop (the rack closes the connection
when the command's first frame arrives, as a rack that goes away during a write).
"""
import argparse
import json
import os
import socket
import struct
import sys

END, ESC, ESC_END, ESC_ESC = 0xC0, 0xDB, 0xDC, 0xDD


def checksum(data):
    return sum(data) & 0xFF


def escape(data):
    out = bytearray([END])
    for b in data:
        if b == END:
            out += bytes([ESC, ESC_END])
        elif b == ESC:
            out += bytes([ESC, ESC_ESC])
        else:
            out.append(b)
    out.append(END)
    return bytes(out)


def unescape(data):
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == ESC and i + 1 < len(data) and data[i + 1] in (ESC_END, ESC_ESC):
            out.append(END if data[i + 1] == ESC_END else ESC)
            i += 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def make_packet(command, items, count, words=(0x8000, 0, 0)):
    head = struct.pack(">HBHHHH", command, 0, words[0], words[1], words[2], 1)
    head += bytes([checksum(head)])
    body = struct.pack(">H", count) + items
    packet = head + body + bytes([checksum(body)])
    return packet + bytes([checksum(packet)])


def parse_items(packet, count):
    items, pos = [], 14
    for _ in range(count):
        if pos >= len(packet) - 2:
            break
        tag = packet[pos]
        if tag == 0x01:
            items.append({"u8": packet[pos + 1]})
            pos += 2
        elif tag == 0x04:
            items.append({"result": struct.unpack(">i", packet[pos + 1:pos + 5])[0]})
            pos += 5
        elif tag == 0x80:
            length = struct.unpack(">I", packet[pos + 1:pos + 5])[0]
            items.append({"bytes": packet[pos + 5:pos + 5 + length]})
            pos += 5 + length
        else:
            items.append({"tag": tag})
            break
    return items


class Rack:
    def __init__(self, args):
        self.args = args
        self.log = open(args.log, "a", buffering=1)
        self.answers = {}
        for spec in args.answer:
            command, action = spec.split("=", 1)
            self.answers[int(command)] = action
        self.mac = bytes.fromhex("020000000001")

    def record(self, **entry):
        self.log.write(json.dumps(entry) + "\n")

    def reply_frame(self, packet):
        frame = struct.pack(">HH", len(packet) + 25, 0) + self.mac + b"\xff" * 6 + b"\0\0"
        frame += struct.pack(">II", len(packet), 0) + packet
        return escape(frame + bytes([checksum(frame[2:])]))

    def answer(self, command, request_items):
        action = self.answers.get(command)
        if action is not None and not action.endswith("+"):
            del self.answers[command]
        action = (action or "").rstrip("+")
        if action == "refuse":
            return b"\xc0\x00\x00\xc0"
        if action == "silence":
            return b""
        if action == "flood":
            return b"\x55" * (1 << 20)
        result, number = 0, command
        if action.startswith("result:"):
            result = int(action.split(":")[1], 0)
        elif action.startswith("numbered:"):
            number, result = (int(x, 0) for x in action.split(":")[1:3])
        items = bytes([0x04]) + struct.pack(">I", result & 0xFFFFFFFF)
        count = 1
        if result >= 0 and command in (8, 9):
            key = request_items[0].get("bytes", b"") if request_items else b""
            values = {b"DNAME": self.args.name, b"PVER": self.args.pver, b"BVER": self.args.bver}
            content = key + b"\0" + values.get(key, "").encode() + b"\0"
            items += bytes([0x80]) + struct.pack(">I", len(content)) + content
            count = 2
        return self.reply_frame(make_packet(number, items, count))

    def drops(self, command):
        action = self.answers.get(command, "")
        if action.rstrip("+") != "drop":
            return False
        if not action.endswith("+"):
            del self.answers[command]
        return True

    def packet_done(self, packet):
        command, count = struct.unpack(">H", packet[0:2])[0], struct.unpack(">H", packet[12:14])[0]
        items = parse_items(packet, count)
        sums_ok = (packet[11] == checksum(packet[0:11]) and packet[-2] == checksum(packet[12:-2])
                   and packet[-1] == checksum(packet[:-1]))
        shown = []
        for item in items:
            if "bytes" in item:
                data = item["bytes"]
                shown.append({"length": len(data), "text": data[:32].decode("latin-1")})
            else:
                shown.append(item)
        words = struct.unpack(">HHH", packet[3:9])
        self.record(event="packet", command=command, words=list(words), items=shown, sums_ok=sums_ok,
                    size=len(packet))
        if command == 6 and self.args.out and len(items) >= 2:
            name = items[0]["bytes"].decode("latin-1").replace(":", "_").replace("/", "_")
            with open(os.path.join(self.args.out, name), "wb") as f:
                f.write(items[1]["bytes"])
        return self.answer(command, items)

    def serve(self, conn):
        buffer, packet = b"", bytearray()
        while True:
            data = conn.recv(65536)
            if not data:
                return
            buffer += data
            while True:
                start = buffer.find(bytes([END]))
                end = buffer.find(bytes([END]), start + 1) if start >= 0 else -1
                if end < 0:
                    break
                raw, buffer = buffer[start:end + 1], buffer[end + 1:]
                frame = unescape(raw[1:-1])
                length, kind = struct.unpack(">HH", frame[0:4])
                total, offset = struct.unpack(">II", frame[18:26])
                chunk = frame[26:-1]
                entry = {"event": "frame", "kind": kind, "length_ok": length == len(frame) - 2,
                         "target": frame[4:10].hex(), "own": frame[10:16].hex(), "total": total,
                         "offset": offset, "chunk": len(chunk), "sum_ok": frame[-1] == checksum(frame[2:-1])}
                if kind == 0:
                    entry["raw"] = raw.hex()
                self.record(**entry)
                if offset == 0:
                    packet = bytearray()
                    if len(chunk) >= 2 and self.drops(struct.unpack(">H", chunk[0:2])[0]):
                        self.record(event="dropped", command=struct.unpack(">H", chunk[0:2])[0])
                        return
                packet += chunk
                if offset + len(chunk) < total:
                    conn.sendall(b"\xc0\xc0")
                    continue
                answer = self.packet_done(bytes(packet))
                if answer:
                    conn.sendall(answer)

    def run(self):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((self.args.host, self.args.port))
        server.listen(4)
        print("READY %d" % server.getsockname()[1], flush=True)
        while True:
            conn, _ = server.accept()
            self.record(event="connected")
            with conn:
                try:
                    self.serve(conn)
                except (ConnectionError, struct.error):
                    pass
            self.record(event="closed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--name", default="L-Series")
    parser.add_argument("--pver", default="V2.01a")
    parser.add_argument("--bver", default="V1.00a")
    parser.add_argument("--log", required=True)
    parser.add_argument("--out")
    parser.add_argument("--answer", action="append", default=[])
    Rack(parser.parse_args()).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
