#pragma once
// Byte layouts of an export image: the 88-byte "MMS" header, the 48-byte "COL" collection tag and
// the 32-byte "PR" parameter tag. Multi-byte fields are in the byte order the header's marker
// names. Images are read through memcpy into these records, never by casting into the image.
#include "KLIB/ktypes.h"

namespace MMS {

struct T_EXPORT_TAG {
    char magic[3];   // "MMS"
    u8 headerLength; // 88
    char marker[4];  // "BIG" or "LIT" and a zero byte
    char projectName[24];
    char projectVersion[12];
    char digest[36]; // MD5 of the tag block: 32 hex digits and 4 zero bytes
    u32 tagLength;
    u32 dataLength;
};

struct T_COLLECTION_TAG {
    char magic[3]; // "COL"
    u8 length;     // 48
    char name[24];
    u32 prmTagBytes;   // 32 per parameter
    u32 childTagBytes; // the child collections' tag subtrees
    u32 dataOffset;    // element 0 inside the parent's element
    u32 dataSize;      // bytes per element
    u32 arraySize;
};

struct T_PARAMETER_TAG {
    char magic[2]; // "PR"
    u8 length;     // 32
    u8 valueClass; // 0 text, 1 signed, 2 unsigned or bit, 3 float
    u16 dataSize;  // bytes per element; 0 for bits
    u16 arraySize;
    char name[24];
};

static_assert(sizeof(T_EXPORT_TAG) == 88, "export header is 88 bytes");
static_assert(sizeof(T_COLLECTION_TAG) == 48, "collection tag is 48 bytes");
static_assert(sizeof(T_PARAMETER_TAG) == 32, "parameter tag is 32 bytes");

const u32 MMS_EXPORT_HEADER_SIZE = 88;
const u32 MMS_COLLECTION_TAG_SIZE = 48;
const u32 MMS_PARAMETER_TAG_SIZE = 32;
// Nesting a definition can have is far below this; deeper images are damaged or crafted.
const u32 MMS_MAX_TAG_NESTING = 16;

// A bit parameter's tag: unsigned class and no width.
inline bool isBitParameterTag(const T_PARAMETER_TAG& tag)
{
    return tag.dataSize == 0 && tag.valueClass == 2;
}

} // namespace MMS
