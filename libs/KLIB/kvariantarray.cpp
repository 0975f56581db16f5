/*
 * Keeps elements of one type and one size side by side in a single run of memory, either allocated
 * here or lent by the caller. The constructors check type, element size and count and make the
 * array invalid when they are refused, so later accesses need only the type and the index.
 * setValue turns a KVariant into the raw bytes of an element and getValue builds a KVariant from
 * them again, with numbers in the machine's own byte order. Ownership is settled at construction
 * and decides whether the destructor releases the memory.
 */
#include "KLIB/kvariantarray.h"

#include "KLIB/kheapblock.h"

#include <cstring>

namespace {
const KLIB::HeapId kArrayHeap = 0;
const char* const kArrayTag = "KVariantArray::m_pMemory";
// Limits only arrays that allocate their own block; lent memory is not measured against it.
const u32 kMaxOwnedBytes = 0xFFFFFF;
const u32 kMaxBinaryElement = 0xFFFFFFFB;

// Copies bytes instead of casting the pointer, since lent memory may start at an address that is
// not aligned for T.
template <class T>
T readElement(const u8* element)
{
    T value;
    std::memcpy(&value, element, sizeof value);
    return value;
}

template <class T>
void writeElement(u8* element, T value)
{
    std::memcpy(element, &value, sizeof value);
}
} // namespace

KVariantArray::KVariantArray(int type, unsigned int size, unsigned int length)
    : m_pMemory(nullptr), m_Type(type), m_Size(size), m_Length(length), m_Owner(false)
{
    // Multiplied in 64 bits, because a 32-bit product can wrap: 0x10000 * 0x10000 would come out
    // as 0 and pass the limit.
    const u64 bytes = u64(size) * length;
    if (!isAllowed(type, size, length) || bytes > kMaxOwnedBytes) {
        makeInvalid();
        return;
    }
    m_pMemory = KLIB::AllocateHeadedBlock(kArrayHeap, kArrayTag, static_cast<u32>(bytes));
    if (m_pMemory == nullptr) {
        makeInvalid();
        return;
    }
    // Set only once the block exists, so the destructor has nothing to release after a refused or
    // failed construction.
    m_Owner = true;
}

// Uses the caller's memory in place: it must hold size * length bytes and outlive the array, and
// writes through setValue show up in it directly.
KVariantArray::KVariantArray(void* memory, int type, unsigned int size, unsigned int length)
    : m_pMemory(memory), m_Type(type), m_Size(size), m_Length(length), m_Owner(false)
{
    if (memory == nullptr || !isAllowed(type, size, length))
        makeInvalid();
}

KVariantArray::~KVariantArray()
{
    if (m_Owner)
        (void)KLIB::ReleaseHeadedBlock(m_pMemory); // heap 0 always has its manager
}

int KVariantArray::getType() const
{
    return m_Type;
}

u32 KVariantArray::getSize() const
{
    return m_Size;
}

u32 KVariantArray::getLength() const
{
    return m_Length;
}

u32 KVariantArray::chkVariantType(int type, u32 size) const
{
    bool allowed = false;
    switch (type) {
    case KVARIANT_TYPE_INT32:
    case KVARIANT_TYPE_UINT32:
        allowed = size == 1 || size == 2 || size == 4;
        break;
    case KVARIANT_TYPE_STRING:
        allowed = size >= 1 && size <= KVARIANT_MAX_STRING_BYTES;
        break;
    case KVARIANT_TYPE_FLOAT:
        allowed = size == 4;
        break;
    case KVARIANT_TYPE_BINARY:
        allowed = size >= 1 && size <= kMaxBinaryElement;
        break;
    default:
        break;
    }
    return allowed ? KVARIANT_SUCCESS : KVARIANT_ERROR_ARGUMENT;
}

u32 KVariantArray::chkVariantLength(u32 length) const
{
    return length >= 1 && length <= KVARIANTARRAY_MAX_LENGTH ? KVARIANT_SUCCESS : KVARIANT_ERROR_ARGUMENT;
}

bool KVariantArray::isAllowed(int type, u32 size, u32 length) const
{
    return chkVariantType(type, size) == KVARIANT_SUCCESS && chkVariantLength(length) == KVARIANT_SUCCESS;
}

// Releases nothing, so it may run only while no block is owned, as in the constructors. The zero
// length also makes every index out of range.
void KVariantArray::makeInvalid()
{
    m_pMemory = nullptr;
    m_Type = KVARIANT_TYPE_INVALID;
    m_Size = 0;
    m_Length = 0;
    m_Owner = false;
}

// Does no checking of its own; callers test the index first. The index is widened before the
// multiplication so that large offsets do not wrap where size_t has 64 bits.
u8* KVariantArray::element(u32 index) const
{
    return static_cast<u8*>(m_pMemory) + std::size_t(index) * m_Size;
}

// Keeps the low bytes that fit and reports no loss. With size 2, -2 is stored as 0xFFFE and reads
// back as -2; with size 1, 300 becomes 44.
void KVariantArray::storeNumber(u32 index, u32 bits)
{
    u8* target = element(index);
    switch (m_Size) {
    case 4:
        writeElement<u32>(target, bits);
        break;
    case 2:
        writeElement<u16>(target, static_cast<u16>(bits));
        break;
    default:
        writeElement<u8>(target, static_cast<u8>(bits));
        break;
    }
}

// The element zero-filled, then as many of the bytes as fit.
void KVariantArray::fillElement(u32 index, const void* bytes, u32 length)
{
    u8* target = element(index);
    // Clearing first keeps the tail of a longer earlier value from showing behind a shorter one.
    // "abc" with its terminator puts 4 bytes into an element of 8 and leaves 4 zeros; an element
    // of 3 is filled without a terminator.
    std::memset(target, 0, m_Size);
    if (bytes != nullptr)
        std::memcpy(target, bytes, length < m_Size ? length : m_Size);
}

u32 KVariantArray::setValue(u32 index, const KVariant& value)
{
    if (m_Type == KVARIANT_TYPE_INVALID || index >= m_Length)
        return KVARIANT_ERROR_ARGUMENT;
    const int given = value.getType();
    // A number of an unsuitable type leaves the element unchanged and still returns success,
    // whereas a mismatch for texts and byte blocks is an error. An int32 array takes both integer
    // types, a uint32 array only uint32.
    switch (m_Type) {
    case KVARIANT_TYPE_INT32:
        if (given == KVARIANT_TYPE_INT32 || given == KVARIANT_TYPE_UINT32)
            storeNumber(index, value.toUInt32());
        return KVARIANT_SUCCESS;
    case KVARIANT_TYPE_UINT32:
        if (given == KVARIANT_TYPE_UINT32)
            storeNumber(index, value.toUInt32());
        return KVARIANT_SUCCESS;
    case KVARIANT_TYPE_FLOAT:
        if (given == KVARIANT_TYPE_FLOAT)
            writeElement<float>(element(index), value.toFloat());
        return KVARIANT_SUCCESS;
    case KVARIANT_TYPE_STRING:
        if (given != KVARIANT_TYPE_STRING)
            return KVARIANT_ERROR_ARGUMENT;
        // The terminator is copied too when it fits.
        fillElement(index, value.toString(), value.getStringLength());
        return KVARIANT_SUCCESS;
    case KVARIANT_TYPE_BINARY:
        if (given != KVARIANT_TYPE_BINARY)
            return KVARIANT_ERROR_ARGUMENT;
        fillElement(index, value.toBinary(), value.getBinaryLength());
        return KVARIANT_SUCCESS;
    default:
        return KVARIANT_ERROR_ARGUMENT;
    }
}

u32 KVariantArray::getValue(KVariant* out, u32 index) const
{
    if (out == nullptr || m_Type == KVARIANT_TYPE_INVALID || index >= m_Length)
        return KVARIANT_ERROR_ARGUMENT;
    const u8* source = element(index);
    switch (m_Type) {
    case KVARIANT_TYPE_INT32:
        // The signed type of the right width extends the sign: the byte 0xFE reads as -2 here, but
        // as 254 in a uint32 array.
        if (m_Size == 4)
            *out = readElement<int>(source);
        else if (m_Size == 2)
            *out = readElement<short>(source);
        else
            *out = readElement<signed char>(source);
        break;
    case KVARIANT_TYPE_UINT32:
        if (m_Size == 4)
            *out = readElement<unsigned int>(source);
        else if (m_Size == 2)
            *out = readElement<unsigned short>(source);
        else
            *out = readElement<unsigned char>(source);
        break;
    case KVARIANT_TYPE_FLOAT:
        *out = readElement<float>(source);
        break;
    // The element size bounds the read, so a text that fills its element without a terminator is
    // still read correctly.
    case KVARIANT_TYPE_STRING:
        // A copy that cannot be stored leaves out invalid; the read still reports success.
        (void)out->setString(reinterpret_cast<const char*>(source), m_Size);
        break;
    // The whole element comes back, padding included: 3 bytes stored in an element of 8 return as
    // 8 bytes, because the original length is not kept.
    case KVARIANT_TYPE_BINARY:
        (void)out->setBinary(source, m_Size); // as for a text
        break;
    default:
        return KVARIANT_ERROR_ARGUMENT;
    }
    return KVARIANT_SUCCESS;
}
