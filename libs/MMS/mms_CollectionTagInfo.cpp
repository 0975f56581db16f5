/*
 * Holds the block of tags that describes a collection tree and reads and writes the header and
 * tags of export images. The block is either owned, allocated through a wrapper, or borrowed from
 * the caller, and the ownership flag decides whether it may be freed. Its MD5 digest serves as the
 * identity of the schema: exports store a digest in the header, and imports and filters compare
 * theirs with it. The digest has to be computed again after the tags are filled in or changed. The
 * static helpers work on raw tag bytes at an offset and expect host order unless they take a
 * convert flag.
 */
#include "MMS/mms_CollectionTagInfo.h"

#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Types.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Stored with the terminator as four bytes, while comparisons look only at the three letters.
const char kMarkerBig[4] = {'B', 'I', 'G', '\0'};
const char kMarkerLittle[4] = {'L', 'I', 'T', '\0'};

// An empty first character means no digest, which is the state createMD5 leaves when there are no
// tags.
bool digestPresent(const char* digest)
{
    return digest[0] != '\0';
}

// Compares a fixed 32 bytes, so callers first check that both digests are present.
bool sameDigest(const char* a, const char* b)
{
    return std::memcmp(a, b, 32) == 0;
}

} // namespace

// Starts with no tags and no digest. The host's byte order is kept for the marker that
// getExportTagInfo writes.
CollectionTagInfo::CollectionTagInfo()
    : m_owned(0), m_tags(nullptr), m_tagSize(0), m_hostBigEndian(static_cast<u8>(CommonFunction::isBigEndian()))
{
    std::memset(m_projectName, 0, sizeof(m_projectName));
    std::memset(m_projectVersion, 0, sizeof(m_projectVersion));
    std::memset(m_uuid, 0, sizeof(m_uuid));
}

// An owned area is given back by the root through destroy(), which knows its wrapper.
CollectionTagInfo::~CollectionTagInfo() {}

// The whole field is cleared first because the export header copies all of it, and a shorter name
// would otherwise carry the tail of the previous one. A longer name is cut so that the last byte
// stays zero; null simply clears the name.
u32 CollectionTagInfo::setProjectName(const char* name)
{
    std::memset(m_projectName, 0, sizeof(m_projectName));
    if (name != nullptr) {
        std::memcpy(m_projectName, name, mmsStrnlen(name, sizeof(m_projectName) - 1));
    }
    return 0;
}

// Follows the same clearing and cutting rules as the project name.
u32 CollectionTagInfo::setProjectVersion(const char* version)
{
    std::memset(m_projectVersion, 0, sizeof(m_projectVersion));
    if (version != nullptr) {
        std::memcpy(m_projectVersion, version, mmsStrnlen(version, sizeof(m_projectVersion) - 1));
    }
    return 0;
}

u32 CollectionTagInfo::getProjectName(char* out) const
{
    // The full field is copied, not just the text, so the buffer must be as large as the field.
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memcpy(out, m_projectName, sizeof(m_projectName));
    return 0;
}

u32 CollectionTagInfo::getProjectVersion(char* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memcpy(out, m_projectVersion, sizeof(m_projectVersion));
    return 0;
}

u32 CollectionTagInfo::getUuid(char* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memcpy(out, m_uuid, sizeof(m_uuid));
    return 0;
}

// Refuses a zero length, which allocMemoryPool would take as a request to release the area.
u32 CollectionTagInfo::createMemoryArea(SharedMemWrapper* wrapper, u32 length)
{
    if (length == 0 || wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    return allocMemoryPool(wrapper, length);
}

// Replaces the current area with a zeroed one that the object owns. With length 0 it only gives up
// the old area and succeeds.
u32 CollectionTagInfo::allocMemoryPool(SharedMemWrapper* wrapper, u32 length)
{
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    // A borrowed area belongs to the caller and is only forgotten.
    if (m_tags != nullptr && m_owned != 0) {
        wrapper->free(m_tags);
    }
    // Reset before allocating, so that a failed allocation leaves an empty object and not a
    // pointer to freed memory.
    m_tags = nullptr;
    m_tagSize = 0;
    m_owned = 0;
    if (length == 0) {
        return 0;
    }
    u8* area = static_cast<u8*>(wrapper->malloc(length));
    if (area == nullptr) {
        return MMS_ERR_MEMORY;
    }
    // In a zeroed area a place where no tag has been written fails the letter checks of
    // getCollectionTag and getParameterTag.
    std::memset(area, 0, length);
    m_tags = area;
    m_tagSize = length;
    m_owned = 1;
    return 0;
}

// Covers the whole block in its present byte order. The old digest is wiped first, so an empty
// object ends with none.
u32 CollectionTagInfo::createMD5()
{
    std::memset(m_uuid, 0, sizeof(m_uuid));
    if (m_tags != nullptr && m_tagSize != 0) {
        mmsCalcMD5(m_uuid, m_tags, m_tagSize);
    }
    return 0;
}

u32 CollectionTagInfo::restore(SharedMemWrapper* wrapper, const u8* bytes, u32 length)
{
    if (bytes == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    // This frees any owned area before the bytes are copied, so the source must not lie inside
    // that area.
    const u32 status = allocMemoryPool(wrapper, length);
    if (klib_failed(status)) {
        return status;
    }
    std::memcpy(m_tags, bytes, length);
    return createMD5();
}

// Borrows the caller's block without copying it, so the block must outlive its use here. An
// earlier borrowed block is just replaced.
u32 CollectionTagInfo::joint(u8* bytes, u32 length)
{
    if (bytes == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // An owned area cannot be freed without a wrapper, and overwriting the pointer would lose it,
    // so the call is refused.
    if (m_tags != nullptr && m_owned != 0) {
        return MMS_ERR_MISSING;
    }
    m_tags = bytes;
    m_tagSize = length;
    m_owned = 0;
    return createMD5();
}

u32 CollectionTagInfo::releaseMemoryPool(SharedMemWrapper* wrapper)
{
    if (m_tags != nullptr && m_owned != 0) {
        // Refused with nothing changed, so the caller can try again with a wrapper.
        if (wrapper == nullptr) {
            return MMS_ERR_MISSING;
        }
        wrapper->free(m_tags);
    }
    m_tags = nullptr;
    m_tagSize = 0;
    m_owned = 0;
    return 0;
}

u32 CollectionTagInfo::destroy(SharedMemWrapper* wrapper)
{
    // Unlike releaseMemoryPool, a missing wrapper is not an error here: the object lets go of the
    // area without freeing it.
    if (m_tags != nullptr && m_owned != 0 && wrapper == nullptr) {
        m_tags = nullptr;
        m_tagSize = 0;
        m_owned = 0;
        return 0;
    }
    return releaseMemoryPool(wrapper);
}

// Fills in the header at the start of the image. The tag block must already follow it, converted
// to the order it is stored in, because the digest is taken from those bytes.
u32 CollectionTagInfo::getExportTagInfo(u8* image, u32 tagBytes, u32 dataBytes, u8 byteOrder) const
{
    if (image == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_EXPORT_TAG header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, "MMS", 3);
    header.headerLength = MMS_EXPORT_HEADER_SIZE;
    // The header is built in host order first; the conversion below then turns the marker and both
    // lengths together.
    std::memcpy(header.marker, m_hostBigEndian != 0 ? kMarkerBig : kMarkerLittle, 4);
    std::memcpy(header.projectName, m_projectName, sizeof(header.projectName));
    std::memcpy(header.projectVersion, m_projectVersion, sizeof(header.projectVersion));
    header.tagLength = tagBytes;
    header.dataLength = dataBytes;
    // The digest covers the tag block as written, i.e. in the image's byte order.
    mmsCalcMD5(header.digest, image + MMS_EXPORT_HEADER_SIZE, tagBytes);
    u32 status = 0;
    if (isEndianConvert(byteOrder)) {
        status = endianCnvOfExportTagInfo(&header);
    }
    std::memcpy(image, &header, sizeof(header));
    return status;
}

// Splits an image into its tag and data blocks by pointing into it, so the results live only as
// long as the image. The digest covers the tags as written, so an image in the foreign byte order
// normally does not count as the same schema even if its tags agree once converted.
u32 CollectionTagInfo::readImportData(u8* sameSchema, u8** tags, u32* tagBytes, u8** data, u32* dataBytes, u8* mode,
                                      u8* image, u32 length) const
{
    if (sameSchema == nullptr || tags == nullptr || tagBytes == nullptr || data == nullptr || dataBytes == nullptr ||
        mode == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_EXPORT_TAG header;
    const u32 status = readExportTagHeader(&header, mode, image, length);
    if (klib_failed(status)) {
        return status;
    }
    // The 64-bit sum keeps large lengths from wrapping below the image's length.
    if (static_cast<u64>(header.headerLength) + header.tagLength + header.dataLength > length) {
        return MMS_ERR_ARGUMENT;
    }
    if (*mode != 0) {
        // Only the header is in host order after this; tags and data still need
        // endianCnvOfImportData, and mode keeps telling the caller so.
        std::memcpy(image, &header, sizeof(header)); // the image is converted in place
    }
    *sameSchema = (digestPresent(m_uuid) && digestPresent(header.digest) && sameDigest(m_uuid, header.digest)) ? 1 : 0;
    *tags = image + header.headerLength;
    *tagBytes = header.tagLength;
    *data = *tags + header.tagLength;
    *dataBytes = header.dataLength;
    return 0;
}

u32 CollectionTagInfo::readImportFilterData(const u8** filterData, u32* filterBytes, const u8* filterImage,
                                            u32 length) const
{
    if (filterData == nullptr || filterBytes == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *filterData = nullptr;
    *filterBytes = 0;
    // A filter is optional: without one the call succeeds with a null pointer and zero bytes.
    if (filterImage == nullptr) {
        return 0;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    const u32 status = readExportTagHeader(&header, &mode, filterImage, length);
    if (klib_failed(status)) {
        return status;
    }
    if (static_cast<u64>(header.headerLength) + header.tagLength + header.dataLength > length) {
        return MMS_ERR_ARGUMENT;
    }
    if (!digestPresent(header.digest)) {
        return MMS_ERR_ARGUMENT;
    }
    // A filter must belong to the same schema. The digests decide if this object has one;
    // otherwise the length of the tag block has to match.
    if (digestPresent(m_uuid) ? !sameDigest(m_uuid, header.digest) : header.tagLength != m_tagSize) {
        return MMS_ERR_ARGUMENT;
    }
    *filterData = filterImage + header.headerLength + header.tagLength;
    *filterBytes = header.dataLength;
    return 0;
}

// The byte counts and offsets are taken as given, so the caller must have laid out the subtree
// beforehand, and the area must have room for one whole tag.
u32 CollectionTagInfo::appendCollectionTag(u8* at, const char* name, u32 prmTagBytes, u32 childTagBytes, u32 dataOffset,
                                           u32 dataSize, u32 arraySize)
{
    if (at == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_COLLECTION_TAG tag;
    // Zeroing keeps unused name bytes constant, so that equal schemas give equal digests.
    std::memset(&tag, 0, sizeof(tag));
    // The name is checked before anything is written, so a refused name leaves the area untouched.
    const u32 status = StringConverter::nodeNameCopy(tag.name, name);
    if (klib_failed(status)) {
        return status;
    }
    std::memcpy(tag.magic, "COL", 3);
    tag.length = MMS_COLLECTION_TAG_SIZE;
    tag.prmTagBytes = prmTagBytes;
    tag.childTagBytes = childTagBytes;
    tag.dataOffset = dataOffset;
    tag.dataSize = dataSize;
    tag.arraySize = arraySize;
    std::memcpy(at, &tag, sizeof(tag));
    return 0;
}

u32 CollectionTagInfo::appendParameterTag(u8* at, const char* name, u32 dataSize, u32 arraySize, u32 type)
{
    if (at == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_PARAMETER_TAG tag;
    std::memset(&tag, 0, sizeof(tag));
    const u32 status = StringConverter::nodeNameCopy(tag.name, name);
    if (klib_failed(status)) {
        return status;
    }
    std::memcpy(tag.magic, "PR", 2);
    tag.length = MMS_PARAMETER_TAG_SIZE;
    tag.valueClass = dataTypeConverter(type);
    // Both fields are 16 bits wide, so 65535 is the largest size or count a parameter tag can
    // carry.
    tag.dataSize = static_cast<u16>(dataSize);
    tag.arraySize = static_cast<u16>(arraySize);
    std::memcpy(at, &tag, sizeof(tag));
    return 0;
}

// Reduces a type to its class; the width is not part of it and is kept in the tag's dataSize. A
// type not listed counts as text, which the data conversion leaves unswapped.
u8 CollectionTagInfo::dataTypeConverter(u32 type)
{
    switch (type) {
    case MMS_TYPE_INT8:
    case MMS_TYPE_INT16:
    case MMS_TYPE_INT32:
        return MMS_CLASS_SIGNED;
    case MMS_TYPE_BIT:
    case MMS_TYPE_UINT8:
    case MMS_TYPE_UINT16:
    case MMS_TYPE_UINT32:
        return MMS_CLASS_UNSIGNED;
    case MMS_TYPE_FLOAT:
        return MMS_CLASS_FLOAT;
    default:
        return MMS_CLASS_TEXT;
    }
}

// Checks only the letters at the offset. No length is passed, so the caller must keep the offset
// inside the block.
const u8* CollectionTagInfo::getCollectionTag(const u8* tags, u32 offset)
{
    if (tags == nullptr || std::memcmp(tags + offset, "COL", 3) != 0) {
        return nullptr;
    }
    return tags + offset;
}

const u8* CollectionTagInfo::getParameterTag(const u8* tags, u32 offset)
{
    if (tags == nullptr || std::memcmp(tags + offset, "PR", 2) != 0) {
        return nullptr;
    }
    return tags + offset;
}

// Gives the size of the whole subtree, nested tags included, from the counts in its first tag,
// which must be in host order.
u32 CollectionTagInfo::getCollectionTagSize(u32* out, const u8* tags, u32 offset)
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u8* at = getCollectionTag(tags, offset);
    if (at == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_COLLECTION_TAG tag;
    // Copied out because a tag may start at any offset, while the structure's fields may need
    // alignment.
    std::memcpy(&tag, at, sizeof(tag));
    *out = MMS_COLLECTION_TAG_SIZE + tag.prmTagBytes + tag.childTagBytes;
    return 0;
}

// Copies a subtree so that it can stand as the root of its own image. The buffer must hold the
// size that getCollectionTagSize reports.
u32 CollectionTagInfo::getCollectionTags(u8* out, const u8* tags, u32 offset, u32 arraySize)
{
    if (out == nullptr || tags == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 size = 0;
    const u32 status = getCollectionTagSize(&size, tags, offset);
    if (klib_failed(status)) {
        return status;
    }
    std::memcpy(out, tags + offset, size);
    T_COLLECTION_TAG tag;
    std::memcpy(&tag, out, sizeof(tag));
    // The root's data now start at the front of the data block. Nested offsets stay, being
    // relative to the element around them.
    tag.dataOffset = 0;
    // Zero keeps the stored array size; 1 turns an array of 4 into a single element.
    if (arraySize != 0) {
        tag.arraySize = arraySize;
    }
    std::memcpy(out, &tag, sizeof(tag));
    return 0;
}

// The letters decide between a wrong kind of tag, MMS_ERR_ARGUMENT, and a tag of unexpected or cut
// size, MMS_ERR_MISSING. The counts are not checked here; readCollectionSubtree does that.
u32 CollectionTagInfo::readCollTagInfo(T_COLLECTION_TAG* out, const u8* tag, u32 length, bool convert)
{
    if (out == nullptr || tag == nullptr || length < 4 || std::memcmp(tag, "COL", 3) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (tag[3] != MMS_COLLECTION_TAG_SIZE || length < MMS_COLLECTION_TAG_SIZE) {
        return MMS_ERR_MISSING;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(convert);
    // The reads follow the tag's layout, so their order must not change.
    KLIB::ByteReader in(tag, MMS_COLLECTION_TAG_SIZE);
    in.readBytes(out->magic, sizeof(out->magic));
    out->length = in.readU8();
    in.readBytes(out->name, sizeof(out->name));
    out->prmTagBytes = in.readU32(order);
    out->childTagBytes = in.readU32(order);
    out->dataOffset = in.readU32(order);
    out->dataSize = in.readU32(order);
    out->arraySize = in.readU32(order);
    return 0;
}

// Works like readCollTagInfo, but with two letters the length byte sits at index 2, and the name
// comes last.
u32 CollectionTagInfo::readPrmTagInfo(T_PARAMETER_TAG* out, const u8* tag, u32 length, bool convert)
{
    if (out == nullptr || tag == nullptr || length < 3 || std::memcmp(tag, "PR", 2) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (tag[2] != MMS_PARAMETER_TAG_SIZE || length < MMS_PARAMETER_TAG_SIZE) {
        return MMS_ERR_MISSING;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(convert);
    KLIB::ByteReader in(tag, MMS_PARAMETER_TAG_SIZE);
    in.readBytes(out->magic, sizeof(out->magic));
    out->length = in.readU8();
    out->valueClass = in.readU8();
    out->dataSize = in.readU16(order);
    out->arraySize = in.readU16(order);
    in.readBytes(out->name, sizeof(out->name));
    return 0;
}

// Swaps without knowing which order the tag is in, so a second call undoes the first. The name and
// the single bytes need no change.
u32 CollectionTagInfo::endianCnvOfCollTagInfo(T_COLLECTION_TAG* tag)
{
    if (tag == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    CommonFunction::swapEndian(&tag->prmTagBytes, 4);
    CommonFunction::swapEndian(&tag->childTagBytes, 4);
    CommonFunction::swapEndian(&tag->dataOffset, 4);
    CommonFunction::swapEndian(&tag->dataSize, 4);
    CommonFunction::swapEndian(&tag->arraySize, 4);
    return 0;
}

u32 CollectionTagInfo::endianCnvOfPrmTagInfo(T_PARAMETER_TAG* tag)
{
    if (tag == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    CommonFunction::swapEndian(&tag->dataSize, 2);
    CommonFunction::swapEndian(&tag->arraySize, 2);
    return 0;
}

u32 CollectionTagInfo::endianCnvOfExportTagInfo(T_EXPORT_TAG* header)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    CommonFunction::swapEndian(&header->tagLength, 4);
    CommonFunction::swapEndian(&header->dataLength, 4);
    // The marker has to change with the lengths, since a reader chooses the order of the lengths
    // by it.
    if (std::memcmp(header->marker, "BIG", 3) == 0) {
        std::memcpy(header->marker, kMarkerLittle, 4);
    } else if (std::memcmp(header->marker, "LIT", 3) == 0) {
        std::memcpy(header->marker, kMarkerBig, 4);
    }
    return 0;
}

// True only if the mode names the order opposite to the host's: on a little-endian host
// MMS_ORDER_BIG converts, while MMS_ORDER_LITTLE and other values do not.
bool CollectionTagInfo::isEndianConvert(u8 mode)
{
    const bool hostBig = CommonFunction::isBigEndian() != 0;
    return hostBig ? mode == MMS_ORDER_LITTLE : mode == MMS_ORDER_BIG;
}

// Returns the header in host order and sets mode to tell how the image is stored. On failure
// neither output is changed. A header may claim more than the fixed size; the extra bytes are not
// read, and callers find the tags through headerLength.
u32 CollectionTagInfo::readExportTagHeader(T_EXPORT_TAG* out, u8* mode, const u8* image, u32 length)
{
    if (out == nullptr || mode == nullptr || image == nullptr || length <= 3 || std::memcmp(image, "MMS", 3) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The whole header is read, so the image must hold it and claim at least its size.
    if (length < MMS_EXPORT_HEADER_SIZE || image[3] < MMS_EXPORT_HEADER_SIZE || image[3] > length) {
        return MMS_ERR_ARGUMENT;
    }
    KLIB::ByteReader in(image, MMS_EXPORT_HEADER_SIZE);
    T_EXPORT_TAG header;
    in.readBytes(header.magic, sizeof(header.magic));
    header.headerLength = in.readU8();
    in.readBytes(header.marker, sizeof(header.marker));
    const bool hostBig = CommonFunction::isBigEndian() != 0;
    // Example: a little-endian host that meets BIG reports MMS_ORDER_BIG and reads the two lengths
    // swapped.
    if (std::memcmp(header.marker, "BIG", 3) == 0) {
        *mode = hostBig ? MMS_ORDER_HOST : MMS_ORDER_BIG;
    } else if (std::memcmp(header.marker, "LIT", 3) == 0) {
        *mode = hostBig ? MMS_ORDER_LITTLE : MMS_ORDER_HOST;
    } else {
        return MMS_ERR_ARGUMENT;
    }
    const KLIB::ByteOrder order = CommonFunction::imageOrder(*mode != MMS_ORDER_HOST);
    in.readBytes(header.projectName, sizeof(header.projectName));
    in.readBytes(header.projectVersion, sizeof(header.projectVersion));
    in.readBytes(header.digest, sizeof(header.digest));
    header.tagLength = in.readU32(order);
    header.dataLength = in.readU32(order);
    if (*mode != MMS_ORDER_HOST) {
        // The copy is in host order now, and its marker says so.
        std::memcpy(header.marker, hostBig ? kMarkerBig : kMarkerLittle, sizeof(header.marker));
    }
    *out = header;
    return 0;
}

// Tells whether two subtrees have the same content below their first tag. That tag is left out, so
// its name, data offset and array size may differ. Both sides must be in the same byte order.
bool CollectionTagInfo::isChildTagMemcmp(const u8* ourTags, u32 offset, const u8* imageTags, u32 length)
{
    u32 ourSize = 0;
    // Equal sizes are required first, which also keeps the comparison inside our own subtree.
    if (imageTags == nullptr || length < MMS_COLLECTION_TAG_SIZE ||
        klib_failed(getCollectionTagSize(&ourSize, ourTags, offset)) || ourSize != length) {
        return false;
    }
    return std::memcmp(ourTags + offset + MMS_COLLECTION_TAG_SIZE, imageTags + MMS_COLLECTION_TAG_SIZE,
                       length - MMS_COLLECTION_TAG_SIZE) == 0;
}

// Compares just the collection's own parameter tags and ignores its children. The image pointer is
// at the first parameter tag, not at the collection tag. Two empty lists match if the pointer is
// not null.
bool CollectionTagInfo::isChildPrmTagMemcmp(const u8* ourTags, u32 offset, const u8* imagePrmTags, u32 length)
{
    const u8* at = getCollectionTag(ourTags, offset);
    if (at == nullptr || imagePrmTags == nullptr) {
        return false;
    }
    T_COLLECTION_TAG tag;
    std::memcpy(&tag, at, sizeof(tag));
    if (tag.prmTagBytes != length) {
        return false;
    }
    return std::memcmp(at + MMS_COLLECTION_TAG_SIZE, imagePrmTags, length) == 0;
}

// Only the class is compared, so INT8 and INT32 agree here; a difference in width has to be seen
// from dataSize.
bool CollectionTagInfo::isSameImportDataType(const T_PARAMETER_TAG& tag, u32 type)
{
    return tag.valueClass == dataTypeConverter(type);
}

} // namespace MMS
