"""The local-service datagram protocol and the conmon manager's records, written from the message
and record tables: heads, the body heap and every record, as writers and readers over bytes.
Standard library only.

Every number is big-endian. A body is a heap: fields are appended at even offsets with even
allocations, 32-bit quantities at multiples of 4 from the body start, and found again through
16-bit offsets. Fill bytes are written as zero and never read. Readers refuse a field that does not
lie wholly inside the body (HeapError "INVALIDPARAMETER") and a record with too few slots
("NODATA"), and cut texts and lists to the reader's records as the client's are.

Records are plain values:
  interface  {"name": str, "mac": "02:00:5e:10:00:01"}
  process    {"name": str, "pid": int, "locking": 0 or 1}
  info       {"major", "minor", "bugfix", "max"}
  options    [interface, ...]
  config     [interface, ...]   (primary first)
  sysconfig  {"valid": int, "config": config or None, "lock": 0 or 1}
  state      {"status", "device", "current": config, "pending": config or None, "processes": [process]}
"""
import socket
import struct
import sys

PACKET_SIZE = 1472
HEAD1_SIZE, HEAD2_SIZE = 10, 20
VERSION = 0x1001

REQUEST, RESPONSE, EVENT = 0, 1, 2
NULL, CONNECT, DISCONNECT = 0x0000, 0x0001, 0x0002
OPTIONS_EVENT, STATE_EVENT, SET_CONFIG = 0x0100, 0x0101, 0x0110
STATUS_CHANGING = 2
VALID_CONFIG, VALID_LOCK = 1, 2

INTERFACE_NAME_MAX = 63
PROCESS_NAME_MAX = 63
DEVICE_NAME_MAX = 31
MAX_OPTIONS, MAX_CONFIG, MAX_PROCESSES = 16, 2, 16


class HeapError(Exception):
    """A status of the reader or writer: "INVALIDPARAMETER", "NODATA" or "MSGSIZE"."""


# ---- Heads ----

def head(version, size, seqnum, opcode, status, process_id=0, device_id=bytes(8), header_version=2):
    raw = struct.pack('>HHHHH', version, size, seqnum, opcode, status)
    if header_version == 2:
        raw += struct.pack('>H', process_id) + bytes(device_id)[:8].ljust(8, b'\0')
    return raw


def message(opcode, status, body=b'', seqnum=0, version=VERSION, process_id=0, device_id=bytes(8)):
    """A whole version-2 datagram with a correct size field."""
    return head(version, HEAD2_SIZE + len(body), seqnum, opcode, status, process_id, device_id) + bytes(body)


def read_head(data, header_version=2):
    """The head fields of a datagram; None when it is shorter than the head."""
    size = HEAD2_SIZE if header_version == 2 else HEAD1_SIZE
    if len(data) < size:
        return None
    version, declared, seqnum, opcode, status = struct.unpack_from('>HHHHH', data, 0)
    fields = {"version": version, "size": declared, "seqnum": seqnum, "opcode": opcode, "status": status}
    if header_version == 2:
        fields["process_id"] = struct.unpack_from('>H', data, 10)[0]
        fields["device_id"] = bytes(data[12:20]).hex()
    return fields


# ---- Body heap: writing ----

class Writer:
    def __init__(self, max_body=PACKET_SIZE - HEAD2_SIZE):
        self.body = bytearray()
        self.max_body = max_body

    def _append(self, filler, raw):
        if len(self.body) + filler + len(raw) > self.max_body:
            raise HeapError("MSGSIZE")
        self.body += bytes(filler)
        offset = len(self.body)
        self.body += raw
        return offset

    def _filler4(self):
        return 2 if len(self.body) % 4 == 2 else 0

    def set16(self, offset, value):
        struct.pack_into('>H', self.body, offset, value & 0xFFFF)

    def array16(self, values):
        return self._append(0, b''.join(struct.pack('>H', v & 0xFFFF) for v in values))

    def array32(self, values):
        filler = b'\0\0' if len(self.body) % 4 == 0 else b''
        return self._append(0, struct.pack('>H', len(values)) + filler +
                            b''.join(struct.pack('>I', v & 0xFFFFFFFF) for v in values))

    def counted16(self, values):
        """An array16 with its count word first: the form records and lists take."""
        return self.array16([len(values)] + list(values))

    def fixed_raw(self, raw):
        raw = bytes(raw)
        return self._append(0, raw + bytes(len(raw) & 1))

    def sized_raw(self, raw):
        raw = bytes(raw)
        return self._append(0, struct.pack('>H', len(raw)) + raw + bytes(len(raw) & 1))

    def u32(self, value):
        return self._append(self._filler4(), struct.pack('>I', value & 0xFFFFFFFF))

    def string(self, text):
        raw = text.encode('utf-8') + b'\0'
        return self._append(0, raw + bytes(len(raw) & 1))

    def wide(self, text):
        raw = b''.join(struct.pack('>I', ord(c)) for c in text) + bytes(4)
        return self._append(self._filler4(), raw)

    def sockaddr(self, address):
        """None: the null address; (dotted text, port): IPv4. The address word is the network-order
        address taken as a native word, so on a little-endian host its octets travel last first."""
        if address is None:
            return self._append(0, struct.pack('>H', 0))
        native = struct.unpack('=I', socket.inet_aton(address[0]))[0]
        return self._append(self._filler4(), struct.pack('>HHI', 2, address[1], native))


# ---- Body heap: reading ----

class Reader:
    def __init__(self, body):
        self.body = bytes(body)

    def _need(self, offset, width):
        if offset < 0 or offset + width > len(self.body):
            raise HeapError("INVALIDPARAMETER")

    def u16_at(self, offset):
        self._need(offset, 2)
        return struct.unpack_from('>H', self.body, offset)[0]

    def array16(self, offset):
        if offset % 2:
            raise HeapError("INVALIDPARAMETER")
        count = self.u16_at(offset)
        self._need(offset + 2, 2 * count)
        return [struct.unpack_from('>H', self.body, offset + 2 + 2 * i)[0] for i in range(count)]

    def array32(self, offset):
        if offset % 2:
            raise HeapError("INVALIDPARAMETER")
        count = self.u16_at(offset)
        items = offset + 2 + (2 if offset % 4 == 0 else 0)
        self._need(items, 4 * count)
        return [struct.unpack_from('>I', self.body, items + 4 * i)[0] for i in range(count)]

    def fixed_raw(self, offset, length):
        if length == 0 or offset % 2:
            raise HeapError("INVALIDPARAMETER")
        self._need(offset, length)
        return self.body[offset:offset + length]

    def sized_raw(self, offset):
        if offset % 2:
            raise HeapError("INVALIDPARAMETER")
        length = self.u16_at(offset)
        self._need(offset + 2, length)
        return self.body[offset + 2:offset + 2 + length]

    def u32(self, offset):
        if offset % 4:
            raise HeapError("INVALIDPARAMETER")
        self._need(offset, 4)
        return struct.unpack_from('>I', self.body, offset)[0]

    def string(self, offset, keep):
        """The text at offset (its NUL inside the body), cut to `keep` characters."""
        if offset % 2 or offset >= len(self.body):
            raise HeapError("INVALIDPARAMETER")
        end = self.body.find(b'\0', offset)
        if end < 0:
            raise HeapError("INVALIDPARAMETER")
        return self.body[offset:end][:keep].decode('latin-1')

    def wide(self, offset, keep):
        if offset % 2 or offset >= len(self.body):
            raise HeapError("INVALIDPARAMETER")
        characters = []
        at = offset
        while True:
            self._need(at, 4)
            value = struct.unpack_from('>I', self.body, at)[0]
            if value == 0:
                break
            characters.append(value)
            at += 4
        return ''.join(chr(c) if c < 0x110000 else '\ufffd' for c in characters[:keep])

    def sockaddr(self, offset):
        family = self.u16_at(offset)
        if family == 0:
            return None
        if family != 2:
            raise HeapError("INVALIDDATA")
        self._need(offset, 8)
        port, word = struct.unpack_from('>HI', self.body, offset + 2)
        return (socket.inet_ntoa(struct.pack('=I', word)), port)


# ---- Records: writing (slot array first, then its fields) ----

def mac_bytes(text):
    return bytes(int(part, 16) for part in text.split(':')) if text else bytes(6)


def mac_text(raw):
    return ':'.join('%02x' % b for b in raw)


def write_interface(w, record):
    at = w.counted16([0, 0])
    w.set16(at + 2, w.wide(record.get("name", "")[:INTERFACE_NAME_MAX]))
    w.set16(at + 4, w.fixed_raw(mac_bytes(record.get("mac", ""))))
    return at


def write_process(w, record):
    at = w.counted16([0, 0, 1 if record.get("locking") else 0])
    w.set16(at + 2, w.string(record.get("name", "")[:PROCESS_NAME_MAX]))
    w.set16(at + 4, w.u32(record.get("pid", 0)))
    return at


def write_list(w, records, write_one):
    at = w.counted16([0] * len(records))
    for i, record in enumerate(records):
        w.set16(at + 2 + 2 * i, write_one(w, record))
    return at


def write_interface_list_record(w, interfaces):
    at = w.counted16([0])
    w.set16(at + 2, write_list(w, interfaces, write_interface))
    return at


def write_info(w, record):
    return w.counted16([record["major"], record["minor"], record["bugfix"], record["max"]])


def write_options(w, interfaces):
    return write_interface_list_record(w, interfaces[:MAX_OPTIONS])


def write_config(w, interfaces, version=VERSION):
    return write_interface_list_record(w, interfaces[:MAX_CONFIG if version > 0x1000 else 1])


def write_sysconfig(w, record):
    valid = record.get("valid", 0)
    at = w.counted16([valid, 0, (1 if record.get("lock") else 0) if valid & VALID_LOCK else 0])
    if valid & VALID_CONFIG:
        w.set16(at + 4, write_config(w, record.get("config") or []))
    return at


def write_state(w, record, version=VERSION):
    status = record.get("status", 0)
    at = w.counted16([status, 0, 0, 0, 0])
    w.set16(at + 4, w.string(record.get("device", "")[:DEVICE_NAME_MAX]))
    w.set16(at + 6, write_config(w, record.get("current") or [], version))
    if status == STATUS_CHANGING:
        w.set16(at + 8, write_config(w, record.get("pending") or [], version))
    w.set16(at + 10, write_list(w, record.get("processes", [])[:MAX_PROCESSES], write_process))
    return at


WRITERS = {"interface": write_interface, "process": write_process, "info": write_info,
           "options": write_options, "config": write_config, "sysconfig": write_sysconfig, "state": write_state}


def write_body(kind, record, version=VERSION):
    w = Writer()
    if kind in ("config", "state"):
        WRITERS[kind](w, record, version)
    else:
        WRITERS[kind](w, record)
    return bytes(w.body)


# ---- Records: reading ----

def slots(r, offset, fewest):
    values = r.array16(offset)
    if len(values) < fewest:
        raise HeapError("NODATA")
    return values


def read_interface(r, offset):
    values = slots(r, offset, 0)
    record = {"name": "", "mac": mac_text(bytes(6))}
    if len(values) >= 1:
        record["name"] = r.wide(values[0], INTERFACE_NAME_MAX)
    if len(values) >= 2:
        record["mac"] = mac_text(r.fixed_raw(values[1], 6))
    return record


def read_process(r, offset):
    values = slots(r, offset, 0)
    record = {"name": "", "pid": 0, "locking": 0}
    if len(values) >= 1:
        record["name"] = r.string(values[0], PROCESS_NAME_MAX)
    if len(values) >= 2:
        record["pid"] = r.u32(values[1])
    if len(values) >= 3:
        record["locking"] = 1 if values[2] else 0
    return record


def read_list(r, offset, capacity, read_one):
    return [read_one(r, at) for at in r.array16(offset)[:capacity]]


def read_interface_list_record(r, offset, capacity):
    return read_list(r, slots(r, offset, 1)[0], capacity, read_interface)


def read_info(r, offset=0):
    values = slots(r, offset, 4)
    return {"major": values[0] & 0xFF, "minor": values[1] & 0xFF, "bugfix": values[2], "max": values[3]}


def read_options(r, offset=0):
    return read_interface_list_record(r, offset, MAX_OPTIONS)


def read_config(r, offset=0):
    return read_interface_list_record(r, offset, MAX_CONFIG)


def read_sysconfig(r, offset=0):
    values = slots(r, offset, 3)
    record = {"valid": values[0], "config": [], "lock": 0}
    if values[0] & VALID_CONFIG:
        record["config"] = read_config(r, values[1]) if values[1] else None
    if values[0] & VALID_LOCK:
        record["lock"] = 1 if values[2] else 0
    return record


def read_state(r, offset=0):
    values = slots(r, offset, 5)
    return {"status": values[0], "device": r.string(values[1], DEVICE_NAME_MAX),
            "current": read_config(r, values[2]),
            "pending": read_config(r, values[3]) if values[3] else None,
            "processes": read_list(r, values[4], MAX_PROCESSES, read_process)}


READERS = {"interface": read_interface, "process": read_process, "info": read_info, "options": read_options,
           "config": read_config, "sysconfig": read_sysconfig, "state": read_state}


def read_body(kind, body):
    return READERS[kind](Reader(body), 0)


def main():
    """Lines in: "write KIND VERSION JSON" or "read KIND HEX". Lines out: the body's hex, or the
    record as sorted compact JSON, or "error STATUS"."""
    import json
    for line in sys.stdin:
        words = line.rstrip('\n').split(' ', 3)
        try:
            if words[0] == "write":
                print(write_body(words[1], json.loads(words[3]), int(words[2], 0)).hex())
            elif words[0] == "read":
                print(json.dumps(read_body(words[1], bytes.fromhex(words[2] if len(words) > 2 else "")),
                                 sort_keys=True, separators=(',', ':')))
            else:
                print("error UNKNOWN")
        except HeapError as error:
            print("error " + str(error))
        sys.stdout.flush()


if __name__ == '__main__':
    main()
