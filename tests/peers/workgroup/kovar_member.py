#!/usr/bin/env python3
"""A simulated Kovar rack as a workgroup member (a test tool, standard library only).

kovar_member.py --interface IF --mac 02:48:57:00:00:01 --nickname NAME --port PORT [switches]

Model 83, device id = MAC << 16. Sends a heartbeat every --interval seconds (1) to
[ff02::1%IF]:50000, carrying its workgroup id and status (3 once a workgroup id is written, else 0),
and accepts sessions on [::]:PORT, one thread per connection:
  1/0 management connect   -> 1/1 with status 0 (--refuse: 0x8000; --silent-connect: no reply)
  1/15 workgroup id write  -> the id is carried from then on, status 3 (0 for id 0)
  1/4, 1/6 interrupt connect, disconnect -> 1/5, 1/7 with status 0
  1/2 management disconnect -> 1/3 with status 0; over an interrupt session the rack leaves its
                               workgroup (id 0, status 0)
  3/0 firmware update      -> sends a 3/1 status of 0, fetches the named file and then each
                              --fetch NAME with curl from the address and port named (the rack's
                              own interface as zone) into --download-dir, sends 3/1 statuses
                              (progress at byte 26: --statuses, default 100) and the 3/3 reply:
                              --reply (default 0), or 1 when a fetch failed (--silent-update:
                              nothing at all; --no-reply: the statuses and then nothing on the
                              session; --drop-session: the statuses, then the rack closes the
                              session's connection, heartbeats going on; with --glitch it also
                              stops its heartbeats for 2 s and comes back with workgroup id 0 and
                              status 0, as after a power glitch)
Switches: --closed-port (nothing listens), --other-group ID (starts in that workgroup with status
3), --foreign-id ID (after the workgroup id write sends 2/2 and 3/8 naming ID), --unicast ADDR
(heartbeats by unicast to ADDR instead; an IPv4 or global address sends from its own family),
--version MAJOR.MINOR (the firmware version word of the heartbeat: major in the top byte, minor in
the next), --never-join (status 1 rather than 3 after the workgroup id write: never joined).
Standard output: one JSON line per event: {"event": "ready", "port": P}, and per frame
{"dir": "in"|"out"|"heartbeat", "class": C, "command": D, "payload": HEX, "peer": ADDR, ...}.
"""
import argparse
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

from wg_wire import HEARTBEAT_PORT, frame, heartbeat, multicast, read_frame

MODEL = 83
MANAGED = 3
JOINING = 1


class Rack:
    def __init__(self, args):
        self.args = args
        self.device_id = int(args.mac.replace(":", ""), 16) << 16
        self.lock = threading.Lock()
        self.quiet_until = 0.0  # no heartbeats before this time
        self.workgroup = args.other_group
        self.status = MANAGED if args.other_group else 0

    def say(self, record):
        with self.lock:
            print(json.dumps(record), flush=True)

    def heartbeat(self):
        with self.lock:
            workgroup, status = self.workgroup, self.status
        major, minor = (int(part) for part in self.args.version.split("."))
        data = heartbeat(self.device_id, name=b"KOVAR", nickname=self.args.nickname, model=MODEL,
                         version=0x0100, workgroup=workgroup, status=status, port=self.args.port,
                         firmware=(major << 24) | (minor << 16))
        target = self.args.unicast
        if target is None:
            multicast(self.args.interface, data)
        else:
            family = socket.AF_INET6 if ":" in target else socket.AF_INET
            with socket.socket(family, socket.SOCK_DGRAM) as s:
                s.sendto(data, (target, HEARTBEAT_PORT))
        self.say({"dir": "heartbeat", "workgroup": "%016x" % workgroup, "status": status})

    def heartbeats(self):
        while True:
            with self.lock:
                quiet = time.monotonic() < self.quiet_until
            try:
                if not quiet:
                    self.heartbeat()
            except OSError as error:
                self.say({"event": "heartbeat-failed", "error": str(error)})
            time.sleep(self.args.interval)

    def send(self, conn, peer, cls, cmd, payload=b""):
        conn.sendall(frame(cls, cmd, payload))
        self.say({"dir": "out", "class": cls, "command": cmd, "payload": payload.hex(), "peer": peer})

    def serve(self, conn, peer):
        interrupt = False
        with conn:
            while True:
                try:
                    whole = read_frame(conn)
                except OSError:
                    whole = None
                if whole is None:
                    self.say({"event": "closed", "peer": peer})
                    return
                cls, cmd = whole[16], whole[17]
                message_length = struct.unpack(">I", whole[12:16])[0]
                payload = whole[20:12 + message_length]
                self.say({"dir": "in", "class": cls, "command": cmd, "payload": payload.hex(), "peer": peer,
                          "length": len(whole)})
                interrupt = self.answer(conn, peer, cls, cmd, payload, interrupt)

    def answer(self, conn, peer, cls, cmd, payload, interrupt):
        args = self.args
        if (cls, cmd) == (1, 0):
            if not args.silent_connect:
                self.send(conn, peer, 1, 1, bytes(8) + struct.pack(">H2x", 0x8000 if args.refuse else 0))
        elif (cls, cmd) == (1, 15):
            workgroup = struct.unpack(">Q", payload[:8])[0]
            with self.lock:
                self.workgroup = workgroup
                self.status = (JOINING if args.never_join else MANAGED) if workgroup else 0
            if workgroup and args.foreign_id is not None:
                self.send(conn, peer, 2, 2, struct.pack(">Q", args.foreign_id))
                self.send(conn, peer, 3, 8, struct.pack(">Q4xI", args.foreign_id, 0x30))
        elif (cls, cmd) == (1, 4):
            self.send(conn, peer, 1, 5, bytes(8) + struct.pack(">H2x", 0))
            return True
        elif (cls, cmd) == (1, 6):
            self.send(conn, peer, 1, 7, struct.pack(">H2x", 0))
        elif (cls, cmd) == (1, 2):
            if interrupt:
                with self.lock:
                    self.workgroup = 0
                    self.status = 0
            self.send(conn, peer, 1, 3, struct.pack(">H2x", 0))
        elif (cls, cmd) == (3, 0) and not args.silent_update:
            threading.Thread(target=self.update, args=(conn, peer, payload), daemon=True).start()
        return interrupt

    def update(self, conn, peer, payload):
        host = socket.inet_ntop(socket.AF_INET6, payload[8:24])
        port = struct.unpack(">H", payload[24:26])[0]
        name = payload[28:].rstrip(b"\0").decode("latin-1")
        self.send(conn, peer, 3, 1, self.status_payload(0))
        failed = False
        for wanted in [name] + self.args.fetch:
            # The file stays in the download folder whatever the name says.
            target = os.path.join(self.args.download_dir, os.path.basename(wanted) or "unnamed")
            url = "tftp://[%s%%25%s]:%d/%s" % (host, self.args.interface, port, wanted)
            fetched = subprocess.run(["curl", "-s", "-o", target, url], check=False).returncode
            self.say({"event": "fetched", "url": url, "exit": fetched, "file": target})
            failed = failed or fetched != 0
        for percent in self.args.statuses:
            self.send(conn, peer, 3, 1, self.status_payload(percent))
        if self.args.drop_session:
            if self.args.glitch:
                with self.lock:
                    self.workgroup, self.status = 0, 0
                    self.quiet_until = time.monotonic() + 2.0
            self.say({"event": "dropping", "peer": peer})
            conn.shutdown(socket.SHUT_RDWR)
            return
        if self.args.no_reply:
            return
        self.send(conn, peer, 3, 3, struct.pack(">H2x", 1 if failed else self.args.reply))

    @staticmethod
    def status_payload(percent):
        return struct.pack(">HBxBxBB", 0, 0, 0, percent, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interface", required=True)
    parser.add_argument("--mac", required=True)
    parser.add_argument("--nickname", default="K001-Velkor-KovarA-D-000001")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--download-dir", default=".")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--silent-connect", action="store_true")
    parser.add_argument("--closed-port", action="store_true")
    parser.add_argument("--silent-update", action="store_true")
    parser.add_argument("--no-reply", action="store_true")
    parser.add_argument("--drop-session", action="store_true")
    parser.add_argument("--glitch", action="store_true")
    parser.add_argument("--other-group", type=lambda text: int(text, 0), default=0)
    parser.add_argument("--foreign-id", type=lambda text: int(text, 0))
    parser.add_argument("--unicast")
    parser.add_argument("--version", default="1.00")
    parser.add_argument("--never-join", action="store_true")
    parser.add_argument("--fetch", action="append", default=[])
    parser.add_argument("--statuses", type=lambda text: [int(p) for p in text.split(",") if p], default=[100])
    parser.add_argument("--reply", type=int, default=0)
    rack = Rack(parser.parse_args())
    server = None
    if not rack.args.closed_port:
        server = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("::", rack.args.port))
        server.listen(4)
    rack.say({"event": "ready", "port": rack.args.port, "device": "%016x" % rack.device_id})
    threading.Thread(target=rack.heartbeats, daemon=True).start()
    if server is None:
        while True:
            time.sleep(3600)
    while True:
        conn, address = server.accept()
        # The host's address with the interface it came in by.
        peer = address[0] if not address[3] else "%s%%%s" % (address[0], socket.if_indextoname(address[3]))
        threading.Thread(target=rack.serve, args=(conn, peer), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
