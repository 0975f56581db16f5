#!/usr/bin/env python3
"""A member's end of a session connection, for the transport tests. Listens on [::1] (port
printed on the first line of standard output), accepts one connection and then:

  frames   sends garbage and refused lengths between good frames, then answers every frame it
           receives with an "SRSM" frame carrying that frame whole, until the connection closes
  stall    sends 6 bytes of a frame and holds the connection
  noread   holds the connection without reading
  close    sends one frame and closes the connection
"""
import struct
import sys
import time

from wg_wire import one_connection, read_exactly


def frame(magic, body=b""):
    return magic + struct.pack(">I", 8 + len(body)) + body


def main():
    mode = sys.argv[1]
    with one_connection() as conn:
        if mode == "frames":
            stream = b"xxxx" + frame(b"SWMP")
            for refused in (0x7FFFFFFF, 0x80000000, 100000, 4):
                stream += b"SWMP" + struct.pack(">I", refused) + frame(b"SRCP", struct.pack(">I", refused))
            stream += frame(b"SRSM", b"end!")
            conn.sendall(stream)
            while True:
                head = read_exactly(conn, 8)
                if head is None:
                    return
                length = struct.unpack(">I", head[4:])[0]
                body = read_exactly(conn, length - 8)
                if body is None:
                    return
                conn.sendall(frame(b"SRSM", head + body))
        elif mode == "stall":
            conn.sendall(b"SWMP\x00\x00")
            time.sleep(30)
        elif mode == "noread":
            time.sleep(30)
        elif mode == "close":
            conn.sendall(frame(b"SWMP", b"last"))


if __name__ == "__main__":
    main()
