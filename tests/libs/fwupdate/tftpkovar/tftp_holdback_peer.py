#!/usr/bin/env python3
"""A TFTP client of the tests that holds back one ACK.

Fetches one file in octet mode from a server on the IPv6 loopback, acknowledging every DATA
packet it receives, duplicates included, as an RFC 1350 client does. The ACK of one chosen block
is sent only after a pause longer than the server's retransmission time, so the server sends that
block a second time and the client acknowledges both copies.

Standard output, once the transfer has ended (and stray packets had a moment to arrive):
    blocks <number of blocks> packets <DATA packets received> bytes <file length>
    copies <block>:<count> ...   (only blocks received more than once)
Exit status 0 after a complete transfer, 1 on an ERROR packet or a time-out.
"""
import argparse
import socket
import struct
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--hold-block", type=int, default=3)
    parser.add_argument("--hold-ms", type=int, default=1300)
    parser.add_argument("--output", help="where the fetched bytes go")
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    sock.bind(("::1", 0))
    sock.settimeout(10.0)
    sock.sendto(struct.pack(">H", 1) + args.name.encode() + b"\0octet\0", ("::1", args.port))

    counts = {}
    content = bytearray()
    expected = 1
    server = None
    done = False
    try:
        while not done:
            packet, source = sock.recvfrom(2048)
            opcode, block = struct.unpack(">HH", packet[:4])
            if opcode == 5:
                print("error %d" % block, flush=True)
                return 1
            if opcode != 3:
                continue
            server = server or source
            counts[block] = counts.get(block, 0) + 1
            if block == expected:
                content += packet[4:]
                expected += 1
                done = len(packet) - 4 < 512
            if block == args.hold_block and counts[block] == 1:
                time.sleep(args.hold_ms / 1000.0)
            sock.sendto(struct.pack(">HH", 4, block), server)
    except socket.timeout:
        print("timeout after block %d" % (expected - 1), flush=True)
        return 1

    # Copies still in flight when the last ACK left.
    sock.settimeout(0.3)
    try:
        while True:
            packet, _ = sock.recvfrom(2048)
            if len(packet) >= 4 and packet[1] == 3:
                block = struct.unpack(">H", packet[2:4])[0]
                counts[block] = counts.get(block, 0) + 1
    except socket.timeout:
        pass

    if args.output:
        with open(args.output, "wb") as out:
            out.write(content)
    print("blocks %d packets %d bytes %d" % (expected - 1, sum(counts.values()), len(content)))
    print("copies " + " ".join("%d:%d" % (b, c) for b, c in sorted(counts.items()) if c > 1), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
