#!/usr/bin/env python3
"""A control-protocol peer for the client tests, run behind socat with the connection on standard
input and output. Every line it receives is logged to the file named by the first argument as the
milliseconds since the start and the line's bytes in hex, LF included; it answers "OK " followed
by the line."""
import sys
import time


def main():
    start = time.monotonic()
    received = sys.stdin.buffer
    answer = sys.stdout.buffer
    with open(sys.argv[1], "a", encoding="ascii") as log:
        for line in iter(received.readline, b""):
            log.write("%d %s\n" % (int((time.monotonic() - start) * 1000), line.hex()))
            log.flush()
            if not line.endswith(b"\n"):
                line += b"\n"
            answer.write(b"OK " + line)
            answer.flush()


if __name__ == "__main__":
    main()
