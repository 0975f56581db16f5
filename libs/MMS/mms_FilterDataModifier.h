#pragma once
// Edits filter images in place: export images (or dumps of them) whose data block is a mask, a
// non-zero byte (a set bit for bit parameters) protecting that value from an import. Marks or
// unmarks a whole root or one addressed area, and merges one filter into another root by root.
#include "MMS/mms_Types.h"

namespace MMS {

// Combines a source data block into a target data block byte by byte.
class IFilterMergeCommand {
public:
    virtual ~IFilterMergeCommand() {}
    virtual u32 execute(u8* target, const u8* source, u32 length) = 0;
};

class FilterDataModifier {
public:
    virtual ~FilterDataModifier() {}

    static u32 allSet(u8* image, u32 length, const char* root);
    static u32 allClear(u8* image, u32 length, const char* root);
    // A null path addresses the whole root.
    static u32 set(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n, const char* root);
    static u32 clear(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n, const char* root);
    static u32 setFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth, const char* root);
    static u32 clearFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth, const char* root);

    // Root by root: 0, or 0x100 when some root's merge failed and 0x200 when some root of the
    // target has no counterpart in the source.
    static u32 addFilters(u8* image, u32 length, const u8* source, u32 sourceLength);
    static u32 orFilters(u8* image, u32 length, const u8* source, u32 sourceLength);
    static u32 mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength, IFilterMergeCommand& command);
    // One root; both images must have its structure (MMS_ERR_ARGUMENT otherwise, nothing changed).
    static u32 mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength, const char* root,
                            IFilterMergeCommand& command);
};

} // namespace MMS
