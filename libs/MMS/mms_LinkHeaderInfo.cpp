/*
 * Writes and reads the records of parameter links stored behind an export image, and turns a
 * numeric node address into a text path. The writers fill a local tag, swap its integers when the
 * requested order differs from the host's, and copy it to the buffer. Reading goes stepwise:
 * getLinkData finds the area, linkHeaderCheck finds the record body and the dimension, then
 * readLinkCollectionData and readLinkItemData decode single records, each step needing lengths or
 * flags from the one before. The path conversion works on the image's tags alone. Nothing is kept
 * between calls.
 */
#include "MMS/mms_LinkHeaderInfo.h"

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_StringConverter.h"

namespace MMS {

namespace {

// Only the three letters go into a record; the fourth byte, where the literal has its terminator,
// holds the record length.
const char kHeaderMagic[] = "MLH";
const char kCollectionMagic[] = "MLC";
const char kItemMagic[] = "MLI";

// Reads three bytes without a bound of its own, so callers must have checked the length first.
bool tagged(const u8* data, const char* magic)
{
    return std::memcmp(data, magic, 3) == 0;
}

// The parameter tag numbered `number` of the collection whose parameter tags start at tags.
u32 readParameterName(char* name, const u8* tags, u32 number, bool swap)
{
    // The number is not checked here; the caller has already compared it with the collection's
    // parameter count.
    T_PARAMETER_TAG tag;
    const u32 status =
        CollectionTagInfo::readPrmTagInfo(&tag, tags + number * MMS_PARAMETER_TAG_SIZE, MMS_PARAMETER_TAG_SIZE, swap);
    if (status != MMS_OK) {
        return status;
    }
    std::memcpy(name, tag.name, MMS_NAME_SIZE);
    // A name that fills its whole field in the tag has no terminator, so the last byte is forced
    // to one before the name is used as text.
    name[MMS_NAME_SIZE - 1] = '\0';
    return MMS_OK;
}

// Appends name; an empty name appends nothing.
u32 appendName(char* path, const char* name, u8 leadingSlash)
{
    if (name[0] == '\0') {
        return MMS_OK;
    }
    return StringConverter::appendStringAddress(path, LINK_PATH_SIZE, name, leadingSlash);
}

// One level of the walk: `at` is a "COL" tag whose subtree lies inside [at, at + length).
u32 cnvLinkPrmAddrCollection(char* path, u8* isParameter, const u32* index, u32 depth, u32 level, const u8* at,
                             u32 length, bool swap)
{
    // A node index counts the collection's parameters first and its child collections after them.
    // With 3 parameters and 2 children, indices 0 to 2 are parameters and 3 and 4 are children.
    // Each level appends the name of the child it selects, so the collection the walk starts from
    // adds no name of its own.
    T_COLLECTION_TAG collection;
    u32 subtree = 0;
    u32 status = CollectionTagInfo::readCollectionSubtree(&collection, &subtree, at, length, swap);
    if (status != MMS_OK) {
        return status;
    }
    const u32 parameters = collection.prmTagBytes / MMS_PARAMETER_TAG_SIZE;
    const u8* prmTags = at + MMS_COLLECTION_TAG_SIZE;
    const bool last = level + 1 == depth;
    // A parameter has nothing below it, so it may only be selected by the last index of the
    // address.
    if (index[level] < parameters) {
        if (!last) {
            return MMS_ERR_ARGUMENT;
        }
        char name[MMS_NAME_SIZE];
        status = readParameterName(name, prmTags, index[level], swap);
        if (status != MMS_OK) {
            return status;
        }
        *isParameter = name[0] != '\0' ? 1 : 0;
        return appendName(path, name, 1);
    }
    const u8* child = prmTags + collection.prmTagBytes;
    // The walk over the children is bounded by this collection's own subtree, not by the longer
    // range the caller may have passed.
    const u8* end = at + subtree;
    // Subtrees differ in size, so the child cannot be computed from its number: the loop steps
    // over each sibling by its length. Counting starts at the parameter count to match the index
    // numbering.
    for (u32 number = parameters;; ++number) {
        if (child >= end) {
            return MMS_ERR_NO_NODE;
        }
        T_COLLECTION_TAG childTag;
        u32 childLength = 0;
        status = CollectionTagInfo::readCollectionSubtree(&childTag, &childLength, child, static_cast<u32>(end - child),
                                                          swap);
        if (status != MMS_OK) {
            return status;
        }
        if (number == index[level]) {
            // An address that stops at a collection is refused, since a link path must end at a
            // parameter.
            if (last) {
                return MMS_ERR_ARGUMENT;
            }
            char name[MMS_NAME_SIZE];
            std::memcpy(name, childTag.name, MMS_NAME_SIZE);
            name[MMS_NAME_SIZE - 1] = '\0';
            status = appendName(path, name, 0);
            if (status != MMS_OK) {
                return status;
            }
            // Reached only when this is not the last level, so index[level + 1] exists and the
            // recursion goes no deeper than depth.
            return cnvLinkPrmAddrCollection(path, isParameter, index, depth, level + 1, child, childLength, swap);
        }
        child += childLength;
    }
}

} // namespace

// On a little-endian host only MMS_ORDER_BIG gives true, on a big-endian host only
// MMS_ORDER_LITTLE; other values mean host order and never convert.
bool LinkHeaderInfo::isEndianConvert(u8 byteOrder)
{
    const bool hostBig = CommonFunction::isBigEndian() != 0;
    return (byteOrder == MMS_ORDER_BIG && !hostBig) || (byteOrder == MMS_ORDER_LITTLE && hostBig);
}

// The magic and the length are single bytes and stay as they are. Swapping twice restores the tag.
u32 LinkHeaderInfo::endianCnvLinkHeaderTag(T_LINK_HEADER_TAG* tag)
{
    if (tag == nullptr) {
        return MMS_ERR_MISSING;
    }
    CommonFunction::swapEndian(&tag->bodyLength, 4);
    CommonFunction::swapEndian(&tag->dimension, 4);
    return MMS_OK;
}

// The link type and on/off fields are 16 bits wide and must be swapped as 2 bytes each; a 4-byte
// swap would exchange the two fields.
u32 LinkHeaderInfo::endianCnvLinkCllTag(T_LINK_COLLECTION_TAG* tag)
{
    if (tag == nullptr) {
        return MMS_ERR_MISSING;
    }
    CommonFunction::swapEndian(&tag->linkId, 4);
    CommonFunction::swapEndian(&tag->linkType, 2);
    CommonFunction::swapEndian(&tag->onOff, 2);
    CommonFunction::swapEndian(&tag->itemsLength, 4);
    return MMS_OK;
}

// The dimension is the number of index and channel entries to swap. More than LINK_DIMENSION would
// run past the arrays, so it is refused with the same status as a null tag.
u32 LinkHeaderInfo::endianCnvLinkItemTag(T_LINK_ITEM_TAG* tag, u32 dimension)
{
    if (tag == nullptr || dimension > LINK_DIMENSION) {
        return MMS_ERR_MISSING;
    }
    CommonFunction::swapEndian(&tag->depth, 4);
    CommonFunction::swapEndian(&tag->value, 4);
    for (u32 i = 0; i < dimension; ++i) {
        CommonFunction::swapEndian(&tag->index[i], 4);
        CommonFunction::swapEndian(&tag->channel[i], 4);
    }
    return MMS_OK;
}

// The buffer must have room for LINK_HEADER_SIZE bytes; length counts the bytes that follow this
// record. Building the tag locally and copying it means the buffer needs no alignment.
u32 LinkHeaderInfo::writeLinkHeaderData(u8* buffer, u32 length, u8 byteOrder)
{
    T_LINK_HEADER_TAG tag;
    std::memset(&tag, 0, sizeof(tag));
    std::memcpy(tag.magic, kHeaderMagic, 3);
    tag.length = LINK_HEADER_SIZE;
    tag.bodyLength = length;
    tag.dimension = LINK_DIMENSION;
    if (isEndianConvert(byteOrder)) {
        (void)endianCnvLinkHeaderTag(&tag); // fails only for a null tag
    }
    std::memcpy(buffer, &tag, sizeof(tag));
    return MMS_OK;
}

// itemsLength is in bytes, not members: three member records give 3 x 52 = 156. The reader
// compares it with the bytes left behind the record.
u32 LinkHeaderInfo::writeLinkCollectionData(u8* buffer, const T_LINK_COLLECTION* collection, u32 itemsLength,
                                            u8 byteOrder)
{
    T_LINK_COLLECTION_TAG tag;
    std::memset(&tag, 0, sizeof(tag));
    std::memcpy(tag.magic, kCollectionMagic, 3);
    tag.length = LINK_COLLECTION_SIZE;
    tag.linkId = collection->linkId;
    tag.linkType = collection->linkType;
    tag.onOff = collection->onOff;
    tag.itemsLength = itemsLength;
    if (isEndianConvert(byteOrder)) {
        (void)endianCnvLinkCllTag(&tag); // fails only for a null tag
    }
    std::memcpy(buffer, &tag, sizeof(tag));
    return MMS_OK;
}

u32 LinkHeaderInfo::writeLinkItemData(u8* buffer, const T_LINK_ITEM* member, u32 /*valueClass*/, u8 byteOrder)
{
    // The remembered value's four bytes are written as they are, whatever the collection's kind.
    T_LINK_ITEM_TAG tag;
    std::memset(&tag, 0, sizeof(tag));
    std::memcpy(tag.magic, kItemMagic, 3);
    // The record has the full size whatever the member's depth, which lets a reader find the
    // channels from the dimension alone.
    tag.length = LINK_ITEM_SIZE;
    tag.depth = member->depth;
    tag.value = member->value.raw();
    // Entries from depth onwards keep the zeros of the memset.
    for (u32 i = 0; i < member->depth && i < LINK_DIMENSION; ++i) {
        tag.index[i] = member->index[i];
        tag.channel[i] = member->channel[i];
    }
    if (isEndianConvert(byteOrder)) {
        (void)endianCnvLinkItemTag(&tag, LINK_DIMENSION); // fails only for a null tag
    }
    std::memcpy(buffer, &tag, sizeof(tag));
    return MMS_OK;
}

u32 LinkHeaderInfo::getLinkData(u8** area, u32* areaLength, u8* sameSchema, u8* swap, const u8* image, u32 length,
                                const char* schemaId)
{
    if (area == nullptr || areaLength == nullptr || sameSchema == nullptr || swap == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    const u32 status = CollectionTagInfo::readExportTagHeader(&header, &mode, image, length);
    if (status != MMS_OK) {
        return MMS_ERR_MISSING;
    }
    // Summed in 64 bits so that large lengths from the image cannot wrap to a small end.
    const u64 end = static_cast<u64>(header.headerLength) + header.tagLength + header.dataLength;
    // With an end of 1000 and a length of 1100 the area starts at byte 1000 and has 100 bytes.
    // When nothing lies behind the export, the call still succeeds, and sameSchema and swap keep
    // what the caller put there.
    if (end < length) {
        *area = const_cast<u8*>(image) + end;
        *areaLength = static_cast<u32>(length - end);
        *sameSchema = (schemaId != nullptr && std::memcmp(schemaId, header.digest, sizeof(header.digest)) == 0) ? 1 : 0;
        *swap = mode != MMS_ORDER_HOST ? 1 : 0;
    } else {
        *area = nullptr;
        *areaLength = 0;
    }
    return status;
}

u32 LinkHeaderInfo::linkHeaderCheck(u8** records, u32* recordsLength, u32* dimension, const u8* area, u32 length,
                                    u8 swap)
{
    if (records == nullptr || recordsLength == nullptr || dimension == nullptr || area == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(swap != 0);
    KLIB::ByteReader walk(area, length);
    // A step needs 8 bytes: magic, length and the 32-bit number at offset 4. A shorter tail ends
    // the walk with MMS_OK and leaves the outputs untouched, so the caller must preset them to
    // notice that no header was found.
    while (walk.remaining() > 7) {
        const u8 recordLength = walk.peekU8(3);
        if (tagged(walk.current(), kHeaderMagic)) {
            if (walk.remaining() < LINK_HEADER_SIZE || recordLength < LINK_HEADER_SIZE) {
                return MMS_ERR_ARGUMENT;
            }
            // Taking the sub-reader moves the walk behind the whole record, even one longer than
            // the fields read here, so the walk's position is then the start of the body.
            KLIB::ByteReader header = walk.sub(recordLength);
            header.skip(4);
            const u32 bodyLength = header.readU32(order);
            const u32 headerDimension = header.readU32(order);
            // The body must fit in what is left behind the header before its length is handed out.
            if (walk.failed() || walk.remaining() < bodyLength) {
                return MMS_ERR_ARGUMENT;
            }
            *dimension = headerDimension;
            *records = const_cast<u8*>(area) + walk.position();
            *recordsLength = bodyLength;
            return MMS_OK;
        }
        // Another record: skipped by its length and the length it names; a skip that goes
        // nowhere or leaves the area ends the walk as damaged.
        const u64 skip = static_cast<u64>(recordLength) + walk.peekU32(order, 4);
        // A record length of 16 with 104 at offset 4 skips 120 bytes. The sum is 64-bit, so it
        // cannot wrap to a small skip.
        if (skip == 0 || skip > walk.remaining()) {
            return MMS_ERR_ARGUMENT;
        }
        walk.skip(static_cast<size_t>(skip));
    }
    return MMS_OK;
}

u32 LinkHeaderInfo::readLinkCollectionData(T_LINK_COLLECTION* collection, u32* headerLength, u32* itemsLength,
                                           const u8* data, u32 length, u8 swap)
{
    // The length test must stand before tagged, which reads the first three bytes; data[3] below
    // relies on it too.
    if (collection == nullptr || headerLength == nullptr || itemsLength == nullptr || data == nullptr || length < 4 ||
        !tagged(data, kCollectionMagic)) {
        return MMS_ERR_ARGUMENT;
    }
    // A record shorter than its fields would not advance a walk past itself.
    if (data[3] < LINK_COLLECTION_SIZE || length < data[3]) {
        return MMS_ERR_ARGUMENT;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(swap != 0);
    KLIB::ByteReader in(data, length);
    // The record may be longer than the known fields; the extra bytes are passed over because the
    // reader behind it starts after data[3] bytes.
    KLIB::ByteReader record = in.sub(data[3]);
    record.skip(4);
    const u32 linkId = record.readU32(order);
    const u16 linkType = record.readU16(order);
    const u16 onOff = record.readU16(order);
    const u32 items = record.readU32(order);
    // With 120 bytes given and a 16-byte record, the member records may take at most 104 bytes,
    // that is two of 52.
    if (in.remaining() < items) {
        return MMS_ERR_ARGUMENT;
    }
    // Stored only after all checks, so a refused record leaves the collection unchanged. Its
    // member list, value kind and limits are not touched here.
    collection->linkId = linkId;
    collection->linkType = linkType;
    collection->onOff = onOff;
    *headerLength = data[3];
    *itemsLength = items;
    return MMS_OK;
}

u32 LinkHeaderInfo::readLinkItemData(T_LINK_ITEM* member, u32* recordLength, const u8* data, u32 length, u32 dimension,
                                     u8 swap)
{
    if (member == nullptr || recordLength == nullptr || data == nullptr || length < LINK_ITEM_HEAD_SIZE ||
        !tagged(data, kItemMagic)) {
        return MMS_ERR_ARGUMENT;
    }
    if (dimension > LINK_DIMENSION) {
        return MMS_ERR_ARGUMENT;
    }
    // The dimension was limited first, so this cannot overflow. A dimension of 3 needs 12 + 24 =
    // 36 bytes.
    const u32 needed = LINK_ITEM_HEAD_SIZE + 8 * dimension;
    if (data[3] < needed || length < needed) {
        return MMS_ERR_ARGUMENT;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(swap != 0);
    KLIB::ByteReader in(data, length);
    in.skip(4);
    const u32 depth = in.readU32(order);
    // The level count must fit both the member's arrays and the entries this record holds.
    if (depth > LINK_DIMENSION || depth > dimension) {
        return MMS_ERR_NO_NODE;
    }
    member->depth = depth;
    // Kept as raw bits after the byte order is settled; whether they are an integer or a float
    // depends on the collection's value kind.
    member->value.setRaw(in.readU32(order));
    // The record holds `dimension` indexes, then as many channels; the first `depth` are used.
    KLIB::ByteReader indexes = in.sub(4 * dimension);
    // Channels start behind all index entries, used or not: with a dimension of 5 and a depth of
    // 2, indexes start at byte 12 and channels at byte 32.
    KLIB::ByteReader channels = in.sub(4 * dimension);
    // Levels beyond the depth are set to 0, so no values from an earlier use of the member remain.
    for (u32 i = 0; i < LINK_DIMENSION; ++i) {
        member->index[i] = i < depth ? indexes.readU32(order) : 0;
        member->channel[i] = i < depth ? channels.readU32(order) : 0;
    }
    *recordLength = data[3];
    return MMS_OK;
}

u32 LinkHeaderInfo::cnvLinkPrmAddrRoot(char* path, u8* isParameter, const u32* index, u32 depth, const u8* image,
                                       u32 length)
{
    // The depth limit bounds the recursion and keeps the path within the number of names
    // LINK_PATH_SIZE is made for.
    if (path == nullptr || isParameter == nullptr || index == nullptr || depth == 0 || image == nullptr ||
        length == 0 || depth > MMS_ADDRESS_LEVELS) {
        return MMS_ERR_NO_NODE;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    u32 status = CollectionTagInfo::readExportTagHeader(&header, &mode, image, length);
    if (status != MMS_OK) {
        return status;
    }
    // Only the header and the tags must lie inside the given bytes; the conversion does not read
    // the parameter data behind them.
    if (static_cast<u64>(header.headerLength) + header.tagLength > length) {
        return MMS_ERR_ARGUMENT;
    }
    *isParameter = 0;
    return cnvLinkPrmAddrCollection(path, isParameter, index, depth, 0, image + header.headerLength, header.tagLength,
                                    mode != MMS_ORDER_HOST);
}

} // namespace MMS
