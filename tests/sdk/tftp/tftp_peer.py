#!/usr/bin/env python3
"""A scripted TFTP client for the server tests. Two sockets on 127.0.0.1: "main" (the client) and
"other" (a stranger). Reads one command per line on standard input and answers with one line:

  rrq NAME            main sends a read request in octet mode to the server   -> "sent"
  raw HEX             main sends these bytes to the server                    -> "sent"
  ack N               main acknowledges block N to the transfer port          -> "sent"
  ack_other N         other acknowledges block N to the transfer port         -> "sent"
  error_other         other sends an ERROR (code 0, "stop") to the transfer port -> "sent"
  recv main|other S   waits up to S seconds for one datagram on that socket   -> "DATA n length",
                      "ERROR code text", "OTHER opcode" or "none"

The transfer port is the source port of the first datagram main receives.
"""
import select
import socket
import struct
import sys


def main():
    server_port = int(sys.argv[1])
    sockets = {}
    for name in ("main", "other"):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        sockets[name] = s
    transfer = [None]

    def answer(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == "rrq":
            sockets["main"].sendto(struct.pack(">H", 1) + words[1].encode() + b"\0octet\0", ("127.0.0.1", server_port))
            answer("sent")
        elif command == "raw":
            sockets["main"].sendto(bytes.fromhex(words[1]), ("127.0.0.1", server_port))
            answer("sent")
        elif command in ("ack", "ack_other"):
            who = "main" if command == "ack" else "other"
            sockets[who].sendto(struct.pack(">HH", 4, int(words[1])), ("127.0.0.1", transfer[0]))
            answer("sent")
        elif command == "error_other":
            sockets["other"].sendto(struct.pack(">HH", 5, 0) + b"stop\0", ("127.0.0.1", transfer[0]))
            answer("sent")
        elif command == "recv":
            s = sockets[words[1]]
            ready, _, _ = select.select([s], [], [], float(words[2]))
            if not ready:
                answer("none")
                continue
            data, source = s.recvfrom(2048)
            if words[1] == "main" and transfer[0] is None:
                transfer[0] = source[1]
            opcode = struct.unpack(">H", data[:2])[0]
            if opcode == 3:
                answer("DATA %d %d" % (struct.unpack(">H", data[2:4])[0], len(data) - 4))
            elif opcode == 5:
                answer("ERROR %d %s" % (struct.unpack(">H", data[2:4])[0], data[4:].rstrip(b"\0").decode()))
            else:
                answer("OTHER %d" % opcode)
        else:
            answer("unknown")


if __name__ == "__main__":
    main()
