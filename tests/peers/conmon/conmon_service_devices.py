"""The devices behind the simulated control-and-monitoring service (standard library only).

A device has a name, an 8-byte id and an upgrade version, and optionally its capability flags,
model id, versions-status version, interface-status version and interface count, the message
format of its upgrade statuses (below 0x0709 they carry no error code), the address of
its first interface (`ip`: a device that fetches over the loopback reports 127.0.0.1), or silence. It
answers VERSIONS_QUERY, MANF_VERSIONS_QUERY, INTERFACE_CONTROL (with INTERFACE_STATUS), the
upgrade query (a bare UPGRADE_CONTROL_V3), CLOCKING_CONTROL (applies the fields marked valid:
source, preferred, subdomain; answers CLOCKING_STATUS) and SRATE_CONTROL (a rate marked valid
becomes the current rate, or in mode 1 the rate after the next reboot; answers SRATE_STATUS with
up to 9 available rates), and on an upgrade control
naming a file server logs the file block (one JSON line "file_block"), fetches the file with
tftp-hpa's `tftp` and reports UPGRADE_STATUS "get file", "write" (progress in bytes) and "done", or
"fail" with "unknown file". On command (`upgrade_mode`) it ignores a flash request or fails it with
a given error. It answers SYS_RESET by a second of silence and then its versions status, as a
rebooted module does. Answers to a control are handed to an `answer(device, body)` callable, the
device's own later statuses to `report(device, body)`; the service turns both into status-channel
events.
"""
import json
import time
import os
import socket
import struct
import subprocess
import tempfile
import threading

import conmon_vendor_codec as vendor
import conmon_device_finder as finder

VENDOR_ID = b'Corventa'
DEVICE_VERSION = 0x071F
STATE_GET_FILE, STATE_DONE, STATE_FAIL, STATE_WRITE = 1, 2, 3, 4
ERROR_UNKNOWN_FILE = 0x301
SYS_RESET = 0x90
MAX_RATES = 9
# Valid bits of a clocking control: source, preferred flag, subdomain.
CLOCK_SOURCE, CLOCK_PREFERRED, CLOCK_SUBDOMAIN = 0x1, 0x2, 0x4
# Valid bits of an upgrade status: the error field, the progress fields.
VALID_ERROR, VALID_PROGRESS = 0x02, 0x04


class Device:
    def __init__(self, name, device_id, upgrade_version, options=None):
        options = options or {}
        self.name, self.device_id, self.upgrade_version = name, device_id, upgrade_version
        self.capabilities = int(options.get('caps', '0'), 0)
        self.model_id = options.get('model', 'SIMDEV').encode()[:8].ljust(8, b'\0')
        self.versions_version = int(options.get('version', str(DEVICE_VERSION)), 0)
        self.interface_version = int(options.get('ifversion', str(DEVICE_VERSION)), 0)
        # The message format of its upgrade statuses: below 0x0709 they carry only the state.
        self.upgrade_status_version = int(options.get('upversion', str(DEVICE_VERSION)), 0)
        self.interface_count = int(options.get('interfaces', '1'), 0)
        self.first_address = socket.inet_aton(options['ip']) if 'ip' in options else None
        self.silent = options.get('silent', '0') == '1'
        self.upgrade_mode = ('normal', 0)  # or ('ignore', 0), ('fail', error or None)
        self.fetched = None  # the path where the last fetched file is kept (see keep_folder)
        self.keep_folder = options.get('keep')
        self.rebooting = False
        self.clock = {'source': int(options.get('source', '0'), 0), 'preferred': int(options.get('preferred', '0'), 0),
                      'subdomain': int(options.get('subdomain', '0'), 0)}
        rates = options.get('rates', '44100:48000:88200:96000')
        self.rates = [int(rate, 0) for rate in rates.split(':') if rate][:MAX_RATES]
        self.srate_mode = int(options.get('mode', '1'), 0)
        self.current_rate = int(options.get('rate', '48000'), 0)
        self.new_rate = int(options.get('newrate', '0'), 0)
        finder.apply_options(self, options)

    def set_upgrade_mode(self, words):
        """normal | ignore | fail ERROR | fail none"""
        if words[0] == 'fail':
            self.upgrade_mode = ('fail', None if words[1] == 'none' else int(words[1], 0))
        else:
            self.upgrade_mode = (words[0], 0)

    def upgrade_status(self, report, state, done, total, error=None):
        """Reports one upgrade status as given (the `status` command)."""
        valid = VALID_PROGRESS | (VALID_ERROR if error is not None else 0)
        report(self, vendor.body_upgrade_status(self.upgrade_status_version, state, error=error or 0, done=done,
                                                total=total, valid=valid))

    def versions_status(self):
        return vendor.body_versions_status(self.versions_version, software=self.software, firmware=0x01000000,
                                           device_status=self.device_status,
                                           model_id=self.model_id, upgrade_version=self.upgrade_version,
                                           capabilities=self.capabilities, software_build=7, firmware_build=9,
                                           model_name='Simulated device')

    def log_file_block(self, form, source):
        entry = {'file_block': form, 'target': self.name}
        entry.update({key: (value.hex() if isinstance(value, bytes) else value) for key, value in source.items()})
        print(json.dumps(entry), flush=True)

    def reboot(self, report):
        def later():
            time.sleep(1.0)
            self.rebooting = False
            report(self, self.versions_status())
        self.rebooting = True
        threading.Thread(target=later, daemon=True).start()

    def interface_status(self):
        interfaces = [{'speed': 1000, 'flags': 1, 'mac': bytes([0x00, 0x1d, 0xc1, 0x10, 0x20, 0x30 + i]),
                       'ip': bytes([192, 168, 1, 10 + i]), 'netmask': bytes([255, 255, 255, 0]),
                       'dns': bytes([192, 168, 1, 1]), 'gateway': bytes([192, 168, 1, 254])}
                      for i in range(self.interface_count)]
        if self.first_address and interfaces:
            interfaces[0]['ip'] = self.first_address
        reboot = [(1, bytes([10, 0, 0, 10 + i]), bytes([255, 0, 0, 0]), bytes([10, 0, 0, 1]), bytes([10, 0, 0, 254]))
                  for i in range(self.interface_count)]
        return vendor.body_interface_status(self.interface_version, 0, 0x1, interfaces, reboot=reboot)

    def clocking_status(self):
        return vendor.body_clocking_status(DEVICE_VERSION, source=self.clock['source'],
                                           preferred=self.clock['preferred'],
                                           extension={'subdomain': self.clock['subdomain']})

    def apply_clocking_control(self, body):
        if len(body) < 16:
            return
        valid = struct.unpack_from('>H', body, 8)[0]
        if valid & CLOCK_SOURCE:
            self.clock['source'] = struct.unpack_from('>H', body, 10)[0]
        if valid & CLOCK_PREFERRED:
            self.clock['preferred'] = body[12]
        if valid & CLOCK_SUBDOMAIN:
            self.clock['subdomain'] = struct.unpack_from('>H', body, 14)[0]

    def srate_status(self):
        return vendor.body_srate_status(DEVICE_VERSION, self.current_rate, self.new_rate, self.srate_mode, self.rates)

    def apply_srate_control(self, body):
        if len(body) < 16 or not struct.unpack_from('>I', body, 8)[0] & 1:
            return
        rate = struct.unpack_from('>I', body, 12)[0]
        if self.srate_mode == 1:
            self.new_rate = 0 if rate == self.current_rate else rate  # in force after the next reboot
        else:
            self.current_rate = rate

    def handle(self, body, report, answer=None):
        """Answers one vendor body sent to this device; False when it is not one it knows."""
        answer = finder.cut_if_malformed(self, answer or report)
        if len(body) < 8 or self.silent or self.rebooting:
            return False
        kind = struct.unpack_from('>H', body, 2)[0]
        if finder.is_muted(self, kind):
            return False
        if kind == vendor.LOCK_STATUS_QUERY:
            answer(self, finder.lock_status(self))
        elif kind == SYS_RESET:
            self.reboot(report)
        elif kind == vendor.VERSIONS_QUERY:
            answer(self, self.versions_status())
        elif kind == vendor.INTERFACE_CONTROL:
            answer(self, self.interface_status())
        elif kind == vendor.CLOCKING_CONTROL:
            self.apply_clocking_control(body)
            answer(self, self.clocking_status())
        elif kind == vendor.SRATE_CONTROL:
            self.apply_srate_control(body)
            answer(self, self.srate_status())
        elif kind == vendor.MANF_VERSIONS_QUERY:
            answer(self, vendor.body_manf_versions(DEVICE_VERSION, manufacturer=b'SIMMANF\0', model=b'SIMDEV\0\0',
                                                   manufacturer_name='Simulated', model_name='Simulated device',
                                                   software=(1, 2, 3, 4)))
        elif kind == vendor.UPGRADE_CONTROL_V3:
            fields = vendor.read_upgrade_control_v3(body)
            result, source = fields['source']
            if result != 0 or not source.get('name'):
                answer(self, vendor.body_upgrade_status(self.upgrade_status_version, 0))  # the upgrade query
            else:
                self.log_file_block('v3', source)
                self.start_upgrade(socket.inet_ntoa(bytes(source['address'])), source['port'], source['name'],
                                   report)
        elif kind == vendor.UPGRADE_CONTROL:
            address, port = struct.unpack_from('>IH', body, 8)
            name = body[16:80].split(b'\0')[0].decode('latin-1')
            self.log_file_block('legacy', {'address': struct.pack('>I', address), 'port': port, 'name': name,
                                           'size': len(body)})
            self.start_upgrade(socket.inet_ntoa(struct.pack('>I', address)), port, name, report)
        else:
            return False
        return True

    def start_upgrade(self, host, port, name, report):
        mode, error = self.upgrade_mode
        if mode == 'ignore':
            return
        if mode == 'fail':
            report(self, vendor.body_upgrade_status(self.upgrade_status_version, STATE_FAIL, error=error or 0,
                                                    valid=VALID_ERROR if error is not None else 0))
            return
        self.fetch(host, port, name, report)

    def fetch(self, host, port, name, report):
        thread = threading.Thread(target=self._fetch, args=(host, port, name, report), daemon=True)
        thread.start()

    def _fetch(self, host, port, name, report):
        report(self, vendor.body_upgrade_status(self.upgrade_status_version, STATE_GET_FILE))
        with tempfile.TemporaryDirectory() as folder:
            local = os.path.join(folder, 'image')
            # An argument vector, no shell: the names from the request stay arguments.
            done = subprocess.run(['tftp', host, str(port), '-m', 'binary', '-c', 'get', name, local],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            # tftp exits 0 after a TFTP error and leaves an empty file: read its output and the size.
            size = os.path.getsize(local) if os.path.exists(local) else 0
            failed = done.returncode != 0 or b'Error code' in done.stdout or size == 0
            if self.keep_folder and not failed:
                # The test compares what the module fetched with the file it served.
                self.fetched = os.path.join(self.keep_folder, self.name + '.fetched')
                with open(local, 'rb') as source, open(self.fetched, 'wb') as copy:
                    copy.write(source.read())
                print(json.dumps({'fetched': self.fetched, 'target': self.name, 'size': size}), flush=True)
        if failed:
            report(self, vendor.body_upgrade_status(self.upgrade_status_version, STATE_FAIL, error=ERROR_UNKNOWN_FILE,
                                                    valid=VALID_ERROR))
            return
        for written in (size // 2, size):
            report(self, vendor.body_upgrade_status(self.upgrade_status_version, STATE_WRITE, done=written, total=size,
                                                    valid=VALID_PROGRESS))
            if self.silent_after_write:
                self.silent = True
                return
        report(self, vendor.body_upgrade_status(self.upgrade_status_version, STATE_DONE, done=size, total=size,
                                                valid=VALID_PROGRESS))


def parse_device(text):
    """NAME,ID16HEX,UPGRADE_VERSION[,KEY=VALUE...]: keys caps, model, version, ifversion, interfaces,
    upversion (the message format of its upgrade statuses), silent (1), keep (a folder where each fetched
    file is kept as NAME.fetched), source, preferred,
    subdomain (the clock), mode, rate, newrate (sample-rate mode, current rate, rate after the
    next reboot) and rates (available rates separated by ':', at most 9 kept); code, software,
    status, lock, mute and afterwrite as conmon_device_finder reads them."""
    name, device_id, upgrade_version, *rest = text.split(',')
    options = dict(item.split('=', 1) for item in rest)
    return Device(name, bytes.fromhex(device_id), int(upgrade_version, 0), options)
