/*
 * Builds, converts and reads the two header kinds of a dump and finds a root's record by name. A
 * writer prepares a header, fills it in host order and calls adjustEndian() last, since that may
 * leave the number in foreign order. On the reading side, searchRootHeader() takes the byte order
 * from readFieldHeader(), then steps from record to record with readRootHeader() and
 * isWholeRecord(). The methods keep no state; everything passes through their arguments.
 */
#include "MMS/mms_DumpHeaderInfo.h"

#include <cstring>

#include "KLIB/kbytes.h"
#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Only three characters of a magic are copied, because the header length takes the fourth byte.
// The markers are copied and compared with their terminating zero.
const char kFieldMagic[] = "MDF";
const char kRootMagic[] = "MDR";
const char kBigMarker[] = "BIG";
const char kLittleMarker[] = "LIT";

bool hostIsBig()
{
    return CommonFunction::isBigEndian() != 0;
}

// The mode whose order differs from the host's: 2 on a little-endian host, 1 on a big one.
bool foreignMode(u8 mode)
{
    // Host mode 0 matches neither order, so it is never foreign.
    return hostIsBig() ? mode == MMS_ORDER_LITTLE : mode == MMS_ORDER_BIG;
}

void swap32(u32* value)
{
    CommonFunction::swapEndian(value, sizeof(*value));
}

// A stored name may fill its field without a terminator, hence the bounded lengths. Comparing
// lengths first keeps "AB" from matching "ABC".
bool sameRootName(const char* field, const char* name)
{
    const u32 length = mmsStrnlen(field, MMS_NAME_SIZE);
    return length == mmsStrnlen(name, MMS_NAME_SIZE) && std::memcmp(field, name, length) == 0;
}

} // namespace

u32 DumpHeaderInfo::prepareFieldHeader(T_DUMP_FIELD_HEADER* header)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memset(header, 0, sizeof(*header));
    std::memcpy(header->magic, kFieldMagic, sizeof(header->magic));
    header->headerLength = MMS_DUMP_FIELD_HEADER_SIZE;
    return 0;
}

// Both fields are cleared first, so a null argument leaves its field empty and a shorter text
// leaves no remains of an earlier one. Copying at most size - 1 bytes keeps a final zero.
u32 DumpHeaderInfo::setProductInfo(T_DUMP_FIELD_HEADER* header, const char* name, const char* version)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memset(header->productName, 0, sizeof(header->productName));
    std::memset(header->productVersion, 0, sizeof(header->productVersion));
    if (name != nullptr) {
        std::memcpy(header->productName, name, mmsStrnlen(name, sizeof(header->productName) - 1));
    }
    if (version != nullptr) {
        std::memcpy(header->productVersion, version, mmsStrnlen(version, sizeof(header->productVersion) - 1));
    }
    return 0;
}

// Expects the root count in host order and must run once: a second call with a foreign mode would
// swap the count back while the marker still names the foreign order. On a little-endian host,
// mode 2 turns a count of 3 into the bytes 00 00 00 03 with marker "BIG".
u32 DumpHeaderInfo::adjustEndian(T_DUMP_FIELD_HEADER* header, u8 mode)
{
    if (header == nullptr || mode > MMS_ORDER_BIG) {
        return MMS_ERR_ARGUMENT;
    }
    if (mode == MMS_ORDER_HOST) {
        // The marker has to name a concrete order, so host mode is resolved first.
        mode = hostIsBig() ? MMS_ORDER_BIG : MMS_ORDER_LITTLE;
    }
    if (foreignMode(mode)) {
        swap32(&header->rootCount);
    }
    std::memcpy(header->marker, mode == MMS_ORDER_BIG ? kBigMarker : kLittleMarker, sizeof(header->marker));
    return 0;
}

// Turns the count and the marker over together, whatever the host's order, so two calls restore
// the header.
u32 DumpHeaderInfo::swapEndian(T_DUMP_FIELD_HEADER* header)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    swap32(&header->rootCount);
    if (std::memcmp(header->marker, kBigMarker, sizeof(header->marker)) == 0) {
        std::memcpy(header->marker, kLittleMarker, sizeof(header->marker));
    } else if (std::memcmp(header->marker, kLittleMarker, sizeof(header->marker)) == 0) {
        std::memcpy(header->marker, kBigMarker, sizeof(header->marker));
    }
    return 0;
}

u32 DumpHeaderInfo::readFieldHeader(T_DUMP_FIELD_HEADER* out, u8* mode, const void* dump, u32 length)
{
    // Eight bytes are the least that hold the magic, the header length and the marker, which are
    // compared before anything is copied.
    if (out == nullptr || mode == nullptr || dump == nullptr || length <= 7) {
        return MMS_ERR_ARGUMENT;
    }
    const u8* bytes = static_cast<const u8*>(dump);
    const bool big = std::memcmp(bytes + 4, kBigMarker, sizeof(kBigMarker)) == 0;
    const bool little = std::memcmp(bytes + 4, kLittleMarker, sizeof(kLittleMarker)) == 0;
    if (std::memcmp(bytes, kFieldMagic, 3) != 0 || (!big && !little)) {
        return MMS_ERR_ARGUMENT;
    }
    const u8 dumpMode = big ? MMS_ORDER_BIG : MMS_ORDER_LITTLE;
    const bool foreign = foreignMode(dumpMode);
    // A header cut short reads as if zero-filled to its size.
    u8 image[MMS_DUMP_FIELD_HEADER_SIZE] = {};
    // With a 20-byte dump, the first 12 bytes of the product name survive and the root count reads
    // as 0.
    std::memcpy(image, bytes, length < sizeof(image) ? length : sizeof(image));
    KLIB::ByteReader in(image, sizeof(image));
    in.readBytes(out->magic, sizeof(out->magic));
    // Taken over as found; searchRootHeader() checks it before stepping by it.
    out->headerLength = in.readU8();
    in.readBytes(out->marker, sizeof(out->marker));
    in.readBytes(out->productName, sizeof(out->productName));
    in.readBytes(out->productVersion, sizeof(out->productVersion));
    out->rootCount = in.readU32(CommonFunction::imageOrder(foreign));
    if (foreign) {
        // The copy is in host order now, and its marker says so.
        std::memcpy(out->marker, big ? kLittleMarker : kBigMarker, sizeof(out->marker));
        *mode = dumpMode;
    } else {
        *mode = MMS_ORDER_HOST;
    }
    return 0;
}

u32 DumpHeaderInfo::prepareRootHeader(T_DUMP_ROOT_HEADER* header)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memset(header, 0, sizeof(*header));
    std::memcpy(header->magic, kRootMagic, sizeof(header->magic));
    header->headerLength = MMS_DUMP_ROOT_HEADER_SIZE;
    return 0;
}

// A root header has no marker, so host mode needs no resolving and simply changes nothing. The
// mode must be the one given to the field header, as readers rely on that marker.
u32 DumpHeaderInfo::adjustEndian(T_DUMP_ROOT_HEADER* header, u8 mode)
{
    if (header == nullptr || mode > MMS_ORDER_BIG) {
        return MMS_ERR_ARGUMENT;
    }
    if (foreignMode(mode)) {
        swap32(&header->imageLength);
    }
    return 0;
}

u32 DumpHeaderInfo::swapEndian(T_DUMP_ROOT_HEADER* header)
{
    if (header == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    swap32(&header->imageLength);
    return 0;
}

u32 DumpHeaderInfo::readRootHeader(T_DUMP_ROOT_HEADER* out, const void* data, u32 length, u8 mode)
{
    // Four bytes cover the magic and the header length; whatever else is missing reads as zero.
    if (out == nullptr || data == nullptr || length <= 3) {
        return MMS_ERR_ARGUMENT;
    }
    // A header cut short reads as if zero-filled to its size.
    u8 image[MMS_DUMP_ROOT_HEADER_SIZE] = {};
    std::memcpy(image, data, length < sizeof(image) ? length : sizeof(image));
    KLIB::ByteReader in(image, sizeof(image));
    in.readBytes(out->magic, sizeof(out->magic));
    out->headerLength = in.readU8();
    in.readBytes(out->rootName, sizeof(out->rootName));
    out->imageLength = in.readU32(CommonFunction::imageOrder(foreignMode(mode)));
    return 0;
}

// The sum is made in 64 bits: a header length of 32 and an image length of 0xFFFFFFF0 would wrap
// to 16 in 32 bits and seem to fit.
bool DumpHeaderInfo::isWholeRecord(const T_DUMP_ROOT_HEADER& header, u32 length)
{
    return header.headerLength >= MMS_DUMP_ROOT_HEADER_SIZE &&
           static_cast<u64>(header.headerLength) + header.imageLength <= length;
}

u32 DumpHeaderInfo::searchRootHeader(const u8** found, T_DUMP_ROOT_HEADER* out, const void* dump, u32 length, u32 count,
                                     const char* name, u8 mode)
{
    if (found == nullptr || out == nullptr || dump == nullptr || length == 0 || name == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    KLIB::ByteReader walk(dump, length);
    T_DUMP_FIELD_HEADER field;
    u8 fieldMode = 0;
    // Failure here is no error: the data is then taken as bare root records from its first byte,
    // in the caller's mode. MMS_DUMP_MODE_FROM_HEADER has no header to draw on in that case and
    // reads as host order.
    if (!klib_failed(readFieldHeader(&field, &fieldMode, dump, length))) {
        if (field.headerLength < MMS_DUMP_FIELD_HEADER_SIZE || length < field.headerLength) {
            return MMS_ERR_ARGUMENT;
        }
        // Steps by the stored length, not by 48, so a longer field header is passed over whole.
        walk.skip(field.headerLength);
        if (mode == MMS_DUMP_MODE_FROM_HEADER) {
            mode = fieldMode;
        }
    }
    for (u32 passed = 0; count == 0 || passed < count; ++passed) {
        const u32 rest = static_cast<u32>(walk.remaining());
        T_DUMP_ROOT_HEADER header;
        // A record must lie wholly inside the dump and take at least its header's room, so the
        // walk always moves on.
        if (klib_failed(readRootHeader(&header, walk.current(), rest, mode)) || rest < MMS_DUMP_ROOT_HEADER_SIZE ||
            !isWholeRecord(header, rest)) {
            return MMS_ERR_NOT_FOUND;
        }
        if (sameRootName(header.rootName, name)) {
            *found = walk.current();
            *out = header;
            return 0;
        }
        // The whole-record test above keeps this step inside the dump. A record at offset 48 with
        // a 32-byte header and a 100-byte image puts the next one at 180.
        walk.skip(static_cast<size_t>(header.headerLength) + header.imageLength);
        if (walk.atEnd()) {
            return MMS_ERR_NOT_FOUND;
        }
    }
    return MMS_ERR_NOT_FOUND;
}

} // namespace MMS
