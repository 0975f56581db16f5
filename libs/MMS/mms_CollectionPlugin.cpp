// Plugin slots of collections and the narrowing of a shared-root description to one collection.
#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionWrapper.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

// Follows the address and adds each collection's slot offset to the one before. The element
// numbers in addr->channel play no part, so all elements of an array share one slot. Both outputs
// are written only on success.
u32 Collection::findPluginSlot(ProcessOption** slot, Collection** target, const T_FAST_ADDRESS* addr, u32 level,
                               ProcessOption* slots)
{
    if (slots == nullptr) {
        return MMS_ERR_MISSING;
    }
    ProcessOption* own = slots + m_colNum.offset;
    if (addr != nullptr && addr->depth > level) {
        Collection* next = nullptr;
        if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
            return MMS_ERR_NO_NODE;
        }
        return next->findPluginSlot(slot, target, addr, level + 1, own);
    }
    *slot = own;
    *target = this;
    return 0;
}

// The address is resolved before the plugin pointer is tested, so a bad address is reported first
// even when the plugin is null.
u32 Collection::appendPlugin(ILinkPlugin* plugin, const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots,
                             StringMemoryFactory* pool)
{
    ProcessOption* slot = nullptr;
    Collection* target = nullptr;
    const u32 found = findPluginSlot(&slot, &target, addr, level, slots);
    if (klib_failed(found)) {
        return found;
    }
    if (plugin == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // A slot holds one plugin, and an occupied slot is never overwritten; the old plugin has to be
    // removed first.
    if (slot->plugin != nullptr) {
        return MMS_ERR_EXISTS;
    }
    // After a successful attach the wrapper stays alive for the plugin, and removePlugin deletes
    // it. If the plugin refuses, it is deleted here.
    CollectionWrapper* wrapper = new (std::nothrow) CollectionWrapper(target, pool);
    const u32 status = plugin->attached(wrapper);
    if (klib_failed(status)) {
        delete wrapper;
        // The plugin's own code is not passed on: MMS_ERR_STATE becomes MMS_ERR_ARGUMENT and each
        // other failure MMS_ERR_EXISTS.
        return status == MMS_ERR_STATE ? MMS_ERR_ARGUMENT : MMS_ERR_EXISTS;
    }
    slot->plugin = plugin;
    return status;
}

// Empties the slot and deletes the wrapper made by appendPlugin, but not the plugin object itself.
// Removing from an empty slot succeeds.
u32 Collection::removePlugin(const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots)
{
    ProcessOption* slot = nullptr;
    Collection* target = nullptr;
    const u32 found = findPluginSlot(&slot, &target, addr, level, slots);
    if (klib_failed(found)) {
        return found;
    }
    ILinkPlugin* plugin = slot->plugin;
    if (plugin == nullptr) {
        return 0;
    }
    // The wrapper is gone by the time detached() runs, so a plugin must not use it there.
    delete plugin->getCollWrapper();
    const u32 status = plugin->detached();
    // The slot is emptied even if detached() reports a failure, which is still returned to the
    // caller.
    slot->plugin = nullptr;
    return status;
}

// An empty slot is no error: the result is 0 and *out is null. The const_cast is needed only
// because findPluginSlot is not const; the lookup changes no member.
u32 Collection::getPlugin(ILinkPlugin** out, const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    ProcessOption* slot = nullptr;
    Collection* target = nullptr;
    const u32 found = const_cast<Collection*>(this)->findPluginSlot(&slot, &target, addr, level, slots);
    if (klib_failed(found)) {
        return found;
    }
    *out = slot->plugin;
    return 0;
}

// Turns a plugin's context into the places of one element. Each output may be null if the caller
// has no use for it.
u32 Collection::getOffsetPlugin(u8** data, u8** originBytes, u32* dirtyBase, u32* serialBase, u32 element,
                                const MMS_PLUGIN_STRUCT* context) const
{
    if (context == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // At depth 0 the context already describes the element itself, so its values are returned
    // without any offset and only element 0 exists.
    if (context->depth == 0) {
        if (element != 0) {
            return MMS_ERR_NO_NODE;
        }
        if (data != nullptr) {
            *data = context->data;
        }
        if (originBytes != nullptr) {
            *originBytes = context->originBytes;
        }
        if (dirtyBase != nullptr) {
            *dirtyBase = context->dirtyBase;
        }
        if (serialBase != nullptr) {
            *serialBase = context->serialBase;
        }
        return 0;
    }
    if (element >= m_arraySize) {
        return MMS_ERR_ARGUMENT;
    }
    if (data != nullptr) {
        *data = context->data + m_data.offset + static_cast<u64>(element) * m_data.size;
    }
    // Origin bytes and dirty base move in step: offset 5, size 3 and element 2 add 11 to both.
    if (originBytes != nullptr) {
        *originBytes = context->originBytes + m_dirty.offset + static_cast<u64>(element) * m_dirty.size;
    }
    if (dirtyBase != nullptr) {
        *dirtyBase = context->dirtyBase + m_dirty.offset + element * m_dirty.size;
    }
    if (serialBase != nullptr) {
        *serialBase = context->serialBase + m_serial.offset + element * m_serial.size;
    }
    return 0;
}

// Narrows info in place while going down the address. A failure at a deeper level leaves it partly
// changed, so the caller must not use it after an error.
u32 Collection::shareRoot(sharedRootInfo* info, const T_FAST_ADDRESS* addr, u32 level)
{
    if (info == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (level > 0) {
        // The element number is only checked against the array size; it does not enter the
        // offsets, as tags and plugin slots are shared by all elements.
        if (addr == nullptr || addr->channel == nullptr || addr->channel[level - 1] >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
        info->tagArea = static_cast<u8*>(info->tagArea) + m_tag.offset;
        info->pluginSlots = static_cast<ProcessOption*>(info->pluginSlots) + m_colNum.offset;
    }
    info->collection = this;
    if (addr == nullptr || addr->depth <= level) {
        // For the root the remaining fields stay as the caller filled them; below it the other
        // overload replaces them with this collection's own.
        return level > 0 ? shareRoot(info) : 0;
    }
    Collection* next = nullptr;
    if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
        return MMS_ERR_NO_NODE;
    }
    return next->shareRoot(info, addr, level + 1);
}

u32 Collection::shareRoot(sharedRootInfo* info)
{
    if (info == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    info->collection = this;
    // These pointers are cleared rather than moved, so the caller has to supply them for the
    // narrowed collection.
    info->values = nullptr;
    info->listOrigin = nullptr;
    info->contextBytes = nullptr;
    info->tagSubtreeSize = m_tag.size;
    info->dataBytesPerElement = m_data.size;
    info->dirtyBitsPerElement = m_dirty.size;
    // Converts the number of dirty bits of one element into the memory they take.
    info->dirtyBytesPerElement = mmsLinkDirtyMemorySize(m_dirty.size);
    return 0;
}

} // namespace MMS
