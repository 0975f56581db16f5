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
    [[nodiscard]] virtual u32 execute(u8* target, const u8* source, u32 length) = 0;
};

class FilterDataModifier {
public:
    virtual ~FilterDataModifier() {}

    [[nodiscard]] static u32 allSet(u8* image, u32 length, const char* root);
    [[nodiscard]] static u32 allClear(u8* image, u32 length, const char* root);
    // A null path addresses the whole root.
    [[nodiscard]] static u32 set(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n,
                                 const char* root);
    [[nodiscard]] static u32 clear(u8* image, u32 length, const char* text, u32 textLength, const u32* ch, u32 n,
                                   const char* root);
    [[nodiscard]] static u32 setFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth,
                                     const char* root);
    [[nodiscard]] static u32 clearFast(u8* image, u32 length, const u32* addr, const u32* ch, u32 depth,
                                       const char* root);

    // Flag bits of the root-by-root merges.
    static constexpr u32 MERGE_FAILED = 0x100;   // some root's merge failed
    static constexpr u32 NO_COUNTERPART = 0x200; // some root of the target has none in the source

    // Root by root: MMS_OK, or MERGE_FAILED and NO_COUNTERPART as they happened.
    [[nodiscard]] static u32 addFilters(u8* image, u32 length, const u8* source, u32 sourceLength);
    [[nodiscard]] static u32 orFilters(u8* image, u32 length, const u8* source, u32 sourceLength);
    [[nodiscard]] static u32 mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength,
                                          IFilterMergeCommand& command);
    // One root; both images must have its structure (MMS_ERR_ARGUMENT otherwise, nothing changed). A
    // failing command's status is the result.
    [[nodiscard]] static u32 mergeFilters(u8* image, u32 length, const u8* source, u32 sourceLength, const char* root,
                                          IFilterMergeCommand& command);
};

} // namespace MMS
