// Taking parameter values over from an export image. The caller hands the image bytes that belong
// to this parameter and how many there are; a run that does not fit them is passed over.
#include <cstring>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_Parameter.h"

namespace MMS {

namespace {

// Bits count from the lowest bit of each byte upward, so bit 10 is bit 2 of byte 1. The position
// has 64 bits because callers add an index to a 32-bit start.
u32 readBit(const u8* bytes, u64 bit)
{
    return (bytes[bit / 8] >> (bit % 8)) & 1u;
}

void writeBit(u8* bytes, u64 bit, u32 value)
{
    const u8 mask = static_cast<u8>(1u << (bit % 8));
    bytes[bit / 8] = value != 0 ? static_cast<u8>(bytes[bit / 8] | mask) : static_cast<u8>(bytes[bit / 8] & ~mask);
}

} // namespace

// The filter is laid out like the element's data, so the same offsets address both. One nonzero
// byte protects the whole value: a 4-byte element under mask bytes 0, 0, 1, 0 is kept entirely.
// Without a filter nothing is protected.
bool Parameter::elementProtected(const u8* filter, u32 channel) const
{
    if (filter == nullptr) {
        return false;
    }
    if (m_type == MMS_TYPE_BIT) {
        return readBit(filter + m_data.offset, static_cast<u64>(m_bitPosition) + channel) != 0;
    }
    const u8* mask = filter + m_data.offset + static_cast<u64>(channel) * m_data.size;
    for (u32 i = 0; i < m_data.size; ++i) {
        if (mask[i] != 0) {
            return true;
        }
    }
    return false;
}

// Chooses between a raw copy and a conversion. MMS_CHANGED means at least one element took a new
// value; 0 means none did, also when the value class differs or the run is too short. Only an
// unreadable tag gives a failure status.
u32 Parameter::importDataEx(u8 origin, const u8* tag, u32 tagLength, const u8* source, u32 sourceLength, u8* data,
                            const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8*,
                            u32 sourceBitPosition) const
{
    if (tag == nullptr || source == nullptr || data == nullptr || holder == nullptr || originBytes == nullptr) {
        return 0;
    }
    T_PARAMETER_TAG image;
    const u32 status = CollectionTagInfo::readPrmTagInfo(&image, tag, tagLength, false);
    if (klib_failed(status)) {
        return status;
    }
    if ((sourceLength == 0 && image.dataSize != 0) || image.valueClass != valueClass()) {
        return 0;
    }
    // Width 0 stands for bits and counts as a width here, so an image bit meant for an integer is
    // converted too. Equal widths are copied raw, without the limitChecker call.
    if (image.dataSize != m_data.size) {
        return sizeDiffCopyData(origin, image, source, sourceLength, data, filter, holder, dirtyBase, originBytes,
                                sourceBitPosition);
    }
    // Only elements both sides have are taken: an image array of 3 leaves the fourth and later
    // local elements as they were.
    const u32 count = image.arraySize < m_arraySize ? image.arraySize : m_arraySize;
    u32 result = 0;
    if (m_data.size == 0) {
        // Bits, taken one by one from the image's bit position.
        if (static_cast<u64>(sourceBitPosition) + count > static_cast<u64>(sourceLength) * 8) {
            return 0;
        }
        u8* local = data + m_data.offset;
        for (u32 i = 0; i < count; ++i) {
            const u32 value = readBit(source, static_cast<u64>(sourceBitPosition) + i);
            const u64 localBit = static_cast<u64>(m_bitPosition) + i;
            // Equal values are skipped before the write, so they leave the dirty bit and origin
            // byte alone.
            if (value == readBit(local, localBit) || elementProtected(filter, i)) {
                continue;
            }
            writeBit(local, localBit, value);
            markElement(i, origin, holder, dirtyBase, originBytes);
            result |= MMS_CHANGED;
        }
        return result;
    }
    // The whole run must fit or none of it is taken: 3 elements of 4 bytes need 12, so 11 bytes
    // change nothing.
    if (static_cast<u64>(count) * m_data.size > sourceLength) {
        return 0;
    }
    for (u32 i = 0; i < count; ++i) {
        const u8* from = source + static_cast<u64>(i) * m_data.size;
        u8* to = data + m_data.offset + static_cast<u64>(i) * m_data.size;
        // Compares bytes, not values: 0.0f and -0.0f count as different, and so do strings that
        // differ only behind their terminator.
        if (std::memcmp(from, to, m_data.size) == 0 || elementProtected(filter, i)) {
            continue;
        }
        std::memcpy(to, from, m_data.size);
        markElement(i, origin, holder, dirtyBase, originBytes);
        result |= MMS_CHANGED;
    }
    return result;
}

// Widens one image element to a 32-bit variant or a text, going by the image's width. False means
// this class and width cannot be read, and the caller skips the element.
bool Parameter::readSourceElement(KVariant* out, const T_PARAMETER_TAG& tag, const u8* source, u32 index,
                                  u32 sourceBitPosition) const
{
    const u8* element = source + static_cast<u64>(index) * tag.dataSize;
    switch (tag.valueClass) {
    case MMS_CLASS_SIGNED:
        if (tag.dataSize == 1) {
            // memcpy puts no alignment demand on the image bytes, and the signed type keeps the
            // sign: byte 0xFF becomes -1, not 255.
            s8 v;
            std::memcpy(&v, element, 1);
            out->setInt32(v);
        } else if (tag.dataSize == 2) {
            s16 v;
            std::memcpy(&v, element, 2);
            out->setInt32(v);
        } else if (tag.dataSize == 4) {
            s32 v;
            std::memcpy(&v, element, 4);
            out->setInt32(v);
        } else {
            return false;
        }
        return true;
    case MMS_CLASS_UNSIGNED:
        if (tag.dataSize == 0) {
            out->setUInt32(readBit(source, static_cast<u64>(sourceBitPosition) + index));
        } else if (tag.dataSize == 1) {
            out->setUInt32(*element);
        } else if (tag.dataSize == 2) {
            u16 v;
            std::memcpy(&v, element, 2);
            out->setUInt32(v);
        } else if (tag.dataSize == 4) {
            u32 v;
            std::memcpy(&v, element, 4);
            out->setUInt32(v);
        } else {
            return false;
        }
        return true;
    case MMS_CLASS_TEXT: {
        // The narrower side sets the length, less one byte for the terminator: 16 image bytes into
        // 8 local ones give at most 7 characters. The bound is tested before each read, so
        // unterminated text stays inside its element.
        const u32 common = tag.dataSize < m_data.size ? tag.dataSize : m_data.size;
        const u32 limit = common > 0 ? common - 1 : 0;
        char text[1025];
        u32 length = 0;
        while (length < limit && length < sizeof(text) - 1 && element[length] != 0) {
            text[length] = static_cast<char>(element[length]);
            ++length;
        }
        text[length] = '\0';
        (void)out->setString(text, length); // within the limit: refused only without memory
        return true;
    }
    default:
        return false; // floats always have the same width
    }
}

u32 Parameter::sizeDiffCopyData(u8 origin, const T_PARAMETER_TAG& tag, const u8* source, u32 sourceLength, u8* data,
                                const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes,
                                u32 sourceBitPosition) const
{
    const u32 count = tag.arraySize < m_arraySize ? tag.arraySize : m_arraySize;
    // Bits round up to whole bytes: position 5 with 4 bits gives (5 + 4 + 7) / 8 = 2 bytes, as
    // bits 5 to 8 reach into the second one.
    const u64 needed = tag.dataSize == 0 ? (static_cast<u64>(sourceBitPosition) + count + 7) / 8
                                         : static_cast<u64>(count) * tag.dataSize;
    if (needed > sourceLength) {
        return 0;
    }
    u32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        KVariant value;
        // A protected or unreadable element is passed over alone; the following ones are still
        // tried.
        if (elementProtected(filter, i) || !readSourceElement(&value, tag, source, i, sourceBitPosition)) {
            continue;
        }
        // Clamped to the local limits (and the local type's range), not rounded.
        if (klib_failed(limitChecker(&value, nullptr, 0))) {
            continue;
        }
        const u32 stored = storeElement(value, data, i);
        if (!klib_failed(stored) && (stored & MMS_CHANGED) != 0) {
            markElement(i, origin, holder, dirtyBase, originBytes);
            result |= MMS_CHANGED;
        }
    }
    return result;
}

// Both sides share one layout, so source is the base of the whole element and gets the same
// m_data.offset as data, unlike in importDataEx. No length is passed: the caller must supply an
// image that covers this parameter's full array.
u32 Parameter::importParameterData(u8 origin, const u8* source, u8* data, const u8* filter, IDirtyFlagHolder* holder,
                                   u32 dirtyBase, u8* originBytes) const
{
    if (source == nullptr || data == nullptr) {
        return 0;
    }
    u32 result = 0;
    if (m_type == MMS_TYPE_BIT) {
        const u8* from = source + m_data.offset;
        u8* to = data + m_data.offset;
        for (u32 i = 0; i < m_arraySize; ++i) {
            const u64 bit = static_cast<u64>(m_bitPosition) + i;
            const u32 value = readBit(from, bit);
            if (value == readBit(to, bit) || elementProtected(filter, i)) {
                continue;
            }
            writeBit(to, bit, value);
            markElement(i, origin, holder, dirtyBase, originBytes);
            result |= MMS_CHANGED;
        }
        return result;
    }
    for (u32 i = 0; i < m_arraySize; ++i) {
        const u64 at = m_data.offset + static_cast<u64>(i) * m_data.size;
        if (std::memcmp(source + at, data + at, m_data.size) == 0 || elementProtected(filter, i)) {
            continue;
        }
        std::memcpy(data + at, source + at, m_data.size);
        markElement(i, origin, holder, dirtyBase, originBytes);
        result |= MMS_CHANGED;
    }
    return result;
}

} // namespace MMS
