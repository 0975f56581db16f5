#!/usr/bin/env python3
"""TFTP clients of the tests that cost a server what they can.

  echo      One read request, then every datagram received is sent straight back to where it
            came from, until the server falls silent (--quiet-ms) or --limit datagrams came.
            Prints "received <datagrams>".
  flood     --count requests (read, or write with --write), each from a fresh socket, sent as
            fast as possible; the sockets stay open while the answers are gathered for
            --collect-ms. Prints "answered <sockets that heard anything> datagrams <all datagrams>".
  uploads   --count uploads of --size bytes, one after another, each from a fresh socket, named
            --name with the upload's number appended. Prints "written <uploads acknowledged to the
            end> refused <uploads answered with an ERROR> silent <uploads never answered>" and,
            for each refusal, "error <code>".

--server and --source give the addresses (IPv6 or IPv4); --port the server's port. Every wait
ends after its bound: the program never hangs on a silent server.
"""
import argparse
import select
import socket
import struct
import sys
import time


def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def fresh_socket(args):
    sock = socket.socket(family_of(args.source), socket.SOCK_DGRAM)
    sock.bind((args.source, 0))
    return sock


def request(opcode, name):
    return struct.pack(">H", opcode) + name.encode() + b"\0octet\0"


def receive(sock, seconds):
    ready, _, _ = select.select([sock], [], [], seconds)
    if not ready:
        return None, None
    try:
        return sock.recvfrom(65536)
    except ConnectionRefusedError:
        return None, None


def echo(args):
    sock = fresh_socket(args)
    sock.sendto(request(1, args.name), (args.server, args.port))
    received = 0
    while received < args.limit:
        data, source = receive(sock, args.quiet_ms / 1000.0)
        if data is None:
            break
        received += 1
        sock.sendto(data, source)
    print("received %d" % received, flush=True)


def flood(args):
    sockets = []
    for number in range(args.count):
        sock = fresh_socket(args)
        sock.setblocking(False)
        name = args.name if not args.write else "%s%d" % (args.name, number)
        sock.sendto(request(2 if args.write else 1, name), (args.server, args.port))
        sockets.append(sock)
    heard = set()
    datagrams = 0
    ends = time.monotonic() + args.collect_ms / 1000.0
    while True:
        left = ends - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select(sockets, [], [], left)
        for sock in ready:
            try:
                sock.recvfrom(65536)
            except (BlockingIOError, ConnectionRefusedError):
                continue
            heard.add(sock)
            datagrams += 1
    print("answered %d datagrams %d" % (len(heard), datagrams), flush=True)


def upload_one(args, name, content):
    """'written', 'silent' or the ERROR code."""
    sock = fresh_socket(args)
    try:
        sock.sendto(request(2, name), (args.server, args.port))
        block = 0
        transfer = None
        while True:
            data, source = receive(sock, args.quiet_ms / 1000.0)
            if data is None:
                return "silent" if transfer is None else "stalled"
            opcode, number = struct.unpack(">HH", data[:4])
            if opcode == 5:
                return number
            if opcode != 4 or number != block:
                continue
            transfer = source
            if block * 512 > len(content):
                return "written"
            block += 1
            chunk = content[(block - 1) * 512:block * 512]
            sock.sendto(struct.pack(">HH", 3, block) + chunk, transfer)
    finally:
        sock.close()


def uploads(args):
    content = bytes((i * 7 + 3) & 0xFF for i in range(args.size))
    written = refused = silent = 0
    errors = []
    for number in range(args.count):
        outcome = upload_one(args, "%s%d" % (args.name, number), content)
        if outcome == "written":
            written += 1
        elif outcome in ("silent", "stalled"):
            silent += 1
        else:
            refused += 1
            errors.append(outcome)
    print("written %d refused %d silent %d" % (written, refused, silent), flush=True)
    for code in errors:
        print("error %d" % code, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("echo", "flood", "uploads"))
    parser.add_argument("--server", default="::1")
    parser.add_argument("--source", default="::1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--name", default="file.bin")
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--size", type=int, default=1000)
    parser.add_argument("--limit", type=int, default=200)
    parser.add_argument("--quiet-ms", type=int, default=1500)
    parser.add_argument("--collect-ms", type=int, default=2500)
    args = parser.parse_args()
    {"echo": echo, "flood": flood, "uploads": uploads}[args.mode](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
