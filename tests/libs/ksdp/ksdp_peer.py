#!/usr/bin/env python3
"""A Ksdp host on loopback, for the tests.

It listens on the broadcast address (where an active line announces), reports every packet it
hears, and answers the first --answers of them by unicast from its own address, as a passive
host does. Each line it prints starts with the monotonic time in milliseconds:

    ready <ms>
    packet <ms> <source address> <source port> <hex bytes>
    answered <ms>

It ends after --seconds or when its standard input closes.
"""
import argparse
import select
import socket
import struct
import sys
import time


def now_ms():
    return int(time.monotonic() * 1000)


def packet(flags, address, mac, name, payload):
    body = bytes([flags, 4]) + socket.inet_aton(address) + bytes(12) + mac
    body += bytes([len(name)]) + name + struct.pack(">H", len(payload)) + payload
    return b"KSDP" + struct.pack(">H", len(body)) + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.255.255.255")
    parser.add_argument("--port", type=int, default=54330)
    parser.add_argument("--address", default="127.0.0.2")
    parser.add_argument("--answers", type=int, default=0)
    parser.add_argument("--name", default="_kpa-scp")
    parser.add_argument("--payload", default="")
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind((args.listen, args.port))
    speaker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    speaker.bind((args.address, args.port))
    answer = packet(0x80, args.address, bytes([2, 0, 0, 0, 0, 2]), args.name.encode(),
                    bytes.fromhex(args.payload))

    print("ready %d" % now_ms(), flush=True)
    answers_left = args.answers
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 0.1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            break
        if listener not in ready:
            continue
        data, (source, port) = listener.recvfrom(4096)
        print("packet %d %s %d %s" % (now_ms(), source, port, data.hex()), flush=True)
        if answers_left > 0:
            answers_left -= 1
            speaker.sendto(answer, (source, port))
            print("answered %d" % now_ms(), flush=True)


if __name__ == "__main__":
    main()
