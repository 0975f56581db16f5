// Tag images. Everything read from an image stays inside [start, end): record headers must be
// whole, steps are computed in 64 bits, and data transfers are bounded by the end address.
#include "KLIB/klib_fileTag.h"

#include "KLIB/kbytes.h"
#include "KLIB/klib_base.h"

#include <cstdint>
#include <cstring>

const char gl_strNameOfEndTag[] = "END TAG";

namespace {

const size_t kHeaderSize = sizeof(T_KLIB_FILETAG);
const size_t kNameSize = sizeof(T_KLIB_FILETAG{}.name);

size_t paddingToFour(const u8* address)
{
    return (4 - reinterpret_cast<std::uintptr_t>(address) % 4) % 4;
}

// Reads the 40-byte header at the reader's position (which the caller checked is whole).
T_KLIB_FILETAG readHeader(KLIB::ByteReader& image)
{
    T_KLIB_FILETAG record;
    image.readBytes(record.name, kNameSize);
    // A damaged image may hold a name without terminator; the copy always has one.
    record.name[kNameSize - 1] = '\0';
    record.wordA = image.readU32BE();
    record.wordB = image.readU32BE();
    record.count = image.readU32BE();
    record.size = image.readU32BE();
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
    (void)klib_strncpy(record->name, name, static_cast<int>(kNameSize - 1)); // longer names are cut by design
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
        (void)klib_fileTagMake(&endRecord, gl_strNameOfEndTag, 0, 0, 0, 0); // record and name are set
        record = &endRecord;
    }
    const void* terminator = std::memchr(record->name, '\0', kNameSize);
    if (destination == nullptr || terminator == nullptr) {
        return KLIB_E_ARGUMENT;
    }
    size_t padding = paddingToFour(destination);
    std::memset(destination, 0, padding);
    u8* header = destination + padding;
    KLIB::ByteWriter out(header, kHeaderSize);
    out.writeFixedText(record->name, kNameSize);
    out.writeU32BE(record->wordA);
    out.writeU32BE(record->wordB);
    out.writeU32BE(record->count);
    out.writeU32BE(record->size);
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
        return KLIB_FILETAG_E_NOT_FOUND;
    }
    KLIB::ByteReader image(start, static_cast<size_t>(end - start));
    image.skip(paddingToFour(start));
    while (image.has(kHeaderSize)) {
        const char* recordName = reinterpret_cast<const char*>(image.current());
        T_KLIB_FILETAG record = readHeader(image);
        if (record.size == 0 && namesEqual(recordName, gl_strNameOfEndTag)) {
            return KLIB_FILETAG_E_END;
        }
        if (namesEqual(recordName, name)) {
            if (out != nullptr) {
                *out = record;
            }
            if (data != nullptr) {
                *data = start + image.position();
            }
            return KLIB_OK;
        }
        // The next record starts behind the data, padded to 4; one at or past the end means none.
        u64 dataStep = (static_cast<u64>(record.count) * record.size + 3) & ~u64{3};
        if (dataStep >= image.remaining()) {
            break;
        }
        image.skip(static_cast<size_t>(dataStep));
    }
    return KLIB_FILETAG_E_NOT_FOUND;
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
