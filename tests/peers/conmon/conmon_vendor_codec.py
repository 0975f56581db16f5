"""Vendor message bodies of the network-audio maker (big-endian; IPv4 addresses as 4 raw bytes),
standard library only.

Two kinds of writers: `body_*` lays out a body of any format version field by field, so a test can
put a field on either side of its version gate or point an offset anywhere; the library-form
writers (`init_*`, `*_control`) produce what the host library's builders produce. `read_*` give
what a host learns from a body under the version-gating rules; a reader never looks past the
1448-byte body buffer.
"""
import struct

BODY = 1448
VERSION = {'reflasher': 0x071F, 'halvard': 0x071C}

INTERFACE_STATUS, INTERFACE_CONTROL = 0x11, 0x13
CLOCKING_STATUS, CLOCKING_CONTROL = 0x20, 0x21
VERSIONS_STATUS, VERSIONS_QUERY = 0x60, 0x61
UPGRADE_STATUS, UPGRADE_CONTROL, UPGRADE_CONTROL_V3 = 0x70, 0x71, 0x75
SRATE_STATUS, SRATE_CONTROL = 0x80, 0x81
MANF_VERSIONS_STATUS, MANF_VERSIONS_QUERY = 0xC0, 0xC1
LOCK_STATUS_QUERY, LOCK_STATUS = 0x1008, 0x1009

PORT_STATES = ["STARTUP", "INITIALIZING", "FAULTY", "DISABLED", "LISTENING", "PRE_MASTER", "MASTER", "PASSIVE",
               "UNCALIBRATED", "SLAVE"]
CLOCK_STATES = ["NONE", "PASSIVE", "UNDISCIPLINED", "DISCIPLINED"]
SERVO_STATES = ["FAULTY", "RESET", "SYNCING", "SYNC", "UNKNOWN", "DELAY RESET", "NONE"]
CLOCK_SOURCES = ["INTERNAL", "BNC", "AES", "AES 1", "AES 2", "AES 3", "AES 4", "AES 5", "AES 6", "AES 7", "AES 8"]
UPGRADE_STATES = {0: "none", 1: "get file", 2: "done", 3: "fail", 4: "write"}
UPGRADE_ERRORS = {
    0: "none", 0x101: "device code mismatch", 0x102: "manufacturer ID mismatch", 0x103: "model ID mismatch",
    0x111: "file malformed", 0x112: "bad CRC", 0x113: "OVK version unsupported", 0x121: "unsupported options",
    0x200: "flash error", 0x201: "flash access failed", 0x300: "download error", 0x301: "unknown file",
    0x302: "file permission denied", 0x303: "no such server", 0x304: "server access failed",
    0x305: "server timeout", 0x306: "unsupported protocol", 0x307: "filename too long", 0x308: "unknown error",
    0x309: "illegal operation", 0x30A: "unknown transfer id", 0x30B: "malloc error on device",
    0x30C: "flash partition image version unsupported", 0x30D: "permission denied",
    0x30E: "upgrade already in progress",
}
AUDIO_MODELS = [(b"QRT6", 0x0604), (b"Slky", 0x0605), (b"Slky2", 0x0609), (b"PCIe", 0x0605), (b"KCard", 0x0704),
                (b"QLM", 0x0704)]

SUCCESS, INVALIDPARAMETER, INVALIDDATA, NOMEMORY, TRUNCATED, NOTFOUND, VERSION_ERROR = 0, 3, 4, 6, 8, 11, 15


def name(table, value):
    return table[value] if value < len(table) else "unknown"


class Body:
    """A body buffer of 1448 bytes written at offsets; `size` is what is sent."""

    def __init__(self, version, type_, delay=0):
        self.data = bytearray(BODY)
        self.size = 8
        self.u16(0, version)
        self.u16(2, type_)
        self.u32(4, delay)

    def _grow(self, end):
        self.size = max(self.size, end)

    def raw(self, at, data):
        """What would fall outside the buffer is not written."""
        data = bytes(data)[:max(0, BODY - at)]
        self.data[at:at + len(data)] = data
        self._grow(at + len(data))

    def u8(self, at, value):
        self.raw(at, bytes([value & 0xFF]))

    def u16(self, at, value):
        self.raw(at, struct.pack('>H', value & 0xFFFF))

    def u32(self, at, value):
        self.raw(at, struct.pack('>I', value & 0xFFFFFFFF))

    def text(self, at, width, value):
        raw = (value or '').encode()[:width - 1]
        self.raw(at, raw + b'\0' * (width - len(raw)))

    def bytes(self):
        return bytes(self.data[:self.size])


# Reading helpers over the 1448-byte buffer: beyond it, the default.

def g8(b, at):
    return b[at] if 0 <= at < BODY else 0


def g16(b, at, default=0):
    return struct.unpack_from('>H', b, at)[0] if 0 <= at and at + 2 <= BODY else default


def g32(b, at, default=0):
    return struct.unpack_from('>I', b, at)[0] if 0 <= at and at + 4 <= BODY else default


def graw(b, at, width):
    return bytes(b[at:at + width]) if 0 <= at and at + width <= BODY else None


def gtext(b, at, width, empty_is_none=True):
    """A text field: readable only with a NUL inside the field and the buffer."""
    field = graw(b, at, width)
    if field is None:
        field = bytes(b[at:BODY]) if at < BODY else b''
    if b'\0' not in field:
        return None
    text = field.split(b'\0')[0]
    if empty_is_none and not text:
        return None
    return text.decode('latin-1')


def buffer(body):
    return bytes(body) + b'\0' * (BODY - len(body))


def head(b):
    return {'v': g16(b, 0), 'type': g16(b, 2), 'delay': g32(b, 4)}


# Lock status.

def body_lock_status(version, locked, reset, uuids, uuid_size=8, array_offset=None, count=None):
    b = Body(version, LOCK_STATUS)
    offset = 24 if array_offset is None else array_offset
    b.u16(8, locked)
    b.u16(10, reset)
    b.u16(12, len(uuids) if count is None else count)
    b.u16(14, uuid_size)
    b.u16(16, offset if uuids or array_offset is not None else 0)
    b.u16(18, 0)
    for i, u in enumerate(uuids):
        b.raw(offset + uuid_size * i, u)
    return b.bytes()


def read_lock_status(body):
    b = buffer(body)
    out = head(b)
    count, size, offset = g16(b, 12), g16(b, 14), g16(b, 16)
    out.update(locked=1 if g16(b, 8) else 0, reset_status=g16(b, 10), num_uuids=count, uuid_size=size)
    uuids = []
    for i in list(range(min(count, 4))) + [count]:
        at = offset + i * size
        uuids.append(graw(b, at, size) if count and offset and i < count else None)
    out['uuids'] = uuids
    return out


# Clocking status.

def body_clocking_status(version, clock_state=0, servo_state=0, source=0, preferred=0, stratum=0, drift=0,
                         uuids=(b'\0' * 8,) * 3, ports=(), extension=None, ext_at=None, second=None, size=None):
    """extension: dict of capabilities, subdomain, max_drift, clock_flags, subdomain_name, mute, ext_wc;
    second: (records, total=None, header_gap=0, records_offset=None): per-port records as dicts."""
    b = Body(version, CLOCKING_STATUS)
    b.u16(8, clock_state)
    b.u16(10, servo_state)
    b.u16(12, source)
    b.u8(14, preferred)
    b.u8(15, stratum)
    b.u32(16, drift)
    if version == 0x0100:
        b.u16(20, len(ports))
        for i, p in enumerate(ports):
            b.u16(24 + 4 * i, p)
        return b.bytes()
    for i, u in enumerate(uuids):
        b.raw(20 + 8 * i, u)
    b.u16(44, len(ports))
    for i, p in enumerate(ports):
        b.u16(48 + 4 * i, p)
    end = 48 + 4 * len(ports)
    if extension is not None:
        at = end if ext_at is None else ext_at
        b.u16(46, at)
        e = extension
        b.u16(at, e.get('capabilities', 0))
        b.u16(at + 2, e.get('subdomain', 0))
        b.u32(at + 4, e.get('max_drift', 0))
        b.u16(at + 10, e.get('clock_flags', 0))
        if 'subdomain_raw' in e:
            b.raw(at + 12, e['subdomain_raw'])
        else:
            b.text(at + 12, 16, e.get('subdomain_name', ''))
        b.u16(at + 28, e.get('mute', 0))
        b.u16(at + 30, e.get('ext_wc', 0))
        if second is not None:
            records, total, records_offset = second
            header = at + 36
            b.u16(at + 32, header)
            b.u16(at + 34, 4)
            rec_at = header + 8 if records_offset is None else records_offset
            b.u16(header, len(records) if total is None else total)
            b.u16(header + 4, rec_at)
            b.u16(header + 6, 16)
            for i, r in enumerate(records):
                o = rec_at + 16 * i
                b.u16(o, r.get('flags', 0))
                b.u16(o + 2, r.get('id', 0))
                b.u8(o + 4, r.get('ptp', 0))
                b.u8(o + 5, r.get('transport', 0))
                b.u8(o + 6, r.get('path', 0))
                b.u32(o + 8, r.get('ifindex', 0))
                b.u16(o + 12, r.get('state', 0))
                b.u16(o + 14, r.get('valid', 0))
    if size is not None:
        b.size = size
    return b.bytes()


def _extension(b):
    return g16(b, 46) if g16(b, 0) >= 0x0400 else 0


def _second(b):
    ext = _extension(b)
    if g16(b, 0) < 0x071C or not ext or not g16(b, ext + 34):
        return 0
    return g16(b, ext + 32)


def read_clocking_status(body, profile):
    b = buffer(body)
    v = g16(b, 0)
    out = head(b)
    ext = _extension(b)
    flags = g16(b, ext + 10) if ext else 0
    if profile == 'reflasher':
        devicewide = 0x0603 <= v < 0x071F
    else:
        devicewide = v >= 0x0603
    old = v == 0x0100
    num = g16(b, 20 if old else 44)
    ports_at = 24 if old else 48
    out.update(
        clock_state=g16(b, 8), servo_state=g16(b, 10), clock_source=g16(b, 12), preferred=1 if g8(b, 14) else 0,
        stratum=g8(b, 15), drift=g32(b, 16),
        uuid=graw(b, 20, 8) if v >= 0x0200 else None, master_uuid=graw(b, 28, 8) if v >= 0x0200 else None,
        grandmaster_uuid=graw(b, 36, 8) if v >= 0x0200 else None,
        max_drift=g32(b, ext + 4) if ext else 0, capabilities=g16(b, ext) if ext else 0,
        subdomain=g16(b, ext + 2) if ext else 0,
        subdomain_name=gtext(b, ext + 12, 16) if ext else None,
        unicast=(1 if flags & 1 else 0) if ext and devicewide else 0,
        multicast=(1 if flags & 2 else 0) if ext and v >= 0x060B else 1,
        slave_only=(1 if flags & 4 else 0) if ext and v >= 0x0717 else 0,
        mute=g16(b, ext + 28) if ext and v >= 0x0704 else 0,
        ext_wc=g16(b, ext + 30) if ext and v >= 0x0705 else 0,
        num_ports=num)
    ports = []
    for i in range(min(num, 8)):
        at = ports_at + 4 * i
        ports.append(g16(b, at) if at + 4 <= BODY else None)
    out['ports'] = ports
    header = _second(b)
    total = g16(b, header) if header else 0
    rec_at = g16(b, header + 4) if header else 0
    out['total_ports'] = total
    records = []
    found = {}
    v2_state = 10
    for i in range(total):
        at = rec_at + 16 * i
        if not rec_at or at + 16 > BODY:
            break
        r = {'flags': g16(b, at), 'id': g16(b, at + 2), 'ptp': g8(b, at + 4), 'transport': g8(b, at + 5),
             'path': g8(b, at + 6), 'ifindex': g32(b, at + 8), 'state': g16(b, at + 12)}
        valid = g16(b, at + 14)
        if profile == 'reflasher':
            for key, bit in (('user_disabled', 1), ('link_down', 2)):
                if v >= 0x071F and not valid & bit:
                    r[key] = 0
                else:
                    r[key] = 1 if r['flags'] & bit else 2
            if v < 0x071F or not valid & 4:
                r['unicast'] = 0
            else:
                r['unicast'] = 2 if r['flags'] & 4 else 1
        if i < 8:
            records.append(r)
        found.setdefault(r['id'], i)
        if v2_state == 10 and r['path'] == 1 and r['ptp'] == 2:
            v2_state = r['state']
    out['records'] = records
    out['find'] = found
    out['v2_state'] = v2_state
    return out


def clocking_status_library(profile, num_ports, ext2_records=None):
    """What init_clocking_status (and init_clocking_status_ext2 with records) build: the head, the
    port count, the extension offset, a zeroed fixed part, extension and records."""
    b = Body(VERSION[profile], CLOCKING_STATUS)
    ext = 48 + 4 * num_ports
    b.u16(44, num_ports)
    b.u16(46, ext)
    b.raw(ext, b'\0' * 32)
    size = ext + 32
    if ext2_records is not None:
        b.u16(size, size + 4)
        b.u16(size + 2, 4)
        b.u16(size + 4, ext2_records)
        b.u16(size + 6, 0)
        b.u16(size + 8, size + 12)
        b.u16(size + 10, 16)
        b.raw(size + 12, b'\0' * (16 * ext2_records))
        size = size + 12 + 16 * ext2_records
    b.size = size
    return b.bytes()


def clocking_control(profile, delay, operations, fill=0):
    """The 40-byte control after the setters named in `operations` ((name, args...) in order). The
    initialiser clears only the two masks: the other fields keep what the buffer held (`fill`)."""
    b = Body(VERSION[profile], CLOCKING_CONTROL, delay)
    b.raw(8, bytes([fill]) * 32)
    b.u16(8, 0)
    b.u16(32, 0)

    def port_bit(bit, on):
        b.u16(32, g16(b.data, 32) | bit)
        flags = g16(b.data, 34)
        b.u16(34, flags | bit if on else flags & ~bit)

    def clock_bit(bit):
        b.u16(8, g16(b.data, 8) | bit)

    for op, *args in operations:
        if op == 'source':
            b.u16(10, args[0])
            clock_bit(1)
        elif op == 'preferred':
            b.u8(12, 1 if args[0] else 0)
            clock_bit(2)
        elif op == 'subdomain':
            b.u16(14, args[0])
            clock_bit(4)
        elif op == 'subdomain_name':
            b.text(16, 16, args[0])
            clock_bit(8)
        elif op == 'unicast':
            port_bit(1, args[0])
        elif op == 'multicast':
            port_bit(2, args[0])
        elif op == 'slave_only':
            port_bit(4, args[0])
        elif op == 'version_ports':
            if args[0] in (1, 2):
                port_bit(8 if args[0] == 1 else 0x10, args[1])
        elif op == 'transport_ports':
            if args[0] in (1, 2):
                port_bit(0x20 if args[0] == 1 else 0x40, args[1])
        elif op == 'port_id':
            b.u16(36, args[0])
            clock_bit(0x20)
            port_bit(0x80, args[1])
        elif op == 'port_unicast':
            b.u16(36, args[0])
            clock_bit(0x20)
            port_bit(0x100, args[1])
        elif op == 'version_unicast':
            if args[0] in (1, 2):
                port_bit(0x200 if args[0] == 1 else 0x400, args[1])
        else:
            raise ValueError(op)
    b.size = 40
    return b.bytes()


# Interface status and control.

def body_interface_status(version, mode, status_flags, interfaces, reboot=None, domains=None, reboot_size=24,
                          reboot_offset=None):
    """interfaces: dicts of speed, flags, mac, ip, netmask, dns, gateway (4 raw bytes each);
    reboot: list of (flags, ip, netmask, dns, gateway) or None per interface; domains: list of
    (domain, reboot domain) texts or None per interface, appended after the reboot records."""
    n = len(interfaces)
    b = Body(version, INTERFACE_STATUS)
    b.u16(8, n)
    b.u16(10, mode)
    for i, itf in enumerate(interfaces):
        at = 12 + 28 * i
        b.u32(at, itf.get('speed', 0))
        b.u16(at + 4, itf.get('flags', 0))
        b.raw(at + 6, itf.get('mac', b'\0' * 6))
        for k, key in enumerate(('ip', 'netmask', 'dns', 'gateway')):
            b.raw(at + 12 + 4 * k, itf.get(key, b'\0' * 4))
    block = 12 + 28 * n
    records = 20 + 28 * n if reboot_offset is None else reboot_offset
    b.u16(block, reboot_size)
    b.u16(block + 2, records)
    b.u16(block + 4, status_flags)
    b.u16(block + 6, 0)
    b.raw(20 + 28 * n, b'\0' * (24 * n))
    for i, r in enumerate(reboot or []):
        if r is None:
            continue
        at = records + reboot_size * i
        b.u16(at, r[0])
        for k in range(4):
            b.raw(at + 4 + 4 * k, r[1 + k])
    end = max(b.size, 20 + 52 * n)
    for i, d in enumerate(domains or []):
        if d is None:
            continue
        for slot, text in enumerate(d):
            if text is None:
                continue
            raw = text.encode() + b'\0'
            b.u16(records + reboot_size * i + 20 + 2 * slot, end)
            b.raw(end, raw)
            end += len(raw)
    b.size = max(b.size, end)
    return b.bytes()


def _offset_text(b, length, offset):
    if offset == 0:
        return None
    end = min(length, BODY)
    if offset >= end or b'\0' not in b[offset:end]:
        return None
    return b[offset:end].split(b'\0')[0].decode('latin-1')


def read_interface_status(body, length=None):
    b = buffer(body)
    length = len(body) if length is None else length
    v = g16(b, 0)
    n = g16(b, 8)
    block = 12 + 28 * n
    out = head(b)
    out.update(num=n, mode=g16(b, 10) if v >= 0x0201 else 0, flags=g16(b, block + 4) if v >= 0x0602 else 0)
    rsize, roff = g16(b, block), g16(b, block + 2)
    itfs = []
    for i in range(min(n, 4)):
        at = 12 + 28 * i
        if at + 28 > BODY:
            itfs.append(None)
            continue
        r = roff + rsize * i if rsize and roff and roff + rsize * i + 24 <= BODY else None
        itf = {'speed': g32(b, at), 'flags': g16(b, at + 4), 'mac': graw(b, at + 6, 6), 'ip': graw(b, at + 12, 4),
               'netmask': graw(b, at + 16, 4), 'dns': graw(b, at + 20, 4), 'gateway': graw(b, at + 24, 4),
               'reboot_configured': 1 if v >= 0x0600 and r is not None and g16(b, r) & 4 else 0,
               'reboot_flags': g16(b, r) & ~4 & 0xFFFF if r is not None else 0}
        for k, key in enumerate(('reboot_ip', 'reboot_netmask', 'reboot_dns', 'reboot_gateway')):
            itf[key] = graw(b, r + 4 + 4 * k, 4) if r is not None else b'\0' * 4
        for slot, key in enumerate(('domain', 'reboot_domain')):
            itf[key] = _offset_text(b, length, g16(b, r + 20 + 2 * slot)) if v >= 0x070B and r is not None else None
        itfs.append(itf)
    out['interfaces'] = itfs
    return out


def interface_status_library(profile, mode, status_flags, networks, reboots=(), domains=()):
    """init_interface_status from a networks record (dicts of index, flags, link_up, mac, speed and
    raw ip, netmask, gateway, dns), then set_reboot_config per (index, flags, ip, mask, dns, gw) and
    set_domain_name / set_reboot_domain_name per (index, slot, text); the size info starts at 20 + 52n."""
    n = min(len(networks or []), 2)
    b = Body(VERSION[profile], INTERFACE_STATUS)
    block = 12 + 28 * n
    b.raw(8, b'\0' * (block + 8 + 24 * n - 8))
    b.u16(block, 24)
    b.u16(block + 2, block + 8)
    b.u16(block + 4, status_flags)
    if n:
        b.u16(8, n)
        b.u16(10, mode)
    for i in range(n):
        net = networks[i]
        at = 12 + 28 * i
        b.u32(at, net['speed'])
        b.u16(at + 4, (1 if net['link_up'] else 0) | (2 if net['flags'] & 2 else 0))
        b.raw(at + 6, net['mac'])
        b.raw(at + 12, net['ip'])
        b.raw(at + 16, net['netmask'])
        b.raw(at + 20, net['dns'])
        b.raw(at + 24, net['gateway'])
    used = 20 + 52 * n
    for index, flags, a, m, d, g in reboots:
        at = block + 8 + 24 * index
        b.u16(at, flags | 4)
        b.raw(at + 4, a + m + d + g)
    for index, slot, text in domains:
        at = block + 8 + 24 * index
        if slot == 1 and not g16(b.data, at) & 4:
            continue
        raw = text.encode() + b'\0'
        if used + len(raw) > BODY:
            continue
        b.u16(at + 20 + 2 * slot, used)
        b.raw(used, raw)
        used += len(raw)
    b.size = used
    return b.bytes()


def interface_control_library(profile, delay, operations):
    """init_interface_control, then the setters in order; domain names are appended at the size
    info's end (starting at 44). Returns the body up to the size to send."""
    b = Body(VERSION[profile], INTERFACE_CONTROL, delay)
    b.raw(8, b'\0' * 8)
    used = 44
    domain = False

    def one(index, mask, flags):
        b.u8(8, 1)
        b.u8(9, 28)
        b.u8(11, 16)
        b.raw(16, b'\0' * 28)
        b.u16(16, index)
        b.u16(18, flags)
        b.u16(36, mask)

    for op, *args in operations:
        if op == 'redundancy':
            b.u16(12, g16(b.data, 12) | 1)
            b.u16(14, g16(b.data, 14) | 1 if args[0] else g16(b.data, 14) & ~1)
        elif op == 'link_local':
            one(args[0], 8, 0 if args[1] else 8)
        elif op == 'link_local_delayed':
            one(args[0], 0x10, 0x10 if args[1] else 0)
        elif op == 'dhcp':
            one(args[0], 0x20, 0 if args[1] else 0x20)
        elif op == 'dynamic':
            one(args[0], 2, 0)
        elif op == 'static':
            one(args[0], 2, 2)
            b.raw(20, args[1] + args[2] + args[3] + args[4])
            b.u8(10, 0x0F)
        elif op == 'domain':
            rec = 16 + args[0] * g8(b.data, 9)
            if g16(b.data, rec + 2) & 2:
                raw = args[1].encode() + b'\0'
                b.u16(rec + 24, used)
                b.raw(used, raw)
                used += len(raw)
                b.u8(10, g8(b.data, 10) | 0x0A)
                domain = True
        else:
            raise ValueError(op)
    records = g8(b.data, 11)
    b.size = used if domain else (records + g8(b.data, 8) * g8(b.data, 9) if records else 16)
    return b.bytes()


def read_interface_control(body, length=None):
    b = buffer(body)
    length = len(body) if length is None else length
    v = g16(b, 0)
    records = g8(b, 11)
    out = head(b)
    out.update(mask=g16(b, 12) if v >= 0x0602 else 0, flags=g16(b, 14) if v >= 0x0602 else 0,
               size=records + g8(b, 8) * g8(b, 9) if records else 16,
               domain=_offset_text(b, length, g16(b, 40)) if v >= 0x070B else None)
    return out


# Upgrade.

def source_block(protocol=0, port=0, address=b'\0' * 4, length=0, name_offset=0, name=False, valid=None):
    bits = 0
    bits |= 0x02 if protocol else 0
    bits |= 0x04 if port else 0
    bits |= 0x08 if address != b'\0' * 4 else 0
    bits |= 0x20 if length else 0
    bits |= 0x10 if name else 0
    if valid is not None:
        bits = valid
    return (struct.pack('>I', bits) + b'\0' * 4 + struct.pack('>HH', protocol, port) + address + b'\0\0' +
            struct.pack('>HI', name_offset, length))


def body_upgrade_status(version, state, error=0, valid=0, done=0, total=0, manufacturer=b'\0' * 8,
                        model=b'\0' * 8, block_offset=0, block=None, name=None, name_offset=None, size=None):
    b = Body(version, UPGRADE_STATUS)
    b.u16(8, state)
    b.u16(10, error)
    b.u32(12, valid)
    b.u32(16, done)
    b.u32(20, total)
    b.u16(24, block_offset)
    b.u16(26, 0)
    b.raw(28, manufacturer)
    b.raw(36, model)
    if block is not None:
        b.raw(block_offset, block)
    if name is not None:
        b.raw(name_offset, name.encode() + b'\0')
    if size is not None:
        b.size = size
    return b.bytes()


def read_source_file(b, length, field):
    """(result, description) of a source-file block whose offset is at `field`."""
    desc = {'protocol': 0, 'port': 0, 'address': b'\0' * 4, 'length': 0, 'name': None}
    offset = g16(b, field)
    if offset == 0:
        return NOTFOUND, desc
    if offset + 24 > min(length, BODY):
        return TRUNCATED, desc
    if offset & 3:
        return INVALIDDATA, desc
    valid = g32(b, offset)
    if valid & 0x02:
        desc['protocol'] = g16(b, offset + 8)
    if valid & 0x04:
        desc['port'] = g16(b, offset + 10)
    if valid & 0x08:
        desc['address'] = graw(b, offset + 12, 4)
    if valid & 0x20:
        desc['length'] = g32(b, offset + 20)
    if valid & 0x10:
        text_offset = g16(b, offset + 18)
        if text_offset == 0:
            return NOTFOUND, desc
        text = _offset_text(b, length, text_offset)
        if text is None:
            return TRUNCATED, desc
        desc['name'] = text
    return SUCCESS, desc


def read_upgrade_status(body, length=None):
    b = buffer(body)
    length = len(body) if length is None else length
    v = g16(b, 0)
    out = head(b)
    info = {'state': g16(b, 8), 'error': 0, 'done': 0, 'total': 0, 'manufacturer': b'\0' * 8, 'model': b'\0' * 8}
    result = SUCCESS
    if v >= 0x0709:
        valid = g32(b, 12)
        steps = [(0x02, 12, lambda: info.update(error=g16(b, 10))),
                 (0x04, 24, lambda: info.update(done=g32(b, 16), total=g32(b, 20))),
                 (0x20, 36, lambda: info.update(manufacturer=graw(b, 28, 8))),
                 (0x40, 44, lambda: info.update(model=graw(b, 36, 8)))]
        if length < 16:
            result = TRUNCATED
        else:
            for bit, need, store in steps:
                if valid & bit:
                    if length < need:
                        result = TRUNCATED
                        break
                    store()
    out['status'] = g16(b, 8)
    out['upgrade'] = (result, info)
    if v < 0x0709:
        out['source'] = (VERSION_ERROR, read_source_file(b, 0, 0)[1])
    elif not g32(b, 12) & 0x08:
        out['source'] = (NOTFOUND, read_source_file(b, 0, 0)[1])
    else:
        out['source'] = read_source_file(b, length, 24)
    return out


def upgrade_status_library(profile, file=None, max_size=0):
    """init_upgrade_status, then set_source_file; returns (result, body up to the bytes used)."""
    b = Body(VERSION[profile], UPGRADE_STATUS)
    b.raw(8, b'\0' * 36)
    used = 44
    result = SUCCESS
    if file is not None:
        result, used = _write_source(b, used, max_size or BODY, file, 24)
        if result == SUCCESS:
            b.u32(12, g32(b.data, 12) | 0x08)
    b.size = used
    return result, b.bytes()


def _write_source(b, used, maximum, file, field):
    start = (used + 3) & ~3
    if start + 24 > maximum:
        return NOMEMORY, used
    b.u16(field, start)
    used = start + 24
    protocol, port, address, length, name = file
    valid = 0
    blk = bytearray(24)
    if protocol:
        valid |= 0x02
        struct.pack_into('>H', blk, 8, protocol)
    if port:
        valid |= 0x04
        struct.pack_into('>H', blk, 10, port)
    if address != b'\0' * 4:
        valid |= 0x08
        blk[12:16] = address
    if length:
        valid |= 0x20
        struct.pack_into('>I', blk, 20, length)
    result = SUCCESS
    if name is not None:
        raw = name.encode() + b'\0'
        if used + len(raw) > maximum:
            result = NOMEMORY
        else:
            struct.pack_into('>H', blk, 18, used)
            b.raw(used, raw)
            used += len(raw)
            valid |= 0x10
    struct.pack_into('>I', blk, 0, valid)
    b.raw(start, bytes(blk))
    return result, used


def upgrade_control_v3_library(profile, delay, source=None, xmodem=None, override=(None, None), no_write=False,
                               max_size=0):
    """init_upgrade_control_v3, then set_source_file, set_xmodem_params, set_override and, for the
    wizard's option not to flash, clearing action 0x0002. Returns (results, body up to bytes used)."""
    b = Body(VERSION[profile], UPGRADE_CONTROL_V3, delay)
    b.raw(8, b'\0' * 36)
    b.u32(12, 3)
    used = 44
    maximum = max_size or BODY
    results = []
    if source is not None:
        result, used = _write_source(b, used, maximum, source, 40)
        results.append(result)
        if result == SUCCESS:
            b.u32(16, g32(b.data, 16) | (3 if source[0] == 2 else 1))
            b.u32(8, g32(b.data, 8) | 0x08)
    if xmodem is not None:
        start = (used + 3) & ~3
        if start + 16 > maximum:
            results.append(NOMEMORY)
        else:
            b.u16(42, start)
            b.raw(start, xmodem)
            used = start + 16
            b.u32(16, g32(b.data, 16) | 3)
            b.u32(8, g32(b.data, 8) | 0x10)
            results.append(SUCCESS)
    manufacturer, model = override
    if manufacturer is not None:
        b.raw(24, manufacturer)
        b.u32(8, g32(b.data, 8) | 0x02)
    if model is not None:
        b.raw(32, model)
        b.u32(8, g32(b.data, 8) | 0x04)
    if no_write:
        b.u32(16, g32(b.data, 16) & ~2)
    b.size = used
    return results, b.bytes()


def xmodem_block(mode, parameter, pairs):
    raw = struct.pack('>II', mode, parameter)
    for a, c in pairs:
        raw += struct.pack('>HH', a, c)
    return raw + b'\0' * (16 - len(raw))


def body_upgrade_control_v3(version, valid=0, actions_valid=3, actions=0, block_offset=0, xmodem_offset=0,
                            blocks=(), size=None):
    """blocks: (offset, raw bytes) placed anywhere."""
    b = Body(version, UPGRADE_CONTROL_V3)
    b.u32(8, valid)
    b.u32(12, actions_valid)
    b.u32(16, actions)
    b.u32(20, 0)
    b.raw(24, b'\0' * 16)
    b.u16(40, block_offset)
    b.u16(42, xmodem_offset)
    for offset, raw in blocks:
        b.raw(offset, raw)
    if size is not None:
        b.size = size
    return b.bytes()


def read_upgrade_control_v3(body, length=None):
    b = buffer(body)
    length = len(body) if length is None else length
    v = g16(b, 0)
    out = head(b)
    out.update(actions=g32(b, 16), actions_valid=g32(b, 12))
    if v < 0x0709:
        out['source'] = (VERSION_ERROR, read_source_file(b, 0, 0)[1])
    elif not g32(b, 8) & 0x08:
        out['source'] = (NOTFOUND, read_source_file(b, 0, 0)[1])
    else:
        out['source'] = read_source_file(b, length, 40)
    params = {'mode': 0, 'parameter': 0, 'pairs': [(0, 0), (0, 0)]}
    if v < 0x071A:
        out['xmodem'] = (VERSION_ERROR, params)
    elif not g32(b, 8) & 0x10:
        out['xmodem'] = (NOTFOUND, params)
    else:
        offset = g16(b, 42)
        if offset == 0:
            out['xmodem'] = (NOTFOUND, params)
        elif offset + 16 > min(length, BODY):
            out['xmodem'] = (TRUNCATED, params)
        elif offset & 3:
            out['xmodem'] = (INVALIDDATA, params)
        else:
            params['mode'], params['parameter'] = g32(b, offset), g32(b, offset + 4)
            if params['mode'] in (1, 2, 3):
                params['pairs'][0] = (g16(b, offset + 8), g16(b, offset + 10))
                if params['mode'] == 3:
                    params['pairs'][1] = (g16(b, offset + 12), g16(b, offset + 14))
                out['xmodem'] = (SUCCESS, params)
            else:
                out['xmodem'] = (INVALIDDATA, params)
    return out


def upgrade_control_library(profile, delay, address_host_order, port, file_name):
    b = Body(VERSION[profile], UPGRADE_CONTROL, delay)
    b.raw(8, b'\0' * 72)
    b.u32(8, address_host_order)
    b.u16(12, port)
    b.text(16, 64, file_name)
    b.size = 80
    return b.bytes()


# Sample rate.

def srate_control_library(profile, delay, rate=None):
    b = Body(VERSION[profile], SRATE_CONTROL, delay)
    b.u32(8, 0)
    b.u32(12, 0)
    if rate:
        b.u32(12, rate)
        b.u32(8, 1)
    b.size = 16
    return b.bytes()


def body_srate_status(version, current, after, mode, rates, list_offset=24, count=None):
    b = Body(version, SRATE_STATUS)
    b.u16(8, list_offset)
    b.u16(10, len(rates) if count is None else count)
    b.u32(12, current)
    b.u32(16, after)
    b.u16(20, mode)
    b.u16(22, 0)
    for i, r in enumerate(rates):
        b.u32(list_offset + 4 * i, r)
    return b.bytes()


def srate_status_library(profile, mode, current, after, rates):
    written = rates[:(BODY - 24) // 4]
    b = Body(VERSION[profile], SRATE_STATUS)
    b.u16(8, 24)
    b.u16(10, len(written))
    b.u32(12, current)
    b.u32(16, after)
    b.u16(20, mode)
    b.u16(22, 0)
    for i, r in enumerate(written):
        b.u32(24 + 4 * i, r)
    return len(written), b.bytes()


def read_srate_status(body):
    b = buffer(body)
    v = g16(b, 0)
    offset, count = g16(b, 8), g16(b, 10)
    available = count if count and offset and offset % 4 == 0 else 0
    out = head(b)
    out.update(mode=g16(b, 20) if v >= 0x0501 else 1, current=g32(b, 12), new=g32(b, 16), available=available,
               size=(offset + 4 * count) & 0xFFFF,
               rates=[g32(b, (offset & ~3) + 4 * i) for i in range(min(available, 8))])
    return out


# Versions.

def body_versions_status(version, software=0, firmware=0, api=0, model_id=b'\0' * 8, capabilities=0, link_speed=0,
                         device_status=0, software_build=0, firmware_build=0, uboot=0, clock_protocols=0,
                         upgrade_version=0, readonly=0, model_name='', monitoring=0, capability1=0,
                         model_name_raw=None):
    b = Body(version, VERSIONS_STATUS)
    for at, value in ((8, software), (12, firmware), (16, api), (28, capabilities), (32, link_speed),
                      (36, device_status), (40, software_build), (44, firmware_build), (48, uboot),
                      (52, clock_protocols), (60, readonly), (192, monitoring), (196, capability1)):
        b.u32(at, value)
    b.raw(20, model_id)
    b.u16(56, 0)
    b.u16(58, upgrade_version)
    if model_name_raw is not None:
        b.raw(64, model_name_raw)
    else:
        b.text(64, 128, model_name)
    return b.bytes()


def read_versions_status(body, profile):
    b = buffer(body)
    v = g16(b, 0)
    out = head(b)

    def gated(at, since, default=0):
        return g32(b, at) if v >= since else default

    caps = gated(28, 0x0200)
    if v >= 0x0707:
        audio = 1 if caps & 0x00080000 else 0
    else:
        audio = 0
        model = graw(b, 20, 8)
        for mid, since in AUDIO_MODELS:
            if model == mid + b'\0' * (8 - len(mid)):
                audio = 1 if v >= since else 0
                break
    out.update(software=g32(b, 8), firmware=g32(b, 12), software_build=gated(40, 0x0701),
               firmware_build=gated(44, 0x0701), api=g32(b, 16), uboot=gated(48, 0x0704),
               upgrade_version=g16(b, 58) if v >= 0x0709 else 0, model_id=graw(b, 20, 8),
               model_name=gtext(b, 64, 128) if v >= 0x070C else None, capabilities=caps, audio=audio,
               all_capabilities=caps | (0x00080000 if audio else 0), readonly=gated(60, 0x070A),
               link_speed=gated(32, 0x0200), device_status=gated(36, 0x0704),
               clock_protocols=gated(52, 0x0707, 1), monitoring=gated(192, 0x0717))
    if profile == 'reflasher':
        out['capability1'] = gated(196, 0x071E)
    return out


# Manufacturer versions.

def manf_versions_library(profile, manufacturer=None, model=None, serial=None, manufacturer_name=None,
                          model_name=None, model_version_text=None, software=None, firmware=None, model_version=0,
                          capabilities=0):
    """init, then the setters; software/firmware as (major, minor, bugfix, build)."""
    b = Body(VERSION[profile], MANF_VERSIONS_STATUS)
    b.raw(8, b'\0' * 336)
    for at, ident in ((8, manufacturer), (16, model), (24, serial)):
        b.raw(at, ident or b'\0' * 8)
    b.text(52, 128, manufacturer_name)
    b.text(180, 128, model_name)
    b.text(312, 32, model_version_text)
    for at, build_at, value in ((32, 44, software), (36, 48, firmware)):
        if value is not None:
            major, minor, bugfix, build = value
            b.u32(at, major << 24 | minor << 16 | bugfix)
            b.u32(build_at, build)
    b.u32(308, model_version)
    b.u32(40, capabilities)
    b.size = 344
    return b.bytes()


def body_manf_versions(version, **fields):
    raw = bytearray(manf_versions_library('reflasher', **fields))
    struct.pack_into('>H', raw, 0, version)
    return bytes(raw)


def read_manf_versions(body):
    b = buffer(body)
    v = g16(b, 0)
    out = head(b)
    out.update(manufacturer=graw(b, 8, 8), model_id=graw(b, 16, 8), serial_id=graw(b, 24, 8),
               manufacturer_name=gtext(b, 52, 128) if v >= 0x0701 else None,
               model_name=gtext(b, 180, 128) if v >= 0x0701 else None,
               model_version_text=gtext(b, 312, 32, empty_is_none=False) if v >= 0x0712 else None,
               software=g32(b, 32), firmware=g32(b, 36),
               software_build=g32(b, 44) if v >= 0x0701 else 0, firmware_build=g32(b, 48) if v >= 0x0701 else 0,
               model_version=g32(b, 308) if v >= 0x0704 else 0, capabilities=g32(b, 40) if v >= 0x0606 else 0)
    return out
