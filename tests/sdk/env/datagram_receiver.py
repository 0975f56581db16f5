# Receives a given number of datagrams on a loopback port of its own and prints, one line each,
# the sender's port, the size and the bytes as hex ("DGRAM <port> <size> <hex>"), then "DONE".
import socket
import sys

count = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print("PORT", s.getsockname()[1], flush=True)
s.settimeout(10)
try:
    for _ in range(count):
        data, sender = s.recvfrom(65536)
        print("DGRAM", sender[1], len(data), data.hex(), flush=True)
except socket.timeout:
    print("TIMEOUT", flush=True)
print("DONE", flush=True)
