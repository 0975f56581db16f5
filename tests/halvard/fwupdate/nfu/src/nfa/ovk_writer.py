#!/usr/bin/env python3
"""Writes module firmware files (".ovk") for the engine's file check: valid files of formats 2
and 3 and one mutation per refusal the check knows. Usage: ovk_writer.py OUTDIR [--big]
(--big writes only the two 8 MiB size-limit files instead). Standard library only."""
import struct
import sys
import zlib
from pathlib import Path

MAKER = b"Velkor\0\0"
ZERO = bytes(8)
MODEL_A = b"ModelA\0\0"
MODEL_B = b"ModelB\0\0"
MODEL_C = b"ModelC\0\0"


def capability_part(manf_id=MAKER, model_id=MODEL_A, name=b"Stagebox", sw=(1, 2, 3, 4), fw=(2, 3, 260, 7),
                    manf_offset=None):
    """A module-configuration block: header (application offset at 14), application section
    (manufacturer offset at 28), manufacturer version section of 292 bytes."""
    header = bytearray(16)
    app_offset = 16
    app = bytearray(32)
    offset = 48 if manf_offset is None else manf_offset
    struct.pack_into(">H", header, 14, app_offset)
    struct.pack_into(">H", app, 28, offset)
    manf = bytearray(292)
    manf[4:12] = manf_id
    manf[12:20] = model_id
    manf[148:148 + len(name)] = name
    struct.pack_into(">BBHI", manf, 276, *sw)
    struct.pack_into(">BBHI", manf, 284, *fw)
    return bytes(header + app + manf)


def release(major, minor, bugfix, build):
    return (major << 24) | (minor << 16) | (bugfix << 8) | build


def format3(parts, models, manf_id=MAKER, device_code=9, version=3, magic=b"CORV", product=(1, 4, 2),
            pd_count=None, pd_size=16, md_offset=None, md_size=16, header_length=None, fix_crc=True,
            cut=None, corrupt_at=None, flags=0x55):
    """parts: list of (part id, release version, data); models: list of (model id, part mask)."""
    pd_offset = 60
    md_off = pd_offset + len(parts) * pd_size if md_offset is None else md_offset
    hl = md_off + len(models) * md_size if header_length is None else header_length
    header = bytearray(max(hl, md_off + len(models) * md_size, pd_offset + len(parts) * pd_size))
    header[0:4] = magic
    struct.pack_into(">IIII", header, 4, hl, version, flags, device_code)
    struct.pack_into(">BBH", header, 20, *product)
    header[28:36] = manf_id
    struct.pack_into(">III", header, 36, pd_offset, len(parts) if pd_count is None else pd_count, pd_size)
    struct.pack_into(">III", header, 48, md_off, len(models), md_size)
    data = bytearray()
    for i, (part_id, rel, payload) in enumerate(parts):
        struct.pack_into(">IIII", header, pd_offset + i * pd_size, part_id, rel, len(data), len(payload))
        data += payload
    for m, (model_id, mask) in enumerate(models):
        header[md_off + m * md_size:md_off + m * md_size + 8] = model_id
        struct.pack_into(">I", header, md_off + m * md_size + 12, mask)
    image = bytearray(header[:hl] if len(header) >= hl else header) + data
    if cut is not None:
        image = image[:cut]
    if fix_crc:
        image[24:28] = bytes(4)
        struct.pack_into(">I", image, 24, zlib.crc32(bytes(image)) & 0xFFFFFFFF)
    if corrupt_at is not None:
        image[corrupt_at] ^= 0x01
    return bytes(image)


def format2(parts, device_code=9, header_length=None, offsets=None, extra=b"", fix_sum=True, corrupt_at=None):
    """parts: list of (part id, data); offsets: explicit part offsets (default contiguous)."""
    hl = 28 + 12 * len(parts) if header_length is None else header_length
    header = bytearray(28 + 12 * len(parts))
    header[0:4] = b"CORV"
    struct.pack_into(">III", header, 4, hl, 2, device_code)
    struct.pack_into(">BBH", header, 16, 3, 1, 7)
    struct.pack_into(">I", header, 24, len(parts))
    data = bytearray()
    for i, (part_id, payload) in enumerate(parts):
        offset = len(data) if offsets is None else offsets[i]
        struct.pack_into(">III", header, 28 + 12 * i, part_id, offset, len(payload))
        data += payload
    image = bytearray(header) + data + extra
    if fix_sum:
        s = (sum(image) - sum(image[20:24])) & 0xFFFFFFFF
        struct.pack_into(">I", image, 20, (s & 0xFFFF) + (s >> 16))
    if corrupt_at is not None:
        image[corrupt_at] ^= 0x01
    return bytes(image)


IMAGE = (1, release(4, 1, 2, 9), b"\x11" * 40 + b"\x22")
FPGA = (12, release(3, 0, 1, 5), b"\x33" * 24)
CAP = (9, 0, capability_part())
CAP_ZERO_MODEL = (9, 0, capability_part(model_id=ZERO))


def cases():
    c = {}
    c["v3_valid"] = format3([IMAGE, FPGA, CAP], [(MODEL_A, 0b111)])
    c["v3_zero_manf"] = format3([IMAGE, FPGA, (9, 0, capability_part(manf_id=ZERO))], [(MODEL_A, 0b111)], manf_id=ZERO)
    c["v3_two_models"] = format3([IMAGE, FPGA, CAP_ZERO_MODEL], [(MODEL_A, 0b101), (MODEL_B, 0b110)])
    c["v3_wildcard_and_a"] = format3([IMAGE, FPGA, CAP_ZERO_MODEL], [(ZERO, 0b100), (MODEL_A, 0b011)])
    c["v3_wildcard_only"] = format3([IMAGE, FPGA, CAP_ZERO_MODEL], [(ZERO, 0b111)])
    c["v3_bad_magic"] = b"CORX" + c["v3_valid"][4:]
    c["v3_bad_version"] = format3([IMAGE], [(MODEL_A, 1)], version=4)
    c["v3_device_code_8"] = format3([IMAGE], [(MODEL_A, 1)], device_code=8, corrupt_at=70)
    c["v3_other_maker"] = format3([IMAGE], [(MODEL_A, 1)], manf_id=b"Other\0\0\0", corrupt_at=70)
    c["v3_crc"] = format3([IMAGE, FPGA, CAP], [(MODEL_A, 0b111)], corrupt_at=100)
    c["v3_zero_pd"] = format3([IMAGE], [(MODEL_A, 1)], pd_count=0)
    c["v3_17_pd"] = format3([IMAGE] * 17, [(MODEL_A, 1)])
    c["v3_pd_overlaps_md"] = format3([IMAGE, FPGA], [(MODEL_A, 1)], md_offset=70)
    c["v3_md_past_header"] = format3([IMAGE], [(MODEL_A, 1)], header_length=80)
    c["v3_unknown_part"] = format3([IMAGE, (5, 0, b"x")], [(MODEL_A, 0b11)])
    c["v3_two_cap_parts"] = format3([CAP, CAP], [(MODEL_A, 0b11)])
    c["v3_two_fpga_parts"] = format3([(2, 0, b"a"), (2, 0, b"b"), IMAGE], [(MODEL_A, 0b111)])
    c["v3_mask_past_parts"] = format3([IMAGE, FPGA], [(MODEL_A, 0b100)])
    c["v3_cap_other_maker"] = format3([IMAGE, (9, 0, capability_part(manf_id=b"Other\0\0\0"))], [(MODEL_A, 0b11)])
    c["v3_cap_other_model"] = format3([IMAGE, (9, 0, capability_part(model_id=MODEL_B))], [(MODEL_A, 0b11)])
    c["v3_cut_after_header"] = format3([IMAGE, FPGA, CAP], [(MODEL_A, 0b111)], cut=60)
    full = format3([IMAGE, FPGA, CAP], [(MODEL_A, 0b111)])
    c["v3_cap_past_end"] = format3([IMAGE, FPGA, CAP], [(MODEL_A, 0b111)], cut=len(full) - 10)
    c["v3_section_past_part"] = format3([IMAGE, (9, 0, capability_part(manf_offset=0x7FF0))], [(MODEL_A, 0b11)])
    c["v2_valid"] = format2([(6, b"\x01" * 10), (1, b"\x02" * 20), (9, capability_part())])
    c["v2_no_cap"] = format2([(6, b"\x01" * 10), (1, b"\x02" * 20)])
    c["v2_zero_parts"] = format2([])
    c["v2_header_length"] = format2([(1, b"\x02" * 20)], header_length=44)
    c["v2_gap"] = format2([(6, b"\x01" * 10), (1, b"\x02" * 20)], offsets=[0, 12], extra=b"\0\0")
    c["v2_not_at_zero"] = format2([(6, b"\x01" * 10), (1, b"\x02" * 20)], offsets=[2, 12], extra=b"\0\0")
    c["v2_longer_than_parts"] = format2([(1, b"\x02" * 20)], extra=b"\0")
    c["v2_checksum"] = format2([(1, b"\x02" * 20)], corrupt_at=45)
    c["v2_device_code"] = format2([(1, b"\x02" * 20)], device_code=7)
    c["v2_unknown_part"] = format2([(3, b"\x02" * 20)])
    c["v2_part_past_end"] = format2([(1, b"\x02" * 20)])[:-5]
    c["short_magic"] = b"CO"
    c["header_only_v2"] = format2([(1, b"\x02" * 20)])[:20]
    return c


def big_cases():
    limit = 8 * 1024 * 1024
    part = limit - (28 + 12)
    return {
        "v2_exactly_8mib": format2([(1, b"\x00" * part)]),
        "v2_over_8mib": format2([(1, b"\x00" * (part + 1))]),
    }


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    written = big_cases() if "--big" in sys.argv[2:] else cases()
    for name, data in written.items():
        (out / (name + ".ovk")).write_bytes(data)


if __name__ == "__main__":
    main()
