// Address objects: attributes and values of the parameter an address names.
#include "MMSFunc/mmsfunc_MMSAddress.h"

namespace MMSFUNC {

namespace {

// Folds the memory's status codes into the two this class reports, so a caller of the functions
// that use it can compare with OK.
u32 statusOf(u32 memoryStatus)
{
    return klib_failed(memoryStatus) ? MMSAddress::FAILED : MMSAddress::OK;
}

void report(u32* status, u32 value)
{
    if (status != nullptr) {
        *status = value;
    }
}

// The returning form of a KVariant attribute: the value, its status through status.
template <typename Read>
KVariant returned(u32* status, Read read)
{
    // The value starts out default-constructed and is returned even when the read fails, so only
    // the status tells a real value from a leftover. With a null status the failure is lost.
    KVariant value;
    report(status, read(value));
    return value;
}

} // namespace

u32 getMMSValueDeligate(MMSAddress::GetOpeType /*type*/, KVariant& /*value*/, const MMSAddress& /*address*/,
                        u8* /*context*/, u8 /*clear*/, u32 /*subscribeId*/)
{
    return MMSAddress::FAILED;
}

u32 MMSAddress::getType(u32& type) const
{
    type = 0;
    if (isEmpty()) {
        return FAILED;
    }
    // Only the child numbers go down, not the channels: an attribute belongs to the parameter, so
    // an open level does not matter here.
    const u32 status = statusOf(m_field->getPrmTypeFast(&type, m_root, m_index, m_depth));
    if (status != OK) {
        type = 0;
    }
    return status;
}

u32 MMSAddress::getType(u32* status) const
{
    u32 type = 0;
    report(status, getType(type));
    return type;
}

u32 MMSAddress::getNominal(KVariant& value) const
{
    return isEmpty() ? FAILED : statusOf(m_field->getPrmNominalFast(&value, m_root, m_index, m_depth));
}

KVariant MMSAddress::getNominal(u32* status) const
{
    // The inner call picks the virtual overload by its argument type, so a derived class that
    // overrides it also changes this form.
    return returned(status, [this](KVariant& value) { return getNominal(value); });
}

u32 MMSAddress::getStep(KVariant& value) const
{
    return isEmpty() ? FAILED : statusOf(m_field->getPrmStepFast(&value, m_root, m_index, m_depth));
}

KVariant MMSAddress::getStep(u32* status) const
{
    return returned(status, [this](KVariant& value) { return getStep(value); });
}

u32 MMSAddress::getScale(u32& scale) const
{
    // The fallback is 1 rather than 0, so that scaling by it leaves a number unchanged. It is set
    // again after a failed call, which may have written to the output.
    scale = 1;
    if (isEmpty()) {
        return FAILED;
    }
    if (klib_failed(m_field->getPrmScalingFast(&scale, m_root, m_index, m_depth))) {
        scale = 1;
        return FAILED;
    }
    return OK;
}

u32 MMSAddress::getScale(u32* status) const
{
    u32 scale = 1;
    report(status, getScale(scale));
    return scale;
}

u32 MMSAddress::getKind(u32& kind) const
{
    kind = 0;
    if (isEmpty()) {
        return FAILED;
    }
    if (klib_failed(m_field->getPrmKindFast(&kind, m_root, m_index, m_depth))) {
        kind = 0;
        return FAILED;
    }
    // Success is not OK here: a kind of 3 comes back as 3. Test the result with klib_failed, never
    // against OK.
    return kind;
}

u32 MMSAddress::getKind(u32* status) const
{
    u32 kind = 0;
    const u32 result = getKind(kind);
    // Turns the mixed result back into a plain status, so a nonzero kind is not reported as an
    // error.
    report(status, klib_failed(result) ? FAILED : OK);
    return kind;
}

u32 MMSAddress::getMinimum(KVariant& value) const
{
    // The address is handed over as it stands, open levels included; unlike getValue, nothing here
    // demands concrete channels.
    return isEmpty() ? FAILED : getMMSValueDeligate(OPE_MINIMUM, value, *this, nullptr, 0, 0);
}

KVariant MMSAddress::getMinimum(u32* status) const
{
    return returned(status, [this](KVariant& value) { return getMinimum(value); });
}

u32 MMSAddress::getMaximum(KVariant& value) const
{
    return isEmpty() ? FAILED : getMMSValueDeligate(OPE_MAXIMUM, value, *this, nullptr, 0, 0);
}

KVariant MMSAddress::getMaximum(u32* status) const
{
    return returned(status, [this](KVariant& value) { return getMaximum(value); });
}

u32 MMSAddress::getDefault(KVariant& value) const
{
    return isEmpty() ? FAILED : getMMSValueDeligate(OPE_DEFAULT, value, *this, nullptr, 0, 0);
}

KVariant MMSAddress::getDefault(u32* status) const
{
    return returned(status, [this](KVariant& value) { return getDefault(value); });
}

u32 MMSAddress::getValue(KVariant& value, u8* context, u8 clear, u32 subscribeId) const
{
    // One value can only come from one element, so an open level is refused; getValues handles
    // those.
    if (isEmpty() || isAnyCh()) {
        return FAILED;
    }
    return getMMSValueDeligate(OPE_VALUE, value, *this, context, clear, subscribeId);
}

u32 MMSAddress::getValues(GetOpeType type, std::vector<KVariant>& values, u8* context, u8 clear, u32 subscribeId) const
{
    values.clear();
    if (isEmpty()) {
        return FAILED;
    }
    u32 result = OK;
    for (const MMSAddress& concrete : expand()) {
        KVariant value;
        if (getMMSValueDeligate(type, value, concrete, context, clear, subscribeId) == OK) {
            values.push_back(value);
        } else {
            // A failed element adds no entry and the loop goes on, so positions can shift: if the
            // second of three fails, values[1] belongs to the third element. Match entries to
            // elements by position only when the result is OK.
            result = FAILED;
        }
    }
    return result;
}

u32 MMSAddress::setValue(const KVariant& value, u8 context, u8 includeOwn, u16 mode, u32 subscribeId) const
{
    if (isEmpty()) {
        return FAILED;
    }
    u32 result = OK;
    // Every element gets the same value. A failure is remembered but does not stop the loop, so
    // later elements are still written.
    for (const MMSAddress& concrete : expand()) {
        if (klib_failed(m_field->setPrmFast(value, m_root, concrete.m_index, concrete.m_channel, m_depth, context,
                                            includeOwn, mode, subscribeId, nullptr))) {
            result = FAILED;
        }
    }
    return result;
}

u32 MMSAddress::setValueStr(const char* text, u8 context, u8 includeOwn, u16 mode, u32 subscribeId) const
{
    if (text == nullptr) {
        return FAILED;
    }
    // The check for an empty address is left to setValue, which is virtual, so an override also
    // receives text writes.
    return setValue(KVariant(text, KVARIANT_MAX_STRING_BYTES - 1), context, includeOwn, mode, subscribeId);
}

u32 MMSAddress::setValues(const std::vector<KVariant>& values, u8 context, u8 includeOwn, u16 mode,
                          u32 subscribeId) const
{
    if (isEmpty()) {
        return FAILED;
    }
    u32 result = OK;
    size_t next = 0;
    for (const MMSAddress& concrete : expand()) {
        // The size test must come first, as it keeps values[next] in range. With three elements
        // and two values, the first two are written and the third makes the result FAILED; surplus
        // values are ignored.
        if (next >= values.size() ||
            klib_failed(m_field->setPrmFast(values[next], m_root, concrete.m_index, concrete.m_channel, m_depth,
                                            context, includeOwn, mode, subscribeId, nullptr))) {
            result = FAILED;
        }
        // Advances after a failure too, so each value stays paired with its own element.
        ++next;
    }
    return result;
}

} // namespace MMSFUNC
