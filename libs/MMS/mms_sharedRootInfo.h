#pragma once
// The description of a root's memory areas that one root hands to another (copying values,
// restoring or joining a root). A memory of this system only clears it and passes it on.
#include "KLIB/ktypes.h"

namespace MMS {

class Collection;

struct sharedRootInfo {
    u32 structSize; // size of this record
    void* nodePool;
    u32 nodePoolLength;
    void* stringPool;
    u32 stringPoolLength;
    void* tagArea;
    u32 tagAreaLength;
    void* values;
    u32 valuesLength;
    void* listOrigin;   // subscriber list origin
    u32 dirtySize;      // bytes of one subscriber dirty area
    void* contextBytes; // one origin byte per dirty bit
    u32 contextLength;
    void* pluginSlots;
    char projectName[24];
    char projectVersion[12];
    u32 importFlagSize;
    // Filled when the description is narrowed to one collection of the tree.
    Collection* collection;
    u32 tagSubtreeSize;
    u32 dataBytesPerElement;
    u32 dirtyBitsPerElement;
    u32 dirtyBytesPerElement;
};

} // namespace MMS
