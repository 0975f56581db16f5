#!/usr/bin/env python3
"""Sends a datagram with a chosen TTL every interval until its standard input ends or has a line
(at most --count times): unicast with IP_TTL, or multicast with IP_MULTICAST_TTL out of the
interface that has --multicast-interface."""
import argparse
import select
import socket
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--to", required=True)
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--ttl", type=int, required=True)
parser.add_argument("--multicast-interface")
parser.add_argument("--count", type=int, default=200)
parser.add_argument("--interval", type=float, default=0.05)
options = parser.parse_args()

sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if options.multicast_interface:
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, options.ttl)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(options.multicast_interface))
else:
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_TTL, options.ttl)
print("READY", flush=True)
for _ in range(options.count):
    sender.sendto(b"ttl-peer", (options.to, options.port))
    ready, _, _ = select.select([sys.stdin], [], [], options.interval)
    if ready:
        break
