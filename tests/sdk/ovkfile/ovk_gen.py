#!/usr/bin/env python3
"""Module firmware files (".ovk"), module configuration blocks and chip configuration blocks,
written from the format's tables with struct and zlib only, never from the C++ under test.

  ovk_gen.py write FOLDER   writes every sample file and prints "name STATUS" lines: the status
                            a loader (or a configuration block reader, names "mc_*") must give it
  ovk_gen.py check FILE     reads a version-3 file, verifies both CRCs and prints its fields as
                            "key value" lines, "part id release offset size" (offset from the
                            header end) and "model hex-id mask reserved"
  ovk_gen.py v2 FILE        a version-2 file's fields ("part id 0 absolute-offset size")
  ovk_gen.py v1 FILE        a version-1 file's fields ("part id offset size hex-bytes")
"""
import os
import struct
import sys
import zlib

DEVICE_TEVEL = 11
PRODUCT = 0x01020304
MFGC = b"VELKOR01"
MODEL = b"HALV-M1\x00"
OTHER_MODEL = b"HALV-M2\x00"
MFGC_NAME = b"Velkor Audio"
MODEL_NAME = b"Halvard Module One"
CHIP_MFGC_NAME = b"Velkor Chips"
CHIP_MODEL_NAME = b"Halvard Module Two"
ANY = b"\x00" * 8


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def name_field(text):
    return text.ljust(128, b"\x00")[:128]


def module_config_block(mfgc=MFGC, model=MODEL, with_manf=True, version=2, manf_at=None, total=None):
    """Head, top offsets, application section (36), audio section (24), manufacturer version
    section (276), boot-loader section (4)."""
    app, audio, manf, uboot = 16, 52, 76, 352
    if manf_at is not None:
        manf = manf_at
    length = 356 if total is None else total
    head = b"ModCfgV2" + struct.pack(">BBH", version, 0, length)
    top = struct.pack(">HH", uboot, app)
    app_section = bytearray(36)
    struct.pack_into(">H", app_section, 12, audio)
    struct.pack_into(">H", app_section, 14, 330)  # clock: inside the manufacturer section's bytes
    if with_manf:
        struct.pack_into(">H", app_section, 28, manf)
    audio_section = bytearray(24)
    struct.pack_into(">H", audio_section, 12, 64)
    manf_section = b"\x00" * 4 + mfgc + model + name_field(MFGC_NAME) + name_field(MODEL_NAME)
    block = head + top + bytes(app_section) + bytes(audio_section) + manf_section + b"UBT\x00"
    assert len(block) == 356
    return block[:length] if length <= len(block) else block + b"\x00" * (length - len(block))


def chip_block(version=17, length=None, app=20, manf=36, model=OTHER_MODEL, bad_crc=False, magic=b"PavaneMC"):
    body = bytearray(308)
    body[0:8] = magic
    struct.pack_into(">BBH", body, 8, version, 0, 308 if length is None else length)
    struct.pack_into(">H", body, 16, app)
    if app + 14 <= len(body):
        struct.pack_into(">H", body, app + 12, manf)
    if manf + 272 <= len(body):
        body[manf:manf + 272] = MFGC + model + name_field(CHIP_MFGC_NAME) + name_field(CHIP_MODEL_NAME)
    block_length = 308 if length is None else length
    block = bytes(body[:block_length]).ljust(block_length, b"\x00")
    if version >= 17:
        crc = crc32(block)
        if bad_crc:
            crc ^= 1
        block = block[:12] + struct.pack(">I", crc) + block[16:]
    return b"\xEE" * 324 + block


def pattern(size, seed):
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(size))


def version_three(parts, models, minor=1, gap=0, device=DEVICE_TEVEL, mfgc=MFGC, part_size=16, model_size=16,
                  part_count=None, model_count=None, header_size=None, extra_tables=b"", patch=None,
                  header_crc_xor=0):
    """parts: (id, release, bytes); models: (id, mask). Parts lie `gap` bytes apart. A non-zero
    header_crc_xor spoils the header CRC before the file CRC is taken over it."""
    n_parts = len(parts) if part_count is None else part_count
    n_models = len(models) if model_count is None else model_count
    tables = bytearray()
    data = bytearray()
    descriptors = []
    for part_id, release, content in parts:
        data += b"\xA5" * gap
        descriptors.append((part_id, release, len(data), len(content)))
        data += content
    for d in descriptors:
        tables += struct.pack(">IIII", *d).ljust(part_size, b"\x00")[:part_size] if part_size else b""
    part_table = 64
    model_table = 64 + len(tables)
    for model_id, mask in models:
        tables += (model_id + struct.pack(">II", 0, mask)).ljust(model_size, b"\x00")[:model_size]
    tables += extra_tables
    size = 64 + len(tables) if header_size is None else header_size
    header = bytearray(64)
    header[0:4] = b"CORV"
    struct.pack_into(">IIIII", header, 4, size, 3, minor, device, PRODUCT)
    header[28:36] = mfgc
    struct.pack_into(">IIIIII", header, 36, part_table, n_parts, part_size, model_table, n_models, model_size)
    whole = bytearray(bytes(header) + bytes(tables))
    whole = whole.ljust(size, b"\x00") + data
    if patch:
        patch(whole)
    if minor:
        struct.pack_into(">I", whole, 60, header_crc_xor ^ crc32(bytes(whole[:24]) + b"\x00" * 4 + bytes(whole[28:60]) +
                                                                b"\x00" * 4 + bytes(whole[64:size])))
    crc = crc32(bytes(whole[:24]) + b"\x00" * 4 + bytes(whole[28:]))
    struct.pack_into(">I", whole, 24, crc)
    return bytes(whole), size, descriptors


def version_two(parts, gap=0, table_count=None, patch=None):
    n = len(parts) if table_count is None else table_count
    header_size = 28 + 12 * n
    data = bytearray()
    descriptors = []
    for part_id, content in parts:
        data += b"\x5A" * gap
        descriptors.append((part_id, len(data), len(content)))
        data += content
    header = bytearray(b"CORV" + struct.pack(">IIIIII", header_size, 2, DEVICE_TEVEL, PRODUCT, 0, n))
    for d in descriptors:
        header += struct.pack(">III", *d)
    whole = bytearray(bytes(header).ljust(header_size, b"\x00") + data)
    if patch:
        patch(whole)
    total = sum(b for i, b in enumerate(whole) if i < 20 or i > 23) & 0xFFFFFFFF
    struct.pack_into(">I", whole, 20, (total & 0xFFFF) + (total >> 16))
    return bytes(whole), header_size, descriptors


def samples():
    """(name, bytes, expected status, facts)"""
    out = []
    image = pattern(700, 1)
    parts = [(1, 0x01020304, image), (9, 0x02000000, module_config_block()), (14, 0x03000000, chip_block())]
    models = [(MODEL, 0x7), (ANY, 0x1)]
    data, header_size, descriptors = version_three(parts, models, gap=37)
    out.append(("v3_sound.ovk", data, "SUCCESS",
                {"version": 3, "minor": 1, "header_size": header_size,
                 "crc": struct.unpack(">I", data[24:28])[0], "header_crc": struct.unpack(">I", data[60:64])[0],
                 "parts": [[d[0], d[1], header_size + d[2], d[3]] for d in descriptors],
                 "models": [[m.hex(), mask] for m, mask in models]}))
    data, _, _ = version_three([(1, 0x01000000, pattern(100, 2))], [(ANY, 0x1)], minor=0,
                               patch=lambda w: struct.pack_into(">I", w, 60, 0xDEADBEEF))
    out.append(("v3_minor0.ovk", data, "SUCCESS", {"version": 3, "minor": 0}))
    data, _, _ = version_three([(1, 0, pattern(10, 3))], [(MODEL, 1), (OTHER_MODEL, 1)])
    out.append(("v3_two_models.ovk", data, "SUCCESS", {}))
    data, _, _ = version_three([(1, 0, pattern(10, 3))], [])
    out.append(("v3_no_models.ovk", data, "SUCCESS", {}))
    # Descriptors longer than 16 bytes have their tails skipped; shorter ones read the missing
    # fields as zero (the part then is empty at offset 0, the model takes no part).
    data, _, _ = version_three([(1, 0, pattern(10, 3)), (6, 0, pattern(12, 4))], [(MODEL, 3)], part_size=20,
                               model_size=24)
    out.append(("v3_descriptor_size_20.ovk", data, "SUCCESS", {}))
    data, _, _ = version_three([(1, 0, pattern(10, 3))], [(MODEL, 1)], part_size=8, model_size=8)
    out.append(("v3_descriptor_size_8.ovk", data, "SUCCESS", {}))
    data, _, _ = version_three([(14, 0, chip_block())], [(MODEL, 1), (OTHER_MODEL, 1)])
    out.append(("v3_capu_sound.ovk", data, "SUCCESS", {}))
    # Chip blocks whose sections leave them give no names.
    for label, block in (("short", chip_block(length=17)), ("app_out", chip_block(app=300)),
                         ("manf_out", chip_block(manf=100)), ("bad_crc", chip_block(bad_crc=True))):
        data, _, _ = version_three([(14, 0, block)], [(OTHER_MODEL, 1)])
        out.append(("v3_capu_" + label + ".ovk", data, "SUCCESS", {}))
    # A configuration block whose manufacturer section does not fit inside it gives no names.
    data, _, _ = version_three([(9, 0, module_config_block(manf_at=200))], [(MODEL, 1)])
    out.append(("v3_cap1_manf_out.ovk", data, "SUCCESS", {}))

    v2parts = [(1, pattern(300, 4)), (9, module_config_block()), (6, pattern(50, 5))]
    data, header_size, descriptors = version_two(v2parts, gap=11)
    out.append(("v2_sound.ovk", data, "SUCCESS",
                {"version": 2, "header_size": header_size,
                 "parts": [[d[0], 0, header_size + d[1], d[2]] for d in descriptors], "models": [[ANY.hex(), 7]]}))
    data, _, _ = version_two([(1, pattern(80, 6)), (6, pattern(20, 7))])
    out.append(("v2_no_cap1.ovk", data, "SUCCESS", {}))
    data, _, _ = version_two([(1, bytes([i])) for i in range(36)])
    out.append(("v2_36_parts.ovk", data, "SUCCESS", {"models": [[ANY.hex(), 0xFFFFFFFF]]}))

    # One row per rule.
    sound, _, _ = version_three([(1, 0, pattern(200, 8))], [(MODEL, 1)])
    out.append(("short_63.ovk", sound[:63], "INVALIDDATA", {}))
    out.append(("bad_magic.ovk", b"CORW" + sound[4:], "INVALIDPARAMETER", {}))
    v1 = b"CORV" + struct.pack(">IIIII", 36, 1, DEVICE_TEVEL, PRODUCT, 1) + struct.pack(">III", 1, 0, 40) + b"\x11" * 40
    out.append(("version_1.ovk", v1, "VERSION", {}))
    out.append(("v3_header_byte_flipped.ovk", bytes(sound[:17]) + bytes([sound[17] ^ 1]) + sound[18:], "INVALIDDATA", {}))
    # Only the header CRC is wrong: the file CRC, taken over it, is right.
    data, _, _ = version_three([(1, 0, pattern(200, 8))], [(MODEL, 1)], header_crc_xor=0x00010000)
    out.append(("v3_header_crc_wrong.ovk", data, "INVALIDDATA", {}))
    out.append(("v3_body_byte_flipped.ovk", sound[:-5] + bytes([sound[-5] ^ 1]) + sound[-4:], "INVALIDDATA", {}))
    big, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)], header_size=513)
    out.append(("v3_header_513.ovk", big, "INVALIDDATA", {}))
    data, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)], part_count=40)
    out.append(("v3_part_table_beyond.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)], model_count=0x10000001)
    out.append(("v3_model_table_wraps.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)], part_size=0, part_count=3)
    out.append(("v3_descriptor_size_0.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)],
                               patch=lambda w: struct.pack_into(">I", w, 64 + 12, 21))
    out.append(("v3_part_past_end.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_three([(1, 0, pattern(20, 9))], [(MODEL, 1)],
                               patch=lambda w: struct.pack_into(">I", w, 64 + 8, 0xFFFFFFF0))
    out.append(("v3_part_offset_wraps.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_two([(1, pattern(100, 10))])
    bad = bytearray(data)
    bad[45] ^= 1
    out.append(("v2_bad_sum.ovk", bytes(bad), "INVALIDDATA", {}))
    data, _, _ = version_two([(1, b"\x01")] * 41)
    out.append(("v2_41_parts.ovk", data, "INVALIDDATA", {}))
    data, _, _ = version_two([(1, pattern(100, 10))], patch=lambda w: struct.pack_into(">I", w, 36, 101))
    out.append(("v2_part_past_end.ovk", data, "INVALIDDATA", {}))
    return out


def module_config_samples():
    """(name, bytes, expected status)"""
    good = module_config_block()
    return [
        ("mc_sound.bin", good, "SUCCESS"),
        ("mc_version_1.bin", good[:8] + b"\x01" + good[9:], "INVALIDDATA"),
        ("mc_short_head.bin", good[:11], "INVALIDDATA"),
        ("mc_short_body.bin", good[:300], "INVALIDDATA"),
        ("mc_length_12.bin", good[:10] + struct.pack(">H", 12), "SUCCESS"),
        ("mc_length_5.bin", good[:10] + struct.pack(">H", 5) + good[12:], "INVALIDDATA"),
        ("mc_no_app.bin", good[:14] + b"\x00\x00" + good[16:], "SUCCESS"),
        ("mc_manf_out.bin", module_config_block(manf_at=200), "SUCCESS"),
        ("mc_offsets_past_end.bin", module_config_block(total=60), "SUCCESS"),
    ]


def write(folder):
    for name, data, status, _ in samples():
        # Each damaged file fails by its own rule, not by being too short to look at.
        assert name == "short_63.ovk" or len(data) >= 64, name
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, status)
    for name, data, status in module_config_samples():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, status)


def check(path):
    data = open(path, "rb").read()
    magic, header_size, version, minor, device, product, crc = struct.unpack(">4sIIIIII", data[:28])
    mfgc = data[28:36]
    part_table, n_parts, part_size, model_table, n_models, model_size, header_crc = struct.unpack(">IIIIIII", data[36:64])
    header_ok = crc32(data[:24] + b"\x00" * 4 + data[28:60] + b"\x00" * 4 + data[64:header_size]) == header_crc
    file_ok = crc32(data[:24] + b"\x00" * 4 + data[28:]) == crc
    parts = [list(struct.unpack(">IIII", data[part_table + i * part_size:part_table + i * part_size + 16]))
             for i in range(n_parts)]
    models = []
    for i in range(n_models):
        at = model_table + i * model_size
        models.append([data[at:at + 8].hex(), struct.unpack(">I", data[at + 12:at + 16])[0],
                       struct.unpack(">I", data[at + 8:at + 12])[0]])
    for key, value in (("magic", magic.decode()), ("header_size", header_size), ("version", version),
                       ("minor", minor), ("device", device), ("product", product), ("crc", crc),
                       ("header_crc", header_crc), ("mfgc", mfgc.hex()), ("header_crc_ok", int(header_ok)),
                       ("file_crc_ok", int(file_ok)), ("length", len(data))):
        print(key, value)
    for part in parts:
        print("part", *part)
    for model in models:
        print("model", *model)


def read_v2(path):
    data = open(path, "rb").read()
    header_size, version, device, product, checksum, n = struct.unpack(">IIIIII", data[4:28])
    for key, value in (("header_size", header_size), ("version", version), ("device", device),
                       ("product", product), ("checksum", checksum)):
        print(key, value)
    for i in range(n):
        part_id, offset, size = struct.unpack(">III", data[28 + 12 * i:40 + 12 * i])
        print("part", part_id, 0, header_size + offset, size)


def read_v1(path):
    data = open(path, "rb").read()
    magic, header_size, version, device, product, n = struct.unpack(">4sIIIII", data[:24])
    parts = []
    for i in range(n):
        part_id, offset, size = struct.unpack(">III", data[24 + 12 * i:36 + 12 * i])
        parts.append([part_id, offset, size, data[header_size + offset:header_size + offset + size].hex()])
    for key, value in (("magic", magic.decode()), ("header_size", header_size), ("version", version),
                       ("device", device), ("product", product), ("length", len(data))):
        print(key, value)
    for part in parts:
        print("part", *part)


if __name__ == "__main__":
    command, target = sys.argv[1], sys.argv[2]
    {"write": write, "check": check, "v1": read_v1, "v2": read_v2}[command](target)
