// Export of a collection element, or of all its elements, as tags plus data.
#include <cstring>

#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_CommonFunction.h"

namespace MMS {

// The root, at level 0, counts as one element whatever m_arraySize says; the size methods below
// rely on this when wholeArray is set.
u32 Collection::getNodeArraySize(u32 level) const
{
    return level == 0 ? 1 : m_arraySize;
}

// The product is formed in 64 bits and held at 0xFFFFFFFF, so an oversized array cannot wrap to a
// small number: 0x10000 bytes times 0x10000 elements gives 0xFFFFFFFF, not 0.
u32 Collection::getDataSize(u32 level, u8 wholeArray) const
{
    const u64 size = static_cast<u64>(m_data.size) * (wholeArray != 0 ? getNodeArraySize(level) : 1);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
}

// Adds the tag block to a data size that may already be held at the maximum, then holds the sum
// again. A result of 0xFFFFFFFF can therefore mean "too large"; the overload with an out pointer
// reports that case as an error.
u32 Collection::getExportDataSize(u32 level, u8 wholeArray) const
{
    const u64 size = static_cast<u64>(m_tag.size) + getDataSize(level, wholeArray);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
}

// Follows addr->index down one collection per level and lets the addressed collection compute its
// own size. On failure *out is left unwritten.
u32 Collection::getExportDataSize(u32* out, const T_FAST_ADDRESS* addr, u32 level, u8 wholeArray) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (addr != nullptr && addr->depth > level) {
        Collection* next = nullptr;
        if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
            return MMS_ERR_NO_NODE;
        }
        return next->getExportDataSize(out, addr, level + 1, wholeArray);
    }
    // Computed from the raw sizes rather than through getDataSize, whose limit would hide an
    // overflow from the check below.
    const u64 size =
        static_cast<u64>(m_tag.size) + static_cast<u64>(m_data.size) * (wholeArray != 0 ? getNodeArraySize(level) : 1);
    if (size > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    *out = static_cast<u32>(size);
    return 0;
}

// Each level adds its own offsets and hands on to the child until the address ends, where
// exportDataLocal copies the data. On the way back each ancestor decides whether its own dirty and
// searcher bits can go down too.
u32 Collection::exportData(u8* out, u32* tagBytes, u32* dataBytes, u8* origin, u32 length, const T_FAST_ADDRESS* addr,
                           u32 level, u8 wholeArray, u8 clearDirty, u8 clearImport, u8 byteOrder, const u8* data,
                           u8* dirtyArea, u32 dirtyBase, u8* searcherArea, u8* flagArea, u32 importBase,
                           const u8* originBytes, const u8* tagBase) const
{
    if (addr == nullptr || addr->depth <= level) {
        return exportDataLocal(out, tagBytes, dataBytes, origin, length, addr, level, wholeArray, clearDirty,
                               clearImport, byteOrder, data, dirtyArea, dirtyBase, searcherArea, flagArea, importBase,
                               originBytes, tagBase);
    }
    u32 element = 0;
    if (level > 0) {
        if (addr->channel == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        // The root has no element number, so channel is one step behind the level: level 1 reads
        // channel[0], while index[level] picks the child to enter.
        element = addr->channel[level - 1];
        if (element >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
    }
    Collection* next = nullptr;
    if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
        return MMS_ERR_NO_NODE;
    }
    // Flag areas are passed on whole and addressed by a running base. With base 0, offset 10, size
    // 4 and element 2, the child's bases start from 18.
    const u32 ownDirty = dirtyBase + m_dirty.offset + element * m_dirty.size;
    const u32 ownImport = importBase + m_import.offset + element * m_import.size;
    // Data and origin pointers move to the chosen element, but the tag pointer moves only by
    // m_tag.offset because all elements share one set of tags.
    u32 result = next->exportData(
        out, tagBytes, dataBytes, origin, length, addr, level + 1, wholeArray, clearDirty, clearImport, byteOrder,
        data + m_data.offset + static_cast<u64>(element) * m_data.size, dirtyArea, ownDirty, searcherArea, flagArea,
        ownImport,
        originBytes != nullptr ? originBytes + m_dirty.offset + static_cast<u64>(element) * m_dirty.size : nullptr,
        tagBase + m_tag.offset);
    if (klib_failed(result)) {
        return result;
    }
    // This element's bit may go down only when no child is dirty any more; otherwise a sibling
    // that still holds a change would lose the mark leading to it.
    if ((result & MMS_CHANGED) != 0 && isChildDirty(dirtyArea, ownDirty, level) == 0) {
        CommonFunction::dirtyFlagController(dirtyArea, ownDirty, 0);
    }
    if ((result & MMS_CLAMPED) != 0) {
        // Import-searcher bits go up only as far as they were really cleared.
        const bool cleared = getChildImportFlag(searcherArea, flagArea, ownImport, level) == 0 &&
                             CommonFunction::dirtyFlagController(searcherArea, ownImport, 0) != 0;
        // Dropping MMS_CLAMPED stops the levels above from clearing their searcher bits while this
        // one is still needed.
        if (!cleared) {
            result &= ~MMS_CLAMPED;
        }
    }
    return result;
}

u32 Collection::exportDataLocal(u8* out, u32* tagBytes, u32* dataBytes, u8* origin, u32 length,
                                const T_FAST_ADDRESS* addr, u32 level, u8 wholeArray, u8 clearDirty, u8 clearImport,
                                u8 byteOrder, const u8* data, u8* dirtyArea, u32 dirtyBase, u8* searcherArea,
                                u8* flagArea, u32 importBase, const u8* originBytes, const u8* tagBase) const
{
    if (out == nullptr || tagBytes == nullptr || dataBytes == nullptr || data == nullptr || tagBase == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const bool all = wholeArray != 0 && level > 0;
    const u32 count = all ? m_arraySize : 1;
    u32 first = 0;
    if (!all && level > 0) {
        if (addr == nullptr || addr->channel == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        // A single-element export below the root needs a channel entry; a whole-array export
        // starts at element 0 and ignores it.
        first = addr->channel[level - 1];
        if (first >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
    }
    const u64 dataSize = static_cast<u64>(m_data.size) * count;
    // Checked before the first write, so a buffer that is too short stays untouched.
    if (static_cast<u64>(m_tag.size) + dataSize > length) {
        return MMS_ERR_ARGUMENT;
    }
    const u8* ownTag = tagBase + m_tag.offset;
    u32 result = CollectionTagInfo::getCollectionTags(out, ownTag, 0, all ? 0 : 1);
    if (klib_failed(result)) {
        return result;
    }
    u8* outData = out + m_tag.size;
    // Elements lie back to back, so one copy covers a single element and the whole array alike.
    std::memcpy(outData, data + m_data.offset + static_cast<u64>(first) * m_data.size, static_cast<size_t>(dataSize));
    // Byte order is converted in the output buffer, after the copy, which leaves the local values
    // as they are.
    result = CollectionTagInfo::endianCnvOfExportData(out, m_tag.size, outData, static_cast<u32>(dataSize), byteOrder);
    if (klib_failed(result)) {
        return result;
    }
    const u32 firstDirty = dirtyBase + m_dirty.offset + first * m_dirty.size;
    const u32 firstImport = importBase + m_import.offset + first * m_import.size;
    // Flags are cleared only after copy and conversion have succeeded, so a failed export keeps
    // its changes marked. Three elements of size 4 clear 12 bits from firstDirty.
    if (clearDirty != 0 && dirtyArea != nullptr) {
        result |= CommonFunction::dirtyFlagRengeController(dirtyArea, firstDirty, m_dirty.size * count, 0);
    }
    if (clearImport != 0 && flagArea != nullptr) {
        CommonFunction::dirtyFlagRengeController(flagArea, firstImport, m_import.size * count, 0);
        // Searcher bits inside the exported elements have nothing left to point at.
        CommonFunction::dirtyFlagRengeController(searcherArea, firstImport, m_import.size * count, 0);
        // Here MMS_CLAMPED tells exportData that import flags were cleared and that the ancestors'
        // searcher bits should be looked at.
        result |= MMS_CLAMPED;
    }
    *tagBytes = m_tag.size;
    *dataBytes = static_cast<u32>(dataSize);
    // One origin is reported for the whole export: that of the first exported element, or 0
    // without origin bytes.
    if (origin != nullptr) {
        *origin = originBytes != nullptr ? originBytes[m_dirty.offset + static_cast<u64>(first) * m_dirty.size] : 0;
    }
    return result;
}

} // namespace MMS
