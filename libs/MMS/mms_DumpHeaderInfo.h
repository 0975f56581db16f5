#pragma once
// Dumps: all roots of a memory in one byte block. A 48-byte field header ("MDF"), then per root a
// 32-byte root header ("MDR") and the root's whole export image. The u32 fields of both headers
// are in the order named by the field header's marker ("BIG" or "LIT"). Everything read from a
// dump is bounded by the dump's length.
#include "MMS/mms_Types.h"

namespace MMS {

struct T_DUMP_FIELD_HEADER {
    char magic[3];   // "MDF"
    u8 headerLength; // 48
    char marker[4];  // "BIG" or "LIT" and a zero byte
    char productName[24];
    char productVersion[12];
    u32 rootCount;
};

struct T_DUMP_ROOT_HEADER {
    char magic[3];   // "MDR"
    u8 headerLength; // 32
    char rootName[24];
    u32 imageLength;
};

static_assert(sizeof(T_DUMP_FIELD_HEADER) == 48, "field header layout");
static_assert(sizeof(T_DUMP_ROOT_HEADER) == 32, "root header layout");

constexpr u32 MMS_DUMP_FIELD_HEADER_SIZE = 48;
constexpr u32 MMS_DUMP_ROOT_HEADER_SIZE = 32;
// Mode argument of searchRootHeader: take the mode from the dump's field header.
constexpr u8 MMS_DUMP_MODE_FROM_HEADER = 255;

class DumpHeaderInfo {
public:
    virtual ~DumpHeaderInfo() {}

    [[nodiscard]] static u32 prepareFieldHeader(T_DUMP_FIELD_HEADER* header);
    // Names of 24 or more characters are cut to 23, versions of 12 or more to 11.
    [[nodiscard]] static u32 setProductInfo(T_DUMP_FIELD_HEADER* header, const char* name, const char* version);
    // Mode 0 host order, 1 little-endian, 2 big-endian: sets the marker and swaps the root count
    // when the mode is not the host's order.
    [[nodiscard]] static u32 adjustEndian(T_DUMP_FIELD_HEADER* header, u8 mode);
    [[nodiscard]] static u32 swapEndian(T_DUMP_FIELD_HEADER* header);
    // Copies the header (at most 48 bytes, no more than length) into host order; mode out 0 when
    // the dump is in host order, else 1 ("LIT") or 2 ("BIG").
    [[nodiscard]] static u32 readFieldHeader(T_DUMP_FIELD_HEADER* out, u8* mode, const void* dump, u32 length);

    [[nodiscard]] static u32 prepareRootHeader(T_DUMP_ROOT_HEADER* header);
    [[nodiscard]] static u32 adjustEndian(T_DUMP_ROOT_HEADER* header, u8 mode);
    [[nodiscard]] static u32 swapEndian(T_DUMP_ROOT_HEADER* header);
    // Copies a root header (at most 32 bytes, no more than length), the image length in host
    // order for a dump of the given mode.
    [[nodiscard]] static u32 readRootHeader(T_DUMP_ROOT_HEADER* out, const void* data, u32 length, u8 mode);
    // Finds the whole record of the named root among at most count records (0: no limit) of a
    // dump, or of a run of root records without field header; MMS_ERR_NOT_FOUND when there is none.
    [[nodiscard]] static u32 searchRootHeader(const u8** found, T_DUMP_ROOT_HEADER* out, const void* dump, u32 length,
                                              u32 count, const char* name, u8 mode);
    // Whether a record whose header was read from data of the given length lies wholly inside.
    static bool isWholeRecord(const T_DUMP_ROOT_HEADER& header, u32 length);
};

} // namespace MMS
