#!/usr/bin/env python3
"""A workgroup member's heartbeats, for the receiver test.

heartbeat_member.py probe IFNAME   one heartbeat (device id 1) to [ff02::1%IFNAME]:50000
heartbeat_member.py all IFNAME     the sequence the receiver test expects, each marked by the low
                                   byte of its device id (see the test)
heartbeat_member.py flood IFNAME BEATS OTHERS
                                   a member (device id 0x0211223344550010) beating through others'
                                   traffic: "ready", then one heartbeat for each line "hello" on
                                   standard input, and after the line "go" BEATS times OTHERS datagrams of others (rubbish, empty
                                   datagrams, a stranger's heartbeats) followed by the member's
                                   heartbeat (its auxLong counting the beats from 1) and "beat N",
                                   a tenth of a second apart; "done" at the end
"""
import socket
import sys
import time

from wg_wire import HEARTBEAT_PORT, heartbeat, multicast


MEMBER = 0x0211223344550010
STRANGER = 0x0299887766550000


def others(count):
    """What others send to the port: mostly rubbish, some empty datagrams, some heartbeats."""
    for i in range(count):
        if i % 10 == 0:
            yield heartbeat(STRANGER, nickname="stranger")
        elif i % 10 == 1:
            yield b""
        else:
            yield b"JUNK" + bytes([i % 251]) * (i % 300)


def flood(interface, beats, count):
    index = socket.if_nametoindex(interface)
    destination = ("ff02::1", HEARTBEAT_PORT, 0, index)
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
        print("ready", flush=True)
        for line in sys.stdin:
            if line.strip() == "go":
                break
            s.sendto(heartbeat(MEMBER, firmware=0), destination)
        for beat in range(1, beats + 1):
            for datagram in others(count):
                s.sendto(datagram, destination)
            s.sendto(heartbeat(MEMBER, firmware=beat), destination)
            print("beat", beat, flush=True)
            time.sleep(0.1)
    print("done", flush=True)


def main():
    mode, interface = sys.argv[1], sys.argv[2]
    base = 0x0211223344550000
    if mode == "probe":
        multicast(interface, heartbeat(1))
        return
    if mode == "flood":
        flood(interface, int(sys.argv[3]), int(sys.argv[4]))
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
