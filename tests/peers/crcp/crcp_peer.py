#!/usr/bin/env python3
"""A routing service stand-in for tests of the routing device set: a UDP socket on 127.0.0.1 that
holds the requests it receives and answers them when told. Standard library only.

Prints "port N" once bound (port 0 picks a free one, or give one as the first argument). Then
reads commands from standard input, one a line, and answers each on standard output:
  wait N             "got S1 S2 ..." once N requests are held (their seqnums, arrival order),
                     "timeout K" when only K came within 10 s
  reply-reverse      answers every held request, newest first, with status 0x0001; "replied N"
  reply SEQ STATUS   answers the held request with that seqnum (decimal) with STATUS (hex)
  raw HEX            sends the bytes as they are to the last requester; "sent N"
  count              "count N": datagrams received so far
Replies copy the request's head (version, seqnum, opcode), size 10."""
import select
import socket
import struct
import sys
import time


def main(argv):
    port = int(argv[0]) if argv else 0
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    print("port %d" % sock.getsockname()[1], flush=True)
    held = []  # (head, sender)
    received = 0
    last = None

    def drain(limit):
        nonlocal received, last
        while True:
            ready, _, _ = select.select([sock], [], [], limit)
            if not ready:
                return
            data, sender = sock.recvfrom(65535)
            received += 1
            last = sender
            if len(data) >= 10:
                held.append((data[:10], sender))
            limit = 0

    def answer(head, sender, status):
        version, _, seqnum, opcode, _ = struct.unpack(">HHHHH", head)
        sock.sendto(struct.pack(">HHHHH", version, 10, seqnum, opcode, status), sender)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        drain(0)
        if words[0] == "wait":
            wanted = int(words[1])
            end = time.monotonic() + 10
            while len(held) < wanted and time.monotonic() < end:
                drain(0.05)
            if len(held) >= wanted:
                print("got " + " ".join(str(struct.unpack(">H", h[4:6])[0]) for h, _ in held), flush=True)
            else:
                print("timeout %d" % len(held), flush=True)
        elif words[0] == "reply-reverse":
            count = len(held)
            for head, sender in reversed(held):
                answer(head, sender, 0x0001)
            held.clear()
            print("replied %d" % count, flush=True)
        elif words[0] == "reply":
            seqnum, status = int(words[1]), int(words[2], 16)
            for i, (head, sender) in enumerate(held):
                if struct.unpack(">H", head[4:6])[0] == seqnum:
                    answer(head, sender, status)
                    del held[i]
                    break
            print("replied", flush=True)
        elif words[0] == "raw":
            data = bytes.fromhex(words[1])
            if last:
                sock.sendto(data, last)
            print("sent %d" % len(data), flush=True)
        elif words[0] == "count":
            print("count %d" % received, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
