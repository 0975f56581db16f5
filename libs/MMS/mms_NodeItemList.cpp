/*
 * Stores child nodes as offsets from the list's own address and converts them back to pointers on
 * access. A list moved without its array and nodes no longer resolves.
 */
#include "MMS/mms_NodeItemList.h"

#include "MMS/mms_Types.h"

namespace MMS {

s64* NodeItemList::array() const
{
    // Offset 0 stands for no array, as in a new or cleared list.
    if (m_array == 0) {
        return nullptr;
    }
    return reinterpret_cast<s64*>(const_cast<u8*>(reinterpret_cast<const u8*>(this)) + m_array);
}

u32 NodeItemList::append(SharedMemWrapper* wrapper, void* node)
{
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (node == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Keeps the byte count within 32 bits: 0x0FFFFFFF entries of 8 bytes are 0x7FFFFFF8.
    if (m_count >= 0x0FFFFFFFu) {
        return MMS_ERR_MEMORY;
    }
    const u32 oldBytes = m_count * static_cast<u32>(sizeof(s64));
    s64* grown = static_cast<s64*>(wrapper->realloc(array(), oldBytes, oldBytes + sizeof(s64)));
    // Count and array offset are still unchanged here.
    if (grown == nullptr) {
        return MMS_ERR_MEMORY;
    }
    const u8* self = reinterpret_cast<const u8*>(this);
    grown[m_count] = static_cast<u8*>(node) - self;
    m_array = reinterpret_cast<u8*>(grown) - self;
    ++m_count;
    return 0;
}

void* NodeItemList::get(u32 index) const
{
    if (index >= m_count) {
        return nullptr;
    }
    return const_cast<u8*>(reinterpret_cast<const u8*>(this)) + array()[index];
}

// Frees the offset array only; the nodes are left to their owner.
u32 NodeItemList::clear(SharedMemWrapper* wrapper)
{
    if (wrapper == nullptr) {
        return 0;
    }
    if (m_array != 0) {
        wrapper->free(array());
    }
    m_array = 0;
    m_count = 0;
    return 0;
}

} // namespace MMS
