#!/usr/bin/env python3
"""A simulated control-and-monitoring host service for tests (standard library only).

Listens for IPC datagrams on UDP (127.0.0.1:8900 unless --address/--port say otherwise), answers
them in the layout of each message's version, logs every datagram it receives or sends as one
JSON line on standard output and takes commands on standard input, one per line:

  version 0x1300        speak this IPC version from now on (a newer Connect gets "Invalid size")
  silent on|off         answer nothing
  refuse on|off         answer Connect with "Invalid state"
  hold on|off           keep the answers to requests (Connect and NULL still answered); off sends them
  malformed             send the client a datagram whose size field is wrong
  networks I,A,L[;...]  send Networks Changed: interface index, IPv4 address, link up (0/1)
  name NAME             send Orvik Device Name Changed
  dns NAME              send DNS_DOMAIN_NAME_CHANGED
  subscriptions T,NAME,STATUS[;...]   send Subscriptions Changed (rx) with these records
  txsubscriptions NAME,ADDRESS,PORT[;...]   send Subscriptions Changed (tx): these devices take
                        the client's metering at ADDRESS:PORT
  interfaces NAME N     the device NAME reports N interfaces from now on
  upgrade NAME normal|ignore|fail ERROR|fail none   how the device NAME takes its next flash requests
  status NAME STATE DONE TOTAL [ERROR]   the device NAME reports this upgrade status
  quiet NAME on|off     the device NAME answers nothing (an upgrade it runs goes on reporting)
  mute NAME KIND[:KIND...]|none   the device NAME answers none of these queries (versions, manf,
                        interfaces, lock)
  quit                  end
With --device-timeouts a Send Message is answered once its device answered, or with "Timeout"
after the message's own time-out. With --quiet it prints nothing after READY: a test that never
reads the log would otherwise stop the service once the pipe is full. Prints "READY <port>" once it listens. The client is whoever sent the last datagram; device status
messages go to every client (by address) that registered for them and subscribed.
"""
import argparse
import json
import os
import select
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conmon_ipc_codec as ipc  # noqa: E402
import conmon_service_devices as devices  # noqa: E402
import threading  # noqa: E402

INVALID_SIZE = 4
TIMEOUT = 10
INVALID_STATE = 11


class Service:
    def __init__(self, args):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((args.address, args.port))
        self.version = args.version
        self.device_name = args.device_name
        self.dns_name = args.dns
        self.networks = parse_networks(args.networks) if args.networks else [
            ipc.network(index=1, link_up=1, address='127.0.0.1', netmask='255.0.0.0')]
        self.silent = False
        self.refusing = False
        self.holding = False
        self.held = []
        self.client = None
        self.next_process = 1
        self.seqnum = 0
        self.server_flags = args.server_flags
        self.devices = {d.name.lower(): d for d in map(devices.parse_device, args.device or [])}
        self.registered = set()  # (channel type, direction)
        self.global_types = set()
        self.named = set()  # (channel type, device name, lower case)
        self.clients = {}  # address -> what that client registered and subscribed
        self.lock = threading.Lock()
        self.device_timeouts = args.device_timeouts
        self.quiet = args.quiet

    def log(self, direction, data, extra=None):
        entry = {'dir': direction, 'size': len(data)}
        status = ipc.validate(data)
        entry['valid'] = status == 0
        if len(data) >= 10:
            entry.update({'version': ipc.get16(data, 0), 'seqnum': ipc.get16(data, 4),
                          'opcode': ipc.get16(data, 6), 'status': ipc.get16(data, 8)})
        if status == 0:
            fields = ipc.read(data)
            for key in ('name', 'keepalive', 'channel_type', 'direction', 'port', 'target', 'count'):
                if key in fields and fields[key] is not None:
                    entry[key] = fields[key]
        if extra:
            entry.update(extra)
        print(json.dumps(entry), flush=True)

    def send(self, data):
        self.send_to(self.client, data)

    def send_to(self, client, data):
        with self.lock:
            if client is None:
                return
            self.log('out', data)
            self.sock.sendto(data, client)

    def report(self, device, body):
        """A device's status message, as a Named Channel Message (the client learns the sender's
        name from it), to each client registered for status messages of other devices and
        subscribed to this device's status (globally or by its name). An answer to a client's own
        control goes the same way: an unsubscribed client hears nothing of the device."""
        receivers = self.status_receivers(device)
        if not receivers:
            return
        with self.lock:
            seqnum = self.next_event_seqnum()
        embedded = ipc.device_message(0xFFFF, devices.VENDOR_ID, body, seqnum=seqnum, process_id=0,
                                      source=device.device_id)
        for receiver in receivers:
            self.send_to(receiver, ipc.channel_message(self.version, seqnum, 2, 1, embedded, source=device.name))

    def track(self, data):
        """Registrations and subscriptions, as they decide who gets device messages."""
        op = ipc.get16(data, 6)
        fields = ipc.read(data)
        if op == ipc.REGISTER:
            self.registered.add((fields['channel_type'], fields['direction']))
        elif op == ipc.DEREGISTER:
            self.registered.discard((fields['channel_type'], fields['direction']))
        elif op in (ipc.SUBSCRIBE, ipc.UNSUBSCRIBE):
            name = (fields.get('name') or '').lower()
            key = fields['channel_type'] if not name else (fields['channel_type'], name)
            target = self.global_types if not name else self.named
            if op == ipc.SUBSCRIBE:
                target.add(key)
            else:
                target.discard(key)

    def to_device(self, data):
        """A Send Message to one of the devices: the device answers through report()."""
        if ipc.get16(data, 6) != ipc.SEND_MESSAGE:
            return
        fields = ipc.read(data)
        raw = fields.get('message')
        device = self.devices.get((fields.get('target') or '').lower())
        if raw is not None and len(raw) > 24 and raw[16:24] == devices.VENDOR_ID:
            print(json.dumps({'vendor': raw[24:].hex(), 'target': fields.get('target')}), flush=True)
            if device:
                return device.handle(raw[24:], self.report)
        return False

    def track_client(self, data, sender):
        """Registrations and subscriptions of each client (by its address): several clients of one
        program (an upgrade handler's and its device-model client's) each get what they asked for."""
        op = ipc.get16(data, 6)
        if op not in (ipc.REGISTER, ipc.DEREGISTER, ipc.SUBSCRIBE, ipc.UNSUBSCRIBE):
            return
        fields = ipc.read(data)
        with self.lock:
            record = self.clients.setdefault(sender, {'registered': set(), 'types': set(), 'named': set()})
            if op in (ipc.REGISTER, ipc.DEREGISTER):
                key, target = (fields['channel_type'], fields['direction']), record['registered']
            else:
                name = (fields.get('name') or '').lower()
                key = fields['channel_type'] if not name else (fields['channel_type'], name)
                target = record['types'] if not name else record['named']
            if op in (ipc.REGISTER, ipc.SUBSCRIBE):
                target.add(key)
            else:
                target.discard(key)

    def status_receivers(self, device):
        """The clients a status message of this device goes to. A client that never registered
        here (its registrations went through a socket it no longer has) is served as before: the
        last sender, when the registrations and subscriptions seen so far ask for it."""
        status_type, rx = 2, 1
        with self.lock:
            asker = self.client
            receivers = [address for address, record in self.clients.items()
                         if (status_type, rx) in record['registered'] and
                         (status_type in record['types'] or (status_type, device.name.lower()) in record['named'])]
        if receivers:
            return receivers
        subscribed = status_type in self.global_types or (status_type, device.name.lower()) in self.named
        if (status_type, rx) in self.registered and subscribed and asker not in self.clients:
            return [asker]
        return []

    def quiet_device(self, name, on):
        """The device answers nothing from now on (on) or again (off); what it is doing goes on."""
        self.devices[name.lower()].silent = on

    def next_event_seqnum(self):
        self.seqnum = (self.seqnum + 1) & 0xFFFF or 1
        return self.seqnum

    def answer(self, data):
        op, seq, req_version = ipc.get16(data, 6), ipc.get16(data, 4), ipc.get16(data, 0)
        version = min(req_version, self.version)
        if op == ipc.CONNECT:
            if self.refusing:
                return ipc.Message(version, seq, ipc.CONNECT, INVALID_STATE).bytes()
            if req_version >= 0x1400 and self.version < 0x1400:
                return ipc.Message(self.version, seq, ipc.CONNECT, INVALID_SIZE).bytes()
            process = self.next_process
            self.next_process += 1
            return ipc.connect_response(version, seq, self.server_flags, (4, 2, 1), 77, self.device_name,
                                        self.dns_name, (b'\x00\x1d\xc1\xff\xfe\x00\x00\x01', process),
                                        self.networks)
        fields = ipc.read(data)
        if op in (ipc.REGISTER, ipc.DEREGISTER):
            return ipc.register_response(version, seq, op == ipc.REGISTER, fields['channel_type'],
                                         fields['direction'], fields['port'])
        if op == ipc.SUBSCRIBE:
            name = fields.get('name') or ''
            if not name:
                return ipc.subscribe_response(version, seq, None)
            record = ipc.subscription(fields['channel_type'], name, 2,
                                      instance_id=(b'\x00\x1d\xc1\x00\x00\x00\x00\x42', 0),
                                      addresses=([('127.0.0.1', 0)], 1))
            return ipc.subscribe_response(version, seq, record)
        if op == ipc.SET_NAME:
            self.device_name = fields['name']
            return ipc.set_name_response(version, seq, self.device_name)
        message = ipc.response_to(version, seq, op)
        return message.bytes()

    def on_datagram(self, data, sender):
        self.client = sender
        self.log('in', data)
        if self.silent or ipc.validate(data) != 0:
            return
        self.track(data)
        self.track_client(data, sender)
        if ipc.get16(data, 8) & 0xF000:
            self.to_device(data)  # the client wants no response
            return
        op = ipc.get16(data, 6)
        if op == ipc.SEND_MESSAGE and self.device_timeouts:
            self.send_message_timed(data)
            return
        reply = self.answer(data)
        if self.holding and op not in (ipc.CONNECT, ipc.NULL):
            self.held.append(reply)
        else:
            self.send(reply)
        self.to_device(data)

    def send_message_timed(self, data):
        """--device-timeouts: a Send Message is answered once the device answered it, or with
        "Timeout" when the message's time-out has passed without an answer, as the host service
        does for a device that stays silent."""
        seq, version, requester = ipc.get16(data, 4), min(ipc.get16(data, 0), self.version), self.client
        if self.to_device(data):
            self.send(ipc.response_to(version, seq, ipc.SEND_MESSAGE).bytes())
            return
        seconds, micros = ipc.read(data).get('timeout') or (0, 0)
        timed_out = ipc.Message(ipc.lower(version), seq, ipc.SEND_MESSAGE, TIMEOUT).bytes()
        threading.Timer(seconds + micros / 1e6, self.send_to, args=(requester, timed_out)).start()

    def on_command(self, line):
        words = line.split()
        if not words:
            return True
        cmd, rest = words[0], words[1:]
        if cmd == 'quit':
            return False
        if cmd == 'version' and rest:
            self.version = int(rest[0], 0)
        elif cmd == 'refuse' and rest:
            self.refusing = rest[0] == 'on'
        elif cmd == 'silent' and rest:
            self.silent = rest[0] == 'on'
        elif cmd == 'hold' and rest:
            self.holding = rest[0] == 'on'
            if not self.holding:
                held, self.held = self.held, []
                for reply in held:
                    self.send(reply)
        elif cmd == 'interfaces' and len(rest) == 2 and rest[0].lower() in self.devices:
            self.devices[rest[0].lower()].interface_count = int(rest[1], 0)
        elif cmd == 'upgrade' and len(rest) >= 2 and rest[0].lower() in self.devices:
            self.devices[rest[0].lower()].set_upgrade_mode(rest[1:])
        elif cmd == 'status' and len(rest) >= 4 and rest[0].lower() in self.devices:
            numbers = [int(word, 0) for word in rest[1:5]]
            self.devices[rest[0].lower()].upgrade_status(self.report, *numbers)
        elif cmd == 'mute' and len(rest) == 2 and rest[0].lower() in self.devices:
            devices.finder.mute(self.devices[rest[0].lower()], rest[1])
        elif cmd == 'quiet' and len(rest) == 2 and rest[0].lower() in self.devices:
            self.quiet_device(rest[0], rest[1] == 'on')
        elif cmd == 'malformed':
            data = bytearray(ipc.bare(self.version, self.next_event_seqnum(), ipc.NULL, ipc.RESPONSE))
            data[2:4] = ipc.u16(len(data) + 5)
            self.send(bytes(data))
        elif cmd == 'networks' and rest:
            self.networks = parse_networks(rest[0])
            self.send(ipc.networks_changed(self.version, self.next_event_seqnum(), self.networks))
        elif cmd == 'name' and rest:
            self.device_name = rest[0]
            self.send(ipc.name_changed(self.version, self.next_event_seqnum(), self.device_name))
        elif cmd == 'dns' and rest:
            self.dns_name = rest[0]
            self.send(ipc.dns_changed(self.version, self.next_event_seqnum(), self.dns_name))
        elif cmd == 'subscriptions' and rest:
            records = []
            for item in rest[0].split(';'):
                channel_type, name, status = item.split(',')
                records.append(ipc.subscription(int(channel_type, 0), name, int(status, 0)))
            self.send(ipc.subscriptions_changed(self.version, self.next_event_seqnum(), 1, records))
        elif cmd == 'txsubscriptions' and rest:
            records = []
            for item in rest[0].split(';'):
                name, address, port = item.split(',')
                records.append(ipc.subscription(1, name, 2, port=int(port), addresses=([(address, int(port))], 1)))
            self.send(ipc.subscriptions_changed(self.version, self.next_event_seqnum(), 0, records))
        print(json.dumps({'command': cmd, 'done': True}), flush=True)
        return True

    def run(self):
        print('READY %d' % self.sock.getsockname()[1], flush=True)
        if self.quiet:
            sys.stdout = open(os.devnull, 'w')
        while True:
            readable, _, _ = select.select([self.sock, sys.stdin], [], [])
            if self.sock in readable:
                data, sender = self.sock.recvfrom(65536)
                self.on_datagram(data, sender)
            if sys.stdin in readable:
                line = sys.stdin.readline()
                if not line or not self.on_command(line):
                    return


def parse_networks(text):
    networks = []
    for item in text.split(';'):
        index, address, link = item.split(',')
        networks.append(ipc.network(index=int(index), link_up=int(link), address=address,
                                    netmask='255.255.255.0'))
    return networks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--address', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=8900)
    parser.add_argument('--version', type=lambda t: int(t, 0), default=ipc.CURRENT)
    parser.add_argument('--device-name', default='simhost')
    parser.add_argument('--dns', default='local.')
    parser.add_argument('--networks', help='I,A,L[;I,A,L]: interface index, address, link up')
    parser.add_argument('--server-flags', type=lambda t: int(t, 0), default=1)
    parser.add_argument('--quiet', action='store_true', help='print nothing after READY')
    parser.add_argument('--device-timeouts', action='store_true',
                        help='answer a Send Message to a device that stays silent with Timeout after its time-out')
    parser.add_argument('--device', action='append',
                        help='NAME,ID16HEX,UPGRADE_VERSION[,KEY=VALUE...] (repeatable; keys in conmon_service_devices)')
    Service(parser.parse_args()).run()


if __name__ == '__main__':
    main()
