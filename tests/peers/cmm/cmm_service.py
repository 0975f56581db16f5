#!/usr/bin/env python3
"""A simulated conmon manager service for the client tests, on UDP 127.0.0.1 (port 8850 or
--port; 0 picks a free one). Standard library only; its records go through cmm_codec.py, written
from the record tables.

Output: one JSON line per event: {"event": "ready", "port": P} once bound; "recv" and "send" for
every datagram (head fields, and the record of a Connect or SET_CONFIG request); "ok" or "error"
for every command; "stopped" at the end.

Commands on standard input, one per line:
  info {"major": 1, "minor": 2, "bugfix": 3, "max": 2}   the information a Connect response carries
  connect accept | connect refuse STATUS                  answer Connect, or refuse it with a status
  setconfig now | later | delay SECONDS | never | refuse STATUS
        now: the change is made at once (Ready); later/delay: the response says Changing with the
        pending config, and the change follows on "apply" (later) or after the delay, as a state
        event; never: no response; refuse: the status, with the current state
  apply                                 finish a change that is pending
  options [interface, ...] | options netns   the options ("ip -j link": every link but loopback)
  state {"status", "device", "current", "pending", "processes"}   fields to replace; "processes":
        a list, or "clients" for the connected clients (the lock holder locking)
  lock PID | lock none                  the process holding the configuration lock
  push options | push state             an event to every connected client
  silent on|off                         read and log, answer nothing
  hold on|off | release                 keep replies back, then send them
  malformed size|short|slots|count|string|odd   the next push is damaged that way
  raw HEX                               these bytes to every connected client
  stop                                  close the socket and end
"""
import argparse
import ctypes
import json
import os
import select
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cmm_codec as codec  # noqa: E402

READY, CHANGING = 1, 2
NOT_CONNECTED, UNRECOGNISED_OPCODE = 0x0081, 0x0031


def emit(**fields):
    sys.stdout.write(json.dumps(fields, sort_keys=True) + "\n")
    sys.stdout.flush()


def host_interfaces():
    """Every link of this network namespace but loopback, in the order "ip -j link" lists them."""
    out = subprocess.run(["ip", "-j", "link", "show"], capture_output=True, text=True, check=True).stdout
    return [{"name": link["ifname"], "mac": link.get("address", "")}
            for link in json.loads(out) if link.get("link_type") != "loopback"]


class Service:
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.port = self.sock.getsockname()[1]
        self.info = {"major": 1, "minor": 2, "bugfix": 3, "max": 2}
        self.connect_status = codec.RESPONSE
        self.setconfig = ("now", None)
        self.options = []
        self.state = {"status": READY, "device": "stagebox", "current": [], "pending": None, "processes": []}
        self.clients = {}  # client port -> its process record
        self.lock_pid = None
        self.silent = False
        self.hold = False
        self.held = []
        self.malformed = None
        self.pending_change = None  # (config, lock bits) of a change in progress
        self.apply_at = None

    # ---- Records ----

    def current_state(self):
        state = dict(self.state)
        if state.get("processes") == "clients":
            state["processes"] = [dict(p, locking=1 if p["pid"] == self.lock_pid else 0)
                                  for p in self.clients.values()]
        return state

    def state_body(self):
        return codec.write_body("state", self.current_state())

    # ---- Sending ----

    def send(self, port, data, note=None):
        if self.hold:
            self.held.append((port, data, note))
            return
        self.sock.sendto(data, ("127.0.0.1", port))
        fields = codec.read_head(data) or {}
        emit(event="send", to=port, length=len(data), note=note, **fields)

    def reply(self, port, request, status, body=b''):
        self.send(port, codec.message(request["opcode"], status, body, seqnum=request["seqnum"],
                                      process_id=request["process_id"]))

    def push(self, opcode, body):
        for port in list(self.clients):
            data = codec.message(opcode, codec.EVENT, body)
            note = None
            if self.malformed:
                data, note = self.damage(opcode), self.malformed
            self.send(port, data, note)
        self.malformed = None

    def damage(self, opcode):
        kind = self.malformed
        if kind == "size":
            data = bytearray(codec.message(opcode, codec.EVENT, self.state_body()))
            struct.pack_into('>H', data, 2, len(data) + 2)
            return bytes(data)
        if kind == "short":
            return codec.message(opcode, codec.EVENT)[:19]
        # A sound state record (slots at 0: count, status, name, current, pending, processes),
        # then one fault.
        body = bytearray(self.state_body())
        if kind == "slots":
            struct.pack_into('>H', body, 0, 4)
        elif kind == "count":
            processes = struct.unpack_from('>H', body, 10)[0]
            struct.pack_into('>H', body, processes, 40)
        elif kind == "string":
            struct.pack_into('>H', body, 4, len(body))
            body += b"zz"
        elif kind == "odd":
            struct.pack_into('>H', body, 4, struct.unpack_from('>H', body, 4)[0] + 1)
        return codec.message(opcode, codec.EVENT, bytes(body))

    # ---- Requests ----

    def on_datagram(self, data, port):
        fields = codec.read_head(data)
        if fields is None or fields["size"] != len(data):
            emit(event="recv", port=port, length=len(data), bad=True, **(fields or {}))
            return
        body = codec.Reader(data[codec.HEAD2_SIZE:])
        record, problem = None, None
        try:
            if fields["opcode"] == codec.CONNECT:
                record = codec.read_process(body, 0)
            elif fields["opcode"] == codec.SET_CONFIG:
                record = codec.read_sysconfig(body, 0)
        except codec.HeapError as error:
            problem = str(error)
        emit(event="recv", port=port, length=len(data), record=record, problem=problem, **fields)
        if self.silent:
            return
        opcode = fields["opcode"]
        if opcode == codec.CONNECT:
            if self.connect_status == codec.RESPONSE and record is not None:
                self.clients[port] = record
                self.reply(port, fields, codec.RESPONSE, codec.write_body("info", self.info))
            else:
                self.reply(port, fields, self.connect_status)
        elif opcode == codec.DISCONNECT:
            self.clients.pop(port, None)
            self.reply(port, fields, codec.RESPONSE)
        elif opcode == codec.NULL:
            self.reply(port, fields, codec.RESPONSE if port in self.clients else NOT_CONNECTED)
        elif opcode == codec.SET_CONFIG:
            if port not in self.clients:
                self.reply(port, fields, NOT_CONNECTED)
            elif record is None:
                self.reply(port, fields, 0x0101, self.state_body())
            else:
                self.set_config(port, fields, record)
        else:
            self.reply(port, fields, UNRECOGNISED_OPCODE)

    def set_config(self, port, request, record):
        mode, value = self.setconfig
        if mode == "never":
            return
        if mode == "refuse":
            self.reply(port, request, value, self.state_body())
            return
        change = (record, self.clients[port]["pid"])
        if mode == "now":
            self.apply(change)
            self.reply(port, request, codec.RESPONSE, self.state_body())
            return
        self.pending_change = change
        self.state["status"] = CHANGING
        self.state["pending"] = record.get("config") or []
        self.apply_at = time.monotonic() + value if mode == "delay" else None
        self.reply(port, request, codec.RESPONSE, self.state_body())

    def apply(self, change):
        record, pid = change
        if record["valid"] & codec.VALID_CONFIG and record.get("config") is not None:
            self.state["current"] = record["config"]
        if record["valid"] & codec.VALID_LOCK:
            self.lock_pid = pid if record["lock"] else None
        self.state["status"] = READY
        self.state["pending"] = None

    def finish_change(self):
        if self.pending_change:
            self.apply(self.pending_change)
            self.pending_change = None
            self.apply_at = None
            self.push(codec.STATE_EVENT, self.state_body())

    # ---- Commands ----

    def command(self, line):
        word, _, rest = line.strip().partition(' ')
        rest = rest.strip()
        if word == "info":
            self.info = json.loads(rest)
        elif word == "connect":
            parts = rest.split()
            self.connect_status = codec.RESPONSE if parts[0] == "accept" else int(parts[1], 0)
        elif word == "setconfig":
            parts = rest.split()
            value = None
            if parts[0] == "delay":
                value = float(parts[1])
            elif parts[0] == "refuse":
                value = int(parts[1], 0)
            self.setconfig = (parts[0], value)
        elif word == "apply":
            self.finish_change()
        elif word == "options":
            self.options = host_interfaces() if rest == "netns" else json.loads(rest)
        elif word == "state":
            self.state.update(json.loads(rest))
        elif word == "lock":
            self.lock_pid = None if rest == "none" else int(rest)
        elif word == "push":
            if rest == "options":
                self.push(codec.OPTIONS_EVENT, codec.write_body("options", self.options))
            else:
                self.push(codec.STATE_EVENT, self.state_body())
        elif word == "silent":
            self.silent = rest == "on"
        elif word == "hold":
            self.hold = rest == "on"
        elif word == "release":
            held, self.held, self.hold = self.held, [], False
            for port, data, note in held:
                self.send(port, data, note)
        elif word == "malformed":
            self.malformed = rest
        elif word == "raw":
            for port in list(self.clients):
                self.send(port, bytes.fromhex(rest), "raw")
        elif word == "stop":
            return False
        else:
            emit(event="error", command=word)
            return True
        emit(event="ok", command=word)
        return True

    def run(self):
        emit(event="ready", port=self.port)
        while True:
            timeout = None if self.apply_at is None else max(0.0, self.apply_at - time.monotonic())
            ready, _, _ = select.select([self.sock, sys.stdin], [], [], timeout)
            if self.apply_at is not None and time.monotonic() >= self.apply_at:
                self.finish_change()
            if self.sock in ready:
                data, (_, port) = self.sock.recvfrom(65536)
                self.on_datagram(data, port)
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line or not self.command(line):
                    break
        self.sock.close()
        emit(event="stopped")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8850)
    parser.add_argument("--name", help="the process name to take (as the real service's \"conmon_cmm\")")
    args = parser.parse_args()
    if args.name:
        libc = ctypes.CDLL(None)
        libc.prctl(15, args.name.encode()[:15], 0, 0, 0)  # PR_SET_NAME
    Service(args.port).run()


if __name__ == '__main__':
    main()
