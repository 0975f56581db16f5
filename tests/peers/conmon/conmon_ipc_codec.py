"""The IPC protocol between a control-and-monitoring client and the host's service, and the
24-byte device message head: writers and readers over bytes, standard library only.

IPC fields are in the host's byte order; IPv4 addresses are 4 raw bytes in network order (given
here as dotted texts); an embedded device message keeps its big-endian head. A message's layout
follows its own version word. Readers return what a client or service learns from the bytes:
fields a version does not carry read as 0 or empty.
"""
import socket
import struct
import sys

H = '<' if sys.byteorder == 'little' else '>'

HEAD_SIZE = 10
DEVICE_HEAD_SIZE = 24
MAX_BODY = 1448
CURRENT = 0x1500

NULL, CONNECT, DISCONNECT = 0x0000, 0x0100, 0x0101
SET_NAME, SET_REMOTE = 0x0200, 0x0210
REGISTER, DEREGISTER, SUBSCRIBE, UNSUBSCRIBE = 0x0300, 0x0301, 0x0310, 0x0311
TX_METERING_ON, TX_METERING_OFF = 0x0320, 0x0321
SEND_MESSAGE = 0x0400
NETWORKS_CHANGED, NAME_CHANGED, DNS_CHANGED = 0x0500, 0x0501, 0x0502
CHANNEL_MESSAGE, NAMED_CHANNEL_MESSAGE = 0x0510, 0x0511
LEGACY_METERING, SUBSCRIPTIONS_CHANGED = 0x0520, 0x0521

REQUEST, RESPONSE, EVENT = 0, 1, 2

OPCODE_NAMES = {
    0x0000: "NULL", 0x0100: "Connect", 0x0101: "Disconnect", 0x0200: "Set Orvik Device Name",
    0x0210: "SET_REMOTE_CONTROL_ALLOWED", 0x0300: "Register", 0x0301: "Deregister", 0x0310: "Subscribe",
    0x0311: "Unsubscribe", 0x0320: "Enable Tx Metering", 0x0321: "Disable Tx Metering", 0x0400: "Send Message",
    0x0500: "Networks Changed", 0x0501: "Orvik Device Name Changed", 0x0502: "DNS_DOMAIN_NAME_CHANGED",
    0x0510: "Channel Message", 0x0511: "Named Channel Message", 0x0520: "Legacy Metering Addresses",
    0x0521: "Subscriptions Changed",
}


def u16(value):
    return struct.pack(H + 'H', value & 0xFFFF)


def u32(value):
    return struct.pack(H + 'I', value & 0xFFFFFFFF)


def get16(data, offset):
    return struct.unpack_from(H + 'H', data, offset)[0] if offset + 2 <= len(data) else 0


def get32(data, offset):
    return struct.unpack_from(H + 'I', data, offset)[0] if offset + 4 <= len(data) else 0


def ip(text):
    return socket.inet_aton(text)


def ip_text(raw):
    return socket.inet_ntoa(bytes(raw))


def field(text, width):
    """A char[width] field: the text cut to width - 1 characters, zero-padded."""
    raw = text.encode() if isinstance(text, str) else bytes(text)
    raw = raw.split(b'\0')[0][:width - 1]
    return raw + b'\0' * (width - len(raw))


def text_at(data, offset, width):
    """What a reader copies out of a char[width] field: up to the NUL, the field's end (width - 1
    characters) or the end of the message."""
    raw = bytes(data[offset:offset + width - 1])
    return raw.split(b'\0')[0].decode('latin-1')


def has_nul(data, offset, width):
    return b'\0' in bytes(data[offset:offset + width])


class Message:
    """An IPC message being written: head fields and a body that grows at fixed offsets."""

    def __init__(self, version, seqnum, opcode, status):
        self.version, self.seqnum, self.opcode, self.status = version, seqnum, opcode, status
        self.body = bytearray()

    def put(self, offset, raw):
        offset -= HEAD_SIZE
        if len(self.body) < offset + len(raw):
            self.body.extend(b'\0' * (offset + len(raw) - len(self.body)))
        self.body[offset:offset + len(raw)] = raw

    def size(self, total):
        need = total - HEAD_SIZE
        self.body = self.body[:need] + b'\0' * max(0, need - len(self.body))

    def bytes(self):
        size = HEAD_SIZE + len(self.body)
        return (u16(self.version) + u16(size) + u16(self.seqnum) + u16(self.opcode) + u16(self.status) +
                bytes(self.body))


def lower(version):
    return min(version, CURRENT)


def response_to(request_version, request_seqnum, opcode):
    return Message(lower(request_version), request_seqnum, opcode, RESPONSE)


def event(version, seqnum, opcode):
    return Message(lower(version), seqnum, opcode, EVENT)


# Device message head (big-endian).

def device_head(message_class, size, seqnum=0, process_id=0, source=b'\0' * 8, vendor=b'\0' * 8):
    return struct.pack('>HHHH', message_class, size, seqnum, process_id) + bytes(source) + bytes(vendor)


def device_message(message_class, vendor, body, seqnum=0, process_id=0, source=b'\0' * 8):
    return device_head(message_class, DEVICE_HEAD_SIZE + len(body), seqnum, process_id, source, vendor) + bytes(body)


def read_device_head(data):
    cls, size, seqnum, pid = struct.unpack_from('>HHHH', data, 0)
    return {'class': cls, 'size': size, 'seqnum': seqnum, 'process': pid, 'source': bytes(data[8:16]),
            'vendor': bytes(data[16:24])}


# Networks.

def network(index=0, flags=0, link_up=0, mac=b'\0' * 6, speed=0, address='0.0.0.0', netmask='0.0.0.0',
            gateway='0.0.0.0', dns='0.0.0.0'):
    return {'index': index, 'flags': flags, 'link_up': link_up, 'mac': bytes(mac), 'speed': speed,
            'address': address, 'netmask': netmask, 'gateway': gateway, 'dns': dns}


def network_1_2_0(n):
    return (u32(n['index']) + u32(n['flags']) + u16(n['link_up']) + n['mac'] + u32(n['speed']) + ip(n['address']) +
            ip(n['netmask']) + ip(n['gateway']) + ip(n['dns']))


def network_1_0_0(n):
    return (b'\0' * 64 + u32(n['index']) + n['mac'] + u16(n['link_up']) + u32(n['speed']) + ip(n['address']) +
            ip(n['netmask']))


def read_network_1_2_0(data, at):
    return network(get32(data, at), get32(data, at + 4), get16(data, at + 8), data[at + 10:at + 16],
                   get32(data, at + 16), ip_text(data[at + 20:at + 24]), ip_text(data[at + 24:at + 28]),
                   ip_text(data[at + 28:at + 32]), ip_text(data[at + 32:at + 36]))


def read_network_1_0_0(data, at):
    return network(get32(data, at + 64), 0, get16(data, at + 74), data[at + 68:at + 74], get32(data, at + 76),
                   ip_text(data[at + 80:at + 84]), ip_text(data[at + 84:at + 88]))


def read_networks_120(data, count, record_size, offset):
    """At most two records; one outside the message or of a declared size below 36 stays zero."""
    result = []
    for i in range(min(count, 2)):
        at = offset + i * record_size
        if record_size >= 36 and at + record_size <= len(data):
            result.append(read_network_1_2_0(data, at))
        else:
            result.append(network())
    return result


def read_networks_100(data, count, offset):
    result = []
    for i in range(min(count, 2)):
        at = offset + 88 * i
        result.append(read_network_1_0_0(data, at) if at + 88 <= len(data) else network())
    return result


# Requests and responses.

def connect_request(version, seqnum, name, keepalive):
    m = Message(version, seqnum, CONNECT, REQUEST)
    if version >= 0x1400:
        m.put(10, field(name, 32) + u16(keepalive))
    else:
        raw = name.encode()[:31]
        m.put(10, raw + b'\0')
    return m.bytes()


def connect_response(request_version, seqnum, server_flags, server_version, build, device_name, dns_name,
                     instance_id, networks):
    m = response_to(request_version, seqnum, CONNECT)
    nets = networks[:2]
    device_id, process_id = instance_id
    if m.version >= 0x1200:
        major, minor, bugfix = server_version
        m.put(10, u16(server_flags) + field(device_name, 32) + field(dns_name, 256) + bytes(device_id) +
              u16(process_id) + u16(len(nets)) + u16(36) + u16(324) + bytes([major, minor]) + u16(bugfix) +
              u32(build))
        for i, n in enumerate(nets):
            m.put(324 + 36 * i, network_1_2_0(n))
        m.size(324 + 36 * len(nets))
    else:
        m.put(10, b'\0\0' + field(device_name, 32) + bytes(device_id) + u16(process_id) + u16(len(nets)))
        for i, n in enumerate(nets):
            m.put(56 + 88 * i, network_1_0_0(n))
        m.size(56 + 88 * len(nets))
    return m.bytes()


def networks_changed(version, seqnum, networks):
    m = event(version, seqnum, NETWORKS_CHANGED)
    nets = networks[:2]
    if m.version >= 0x1200:
        m.put(10, u16(len(nets)) + u16(36) + u16(16))
        for i, n in enumerate(nets):
            m.put(16 + 36 * i, network_1_2_0(n))
        m.size(16 + 36 * len(nets))
    else:
        m.put(10, u16(len(nets)))
        for i, n in enumerate(nets):
            m.put(12 + 88 * i, network_1_0_0(n))
        m.size(12 + 88 * len(nets))
    return m.bytes()


def name_message(message, name):
    message.put(10, field(name, 32))
    return message.bytes()


def set_name_request(version, seqnum, name):
    return name_message(Message(version, seqnum, SET_NAME, REQUEST), name)


def set_name_response(request_version, seqnum, name):
    return name_message(response_to(request_version, seqnum, SET_NAME), name)


def name_changed(version, seqnum, name):
    return name_message(event(version, seqnum, NAME_CHANGED), name)


def dns_changed(version, seqnum, name):
    m = event(version, seqnum, DNS_CHANGED)
    m.put(10, field(name, 256))
    return m.bytes()


def remote_control_request(version, seqnum, allowed):
    m = Message(version, seqnum, SET_REMOTE, REQUEST)
    m.put(10, u16(1 if allowed else 0))
    return m.bytes()


def bare(version, seqnum, opcode, status=REQUEST):
    return Message(version, seqnum, opcode, status).bytes()


def register_message(message, channel_type, direction, port):
    message.put(10, u16(channel_type) + u16(direction))
    if message.version >= 0x1100:
        message.put(14, u16(port))
    return message.bytes()


def register_request(version, seqnum, register, channel_type, direction, port):
    opcode = REGISTER if register else DEREGISTER
    return register_message(Message(version, seqnum, opcode, REQUEST), channel_type, direction, port)


def register_response(request_version, seqnum, register, channel_type, direction, port):
    opcode = REGISTER if register else DEREGISTER
    return register_message(response_to(request_version, seqnum, opcode), channel_type, direction, port)


def subscribe_request(version, seqnum, subscribe, channel_type, name, port):
    """The size is ten bytes beyond the end of the name: 25 + length from 0x1100, 23 below."""
    m = Message(version, seqnum, SUBSCRIBE if subscribe else UNSUBSCRIBE, REQUEST)
    raw = (name or '').encode()[:31]
    m.put(10, u16(channel_type))
    if version >= 0x1100:
        m.put(12, u16(port))
        at = 14
    else:
        at = 12
    m.put(at, raw + b'\0')
    m.size(10 + at + len(raw) + 1)
    return m.bytes()


def subscription(channel_type, name, rxstatus, port=0, instance_id=None, addresses=None, available=0, active=0):
    """A subscription record; instance_id (8 bytes, process id) and addresses (list of (dotted,
    port), plus an optional valid mask) may be absent."""
    return {'channel_type': channel_type, 'name': name, 'rxstatus': rxstatus, 'port': port,
            'instance_id': instance_id, 'addresses': addresses, 'available': available, 'active': active}


def endpoints(addresses):
    """(entries, valid mask or None): 20 bytes, count, mask, two {address, port, 2 unused}."""
    entries, valid = addresses
    if valid is None:
        valid = (1 << len(entries)) - 1
    raw = u16(len(entries)) + u16(valid)
    for i in range(2):
        a, p = entries[i] if i < len(entries) else ('0.0.0.0', 0)
        raw += ip(a) + u16(p) + b'\0\0'
    return raw


def subscription_record(version, s):
    flags = 0
    if s['instance_id'] is not None:
        flags |= 1
    if version >= 0x1100 and s['addresses'] is not None:
        flags |= 2
    raw = u16(flags) + u16(s['channel_type']) + field(s['name'], 32)
    if s['instance_id'] is not None:
        raw += bytes(s['instance_id'][0]) + u16(s['instance_id'][1])
    else:
        raw += b'\0' * 10
    raw += u16(s['rxstatus'])
    if version < 0x1100:
        return raw
    raw += u16(s['port'])
    raw += bytes([s['available'] & 0xFF, s['active'] & 0xFF]) if version >= 0x1300 else b'\0\0'
    raw += endpoints(s['addresses']) if s['addresses'] is not None else b'\0' * 20
    return raw


def subscription_list(message, direction, records):
    message.put(10, u16(len(records)))
    if message.version >= 0x1100:
        message.put(12, u16(direction))
        at, size = 16, 72
    else:
        at, size = 12, 48
    for i, s in enumerate(records):
        message.put(at + size * i, subscription_record(message.version, s))
    message.size(at + size * len(records))
    return message.bytes()


def subscribe_response(request_version, seqnum, record):
    m = response_to(request_version, seqnum, SUBSCRIBE)
    if record is None:
        return m.bytes()
    return subscription_list(m, 1, [record])


def subscriptions_changed(version, seqnum, direction, records):
    return subscription_list(event(version, seqnum, SUBSCRIPTIONS_CHANGED), direction, records)


def send_message(version, seqnum, channel_type, timeout, target, message_class, vendor, body):
    if len(body) > MAX_BODY:
        raise ValueError('body over 1448 bytes')
    m = Message(version, seqnum, SEND_MESSAGE, REQUEST)
    m.put(10, u16(channel_type))
    embedded = device_message(message_class, vendor, body)
    if channel_type == 0:
        seconds, micros = timeout or (0, 0)
        m.put(12, u32(seconds) + u32(micros) + field(target or '', 32))
        m.put(52, embedded)
    else:
        m.put(12, embedded)
    return m.bytes()


def channel_message(version, seqnum, channel_type, direction, embedded, source=None):
    opcode = CHANNEL_MESSAGE if source is None else NAMED_CHANNEL_MESSAGE
    m = event(version, seqnum, opcode)
    m.put(10, u16(channel_type) + u16(direction) + b'\0\0')
    if source is None:
        m.put(16, embedded)
    else:
        m.put(16, field(source, 32))
        m.put(48, embedded)
    return m.bytes()


def legacy_metering(version, seqnum, direction, entries, channel_type=1):
    """entries: list of (instance id (8 bytes, process id), [(dotted, port), ...]); at most two
    addresses of each are sent. Subscription entries first, then the addresses in entry order."""
    m = event(version, seqnum, LEGACY_METERING)
    n = len(entries)
    total = sum(min(len(a), 2) for _, a in entries)
    m.put(10, u16(channel_type) + u16(direction) + u16(n) + u16(total) + b'\0\0')
    nxt = 20 + 16 * n
    for i, ((device_id, pid), addresses) in enumerate(entries):
        own = addresses[:2]
        m.put(20 + 16 * i, bytes(device_id) + u16(pid) + u16(len(own)) + u16(nxt) + b'\0\0')
        for a, p in own:
            m.put(nxt, ip(a) + u16(p) + b'\0\0')
            nxt += 8
    m.size(20 + 16 * n + 8 * total)
    return m.bytes()


# Validation, as the service and the client apply it to received bytes.

def _embedded_ok(data, at):
    size = struct.unpack_from('>H', data, at + 2)[0] if at + 4 <= len(data) else 0
    return 24 <= size <= 1472 and len(data) >= at + size


def validate(data):
    d = len(data)
    if d < 10:
        return 4
    v = get16(data, 0)
    if v >> 12 != 1:
        return 3
    if get16(data, 2) != d:
        return 4
    s = get16(data, 8) & 0x0FFF
    if s >= 3:
        return 0
    op = get16(data, 6)
    if op in (NULL, DISCONNECT, TX_METERING_ON, TX_METERING_OFF):
        return 0
    if op == CONNECT:
        if s == 0:
            return 0 if has_nul(data, 10, 32) else 7
        if s == 1:
            if v >= 0x1200:
                if d < 324:
                    return 4
                return 0 if d == get16(data, 314) + get16(data, 312) * get16(data, 310) else 7
            if d < 56:
                return 4
            return 0 if d == 88 * get16(data, 54) + 56 else 7
        return 6
    if op in (SET_NAME, NAME_CHANGED):
        return 0 if d >= 42 else 4
    if op == DNS_CHANGED:
        return 0 if d >= 266 else 4
    if op == SET_REMOTE:
        return 0 if d >= 12 else 4
    if op in (REGISTER, DEREGISTER):
        if s == 1:
            return 0
        if s == 2:
            return 6
        if d < (16 if v >= 0x1100 else 14):
            return 4
        return 0 if get16(data, 10) <= 8 and get16(data, 12) in (0, 1) else 7
    if op in (SUBSCRIBE, UNSUBSCRIBE):
        if s == 2:
            return 6
        if s == 1:
            if op == UNSUBSCRIBE or d <= 10:
                return 0
            return _list_ok(data, v)
        if d < (16 if v >= 0x1100 else 14):
            return 4
        if not 1 <= get16(data, 10) <= 8:
            return 7
        return 0 if has_nul(data, 14 if v >= 0x1100 else 12, 32) else 7
    if op == SEND_MESSAGE:
        if s == 1:
            return 0
        if s == 2:
            return 6
        if d < 36:
            return 4
        if get16(data, 10) == 0:
            if not has_nul(data, 20, 32) or d < 76:
                return 7
            return 0 if _embedded_ok(data, 52) else 7
        if get16(data, 10) > 8:
            return 7
        return 0 if _embedded_ok(data, 12) else 7
    if op in (NETWORKS_CHANGED, CHANNEL_MESSAGE, NAMED_CHANNEL_MESSAGE, LEGACY_METERING, SUBSCRIPTIONS_CHANGED):
        if s != 2:
            return 6
        if op == NETWORKS_CHANGED:
            if v >= 0x1200:
                return 4 if d < 16 else (0 if d == 36 * get16(data, 10) + 16 else 7)
            return 4 if d < 12 else (0 if d == 88 * get16(data, 10) + 12 else 7)
        if op == CHANNEL_MESSAGE:
            return 4 if d < 40 else (0 if _embedded_ok(data, 16) else 7)
        if op == NAMED_CHANNEL_MESSAGE:
            if d < 72:
                return 4
            return 0 if has_nul(data, 16, 32) and _embedded_ok(data, 48) else 7
        if op == LEGACY_METERING:
            return 4 if d < 20 else (0 if d == 20 + 16 * get16(data, 14) + 8 * get16(data, 16) else 7)
        return _list_ok(data, v)
    return 9


def _list_ok(data, version):
    count = get16(data, 10)
    need = 16 + 72 * count if version >= 0x1100 else 12 + 48 * count
    return 0 if len(data) >= need else 4


# Readers: what a client or a service learns from a validated message.

def read_subscription(data, version, at):
    """The in-memory rx record made from a list record: valid flags 0x27 (type, name, port, rx
    status), 0x08 with an instance id, 0x10 with endpoint addresses."""
    flags = get16(data, at)
    extended = version >= 0x1100
    record = {'valid': 0x27, 'channel_type': get16(data, at + 2), 'name': text_at(data, at + 4, 32),
              'port': get16(data, at + 48) if extended else 0, 'rxstatus': get16(data, at + 46),
              'instance_id': None, 'addresses': None, 'available': 0, 'active': 0}
    if flags & 1:
        record['valid'] |= 0x08
        record['instance_id'] = (bytes(data[at + 36:at + 44]), get16(data, at + 44))
    if extended and flags & 2:
        record['valid'] |= 0x10
        e = at + 52
        record['addresses'] = {'count': get16(data, e), 'valid': get16(data, e + 2),
                               'entries': [(ip_text(data[e + 4 + 8 * i:e + 8 + 8 * i]), get16(data, e + 8 + 8 * i))
                                           for i in range(2)]}
    if version >= 0x1300:
        available, active = data[at + 50], data[at + 51]
        record['available'] = available
        record['active'] = active & available if available else active
    return record


def read(data):
    """A validated message as a dictionary of what its readers give."""
    v, op, st = get16(data, 0), get16(data, 6), get16(data, 8) & 0x0FFF
    out = {'version': v, 'size': get16(data, 2), 'seqnum': get16(data, 4), 'opcode': op, 'status': get16(data, 8)}
    if st >= 3:
        return out
    if op == CONNECT and st == 0:
        out['name'] = text_at(data, 10, 32)
        out['keepalive'] = get16(data, 42) if v >= 0x1400 else 0
    elif op == CONNECT and st == 1:
        out['device_name'] = text_at(data, 12, 32)
        if v >= 0x1200:
            out['server_flags'] = get16(data, 10)
            out['dns_domain_name'] = text_at(data, 44, 256)
            out['instance_id'] = (bytes(data[300:308]), get16(data, 308))
            out['networks'] = read_networks_120(data, get16(data, 310), get16(data, 312), get16(data, 314))
        else:
            out['server_flags'] = 0
            out['dns_domain_name'] = ''
            out['instance_id'] = (bytes(data[44:52]), get16(data, 52))
            out['networks'] = read_networks_100(data, get16(data, 54), 56)
        versioned = v >= 0x1400
        out['server_version'] = (data[316], data[317], get16(data, 318)) if versioned else (0, 0, 0)
        out['server_build'] = get32(data, 320) if versioned else 0
    elif op == NETWORKS_CHANGED:
        if v >= 0x1200:
            out['networks'] = read_networks_120(data, get16(data, 10), get16(data, 12), get16(data, 14))
        else:
            out['networks'] = read_networks_100(data, get16(data, 10), 12)
    elif op in (SET_NAME, NAME_CHANGED):
        out['name'] = text_at(data, 10, 32)
    elif op == DNS_CHANGED:
        out['name'] = text_at(data, 10, 256)
    elif op == SET_REMOTE:
        out['allowed'] = get16(data, 10)
    elif op in (REGISTER, DEREGISTER):
        out['channel_type'] = get16(data, 10)
        out['direction'] = get16(data, 12)
        out['port'] = get16(data, 14) if v >= 0x1100 else 0
    elif op in (SUBSCRIBE, UNSUBSCRIBE) and st == 0:
        out['channel_type'] = get16(data, 10)
        out['port'] = get16(data, 12) if v >= 0x1100 else 0
        out['name'] = text_at(data, 14 if v >= 0x1100 else 12, 32)
    elif (op == SUBSCRIBE and st == 1) or op == SUBSCRIPTIONS_CHANGED:
        count = get16(data, 10)
        out['direction'] = get16(data, 12) if v >= 0x1100 else 1
        out['count'] = count
        at, size = (16, 72) if v >= 0x1100 else (12, 48)
        out['records'] = [read_subscription(data, v, at + size * i) for i in range(count)]
    elif op == SEND_MESSAGE and st == 0:
        t = get16(data, 10)
        out['channel_type'] = t
        at = 52 if t == 0 else 12
        out['timeout'] = (get32(data, 12), get32(data, 16)) if t == 0 else (0, 0)
        out['target'] = text_at(data, 20, 32) if t == 0 else None
        out['message'] = _embedded(data, at)
    elif op in (CHANNEL_MESSAGE, NAMED_CHANNEL_MESSAGE):
        out['channel_type'] = get16(data, 10)
        out['direction'] = get16(data, 12)
        if op == NAMED_CHANNEL_MESSAGE:
            out['source'] = text_at(data, 16, 32)
        out['message'] = _embedded(data, 48 if op == NAMED_CHANNEL_MESSAGE else 16)
    elif op == LEGACY_METERING:
        n = get16(data, 14)
        out['channel_type'] = get16(data, 10)
        out['direction'] = get16(data, 12)
        out['count'] = n
        out['addresses_total'] = get16(data, 16)
        out['entries'] = [read_legacy_entry(data, i) for i in range(n)]
    return out


def _embedded(data, at):
    size = struct.unpack_from('>H', data, at + 2)[0] if at + 4 <= len(data) else 0
    if size < 24 or at + size > len(data):
        return None
    return bytes(data[at:at + size])


def read_legacy_entry(data, index):
    """Instance id and at most two addresses; an address entry that does not lie inside the message
    is left out of the valid mask."""
    e = 20 + 16 * index
    count = min(get16(data, e + 10), 2)
    first = get16(data, e + 12)
    valid = 0
    entries = []
    for i in range(2):
        at = first + 8 * i
        if i < count and at + 8 <= len(data):
            valid |= 1 << i
            entries.append((ip_text(data[at:at + 4]), get16(data, at + 4)))
        else:
            entries.append(('0.0.0.0', 0))
    return {'instance_id': (bytes(data[e:e + 8]), get16(data, e + 8)),
            'addresses': {'count': count, 'valid': valid, 'entries': entries}}


def status_to_error(status, reflasher):
    table = {0: 0, 1: 0, 2: 0, 3: 15, 4: 4, 5: 4, 6: 4, 7: 4, 8: 2, 9: 9, 10: 10, 11: 5, 12: 35}
    if reflasher:
        table[13] = 11
    return table.get(status, 2)


def status_from_error(error, success, reflasher):
    table = {0: success, 3: 7, 4: 7, 5: 11, 9: 9, 10: 10, 35: 12}
    if reflasher:
        table[11] = 13
    return table.get(error, 8)
