#!/usr/bin/env python3
"""A workgroup member's heartbeats, laid out with struct.pack.

heartbeat_member.py probe IFNAME   one heartbeat (device id 1) to [ff02::1%IFNAME]:50000
heartbeat_member.py all IFNAME     the sequence the receiver test expects, each marked by the low
                                   byte of its device id (see the test)
"""
import socket
import struct
import sys

PORT = 50000
FIXED = ">4sIIIBBH" + "HHHHII" + "QQ16s64s" + "HHHBxHxxQ" + "B3x"


def entries(items):
    return b"".join(struct.pack(">HHQ", *item) for item in items)


def heartbeat(device_id, name=b"SIO800", nickname="K001-Velkor", remote=(), monitor=()):
    fixed = struct.pack(FIXED, b"SWMP", 0, 0, 0, 1, 1, 0,
                        82, 0, 0x0102, 0xA1A2, 0xB1B2B3B4, 0,
                        device_id, 0x0000AABBCCDDEEFF, name, nickname.encode("utf-16-le"),
                        0x8003, 49999, 0xC1C2, 0xD1, 0xE1E2, 0x1122334455667788,
                        len(remote))
    assert len(fixed) == 156
    return fixed + entries(remote) + struct.pack(">B3x", len(monitor)) + entries(monitor)


def multicast(interface, datagram):
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, socket.if_nametoindex(interface))
        s.sendto(datagram, ("ff02::1", PORT, 0, socket.if_nametoindex(interface)))


def main():
    mode, interface = sys.argv[1], sys.argv[2]
    base = 0x0211223344550000
    if mode == "probe":
        multicast(interface, heartbeat(1))
        return
    multicast(interface, heartbeat(base + 1, remote=[(1, 2, 0xA), (3, 4, 0xB)], monitor=[(5, 6, 0xC)]))
    multicast(interface, heartbeat(base + 2, remote=[(1, 2, 0xA)], monitor=[(5, 6, 0xC)])[:167])
    multicast(interface, heartbeat(base + 3, remote=[(1, 2, 0xA)])[:168])
    multicast(interface, heartbeat(base + 4, name=b"ABCDEFGHIJKLMNOP", nickname="n" * 32))
    multicast(interface, b"")
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.bind(("2001:db8::2", 0))
        s.sendto(heartbeat(base + 5), ("2001:db8::1", PORT))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(heartbeat(base + 6), ("10.88.0.1", PORT))
    multicast(interface, heartbeat(base + 7))


if __name__ == "__main__":
    main()
