// Tag images. Everything read from an image stays inside [start, end): record headers must be
// whole, steps are computed in 64 bits, and data transfers are bounded by the end address.
#include "KLIB/klib_fileTag.h"

#include "KLIB/klib_base.h"

#include <cstdint>
#include <cstring>

const char gl_strNameOfEndTag[] = "END TAG";

namespace {

const u32 kStatusNotFound = 0x80000002;
const u32 kStatusEndReached = 0x80000003;
const size_t kHeaderSize = sizeof(T_KLIB_FILETAG);
const size_t kNameSize = sizeof(T_KLIB_FILETAG{}.name);

size_t paddingToFour(const u8* address)
{
    return (4 - reinterpret_cast<std::uintptr_t>(address) % 4) % 4;
}

void storeBigEndian(u8* p, u32 value)
{
    p[0] = static_cast<u8>(value >> 24);
    p[1] = static_cast<u8>(value >> 16);
    p[2] = static_cast<u8>(value >> 8);
    p[3] = static_cast<u8>(value);
}

u32 loadBigEndian(const u8* p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

T_KLIB_FILETAG readHeader(const u8* p)
{
    T_KLIB_FILETAG record;
    std::memcpy(record.name, p, kNameSize);
    // A damaged image may hold a name without terminator; the copy always has one.
    record.name[kNameSize - 1] = '\0';
    record.wordA = loadBigEndian(p + 24);
    record.wordB = loadBigEndian(p + 28);
    record.count = loadBigEndian(p + 32);
    record.size = loadBigEndian(p + 36);
    return record;
}

bool namesEqual(const char* recordName, const char* name)
{
    return klib_strncmp(recordName, name, static_cast<int>(kNameSize)) == 0;
}

// Finds the named record and the bytes a data transfer touches: element index, or the whole data
// when index is not below the count. Refuses a record whose data does not lie inside the image.
u32 locateData(u8* start, u8* end, const char* name, u32 index, u8** bytes, u64* length)
{
    u8* data = nullptr;
    T_KLIB_FILETAG record;
    u32 status = klib_fileTagFind(&data, start, end, name, &record);
    if (status != KLIB_OK) {
        return status;
    }
    u64 total = static_cast<u64>(record.count) * record.size;
    if (total > UINT32_MAX || total > static_cast<u64>(end - data)) {
        return KLIB_E_ARGUMENT;
    }
    bool oneElement = index < record.count;
    *bytes = data + (oneElement ? static_cast<u64>(index) * record.size : 0);
    *length = oneElement ? record.size : total;
    return KLIB_OK;
}

// Runs `copy` on the located bytes and the count both sides hold (at most bufferLength).
template <typename Copy>
u32 transferData(u8* start, u8* end, const char* name, u32 index, u32 bufferLength, Copy copy)
{
    u8* bytes = nullptr;
    u64 length = 0;
    u32 status = locateData(start, end, name, index, &bytes, &length);
    if (status == KLIB_OK) {
        copy(bytes, static_cast<size_t>(length < bufferLength ? length : bufferLength));
    }
    return status;
}

} // namespace

u32 klib_fileTagMake(T_KLIB_FILETAG* record, const char* name, u32 wordA, u32 wordB, u32 count, u32 size)
{
    if (record == nullptr || name == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    std::memset(record, 0, sizeof *record);
    klib_strncpy(record->name, name, static_cast<int>(kNameSize - 1));
    record->wordA = wordA;
    record->wordB = wordB;
    record->count = count;
    record->size = size;
    return KLIB_OK;
}

u32 klib_fileTagWrite(u8** next, u8* destination, const T_KLIB_FILETAG* record)
{
    T_KLIB_FILETAG endRecord;
    if (record == nullptr) {
        klib_fileTagMake(&endRecord, gl_strNameOfEndTag, 0, 0, 0, 0);
        record = &endRecord;
    }
    const void* terminator = std::memchr(record->name, '\0', kNameSize);
    if (destination == nullptr || terminator == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    size_t padding = paddingToFour(destination);
    std::memset(destination, 0, padding);
    u8* header = destination + padding;
    size_t nameLength = static_cast<size_t>(static_cast<const char*>(terminator) - record->name);
    std::memset(header, 0, kNameSize);
    std::memcpy(header, record->name, nameLength);
    storeBigEndian(header + 24, record->wordA);
    storeBigEndian(header + 28, record->wordB);
    storeBigEndian(header + 32, record->count);
    storeBigEndian(header + 36, record->size);
    if (next != nullptr) {
        *next = header + kHeaderSize;
    }
    return KLIB_OK;
}

u32 klib_fileTagFind(u8** data, u8* start, u8* end, const char* name, T_KLIB_FILETAG* out)
{
    if (start == nullptr || end == nullptr || name == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    if (start >= end) {
        return kStatusNotFound;
    }
    u64 imageSize = static_cast<u64>(end - start);
    u64 position = paddingToFour(start);
    while (position < imageSize && imageSize - position >= kHeaderSize) {
        const char* recordName = reinterpret_cast<const char*>(start + position);
        T_KLIB_FILETAG record = readHeader(start + position);
        if (record.size == 0 && namesEqual(recordName, gl_strNameOfEndTag)) {
            return kStatusEndReached;
        }
        if (namesEqual(recordName, name)) {
            if (out != nullptr) {
                *out = record;
            }
            if (data != nullptr) {
                *data = start + position + kHeaderSize;
            }
            return KLIB_OK;
        }
        u64 step = (kHeaderSize + static_cast<u64>(record.count) * record.size + 3) & ~u64{3};
        if (step >= imageSize - position) {
            break;
        }
        position += step;
    }
    return kStatusNotFound;
}

u32 klib_fileTagFindData(u8* start, u8* end, const char* name, u32 index, void* dst, u32 dstLength)
{
    if (dst == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    return transferData(start, end, name, index, dstLength,
                        [dst](u8* bytes, size_t count) { std::memcpy(dst, bytes, count); });
}

u32 klib_fileTagWriteData(u8* start, u8* end, const char* name, u32 index, const void* src, u32 srcLength)
{
    if (src == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    return transferData(start, end, name, index, srcLength,
                        [src](u8* bytes, size_t count) { std::memcpy(bytes, src, count); });
}
