#!/usr/bin/env python3
"""Every message the host sends in a workgroup session, laid out with struct.pack from the message
table, one "name hex" line each. The values match those of test_session_messages.cpp."""
import struct

WG = 0x0102030405060708
ADDR = bytes(range(0xF0, 0x100))
A8D8_TEMPLATE = (
    "<sio800><attribute><format_version><version value=\"1.00\" /></format_version></attribute>"
    "<setup_data><mixer><fs /><clock_source />"
    + "".join("<src%d />" % i for i in range(1, 5))
    + "".join("<input_trim%d />" % i for i in range(1, 9))
    + "".join("<output_trim%d />" % i for i in range(1, 9))
    + "<dual_wire1 />"
    + "".join("<input_gain%d />" % i for i in range(1, 5))
    + "</mixer></setup_data></sio800>")
VERSION_XML = ("<sio800-d8a8><attribute><format_version><version value=\"1.00\" /></format_version>"
               "<firmware_version /></attribute>" + A8D8_TEMPLATE + "</sio800-d8a8>")


def msg(cls, cmd, payload, text=b""):
    pad = (-len(text)) % 4
    length = 8 + len(payload) + len(text)
    return struct.pack(">4sIIIBBH", b"SWMP", 12 + length + pad, 0, length, cls, cmd, 0) + payload + text + b"\0" * pad


MESSAGES = {
    "keepAlive": msg(0, 1, struct.pack(">Q", WG)),
    "managementConnect": msg(1, 0, struct.pack(">QH2xH2x", WG, 3, 97)),
    "managementDisconnect": msg(1, 2, struct.pack(">Q", WG)),
    "interruptConnect": msg(1, 4, struct.pack(">Q", WG)),
    "interruptDisconnect": msg(1, 6, struct.pack(">Q", WG)),
    "remoteAccept": msg(1, 8, struct.pack(">QQHBxH2x", 11, 12, 13, 14, 15)),
    "remoteStart": msg(1, 11, struct.pack(">QQ16sHHH2x", 11, 12, ADDR, 13, 14, 15)),
    "remoteClose": msg(1, 13, struct.pack(">QH2x", 11, 13)),
    "monitorAccept": msg(16, 2, struct.pack(">QQHBxH2x", 11, 12, 13, 14, 15)),
    "monitorStart": msg(16, 5, struct.pack(">QQ16sHHH2x", 11, 12, ADDR, 13, 14, 15)),
    "monitorClose": msg(16, 7, struct.pack(">QH2x", 11, 13)),
    "workgroupIdWrite": msg(1, 15, struct.pack(">Q", WG)),
    "nicknameAB": msg(1, 18, struct.pack(">Q", 9), "AB".encode("utf-16-le")),
    "nicknameABC": msg(1, 18, struct.pack(">Q", 9), "ABC".encode("utf-16-le")),
    "identify": msg(2, 0, struct.pack(">QH2x", WG, 1)),
    "firmUpdate": msg(3, 0, struct.pack(">Q16sH2x", WG, ADDR, 50111), b"fw.bin"),
    "firmCancel": msg(3, 2, struct.pack(">Q", WG)),
    "hardwareSetup": msg(3, 4, struct.pack(">Q", WG), b"abcde"),
    "firmVersion": msg(3, 6, struct.pack(">Q", WG), VERSION_XML.encode("latin-1")),
}

for name, data in MESSAGES.items():
    print(name, data.hex())
