// Finding the export image of a root inside a dump, preparing a walk, and visiting every tag.
#include <cstddef>
#include <cstring>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_DumpHeaderInfo.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Asks for both kinds of tag and never ends the walk, so one pass over a dump adds up the tags of
// its images together.
class TagCounter : public IPeekCommand {
public:
    // The base class skips collections by default; without this override they would be stepped
    // over and their count would stay 0.
    bool isCollectionSkippable() override { return false; }
    bool isParameterSkippable() override { return false; }
    bool peekCollection(const T_COLLECTION_TAG&) override
    {
        ++collections;
        return false;
    }
    bool peekParameter(const T_PARAMETER_TAG&) override
    {
        ++parameters;
        return false;
    }
    // The counts start at 0 and are not reset between images, so a second pass needs a new
    // counter.
    u32 collections = 0;
    u32 parameters = 0;
};

// Leaves collections skipped, as the base class does, and ends the walk at the first bit
// parameter.
class BitChecker : public IPeekCommand {
public:
    bool isParameterSkippable() override { return false; }
    bool peekParameter(const T_PARAMETER_TAG& tag) override
    {
        // Each parameter overwrites found. The result still holds at the end because a true value
        // is returned at once and stops the walk before another tag can replace it.
        found = DataAccessor::fromImportPrmType(tag) == MMS_TYPE_BIT;
        return found;
    }
    bool found = false;
};

// Visits the tags of one export image; true in *ended when a visitor ended the walk.
u32 peekExport(const u8* exportImage, u32 length, IPeekCommand& visitor, bool* ended)
{
    T_EXPORT_TAG header;
    u8 mode = 0;
    const u32 status = CollectionTagInfo::readExportTagHeader(&header, &mode, exportImage, length);
    if (status != MMS_OK) {
        return status;
    }
    // Must come before the next check, which subtracts headerLength from length: with length 10
    // and headerLength 16 the unsigned difference would wrap to 4294967290 and let nearly any size
    // through.
    if (length < header.headerLength) {
        return MMS_ERR_GENERIC;
    }
    // The sum is formed in 64 bits because two large 32-bit lengths could wrap to a small one and
    // pass.
    if (static_cast<u64>(header.tagLength) + header.dataLength > length - header.headerLength) {
        return MMS_ERR_MISSING;
    }
    const bool swap = mode != MMS_ORDER_HOST;
    const u8* tags = exportImage + header.headerLength;
    u32 at = 0;
    while (at < header.tagLength) {
        const u8* tag = tags + at;
        const u32 left = header.tagLength - at;
        u32 tagLength = 0;
        // A collection tag has its length in the fourth byte, hence the demand for 4 bytes before
        // tag[3] is read.
        if (left >= 4 && std::memcmp(tag, "COL", 3) == 0) {
            tagLength = tag[3];
            // A tag may not reach past the tag block. This also makes the loop end exactly at
            // tagLength, since a step is at most what is left.
            if (tagLength > left) {
                return MMS_ERR_GENERIC;
            }
            if (!visitor.isCollectionSkippable()) {
                T_COLLECTION_TAG collection;
                const u32 read = CollectionTagInfo::readCollTagInfo(&collection, tag, left, swap);
                if (read != MMS_OK) {
                    return read;
                }
                if (visitor.peekCollection(collection)) {
                    *ended = true;
                    return MMS_OK;
                }
            }
        } else {
            // A parameter tag has its length in the third byte, so 3 bytes are enough here. A
            // "COL" cut off after its letters also lands in this branch and is refused, as it does
            // not start with "PR".
            if (left < 3 || std::memcmp(tag, "PR", 2) != 0) {
                return MMS_ERR_NO_NODE;
            }
            tagLength = tag[2];
            if (tagLength > left) {
                return MMS_ERR_GENERIC;
            }
            // Skipping saves only the decoding; the length was checked above either way, since the
            // step to the next tag depends on it.
            if (!visitor.isParameterSkippable()) {
                T_PARAMETER_TAG parameter;
                const u32 read = CollectionTagInfo::readPrmTagInfo(&parameter, tag, left, swap);
                if (read != MMS_OK) {
                    return read;
                }
                if (visitor.peekParameter(parameter)) {
                    *ended = true;
                    return MMS_OK;
                }
            }
        }
        // A tag of length 0 would hold the walk in place.
        if (tagLength == 0) {
            return MMS_ERR_NO_NODE;
        }
        at += tagLength;
    }
    return MMS_OK;
}

} // namespace

// Tries to read the image as a dump first and takes it for a bare export image when that fails. In
// a dump it steps record by record from the start, since a record's position depends on the image
// lengths before it: with a first image of 100 bytes, record 1 starts at the field header size
// plus the root header size plus 100. The results point into the caller's buffer; nothing is
// copied.
u32 DataAccessor::getExportData(const u8** exportImage, u32* exportLength, const char** name, const u8* image,
                                u32 length, u32 index)
{
    if (exportImage == nullptr || exportLength == nullptr || image == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    T_DUMP_FIELD_HEADER field;
    u8 mode = 0;
    if (DumpHeaderInfo::readFieldHeader(&field, &mode, image, length) != MMS_OK) {
        if (index != 0) {
            return MMS_ERR_NOT_FOUND;
        }
        *exportImage = image;
        *exportLength = length;
        if (name != nullptr) {
            *name = nullptr;
        }
        return MMS_OK;
    }
    // Kept in 64 bits so that adding a header size and an image length cannot wrap before the
    // comparison with length.
    u64 at = MMS_DUMP_FIELD_HEADER_SIZE;
    for (u32 record = 0; record < field.rootCount; ++record) {
        // Reached when the header promises more records than the bytes hold. It also keeps length
        // - at below from going under zero.
        if (at >= length) {
            return MMS_ERR_RANGE;
        }
        T_DUMP_ROOT_HEADER header;
        const u32 status = DumpHeaderInfo::readRootHeader(&header, image + at, static_cast<u32>(length - at), mode);
        if (status != MMS_OK) {
            return status;
        }
        // The whole record must fit before its pointer is handed out, even if it is not the one
        // asked for, because the next record starts at this end.
        const u64 end = at + MMS_DUMP_ROOT_HEADER_SIZE + header.imageLength;
        if (end > length) {
            return MMS_ERR_RANGE;
        }
        if (record == index) {
            *exportImage = image + at + MMS_DUMP_ROOT_HEADER_SIZE;
            *exportLength = header.imageLength;
            if (name != nullptr) {
                *name = reinterpret_cast<const char*>(image + at + offsetof(T_DUMP_ROOT_HEADER, rootName));
            }
            return MMS_OK;
        }
        at = end;
    }
    // An index past the last record ends here, which is also what stops the open-ended loops in
    // searchExportData and peekData.
    return MMS_ERR_NOT_FOUND;
}

// Passes a null exportImage on as null so that the const overload rejects it. The cast is sound
// because the bytes found lie in the writable image given here, and *exportImage is set only on
// success.
u32 DataAccessor::getExportData(u8** exportImage, u32* exportLength, const char** name, u8* image, u32 length,
                                u32 index)
{
    const u8* found = nullptr;
    const u32 status =
        getExportData(exportImage != nullptr ? &found : nullptr, exportLength, name, image, length, index);
    if (status == MMS_OK) {
        *exportImage = const_cast<u8*>(found);
    }
    return status;
}

// A null root takes the first image, and a bare image, having no name, matches any root. With
// duplicate names the first record wins. The outputs are filled for each record looked at, so
// after a failure they may describe an image that did not match.
u32 DataAccessor::searchExportData(const u8** exportImage, u32* exportLength, const u8* image, u32 length,
                                   const char* root)
{
    if (exportImage == nullptr || exportLength == nullptr || image == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    for (u32 index = 0;; ++index) {
        const char* name = nullptr;
        const u32 status = getExportData(exportImage, exportLength, &name, image, length, index);
        if (status != MMS_OK) {
            return status;
        }
        if (root == nullptr || name == nullptr || mmsStrncmp(name, root, MMS_NAME_SIZE) == 0) {
            return MMS_OK;
        }
    }
}

u32 DataAccessor::searchExportData(u8** exportImage, u32* exportLength, u8* image, u32 length, const char* root)
{
    const u8* found = nullptr;
    const u32 status = searchExportData(exportImage != nullptr ? &found : nullptr, exportLength, image, length, root);
    if (status == MMS_OK) {
        *exportImage = const_cast<u8*>(found);
    }
    return status;
}

// Checks that header, tags and data fit the image, then decodes the root collection's tag.
// childTags points just behind that tag, where its children's tags begin. The swap flag has to be
// settled first because decoding the root tag depends on it.
u32 DataAccessor::prepareReadingCollection(const u8** childTags, T_COLLECTION_TAG* rootTag, bool* swap,
                                           const u8* exportImage, u32 length)
{
    if (childTags == nullptr || rootTag == nullptr || swap == nullptr || exportImage == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    u32 status = CollectionTagInfo::readExportTagHeader(&header, &mode, exportImage, length);
    if (status != MMS_OK) {
        return status;
    }
    if (static_cast<u64>(header.headerLength) + header.tagLength + header.dataLength > length) {
        return MMS_ERR_MISSING;
    }
    *swap = mode != MMS_ORDER_HOST;
    u32 subtree = 0;
    status = CollectionTagInfo::readCollectionSubtree(rootTag, &subtree, exportImage + header.headerLength,
                                                      header.tagLength, *swap);
    if (status != MMS_OK) {
        return status;
    }
    *childTags = exportImage + header.headerLength + MMS_COLLECTION_TAG_SIZE;
    return MMS_OK;
}

// The data block follows the tags, so it starts behind the root's parameter tags and child tags:
// with 80 and 120 bytes of them, 200 bytes after childTags. rootTag is decoded along the way and
// is handed back with the pointer.
u32 DataAccessor::getPrmArea(const u8** data, T_COLLECTION_TAG* rootTag, const u8* image, u32 length, const char* root)
{
    if (data == nullptr || rootTag == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u8* exportImage = nullptr;
    u32 exportLength = 0;
    u32 status = searchExportData(&exportImage, &exportLength, image, length, root);
    if (status != MMS_OK) {
        return status;
    }
    const u8* childTags = nullptr;
    bool swap = false;
    status = prepareReadingCollection(&childTags, rootTag, &swap, exportImage, exportLength);
    if (status != MMS_OK) {
        return status;
    }
    *data = childTags + rootTag->prmTagBytes + rootTag->childTagBytes;
    return MMS_OK;
}

// The writable twin; data found by the const overload lies in the image passed here, so dropping
// const is sound.
u32 DataAccessor::getPrmArea(u8** data, T_COLLECTION_TAG* rootTag, u8* image, u32 length, const char* root)
{
    const u8* found = nullptr;
    const u32 status = getPrmArea(data != nullptr ? &found : nullptr, rootTag, image, length, root);
    if (status == MMS_OK) {
        *data = const_cast<u8*>(found);
    }
    return status;
}

u32 DataAccessor::peekData(const u8* image, u32 length, IPeekCommand& visitor)
{
    // Checked up front because the loop below turns a failure of getExportData into MMS_OK, which
    // would make a missing image look like an empty one.
    if (image == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    for (u32 index = 0;; ++index) {
        const u8* exportImage = nullptr;
        u32 exportLength = 0;
        if (getExportData(&exportImage, &exportLength, nullptr, image, length, index) != MMS_OK) {
            return MMS_OK;
        }
        bool ended = false;
        const u32 status = peekExport(exportImage, exportLength, visitor, &ended);
        // A visitor's request to stop comes with MMS_OK, so ended has to be tested too, or the
        // walk would go on with the next image.
        if (status != MMS_OK || ended) {
            return status;
        }
    }
}

// Either output may be null. Both stay untouched on failure, so a partial count is not handed out.
u32 DataAccessor::countNodeTags(u32* collections, u32* parameters, const u8* image, u32 length)
{
    TagCounter counter;
    const u32 status = peekData(image, length, counter);
    if (status != MMS_OK) {
        return status;
    }
    if (collections != nullptr) {
        *collections = counter.collections;
    }
    if (parameters != nullptr) {
        *parameters = counter.parameters;
    }
    return MMS_OK;
}

// False also covers a walk that failed before it met a bit parameter. Tags behind the first bit
// parameter are not looked at.
bool DataAccessor::containsBitParameter(const u8* image, u32 length)
{
    BitChecker checker;
    return peekData(image, length, checker) == MMS_OK && checker.found;
}

} // namespace MMS
