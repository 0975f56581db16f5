/*
 * Packs a value of one parameter type into a 32-bit word and unpacks it again. toWord refuses what
 * the type cannot hold; toVariant, integerOf and less interpret the word by m_type, so a word only
 * has meaning together with the type that packed it. Integers pass through s64, which holds both
 * the signed and the unsigned 32-bit range.
 */
#include "MMS/mms_ParameterRange.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace MMS {

ValueRange::ValueRange(u32 type) : m_type(type) {}

bool ValueRange::isSigned() const
{
    return m_type == MMS_TYPE_INT8 || m_type == MMS_TYPE_INT16 || m_type == MMS_TYPE_INT32;
}

s64 ValueRange::typeMin() const
{
    switch (m_type) {
    case MMS_TYPE_INT8:
        return -128;
    case MMS_TYPE_INT16:
        return -32768;
    case MMS_TYPE_INT32:
        return -2147483648ll;
    default:
        return 0;
    }
}

s64 ValueRange::typeMax() const
{
    switch (m_type) {
    case MMS_TYPE_INT8:
        return 127;
    case MMS_TYPE_INT16:
        return 32767;
    case MMS_TYPE_INT32:
        return 2147483647ll;
    case MMS_TYPE_BIT:
        return 1;
    case MMS_TYPE_UINT8:
        return 255;
    case MMS_TYPE_UINT16:
        return 65535;
    default:
        return 0xFFFFFFFFll;
    }
}

// Takes only 32-bit integer variants; for others the answer is false and *out stays untouched.
bool ValueRange::readInteger(const KVariant& value, s64* out)
{
    bool ok = false;
    if (value.getType() == KVARIANT_TYPE_INT32) {
        *out = value.toInt32(&ok);
    } else if (value.getType() == KVARIANT_TYPE_UINT32) {
        *out = static_cast<s64>(value.toUInt32(&ok));
    }
    return ok;
}

bool ValueRange::readFloat(const KVariant& value, float* out)
{
    bool ok = false;
    *out = value.toFloat(&ok);
    return ok;
}

bool ValueRange::toWord(const KVariant& value, u32* word) const
{
    if (isFloat()) {
        float f = 0.0f;
        // Refusing NaN here keeps less() a proper ordering, since comparisons with NaN are false
        // both ways.
        if (!readFloat(value, &f) || !std::isfinite(f) || std::fabs(f) > FLT_MAX) {
            return false;
        }
        std::memcpy(word, &f, 4);
        return true;
    }
    s64 v = 0;
    if (!readInteger(value, &v) || v < typeMin() || v > typeMax()) {
        return false;
    }
    *word = static_cast<u32>(v);
    return true;
}

void ValueRange::toVariant(u32 word, KVariant* out) const
{
    if (isFloat()) {
        out->setFloat(floatOf(word));
    } else if (isSigned()) {
        out->setInt32(static_cast<int>(static_cast<s32>(word)));
    } else {
        out->setUInt32(word);
    }
}

// Sign extension matters for comparing: word 0xFFFFFFFF is -1 for a signed type, below 0, but
// 4294967295 for an unsigned one.
s64 ValueRange::integerOf(u32 word) const
{
    return isSigned() ? static_cast<s64>(static_cast<s32>(word)) : static_cast<s64>(word);
}

float ValueRange::floatOf(u32 word)
{
    float f = 0.0f;
    std::memcpy(&f, &word, 4);
    return f;
}

bool ValueRange::less(u32 a, u32 b) const
{
    if (isFloat()) {
        return floatOf(a) < floatOf(b);
    }
    return integerOf(a) < integerOf(b);
}

// The value must already lie within the type's range, because the casts to 32 bits do not check
// it.
void ValueRange::storeInteger(s64 value, KVariant* out) const
{
    if (isSigned()) {
        out->setInt32(static_cast<int>(value));
    } else {
        out->setUInt32(static_cast<u32>(value));
    }
}

} // namespace MMS
