#!/usr/bin/env python3
"""A rack's Ksdp responder for the discovery tests.

Listens on UDP port 54330 of every address of its network namespace and answers each
announcement it hears by unicast, from its own address, with a packet announcing a rack:
service "_kpa-scp", payload of maker, model and unit-id text.

Standard input: "stop" (answer no more), "start", "quit". Standard output: "READY", then
"ANSWERED <sender>" for every answer sent.
"""
import argparse
import select
import socket
import struct
import sys

PORT = 54330


def item(text):
    data = text.encode("utf-8")
    return bytes([len(data)]) + data


def packet(address, mac, maker, model, unit):
    name = b"_kpa-scp"
    payload = item(maker) + item(model) + item(unit)
    body = bytes([0x80, 4]) + socket.inet_aton(address) + bytes(12) + mac
    body += bytes([len(name)]) + name + struct.pack(">H", len(payload)) + payload
    return b"KSDP" + struct.pack(">H", len(body)) + body


def is_announcement(data):
    if len(data) < 34 or data[:4] != b"KSDP":
        return False
    (length,) = struct.unpack(">H", data[4:6])
    return length == len(data) - 6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True, help="the address answers are sent from")
    parser.add_argument("--announce", help="the address written into the packet (default: --address)")
    parser.add_argument("--mac", default="00:a0:de:11:22:33")
    parser.add_argument("--maker", default="Velkor")
    parser.add_argument("--model", default="Tarn-A")
    parser.add_argument("--unit", default="K0003")
    args = parser.parse_args()

    mac = bytes(int(part, 16) for part in args.mac.split(":"))
    answer = packet(args.announce or args.address, mac, args.maker, args.model, args.unit)

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", PORT))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sender.bind((args.address, 0))

    answering = True
    print("READY", flush=True)
    while True:
        readable, _, _ = select.select([listener, sys.stdin], [], [], 1.0)
        if sys.stdin in readable:
            line = sys.stdin.readline()
            if not line or line.strip() == "quit":
                return 0
            if line.strip() == "stop":
                answering = False
            elif line.strip() == "start":
                answering = True
        if listener in readable:
            data, (host, port) = listener.recvfrom(2048)
            if host == args.address or not is_announcement(data) or not answering:
                continue
            sender.sendto(answer, (host, port))
            print("ANSWERED %s" % host, flush=True)


if __name__ == "__main__":
    sys.exit(main())
