/*
 * Holds one value as a single word plus a type code, and copies, converts and compares it.
 * Constructors that take a value start from the empty state and then use a setter or the
 * assignment. The setters call release() first and set the type last, so a failed allocation
 * leaves an invalid variant and not a half-filled one. Numbers sit in the word as bits; texts and
 * byte blocks are heap blocks whose pointer sits there, and the getters only lend them out.
 * klib_str2KVariant builds on the assignments and picks the stored type from the parsed text.
 */
#include "KLIB/kvariant.h"

#include "KLIB/kbytes.h"
#include "KLIB/kheapblock.h"
#include "KLIB/klib_status.h"
#include "KLIB/klib_text.h"

#include <cstring>

namespace {
const KLIB::HeapId kVariantHeap = 0;
const char* const kStringTag = "KVariant::m_Value.m_pString";
const char* const kBinaryTag = "KVariant::m_Value.m_pBinary";
const u32 kBinaryLengthField = 4;
// A stored binary length at or above this reads as 0.
const u32 kFirstBadBinaryLength = 0xFFFFFFFC;

// Copies the representation without converting: 1.0f becomes 0x3F800000. memcpy is used because
// reading a float through a u32 pointer would break the aliasing rules.
u32 floatBits(float value)
{
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatFromBits(u32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Characters before the terminator, at most max. Reads no byte beyond the first max, so a
// fixed-size field without terminator is safe to measure.
u32 boundedLength(const char* text, u32 max)
{
    u32 length = 0;
    (void)klib_strnlen_s(text, max, &length); // KLIB_E_NOT_FOUND leaves length = max, the bound wanted
    return length;
}
} // namespace

// The other constructors delegate here because their setters begin with release(), which reads
// m_Type; an unset type could make it release a pointer that was never stored.
KVariant::KVariant() : m_Value(), m_Type(KVARIANT_TYPE_INVALID)
{
    m_Value.string = nullptr;
}

KVariant::KVariant(int value) : KVariant()
{
    setInt32(value);
}

KVariant::KVariant(long value) : KVariant()
{
    // Where long has 64 bits only the low 32 are kept: 0x100000005 is stored as 5.
    setInt32(static_cast<int>(static_cast<u32>(value)));
}

KVariant::KVariant(short value) : KVariant()
{
    setInt32(value);
}

KVariant::KVariant(signed char value) : KVariant()
{
    setInt32(value);
}

KVariant::KVariant(unsigned int value) : KVariant()
{
    setUInt32(value);
}

KVariant::KVariant(unsigned long value) : KVariant()
{
    setUInt32(static_cast<u32>(value));
}

KVariant::KVariant(unsigned short value) : KVariant()
{
    setUInt32(value);
}

KVariant::KVariant(unsigned char value) : KVariant()
{
    setUInt32(value);
}

KVariant::KVariant(float value) : KVariant()
{
    setFloat(value);
}

// A constructor has no result: a refused text or block leaves the variant as the setter does.
KVariant::KVariant(const char* text, u32 max) : KVariant()
{
    (void)setString(text, max);
}

KVariant::KVariant(const u8* bytes, u32 length) : KVariant()
{
    (void)setBinary(bytes, length);
}

KVariant::KVariant(const KVariant& other) : KVariant()
{
    *this = other;
}

KVariant::~KVariant()
{
    release();
}

KVariant& KVariant::operator=(const KVariant& other)
{
    if (&other == this)
        return *this; // releasing first would lose the value
    switch (other.m_Type) {
    case KVARIANT_TYPE_INT32:
    case KVARIANT_TYPE_UINT32:
    case KVARIANT_TYPE_FLOAT:
        // The word is copied as it is, with no conversion, so a float keeps its exact bit pattern.
        setScalar(other.m_Type, other.m_Value.bits);
        break;
    case KVARIANT_TYPE_STRING:
        // Failure leaves this variant invalid, never a string without storage.
        (void)setString(other.toString(), other.getStringLength() + 1);
        break;
    case KVARIANT_TYPE_BINARY:
        (void)setBinary(other.toBinary(), other.getBinaryLength()); // failure: invalid, as for a string
        break;
    default:
        invalid();
        break;
    }
    return *this;
}

KVariant& KVariant::operator=(int value)
{
    setInt32(value);
    return *this;
}

KVariant& KVariant::operator=(long value)
{
    setInt32(static_cast<int>(static_cast<u32>(value)));
    return *this;
}

KVariant& KVariant::operator=(short value)
{
    setInt32(value);
    return *this;
}

KVariant& KVariant::operator=(signed char value)
{
    setInt32(value);
    return *this;
}

KVariant& KVariant::operator=(unsigned int value)
{
    setUInt32(value);
    return *this;
}

KVariant& KVariant::operator=(unsigned long value)
{
    setUInt32(static_cast<u32>(value));
    return *this;
}

KVariant& KVariant::operator=(unsigned short value)
{
    setUInt32(value);
    return *this;
}

KVariant& KVariant::operator=(unsigned char value)
{
    setUInt32(value);
    return *this;
}

KVariant& KVariant::operator=(float value)
{
    setFloat(value);
    return *this;
}

bool KVariant::operator==(const KVariant& other) const
{
    return equal(other);
}

bool KVariant::operator!=(const KVariant& other) const
{
    return !equal(other);
}

u32 KVariant::setInt32(int value)
{
    return setScalar(KVARIANT_TYPE_INT32, static_cast<u32>(value));
}

u32 KVariant::setUInt32(u32 value)
{
    return setScalar(KVARIANT_TYPE_UINT32, value);
}

u32 KVariant::setFloat(float value)
{
    return setScalar(KVARIANT_TYPE_FLOAT, floatBits(value));
}

// Common end of the numeric setters. The old block has to go before the word is overwritten, since
// the word holds the only pointer to it.
u32 KVariant::setScalar(int type, u32 bits)
{
    release();
    m_Value.bits = bits;
    m_Type = type;
    return KVARIANT_SUCCESS;
}

// The old value is released before text is read, so text has to lie outside this variant's own
// storage.
u32 KVariant::setString(const char* text, u32 max)
{
    release();
    if (text == nullptr)
        return storeString("", 1);
    // The count includes the terminator: 1023 characters make 1024 bytes and are stored, 1024
    // characters make 1025 and are replaced.
    const u32 bytes = boundedLength(text, max) + 1;
    if (bytes > KVARIANT_MAX_STRING_BYTES) {
        const u32 stored = storeString(KLIB_KVALIANT_ERROR_STRING, sizeof KLIB_KVALIANT_ERROR_STRING);
        // The replacement text is in place, yet the caller still learns that its own text was
        // refused. If even the replacement finds no memory, that error is reported instead.
        return stored == KVARIANT_SUCCESS ? KVARIANT_ERROR_ARGUMENT : stored;
    }
    return storeString(text, bytes);
}

// Copies bytes - 1 characters of text and a terminator into new storage; the variant is
// released and invalid on entry.
u32 KVariant::storeString(const char* text, u32 bytes)
{
    char* storage = static_cast<char*>(KLIB::AllocateHeadedBlock(kVariantHeap, kStringTag, bytes));
    if (storage == nullptr)
        return KVARIANT_ERROR_MEMORY;
    std::memcpy(storage, text, bytes - 1); // the zero-filled block supplies the terminator
    m_Value.string = storage;
    m_Type = KVARIANT_TYPE_STRING;
    return KVARIANT_SUCCESS;
}

// As in setString, the old value goes first: bytes must not point into this variant's storage, and
// a refused block leaves the variant invalid.
u32 KVariant::setBinary(const u8* bytes, u32 length)
{
    release();
    if (bytes == nullptr || length == 0 || length >= kFirstBadBinaryLength)
        return KVARIANT_ERROR_ARGUMENT;
    // A block that is merely too large is reported as a memory error, unlike the argument error
    // above.
    if (length > KVARIANT_MAX_BINARY_BYTES)
        return KVARIANT_ERROR_MEMORY;
    u8* storage = static_cast<u8*>(KLIB::AllocateHeadedBlock(kVariantHeap, kBinaryTag, length + kBinaryLengthField));
    if (storage == nullptr)
        return KVARIANT_ERROR_MEMORY;
    // Five bytes of data take a block of nine: 00 00 00 05, then the data. getBinaryLength reads
    // this field back in the same byte order, and toBinary skips it.
    KLIB::ByteWriter(storage, kBinaryLengthField).writeU32BE(length);
    std::memcpy(storage + kBinaryLengthField, bytes, length);
    m_Value.binary = storage;
    m_Type = KVARIANT_TYPE_BINARY;
    return KVARIANT_SUCCESS;
}

u32 KVariant::invalid()
{
    release();
    return 0;
}

// m_Type alone tells whether the word is a pointer or a number, so it is tested before anything is
// released. Afterwards the variant is like a newly built one, and a second call has nothing left
// to release.
void KVariant::release()
{
    if (m_Type == KVARIANT_TYPE_STRING && m_Value.string != nullptr)
        (void)KLIB::ReleaseHeadedBlock(m_Value.string); // heap 0 always has its manager
    else if (m_Type == KVARIANT_TYPE_BINARY && m_Value.binary != nullptr)
        (void)KLIB::ReleaseHeadedBlock(m_Value.binary);
    m_Value.string = nullptr; // clears the whole value word
    m_Type = KVARIANT_TYPE_INVALID;
}

int KVariant::getType() const
{
    return m_Type;
}

bool KVariant::isValid() const
{
    return m_Type != KVARIANT_TYPE_INVALID;
}

namespace {
// Lets a getter set the optional flag and return its value in one statement; value has to be a
// harmless default when applies is false.
template <class T>
T report(bool* ok, bool applies, T value)
{
    if (ok != nullptr)
        *ok = applies;
    return value;
}
} // namespace

int KVariant::toInt32(bool* ok) const
{
    // Both integer types share the bits, so an unsigned 0xFFFFFFFF reads as -1 with ok true. A
    // float is not converted: the result is 0 and ok is false.
    const bool integer = m_Type == KVARIANT_TYPE_INT32 || m_Type == KVARIANT_TYPE_UINT32;
    return report(ok, integer, integer ? static_cast<int>(m_Value.bits) : 0);
}

u32 KVariant::toUInt32(bool* ok) const
{
    const bool integer = m_Type == KVARIANT_TYPE_INT32 || m_Type == KVARIANT_TYPE_UINT32;
    return report(ok, integer, integer ? m_Value.bits : 0u);
}

float KVariant::toFloat(bool* ok) const
{
    // The type decides how the bits are read: 0xFFFFFFFF is -1.0 as int32 but about 4.29e9 as
    // uint32. Integers beyond 2^24 may be rounded, so 16777217 becomes 16777216.
    switch (m_Type) {
    case KVARIANT_TYPE_INT32:
        return report(ok, true, static_cast<float>(static_cast<int>(m_Value.bits)));
    case KVARIANT_TYPE_UINT32:
        return report(ok, true, static_cast<float>(m_Value.bits));
    case KVARIANT_TYPE_FLOAT:
        return report(ok, true, floatFromBits(m_Value.bits));
    default:
        return report(ok, false, 0.0f);
    }
}

double KVariant::toDouble(bool* ok) const
{
    // Goes from the integer straight to double, not through toFloat, because a double holds every
    // 32-bit integer exactly.
    switch (m_Type) {
    case KVARIANT_TYPE_INT32:
        return report(ok, true, static_cast<double>(static_cast<int>(m_Value.bits)));
    case KVARIANT_TYPE_UINT32:
        return report(ok, true, static_cast<double>(m_Value.bits));
    case KVARIANT_TYPE_FLOAT:
        return report(ok, true, static_cast<double>(floatFromBits(m_Value.bits)));
    default:
        return report(ok, false, 0.0);
    }
}

const char* KVariant::toString(bool* ok) const
{
    const bool text = m_Type == KVARIANT_TYPE_STRING;
    return report<const char*>(ok, text, text ? m_Value.string : nullptr);
}

u32 KVariant::getStringLength(bool* ok) const
{
    if (m_Type != KVARIANT_TYPE_STRING)
        return report(ok, false, 0u);
    if (m_Value.string == nullptr)
        return report(ok, true, 0u);
    // The text "abc" gives 4 and the empty text gives 1, so 0 means that there is no text at all.
    return report(ok, true, boundedLength(m_Value.string, KVARIANT_MAX_STRING_BYTES) + 1);
}

const u8* KVariant::toBinary(bool* ok) const
{
    const bool stored = m_Type == KVARIANT_TYPE_BINARY && m_Value.binary != nullptr;
    return report<const u8*>(ok, stored, stored ? m_Value.binary + kBinaryLengthField : nullptr);
}

u32 KVariant::getBinaryLength(bool* ok) const
{
    if (m_Type != KVARIANT_TYPE_BINARY)
        return report(ok, false, 0u);
    if (m_Value.binary == nullptr)
        return report(ok, true, 0u);
    // The length comes from the field in front of the data; a value in the refused range counts as
    // empty.
    const u32 length = KLIB::ByteReader(m_Value.binary, kBinaryLengthField).readU32BE();
    return report(ok, true, length >= kFirstBadBinaryLength ? 0u : length);
}

bool KVariant::equal(const KVariant& other) const
{
    // The left side sets the rule. Float 3.0 equals int32 3 because the other side is converted,
    // but int32 3 does not equal float 3.0 because there both sides must be integers.
    switch (m_Type) {
    case KVARIANT_TYPE_INT32:
    case KVARIANT_TYPE_UINT32:
        return (other.m_Type == KVARIANT_TYPE_INT32 || other.m_Type == KVARIANT_TYPE_UINT32) &&
               other.m_Value.bits == m_Value.bits;
    case KVARIANT_TYPE_FLOAT: {
        bool numeric = false;
        const float otherValue = other.toFloat(&numeric);
        // Compared as numbers, not bits: 0.0 equals -0.0, and a NaN differs even from itself.
        return numeric && otherValue == floatFromBits(m_Value.bits);
    }
    case KVARIANT_TYPE_STRING: {
        if (other.m_Type != KVARIANT_TYPE_STRING)
            return false;
        const u32 length = getStringLength();
        // The lengths must match before memcmp runs, otherwise it could read past the end of the
        // shorter text.
        if (other.getStringLength() != length)
            return false;
        return length == 0 || std::memcmp(m_Value.string, other.m_Value.string, length - 1) == 0;
    }
    case KVARIANT_TYPE_BINARY: {
        if (other.m_Type != KVARIANT_TYPE_BINARY)
            return false;
        const u32 length = getBinaryLength();
        if (other.getBinaryLength() != length)
            return false;
        return length == 0 || std::memcmp(toBinary(), other.toBinary(), length) == 0;
    }
    default:
        // Two invalid variants are therefore unequal, and operator!= returns true for them.
        return false;
    }
}

u32 klib_str2KVariant(KVariant* out, CATEGORY_KLIB_TYPE* category, const char* text, size_t max)
{
    if (out == nullptr || category == nullptr)
        return KLIB_E_ARGUMENT;
    // The parse goes into locals, so that out and category change only once it has succeeded.
    u32 raw = 0;
    CATEGORY_KLIB_TYPE found = CATEGORY_KLIB_UNSIGNED;
    const u32 result = klib_str2value(&raw, &found, text, max);
    // A result of 1 still carries a value: it is stored as for 0, and the 1 is passed on to the
    // caller.
    if (result != 0 && result != 1)
        return result;
    // raw is one 32-bit word for all categories. The C++ type given to the assignment selects its
    // overload and with it the stored type, so the casts matter.
    switch (found) {
    case CATEGORY_KLIB_FLOAT:
        *out = floatFromBits(raw);
        break;
    case CATEGORY_KLIB_SIGNED:
        *out = static_cast<int>(raw);
        break;
    default:
        *out = raw;
        break;
    }
    *category = found;
    return result;
}
