// The value rules every write applies: the limit check with clamping (or refusal by the write
// mode), and step rounding down to the grid of the nominal or default value. Integer types are
// held to their type's range wherever no limit attribute is given, and the limits act again on
// a rounded value, so a stored value never leaves the type's range.
#include <cmath>

#include "MMS/mms_Parameter.h"
#include "MMS/mms_ParameterRange.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Clamps (or refuses, by the mode bits) a value to the limits that act; atLimit tells whether it
// ended exactly on one.
template <typename T>
u32 clampToLimits(T* value, bool hasHigh, T high, bool hasLow, T low, u8* atLimit, u16 mode)
{
    u32 result = 0;
    if (hasHigh) {
        if (*value > high) {
            if ((mode & MMS_REFUSE_ABOVE_MAX) != 0) {
                return MMS_ERR_RANGE;
            }
            *value = high;
            result |= MMS_CLAMPED;
            *atLimit = 1;
        } else if (*value == high) {
            *atLimit = 1;
        }
    }
    if (hasLow) {
        if (*value < low) {
            if ((mode & MMS_REFUSE_BELOW_MIN) != 0) {
                return MMS_ERR_RANGE;
            }
            *value = low;
            result |= MMS_CLAMPED;
            *atLimit = 1;
        } else if (*value == low) {
            *atLimit = 1;
        }
    }
    return result;
}

} // namespace

u32 Parameter::limitInteger(s64* value, u8* atLimit, u16 mode) const
{
    const ValueRange range(m_type);
    const s64 low = (m_presence & HAS_MIN) != 0 ? range.integerOf(m_min) : range.typeMin();
    const s64 high = (m_presence & HAS_MAX) != 0 ? range.integerOf(m_max) : range.typeMax();
    return clampToLimits<s64>(value, true, high, true, low, atLimit, mode);
}

u32 Parameter::limitFloat(float* value, u8* atLimit, u16 mode) const
{
    return clampToLimits<float>(value, (m_presence & HAS_MAX) != 0, ValueRange::floatOf(m_max),
                                (m_presence & HAS_MIN) != 0, ValueRange::floatOf(m_min), atLimit, mode);
}

u32 Parameter::limitChecker(KVariant* value, u8* atLimit, u16 mode) const
{
    u8 limit = 0;
    if (atLimit == nullptr) {
        atLimit = &limit;
    }
    *atLimit = 0;
    if (value == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (!isKnownType(m_type)) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_type == MMS_TYPE_STRING) {
        *atLimit = 1;
        return 0;
    }
    const ValueRange range(m_type);
    if (range.isFloat()) {
        float v = 0.0f;
        if (!ValueRange::readFloat(*value, &v)) {
            return 0;
        }
        const u32 result = limitFloat(&v, atLimit, mode);
        if (!klib_failed(result)) {
            value->setFloat(v);
        }
        return result;
    }
    s64 v = 0;
    if (!ValueRange::readInteger(*value, &v)) {
        return 0;
    }
    const u32 result = limitInteger(&v, atLimit, mode);
    if (!klib_failed(result)) {
        range.storeInteger(v, value);
    }
    return result;
}

u32 Parameter::roundChecker(KVariant* value, u16 mode) const
{
    if (value == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_type == MMS_TYPE_STRING || m_type == MMS_TYPE_BIT || (m_presence & HAS_STEP) == 0) {
        return 0;
    }
    u32 baseWord = 0;
    if ((m_presence & HAS_NOMINAL) != 0) {
        baseWord = m_nominal;
    } else if ((m_presence & HAS_DEF) != 0) {
        baseWord = m_def;
    } else {
        return 0;
    }
    const ValueRange range(m_type);
    u8 atLimit = 0;
    if (range.isFloat()) {
        float v = 0.0f;
        if (!ValueRange::readFloat(*value, &v)) {
            return 0;
        }
        const float base = ValueRange::floatOf(baseWord);
        const float step = ValueRange::floatOf(m_step);
        float remainder = 0.0f;
        if (v - base > 0.0f) {
            remainder = mmsFmod(v - base, step);
        } else {
            const float r = mmsFmod(base - v, step);
            remainder = r != 0.0f ? step - r : 0.0f;
        }
        // Single-precision quotients can land a hair off; anything outside (0, step) is on grid.
        if (!(remainder > 0.0f && remainder < step)) {
            return 0;
        }
        if ((mode & MMS_REFUSE_OFF_STEP) != 0) {
            return MMS_ERR_RANGE;
        }
        v -= remainder;
        const u32 limited = limitFloat(&v, &atLimit, mode);
        if (klib_failed(limited)) {
            return limited;
        }
        value->setFloat(v);
        return MMS_CLAMPED;
    }
    s64 v = 0;
    if (!ValueRange::readInteger(*value, &v)) {
        return 0;
    }
    // Exact integer arithmetic; the difference keeps the sign the type gives it.
    const s64 base = range.integerOf(baseWord);
    const s64 step = static_cast<s64>(m_step);
    const s64 difference = v - base;
    s64 remainder = 0;
    if (difference > 0) {
        remainder = difference % step;
    } else {
        const s64 r = (-difference) % step;
        remainder = r != 0 ? step - r : 0;
    }
    if (remainder == 0) {
        return 0;
    }
    if ((mode & MMS_REFUSE_OFF_STEP) != 0) {
        return MMS_ERR_RANGE;
    }
    v -= remainder;
    const u32 limited = limitInteger(&v, &atLimit, mode);
    if (klib_failed(limited)) {
        return limited;
    }
    range.storeInteger(v, value);
    return MMS_CLAMPED;
}

u32 Parameter::applyValueRules(KVariant* value, u16 mode) const
{
    u8 atLimit = 0;
    u32 result = limitChecker(value, &atLimit, mode);
    if (klib_failed(result) || atLimit != 0) {
        return result;
    }
    const u32 rounded = roundChecker(value, mode);
    if (klib_failed(rounded)) {
        return rounded;
    }
    return result | rounded;
}

u32 Parameter::checkPrm(KVariant* value, const T_FAST_ADDRESS* addr, u32 level, u16 limitMode) const
{
    if (!endsHere(addr, level)) {
        return MMS_ERR_NO_NODE;
    }
    if (value == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    return applyValueRules(value, limitMode);
}

u32 Parameter::setValueRangeCheck(KVariant* out, const KVariant& in, u16 mode) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = in;
    return applyValueRules(out, mode);
}

} // namespace MMS
