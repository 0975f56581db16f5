// Writes and reads of a ready root. A write carries a dirty-flag holder for the writer; when it
// changed a value below a collection with a plugin, it runs a second time as the plugin pass.
#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_ParameterRange.h"
#include "MMS/mms_Root.h"

namespace MMS {

namespace {

// The element type and width a read or previous-value array needs for a parameter type.
bool arrayFits(u32 type, int arrayType, u32 elementSize)
{
    // Signedness has to match exactly, while an element may be wider than the parameter. An INT16
    // parameter thus accepts an INT32 array whose elements have at least typeWidth(type) bytes.
    switch (type) {
    case MMS_TYPE_INT8:
    case MMS_TYPE_INT16:
    case MMS_TYPE_INT32:
        return arrayType == KVARIANT_TYPE_INT32 && elementSize >= Parameter::typeWidth(type);
    case MMS_TYPE_UINT8:
    case MMS_TYPE_UINT16:
    case MMS_TYPE_UINT32:
        return arrayType == KVARIANT_TYPE_UINT32 && elementSize >= Parameter::typeWidth(type);
    // A bit has no width to compare, so any element size of an unsigned array will do.
    case MMS_TYPE_BIT:
        return arrayType == KVARIANT_TYPE_UINT32;
    case MMS_TYPE_FLOAT:
        return arrayType == KVARIANT_TYPE_FLOAT && elementSize >= 4;
    // Types not listed above, strings among them, do not fit, so getPrmArrayFast refuses to read
    // them as an array.
    default:
        return false;
    }
}

} // namespace

void Root::clearLocalDirty()
{
    // Without a local area there is nothing to clear, and that is not treated as an error.
    if (u8* local = m_subscribers.getDummyMemory()) {
        std::memset(local, 0, m_subscribers.getDirtyMemSize());
    }
}

// Counts the channel combinations of a range whose bounds are both included. From {0, 2} to {1, 4}
// gives 2 * 3 = 6, and n == 0 gives 1.
u32 Root::getChannelArrayNum(u32* count, const u32* chFrom, const u32* chTo, u32 n) const
{
    if (count == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (chFrom == nullptr || chTo == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    u64 total = 1;
    for (u32 k = 0; k < n; ++k) {
        // An upper bound below the lower one would wrap in the unsigned subtraction and turn into
        // a huge count.
        if (chTo[k] < chFrom[k]) {
            return MMS_ERR_NO_NODE;
        }
        // Widened to 64 bits because a single level can already hold 2^32 channels. The limit is
        // tested after each level, so total is below 2^32 before every multiplication and the
        // product cannot overflow.
        total *= static_cast<u64>(chTo[k]) - chFrom[k] + 1;
        if (total > 0xFFFFFFFFu) {
            return MMS_ERR_ARGUMENT;
        }
    }
    *count = static_cast<u32>(total);
    return 0;
}

// Repeats a write that has already been stored, this time for the plugins, and reduces the status
// to the two plugin bits, so callers can or it into the result of the first pass.
u32 Root::writeThroughPlugins(const KVariant& value, const T_FAST_ADDRESS* addr, KVariant* previous, u8 origin,
                              u16 limitMode, const ISetChecker* checker, DirtyFlagHolder* holder)
{
    // The null arguments set this pass apart from the first: it does not ask again whether a
    // plugin exists, and it gets no order notification object.
    const u32 second = m_top->setPrm(nullptr, previous, value, addr, 0, origin, limitMode, checker, m_valueArea, holder,
                                     0, m_originArea, m_pluginSlots, nullptr, 0);
    if (klib_failed(second)) {
        return second;
    }
    u32 result = 0;
    // A change counts only if a plugin ran. MMS_PLUGIN_DONE with MMS_CHANGED becomes
    // MMS_PLUGIN_DONE with MMS_PLUGIN_CHANGED, whereas MMS_CHANGED alone gives 0.
    if ((second & MMS_PLUGIN_DONE) != 0) {
        result |= MMS_PLUGIN_DONE;
        if ((second & MMS_CHANGED) != 0) {
            result |= MMS_PLUGIN_CHANGED;
        }
    }
    return result;
}

u32 Root::setPrmFast(const KVariant& value, const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter,
                     u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // Writing a single element needs node indices and channels for at least one level.
    if (addr == nullptr || ch == nullptr || n == 0) {
        return MMS_ERR_NO_NODE;
    }
    DirtyFlagHolder holder(&m_subscribers, 0, markWriter, subscribeId);
    const T_FAST_ADDRESS address{addr, ch, n};
    u8 hasPlugin = 0;
    KVariant previous;
    // The first pass stores the value, reports through hasPlugin whether a plugin is concerned and
    // fills previous for the second pass.
    u32 result = m_top->setPrm(&hasPlugin, &previous, value, &address, 0, origin, limitMode, checker, m_valueArea,
                               &holder, 0, m_originArea, m_pluginSlots, &m_orderNotify, 0);
    if (mmsChanged(result) && hasPlugin != 0) {
        // The same holder serves both passes, so its mode has to be switched before the second one
        // starts.
        holder.changeSubscribeMode(1);
        const u32 pass = writeThroughPlugins(value, &address, &previous, origin, limitMode, checker, &holder);
        // An error from the plugin pass replaces the first result, but the value stored by the
        // first pass is not taken back here.
        if (klib_failed(pass)) {
            return pass;
        }
        result |= pass;
    }
    return result;
}

u32 Root::setPrm(const KVariant& value, const char* text, u32 len, const u32* ch, u32 n, u8 origin, u8 markWriter,
                 u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return setPrmFast(value, holder.index, ch, holder.depth, origin, markWriter, limitMode, subscribeId, checker);
    });
}

// Goes over the written range again, one element at a time, because plugins are served by the
// single-value setPrm.
u32 Root::plugArrayPass(const KVariantArray& values, KVariantArray* previous, const u32* addr, const u32* chFrom,
                        const u32* chTo, u32 n, u8 origin, u8 repeat, u16 limitMode, const ISetChecker* checker,
                        DirtyFlagHolder* holder)
{
    // The channel copy below has room for MMS_ADDRESS_LEVELS entries; a deeper address gets no
    // plugin pass.
    if (n > MMS_ADDRESS_LEVELS) {
        return 0;
    }
    u32 channels[MMS_ADDRESS_LEVELS];
    // This copy is the moving position. address points at it, so stepping the channels also moves
    // the address, and the caller's chFrom stays intact as the lower bound.
    std::memcpy(channels, chFrom, n * sizeof(u32));
    const T_FAST_ADDRESS address{addr, channels, n};
    u32 result = 0;
    u32 position = 0;
    do {
        KVariant value;
        KVariant before;
        KVariant now;
        // With repeat, element 0 is used for the whole range.
        const bool haveValue = !klib_failed(values.getValue(&value, repeat != 0 ? 0 : position));
        // Without a previous value the element cannot be proved unchanged, so it is treated as
        // changed.
        const bool havePrevious = previous != nullptr && !klib_failed(previous->getValue(&before, position));
        // Reads back what the first pass stored. Comparing that with the old value, and not with
        // the requested one, matters when a limit applies: if 150 was cut to 100 and 100 was there
        // before, nothing changed. No dirty area is passed, so this read clears no flags.
        const bool read =
            !klib_failed(m_top->getPrm(&now, nullptr, &address, 0, 0, m_valueArea, nullptr, 0, m_originArea));
        // Only elements whose value really changed go through the plugins.
        if (haveValue && read && !(havePrevious && before == now)) {
            const u32 pass = writeThroughPlugins(value, &address, havePrevious ? &before : nullptr, origin, limitMode,
                                                 checker, holder);
            // A failing element adds nothing to the result, and the remaining elements still get
            // their turn.
            if (!klib_failed(pass)) {
                result |= pass;
            }
        }
        // Moves in step with the channels, since element k of values and previous belongs to the
        // k-th combination. It also advances when an element is skipped.
        ++position;
    } while (CommonFunction::incrementVector(channels, chFrom, chTo, n) == 0);
    return result;
}

u32 Root::setPrmArrayFast(const KVariantArray& values, const u32* addr, const u32* chFrom, const u32* chTo, u32 n,
                          u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                          const ISetChecker* checker)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr || chFrom == nullptr || chTo == nullptr || n == 0) {
        return MMS_ERR_NO_NODE;
    }
    u32 count = 0;
    u32 status = getChannelArrayNum(&count, chFrom, chTo, n);
    if (klib_failed(status)) {
        return status;
    }
    // Without repeat the array must match the range exactly: a range of 6 needs 6 values. With
    // repeat any non-empty array will do.
    if (repeat != 0 ? values.getLength() == 0 : values.getLength() != count) {
        return MMS_ERR_ARGUMENT;
    }
    // With plugins attached, the values before the write are kept for the plugin pass.
    KVariantArray* previous = nullptr;
    KVariantArray* made = nullptr;
    // Skipped when no plugins are attached, which saves an allocation the size of the whole range.
    if (m_pluginCount > 0) {
        const Parameter* parameter = nullptr;
        if (!klib_failed(findParameter(&parameter, addr, n))) {
            const u32 type = parameter->type();
            const int arrayType = type == MMS_TYPE_STRING       ? KVARIANT_TYPE_STRING
                                  : type == MMS_TYPE_FLOAT      ? KVARIANT_TYPE_FLOAT
                                  : ValueRange(type).isSigned() ? KVARIANT_TYPE_INT32
                                                                : KVARIANT_TYPE_UINT32;
            // Four bytes hold any of the numeric types here; strings need the full width of the
            // parameter.
            const u32 size = type == MMS_TYPE_STRING ? parameter->width() : 4;
            // Failing to get this array does not stop the write: previous stays null, and
            // plugArrayPass then treats each element as changed. made keeps the pointer apart, so
            // an array that turned out invalid is still deleted.
            made = new (std::nothrow) KVariantArray(arrayType, size, count);
            if (made != nullptr && made->getType() != KVARIANT_TYPE_INVALID) {
                previous = made;
            }
        }
    }
    DirtyFlagHolder holder(&m_subscribers, 0, markWriter, subscribeId);
    holder.changeLocalFlagMode(1);
    // The local flag area belongs to the subscriber list and outlives this call, so flags left by
    // an earlier write must be wiped before this one begins.
    clearLocalDirty();
    const T_FAST_ADDRESS address{addr, chFrom, n};
    u8 hasPlugin = 0;
    u32 cursor = 0;
    u32 result = m_top->setPrmArray(&hasPlugin, &cursor, previous, values, &address, chTo, 0, origin, repeat, limitMode,
                                    checker, m_valueArea, &holder, 0, m_originArea, m_pluginSlots, &m_orderNotify, 0);
    if (mmsChanged(result) && hasPlugin != 0) {
        holder.changeSubscribeMode(1);
        // Local flags serve the bulk write; the plugin pass writes single elements, so the mode is
        // turned off as it is for setPrmFast.
        holder.changeLocalFlagMode(0);
        result |= plugArrayPass(values, previous, addr, chFrom, chTo, n, origin, repeat, limitMode, checker, &holder);
    }
    // No return lies between the allocation and this point. One added there would have to delete
    // the array too.
    delete made;
    return result;
}

u32 Root::setPrmArray(const KVariantArray& values, const char* text, u32 len, const u32* chFrom, const u32* chTo, u32 n,
                      u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return setPrmArrayFast(values, holder.index, chFrom, chTo, holder.depth, origin, repeat, markWriter, limitMode,
                               subscribeId, checker);
    });
}

u32 Root::setDefaultPrms(u8 origin, u8 markWriter, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // No plugin pass follows this write, unlike in setPrmFast and setPrmArrayFast.
    DirtyFlagHolder holder(&m_subscribers, 0, markWriter, subscribeId);
    return m_top->setDefaultPrms(m_valueArea, &m_strings, 0, origin, &holder, 0, m_originArea,
                                 m_tagInfo.getTagInfoPointer());
}

u32 Root::checkPrmFast(KVariant* value, const u32* addr, u32 n, u16 limitMode) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr || n == 0) {
        return MMS_ERR_NO_NODE;
    }
    // No channels are given: the check is made against the parameter, not against one of its
    // elements, and the value area is not involved.
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->checkPrm(value, &address, 0, limitMode);
}

u32 Root::checkPrm(KVariant* value, const char* text, u32 len, u16 limitMode) const
{
    return viaText(ready(), text, len, [&](const AddressHolder& holder) {
        return checkPrmFast(value, holder.index, holder.depth, limitMode);
    });
}

u32 Root::getPrmFast(KVariant* value, u8* origin, const u32* addr, const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr || ch == nullptr || n == 0) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, ch, n};
    // The dirty area goes along with clearDirty, so that reading a value can also settle its flag
    // for this subscriber.
    return m_top->getPrm(value, origin, &address, 0, clearDirty, m_valueArea,
                         m_subscribers.getTaskDirtyMem(subscribeId), 0, m_originArea);
}

u32 Root::getPrm(KVariant* value, u8* origin, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                 u32 subscribeId)
{
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return getPrmFast(value, origin, holder.index, ch, holder.depth, clearDirty, subscribeId);
    });
}

u32 Root::getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const u32* addr, const u32* chFrom,
                          const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr || chFrom == nullptr || chTo == nullptr || n == 0) {
        return MMS_ERR_NO_NODE;
    }
    // Tested before the count is worked out, as the length comparison below already uses the
    // array.
    if (values == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 count = 0;
    u32 status = getChannelArrayNum(&count, chFrom, chTo, n);
    if (klib_failed(status)) {
        return status;
    }
    // The size of origins decides whether origin bytes are wanted. For a range of 6 it must be 0
    // or 6, while values must hold exactly 6 elements.
    if ((originsSize != 0 && originsSize != count) || values->getLength() != count) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    // The parameter is looked up first because its type decides whether the array can take the
    // values, and a mismatch has to be found before any dirty flag is cleared.
    status = findParameter(&parameter, addr, n);
    if (klib_failed(status)) {
        return status;
    }
    if (!arrayFits(parameter->type(), values->getType(), values->getSize())) {
        return MMS_ERR_ARGUMENT;
    }
    const T_FAST_ADDRESS address{addr, chFrom, n};
    // Starts at the first array element; the collection receives it by pointer to keep its place
    // in the array.
    u32 cursor = 0;
    // Origin bytes go only into an array whose size was given.
    return m_top->getPrmArray(&cursor, values, originsSize != 0 ? origins : nullptr, &address, chTo, 0, clearDirty,
                              m_valueArea, m_subscribers.getTaskDirtyMem(subscribeId), 0, m_originArea);
}

u32 Root::getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* text, u32 len, const u32* chFrom,
                      const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return getPrmArrayFast(values, origins, originsSize, holder.index, chFrom, chTo, holder.depth, clearDirty,
                               subscribeId);
    });
}

} // namespace MMS
