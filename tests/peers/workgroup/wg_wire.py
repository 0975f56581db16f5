"""What the simulated workgroup members share: session frames and heartbeats laid out with
struct.pack, one connection accepted on ::1 (the port printed on the first line of standard
output) and exact reads.

Frame: "SWMP", u32 packet length (12 + message length + padding), 4 reserved bytes, u32 message
length (8 + payload), class, command, 2 reserved bytes, the payload, zero padding after a text.
Heartbeat: the fixed part of 156 bytes, then the remote-control and monitor session entries."""
import contextlib
import socket
import struct

HEARTBEAT_PORT = 50000
HEARTBEAT_FIXED = ">4sIIIBBH" + "HHHHII" + "QQ16s64s" + "HHHBxHxxQ" + "B3x"


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(conn):
    """One whole frame, or None at the end of the stream."""
    head = read_exactly(conn, 8)
    if head is None:
        return None
    rest = read_exactly(conn, struct.unpack(">I", head[4:])[0] - 8)
    return None if rest is None else head + rest


def frame(cls, cmd, payload=b"", text=b""):
    pad = (-len(text)) % 4
    length = 8 + len(payload) + len(text)
    return (struct.pack(">4sIIIBBH", b"SWMP", 12 + length + pad, 0, length, cls, cmd, 0) + payload + text
            + b"\0" * pad)


@contextlib.contextmanager
def one_connection():
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as server:
        server.bind(("::1", 0))
        server.listen(1)
        print(server.getsockname()[1], flush=True)
        conn, _ = server.accept()
        with conn:
            yield conn


def session_entries(items):
    return b"".join(struct.pack(">HHQ", *item) for item in items)


def heartbeat(device_id, name=b"SIO800", nickname="K001-Velkor", remote=(), monitor=(), model=82,
              version=0x0102, workgroup=0x0000AABBCCDDEEFF, status=0x8003, port=49999, firmware=0xB1B2B3B4):
    fixed = struct.pack(HEARTBEAT_FIXED, b"SWMP", 0, 0, 0, 1, 1, 0,
                        model, 0, version, 0xA1A2, firmware, 0,
                        device_id, workgroup, name, nickname.encode("utf-16-le"),
                        status, port, 0xC1C2, 0xD1, 0xE1E2, 0x1122334455667788,
                        len(remote))
    assert len(fixed) == 156
    return fixed + session_entries(remote) + struct.pack(">B3x", len(monitor)) + session_entries(monitor)


def multicast(interface, datagram):
    index = socket.if_nametoindex(interface)
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
        s.sendto(datagram, ("ff02::1", HEARTBEAT_PORT, 0, index))
