#!/usr/bin/env python3
"""Listens where Ksdp announcements on loopback arrive and prints each one, decoded:

    ready
    announcement <service name> <address> <mac> <payload items joined by |>

It ends after --seconds or when its standard input closes.
"""
import argparse
import select
import socket
import struct
import sys
import time


def decode(packet):
    if len(packet) < 34 or packet[:4] != b"KSDP":
        return None
    (length,) = struct.unpack(">H", packet[4:6])
    if length != len(packet) - 6:
        return None
    address = socket.inet_ntoa(packet[8:12])
    mac = ":".join("%02x" % b for b in packet[24:30])
    name_length = packet[30]
    name = packet[31:31 + name_length].decode("ascii", "replace")
    (payload_length,) = struct.unpack(">H", packet[31 + name_length:33 + name_length])
    payload = packet[33 + name_length:33 + name_length + payload_length]
    items = []
    while payload:
        size = payload[0]
        items.append(payload[1:1 + size].decode("utf-8", "replace"))
        payload = payload[1 + size:]
    return "announcement %s %s %s %s" % (name, address, mac, "|".join(items))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.255.255.255")
    parser.add_argument("--port", type=int, default=54330)
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.listen, args.port))
    print("ready", flush=True)
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 0.1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            break
        if listener in ready:
            packet, _ = listener.recvfrom(4096)
            line = decode(packet)
            if line:
                print(line, flush=True)


if __name__ == "__main__":
    main()
