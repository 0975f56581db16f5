#!/usr/bin/env python3
"""Writes the seed corpus of the server-handler fuzz target: stream-framed "VSOK" requests for
each command the server carries out, each file led by the byte that sets the link's chunk size."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vsok_frame"))
from make_seeds import frame as one_frame, slip  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def frame(seq, cat, cmd, params):
    return [one_frame(seq, cat, cmd, params)]


def num(value):
    return struct.pack(">i", value)


def addr(family, octets=b"", scope=0):
    return struct.pack(">i", family) + octets.ljust(16, b"\0") + struct.pack(">I", scope)


def endpoint(port, family=4, octets=b"\x7f\0\0\x01", scope=0):
    # The port travels in host order (little-endian here), the family big-endian.
    return struct.pack("<H", port) + b"\0\0" + addr(family, octets, scope)


def create(kind, port=0, family=4):
    return struct.pack(">i", kind) + endpoint(port, family, b"") + b"\0" * 4


OPTION = b"\0" * 24
UDP, LISTEN, CLIENT = 0, 1, 2

SEEDS = {
    "init_module": frame(1, 1, 0, []),
    "create_udp_send_delete": frame(1, 1, 3, [num(0), create(UDP, 5000), OPTION])
    + frame(2, 1, 12, [num(0), b"datagram", endpoint(9), num(0)])
    + frame(3, 1, 4, [num(0)]),
    "create_listener_accept": frame(1, 1, 3, [num(1), create(LISTEN, 6000), OPTION])
    + frame(2, 1, 7, [num(1), num(0)]),
    "create_client_connect_send": frame(1, 1, 3, [num(2), create(CLIENT), OPTION])
    + frame(2, 1, 8, [num(2), endpoint(7), num(0)])
    + frame(3, 1, 11, [num(2), b"stream bytes", num(0)])
    + frame(4, 2, 11, [num(2), num(64), num(0)]),
    "socket_query": frame(1, 1, 5, [num(0), num(1)]) + frame(2, 2, 6, [num(0), num(1), num(2)]),
    "multicast": frame(1, 1, 17, [num(0), addr(4, b"\xef\0\0\x01")])
    + frame(2, 1, 18, [num(0), addr(6, b"\xff\x02" + b"\0" * 13 + b"\x01", 1)]),
    "arrived_udp": frame(1, 4, 12, [num(0), b"x" * 30, endpoint(53, 6, b"\xfe\x80" + b"\0" * 14, 2)]),
    "v6_create": frame(1, 1, 3, [num(3), create(UDP, 0, 6), OPTION]),
    "bad_index": frame(1, 1, 4, [num(64)]) + frame(2, 1, 3, [num(-1), create(UDP), OPTION]),
    "short_records": frame(1, 1, 3, [num(0), b"\0" * 35, OPTION]) + frame(2, 1, 17, [num(0), b"\0" * 23]),
    "unknown_commands": frame(1, 1, 9, []) + frame(2, 2, 19, [num(1)]) + frame(3, 4, 3, []),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for i, (name, data) in enumerate(SEEDS.items()):
        chunk = bytes([i * 7 % 256])
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(chunk + b"".join(slip(one) for one in data))
