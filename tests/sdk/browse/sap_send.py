#!/usr/bin/env python3
"""Sends one SAP datagram (RFC 2974) carrying the SDP text read from standard input.

The header is version 1 with the given flags, message identifier hash and originating source,
followed by the payload type "application/sdp" and its NUL. The datagram leaves from the given
local address, which also names the multicast interface, so no multicast route is needed.
Standard library only.
"""
import argparse
import socket
import struct
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--group", default="239.255.255.255")
    parser.add_argument("--port", type=int, default=9875)
    parser.add_argument("--source", default="127.0.0.1", help="local address to send from")
    parser.add_argument("--origin", default="127.0.0.1", help="originating source in the header")
    parser.add_argument("--flags", type=lambda text: int(text, 0), default=0x20)
    parser.add_argument("--hash", type=lambda text: int(text, 0), default=0x1234)
    args = parser.parse_args()

    text = sys.stdin.buffer.read()
    header = struct.pack(">BBH4s", args.flags, 0, args.hash, socket.inet_aton(args.origin))
    datagram = header + b"application/sdp\0" + text

    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((args.source, 0))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.source))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sent = sender.sendto(datagram, (args.group, args.port))
    print(sent)
    return 0 if sent == len(datagram) else 1


if __name__ == "__main__":
    sys.exit(main())
