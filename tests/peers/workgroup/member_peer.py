#!/usr/bin/env python3
"""A workgroup member's end of a management session, for the session tests. Listens on [::1]
(port printed on the first line), accepts one connection and prints every message it receives as
"class/command payloadhex". Answers by mode:

  accept   management session connect request (1/0) -> connect reply, status 0
  refuse   1/0 -> connect reply with byte 28 = 0x80
  leave    as accept; after the workgroup id write (1/15) sends a leave notification (1/17)
  notices  as accept; after 1/15 sends a disconnect request (2/2) and an internal error
           notification (3/8) naming device id 99, then the same naming device id 7
"""
import struct
import sys

from wg_wire import frame, one_connection, read_frame


def main():
    mode = sys.argv[1]
    with one_connection() as conn:
        while True:
            whole = read_frame(conn)
            if whole is None:
                return
            rest = whole[8:]
            cls, cmd = rest[8], rest[9]
            print("%d/%d %s" % (cls, cmd, rest[12:].hex()), flush=True)
            if (cls, cmd) == (1, 0):
                status = 0x8000 if mode == "refuse" else 0x7F00
                conn.sendall(frame(1, 1, b"\0" * 8 + struct.pack(">H", status)))
            elif (cls, cmd) == (1, 15) and mode == "leave" and rest[12:] != b"\0" * 8:
                conn.sendall(frame(1, 17))
            elif (cls, cmd) == (1, 15) and mode == "notices":
                for device in (99, 7):
                    conn.sendall(frame(2, 2, struct.pack(">Q", device)))
                    conn.sendall(frame(3, 8, struct.pack(">Q4xI", device, 0x30)))
                conn.sendall(frame(1, 3, struct.pack(">H", 0x8000)))


if __name__ == "__main__":
    main()
