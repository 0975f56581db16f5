#!/usr/bin/env python3
"""A rack's side of the text update protocol, for tests (standard library only).

Listens on 127.0.0.1 (port 0: any free one), prints "READY <port>", takes one connection and
answers every command it reads (framed by carriage returns) from the table given on the command
line, writing each answer in chunks of random size (1 to 7 bytes, a moment apart) so that the
host sees answers cut anywhere. Prints "COMMAND <text>" for every command it read.

    update_rack.py [--port N] [--seed N] "update get protocol=OK foo|xmodem-crc\\r" ...

An answer is written with Python escapes ("\\r", "\\n", "\\x00"); "<N*c>" inside it stands for N
copies of the character c (a long line or a run without a line end); an answer that begins
with "!" goes out whole, in one write. A command given several times gets its answers in turn,
the last one again and again. A command without an entry gets no answer.
"""
import codecs
import random
import re
import socket
import sys
import time


def expand(text):
    decoded = codecs.decode(text, "unicode_escape")
    return re.sub(r"<(\d+)\*(.)>", lambda m: m.group(2) * int(m.group(1)), decoded).encode("latin-1")


def main():
    args = sys.argv[1:]
    port, seed, answers = 0, 1, {}
    while args:
        arg = args.pop(0)
        if arg == "--port":
            port = int(args.pop(0))
        elif arg == "--seed":
            seed = int(args.pop(0))
        else:
            command, _, answer = arg.partition("=")
            answers.setdefault(command, []).append(answer)
    chooser = random.Random(seed)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    print("READY %d" % listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    while True:
        data = connection.recv(65536)
        if not data:
            break
        pending += data
        while b"\r" in pending:
            command, _, pending = pending.partition(b"\r")
            text = command.decode("latin-1")
            if not text:
                continue
            print("COMMAND %s" % text, flush=True)
            queue = answers.get(text, [""])
            answer = queue.pop(0) if len(queue) > 1 else queue[0]
            whole = answer.startswith("!")
            answer = expand(answer[1:] if whole else answer)
            if whole:
                connection.sendall(answer)
                continue
            at = 0
            while at < len(answer):
                size = chooser.randint(1, 7) if len(answer) < 4096 else chooser.randint(1000, 7000)
                connection.sendall(answer[at:at + size])
                at += size
                time.sleep(0.002)
    connection.close()


if __name__ == "__main__":
    main()
