/*
 * Changes mask bytes inside export images without resizing them. Marking goes through DataAccessor
 * with the value 1 or 0 and the mask set type. Merging walks the roots of the target image, looks
 * up the root of the same name in the source, and runs a command object over the two data blocks.
 * Before the command runs, both roots are located and their tag bytes compared, because it
 * combines bytes purely by position.
 */
#include "MMS/mms_FilterDataModifier.h"

#include <cstring>

#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_ExportDataAnalyzer.h"

namespace MMS {

namespace {

// Adds byte by byte without carry into the next byte. The sum is cut to eight bits, so 200 + 100
// stores 44.
class AddCommand : public IFilterMergeCommand {
public:
    u32 execute(u8* target, const u8* source, u32 length) override
    {
        for (u32 i = 0; i < length; ++i) {
            target[i] = static_cast<u8>(target[i] + source[i]);
        }
        return MMS_OK;
    }
};

// Keeps bits set on either side, so 0x01 and 0x04 give 0x05. Repeating the merge with the same
// source changes nothing more.
class OrCommand : public IFilterMergeCommand {
public:
    u32 execute(u8* target, const u8* source, u32 length) override
    {
        for (u32 i = 0; i < length; ++i) {
            target[i] = static_cast<u8>(target[i] | source[i]);
        }
        return MMS_OK;
    }
};

u32 mark(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n, const char* root, int value)
{
    // SETTYPE_MASK makes this a mask write, with the int wrapped in a KVariant.
    return DataAccessor::setPrm(KVariant(value), image, length, root, text, textLength, ch, n, SETTYPE_MASK);
}

u32 markFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 n, const char* root, int value)
{
    return DataAccessor::setPrmFast(KVariant(value), image, length, root, addr, ch, n, SETTYPE_MASK);
}

// The named root's data block, its "COL" tag and its tag bytes; the block holds the root element.
struct RootArea {
    // Both pointers lead into the caller's image, so a RootArea is valid only as long as that
    // image is.
    const u8* data;
    const u8* childTags;
    T_COLLECTION_TAG tag;
};

u32 locateRoot(RootArea* area, const u8* image, u32 length, const char* root)
{
    // A dump can hold several exports, so the search first narrows the image to the one for this
    // root.
    const u8* exportImage = nullptr;
    u32 exportLength = 0;
    u32 status = DataAccessor::searchExportData(&exportImage, &exportLength, image, length, root);
    if (status != MMS_OK) {
        return status;
    }
    bool swap = false;
    status = DataAccessor::prepareReadingCollection(&area->childTags, &area->tag, &swap, exportImage, exportLength);
    if (status != MMS_OK) {
        return status;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    status = ExportDataAnalyzer::readExportTagHeader(&header, &mode, exportImage, exportLength);
    if (status != MMS_OK) {
        return status;
    }
    // The collection's data size must fit the length in the export header. A size of 64 against a
    // length of 48 is refused, so the merge does not run on a block larger than the header
    // declares.
    if (area->tag.dataSize > header.dataLength) {
        return MMS_ERR_ARGUMENT;
    }
    // The data follows both tag tables: with 24 and 16 tag bytes it starts 40 bytes after
    // childTags.
    area->data = area->childTags + area->tag.prmTagBytes + area->tag.childTagBytes;
    return MMS_OK;
}

bool sameStructure(const RootArea& a, const RootArea& b)
{
    // The sizes are compared first, so memcmp runs only when both tables have the same length.
    // Equal data sizes let one length serve both blocks.
    return a.tag.prmTagBytes == b.tag.prmTagBytes && a.tag.childTagBytes == b.tag.childTagBytes &&
           a.tag.dataSize == b.tag.dataSize &&
           std::memcmp(a.childTags, b.childTags, a.tag.prmTagBytes + a.tag.childTagBytes) == 0;
}

} // namespace

u32 FilterDataModifier::allSet(u8* image, u32 length, const char* root)
{
    // The null path with zero lengths selects the whole root.
    return mark(image, length, nullptr, 0, nullptr, 0, root, 1);
}

u32 FilterDataModifier::allClear(u8* image, u32 length, const char* root)
{
    return mark(image, length, nullptr, 0, nullptr, 0, root, 0);
}

u32 FilterDataModifier::set(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n,
                            const char* root)
{
    return mark(image, length, text, textLength, ch, n, root, 1);
}

u32 FilterDataModifier::clear(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n,
                              const char* root)
{
    return mark(image, length, text, textLength, ch, n, root, 0);
}

u32 FilterDataModifier::setFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth, const char* root)
{
    return markFast(image, length, addr, ch, depth, root, 1);
}

u32 FilterDataModifier::clearFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth, const char* root)
{
    return markFast(image, length, addr, ch, depth, root, 0);
}

u32 FilterDataModifier::addFilters(u8* image, u32 length, const u8* source, u32 sourceLength)
{
    AddCommand command;
    return mergeFilters(image, length, source, sourceLength, command);
}

u32 FilterDataModifier::orFilters(u8* image, u32 length, const u8* source, u32 sourceLength)
{
    OrCommand command;
    return mergeFilters(image, length, source, sourceLength, command);
}

u32 FilterDataModifier::mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength,
                                     IFilterMergeCommand& command)
{
    u32 result = MMS_OK;
    for (u32 index = 0;; ++index) {
        const u8* exportImage = nullptr;
        u32 exportLength = 0;
        const char* name = nullptr;
        // There is no root count; the first index that yields no export ends the loop. An image
        // without any gives MMS_OK.
        if (DataAccessor::getExportData(&exportImage, &exportLength, &name, image, length, index) != MMS_OK) {
            return result;
        }
        // The name points into the target's dump record; a copy keeps it a terminated text.
        char rootName[MMS_NAME_SIZE + 1] = {};
        if (name != nullptr) {
            std::memcpy(rootName, name, MMS_NAME_SIZE);
        }
        const char* root = name != nullptr ? rootName : nullptr;
        const u8* counterpart = nullptr;
        u32 counterpartLength = 0;
        if (DataAccessor::searchExportData(&counterpart, &counterpartLength, source, sourceLength, root) != MMS_OK) {
            // A missing counterpart is recorded and the walk goes on. If another root also fails
            // to merge, the result is 0x200 | 0x100 = 0x300.
            result |= NO_COUNTERPART;
            continue;
        }
        if (klib_failed(mergeFilters(image, length, source, sourceLength, root, command))) {
            result |= MERGE_FAILED;
        }
    }
}

u32 FilterDataModifier::mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength, const char* root,
                                     IFilterMergeCommand& command)
{
    RootArea target;
    RootArea from;
    // Both roots are located before anything is written, so a mismatch leaves the target
    // unchanged.
    const u32 targetStatus = locateRoot(&target, image, length, root);
    const u32 sourceStatus = locateRoot(&from, source, sourceLength, root);
    if (targetStatus != MMS_OK || sourceStatus != MMS_OK || !sameStructure(target, from)) {
        return MMS_ERR_ARGUMENT;
    }
    // A command that fails is the merge's failure; otherwise the roots' status.
    const u32 merged = command.execute(const_cast<u8*>(target.data), from.data, target.tag.dataSize);
    // A positive command status is not passed on; only a failing one replaces the roots' status.
    return klib_failed(merged) ? merged : (targetStatus | sourceStatus);
}

} // namespace MMS
