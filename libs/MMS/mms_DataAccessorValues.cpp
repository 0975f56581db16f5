// Values inside export images: one element's bytes to and from a KVariant, single elements and
// ranges of elements.
#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_DataAccessor.h"

namespace MMS {

namespace {

// Folds every KVariant failure into the one MMS status, so callers here compare against MMS codes
// only.
u32 variantStatus(u32 status)
{
    return status == KVARIANT_SUCCESS ? MMS_OK : MMS_ERR_MISSING;
}

// Copies bytes instead of casting the pointer, because an element may lie at an address not
// aligned for T. No byte swapping takes place.
template <typename T>
T loadAs(const u8* element)
{
    T v;
    std::memcpy(&v, element, sizeof(v));
    return v;
}

// The counterpart of loadAs: writes exactly sizeof(T) bytes, at any alignment.
template <typename T>
void storeAs(u8* element, T v)
{
    std::memcpy(element, &v, sizeof(v));
}

// A value longer than the element is refused before anything is written. A shorter one replaces
// only the front: 3 bytes into an element of 8 leave the last 5 as they were.
u32 storeBinary(u8* element, u32 width, const KVariant& value)
{
    bool ok = false;
    const u8* bytes = value.toBinary(&ok);
    if (!ok || bytes == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 length = value.getBinaryLength();
    if (length > width) {
        return MMS_ERR_MISSING;
    }
    std::memcpy(element, bytes, length);
    return MMS_OK;
}

// The terminator counts towards the width, so an element of 8 bytes takes at most 7 characters.
// Bytes behind the terminator keep their old content.
u32 storeString(u8* element, u32 width, const KVariant& value)
{
    bool ok = false;
    const char* text = value.toString(&ok);
    if (!ok || text == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 length = value.getStringLength(); // with the terminator
    if (length > width) {
        return MMS_ERR_MISSING;
    }
    std::memcpy(element, text, length);
    return MMS_OK;
}

// Converts first and writes only if the conversion succeeded. Narrow types keep the low bits
// without a range check: 300 stored as INT8 becomes 44, and 70000 stored as UINT16 becomes 4464.
// The number of bytes written follows from the type, not from the tag's data size.
u32 storeNumber(u8* element, u32 type, const KVariant& value)
{
    bool ok = false;
    switch (type) {
    case MMS_TYPE_INT8:
    case MMS_TYPE_INT16:
    case MMS_TYPE_INT32: {
        const s32 v = value.toInt32(&ok);
        if (!ok) {
            return MMS_ERR_MISSING;
        }
        if (type == MMS_TYPE_INT8) {
            storeAs<s8>(element, static_cast<s8>(v));
        } else if (type == MMS_TYPE_INT16) {
            storeAs<s16>(element, static_cast<s16>(v));
        } else {
            storeAs<s32>(element, v);
        }
        return MMS_OK;
    }
    case MMS_TYPE_UINT16:
    case MMS_TYPE_UINT32: {
        const u32 v = value.toUInt32(&ok);
        if (!ok) {
            return MMS_ERR_MISSING;
        }
        if (type == MMS_TYPE_UINT16) {
            storeAs<u16>(element, static_cast<u16>(v));
        } else {
            storeAs<u32>(element, v);
        }
        return MMS_OK;
    }
    case MMS_TYPE_FLOAT: {
        const float v = value.toFloat(&ok);
        if (!ok) {
            return MMS_ERR_MISSING;
        }
        storeAs<float>(element, v);
        return MMS_OK;
    }
    // Includes type code 0, which fromImportPrmType gives for a tag it cannot match.
    default:
        return MMS_ERR_MISSING;
    }
}

// What stays the same while a range is visited. The image is the whole input at first; overRange
// narrows it to the root's export image. n is the number of channels and, for a numeric address,
// of child numbers too.
struct ArrayWalk {
    const u8* exportImage;
    u32 exportLength;
    const char* text;
    u32 textLength;
    const u32* addr;
    u32 n;
};

// A non-empty text decides for the text walk; otherwise the child numbers are used. The public
// array calls pass null for the form they do not use.
u32 walkTo(const u8** element, u32* bit, T_NODE_TAGINFO* info, const ArrayWalk& walk, const u32* channels)
{
    if (walk.text != nullptr && walk.textLength > 0) {
        return DataAccessor::readRoot(element, bit, info, walk.exportImage, walk.exportLength, walk.text,
                                      walk.textLength, channels, walk.n);
    }
    return DataAccessor::readFastRoot(element, bit, info, walk.exportImage, walk.exportLength, walk.addr, channels,
                                      walk.n);
}

// Steps the channels over the range, last level fastest: true while more elements follow. A
// stepping failure is kept in *firstFailure when it is the first one.
bool nextChannels(u32* channels, const u32* chFrom, const u32* chTo, u32 n, u32* firstFailure)
{
    if (n == 0) {
        return false; // a single element: nothing to step
    }
    // MMS_OK means another element follows. A status that is neither MMS_OK nor a failure by
    // klib_failed ends the range quietly, without being recorded.
    const u32 status = CommonFunction::incrementVector(channels, chFrom, chTo, n);
    if (klib_failed(status) && *firstFailure == MMS_OK) {
        *firstFailure = status;
    }
    return status == MMS_OK;
}

// Visits every element of the range, last level fastest. step(k, element, bit, info, stop) handles
// the k-th element; a walk or step failure is remembered when it is the first, a step that sets
// stop ends the range with its status. A range without levels is the one element.
template <typename Step>
u32 overRange(ArrayWalk walk, const char* root, const u32* chFrom, const u32* chTo, Step step)
{
    // The level limit protects the fixed channels array below. The range ends may be null only
    // when there are no levels to step.
    if (walk.n > MMS_ADDRESS_LEVELS || (walk.n > 0 && (chFrom == nullptr || chTo == nullptr))) {
        return MMS_ERR_ARGUMENT;
    }
    // Input and output are the same fields. This works because the search receives the old pointer
    // and length by value and the new ones are written back through the addresses.
    u32 status = DataAccessor::searchExportData(&walk.exportImage, &walk.exportLength, walk.exportImage,
                                                walk.exportLength, root);
    if (status != MMS_OK) {
        return status;
    }
    // A working copy, so that the caller's chFrom stays intact as the start value for every level.
    u32 channels[MMS_ADDRESS_LEVELS] = {};
    for (u32 i = 0; i < walk.n; ++i) {
        channels[i] = chFrom[i];
    }
    u32 firstFailure = MMS_OK;
    u32 k = 0;
    // The body runs before the first step, which is how a range without levels still visits its
    // one element.
    do {
        const u8* element = nullptr;
        u32 bit = 0;
        T_NODE_TAGINFO info;
        status = walkTo(&element, &bit, &info, walk, channels);
        if (status == MMS_OK) {
            bool stop = false;
            status = step(k, element, bit, info, &stop);
            // The step's status is returned even if an earlier element had already failed with
            // another one.
            if (stop) {
                return status;
            }
        }
        if (status != MMS_OK && firstFailure == MMS_OK) {
            firstFailure = status;
        }
        // Counts the position even when the element failed, so later elements keep their index: if
        // element 1 fails, the next one is still handled as k = 2.
        ++k;
    } while (nextChannels(channels, chFrom, chTo, walk.n, &firstFailure));
    return firstFailure;
}

} // namespace

// Turns an element into a KVariant by the type its tag stands for. Only a parameter has a value,
// so a collection is rejected as an argument error.
u32 DataAccessor::getCore(KVariant* value, const u8* element, u32 bit, const T_NODE_TAGINFO& info)
{
    if (value == nullptr || element == nullptr || info.category != 1) {
        return MMS_ERR_ARGUMENT;
    }
    const T_PARAMETER_TAG& tag = info.parameter;
    const u32 width = tag.dataSize;
    // Size 0 marks a bit parameter, and element already points at the byte that holds it, so only
    // bit % 8 is needed: bit 13 is position 5, and a byte of 0x24 gives 1.
    if (width == 0) {
        return variantStatus(value->setInt32((element[0] >> (bit % 8)) & 1));
    }
    switch (fromImportPrmType(tag)) {
    // Signed types go through their own width first so that the sign survives: the byte 0xFE reads
    // as -2, not 254.
    case MMS_TYPE_INT8:
        return variantStatus(value->setInt32(loadAs<s8>(element)));
    case MMS_TYPE_INT16:
        return variantStatus(value->setInt32(loadAs<s16>(element)));
    case MMS_TYPE_INT32:
        return variantStatus(value->setInt32(loadAs<s32>(element)));
    case MMS_TYPE_UINT8:
        // An UINT8 wider than one byte is a block of bytes and becomes a binary value; a single
        // byte becomes a number.
        return variantStatus(width == 1 ? value->setUInt32(element[0]) : value->setBinary(element, width));
    case MMS_TYPE_UINT16:
        return variantStatus(value->setUInt32(loadAs<u16>(element)));
    case MMS_TYPE_UINT32:
        return variantStatus(value->setUInt32(loadAs<u32>(element)));
    case MMS_TYPE_FLOAT:
        return variantStatus(value->setFloat(loadAs<float>(element)));
    case MMS_TYPE_STRING:
        return variantStatus(value->setString(reinterpret_cast<const char*>(element), width));
    default:
        return MMS_ERR_MISSING;
    }
}

// Writes one element in the chosen mode. Unlike getCore it also accepts a collection, but only for
// filling or masking its whole data size.
u32 DataAccessor::setCore(u8* element, u32 bit, const KVariant& value, const T_NODE_TAGINFO& info,
                          CATEGORY_SETTYPE mode)
{
    if (element == nullptr || info.category > 1 || mode > SETTYPE_MASK) {
        return MMS_ERR_ARGUMENT;
    }
    const bool parameter = info.category == 1;
    const u32 size = parameter ? info.parameter.dataSize : info.collection.dataSize;
    // Bits are kept out of this branch, since their size 0 would make memset write nothing. FILL
    // with 0x1234 writes 0x34 into every byte, while MASK tests the whole number, so 0x100 gives
    // 0xFF although its low byte is zero.
    if (mode != SETTYPE_VALUE && (size != 0 || !parameter)) {
        const u32 number = value.toUInt32();
        const u8 fill = mode == SETTYPE_FILL ? static_cast<u8>(number & 0xFF) : (number != 0 ? 0xFF : 0x00);
        std::memset(element, fill, size);
        return MMS_OK;
    }
    // Only a plain store gets here with a collection, and a collection has no single value to
    // store.
    if (!parameter) {
        return MMS_ERR_MISSING;
    }
    // Setting a bit by value or by mask comes to the same thing: non-zero sets it, zero clears it.
    // A byte fill has no meaning for one bit and is refused.
    if (size == 0) {
        if (mode == SETTYPE_FILL) {
            return MMS_ERR_ARGUMENT;
        }
        // Only the addressed bit changes, since its neighbours in the byte belong to other
        // elements: bit 13 gives mask 0x20, which turns 0x81 into 0xA1 when set.
        const u8 mask = static_cast<u8>(1u << (bit % 8));
        element[0] = value.toUInt32() != 0 ? static_cast<u8>(element[0] | mask) : static_cast<u8>(element[0] & ~mask);
        return MMS_OK;
    }
    const u32 type = fromImportPrmType(info.parameter);
    if (type == MMS_TYPE_UINT8) {
        // A single byte takes a number, cut to its low 8 bits, so 300 becomes 44. A binary value
        // goes to storeBinary even here, which refuses more than one byte.
        if (size == 1 && value.getType() != KVARIANT_TYPE_BINARY) {
            bool ok = false;
            const u32 v = value.toUInt32(&ok);
            if (!ok) {
                return MMS_ERR_MISSING;
            }
            element[0] = static_cast<u8>(v & 0xFF);
            return MMS_OK;
        }
        return storeBinary(element, size, value);
    }
    // Strings and UINT8 must be handled before storeNumber, which has no case for them and would
    // report them as missing.
    if (type == MMS_TYPE_STRING) {
        return storeString(element, size, value);
    }
    return storeNumber(element, type, value);
}

// Finds the element by text address and converts it. When the walk fails its status is passed on
// and value stays untouched.
u32 DataAccessor::getPrm(KVariant* value, const u8* image, u32 length, const char* root, const char* text,
                         u32 textLength, const u32* ch, u32 n)
{
    const u8* element = nullptr;
    u32 bit = 0;
    T_NODE_TAGINFO info;
    const u32 status = locate(&element, &bit, &info, image, length, root, true, text, textLength, nullptr, ch, n);
    return status != MMS_OK ? status : getCore(value, element, bit, info);
}

// The same as getPrm with child numbers in place of the text; n covers both addr and ch.
u32 DataAccessor::getPrmFast(KVariant* value, const u8* image, u32 length, const char* root, const u32* addr,
                             const u32* ch, u32 n)
{
    const u8* element = nullptr;
    u32 bit = 0;
    T_NODE_TAGINFO info;
    const u32 status = locate(&element, &bit, &info, image, length, root, false, nullptr, 0, addr, ch, n);
    return status != MMS_OK ? status : getCore(value, element, bit, info);
}

// locate works on const bytes; the cast back is sound because image is writable here and the
// element lies inside it.
u32 DataAccessor::setPrm(const KVariant& value, u8* image, u32 length, const char* root, const char* text,
                         u32 textLength, const u32* ch, u32 n, CATEGORY_SETTYPE mode)
{
    const u8* element = nullptr;
    u32 bit = 0;
    T_NODE_TAGINFO info;
    const u32 status = locate(&element, &bit, &info, image, length, root, true, text, textLength, nullptr, ch, n);
    return status != MMS_OK ? status : setCore(const_cast<u8*>(element), bit, value, info, mode);
}

u32 DataAccessor::setPrmFast(const KVariant& value, u8* image, u32 length, const char* root, const u32* addr,
                             const u32* ch, u32 n, CATEGORY_SETTYPE mode)
{
    const u8* element = nullptr;
    u32 bit = 0;
    T_NODE_TAGINFO info;
    const u32 status = locate(&element, &bit, &info, image, length, root, false, nullptr, 0, addr, ch, n);
    return status != MMS_OK ? status : setCore(const_cast<u8*>(element), bit, value, info, mode);
}

u32 DataAccessor::getPrmArray(KVariantArray* values, const u8* image, u32 length, const char* root, const char* text,
                              u32 textLength, const u32* chFrom, const u32* chTo, u32 n)
{
    return getArray(values, image, length, root, text, textLength, nullptr, chFrom, chTo, n);
}

// The null text of length 0 is what sends walkTo to the child numbers.
u32 DataAccessor::getPrmArrayFast(KVariantArray* values, const u8* image, u32 length, const char* root, const u32* addr,
                                  const u32* chFrom, const u32* chTo, u32 n)
{
    return getArray(values, image, length, root, nullptr, 0, addr, chFrom, chTo, n);
}

u32 DataAccessor::setPrmArray(const KVariantArray& values, u8* image, u32 length, const char* root, const char* text,
                              u32 textLength, const u32* chFrom, const u32* chTo, u32 n, u8 repeat,
                              CATEGORY_SETTYPE mode)
{
    return setArray(values, image, length, root, text, textLength, nullptr, chFrom, chTo, n, repeat, mode);
}

u32 DataAccessor::setPrmArrayFast(const KVariantArray& values, u8* image, u32 length, const char* root, const u32* addr,
                                  const u32* chFrom, const u32* chTo, u32 n, u8 repeat, CATEGORY_SETTYPE mode)
{
    return setArray(values, image, length, root, nullptr, 0, addr, chFrom, chTo, n, repeat, mode);
}

// Results are stored from index 0 whatever channel the range starts at: for channels starting at
// 4, the first value goes to entry 0. An element that cannot be read leaves its entry alone and
// the range goes on; the first failure is returned at the end.
u32 DataAccessor::getArray(KVariantArray* values, const u8* image, u32 length, const char* root, const char* text,
                           u32 textLength, const u32* addr, const u32* chFrom, const u32* chTo, u32 n)
{
    if (values == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const ArrayWalk walk = {image, length, text, textLength, addr, n};
    return overRange(walk, root, chFrom, chTo,
                     [&](u32 k, const u8* element, u32 bit, const T_NODE_TAGINFO& info, bool* stop) {
                         KVariant value;
                         const u32 status = getCore(&value, element, bit, info);
                         // An array that refuses entry k ends the range at once.
                         if (status == MMS_OK && values->setValue(k, value) != KVARIANT_SUCCESS) {
                             *stop = true;
                             return MMS_ERR_RANGE;
                         }
                         return status;
                     });
}

// Writes element by element without undoing anything, so after a failure the elements already
// handled keep their new values. An element that refuses its value does not stop the ones behind
// it.
u32 DataAccessor::setArray(const KVariantArray& values, u8* image, u32 length, const char* root, const char* text,
                           u32 textLength, const u32* addr, const u32* chFrom, const u32* chTo, u32 n, u8 repeat,
                           CATEGORY_SETTYPE mode)
{
    const ArrayWalk walk = {image, length, text, textLength, addr, n};
    return overRange(walk, root, chFrom, chTo,
                     [&](u32 k, const u8* element, u32 bit, const T_NODE_TAGINFO& info, bool* stop) {
                         KVariant value;
                         // With repeat set, entry 0 serves the whole range. Otherwise element k
                         // needs entry k, and running out of entries ends the range with a range
                         // error.
                         if (values.getValue(&value, repeat != 0 ? 0 : k) != KVARIANT_SUCCESS) {
                             *stop = true;
                             return MMS_ERR_RANGE;
                         }
                         // The walk carries the image as const, but it came in writable, so the
                         // element may be written.
                         return setCore(const_cast<u8*>(element), bit, value, info, mode);
                     });
}

} // namespace MMS
