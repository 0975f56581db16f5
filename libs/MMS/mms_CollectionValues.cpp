// Writes and reads carried down the tree, with the collection-level dirty bits kept on the way
// back: an element's own bit is set when anything below it changes and cleared only when nothing
// below it is dirty any more.
#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionWrapper.h"
#include "MMS/mms_CommonFunction.h"

namespace MMS {

namespace {

// Values a skipped part of a range would have taken: the remaining channels at this level times
// the range of every deeper level.
u64 skippedValues(const T_FAST_ADDRESS* addr, const u32* lastChannels, u32 level, u64 remaining)
{
    // The remaining channels cover this level, and channel[k] from k = level on belongs to the
    // levels below, so nothing is counted twice. With 2 channels remaining here and one deeper
    // range of 1 to 3, the answer is 2 * 3 = 6.
    u64 values = remaining;
    for (u32 k = level; k < addr->depth; ++k) {
        values *= static_cast<u64>(lastChannels[k]) - addr->channel[k] + 1;
    }
    return values;
}

} // namespace

// Walks one step of the address: channel[level - 1] picks the element of this collection and
// index[level] picks the child inside it. Level 0 is the entry at the top, which has no channel of
// its own. The bases data, dirtyBase, originBytes and serialBase arrive pointing at the parent's
// element and are moved to this element before the child sees them.
u32 Collection::setPrm(u8* hasPlugin, KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr, u32 level,
                       u8 origin, u16 limitMode, const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder,
                       u32 dirtyBase, u8* originBytes, ProcessOption* slots, SetOrderNotifyWrapper* notifier,
                       u32 serialBase)
{
    // An address that ends at this collection names no parameter, so there is no value to write.
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr || addr->channel == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    // The offset is relative to the parent's slot. This slot is in turn handed down as the base
    // for nested collections. A null table means the write runs without plugins.
    ProcessOption* slot = slots != nullptr ? slots + m_colNum.offset : nullptr;
    if (slot != nullptr && slot->plugin != nullptr) {
        // A caller that passes hasPlugin just learns that a plugin sits on the path, and the plain
        // write goes on. Without it the plugin runs first and may take the write over.
        if (hasPlugin != nullptr) {
            *hasPlugin = 1;
        } else {
            // The context carries the bases as they came in, before the element offsets below are
            // added, together with the level they belong to.
            MMS_PLUGIN_STRUCT context{0,         level,       origin, checker,  data,      holder,
                                      dirtyBase, originBytes, slot,   notifier, serialBase};
            ILinkReason reason;
            const u32 element = level > 0 ? addr->channel[level - 1] : 0;
            // The plugin gets the rest of the address, beginning with the child. At level 1 of a
            // depth 3 address, element is channel[0], the arrays start at index[1] and channel[1],
            // and the depth passed is 2.
            const u32 answer = slot->plugin->execute(value, previous, element, addr->index + level,
                                                     addr->channel + level, addr->depth - level, reason, &context);
            // The plugin's own error code is replaced by one fixed code, and the value is not
            // written here.
            if (klib_failed(answer)) {
                return MMS_ERR_MISSING;
            }
            // An answer of 0 declines the write, which then goes on as if there were no plugin.
            // Another answer that is no failure ends it here.
            if (answer != 0) {
                // The plugin's own writes count as the change of this write.
                return MMS_PLUGIN_DONE | (context.result & MMS_CHANGED);
            }
        }
    }
    if (level > 0) {
        const u32 channel = addr->channel[level - 1];
        // This has to come before the bases move: a channel past the array would land in the data
        // and bits of whatever follows.
        if (channel >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
        // The product is formed in 64 bits so that a large array cannot wrap it. With offset 16,
        // size 8 and channel 3 the element starts 40 bytes into the parent's element.
        data += m_data.offset + static_cast<u64>(channel) * m_data.size;
        dirtyBase += m_dirty.offset + channel * m_dirty.size;
        if (originBytes != nullptr) {
            // There is one origin byte for each dirty bit, so the dirty offset and size serve here
            // as byte distances.
            originBytes += m_dirty.offset + static_cast<u64>(channel) * m_dirty.size;
        }
        serialBase += m_serial.offset + channel * m_serial.size;
    }
    return setPrmLocal(hasPlugin, previous, value, addr, level, origin, limitMode, checker, data, holder, dirtyBase,
                       originBytes, slot, notifier, serialBase);
}

// Finishes a write inside one element. The bases must already point at that element, and slot is
// this collection's own slot, the base for the slots of nested collections.
u32 Collection::setPrmLocal(u8* hasPlugin, KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr,
                            u32 level, u8 origin, u16 limitMode, const ISetChecker* checker, u8* data,
                            IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slot,
                            SetOrderNotifyWrapper* notifier, u32 serialBase)
{
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    u8 kind = 0;
    u32 child = 0;
    // Splits the address index into a kind, where 0 is a parameter and anything else a nested
    // collection, and the child's number within that kind.
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    u32 result = 0;
    if (kind == 0) {
        result = parameter(child)->setPrm(previous, value, addr, level + 1, origin, limitMode, checker, data, holder,
                                          dirtyBase, originBytes, notifier, serialBase);
    } else {
        result = collection(child)->setPrm(hasPlugin, previous, value, addr, level + 1, origin, limitMode, checker,
                                           data, holder, dirtyBase, originBytes, slot, notifier, serialBase);
    }
    // Marking happens on the way back, so each collection passed through here sets its own bit in
    // turn. The walks over changed parameters skip an element whose own bit is clear, and would
    // miss the change if a level left its bit unset.
    if (mmsChanged(result)) {
        if (holder != nullptr) {
            holder->set(dirtyBase);
        }
        if (originBytes != nullptr) {
            // The element's first origin byte matches its own dirty bit and records who last
            // changed something in it.
            originBytes[0] = origin;
        }
    }
    return result;
}

// Writes a range given by first and last channel for each level. The loops nest, so the deepest
// channel runs fastest, and cursor is one running position in values shared by the whole walk.
u32 Collection::setPrmArray(u8* hasPlugin, u32* cursor, KVariantArray* previous, const KVariantArray& values,
                            const T_FAST_ADDRESS* addr, const u32* lastChannels, u32 level, u8 origin, u8 sameValue,
                            u16 limitMode, const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder,
                            u32 dirtyBase, u8* originBytes, ProcessOption* slots, SetOrderNotifyWrapper* notifier,
                            u32 serialBase)
{
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr || addr->channel == nullptr ||
        lastChannels == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    if (cursor == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    ProcessOption* slot = slots != nullptr ? slots + m_colNum.offset : nullptr;
    if (slot != nullptr && slot->plugin != nullptr && hasPlugin != nullptr) {
        *hasPlugin = 1; // range writes note plugins but never run them
    }
    // The top has no channel and so nothing to loop over; the bases are used as they came.
    if (level == 0) {
        return setPrmArrayLocal(hasPlugin, cursor, previous, values, addr, lastChannels, level, origin, sameValue,
                                limitMode, checker, data, holder, dirtyBase, originBytes, slot, notifier, serialBase);
    }
    const u32 first = addr->channel[level - 1];
    const u32 last = lastChannels[level - 1];
    u32 result = 0;
    // The counter has 64 bits so that the count last - channel + 1 below cannot wrap for a range
    // reaching the highest 32-bit channel.
    for (u64 channel = first; channel <= last; ++channel) {
        // A range that runs past the array is cut, not refused, but cursor must still pass the
        // values meant for the missing elements, or a following outer element would read from the
        // wrong place. For channels 2 to 5 of a 4-element array with a deeper range of 0 to 2,
        // cursor moves by (5 - 4 + 1) * 3 = 6.
        if (channel >= m_arraySize) {
            *cursor += static_cast<u32>(skippedValues(addr, lastChannels, level, last - channel + 1));
            break;
        }
        const u32 element = static_cast<u32>(channel);
        u8* elementOrigin =
            originBytes != nullptr ? originBytes + m_dirty.offset + static_cast<u64>(element) * m_dirty.size : nullptr;
        // Each element gets bases computed afresh from the parent's, so no offset adds up from one
        // round to the next.
        const u32 written =
            setPrmArrayLocal(hasPlugin, cursor, previous, values, addr, lastChannels, level, origin, sameValue,
                             limitMode, checker, data + m_data.offset + static_cast<u64>(element) * m_data.size, holder,
                             dirtyBase + m_dirty.offset + element * m_dirty.size, elementOrigin, slot, notifier,
                             serialBase + m_serial.offset + element * m_serial.size);
        if (klib_failed(written)) {
            return written;
        }
        // Results are merged bit by bit, so one changed element is enough to report the whole
        // range as changed to the level above.
        result |= written;
    }
    return result;
}

// Carries the range into one element. The address and cursor are used unchecked because
// setPrmArray has already tested them.
u32 Collection::setPrmArrayLocal(u8* hasPlugin, u32* cursor, KVariantArray* previous, const KVariantArray& values,
                                 const T_FAST_ADDRESS* addr, const u32* lastChannels, u32 level, u8 origin,
                                 u8 sameValue, u16 limitMode, const ISetChecker* checker, u8* data,
                                 IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slot,
                                 SetOrderNotifyWrapper* notifier, u32 serialBase)
{
    u8 kind = 0;
    u32 child = 0;
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    u32 result = 0;
    if (kind == 0) {
        result = parameter(child)->setPrmArray(cursor, previous, values, addr, lastChannels, level + 1, origin,
                                               sameValue, limitMode, checker, data, holder, dirtyBase, originBytes,
                                               notifier, serialBase);
    } else {
        // The child repeats its full channel range for each element of this collection and
        // continues at the shared cursor.
        result = collection(child)->setPrmArray(hasPlugin, cursor, previous, values, addr, lastChannels, level + 1,
                                                origin, sameValue, limitMode, checker, data, holder, dirtyBase,
                                                originBytes, slot, notifier, serialBase);
    }
    // One test after the child's whole range is enough, since the element has a single own bit
    // however many values changed below it.
    if (mmsChanged(result)) {
        if (holder != nullptr) {
            holder->set(dirtyBase);
        }
        if (originBytes != nullptr) {
            originBytes[0] = origin;
        }
    }
    return result;
}

// Finds the parameter by the index path alone and lets it check the value. No data or dirty bits
// are involved, so no bases are moved, and the collections do not test their channels here.
u32 Collection::checkPrm(KVariant* value, const T_FAST_ADDRESS* addr, u32 level, u16 limitMode) const
{
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    u8 kind = 0;
    u32 child = 0;
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    if (kind == 0) {
        return parameter(child)->checkPrm(value, addr, level + 1, limitMode);
    }
    return collection(child)->checkPrm(value, addr, level + 1, limitMode);
}

// An element's run of dirty bits starts with its own bit, followed by those of everything below
// it. With size 5 and base 10 the bits 11 to 14 are tested. The own bit is left out, because it
// would otherwise keep itself set.
u32 Collection::isChildDirty(const u8* dirtyArea, u32 dirtyBase, u32) const
{
    return m_dirty.size > 1 ? CommonFunction::isAnyDirty(dirtyArea, dirtyBase + 1, m_dirty.size - 1) : 0;
}

// Looks at the first bit of each run described by info and stops at the first one set. With base
// 0, offset 4, size 3 and 3 elements these are bits 4, 7 and 10.
u32 Collection::getChangedPrm(const u8* dirtyArea, u32 dirtyBase, const T_ADDR_INFO& info, u32 level) const
{
    const u32 elements = level == 0 ? 1 : m_arraySize;
    for (u32 i = 0; i < elements; ++i) {
        if (CommonFunction::isDirty(dirtyArea, dirtyBase + info.offset + i * info.size) != 0) {
            return 1;
        }
    }
    return 0;
}

// Follows the address like setPrm, moving the bases to the element at each level, but without
// plugins. The values stay untouched, while the dirty bits may be cleared on the way back.
u32 Collection::getPrm(KVariant* value, u8* origin, const T_FAST_ADDRESS* addr, u32 level, u8 clear, const u8* data,
                       u8* dirtyArea, u32 dirtyBase, const u8* originBytes) const
{
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr || addr->channel == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    if (level > 0) {
        const u32 channel = addr->channel[level - 1];
        if (channel >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
        data += m_data.offset + static_cast<u64>(channel) * m_data.size;
        dirtyBase += m_dirty.offset + channel * m_dirty.size;
        if (originBytes != nullptr) {
            originBytes += m_dirty.offset + static_cast<u64>(channel) * m_dirty.size;
        }
    }
    u8 kind = 0;
    u32 child = 0;
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    const u32 result =
        kind == 0
            ? parameter(child)->getPrm(value, origin, addr, level + 1, clear, data, dirtyArea, dirtyBase, originBytes)
            : collection(child)->getPrm(value, origin, addr, level + 1, clear, data, dirtyArea, dirtyBase, originBytes);
    // The own bit goes when the read changed something below and nothing there is dirty any more.
    // With two dirty parameters in the element, a clearing read of the first keeps the bit and one
    // of the second drops it.
    if (mmsChanged(result) && isChildDirty(dirtyArea, dirtyBase, level) == 0) {
        CommonFunction::dirtyFlagController(dirtyArea, dirtyBase, 0);
    }
    // The child's result is passed on unaltered, so the level above makes the same test after this
    // level has settled its bit.
    return result;
}

// Reads a range in the same order as setPrmArray writes it, so a position in values means the same
// element in both directions.
u32 Collection::getPrmArray(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                            const u32* lastChannels, u32 level, u8 clear, const u8* data, u8* dirtyArea, u32 dirtyBase,
                            const u8* originBytes) const
{
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr || addr->channel == nullptr ||
        lastChannels == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    if (cursor == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (level == 0) {
        return getPrmArrayLocal(cursor, values, origins, addr, lastChannels, level, clear, data, dirtyArea, dirtyBase,
                                originBytes);
    }
    const u32 first = addr->channel[level - 1];
    const u32 last = lastChannels[level - 1];
    u32 result = 0;
    for (u64 channel = first; channel <= last; ++channel) {
        // Elements past the array are stepped over in the count, which keeps later values at their
        // places; nothing is stored for them here.
        if (channel >= m_arraySize) {
            *cursor += static_cast<u32>(skippedValues(addr, lastChannels, level, last - channel + 1));
            break;
        }
        const u32 element = static_cast<u32>(channel);
        const u8* elementOrigin =
            originBytes != nullptr ? originBytes + m_dirty.offset + static_cast<u64>(element) * m_dirty.size : nullptr;
        const u32 read = getPrmArrayLocal(cursor, values, origins, addr, lastChannels, level, clear,
                                          data + m_data.offset + static_cast<u64>(element) * m_data.size, dirtyArea,
                                          dirtyBase + m_dirty.offset + element * m_dirty.size, elementOrigin);
        if (klib_failed(read)) {
            return read;
        }
        result |= read;
    }
    return result;
}

// Reads the range inside one element whose bases are already set, relying on getPrmArray for the
// address checks.
u32 Collection::getPrmArrayLocal(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                                 const u32* lastChannels, u32 level, u8 clear, const u8* data, u8* dirtyArea,
                                 u32 dirtyBase, const u8* originBytes) const
{
    u8 kind = 0;
    u32 child = 0;
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    const u32 result = kind == 0
                           ? parameter(child)->getPrmArray(cursor, values, origins, addr, lastChannels, level + 1,
                                                           clear, data, dirtyArea, dirtyBase, originBytes)
                           : collection(child)->getPrmArray(cursor, values, origins, addr, lastChannels, level + 1,
                                                            clear, data, dirtyArea, dirtyBase, originBytes);
    // The test waits until the child's whole range is read, as values later in the range may still
    // be dirty before that.
    if (mmsChanged(result) && isChildDirty(dirtyArea, dirtyBase, level) == 0) {
        CommonFunction::dirtyFlagController(dirtyArea, dirtyBase, 0);
    }
    return result;
}

// Answers for the node at which the address ends, which may be a collection as well as a
// parameter. A null address is accepted at level 0 and asks about the top itself.
u32 Collection::isChanged(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* dirtyArea, u32 dirtyBase) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (level > 0) {
        if (addr == nullptr || addr->channel == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        const u32 channel = addr->channel[level - 1];
        if (channel >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
        dirtyBase += m_dirty.offset + channel * m_dirty.size;
    }
    // The address ends here, so the own bit is the answer. Clearing covers the element's whole
    // run, own bit and everything below; a count of 0 just looks.
    if (addr == nullptr || addr->depth <= level) {
        return isChanged(out, dirtyArea, dirtyBase, clear != 0 ? m_dirty.size : 0);
    }
    u8 kind = 0;
    u32 child = 0;
    if (addr->index == nullptr || klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    const u32 result = kind == 0 ? parameter(child)->isChanged(out, addr, level + 1, clear, dirtyArea, dirtyBase)
                                 : collection(child)->isChanged(out, addr, level + 1, clear, dirtyArea, dirtyBase);
    // Clearing a node further down may have removed the last dirty bit below this element, so its
    // own bit has to follow.
    if (mmsChanged(result) && isChildDirty(dirtyArea, dirtyBase, level) == 0) {
        CommonFunction::dirtyFlagController(dirtyArea, dirtyBase, 0);
    }
    return result;
}

u32 Collection::isChanged(u8* out, u8* dirtyArea, u32 bit, u32 count)
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = static_cast<u8>(CommonFunction::isDirty(dirtyArea, bit));
    // A clear own bit means nothing below was marked either, so the run needs no clearing.
    // Otherwise the controller's answer goes back, from which the levels above learn whether to
    // drop their own bits.
    if (*out != 0 && count != 0) {
        return CommonFunction::dirtyFlagRengeController(dirtyArea, bit, count, 0);
    }
    return 0;
}

} // namespace MMS
