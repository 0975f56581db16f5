#!/usr/bin/env python3
"""Many racks answering one announcement at once, for the Ksdp tests.

Listens on the broadcast address where an active line announces, and answers every announcement
it hears with one packet from each of --racks addresses (127.0.1.1 upwards on loopback), all sent
back to back, as racks that heard the same broadcast do. Each rack announces its own address,
a MAC address of its own and a rack's payload (maker, model, unit-id text).

Standard output: "ready", then "answered <round> <racks> <microseconds the burst took>" per
announcement. It ends when its standard input closes.
"""
import argparse
import select
import socket
import sys
import time

from ksdp_peer import packet as ksdp_packet


def item(text):
    data = text.encode("utf-8")
    return bytes([len(data)]) + data


def packet(address, mac, unit):
    payload = item("Velkor") + item("Strom-A") + item(unit)
    return ksdp_packet(0x80, address, mac, b"_kpa-scp", payload)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.255.255.255")
    parser.add_argument("--port", type=int, default=54330)
    parser.add_argument("--racks", type=int, default=120)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind((args.listen, args.port))
    racks = []
    for n in range(1, args.racks + 1):
        address = "127.0.1.%d" % n
        speaker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        speaker.bind((address, 0))
        racks.append((speaker, packet(address, bytes([0, 0xA0, 0xDE, 0, 1, n]), "K%04X" % n)))

    print("ready", flush=True)
    rounds = 0
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return 0
        if listener not in ready:
            continue
        data, (source, port) = listener.recvfrom(4096)
        if not data.startswith(b"KSDP"):
            continue
        start = time.monotonic()
        for speaker, answer in racks:
            speaker.sendto(answer, (source, port))
        took = int((time.monotonic() - start) * 1e6)
        rounds += 1
        print("answered %d %d %d" % (rounds, len(racks), took), flush=True)


if __name__ == "__main__":
    sys.exit(main())
