#!/usr/bin/env python3
"""Bodies of the vendor messages that only the Halvard build carries (access, encoding, sample-rate
pull-up, system reset, clear configuration), packed with struct straight from their tables.
Prints one "<name> <hex>" line per case; the SDK test builds or reads the same case by name."""
import struct

VERSION = 0x071C
DELAY = 1000000


def head(type_, delay=0, version=VERSION):
    return struct.pack('>HHI', version, type_, delay)


def text16(value):
    raw = value.encode()[:15]
    return raw + b'\0' * (16 - len(raw))


def list_status(type_, list_at, mode, current, after, values, count=None, version=VERSION, middle=b''):
    count = len(values) if count is None else count
    body = head(type_, 0, version) + struct.pack('>HHIIHH', list_at, count, current, after, mode, 0) + middle
    body += b'\0' * (list_at - len(body)) if list_at >= len(body) else b''
    return body + b''.join(struct.pack('>I', v) for v in values)


CASES = {
    # Builders.
    'sys_reset_control_mode1': head(0x90, DELAY) + struct.pack('>HH', 0x0001, 1),
    'sys_reset_control_empty': head(0x90, 7) + struct.pack('>HH', 0, 0),
    'sys_reset_status_mode3': head(0x92) + struct.pack('>HH', 3, 0),
    'access_control_mode2': head(0xB1, DELAY) + struct.pack('>HH', 0x0001, 2),
    'access_control_empty': head(0xB1, DELAY) + struct.pack('>HH', 0, 0),
    'access_status': head(0xB0) + struct.pack('>HH', 0, 0),
    'access_status_mode4': head(0xB0) + struct.pack('>HH', 4, 0),
    'enc_control_5': head(0x83, DELAY) + struct.pack('>II', 0x1, 5),
    'enc_control_zero': head(0x83, DELAY) + struct.pack('>II', 0, 0),
    'enc_status': list_status(0x82, 24, 1, 3, 4, [1, 2, 0xFFFF]),
    'pullup_control_rate0': head(0x85, DELAY) + struct.pack('>II', 0x1, 0) + text16(''),
    'pullup_control_subdomain': head(0x85, DELAY) + struct.pack('>II', 0x3, 44100) + text16('abc'),
    'pullup_control_long_subdomain': head(0x85, DELAY) + struct.pack('>II', 0x2, 0) + text16('A' * 20),
    'pullup_status': list_status(0x84, 48, 2, 10, 20, [7, 0x80000001],
                                 middle=struct.pack('>II', 1, 5) + text16('sub')),
    'clear_config_control': head(0x77, DELAY) + struct.pack('>I', 9),
    'clear_config_status': head(0x78) + struct.pack('>II', 0x01020304, 0xA0B0C0D0),
    # Bodies for the readers.
    'enc_status_v0500': list_status(0x82, 24, 7, 3, 4, [9], version=0x0500),
    'enc_status_v0501': list_status(0x82, 24, 7, 3, 4, [9], version=0x0501),
    'enc_status_offset26': list_status(0x82, 26, 1, 3, 4, [9, 9], version=0x0501),
    'pullup_status_v070e': list_status(0x84, 48, 1, 2, 3, [4], version=0x070E,
                                       middle=struct.pack('>II', 1, 5) + text16('sub')),
    'pullup_status_v0710': list_status(0x84, 48, 1, 2, 3, [4], version=0x0710,
                                       middle=struct.pack('>II', 1, 5) + text16('sub')),
    'pullup_status_v0711': list_status(0x84, 48, 1, 2, 3, [4], version=0x0711,
                                       middle=struct.pack('>II', 1, 5) + text16('sub')),
    'pullup_status_v0711_empty': list_status(0x84, 48, 1, 2, 3, [4], version=0x0711,
                                             middle=struct.pack('>II', 1, 5) + text16('')),
    'pullup_control_v0710': head(0x85, DELAY, 0x0710) + struct.pack('>II', 0, 0) + text16(''),
}

for case_name, body in CASES.items():
    print(case_name, body.hex())
