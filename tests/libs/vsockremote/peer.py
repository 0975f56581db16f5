#!/usr/bin/env python3
"""Loopback peers for the remote-socket tests (standard library only).

  peer.py udp REPLYHEX         bind 127.0.0.1:0, print "port N"; for the first datagram print
                               "got HEX from PORT", answer REPLYHEX to its sender, print "sent"
  peer.py tcp-echo             listen on 127.0.0.1:0, print "port N"; accept one connection,
                               send back everything it receives, print "closed" at its end
  peer.py tcp-connect PORT HEX connect to 127.0.0.1:PORT, send HEX, print "got HEX" for the
                               first bytes that come back
"""
import socket
import sys


def say(text):
    print(text, flush=True)


def udp(reply):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(20)
    say("port %d" % s.getsockname()[1])
    data, source = s.recvfrom(65536)
    say("got %s from %d" % (data.hex(), source[1]))
    s.sendto(bytes.fromhex(reply), source)
    say("sent")


def tcp_echo():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    s.settimeout(20)
    say("port %d" % s.getsockname()[1])
    conn, _ = s.accept()
    conn.settimeout(20)
    while True:
        data = conn.recv(65536)
        if not data:
            break
        conn.sendall(data)
    say("closed")


def tcp_connect(port, payload):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(bytes.fromhex(payload))
    data = s.recv(65536)
    say("got %s" % data.hex())


def main():
    mode = sys.argv[1]
    if mode == "udp":
        udp(sys.argv[2])
    elif mode == "tcp-echo":
        tcp_echo()
    else:
        tcp_connect(int(sys.argv[2]), sys.argv[3])


if __name__ == "__main__":
    main()
