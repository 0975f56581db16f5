// Parameter values: reading and storing elements, writes of one element or a range, reads,
// defaults and the dirty state of the elements.
#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_Parameter.h"
#include "MMS/mms_ParameterRange.h"

namespace MMS {

namespace {

// KVariant texts hold at most 1023 characters; longer ones become its error text.
const u32 kTextBuffer = 1025;

// The text need not be terminated: it is copied and closed here. A cut leaves 1024 characters,
// still one above what a variant holds, so an overlong field ends as the error text and not as a
// silently shortened value.
void setVariantText(KVariant* out, const char* text, u32 length)
{
    char buffer[kTextBuffer];
    const u32 copied = length < kTextBuffer - 1 ? length : kTextBuffer - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    (void)out->setString(buffer, copied); // within the limit: refused only without memory
}

// The copy through memcpy lets an element sit at any byte offset, aligned or not, and avoids
// reading the bytes through a pointer of another type.
template <typename T>
T readAs(const u8* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// A text that fills its field has no terminator, so a missing zero means the whole capacity is
// text.
u32 fieldTextLength(const u8* field, u32 capacity)
{
    const void* end = std::memchr(field, 0, capacity);
    return end != nullptr ? static_cast<u32>(static_cast<const u8*>(end) - field) : capacity;
}

} // namespace

// Checks neither data nor channel; callers must pass a present area and a channel below
// m_arraySize. Signed types come out as int32 variants and unsigned ones, bits included, as
// uint32, which are the two forms ValueRange::readInteger accepts.
u32 Parameter::readElement(KVariant* out, const u8* data, u32 channel) const
{
    // The product is taken in 64 bits, so a large channel times a large element size cannot wrap.
    const u8* element = data + m_data.offset + static_cast<u64>(channel) * m_data.size;
    switch (m_type) {
    case MMS_TYPE_INT8:
        out->setInt32(readAs<s8>(element));
        return 0;
    case MMS_TYPE_INT16:
        out->setInt32(readAs<s16>(element));
        return 0;
    case MMS_TYPE_INT32:
        out->setInt32(readAs<s32>(element));
        return 0;
    case MMS_TYPE_UINT8:
        out->setUInt32(readAs<u8>(element));
        return 0;
    case MMS_TYPE_UINT16:
        out->setUInt32(readAs<u16>(element));
        return 0;
    case MMS_TYPE_UINT32:
        out->setUInt32(readAs<u32>(element));
        return 0;
    case MMS_TYPE_FLOAT:
        out->setFloat(readAs<float>(element));
        return 0;
    case MMS_TYPE_BIT: {
        // Bits are packed, so the channel counts bits and not elements: with m_bitPosition 6,
        // channel 3 is bit 9, found in byte 1 under mask 2.
        const u32 bit = m_bitPosition + channel;
        out->setUInt32((data[m_data.offset + bit / 8] >> (bit % 8)) & 1u);
        return 0;
    }
    case MMS_TYPE_STRING:
        setVariantText(out, reinterpret_cast<const char*>(element), fieldTextLength(element, m_data.size));
        return 0;
    default:
        return MMS_ERR_ARGUMENT;
    }
}

u32 Parameter::getPrmValue(KVariant* out, const u8* data, u32 channel) const
{
    const u32 status = readElement(out, data, channel);
    if (klib_failed(status) || m_type == MMS_TYPE_STRING) {
        return status;
    }
    // Stored contents outside the present limits (written under other limits) read as the
    // default, else the nominal, else the clamped value.
    u8 atLimit = 0;
    // Mode 0 sets no refusal bit, so the check clamps and reports it. With a maximum of 100 and a
    // default of 50, a stored 250 is first clamped to 100 and then replaced by 50; without default
    // and nominal the 100 stays. The stored bytes are left as they are.
    if ((limitChecker(out, &atLimit, 0) & MMS_CLAMPED) != 0) {
        if ((m_presence & HAS_DEF) != 0) {
            attributeVariant(m_def, out);
        } else if ((m_presence & HAS_NOMINAL) != 0) {
            attributeVariant(m_nominal, out);
        }
    }
    return 0;
}

// Stores without applying limits or steps, so a value that needs them must have gone through
// applyValueRules before. The return tells the caller whether the bytes really changed; marking
// and notices depend on it.
u32 Parameter::storeElement(const KVariant& value, u8* data, u32 channel) const
{
    u8* element = data + m_data.offset + static_cast<u64>(channel) * m_data.size;
    if (m_type == MMS_TYPE_STRING) {
        bool ok = false;
        const char* text = value.toString(&ok);
        if (!ok || text == nullptr) {
            return MMS_ERR_ARGUMENT;
        }
        // The variant's length counts the terminator, which is not stored when the text fills the
        // field.
        const u32 length = value.getStringLength() - 1;
        if (length > m_data.size) {
            return MMS_ERR_ARGUMENT;
        }
        // Equal means the same text followed by zeros up to the end. Comparing the text alone
        // would take a new "AB" over a stored "ABC" for unchanged.
        bool same = std::memcmp(element, text, length) == 0;
        for (u32 i = length; same && i < m_data.size; ++i) {
            same = element[i] == 0; // the rest of the field is padding
        }
        if (same) {
            return 0;
        }
        // The field is cleared first, so no tail of a longer old text survives behind a shorter
        // one.
        std::memset(element, 0, m_data.size);
        std::memcpy(element, text, length);
        return MMS_CHANGED;
    }
    if (m_type == MMS_TYPE_FLOAT) {
        float v = 0.0f;
        if (!ValueRange::readFloat(value, &v)) {
            return MMS_ERR_ARGUMENT;
        }
        // The bits are compared, not the numbers: 0.0 over -0.0 counts as a change, and a NaN over
        // the same NaN does not.
        if (std::memcmp(element, &v, 4) == 0) {
            return 0;
        }
        std::memcpy(element, &v, 4);
        return MMS_CHANGED;
    }
    s64 v = 0;
    if (!ValueRange::readInteger(value, &v)) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_type == MMS_TYPE_BIT) {
        const u32 bit = m_bitPosition + channel;
        u8* byte = data + m_data.offset + bit / 8;
        const u8 mask = static_cast<u8>(1u << (bit % 8));
        const bool set = v != 0;
        // The other bits of the byte belong to other elements, so just the masked bit is compared
        // and written.
        if (((*byte & mask) != 0) == set) {
            return 0;
        }
        *byte = set ? static_cast<u8>(*byte | mask) : static_cast<u8>(*byte & ~mask);
        return MMS_CHANGED;
    }
    u8 bytes[4];
    // The casts below keep the low bytes, so -1 in an 8-bit type is stored as 0xFF and readElement
    // gets -1 back. A value outside the type's range would lose its high bits here, which is why
    // limitInteger holds it to that range first.
    const u32 width = typeWidth(m_type);
    switch (width) {
    case 1: {
        const u8 b = static_cast<u8>(v);
        std::memcpy(bytes, &b, 1);
        break;
    }
    case 2: {
        const u16 h = static_cast<u16>(v);
        std::memcpy(bytes, &h, 2);
        break;
    }
    default: {
        const u32 w = static_cast<u32>(v);
        std::memcpy(bytes, &w, 4);
        break;
    }
    }
    if (std::memcmp(element, bytes, width) == 0) {
        return 0;
    }
    std::memcpy(element, bytes, width);
    return MMS_CHANGED;
}

// The holder numbers bits from dirtyBase, while originBytes is indexed without it, so the caller
// must pass a pointer that already stands at the matching base. Either target may be null and is
// then skipped.
void Parameter::markElement(u32 channel, u8 origin, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes) const
{
    if (holder != nullptr) {
        holder->set(dirtyBase + m_dirty.offset + channel);
    }
    if (originBytes != nullptr) {
        originBytes[m_dirty.offset + channel] = origin;
    }
}

// The order matters: the rules run first, so a refused value touches nothing; the previous value
// is read before it is overwritten; the checker then decides on the store; marks and the notice
// come last, once the new bytes are in place.
u32 Parameter::writeElement(KVariant* previous, const KVariant& value, u32 channel, u8 origin, u16 limitMode,
                            const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder, u32 dirtyBase,
                            u8* originBytes, SetOrderNotifyWrapper* notifier, u32 serialBase) const
{
    // The rules change the value in place, so they work on a copy and the caller's value stays as
    // given.
    KVariant checked(value);
    u32 result = applyValueRules(&checked, limitMode);
    if (klib_failed(result)) {
        return result;
    }
    if (previous != nullptr) {
        // Fails only for a type no parameter has; storing below refuses that type as well.
        (void)getPrmValue(previous, data, channel);
    }
    // A checker that answers true drops the write without an error: the caller gets the result of
    // the rules, without MMS_CHANGED. Without origin bytes the stored origin counts as 0.
    if (checker != nullptr) {
        const u8 stored = originBytes != nullptr ? originBytes[m_dirty.offset + channel] : 0;
        if (checker->check(stored, origin)) {
            return result;
        }
    }
    const u32 stored = storeElement(checked, data, channel);
    if (klib_failed(stored)) {
        return stored;
    }
    result |= stored;
    // Writing the value already stored leaves the dirty bit, the origin byte and the notice queue
    // alone, so the origin names the last writer that changed the element.
    if ((stored & MMS_CHANGED) != 0) {
        markElement(channel, origin, holder, dirtyBase, originBytes);
        if (notifier != nullptr) {
            // The value is stored; a notice the queue refuses (an index beyond its table) is
            // the queue owner's mismatch, not a failed write.
            (void)notifier->set(serialBase + m_serial.offset + channel);
        }
    }
    return result;
}

u32 Parameter::setPrm(KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr, u32 level, u8 origin,
                      u16 limitMode, const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder, u32 dirtyBase,
                      u8* originBytes, SetOrderNotifyWrapper* notifier, u32 serialBase) const
{
    if (!endsHere(addr, level) || addr->channel == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    // The address holds one array index per level, and this parameter's own is the last one, at
    // level - 1.
    const u32 channel = addr->channel[level - 1];
    if (channel >= m_arraySize) {
        return MMS_ERR_ARGUMENT;
    }
    if (data == nullptr) {
        return MMS_ERR_MISSING;
    }
    return writeElement(previous, value, channel, origin, limitMode, checker, data, holder, dirtyBase, originBytes,
                        notifier, serialBase);
}

// The cursor is the running position in the value list and carries on from where the caller left
// it. Each addressed channel uses up one position, even if its value is missing or refused. Such
// failures are skipped and not reported; the result joins the flags of the writes that succeeded.
u32 Parameter::setPrmArray(u32* cursor, KVariantArray* previous, const KVariantArray& values,
                           const T_FAST_ADDRESS* addr, const u32* lastIndices, u32 level, u8 origin, u8 sameValue,
                           u16 limitMode, const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder, u32 dirtyBase,
                           u8* originBytes, SetOrderNotifyWrapper* notifier, u32 serialBase) const
{
    if (!endsHere(addr, level) || addr->channel == nullptr || lastIndices == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    if (cursor == nullptr || data == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 first = addr->channel[level - 1];
    const u32 last = lastIndices[level - 1];
    u32 result = 0;
    // The counter has 64 bits because last may be 0xFFFFFFFF; a 32-bit one would wrap to 0 and the
    // loop would not end.
    for (u64 channel = first; channel <= last; ++channel) {
        // With 4 elements and channels 2 to 6 asked for, channels 2 and 3 are written, then the
        // cursor moves on by 6 - 4 + 1 = 3, five positions in all.
        if (channel >= m_arraySize) {
            // Missing channels keep their share of the values, so later ones stay in place.
            *cursor += static_cast<u32>(last - channel + 1);
            break;
        }
        KVariant value;
        // With sameValue set, each channel takes the value at position 0, yet the cursor still
        // advances because the previous values are filed by it.
        const u32 position = sameValue != 0 ? 0 : *cursor;
        if (!klib_failed(values.getValue(&value, position))) {
            KVariant before;
            const u32 written =
                writeElement(previous != nullptr ? &before : nullptr, value, static_cast<u32>(channel), origin,
                             limitMode, checker, data, holder, dirtyBase, originBytes, notifier, serialBase);
            if (!klib_failed(written)) {
                result |= written;
                if (previous != nullptr) {
                    (void)previous->setValue(*cursor, before); // same shape as the values: cannot be refused
                }
            }
        }
        ++*cursor;
    }
    return result;
}

u32 Parameter::getPrm(KVariant* value, u8* origin, const T_FAST_ADDRESS* addr, u32 level, u8 clear, const u8* data,
                      u8* dirtyArea, u32 dirtyBase, const u8* originBytes) const
{
    if (!endsHere(addr, level) || addr->channel == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    const u32 channel = addr->channel[level - 1];
    if (channel >= m_arraySize) {
        return MMS_ERR_ARGUMENT;
    }
    if (value == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (data == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 status = getPrmValue(value, data, channel);
    if (klib_failed(status)) {
        return status;
    }
    if (origin != nullptr) {
        *origin = originBytes != nullptr ? originBytes[m_dirty.offset + channel] : 0;
    }
    u32 result = 0;
    // The flag is cleared after the value has been read, so a failed read leaves the change
    // pending.
    if (clear != 0) {
        result |= CommonFunction::dirtyFlagController(dirtyArea, dirtyBase + m_dirty.offset + channel, 0);
    }
    return result;
}

// Walks the channels as setPrmArray does, with one position per channel, so both calls lay out a
// range alike. Unlike there, a position the values array refuses ends the call with an error.
u32 Parameter::getPrmArray(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                           const u32* lastIndices, u32 level, u8 clear, const u8* data, u8* dirtyArea, u32 dirtyBase,
                           const u8* originBytes) const
{
    if (!endsHere(addr, level) || addr->channel == nullptr || lastIndices == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    if (cursor == nullptr || values == nullptr || data == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 first = addr->channel[level - 1];
    const u32 last = lastIndices[level - 1];
    u32 result = 0;
    for (u64 channel = first; channel <= last; ++channel) {
        if (channel >= m_arraySize) {
            *cursor += static_cast<u32>(last - channel + 1);
            break;
        }
        KVariant value;
        // An unreadable element is reported as 0 to keep its place in the list.
        if (klib_failed(getPrmValue(&value, data, static_cast<u32>(channel)))) {
            value.setUInt32(0);
        }
        if (klib_failed(values->setValue(*cursor, value))) {
            return MMS_ERR_ARGUMENT;
        }
        // origins is filled at the same positions as values, so it needs room for as many entries.
        if (origins != nullptr) {
            origins[*cursor] = originBytes != nullptr ? originBytes[m_dirty.offset + channel] : 0;
        }
        if (clear != 0) {
            result |= CommonFunction::dirtyFlagController(dirtyArea,
                                                          dirtyBase + m_dirty.offset + static_cast<u32>(channel), 0);
        }
        ++*cursor;
    }
    return result;
}

// The default goes straight to storeElement, without the value rules, a checker or a notice. The
// first element that cannot be stored ends the run, and elements before it keep the default.
u32 Parameter::setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32, u8 origin, IDirtyFlagHolder* holder,
                              u32 dirtyBase, u8* originBytes) const
{
    if ((m_presence & HAS_DEF) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (data == nullptr) {
        return MMS_ERR_MISSING;
    }
    KVariant value;
    const u32 status = getPrmDef(&value, pool);
    if (klib_failed(status)) {
        return status;
    }
    if (m_type == MMS_TYPE_STRING && value.getStringLength() <= 1) {
        return MMS_ERR_NO_VALUE; // an empty default text is no default
    }
    // Elements are marked only if both the holder and the origin bytes are given; one alone marks
    // nothing here, unlike in markElement.
    const bool marking = holder != nullptr && originBytes != nullptr;
    u32 result = 0;
    for (u32 channel = 0; channel < m_arraySize; ++channel) {
        const u32 stored = storeElement(value, data, channel);
        if (klib_failed(stored)) {
            return stored;
        }
        if ((stored & MMS_CHANGED) != 0) {
            result |= MMS_CHANGED;
            if (marking) {
                markElement(channel, origin, holder, dirtyBase, originBytes);
            }
        }
    }
    return result;
}

// The flag is handed out before it is cleared, so the caller sees the state from before the call.
// The return value is a status and does not tell whether the element changed.
u32 Parameter::isChanged(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* dirtyArea, u32 dirtyBase) const
{
    if (!endsHere(addr, level) || addr->channel == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    const u32 channel = addr->channel[level - 1];
    if (channel >= m_arraySize || out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 bit = dirtyBase + m_dirty.offset + channel;
    *out = static_cast<u8>(CommonFunction::isDirty(dirtyArea, bit));
    if (*out != 0 && clear != 0) {
        return CommonFunction::dirtyFlagController(dirtyArea, bit, 0);
    }
    return 0;
}

// The elements' dirty bits lie side by side from m_dirty.offset, so one range test covers the
// whole array.
u32 Parameter::getChangedPrm(const u8* dirtyArea, u32 dirtyBase) const
{
    return CommonFunction::isAnyDirty(dirtyArea, dirtyBase + m_dirty.offset, m_arraySize);
}

// Finds one dirty element per call. Passing the found address back as the cursor continues behind
// it: a cursor at channel 2 starts the search at 3, and one that does not reach this level starts
// at 0.
u32 Parameter::getChangedPrmAddr(u32*, u32* channel, u32* depthOut, u32 capacity, const T_FAST_ADDRESS* cursor,
                                 u32 level, u8 clear, u8* dirtyArea, u32 dirtyBase) const
{
    if (channel == nullptr || depthOut == nullptr || level == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // Adding 1 in 64 bits keeps a cursor at 0xFFFFFFFF from wrapping to 0 and starting the search
    // over.
    u64 start = 0;
    if (cursor != nullptr && cursor->channel != nullptr && cursor->depth >= level) {
        start = static_cast<u64>(cursor->channel[level - 1]) + 1;
    }
    for (u64 ch = start; ch < m_arraySize; ++ch) {
        const u32 bit = dirtyBase + m_dirty.offset + static_cast<u32>(ch);
        if (CommonFunction::isDirty(dirtyArea, bit) == 0) {
            continue;
        }
        // Checked before the flag is cleared, so a change that does not fit the caller's buffer
        // stays pending.
        if (capacity < level) {
            return MMS_ERR_ARGUMENT;
        }
        channel[level - 1] = static_cast<u32>(ch);
        *depthOut = level;
        if (clear != 0) {
            CommonFunction::dirtyFlagController(dirtyArea, bit, 0);
        }
        return MMS_FOUND;
    }
    return 0;
}

// Marks the element that holds a differing byte and tells how many bytes are left to that
// element's end, so the caller can skip to the next one. The values are not compared here.
u32 Parameter::setDiffPrmDirty(u32* remaining, u32 byteOffset, u8 origin, IDirtyFlagHolder* holder, u32 dirtyBase,
                               u8* originBytes) const
{
    if (remaining == nullptr || m_data.size == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // With 4-byte elements, offset 10 lies in channel 2, and 4 - 10 % 4 = 2 bytes remain, counting
    // the byte itself.
    const u32 channel = byteOffset / m_data.size;
    if (channel >= m_arraySize) {
        return MMS_ERR_ARGUMENT;
    }
    *remaining = m_data.size - byteOffset % m_data.size;
    markElement(channel, origin, holder, dirtyBase, originBytes);
    return 0;
}

} // namespace MMS
