#pragma once
// How a parameter type reads, compares and writes values of its class: signed integers, unsigned
// integers (bits included, 0..1), floats or text; and the range of each integer type.
#include "KLIB/kvariant.h"
#include "MMS/mms_Types.h"

namespace MMS {

class ValueRange {
public:
    explicit ValueRange(u32 type);

    bool isFloat() const { return m_type == MMS_TYPE_FLOAT; }
    bool isText() const { return m_type == MMS_TYPE_STRING; }
    bool isSigned() const;
    bool isInteger() const { return !isFloat() && !isText(); }
    s64 typeMin() const;
    s64 typeMax() const;

    // An int32 or uint32 variant as its mathematical value; other variants are unreadable.
    static bool readInteger(const KVariant& value, s64* out);
    // Any numeric variant as a float.
    static bool readFloat(const KVariant& value, float* out);
    // An attribute word from a variant of the class that fits the type's range.
    bool toWord(const KVariant& value, u32* word) const;
    void toVariant(u32 word, KVariant* out) const;
    s64 integerOf(u32 word) const;
    static float floatOf(u32 word);
    // a < b, compared in the class.
    bool less(u32 a, u32 b) const;
    // Signed types give an int32 variant, unsigned ones a uint32 variant.
    void storeInteger(s64 value, KVariant* out) const;

private:
    u32 m_type;
};

} // namespace MMS
