#pragma once
// KVariant: the one value type that carries every parameter value (memory, control protocol,
// panels, project files). It holds a signed or unsigned 32-bit integer, a float, a text or a
// byte block, or nothing. Texts and byte blocks live in heap 0 behind the standard block header
// and are owned by the variant alone; copies duplicate them.
#include "KLIB/klib_number.h"
#include "KLIB/ktypes.h"

#include <cstddef>

// Type codes, shared by KVariant, KVariantArray and their callers.
enum : int {
    KVARIANT_TYPE_INT32 = 0,
    KVARIANT_TYPE_UINT32 = 1,
    KVARIANT_TYPE_STRING = 2,
    KVARIANT_TYPE_FLOAT = 3,
    KVARIANT_TYPE_BINARY = 4,
    KVARIANT_TYPE_INVALID = 5,
};

// Results of the setters and of KVariantArray. Success is KVARIANT_SUCCESS, not 0.
enum : u32 {
    KVARIANT_SUCCESS = 0x10000,
    KVARIANT_ERROR_ARGUMENT = 0x80010001, // bad argument, text too long, type/size/index not allowed
    KVARIANT_ERROR_MEMORY = 0x80010002,   // storage could not be allocated
};

// Stored in place of a text longer than the limit.
#define KLIB_KVALIANT_ERROR_STRING "ERROR:"

// Longest text a string variant holds, with its terminator.
const u32 KVARIANT_MAX_STRING_BYTES = 1024;
// Longest byte block a binary variant holds (its 4-byte length field shares the 24-bit count).
const u32 KVARIANT_MAX_BINARY_BYTES = 0xFFFFFF - 4;

class KVariant {
public:
    KVariant();
    KVariant(int value);
    KVariant(long value);
    KVariant(short value);
    KVariant(signed char value);
    KVariant(unsigned int value);
    KVariant(unsigned long value);
    KVariant(unsigned short value);
    KVariant(unsigned char value);
    KVariant(float value);
    KVariant(const char* text, u32 max);
    KVariant(const u8* bytes, u32 length);
    KVariant(const KVariant& other);

    virtual ~KVariant();

    // A copy that cannot be allocated leaves the variant invalid.
    virtual KVariant& operator=(const KVariant& other);
    virtual KVariant& operator=(int value);
    virtual KVariant& operator=(long value);
    virtual KVariant& operator=(short value);
    virtual KVariant& operator=(signed char value);
    virtual KVariant& operator=(unsigned int value);
    virtual KVariant& operator=(unsigned long value);
    virtual KVariant& operator=(unsigned short value);
    virtual KVariant& operator=(unsigned char value);
    virtual KVariant& operator=(float value);
    virtual bool operator==(const KVariant& other) const;
    virtual bool operator!=(const KVariant& other) const;

    // The scalar setters always succeed (KVARIANT_SUCCESS).
    u32 setInt32(int value);
    u32 setUInt32(u32 value);
    u32 setFloat(float value);
    // Takes at most max characters; a text of more than 1023 characters is replaced by
    // KLIB_KVALIANT_ERROR_STRING (KVARIANT_ERROR_ARGUMENT). NULL stores the empty text.
    [[nodiscard]] u32 setString(const char* text, u32 max);
    // 1 .. KVARIANT_MAX_BINARY_BYTES bytes.
    [[nodiscard]] u32 setBinary(const u8* bytes, u32 length);
    // Releases the storage; the variant holds nothing. 0.
    u32 invalid();

    int getType() const;
    bool isValid() const;

    // Each getter reports through ok (may be NULL) whether the conversion applies.
    int toInt32(bool* ok = nullptr) const;
    u32 toUInt32(bool* ok = nullptr) const;
    float toFloat(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    // Owned by the variant; valid until it changes.
    const char* toString(bool* ok = nullptr) const;
    // Characters + 1 (the terminator counts).
    u32 getStringLength(bool* ok = nullptr) const;
    // Owned by the variant; valid until it changes.
    const u8* toBinary(bool* ok = nullptr) const;
    u32 getBinaryLength(bool* ok = nullptr) const;

    // By the type of this variant: integers by bit pattern, float by value, texts and byte blocks
    // by content; an invalid variant equals nothing. Not symmetric across numeric types.
    bool equal(const KVariant& other) const;

private:
    u32 setScalar(int type, u32 bits);
    void release();
    u32 storeString(const char* text, u32 bytes);

    union Value {
        u32 bits;     // int32, uint32 and float bit patterns
        char* string; // first character of the text
        u8* binary;   // the big-endian length field, the bytes follow
    } m_Value;
    int m_Type;
};

// Parses a number text as klib_str2value does and stores it as float (category 2), int32 (1) or
// uint32 (0). A failing parse leaves out and category untouched. KLIB_E_ARGUMENT also for NULL out or
// category.
[[nodiscard]] u32 klib_str2KVariant(KVariant* out, CATEGORY_KLIB_TYPE* category, const char* text, size_t max);
