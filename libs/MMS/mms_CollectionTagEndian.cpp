// Byte-order conversion of export images. Every walk checks that a tag subtree lies inside its
// tag block and every data run inside the element that holds it, and bounds its nesting, so a
// damaged or crafted image is refused instead of being read or written past its blocks.
#include <cstring>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_Types.h"

namespace MMS {

// Reads a collection tag and proves that its parameter tags and child tags fit in the given
// length. The tag walks in this document take their loop bounds from the counts checked here.
u32 CollectionTagInfo::readCollectionSubtree(T_COLLECTION_TAG* out, u32* subtreeLength, const u8* tag, u32 length,
                                             bool convert)
{
    const u32 status = readCollTagInfo(out, tag, length, convert);
    if (klib_failed(status)) {
        return status;
    }
    // Summed in 64 bits because the counts come from the image: 0xFFFFFFF0 + 0x20 would wrap to
    // 0x10 in 32 bits and pass the length test.
    const u64 total = static_cast<u64>(MMS_COLLECTION_TAG_SIZE) + out->prmTagBytes + out->childTagBytes;
    // A parameter block that is not a whole number of tags would make the fixed-stride loops run
    // into the child tags.
    if (total > length || (out->prmTagBytes % MMS_PARAMETER_TAG_SIZE) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    *subtreeLength = static_cast<u32>(total);
    return 0;
}

namespace {

u32 readSubtree(T_COLLECTION_TAG* tag, u32* subtreeLength, const u8* tags, u32 length, bool convert)
{
    return CollectionTagInfo::readCollectionSubtree(tag, subtreeLength, tags, length, convert);
}

} // namespace

// Converts both blocks in place from host order to the image's order, and does nothing if they
// agree. A failure part way leaves the blocks partly converted.
u32 CollectionTagInfo::endianCnvOfExportData(u8* tags, u32 tagBytes, u8* data, u32 dataBytes, u8 mode)
{
    if (!isEndianConvert(mode)) {
        return 0;
    }
    // A null data pointer is accepted only for an image without data.
    if (tags == nullptr || (data == nullptr && dataBytes != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    // The data walk needs the tags in host order, so the data go first.
    u32 status = endianConversionOfPrmData(tags, tagBytes, data, dataBytes, 0, dataBytes, 0);
    if (klib_failed(status)) {
        return status;
    }
    u32 used = 0;
    return endianCnvOfExportTags(tags, tagBytes, &used, 0);
}

// The reverse order of the export: the tags arrive foreign and must be in host order before the
// data walk can use their sizes and offsets.
u32 CollectionTagInfo::endianCnvOfImportData(u8* tags, u32 tagBytes, u8* data, u32 dataBytes, u8 mode)
{
    if (!isEndianConvert(mode)) {
        return 0;
    }
    if (tags == nullptr || (data == nullptr && dataBytes != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    u32 used = 0;
    u32 status = endianCnvOfImportTags(tags, tagBytes, &used, 0);
    if (klib_failed(status)) {
        return status;
    }
    return endianConversionOfPrmData(tags, tagBytes, data, dataBytes, 0, dataBytes, 0);
}

namespace {

// Swaps one tag subtree. The walk needs the counts in host order: tags coming from a foreign
// image have their collection tag swapped first, tags going out have it swapped last.
u32 convertTagSubtree(u8* tags, u32 length, u32* used, u32 nesting, bool foreign)
{
    // The nesting limit bounds the recursion, whose depth is otherwise set by the image.
    if (nesting >= MMS_MAX_TAG_NESTING || used == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (length < MMS_COLLECTION_TAG_SIZE) {
        return MMS_ERR_MISSING;
    }
    T_COLLECTION_TAG tag;
    u32 total = 0;
    // Whichever way the conversion goes, the local tag is in host order after this read, and both
    // loops below depend on that.
    u32 status = readSubtree(&tag, &total, tags, length, foreign);
    if (klib_failed(status)) {
        return status;
    }
    if (foreign) {
        std::memcpy(tags, &tag, sizeof(tag));
    }
    for (u32 at = MMS_COLLECTION_TAG_SIZE; at < MMS_COLLECTION_TAG_SIZE + tag.prmTagBytes;
         at += MMS_PARAMETER_TAG_SIZE) {
        // One routine serves both directions, since swapping bytes twice restores them.
        status = CollectionTagInfo::endianCnvOfPrmTag(tags + at, MMS_PARAMETER_TAG_SIZE);
        if (klib_failed(status)) {
            return status;
        }
    }
    // Each child sees only the bytes left in its parent's block. A successful child uses at least
    // one collection tag, so the loop always advances, and a remainder shorter than a tag ends it
    // with an error.
    for (u32 at = MMS_COLLECTION_TAG_SIZE + tag.prmTagBytes; at < total;) {
        u32 childUsed = 0;
        status = convertTagSubtree(tags + at, total - at, &childUsed, nesting + 1, foreign);
        if (klib_failed(status)) {
            return status;
        }
        at += childUsed;
    }
    if (!foreign) {
        (void)CollectionTagInfo::endianCnvOfCollTagInfo(&tag); // fails only for a null tag
        // The swapped copy is written only after the loops, which still needed its counts.
        std::memcpy(tags, &tag, sizeof(tag));
    }
    *used = total;
    return 0;
}

} // namespace

u32 CollectionTagInfo::endianCnvOfExportTags(u8* tags, u32 length, u32* used, u32 nesting)
{
    return convertTagSubtree(tags, length, used, nesting, false);
}

u32 CollectionTagInfo::endianCnvOfImportTags(u8* tags, u32 length, u32* used, u32 nesting)
{
    return convertTagSubtree(tags, length, used, nesting, true);
}

u32 CollectionTagInfo::endianCnvOfPrmTag(u8* tag, u32 length)
{
    T_PARAMETER_TAG copy;
    const u32 status = readPrmTagInfo(&copy, tag, length, true);
    if (klib_failed(status)) {
        return status;
    }
    std::memcpy(tag, &copy, sizeof(copy));
    return 0;
}

// The tags must be in host order. A collection's offset is relative to base, the start of the
// parent's element, and its data may not pass containerEnd, the end of that element.
u32 CollectionTagInfo::endianConversionOfPrmData(const u8* tags, u32 tagLength, u8* data, u32 dataBytes, u64 base,
                                                 u64 containerEnd, u32 nesting)
{
    if (nesting >= MMS_MAX_TAG_NESTING) {
        return MMS_ERR_ARGUMENT;
    }
    T_COLLECTION_TAG tag;
    u32 total = 0;
    u32 status = readSubtree(&tag, &total, tags, tagLength, false);
    if (klib_failed(status)) {
        return status;
    }
    // Child data lie inside an element of this collection, so with no elements the children are
    // skipped too.
    if (tag.dataSize == 0 || tag.arraySize == 0) {
        return 0; // no data in this subtree
    }
    const u64 start = base + tag.dataOffset;
    // Example: base 100, offset 8, three elements of 16 bytes give start 108 and extent 48. The
    // run ends at 156 and the elements begin at 108, 124 and 140.
    const u64 extent = static_cast<u64>(tag.arraySize) * tag.dataSize;
    if (start + extent > containerEnd || start + extent > dataBytes) {
        return MMS_ERR_ARGUMENT;
    }
    for (u32 element = 0; element < tag.arraySize; ++element) {
        const u64 elementStart = start + static_cast<u64>(element) * tag.dataSize;
        const u64 elementEnd = elementStart + tag.dataSize;
        u64 position = elementStart;
        u32 bit = 0;
        for (u32 at = MMS_COLLECTION_TAG_SIZE; at < MMS_COLLECTION_TAG_SIZE + tag.prmTagBytes;
             at += MMS_PARAMETER_TAG_SIZE) {
            T_PARAMETER_TAG parameter;
            status = readPrmTagInfo(&parameter, tags + at, MMS_PARAMETER_TAG_SIZE, false);
            if (klib_failed(status)) {
                return status;
            }
            if (isBitParameterTag(parameter)) {
                // Consecutive bit parameters share bytes. With bit 5 and six more bits, bits is
                // 11, so position moves one byte and bit becomes 3. Bits have no byte order, so
                // nothing is swapped.
                const u64 bits = static_cast<u64>(bit) + parameter.arraySize;
                position += bits / 8;
                bit = static_cast<u32>(bits % 8);
                // A byte that is only partly used still has to lie inside the element.
                if (position + (bit != 0 ? 1 : 0) > elementEnd) {
                    return MMS_ERR_ARGUMENT;
                }
                continue;
            }
            // A value that is not a bit starts at the next whole byte.
            if (bit != 0) {
                ++position;
                bit = 0;
            }
            const u64 size = static_cast<u64>(parameter.dataSize) * parameter.arraySize;
            if (position + size > elementEnd) {
                return MMS_ERR_ARGUMENT;
            }
            status = endianConversionOfPrm(parameter, data, dataBytes, position);
            if (klib_failed(status)) {
                return status;
            }
            position += size;
        }
        for (u32 at = MMS_COLLECTION_TAG_SIZE + tag.prmTagBytes; at < total;) {
            T_COLLECTION_TAG child;
            u32 childTotal = 0;
            status = readSubtree(&child, &childTotal, tags + at, total - at, false);
            if (klib_failed(status)) {
                return status;
            }
            // Children are placed from the start of the element, not from position. They are
            // walked again for every element, since each element holds its own copy of their data.
            status = endianConversionOfPrmData(tags + at, childTotal, data, dataBytes, elementStart, elementEnd,
                                               nesting + 1);
            if (klib_failed(status)) {
                return status;
            }
            at += childTotal;
        }
    }
    return 0;
}

u32 CollectionTagInfo::endianConversionOfPrm(const T_PARAMETER_TAG& tag, u8* data, u32 dataBytes, u64 position)
{
    const u64 size = static_cast<u64>(tag.dataSize) * tag.arraySize;
    if (position + size > dataBytes) {
        return MMS_ERR_ARGUMENT;
    }
    // Text and single bytes read the same in either order.
    if (tag.valueClass == MMS_CLASS_TEXT || tag.dataSize < 2) {
        return 0;
    }
    for (u32 i = 0; i < tag.arraySize; ++i) {
        // Array entries are swapped one at a time to keep their sequence: two 4-byte values at
        // position 8 swap bytes 8 to 11 and then 12 to 15.
        CommonFunction::swapEndian(data + position + static_cast<u64>(i) * tag.dataSize, tag.dataSize);
    }
    return 0;
}

} // namespace MMS
