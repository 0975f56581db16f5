#!/usr/bin/env python3
"""A device on the far end of the client's channels (standard library only).

Prints READY, then takes commands on standard input:
  send HEX DEST PORT SOURCE   sends the bytes to DEST:PORT from the interface holding SOURCE
  stop                        ends
With --listen PORT --group G --on A,B it also joins G on the interfaces holding A and B and
prints "RECV ifindex=N length=L" for each datagram that reaches PORT.
"""
import argparse
import select
import socket
import struct
import sys

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)


def sender(source):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    return s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=int)
    parser.add_argument("--group")
    parser.add_argument("--on", default="")
    args = parser.parse_args()
    listener = None
    if args.listen:
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        listener.bind(("", args.listen))
        for address in filter(None, args.on.split(",")):
            request = socket.inet_aton(args.group) + socket.inet_aton(address)
            listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, request)
    print("READY", flush=True)
    watched = [sys.stdin] + ([listener] if listener else [])
    while True:
        readable, _, _ = select.select(watched, [], [])
        if listener in readable:
            data, ancillary, _, _ = listener.recvmsg(2048, 256)
            index = 0
            for level, kind, payload in ancillary:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                    index = struct.unpack("I4s4s", payload[:12])[0]
            print("RECV ifindex=%d length=%d" % (index, len(data)), flush=True)
        if sys.stdin in readable:
            line = sys.stdin.readline()
            words = line.split()
            if not line or words[:1] == ["stop"]:
                return
            if words[:1] == ["send"] and len(words) == 5:
                s = sender(words[4])
                s.sendto(bytes.fromhex(words[1]), (words[2], int(words[3])))
                s.close()
                print("SENT", flush=True)


if __name__ == "__main__":
    main()
