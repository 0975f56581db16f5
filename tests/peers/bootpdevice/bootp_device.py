#!/usr/bin/env python3
"""A failsafe device's BOOTP side: broadcasts each request given (hex) from 0.0.0.0 on one
interface and prints each reply (hex) or "none" when none came in time.

  bootp_device.py --dev vB [--server-port 6700] [--client-port 6800] [--wait 3] HEX...

With --fetch ADDR FILE OUT after a reply it adds yiaddr/24 to the interface and fetches FILE from
ADDR (siaddr when ADDR is "siaddr") with tftp-hpa into OUT, as a device whose loader got its
address would. Standard library only."""
import argparse
import select
import socket
import subprocess
import sys

SO_BINDTODEVICE = getattr(socket, "SO_BINDTODEVICE", 25)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dev", required=True)
    parser.add_argument("--server-port", type=int, default=6700)
    parser.add_argument("--client-port", type=int, default=6800)
    parser.add_argument("--wait", type=float, default=3.0)
    parser.add_argument("--fetch", nargs=2, metavar=("FILE", "OUT"))
    parser.add_argument("requests", nargs="*")
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, args.dev.encode())
    sock.bind(("0.0.0.0", args.client_port))
    last = None
    for request in args.requests:
        sock.sendto(bytes.fromhex(request), ("255.255.255.255", args.server_port))
        ready, _, _ = select.select([sock], [], [], args.wait)
        if ready:
            data, _ = sock.recvfrom(2048)
            last = data
            print(data.hex(), flush=True)
        else:
            print("none", flush=True)
    if args.fetch and last is not None:
        yiaddr = socket.inet_ntoa(last[16:20])
        siaddr = socket.inet_ntoa(last[20:24])
        subprocess.run(["ip", "addr", "add", yiaddr + "/24", "dev", args.dev], check=True)
        result = subprocess.run(["tftp", "-m", "binary", siaddr, "-c", "get", args.fetch[0], args.fetch[1]])
        print("tftp", result.returncode, flush=True)
        return result.returncode
    return 0


if __name__ == "__main__":
    sys.exit(main())
