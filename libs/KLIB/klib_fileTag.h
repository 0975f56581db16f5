#pragma once
// Tag images: records aligned to 4 bytes, each a 40-byte header (24-byte name, four big-endian
// words: A, B, element count, element size) followed by count x size data bytes padded with
// zeros to 4. The image ends with a record named "END TAG" whose words are 0.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

// Results of the searches besides KLIB_OK and KLIB_E_ARGUMENT.
const u32 KLIB_FILETAG_E_NOT_FOUND = 0x80000002u; // no such record before the end address
const u32 KLIB_FILETAG_E_END = 0x80000003u;       // the end record was reached first

typedef struct {
    char name[24]; // at most 23 characters, NUL-terminated, zero-padded
    u32 wordA;     // caller-defined
    u32 wordB;     // caller-defined
    u32 count;     // number of elements
    u32 size;      // bytes per element
} T_KLIB_FILETAG;

static_assert(sizeof(T_KLIB_FILETAG) == 40, "a tag record header is 40 bytes");

extern const char gl_strNameOfEndTag[]; // "END TAG"

// Zeroes the record, copies at most 23 characters of the name, stores the words in host order.
// KLIB_OK; KLIB_E_ARGUMENT for a NULL record or name.
[[nodiscard]] u32 klib_fileTagMake(T_KLIB_FILETAG* record, const char* name, u32 wordA, u32 wordB, u32 count, u32 size);

// Writes the record (NULL: the end record) at destination rounded up to 4 bytes, zeroing the
// bytes skipped; next (when given) = the address behind its 40 bytes. KLIB_OK; KLIB_E_ARGUMENT for a NULL
// destination or a name without terminator within 24 bytes (nothing written then).
[[nodiscard]] u32 klib_fileTagWrite(u8** next, u8* destination, const T_KLIB_FILETAG* record);

// Searches from start (rounded up to 4) for the record named name, never reading at or beyond
// end. Found: KLIB_OK, out (when given) = the record in host order, data (when given) = its data.
// KLIB_FILETAG_E_NOT_FOUND: not found before the end address (also for a record header cut by the
// end); KLIB_FILETAG_E_END: the end record was reached; KLIB_E_ARGUMENT: NULL start, end or name.
[[nodiscard]] u32 klib_fileTagFind(u8** data, u8* start, u8* end, const char* name, T_KLIB_FILETAG* out);

// Copies element index of the named record (element-size bytes), or its whole data when index
// is not below the count, at most dstLength bytes. The search's status, or KLIB_OK; KLIB_E_ARGUMENT for a
// NULL dst or a record whose count x size passes 32 bits or the end address.
[[nodiscard]] u32 klib_fileTagFindData(u8* start, u8* end, const char* name, u32 index, void* dst, u32 dstLength);

// The same in the other direction: writes element index, or the whole data from its start, at
// most srcLength bytes.
[[nodiscard]] u32 klib_fileTagWriteData(u8* start, u8* end, const char* name, u32 index, const void* src,
                                        u32 srcLength);
