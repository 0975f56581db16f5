#!/usr/bin/env python3
"""A network-audio device in failsafe mode, as the recovery road meets it: it has no address and
broadcasts BOOTP requests (RFC 951 layout, DHCP options of RFC 2132) from its client port to the
server port (6800 -> 6700 in failsafe mode, 68 -> 67 for legacy devices), tied to one interface.

    failsafe_device.py request --interface vB --mac 02:00:00:00:00:01 [--server-port 6700]
                               [--client-port 6800] [--op 1] [--count 1] [--xid 0x1234]
                               [--message-type 3] [--length N] [--devices N] [--pace SECONDS]

Sends --count requests one after another and exits 0; --length cuts (or pads) the datagram. With
--devices N it stands for N devices whose MACs count up from --mac, and sends --count rounds of
one request from each, as fast as the socket takes them (a burst from a crowded link), or
--pace seconds apart.

    failsafe_device.py exchange --interface vB [--server-port 6700] [--client-port 6800]
                                [--wait 3] [--fetch FILE OUT] HEX...

Broadcasts each given request (hex) and prints each reply (hex), or "none" when none came within
--wait seconds. With --fetch, after the last reply it takes yiaddr/24 on the interface and fetches
FILE from siaddr with tftp-hpa into OUT, as a loader that got its address would, and prints
"tftp" and tftp's exit status.
Standard library only. Needs the right to tie a socket to an interface (root of the namespace).
"""
import argparse
import select
import socket
import struct
import subprocess
import sys
import time

MAGIC_COOKIE = b"\x63\x82\x53\x63"


def mac_bytes(text):
    parts = text.split(":")
    if len(parts) != 6:
        raise ValueError("MAC needs six parts: " + text)
    return bytes(int(p, 16) for p in parts)


def bootp_request(mac, op=1, xid=0x1234, message_type=3, broadcast=True, options=None):
    """A BOOTP request of 300 bytes: header, magic cookie, option 53 and any further options."""
    flags = 0x8000 if broadcast else 0
    head = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", op, 1, 6, 0, xid, 0, flags, b"\0" * 4, b"\0" * 4,
                       b"\0" * 4, b"\0" * 4, mac + b"\0" * 10, b"", b"")
    body = MAGIC_COOKIE + bytes([53, 1, message_type]) + (options or b"") + b"\xff"
    packet = head + body
    return packet + b"\0" * max(0, 300 - len(packet))


def broadcast_socket(interface, client_port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, interface.encode() + b"\0")
    sock.bind(("0.0.0.0", client_port))
    return sock


def counted_mac(first, step):
    """The MAC `step` places after `first`, counting in its last three bytes."""
    value = int.from_bytes(first[3:], "big") + step
    return first[:3] + (value & 0xFFFFFF).to_bytes(3, "big")


def request(args):
    packets = []
    for device in range(args.devices):
        packet = bootp_request(counted_mac(mac_bytes(args.mac), device), op=args.op, xid=args.xid,
                               message_type=args.message_type)
        if args.length is not None:
            packet = packet[:args.length] + b"\0" * max(0, args.length - len(packet))
        packets.append(packet)
    with broadcast_socket(args.interface, args.client_port) as sock:
        for _ in range(args.count):
            for packet in packets:
                sock.sendto(packet, ("255.255.255.255", args.server_port))
                if args.pace:
                    time.sleep(args.pace)
    return 0


def exchange(args):
    last = None
    with broadcast_socket(args.interface, args.client_port) as sock:
        for text in args.requests:
            sock.sendto(bytes.fromhex(text), ("255.255.255.255", args.server_port))
            ready, _, _ = select.select([sock], [], [], args.wait)
            if ready:
                last, _ = sock.recvfrom(2048)
                print(last.hex(), flush=True)
            else:
                print("none", flush=True)
    if args.fetch and last is not None:
        yiaddr = socket.inet_ntoa(last[16:20])
        siaddr = socket.inet_ntoa(last[20:24])
        subprocess.run(["ip", "addr", "add", yiaddr + "/24", "dev", args.interface], check=True)
        fetched = subprocess.run(["tftp", "-m", "binary", siaddr, "-c", "get", args.fetch[0], args.fetch[1]])
        print("tftp", fetched.returncode, flush=True)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    send = commands.add_parser("request", help="broadcast BOOTP requests")
    send.add_argument("--interface", required=True)
    send.add_argument("--mac", required=True)
    send.add_argument("--server-port", type=int, default=6700)
    send.add_argument("--client-port", type=int, default=6800)
    send.add_argument("--op", type=int, default=1)
    send.add_argument("--count", type=int, default=1)
    send.add_argument("--xid", type=lambda text: int(text, 0), default=0x1234)
    send.add_argument("--message-type", type=int, default=3)
    send.add_argument("--length", type=int)
    send.add_argument("--devices", type=int, default=1)
    send.add_argument("--pace", type=float, default=0.0)
    trade = commands.add_parser("exchange", help="broadcast requests given in hex and print the replies")
    trade.add_argument("--interface", required=True)
    trade.add_argument("--server-port", type=int, default=6700)
    trade.add_argument("--client-port", type=int, default=6800)
    trade.add_argument("--wait", type=float, default=3.0)
    trade.add_argument("--fetch", nargs=2, metavar=("FILE", "OUT"))
    trade.add_argument("requests", nargs="*")
    args = parser.parse_args(argv)
    return exchange(args) if args.command == "exchange" else request(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
