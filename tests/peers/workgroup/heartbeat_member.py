#!/usr/bin/env python3
"""A workgroup member's heartbeats, for the receiver test.

heartbeat_member.py probe IFNAME   one heartbeat (device id 1) to [ff02::1%IFNAME]:50000
heartbeat_member.py all IFNAME     the sequence the receiver test expects, each marked by the low
                                   byte of its device id (see the test)
"""
import socket
import sys

from wg_wire import HEARTBEAT_PORT, heartbeat, multicast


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
        s.sendto(heartbeat(base + 5), ("2001:db8::1", HEARTBEAT_PORT))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(heartbeat(base + 6), ("10.88.0.1", HEARTBEAT_PORT))
    multicast(interface, heartbeat(base + 7))


if __name__ == "__main__":
    main()
