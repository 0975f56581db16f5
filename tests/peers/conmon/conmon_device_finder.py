"""What a simulated device shows a device finder (standard library only): its model id from the
SDK's device-code table, its software version, its lock, and switches that keep it silent to one
kind of query or from the first "write" of an upgrade on.

Options of a device (see conmon_service_devices.parse_device):
  code=N          model id of device code N (the table below), unless model= names one
  software=A.B.C  software version (packed 8.8.16)
  status=N        device status word of the versions status
  lock=0|1        answer to the lock query
  mute=KIND[:KIND...]   never answer these queries: versions, manf, interfaces, lock
  afterwrite=silent     report "write" once, then answer nothing more (a module gone quiet while
                        flashing)
  malformed=1     every answer's body cut to 4 bytes, short of the vendor head
"""
import struct

import conmon_vendor_codec as vendor

# Model ids by device code, NUL-padded to 8 bytes, as the SDK's device-code table holds them.
DEVICE_CODE_MODELS = ['Unknown', 'QCM', 'QLM', 'Slky', 'KCard', 'Marlow', 'PCIe', 'QRT', 'QRT6', 'Slky2', 'Pavane',
                      'Orvik-HY', 'Pavane4', 'QRT2', 'KCard-2', 'OrvikHC', 'Slk2LX75', 'KAO1', 'KAO2', 'PavaneX',
                      'Pavane4X']
QUERY_KINDS = {'versions': vendor.VERSIONS_QUERY, 'manf': vendor.MANF_VERSIONS_QUERY,
               'interfaces': vendor.INTERFACE_CONTROL, 'lock': vendor.LOCK_STATUS_QUERY}
DEVICE_VERSION = 0x071F


def model_for_code(code):
    return DEVICE_CODE_MODELS[code].encode()[:8].ljust(8, b'\0')


def software_word(text):
    major, minor, bugfix = (int(part, 0) for part in text.split('.'))
    return major << 24 | minor << 16 | bugfix


def apply_options(device, options):
    """Reads the finder's options into the device."""
    if 'code' in options and 'model' not in options:
        device.model_id = model_for_code(int(options['code'], 0))
    device.software = software_word(options['software']) if 'software' in options else 0x01020003
    device.device_status = int(options.get('status', '0'), 0)
    device.locked = int(options.get('lock', '0'), 0)
    device.muted = {QUERY_KINDS[k] for k in options.get('mute', '').split(':') if k in QUERY_KINDS}
    device.silent_after_write = options.get('afterwrite') == 'silent'
    device.malformed = options.get('malformed') == '1'


def cut_if_malformed(device, answer):
    """The answer function a malformed device uses: each body cut short of the vendor head."""
    if not getattr(device, 'malformed', False):
        return answer
    return lambda target, body: answer(target, body[:4])


def mute(device, kinds):
    """The `mute NAME KIND[:KIND...]` command: none clears."""
    device.muted = {QUERY_KINDS[k] for k in kinds.split(':') if k in QUERY_KINDS}


def is_muted(device, kind):
    return kind in getattr(device, 'muted', set())


def lock_status(device):
    return vendor.body_lock_status(DEVICE_VERSION, device.locked, 0, [])


def query_kind(body):
    return struct.unpack_from('>H', body, 2)[0] if len(body) >= 8 else None
