#!/usr/bin/env python3
"""Cases for cross-checking the SDK's IPC and vendor-message code against this codec.

    conmon_cases.py crosscheck PROFILE   one JSON line per case: {"name", "kind" (ipc or vendor),
                                         "hex" (bytes this codec wrote), "read" (what the readers
                                         must give, flat), "recipe" (flat writer inputs, or null),
                                         "written" (what the writers must make: hex and results)}
    conmon_cases.py bodies PROFILE       named edge-case bodies and messages: {"name", "hex"}
    conmon_cases.py read ipc|vendor PROFILE < lines of hex    flat readings, one JSON line each
    conmon_cases.py seeds DIR KIND       writes a seed corpus for a fuzz target (ipc, vendor, window)

Flat fields: dotted keys, numbers as numbers, bytes and texts as lowercase hex, absent values left
out. PROFILE is halvard or reflasher.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conmon_ipc_codec as ipc  # noqa: E402
import conmon_vendor_codec as vc  # noqa: E402

VERSIONS = [0x1000, 0x1100, 0x1200, 0x1300, 0x1400, 0x1500]
VENDOR_ID = b"Corventa"
DEVICE = bytes.fromhex("001dc1fffe0a0b0c")


def flatten(value, prefix, out):
    if value is None:
        return out
    if isinstance(value, bool):
        out[prefix[:-1]] = int(value)
    elif isinstance(value, int):
        out[prefix[:-1]] = value
    elif isinstance(value, (bytes, bytearray)):
        out[prefix[:-1]] = bytes(value).hex()
    elif isinstance(value, str):
        out[prefix[:-1]] = value.encode('latin-1').hex()
    elif isinstance(value, dict):
        for k, v in value.items():
            flatten(v, prefix + str(k) + '.', out)
    elif isinstance(value, (list, tuple)):
        for i, v in enumerate(value):
            flatten(v, prefix + str(i) + '.', out)
    else:
        raise TypeError(type(value))
    return out


# IPC: readings in the flat form.

def ipc_network(n):
    return {'index': n['index'], 'flags': n['flags'], 'link_up': n['link_up'], 'mac': n['mac'], 'speed': n['speed'],
            'address': ipc.ip(n['address']), 'netmask': ipc.ip(n['netmask']), 'gateway': ipc.ip(n['gateway']),
            'dns': ipc.ip(n['dns'])}


def ipc_instance(pair):
    return {'device': pair[0], 'process': pair[1]}


def ipc_addresses(a):
    out = {'count': a['count'], 'valid': a['valid']}
    for j, (address, port) in enumerate(a['entries']):
        out[str(j)] = {'address': ipc.ip(address), 'port': port}
    return out


def ipc_reading(data):
    r = ipc.read(data)
    out = {'valid': ipc.validate(data)}
    for key in ('version', 'size', 'seqnum', 'opcode', 'status', 'keepalive', 'server_flags', 'server_build',
                'allowed', 'channel_type', 'direction', 'port', 'count', 'addresses_total', 'name', 'device_name',
                'dns_domain_name', 'source', 'target', 'message'):
        if key in r:
            out[key] = r[key]
    if 'server_version' in r:
        out['server_version'] = dict(zip(('major', 'minor', 'bugfix'), r['server_version']))
    if 'instance_id' in r:
        out['id'] = ipc_instance(r['instance_id'])
    if 'networks' in r:
        out['networks'] = {'count': len(r['networks'])}
        for i, n in enumerate(r['networks']):
            out['networks'][str(i)] = ipc_network(n)
    if 'timeout' in r:
        out['timeout'] = {'sec': r['timeout'][0], 'usec': r['timeout'][1]}
    if 'records' in r:
        out['records'] = []
        for rec in r['records']:
            item = {'valid': rec['valid'], 'channel_type': rec['channel_type'], 'name': rec['name'],
                    'port': rec['port'], 'rxstatus': rec['rxstatus']}
            if rec['instance_id'] is not None:
                item['id'] = ipc_instance(rec['instance_id'])
            if rec['addresses'] is not None:
                item['addresses'] = ipc_addresses(rec['addresses'])
            item['available'] = rec['available']
            item['active'] = rec['active']
            out['records'].append(item)
        out['beyond'] = 3
    if 'entries' in r:
        out['entries'] = [{'id': ipc_instance(e['instance_id']), 'addresses': ipc_addresses(e['addresses'])}
                          for e in r['entries']]
    return flatten(out, '', {})


def net(i):
    return ipc.network(index=3 + i, flags=0x2 + i, link_up=1 - i, mac=bytes([0, 0x1d, 0xc1, 1, 2, 3 + i]),
                       speed=1000 // (i + 1), address='192.168.1.%d' % (10 + i), netmask='255.255.255.0',
                       gateway='192.168.1.1', dns='192.168.1.2')


def record(i, version_hint=0x1500, with_id=True, with_addresses=True):
    addresses = ([('10.0.0.%d' % (i + 1), 4000 + i), ('10.0.1.%d' % (i + 1), 5000 + i)], 0x3) if with_addresses \
        else None
    return ipc.subscription(channel_type=1 + i % 8, name='dev-%d' % i, rxstatus=[0x11, 0x12, 0x102][i % 3],
                            port=8700 + i, instance_id=(DEVICE, 0x100 + i) if with_id else None,
                            addresses=addresses, available=0x3, active=0x1 << (i % 2))


def record_recipe(s):
    out = {'channel_type': s['channel_type'], 'name': s['name'], 'port': s['port'], 'rxstatus': s['rxstatus'],
           'available': s['available'], 'active': s['active']}
    if s['instance_id'] is not None:
        out['id'] = ipc_instance(s['instance_id'])
    if s['addresses'] is not None:
        entries, valid = s['addresses']
        out['addresses'] = {'count': len(entries), 'valid': valid}
        for j, (a, p) in enumerate(entries):
            out['addresses'][str(j)] = {'address': ipc.ip(a), 'port': p}
    return out


def embedded(body=b'\x07\x1f\x00\x61\x00\x00\x00\x00'):
    return ipc.device_message(0xFFFF, VENDOR_ID, body, seqnum=9, process_id=0x1234, source=DEVICE)


def ipc_cases():
    """(name, bytes written, recipe, results) for every opcode in both directions at each version."""
    cases = []
    for v in VERSIONS + [0x1600]:
        seq = 0x21
        nets = [net(0), net(1)]

        def add(name, data, recipe, **results):
            written = {'hex': data.hex()}
            for k, r in results.items():
                written['result.' + k] = r
            cases.append(('%s@%04x' % (name, v), data, recipe, written))

        base = {'version': v, 'seqnum': seq}
        for op in (ipc.NULL, ipc.DISCONNECT, ipc.TX_METERING_ON, ipc.TX_METERING_OFF):
            add('request-%04x' % op, ipc.bare(v, seq, op), dict(base, opcode=op, status=0))
            add('response-%04x' % op, ipc.Message(ipc.lower(v), seq, op, 1).bytes(), dict(base, opcode=op, status=1))
        for name in ('halvard-client', '', 'a' * 40):
            add('connect-request-%d' % len(name), ipc.connect_request(v, seq, name, 10),
                dict(base, opcode=ipc.CONNECT, status=0, name=name, keepalive=10))
        for count in (0, 1, 2):
            add('connect-response-%d' % count,
                ipc.connect_response(v, seq, 1, (4, 3, 2), 77, 'local-dev', 'example.local', (DEVICE, 0x4321),
                                     nets[:count]),
                dict(base, opcode=ipc.CONNECT, status=1, server_flags=1,
                     server_version={'major': 4, 'minor': 3, 'bugfix': 2}, server_build=77, device_name='local-dev',
                     dns_domain_name='example.local', id=ipc_instance((DEVICE, 0x4321)),
                     networks=dict({'count': count}, **{str(i): ipc_network(n) for i, n in enumerate(nets[:count])})))
            add('networks-changed-%d' % count, ipc.networks_changed(v, seq, nets[:count]),
                dict(base, opcode=ipc.NETWORKS_CHANGED, status=2,
                     networks=dict({'count': count}, **{str(i): ipc_network(n) for i, n in enumerate(nets[:count])})))
        add('set-name-request', ipc.set_name_request(v, seq, 'new-name'),
            dict(base, opcode=ipc.SET_NAME, status=0, name='new-name'))
        add('set-name-response', ipc.set_name_response(v, seq, 'x' * 35),
            dict(base, opcode=ipc.SET_NAME, status=1, name='x' * 35))
        add('name-changed', ipc.name_changed(v, seq, 'renamed'),
            dict(base, opcode=ipc.NAME_CHANGED, status=2, name='renamed'))
        add('dns-changed', ipc.dns_changed(v, seq, 'studio.example'),
            dict(base, opcode=ipc.DNS_CHANGED, status=2, name='studio.example'))
        add('remote-control', ipc.remote_control_request(v, seq, True),
            dict(base, opcode=ipc.SET_REMOTE, status=0, allowed=1))
        for op in (ipc.REGISTER, ipc.DEREGISTER):
            reg = op == ipc.REGISTER
            add('register-request-%04x' % op, ipc.register_request(v, seq, reg, 1, 1, 4455),
                dict(base, opcode=op, status=0, channel_type=1, direction=1, port=4455))
            add('register-response-%04x' % op, ipc.register_response(v, seq, reg, 8, 0, 4455),
                dict(base, opcode=op, status=1, channel_type=8, direction=0, port=4455))
        for op in (ipc.SUBSCRIBE, ipc.UNSUBSCRIBE):
            sub = op == ipc.SUBSCRIBE
            for name in ('', 'tarn-a-1', 'n' * 40):
                add('subscribe-request-%04x-%d' % (op, len(name)), ipc.subscribe_request(v, seq, sub, 5, name, 8705),
                    dict(base, opcode=op, status=0, channel_type=5, name=name, port=8705))
        add('unsubscribe-response', ipc.Message(ipc.lower(v), seq, ipc.UNSUBSCRIBE, 1).bytes(),
            dict(base, opcode=ipc.UNSUBSCRIBE, status=1))
        add('subscribe-response-bare', ipc.subscribe_response(v, seq, None),
            dict(base, opcode=ipc.SUBSCRIBE, status=1))
        rec = record(0)
        add('subscribe-response', ipc.subscribe_response(v, seq, rec),
            dict(base, opcode=ipc.SUBSCRIBE, status=1, records=[record_recipe(rec)]))
        for count in (0, 1, 3):
            recs = [record(i, with_id=i != 1, with_addresses=i != 2) for i in range(count)]
            add('subscriptions-changed-%d' % count, ipc.subscriptions_changed(v, seq, 0, recs),
                dict(base, opcode=ipc.SUBSCRIPTIONS_CHANGED, status=2, direction=0, count=count,
                     records=[record_recipe(s) for s in recs]), **{'0': 0})
        body = bytes(range(40))
        add('send-control', ipc.send_message(v, seq, 0, (3, 250000), 'target-dev', 0xFFFF, VENDOR_ID, body),
            dict(base, opcode=ipc.SEND_MESSAGE, status=0, channel_type=0, timeout={'sec': 3, 'usec': 250000},
                 target='target-dev', **{'class': 0xFFFF}, vendor=VENDOR_ID, body=body), **{'0': 0})
        add('send-control-defaults', ipc.send_message(v, seq, 0, None, None, 0xFFFF, VENDOR_ID, b''),
            dict(base, opcode=ipc.SEND_MESSAGE, status=0, channel_type=0, **{'class': 0xFFFF}, vendor=VENDOR_ID,
                 body=b''), **{'0': 0})
        add('send-status', ipc.send_message(v, seq, 2, None, None, 0xFFFF, VENDOR_ID, bytes(1448)),
            dict(base, opcode=ipc.SEND_MESSAGE, status=0, channel_type=2, **{'class': 0xFFFF}, vendor=VENDOR_ID,
                 body=bytes(1448)), **{'0': 0})
        add('channel-message', ipc.channel_message(v, seq, 5, 1, embedded()),
            dict(base, opcode=ipc.CHANNEL_MESSAGE, status=2, channel_type=5, direction=1, message=embedded()),
            **{'0': 0})
        add('named-channel-message', ipc.channel_message(v, seq, 0, 0, embedded(bytes(100)), 'source-dev'),
            dict(base, opcode=ipc.NAMED_CHANNEL_MESSAGE, status=2, channel_type=0, direction=0,
                 source='source-dev', message=embedded(bytes(100))), **{'0': 0})
        entries = [((DEVICE, 7), [('10.1.1.1', 4440), ('10.1.1.2', 4441)]), ((DEVICE, 8), []),
                   ((DEVICE, 9), [('10.2.2.2', 4442)])]
        add('legacy-metering', ipc.legacy_metering(v, seq, 1, entries),
            dict(base, opcode=ipc.LEGACY_METERING, status=2, direction=1, count=3,
                 entries=[{'id': ipc_instance(i), 'addresses': dict(
                     {'count': len(a), 'valid': (1 << len(a)) - 1},
                     **{str(j): {'address': ipc.ip(x), 'port': p} for j, (x, p) in enumerate(a)})}
                     for i, a in entries]), **{'0': 0})
        err = ipc.Message(ipc.lower(v), seq, ipc.CONNECT, 4)
        err.put(10, b'\xff' * 3)
        add('error-response', err.bytes(), None)
    return cases


# Vendor bodies.

def vendor_reading(body, profile, length=None):
    b = bytes(body)
    type_ = vc.g16(vc.buffer(b), 2)
    if type_ == vc.LOCK_STATUS and profile == 'reflasher':
        r = vc.read_lock_status(b)
    elif type_ == vc.CLOCKING_STATUS:
        r = vc.read_clocking_status(b, profile)
        r['find'] = {str(k): v for k, v in r['find'].items()}
    elif type_ == vc.INTERFACE_STATUS:
        r = vc.read_interface_status(b, length)
    elif type_ == vc.INTERFACE_CONTROL:
        r = vc.read_interface_control(b, length)
    elif type_ == vc.UPGRADE_STATUS:
        r = vc.read_upgrade_status(b, length)
    elif type_ == vc.UPGRADE_CONTROL_V3:
        r = vc.read_upgrade_control_v3(b, length)
        r['xmodem'] = (r['xmodem'][0], dict(r['xmodem'][1], pairs=[list(p) for p in r['xmodem'][1]['pairs']]))
    elif type_ == vc.SRATE_STATUS:
        r = vc.read_srate_status(b)
    elif type_ == vc.VERSIONS_STATUS:
        r = vc.read_versions_status(b, profile)
    elif type_ == vc.MANF_VERSIONS_STATUS:
        r = vc.read_manf_versions(b)
    else:
        r = vc.head(vc.buffer(b))
    for key in ('upgrade', 'source', 'xmodem'):
        if key in r:
            result, info = r[key]
            r[key] = dict(info, result=result)
    return flatten(r, '', {})


def ip4(text):
    return ipc.ip(text)


def clock_records():
    return [{'flags': 0x1, 'id': 1, 'ptp': 2, 'transport': 1, 'path': 2, 'ifindex': 4, 'state': 6, 'valid': 0x0},
            {'flags': 0x6, 'id': 2, 'ptp': 2, 'transport': 2, 'path': 1, 'ifindex': 5, 'state': 9, 'valid': 0x7},
            {'flags': 0x0, 'id': 2, 'ptp': 1, 'transport': 1, 'path': 1, 'ifindex': 6, 'state': 3, 'valid': 0x5}]


def clocking_bodies():
    ext = {'capabilities': 0x33, 'subdomain': 2, 'max_drift': 0x1000, 'clock_flags': 0x7, 'subdomain_name': 'sub-a',
           'mute': 0x5, 'ext_wc': 0x9}
    out = []
    for v in (0x0100, 0x01FF, 0x0200, 0x03FF, 0x0400, 0x0602, 0x0603, 0x060A, 0x060B, 0x0703, 0x0704, 0x0705,
              0x0716, 0x0717, 0x071B, 0x071C, 0x071E, 0x071F, 0x0720):
        out.append(('clocking-%04x' % v, vc.body_clocking_status(
            v, 3, 3, 11 if v == 0x0400 else 10, 1, 5, 0xFFFFFFF0, (b'u' * 8, b'm' * 8, b'g' * 8), ports=(6, 9, 4),
            extension=ext, second=(clock_records(), None, None))))
    out.append(('clocking-ext-beyond', vc.body_clocking_status(0x071F, extension=ext, ext_at=1440)))
    out.append(('clocking-ext2-records-beyond', vc.body_clocking_status(
        0x071F, extension=ext, second=(clock_records(), 65535, 1430))))
    out.append(('clocking-many-records', vc.body_clocking_status(
        0x071F, extension=ext, second=(clock_records(), 65535, None))))
    out.append(('clocking-ports-beyond', vc.body_clocking_status(0x0300, ports=(1,) * 3)[:44] + b'\xff\xff'))
    out.append(('clocking-unterminated-name', vc.body_clocking_status(
        0x0700, extension=dict(ext, subdomain_raw=b'x' * 16))))
    out.append(('clocking-no-extension-0300', vc.body_clocking_status(0x0300, extension=ext)))
    return out


def vendor_decode_bodies(profile):
    out = clocking_bodies()
    out.append(('lock-status', vc.body_lock_status(0x071F, 1, 3, [b'a' * 8, b'b' * 8])))
    out.append(('lock-status-no-array', vc.body_lock_status(0x071F, 0, 0, [], array_offset=0, count=2)))
    out.append(('lock-status-beyond', vc.body_lock_status(0x071F, 2, 0, [], array_offset=1444, count=3)))
    itf = [{'speed': 1000, 'flags': 3, 'mac': b'\x00\x1d\xc1\x00\x00\x01', 'ip': ip4('10.0.0.5'),
            'netmask': ip4('255.0.0.0'), 'dns': ip4('10.0.0.1'), 'gateway': ip4('10.0.0.254')},
           {'speed': 100, 'flags': 1, 'mac': b'\x00\x1d\xc1\x00\x00\x02', 'ip': ip4('10.1.0.5'),
            'netmask': ip4('255.0.0.0'), 'dns': ip4('10.1.0.1'), 'gateway': ip4('10.1.0.254')}]
    reboot = [(0x0006, ip4('192.168.0.5'), ip4('255.255.255.0'), ip4('192.168.0.1'), ip4('192.168.0.254')), None]
    for v in (0x0200, 0x0201, 0x05FF, 0x0600, 0x0601, 0x0602, 0x070A, 0x070B, 0x071F):
        out.append(('interface-%04x' % v, vc.body_interface_status(v, 7, 0x11, itf, reboot,
                                                                   [('a.example', 'b.example'), ('c.example', None)])))
    unterminated = vc.body_interface_status(0x071F, 1, 0, itf[:1], None, [('tail', None)])
    out.append(('interface-domain-unterminated', unterminated[:-1]))
    out.append(('interface-reboot-beyond', vc.body_interface_status(0x071F, 1, 0, itf, reboot, reboot_offset=1440)))
    for v in (0x0601, 0x0602, 0x070A, 0x070B):
        body = bytearray(vc.interface_control_library('reflasher', 0, [('redundancy', True), (
            'static', 1, ip4('1.2.3.4'), ip4('255.0.0.0'), ip4('1.0.0.1'), ip4('1.0.0.254')), ('domain', 0, 'x.y')]))
        struct.pack_into('>H', body, 0, v)
        out.append(('interface-control-%04x' % v, bytes(body)))
    src = vc.source_block(2, 69, ip4('10.0.0.9'), 123456, name_offset=68, name=True)
    for v in (0x0708, 0x0709):
        out.append(('upgrade-status-%04x' % v, vc.body_upgrade_status(
            v, 4, 0x305, 0x6E, 10, 20, b'M' * 8, b'D' * 8, 44, src, 'image.ovk', 68)))
    out.append(('upgrade-status-truncated', vc.body_upgrade_status(0x0709, 1, 0x101, 0x06, 5, 9, size=20)))
    out.append(('upgrade-status-short', vc.body_upgrade_status(0x0709, 1, 0x101, 0x06, size=14)))
    out.append(('upgrade-status-block-misaligned', vc.body_upgrade_status(0x0709, 1, 0, 0x08, block_offset=46,
                                                                          block=src)))
    out.append(('upgrade-status-block-zero', vc.body_upgrade_status(0x0709, 1, 0, 0x08)))
    out.append(('upgrade-status-block-past', vc.body_upgrade_status(0x0709, 1, 0, 0x08, block_offset=44,
                                                                    block=src[:10])))
    out.append(('upgrade-status-name-unterminated', vc.body_upgrade_status(
        0x0709, 1, 0, 0x08, block_offset=44, block=src, name='image.ovk', name_offset=68)[:-1]))
    for v, mode in ((0x0708, 1), (0x0709, 1), (0x0719, 3), (0x071A, 1), (0x071A, 2), (0x071A, 3), (0x071A, 4)):
        xm = vc.xmodem_block(mode, 9, [(1, 2), (3, 4)])
        out.append(('upgrade-v3-%04x-mode%d' % (v, mode), vc.body_upgrade_control_v3(
            v, valid=0x18, actions=3, block_offset=44, xmodem_offset=92,
            blocks=[(44, vc.source_block(2, 69, ip4('10.0.0.9'), 99, name_offset=68, name=True)),
                    (68, b'file.ovk\0'), (92, xm)])))
    for v in (0x0500, 0x0501):
        out.append(('srate-%04x' % v, vc.body_srate_status(v, 48000, 96000, 2, [44100, 48000, 96000])))
    out.append(('srate-offset-26', vc.body_srate_status(0x0501, 48000, 48000, 1, [44100], list_offset=26)))
    out.append(('srate-count-65535', vc.body_srate_status(0x0501, 48000, 48000, 1, [44100, 48000], count=65535)))
    for v in (0x01FF, 0x0200, 0x0604, 0x0700, 0x0701, 0x0703, 0x0704, 0x0706, 0x0707, 0x0708, 0x0709, 0x070A,
              0x070B, 0x070C, 0x0716, 0x0717, 0x071D, 0x071E):
        out.append(('versions-%04x' % v, vc.body_versions_status(
            v, 0x04030002, 0x04030003, 5, b'Slky\0\0\0\0', 0x00080010, 1000, 0x2, 11, 12, 0x20160101, 3, 0x0300,
            0x44, 'model-x', 0x55, 0x66)))
    for model, v in ((b'KCard\0\0\0', 0x0700), (b'KCard\0\0\0', 0x0704), (b'Slky2\0\0\0', 0x0608),
                     (b'Slky2\0\0\0', 0x0609), (b'QRT6\0\0\0\0', 0x0603), (b'Other\0\0\0', 0x0706)):
        out.append(('versions-%s-%04x' % (model.rstrip(b'\0').decode(), v), vc.body_versions_status(v, model_id=model)))
    out.append(('versions-name-unterminated', vc.body_versions_status(0x071F, model_name_raw=b'n' * 128)))
    fields = dict(manufacturer=b'VELKOR\0\0', model=b'TARN-A\0\0', serial=b'\x01' * 8, manufacturer_name='Velkor',
                  model_name='Tarn A', model_version_text='rev 3', software=(1, 2, 3, 4), firmware=(5, 6, 7, 8),
                  model_version=9, capabilities=10)
    for v in (0x0605, 0x0606, 0x0700, 0x0701, 0x0703, 0x0704, 0x0711, 0x0712):
        out.append(('manf-%04x' % v, vc.body_manf_versions(v, **fields)))
    unterminated = bytearray(vc.body_manf_versions(0x0712, **fields))
    unterminated[52:180] = b'm' * 128
    unterminated[312:344] = b't' * 32
    out.append(('manf-unterminated', bytes(unterminated)))
    empty = vc.body_manf_versions(0x0712, manufacturer_name='', model_name='', model_version_text='')
    out.append(('manf-empty', empty))
    for type_ in (vc.VERSIONS_QUERY, vc.MANF_VERSIONS_QUERY, vc.LOCK_STATUS_QUERY, vc.INTERFACE_CONTROL):
        out.append(('query-%x' % type_, vc.Body(0x071F, type_, 1000000).bytes()))
    return out


def vendor_encode_cases(profile):
    """(name, recipe, written) for the library-form writers."""
    cases = []
    ver = vc.VERSION[profile]
    for type_ in (vc.VERSIONS_QUERY, vc.MANF_VERSIONS_QUERY, vc.LOCK_STATUS_QUERY, vc.INTERFACE_CONTROL):
        cases.append(('query-%x' % type_, {'recipe': 'query', 'type': type_, 'delay': 1000000},
                      {'hex': vc.Body(ver, type_, 1000000).bytes().hex()}))
    sequences = [
        [],
        [('source', 2), ('preferred', True), ('subdomain', 3), ('subdomain_name', 'a-very-long-subdomain-name')],
        [('subdomain_name', None)],
        [('unicast', True), ('multicast', False), ('slave_only', True), ('version_ports', 1, True),
         ('version_ports', 2, False), ('version_ports', 3, True), ('transport_ports', 1, False),
         ('transport_ports', 2, True), ('transport_ports', 7, True), ('port_id', 12, True)],
        [('unicast', True), ('unicast', False)],
    ]
    if profile == 'reflasher':
        sequences.append([('port_unicast', 5, True), ('version_unicast', 1, True), ('version_unicast', 2, False),
                          ('version_unicast', 9, True)])
    for i, seq in enumerate(sequences):
        recipe = {'recipe': 'clocking_control', 'delay': 1000000}
        for k, (op, *args) in enumerate(seq):
            recipe['ops.%d.op' % k] = op
            if op == 'subdomain_name':
                if args[0] is not None:
                    recipe['ops.%d.text' % k] = args[0].encode().hex()
            else:
                recipe['ops.%d.a' % k] = int(args[0])
                if len(args) > 1:
                    recipe['ops.%d.b' % k] = int(args[1])
        # The harness's buffer holds 0xEE where the initialiser writes nothing.
        body = vc.clocking_control(profile, 1000000, seq, fill=0xEE)
        cases.append(('clocking-control-%d' % i, recipe, {'hex': body.hex()}))
    for ports, ext2 in ((0, None), (3, None), (3, 2), (1, 0)):
        recipe = {'recipe': 'clocking_status', 'ports': ports}
        if ext2 is not None:
            recipe['ext2'] = ext2
        cases.append(('clocking-status-%d-%s' % (ports, ext2), recipe,
                      {'hex': vc.clocking_status_library(profile, ports, ext2).hex()}))
    nets = [{'speed': 1000, 'link_up': 1, 'flags': 2, 'mac': bytes.fromhex('001dc1000001'), 'ip': ip4('10.0.0.5'),
             'netmask': ip4('255.0.0.0'), 'dns': ip4('10.0.0.1'), 'gateway': ip4('10.0.0.254')},
            {'speed': 100, 'link_up': 0, 'flags': 1, 'mac': bytes.fromhex('001dc1000002'), 'ip': ip4('10.1.0.5'),
             'netmask': ip4('255.0.0.0'), 'dns': ip4('10.1.0.1'), 'gateway': ip4('10.1.0.254')}]
    reboots = [(0, 0x2, ip4('192.168.0.5'), ip4('255.255.255.0'), ip4('192.168.0.1'), ip4('192.168.0.254'))]
    domains = [(0, 0, 'a.example'), (0, 1, 'b.example'), (1, 1, 'refused.example'), (1, 0, 'c.example')]
    for name, networks, rb, dm in (('none', None, [], []), ('two', nets, reboots, domains), ('one', nets[:1], [], [])):
        recipe = {'recipe': 'interface_status', 'mode': 5, 'flags': 0x40}
        if networks is not None:
            recipe['networks.count'] = len(networks)
            for i, n in enumerate(networks):
                for k, v in n.items():
                    recipe['networks.%d.%s' % (i, k)] = v.hex() if isinstance(v, bytes) else v
        recipe['reboots.count'] = len(rb)
        for i, (index, flags, a, m, d, g) in enumerate(rb):
            recipe.update({'reboots.%d.index' % i: index, 'reboots.%d.flags' % i: flags, 'reboots.%d.ip' % i: a.hex(),
                           'reboots.%d.netmask' % i: m.hex(), 'reboots.%d.dns' % i: d.hex(),
                           'reboots.%d.gateway' % i: g.hex()})
        recipe['domains.count'] = len(dm)
        for i, (index, slot, text) in enumerate(dm):
            recipe.update({'domains.%d.index' % i: index, 'domains.%d.slot' % i: slot,
                           'domains.%d.text' % i: text.encode().hex()})
        cases.append(('interface-status-%s' % name, recipe,
                      {'hex': vc.interface_status_library(profile, 5, 0x40, networks, rb, dm).hex()}))
    control_sequences = [
        [],
        [('link_local', 2, False), ('dhcp', 3, True)],
        [('link_local_delayed', 1, True)],
        [('dynamic', 4)],
        [('redundancy', True), ('static', 1, ip4('1.2.3.4'), ip4('255.0.0.0'), ip4('1.0.0.1'), ip4('1.0.0.254')),
         ('domain', 0, 'static.example')],
        [('dynamic', 1), ('domain', 0, 'ignored.example')],
    ]
    for i, seq in enumerate(control_sequences):
        recipe = {'recipe': 'interface_control', 'delay': 7}
        for k, (op, *args) in enumerate(seq):
            p = 'ops.%d.' % k
            recipe[p + 'op'] = op
            if op == 'redundancy':
                recipe[p + 'a'] = int(args[0])
            elif op == 'static':
                recipe[p + 'a'] = args[0]
                for key, raw in zip('cdef', args[1:]):
                    recipe[p + key] = raw.hex()
            elif op == 'domain':
                recipe[p + 'a'] = args[0]
                recipe[p + 'text'] = args[1].encode().hex()
            else:
                recipe[p + 'a'] = args[0]
                if len(args) > 1:
                    recipe[p + 'b'] = int(args[1])
        cases.append(('interface-control-%d' % i, recipe,
                      {'hex': vc.interface_control_library(profile, 7, seq).hex()}))
    files = [(2, 69, ip4('10.0.0.9'), 4096, 'image.ovk'), (1, 0, b'\0' * 4, 0, None), (2, 0, b'\0' * 4, 0, 'x' * 40)]
    for i, f in enumerate(files):
        for max_size in (0, 70):
            recipe = {'recipe': 'upgrade_status', 'max': max_size}
            recipe.update({'file.protocol': f[0], 'file.port': f[1], 'file.address': f[2].hex(),
                           'file.length': f[3]})
            if f[4] is not None:
                recipe['file.name'] = f[4].encode().hex()
            result, body = vc.upgrade_status_library(profile, f, max_size)
            cases.append(('upgrade-status-%d-%d' % (i, max_size), recipe, {'hex': body.hex(), 'result.0': result}))
    xm = vc.xmodem_block(3, 1024, [(1, 2), (3, 4)])
    for i, (source, xmodem, override, no_write, max_size) in enumerate([
            (None, None, (None, None), False, 0),
            (files[0], None, (None, None), False, 0),
            (files[1], xm, (b'MANUFACT', b'MODEL-ID'), False, 0),
            (files[0], None, (None, None), True, 0),
            (files[2], xm, (None, b'MODEL-ID'), False, 80),
            (None, xm, (None, None), False, 50)]):
        recipe = {'recipe': 'upgrade_control_v3', 'delay': 1000000, 'max': max_size, 'no_write': int(no_write)}
        if source is not None:
            recipe.update({'source.protocol': source[0], 'source.port': source[1], 'source.address': source[2].hex(),
                           'source.length': source[3]})
            if source[4] is not None:
                recipe['source.name'] = source[4].encode().hex()
        if xmodem is not None:
            recipe['xmodem'] = xmodem.hex()
        if override[0] is not None:
            recipe['manufacturer'] = override[0].hex()
        if override[1] is not None:
            recipe['model'] = override[1].hex()
        results, body = vc.upgrade_control_v3_library(profile, 1000000, source, xmodem, override, no_write, max_size)
        written = {'hex': body.hex(), 'result.init': 0}
        for k, r in enumerate(results):
            written['result.%d' % k] = r
        cases.append(('upgrade-control-v3-%d' % i, recipe, written))
    for name in ('image.ovk', 'f' * 70):
        cases.append(('upgrade-control-%d' % len(name),
                      {'recipe': 'upgrade_control', 'delay': 1000000, 'address': 0xC0A80001, 'port': 9005,
                       'name': name.encode().hex()},
                      {'hex': vc.upgrade_control_library(profile, 1000000, 0xC0A80001, 9005, name).hex()}))
    for rate in (0, 96000):
        cases.append(('srate-control-%d' % rate, {'recipe': 'srate_control', 'delay': 1000000, 'rate': rate},
                      {'hex': vc.srate_control_library(profile, 1000000, rate).hex()}))
    for rates in ([], [44100, 48000, 96000], list(range(400))):
        recipe = {'recipe': 'srate_status', 'mode': 2, 'current': 48000, 'after': 96000, 'rates.count': len(rates)}
        for i, r in enumerate(rates):
            recipe['rates.%d' % i] = r
        written, body = vc.srate_status_library(profile, 2, 48000, 96000, rates)
        cases.append(('srate-status-%d' % len(rates), recipe, {'hex': body.hex(), 'result.0': written}))
    for i, fields in enumerate([{}, dict(manufacturer=b'VELKOR\0\0', model=b'TARN-A\0\0', serial=b'\x01' * 8,
                                          manufacturer_name='Velkor' * 30, model_name='Tarn A',
                                          model_version_text='r' * 40, software=(1, 2, 3, 4),
                                          firmware=(5, 6, 7, 8), model_version=9, capabilities=10)]):
        recipe = {'recipe': 'manf', 'model_version': fields.get('model_version', 0),
                  'capabilities': fields.get('capabilities', 0)}
        for key in ('manufacturer', 'model', 'serial'):
            if key in fields:
                recipe[key] = fields[key].hex()
        for key in ('manufacturer_name', 'model_name', 'model_version_text'):
            if key in fields:
                recipe[key] = fields[key].encode().hex()
        for key in ('software', 'firmware'):
            if key in fields:
                for part, value in zip(('major', 'minor', 'bugfix', 'build'), fields[key]):
                    recipe['%s.%s' % (key, part)] = value
        cases.append(('manf-%d' % i, recipe, {'hex': vc.manf_versions_library(profile, **fields).hex()}))
    for v in (0x070B, 0x070C):
        body = vc.body_versions_status(v, model_name='old')
        expected = bytearray(body)
        if v >= 0x070C:
            expected[64:192] = ('m' * 127).encode() + b'\0'
        cases.append(('versions-set-name-%04x' % v,
                      {'recipe': 'versions_set_name', 'body': body.hex(), 'name': ('m' * 200).encode().hex()},
                      {'hex': bytes(expected).hex()}))
    return cases


def crosscheck(profile):
    for name, data, recipe, written in ipc_cases():
        print(json.dumps({'name': name, 'kind': 'ipc', 'hex': data.hex(), 'read': ipc_reading(data),
                          'recipe': flatten(recipe, '', {}) if recipe is not None else None, 'written': written}))
    for name, body in vendor_decode_bodies(profile):
        print(json.dumps({'name': name, 'kind': 'vendor', 'hex': body.hex(), 'read': vendor_reading(body, profile),
                          'recipe': None, 'written': None}))
    for name, recipe, written in vendor_encode_cases(profile):
        body = bytes.fromhex(written['hex'])
        print(json.dumps({'name': name, 'kind': 'vendor', 'hex': written['hex'],
                          'read': vendor_reading(body, profile), 'recipe': recipe, 'written': written}))


def read_lines(kind, profile):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        data = bytes.fromhex(line)
        print(json.dumps(ipc_reading(data) if kind == 'ipc' else vendor_reading(data, profile)))


def seeds(directory, kind):
    os.makedirs(directory, exist_ok=True)
    items = []
    if kind == 'ipc':
        items = [(name, data) for name, data, _, _ in ipc_cases()
                 if name.endswith(('@1000', '@1200', '@1500'))]
    elif kind == 'vendor':
        # The received length (two bytes, big-endian) and then the body.
        items = [(name, struct.pack('>H', len(body)) + body) for name, body in vendor_decode_bodies('reflasher')]
    elif kind == 'window':
        # Adds as 5-byte steps: key (2), source index (1), network (1), milliseconds advanced (1).
        items = [('repeats', bytes([0, 7, 0, 0, 0, 0, 7, 0, 1, 200, 0, 7, 1, 0, 10])),
                 ('ring', b''.join(bytes([0, k, k % 3, k % 2, 30]) for k in range(40)))]
    for name, data in items:
        with open(os.path.join(directory, name.replace('@', '-')), 'wb') as f:
            f.write(data)


def main(argv):
    if len(argv) >= 3 and argv[1] == 'crosscheck':
        crosscheck(argv[2])
    elif len(argv) >= 3 and argv[1] == 'bodies':
        for name, body in vendor_decode_bodies(argv[2]):
            print(json.dumps({'name': name, 'hex': body.hex()}))
    elif len(argv) >= 4 and argv[1] == 'read':
        read_lines(argv[2], argv[3])
    elif len(argv) >= 4 and argv[1] == 'seeds':
        seeds(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
