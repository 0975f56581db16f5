#pragma once
// KVariantArray: a fixed array of equally sized elements of one KVariant type, read and written
// element by element through KVariant. Integer elements may be 1, 2 or 4 bytes wide; all numbers
// are stored in host byte order. The storage is either owned (heap 0, behind the block header,
// zero-filled) or borrowed from the caller.
#include "KLIB/kvariant.h"
#include "KLIB/ktypes.h"

// Longest array, in elements.
const u32 KVARIANTARRAY_MAX_LENGTH = 1024;

class KVariantArray {
public:
    // An owning array; invalid (type 5, size 0, length 0) when the triple is not allowed, the
    // storage would exceed 0xFFFFFF bytes or cannot be had.
    KVariantArray(int type, unsigned int size, unsigned int length);
    // An array over the caller's memory, which it neither owns nor frees; invalid for NULL
    // memory or a triple that is not allowed.
    KVariantArray(void* memory, int type, unsigned int size, unsigned int length);
    virtual ~KVariantArray();

    KVariantArray(const KVariantArray&) = delete;
    KVariantArray& operator=(const KVariantArray&) = delete;

    int getType() const;
    u32 getSize() const;
    u32 getLength() const;

    // A number of a type the elements do not take is ignored (still KVARIANT_SUCCESS); a text or byte
    // block of the wrong type is refused. Numbers are cut to the element width.
    [[nodiscard]] u32 setValue(u32 index, const KVariant& value);
    // Narrow signed elements come back sign-extended, unsigned ones zero-extended.
    [[nodiscard]] u32 getValue(KVariant* out, u32 index) const;

    // KVARIANT_SUCCESS when an element of that type may have that size, else KVARIANT_ERROR_ARGUMENT.
    [[nodiscard]] u32 chkVariantType(int type, u32 size) const;
    // KVARIANT_SUCCESS for 1..1024 elements, else KVARIANT_ERROR_ARGUMENT.
    [[nodiscard]] u32 chkVariantLength(u32 length) const;

private:
    bool isAllowed(int type, u32 size, u32 length) const;
    void makeInvalid();
    u8* element(u32 index) const;
    void storeNumber(u32 index, u32 bits);
    void fillElement(u32 index, const void* bytes, u32 length);

    void* m_pMemory;
    int m_Type;
    u32 m_Size;
    u32 m_Length;
    bool m_Owner;
};
