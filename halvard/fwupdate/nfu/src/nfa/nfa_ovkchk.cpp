// The file check itself: reading the file and the two formats. The derivations from a checked
// file are in nfa_ovkchk_derive.cpp.
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"

#include "KLIB/kbytes.h"
#include "fsw/fsw.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_module_config.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

using KLIB::ByteReader;

const u8 kModuleModelId[8] = {'S', 'l', 'k', 'y', '2', 0, 0, 0};
const u8 kMakerId[8] = {'V', 'e', 'l', 'k', 'o', 'r', 0, 0};
const u8 kZeroId[8] = {};
const u32 kDeviceCode = 9;
const size_t kFormat3HeaderSize = 60;
const size_t kFormat2HeaderSize = 28;
const size_t kFormat2PartSize = 12;
// Both descriptor kinds are read as 16 bytes; the descriptor sizes in the header serve only as the
// stride from one entry to the next.
const size_t kDescriptorReadSize = 16;

// Ties a part id in the file to the flag it sets in OvkModelInfo::parts. Both formats refuse a
// part whose id has no entry in the table.
struct PartKind {
    u32 id;
    u16 bit;
};

// Id 2 is accepted but has no bit of its own, so it leaves no mark in parts and the duplicate test
// of format 3, which works on these bits, does not see it.
const PartKind kPartKinds[] = {
    {1, NFA_OVK_PART_IMAGE},   {2, 0}, {6, NFA_OVK_PART_BOOT}, {9, NFA_OVK_PART_CAP1}, {11, NFA_OVK_PART_USER},
    {12, NFA_OVK_PART_FPGAR3},
};

const PartKind* find_part_kind(u32 id)
{
    for (const PartKind& kind : kPartKinds) {
        if (kind.id == id) {
            return &kind;
        }
    }
    return nullptr;
}

// Built on first use, which C++ makes thread-safe. It is recursive because a thread that already
// holds it through nfa_ovkchk_hold() may call the check functions, which lock it again.
std::recursive_mutex& check_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

// A release version word: major, minor, bugfix in the top three bytes, build in the lowest.
void split_release(u32 release, T_VERSION& version, u32& build)
{
    // 0x01020304 gives version 1.2.3 and build 4. The casts to u8 drop the higher bytes by
    // themselves; bugfix needs the mask because its field is 16 bits wide.
    version = T_VERSION{static_cast<u8>(release >> 24), static_cast<u8>(release >> 16),
                        static_cast<u16>((release >> 8) & 0xFFu)};
    build = release & 0xFFu;
}

// A zero id counts as "not stated": format 3 accepts it as maker, and the comparisons with the
// capability part skip it.
bool id_is_zero(const u8* id)
{
    return std::memcmp(id, kZeroId, 8) == 0;
}

// The bytes [start, start + length) of the file, or false when they do not all lie inside it.
bool span_inside(size_t fileSize, u64 start, u64 length)
{
    // Subtracting instead of adding start and length keeps the test from wrapping. In a file of
    // 100 bytes, start 90 passes with length 10 and fails with 11; start 100 passes only with
    // length 0.
    return start <= fileSize && length <= fileSize - start;
}

// offset counts from the end of the header, so the part's place in the file is header length +
// offset.
struct PartDescriptor {
    u32 part_id;
    u32 release_version;
    u32 offset;
    u32 size;
};

// Bit i of part_mask selects entry i of the part descriptor table, not a part id: 0x05 selects
// descriptors 0 and 2.
struct ModelDescriptor {
    u8 manf_model_id[8];
    u32 part_mask;
};

// Checks a format 3 file in one call of run(): fixed header and CRC first, then the descriptor
// tables, then each model with its capability part. The order matters, because the later steps
// rely on m_headerLength, m_partCount and m_parts, which checkDescriptors fills. The file bytes
// are borrowed and must stay in place during the run.
class Format3Check {
public:
    Format3Check(const u8* data, size_t size, OvkFileInfo* info) : m_data(data), m_size(size), m_info(info) {}

    int run()
    {
        ByteReader header(m_data, m_size);
        // check_image has proved only the first 12 bytes. The fixed fields run to byte 59, and
        // m_size - 36 below would wrap for a shorter file.
        if (m_size < kFormat3HeaderSize) {
            nfa_debug_printf(stdout, "[ovkchk] File is shorter than its header. Size:%u\n",
                             static_cast<unsigned>(m_size));
            return NFA_ERR_OVK_FORMAT;
        }
        m_info->flags = header.peekU32(KLIB::ByteOrder::Big, 12);
        // The CRC covers the whole file in pieces, with the stored value at 24 replaced by four
        // zero bytes: 0 to 19, 20 to 23, the zeros, 28 to 35, then 36 to the end. The register
        // starts at all ones, passes from piece to piece as it is, and is complemented once after
        // the last.
        u32 crc = nfa_ovkchk_crc32_update(0xFFFFFFFFu, m_data, 20);
        u32 deviceCode = header.peekU32(KLIB::ByteOrder::Big, 16);
        if (deviceCode != kDeviceCode) {
            nfa_debug_printf(stdout, "[ovkchk] Device Code [%08x] illegal.\n", deviceCode);
            return NFA_ERR_OVK_DEVICE_ID;
        }
        std::memcpy(m_info->module_model_id, kModuleModelId, 8);
        m_info->product_version = T_VERSION{m_data[20], m_data[21], header.peekU16(KLIB::ByteOrder::Big, 22)};
        crc = nfa_ovkchk_crc32_update(crc, m_data + 20, 4);
        crc = nfa_ovkchk_crc32_update(crc, kZeroId, 4);
        const u8* manfId = m_data + 28;
        bool makerAccepted = id_is_zero(manfId) || std::memcmp(manfId, kMakerId, 8) == 0;
        if (!makerAccepted) {
            nfa_debug_printf(stdout, "[ovkchk] Manufacturer ID error. [%s]\n", nfa_mc_ovkId_to_str(manfId));
        }
        // The id is stored even when it is refused, so the caller can see it. The refusal comes
        // before the CRC comparison, so such a file gives NFA_ERR_OVK_MANF_ID even if its CRC is
        // wrong too.
        std::memcpy(m_info->manf_id, manfId, 8);
        crc = nfa_ovkchk_crc32_update(crc, manfId, 8);
        if (!makerAccepted) {
            return NFA_ERR_OVK_MANF_ID;
        }
        crc = nfa_ovkchk_crc32_update(crc, m_data + 36, m_size - 36);
        u32 calculated = ~crc;
        u32 inHeader = header.peekU32(KLIB::ByteOrder::Big, 24);
        if (calculated != inHeader) {
            nfa_debug_printf(stdout, "[ovkchk] CRC error. In header:[%08x] Calculated:[%08x]\n", inHeader, calculated);
            return NFA_ERR_OVK_CHKSUM;
        }
        return checkDescriptors(header);
    }

private:
    int checkDescriptors(const ByteReader& header)
    {
        m_headerLength = header.peekU32(KLIB::ByteOrder::Big, 4);
        // Offsets and sizes are widened to 64 bits so that the sums and products below cannot wrap
        // at 32 bits and slip past the range tests.
        u64 pdOffset = header.peekU32(KLIB::ByteOrder::Big, 36);
        u32 pdCount = header.peekU32(KLIB::ByteOrder::Big, 40);
        u64 pdSize = header.peekU32(KLIB::ByteOrder::Big, 44);
        u64 mdOffset = header.peekU32(KLIB::ByteOrder::Big, 48);
        u32 mdCount = header.peekU32(KLIB::ByteOrder::Big, 52);
        u64 mdSize = header.peekU32(KLIB::ByteOrder::Big, 56);
        if (pdCount == 0 || mdCount == 0) {
            nfa_debug_printf(stdout, "[ovkchk] Zero descriptors. Pd:%d Md:%d\n", static_cast<int>(pdCount),
                             static_cast<int>(mdCount));
            return NFA_ERR_OVK_FORMAT;
        }
        // Bounds the loops below and the fixed arrays they index: m_parts, models and
        // m_info->models. It must stay ahead of all of them.
        if (pdCount > NFA_OVK_MAX_MODELS || mdCount > NFA_OVK_MAX_MODELS) {
            nfa_debug_printf(stdout, "[ovkchk] Too many descriptors. Pd:%d Md:%d\n", static_cast<int>(pdCount),
                             static_cast<int>(mdCount));
            return NFA_ERR_OVK_FORMAT;
        }
        // The part table must end at or before the model table, and that one at or before the
        // header's end; gaps are allowed. With pdOffset 60 and 3 entries of 16 bytes pdEnd is 108,
        // so mdOffset 108 passes and 107 is refused.
        u64 pdEnd = pdOffset + pdCount * pdSize;
        if (pdEnd > mdOffset) {
            nfa_debug_printf(stdout, "[ovkchk] Descriptors Error (End of PD and Start of MD).\n");
            nfa_debug_printf(stdout, "         PdOffset:%08llX PdSize:%llu PdNum:%u PdEnd:%08llX MdOffset:%08llX\n",
                             static_cast<unsigned long long>(pdOffset), static_cast<unsigned long long>(pdSize),
                             pdCount, static_cast<unsigned long long>(pdEnd),
                             static_cast<unsigned long long>(mdOffset));
            return NFA_ERR_OVK_FORMAT;
        }
        u64 mdEnd = mdOffset + mdCount * mdSize;
        if (mdEnd > m_headerLength) {
            nfa_debug_printf(stdout, "[ovkchk] Descriptors Error (End of MD and Header Length).\n");
            nfa_debug_printf(stdout, "         MdOffset:%08llX MdSize:%llu MdNum:%u MdEnd:%08llX HeaderLength:%08X\n",
                             static_cast<unsigned long long>(mdOffset), static_cast<unsigned long long>(mdSize),
                             mdCount, static_cast<unsigned long long>(mdEnd), m_headerLength);
            return NFA_ERR_OVK_FORMAT;
        }
        m_partCount = pdCount;
        for (u32 i = 0; i < pdCount; ++i) {
            // The header length is only the file's own claim and has not been compared with the
            // real size, so each entry is still tested against the bytes present.
            ByteReader at = reader_at(pdOffset + i * pdSize, kDescriptorReadSize);
            PartDescriptor& part = m_parts[i];
            // Braces evaluate their items from left to right, so the four reads fill the fields in
            // file order; function arguments would not guarantee that.
            part = PartDescriptor{at.readU32BE(), at.readU32BE(), at.readU32BE(), at.readU32BE()};
            if (at.failed()) {
                nfa_debug_printf(stdout, "[ovkchk] Part descriptor %u lies outside the file.\n", i);
                return NFA_ERR_OVK_FORMAT;
            }
            nfa_debug_printf(stdout, "[ovkchk] part descriptor:%d\n", static_cast<int>(i));
            nfa_debug_printf(stdout, "  part_id:%04x release_version:%08x offset:%08x size:%08x\n", part.part_id,
                             part.release_version, part.offset, part.size);
        }
        ModelDescriptor models[NFA_OVK_MAX_MODELS] = {};
        for (u32 m = 0; m < mdCount; ++m) {
            ByteReader at = reader_at(mdOffset + m * mdSize, kDescriptorReadSize);
            at.readBytes(models[m].manf_model_id, 8);
            // Bytes 8 to 11 of the entry are passed over; the mask is at 12.
            at.skip(4);
            models[m].part_mask = at.readU32BE();
            if (at.failed()) {
                nfa_debug_printf(stdout, "[ovkchk] Model descriptor %u lies outside the file.\n", m);
                return NFA_ERR_OVK_FORMAT;
            }
            nfa_debug_printf(stdout, "[ovkchk] model descriptor:%d\n", static_cast<int>(m));
            nfa_debug_printf(stdout, "  model_id:%s part_mask:%04x\n", nfa_mc_ovkId_to_str(models[m].manf_model_id),
                             models[m].part_mask);
        }
        // The first failing model ends the check. Models before it may already be filled in, but
        // model_count and infoExist are still 0, because they are set only once every model has
        // passed.
        for (u32 m = 0; m < mdCount; ++m) {
            int result = checkModel(m, models[m]);
            if (result != 0) {
                return result;
            }
        }
        m_info->model_count = static_cast<u8>(mdCount);
        m_info->infoExist = 1;
        return 0;
    }

    // A reader over count bytes at a 64-bit offset of the file: failed when they lie outside.
    ByteReader reader_at(u64 offset, size_t count) const
    {
        ByteReader file(m_data, m_size);
        if (!span_inside(m_size, offset, count)) {
            file.fail();
            return file;
        }
        file.seek(static_cast<size_t>(offset));
        return file.sub(count);
    }

    // Fills one model entry from the parts its mask selects. A bad part does not stop the walk, so
    // further faults are logged as well; the last error found is returned. entry.parts is written
    // only on success and otherwise stays 0.
    int checkModel(u32 index, const ModelDescriptor& model)
    {
        OvkModelInfo& entry = m_info->models[index];
        std::memset(&entry, 0, sizeof(entry));
        std::memcpy(entry.manf_model_id, model.manf_model_id, 8);
        int result = 0;
        u16 parts = 0;
        for (u32 i = 0; i < m_partCount; ++i) {
            if ((model.part_mask & (1u << i)) == 0) {
                continue;
            }
            const PartDescriptor& part = m_parts[i];
            const PartKind* kind = find_part_kind(part.part_id);
            if (kind == nullptr) {
                nfa_debug_printf(stdout, "[ovkchk] Unknown part_id [%08x] in part descriptor No.%d.\n", part.part_id,
                                 static_cast<int>(i));
                result = NFA_ERR_OVK_FORMAT;
                continue;
            }
            // The set starts empty for each model: the file may hold several parts with one id for
            // different models, but a single model may not select two of them.
            if ((parts & kind->bit) != 0) {
                nfa_debug_printf(stdout, "[ovkchk] Duplicate part_id [%08x] in model descriptor for %s\n", part.part_id,
                                 nfa_mc_ovkId_to_str(model.manf_model_id));
                result = NFA_ERR_OVK_FORMAT;
                continue;
            }
            parts = static_cast<u16>(parts | kind->bit);
            // Ids 12 and 1 take their version from the descriptor itself, while id 9 has to be
            // opened, since its versions and ids are inside the part. The other known ids need no
            // more than their bit.
            if (part.part_id == 12) {
                split_release(part.release_version, entry.orvik_firmware_version, entry.orvik_firmware_build);
            } else if (part.part_id == 1) {
                split_release(part.release_version, entry.orvik_software_version, entry.orvik_software_build);
            } else if (part.part_id == 9) {
                int capResult = checkCapabilityPart(i, part, entry);
                if (capResult != 0) {
                    result = capResult;
                }
            }
        }
        // Mask bits without a descriptor are refused: with 3 parts, 0x0B >> 3 leaves 1. The test
        // for 32 comes first because shifting a 32-bit value by its full width is undefined.
        if (m_partCount < 32 && (model.part_mask >> m_partCount) != 0) {
            nfa_debug_printf(stdout, "[ovkchk] part_mask %04x in MD (%d) exceeds the number of PD (%d).\n",
                             model.part_mask, static_cast<int>(index), static_cast<int>(m_partCount));
            result = NFA_ERR_OVK_FORMAT;
        }
        if (result != 0) {
            return result;
        }
        entry.parts = parts;
        return 0;
    }

    // Reads the capability part of one model, compares its ids with those of the header and the
    // model descriptor, and copies its versions into entry only when nothing contradicts.
    int checkCapabilityPart(u32 index, const PartDescriptor& part, OvkModelInfo& entry)
    {
        u64 start = static_cast<u64>(m_headerLength) + part.offset;
        if (!span_inside(m_size, start, part.size)) {
            nfa_debug_printf(stdout, "[ovkchk] Capability part of part descriptor No.%d lies outside the file.\n",
                             static_cast<int>(index));
            return NFA_ERR_OVK_FORMAT;
        }
        nfa_cap_part_info_t cap{};
        if (nfa_mc_analyze_cap_part(m_data + start, part.size, &cap) != 0) {
            return NFA_ERR_OVK_FORMAT;
        }
        // Two ids conflict only when both are stated; a zero on either side passes. The model id
        // below follows the same rule.
        if (!id_is_zero(m_info->manf_id) && !id_is_zero(cap.manf_id) &&
            std::memcmp(m_info->manf_id, cap.manf_id, 8) != 0) {
            // The message is split over two calls because nfa_mc_ovkId_to_str returns one shared
            // buffer: with both ids in a single call, the same text would be printed twice.
            nfa_debug_printf(stdout, "[ovkchk] manufacturer_id in capability part [%s] of part descriptor No.%d",
                             nfa_mc_ovkId_to_str(cap.manf_id), static_cast<int>(index));
            nfa_debug_printf(stdout, " is different from V3 header [%s]\n", nfa_mc_ovkId_to_str(m_info->manf_id));
            return NFA_ERR_OVK_FORMAT;
        }
        if (!id_is_zero(entry.manf_model_id) && !id_is_zero(cap.manf_model_id) &&
            std::memcmp(entry.manf_model_id, cap.manf_model_id, 8) != 0) {
            nfa_debug_printf(stdout, "[ovkchk] manf_model_id in capability part [%s] of part descriptor No.%d",
                             nfa_mc_ovkId_to_str(cap.manf_model_id), static_cast<int>(index));
            nfa_debug_printf(stdout, " is different from model description [%s]\n",
                             nfa_mc_ovkId_to_str(entry.manf_model_id));
            return NFA_ERR_OVK_FORMAT;
        }
        entry.manf_firmware_version = cap.manf_firmware_version;
        entry.manf_firmware_build = cap.manf_firmware_build;
        entry.manf_software_version = cap.manf_software_version;
        entry.manf_software_build = cap.manf_software_build;
        return 0;
    }

    const u8* m_data;
    size_t m_size;
    OvkFileInfo* m_info;
    u32 m_headerLength = 0;
    u32 m_partCount = 0;
    PartDescriptor m_parts[NFA_OVK_MAX_MODELS] = {};
};

// Checks a format 2 file in the order header, part table, total length, checksum, capability part.
// The model entry and the manufacturer id are written only after all of these pass;
// module_model_id and product_version are set earlier and remain after a later failure.
int check_format2_parts(const u8* data, size_t size, OvkFileInfo* info)
{
    ByteReader header(data, size);
    // Can be read ahead of the size test, since check_image has proved the first 12 bytes.
    u32 headerLength = header.peekU32(KLIB::ByteOrder::Big, 4);
    nfa_debug_printf(stdout, "[ovkchk] Header Length is [%d].\n", static_cast<int>(headerLength));
    if (size < kFormat2HeaderSize) {
        nfa_debug_printf(stdout, "[ovkchk] File is shorter than its header. Size:%u\n", static_cast<unsigned>(size));
        return NFA_ERR_OVK_FORMAT;
    }
    u32 deviceCode = header.peekU32(KLIB::ByteOrder::Big, 12);
    if (deviceCode != kDeviceCode) {
        nfa_debug_printf(stdout, "[ovkchk] Device Code [%08x] illegal.\n", deviceCode);
        return NFA_ERR_OVK_DEVICE_ID;
    }
    std::memcpy(info->module_model_id, kModuleModelId, 8);
    info->product_version = T_VERSION{data[16], data[17], header.peekU16(KLIB::ByteOrder::Big, 18)};
    u32 partCount = header.peekU32(KLIB::ByteOrder::Big, 24);
    if (partCount == 0) {
        nfa_debug_printf(stdout, "[ovkchk] Part number [%d] is illegal.\n", static_cast<int>(partCount));
        return NFA_ERR_OVK_FORMAT;
    }
    // Two parts need a header of 28 + 2 * 12 = 52 bytes. The product is made in 64 bits because a
    // count of 357913942 would wrap to 8 in 32 bits and match a header length of 36.
    if (static_cast<u64>(headerLength) != kFormat2HeaderSize + static_cast<u64>(partCount) * kFormat2PartSize) {
        nfa_debug_printf(stdout, "[ovkchk] Part number [%d] is not match with header length [%d].\n",
                         static_cast<int>(partCount), static_cast<int>(headerLength));
        return NFA_ERR_OVK_FORMAT;
    }
    ByteReader parts(data, size);
    parts.seek(kFormat2HeaderSize);
    // formerEnd counts from the end of the header, as the part offsets do; lastEnd counts from the
    // start of the file, to be compared with its size.
    u64 formerEnd = 0;
    u64 lastEnd = 0;
    u16 bits = 0;
    const u8* capability = nullptr;
    size_t capabilitySize = 0;
    for (u32 i = 0; i < partCount; ++i) {
        u32 partId = parts.readU32BE();
        u32 offset = parts.readU32BE();
        u32 length = parts.readU32BE();
        if (parts.failed()) {
            nfa_debug_printf(stdout, "[ovkchk] Part descriptor %u lies outside the file.\n", i);
            return NFA_ERR_OVK_FORMAT;
        }
        const PartKind* kind = find_part_kind(partId);
        if (kind == nullptr) {
            nfa_debug_printf(stdout, "[ovkchk] Unknown part_id:[%08X] in part No.%d\n", partId, static_cast<int>(i));
            return NFA_ERR_OVK_FORMAT;
        }
        u64 start = static_cast<u64>(headerLength) + offset;
        if (!span_inside(size, start, length)) {
            nfa_debug_printf(stdout, "[ovkchk] Part:[%d] lies outside the file. Offset:[%08x] Len:[%08x]\n",
                             static_cast<int>(i), offset, length);
            return NFA_ERR_OVK_FORMAT;
        }
        // An empty part has no first or last byte, and start may then equal the file size, so
        // nothing is read for it.
        u8 first = length == 0 ? 0 : data[start];
        u8 last = length == 0 ? 0 : data[start + length - 1];
        nfa_debug_printf(stdout, "[ovkchk] Part:[%d] ID:[%08x] Offset:[%08x] Len:[%08x] start:[%02x] end:[%02x]\n",
                         static_cast<int>(i), partId, offset, length, first, last);
        // Parts must follow each other without gap or overlap, the first at offset 0. After a part
        // at 0 with length 100, the next must be at 100.
        if (offset != formerEnd) {
            nfa_debug_printf(stdout,
                             "[ovkchk] PartOffset of part:[%d] is not match the end of the former part. "
                             "Offset:[%08x] End:[%08x]\n",
                             static_cast<int>(i), offset, static_cast<u32>(formerEnd));
            return NFA_ERR_OVK_FORMAT;
        }
        formerEnd = static_cast<u64>(offset) + length;
        lastEnd = start + length;
        bits = static_cast<u16>(bits | kind->bit);
        if (partId == 9) {
            // Only remembered here; its content is read after the length and the checksum of the
            // whole file have been accepted.
            capability = data + start;
            capabilitySize = length;
        }
    }
    // No bytes may follow the last part: a 52-byte header with parts of 100 and 50 bytes needs a
    // file of exactly 202.
    if (lastEnd != size) {
        nfa_debug_printf(stdout, "[ovkchk] The length of file is not match header information. Real:[%d] Header:[%d]\n",
                         static_cast<int>(size), static_cast<int>(lastEnd));
        return NFA_ERR_OVK_FORMAT;
    }
    u32 sum = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bytes 20 to 23 hold the stored checksum and are left out of the sum.
        if (i < 20 || i > 23) {
            sum += data[i];
        }
    }
    // The upper half is added to the lower once, and a carry out of 16 bits is kept: a sum of
    // 0x0002FFFF gives 0x10001. The stored value is compared as a full 32-bit word, so folding
    // again would change the result.
    u32 folded = (sum & 0xFFFFu) + (sum >> 16);
    u32 inHeader = header.peekU32(KLIB::ByteOrder::Big, 20);
    if (folded != inHeader) {
        nfa_debug_printf(stdout, "[ovkchk] Checksum error. In header:[%08x] Calculated:[%08x]\n", inHeader, folded);
        return NFA_ERR_OVK_CHKSUM;
    }
    // Zeroed because a format 2 file may lack a capability part; ids and versions then stay 0 and
    // the check still succeeds.
    nfa_cap_part_info_t cap{};
    if (capability != nullptr) {
        if (nfa_mc_analyze_cap_part(capability, capabilitySize, &cap) != 0) {
            return NFA_ERR_OVK_FORMAT;
        }
    } else {
        nfa_debug_printf(stdout, "[ovkchk] No capability part is exist in v2 format.\n");
    }
    std::memcpy(info->manf_id, cap.manf_id, 8);
    info->model_count = 1;
    OvkModelInfo& entry = info->models[0];
    std::memset(&entry, 0, sizeof(entry));
    std::memcpy(entry.manf_model_id, cap.manf_model_id, 8);
    entry.parts = bits;
    entry.manf_firmware_version = cap.manf_firmware_version;
    entry.manf_software_version = cap.manf_software_version;
    info->infoExist = 1;
    return 0;
}

// Wraps the format 2 check so that a failed one leaves no manufacturer id and no models in info.
// The flags are set to 0, whereas format 3 takes them from its header.
int check_format2(const u8* data, size_t size, OvkFileInfo* info)
{
    info->flags = 0;
    int result = check_format2_parts(data, size, info);
    if (result != 0) {
        std::memset(info->manf_id, 0, sizeof(info->manf_id));
        info->model_count = 0;
    }
    return result;
}

int check_image(const u8* data, size_t size, OvkFileInfo* info)
{
    ByteReader header(data, size);
    // The length is tested first, so the comparison does not read past a file of fewer than 4
    // bytes.
    if (!header.peekable(0, 4) || std::memcmp(data, "CORV", 4) != 0) {
        u8 magic[4] = {};
        // Zero-filled so that a file of 1 to 3 bytes can be logged too; an empty one is not copied
        // from at all, as its pointer may be null.
        if (size != 0) {
            std::memcpy(magic, data, size < 4 ? size : 4);
        }
        nfa_debug_printf(stdout, "[ovkchk] Magic string error. [%c%c%c%c] Must be [CORV].\n", magic[0], magic[1],
                         magic[2], magic[3]);
        return NFA_ERR_OVK_FORMAT;
    }
    if (!header.peekable(8, 4)) {
        nfa_debug_printf(stdout, "[ovkchk] File is shorter than its header. Size:%u\n", static_cast<unsigned>(size));
        return NFA_ERR_OVK_FORMAT;
    }
    // Stored before it is judged, so a refused version can still be seen in info.
    info->format_version = header.peekU32(KLIB::ByteOrder::Big, 8);
    if (info->format_version == 3) {
        return Format3Check(data, size, info).run();
    }
    if (info->format_version == 2) {
        return check_format2(data, size, info);
    }
    nfa_debug_printf(stdout, "[ovkchk] Header Version [%08x] illegal.\n", info->format_version);
    return NFA_ERR_OVK_FORMAT;
}

// Clears all of info, so each early return leaves infoExist at 0. The copy stops one character
// short of the array, which keeps the terminator from the memset; a longer path is cut.
void begin_info(const wchar_t* path, OvkFileInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    size_t length = 0;
    while (length < NFA_OVK_PATH_LENGTH - 1 && path[length] != L'\0') {
        info->path[length] = path[length];
        ++length;
    }
}

// The path as a multibyte text of at most 255 bytes for the file calls; false when it has none.
bool to_multibyte(const wchar_t* path, char (&out)[256])
{
    out[0] = '\0';
    // The first call only counts the bytes, without the terminator, so 255 is the most that fits.
    // It gives -1 when a character has no form in the current locale.
    size_t needed = std::wcstombs(nullptr, path, 0);
    if (needed == static_cast<size_t>(-1) || needed >= sizeof(out)) {
        return false;
    }
    std::wcstombs(out, path, sizeof(out));
    out[sizeof(out) - 1] = '\0';
    return true;
}

// The one image every check of a file reads into; made on first use.
u8* file_image()
{
    // The buffer is shared and never freed, and the next file read overwrites it, so its content
    // may be used only while the check lock is held.
    static u8* image = static_cast<u8*>(std::malloc(NFA_OVK_MAX_FILE_SIZE));
    return image;
}

// Loads a whole file into the shared image. data and size are set only on success, and data then
// points into that image, so the caller does not own it.
int read_file(const char* path, const u8** data, size_t* size)
{
    u64 fileSize = 0;
    if (fsw_getSize(&fileSize, path) < 0) {
        return NFA_ERR_OVK_NOT_FOUND;
    }
    // The image has exactly this capacity, so the limit must be tested before the read.
    if (fileSize > NFA_OVK_MAX_FILE_SIZE) {
        nfa_debug_printf(stdout, "[ovkchk] File size (%lld) exceeds maximum limit.\n",
                         static_cast<long long>(fileSize));
        return NFA_ERR_OVK_SIZE;
    }
    u8* image = file_image();
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    if (image == nullptr || fsw_open(&handle, path, FSW_OPEN_READ) < 0) {
        nfa_debug_printf(stdout, "[ovkchk] Seek error (to top).\n");
        (void)fsw_close(&handle);
        return NFA_ERR_OVK_ACCESS;
    }
    u32 got = 0;
    FSW_ER read = fsw_read(image, &got, static_cast<u32>(fileSize), &handle);
    (void)fsw_close(&handle);
    if (read < 0) {
        nfa_debug_printf(stdout, "[ovkchk] Seek error (to top).\n");
        return NFA_ERR_OVK_ACCESS;
    }
    // A file that became shorter after its size was taken is refused; otherwise bytes of an
    // earlier file left in the image would be checked as its tail.
    if (got < fileSize) {
        nfa_debug_printf(stdout, "[ovkchk] Can not read to the end of file. Size:%d Read:%d\n",
                         static_cast<int>(fileSize), static_cast<int>(got));
        return NFA_ERR_OVK_ACCESS;
    }
    *data = image;
    *size = got;
    return 0;
}

} // namespace

// Lets a caller keep the lock over several calls. The result must be kept in a variable, because a
// discarded one unlocks at once.
std::unique_lock<std::recursive_mutex> nfa_ovkchk_hold()
{
    return std::unique_lock<std::recursive_mutex>(check_lock());
}

// Advances a raw CRC-32 register, so data can be fed in pieces: start with 0xFFFFFFFF, pass each
// result on and complement the last one. For the text "123456789" the register ends at 0x340BC6D9,
// whose complement is 0xCBF43926. An empty piece returns crc unchanged without calling zlib, which
// gives its start value for a null pointer.
u32 nfa_ovkchk_crc32_update(u32 crc, const u8* bytes, size_t size)
{
    // zlib's CRC-32 is the same; it takes and gives the register complemented.
    return size == 0 ? crc : ~static_cast<u32>(crc32_z(~crc & 0xFFFFFFFFu, bytes, size));
}

// Checks a file by path, under the lock from before info is cleared until the result is known,
// because the shared image is in use in between.
int nfa_ovkchk_ovkfile(const wchar_t* ovkFilePath, OvkFileInfo* lpsOvkFileInfo)
{
    NFA_ASSERT(ovkFilePath);
    NFA_ASSERT(lpsOvkFileInfo);
    auto hold = nfa_ovkchk_hold();
    begin_info(ovkFilePath, lpsOvkFileInfo);
    char path[256];
    bool converted = to_multibyte(ovkFilePath, path);
    nfa_debug_printf(stdout, "[ovkchk] Start checking ovk file [%s]\n", path);
    // Stands when the path has no multibyte form or is too long: no file call is made, and the log
    // shows an empty name.
    int result = NFA_ERR_OVK_NOT_FOUND;
    const u8* data = nullptr;
    size_t size = 0;
    if (converted) {
        result = read_file(path, &data, &size);
    }
    if (result == 0) {
        result = check_image(data, size, lpsOvkFileInfo);
    }
    nfa_debug_printf(stdout, "[ovkchk] End checking ovk file [%s]. infoExist:%d\n", path, lpsOvkFileInfo->infoExist);
    return result;
}

// Runs the same check on bytes the caller already has. The path is only recorded in info and no
// file is opened; the data is read in place, not copied to the shared image.
int nfa_ovkchk_image(const u8* data, size_t size, const wchar_t* ovkFilePath, OvkFileInfo* lpsOvkFileInfo)
{
    NFA_ASSERT(ovkFilePath);
    NFA_ASSERT(lpsOvkFileInfo);
    auto hold = nfa_ovkchk_hold();
    begin_info(ovkFilePath, lpsOvkFileInfo);
    int result = NFA_ERR_OVK_SIZE;
    // Keeps the size limit of the file route, so both refuse an oversized image with
    // NFA_ERR_OVK_SIZE before looking at its content.
    if (size <= NFA_OVK_MAX_FILE_SIZE) {
        result = check_image(data, size, lpsOvkFileInfo);
    }
    nfa_debug_printf(stdout, "[ovkchk] End checking ovk file. infoExist:%d\n", lpsOvkFileInfo->infoExist);
    return result;
}
