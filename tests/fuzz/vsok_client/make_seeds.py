#!/usr/bin/env python3
"""Writes the seed corpus of the client-handler fuzz target: answers to the client's waiting
requests (sequence numbers 0 to 13, in the order the target queues them) and arrivedUdp notices,
each file led by the byte that sets the link's chunk size."""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The frame and record builders of the server target's seeds.
_spec = importlib.util.spec_from_file_location("server_seeds", os.path.join(HERE, "..", "vsok_server", "make_seeds.py"))
server_seeds = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(server_seeds)
frame, slip = server_seeds.one_frame, server_seeds.slip
num, endpoint = server_seeds.num, server_seeds.endpoint

# (category, command) of each waiting request, by sequence number.
WAITING = [(1, 3), (1, 4), (2, 5), (2, 6), (1, 7), (1, 8), (1, 9), (2, 11), (1, 11), (2, 12), (1, 12), (2, 14),
           (1, 17), (1, 19)]


def answer(seq, params, ack_first=False):
    cat, cmd = WAITING[seq]
    frames = [frame(seq, cat | 0x40, cmd, [])] if ack_first else []
    return frames + [frame(seq, cat | 0x80, cmd, params)]


SEEDS = {
    "create_answered": answer(0, [num(1), num(1)]),
    "create_refused": answer(0, [num(-5)]),
    "accept_with_peer": answer(4, [num(7), num(3), endpoint(4000)], ack_first=True),
    "accept_v6_peer": answer(4, [num(9), num(3), endpoint(4000, 6, b"\xfe\x80" + b"\0" * 14, 3)]),
    "recv_tcp_bytes": answer(7, [num(5), num(2), b"hello"]),
    "recv_tcp_too_long": answer(7, [num(300), num(2), b"x" * 300]),
    "every_result": sum((answer(seq, [num(0)]) for seq in range(len(WAITING))), []),
    "arrived_udp": [frame(20, 4, 12, [num(0), b"datagram", endpoint(53)])],
    "acks_then_silence": [frame(seq, WAITING[seq][0] | 0x40, WAITING[seq][1], []) for seq in range(5)],
}

if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for i, (name, frames) in enumerate(SEEDS.items()):
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(bytes([i * 5 % 256]) + b"".join(slip(one) for one in frames))
