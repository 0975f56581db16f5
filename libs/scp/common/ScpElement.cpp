/*
 * Holds the tag and set flag common to elements, and a fixed-size list that pairs borrowed element
 * pointers with role bits. Listed elements must outlive the list, since lookups and clear go
 * through those pointers.
 */
#include "scp/common/ScpElement.h"

#include <cstring>

namespace SCP {

ScpElement::ScpElement() : m_tag(""), m_set(false) {}

ScpElement::ScpElement(const char* tag) : m_tag(tag != nullptr ? tag : ""), m_set(false) {}

ScpElement::~ScpElement() {}

u32 ScpElement::clear()
{
    m_set = false;
    return 0;
}

u32 ScpElement::capacity() const
{
    return 1;
}

u32 ScpElement::initialize(const char* tag)
{
    // The pointer is kept, not the characters; null becomes an empty text, so find can hand getTag
    // to strcmp unchecked.
    m_tag = tag != nullptr ? tag : "";
    clear();
    return 0;
}

ScpElementList::ScpElementList() : m_entries{}, m_size(0) {}

u32 ScpElementList::append(ScpElement& element, u8 roles)
{
    if (m_size >= kMaxElements)
        return kListFull;
    m_entries[m_size].element = &element;
    m_entries[m_size].roles = roles;
    ++m_size;
    return 0;
}

ScpElement* ScpElementList::at(u32 index) const
{
    return index < m_size ? m_entries[index].element : nullptr;
}

u8 ScpElementList::rolesAt(u32 index) const
{
    // No roles beyond the end, which makes checkType false there for whatever mask.
    return index < m_size ? m_entries[index].roles : 0;
}

bool ScpElementList::checkType(u32 index, u8 mask) const
{
    return (rolesAt(index) & mask) != 0;
}

s32 ScpElementList::find(const char* tag) const
{
    if (tag == nullptr)
        return -1;
    for (u32 i = 0; i < m_size; ++i) {
        if (std::strcmp(m_entries[i].element->getTag(), tag) == 0)
            return static_cast<s32>(i);
    }
    return -1;
}

u32 ScpElementList::clear()
{
    // Resets the values only: the entries, their roles and m_size stay, so the list can be used
    // again without appending.
    for (u32 i = 0; i < m_size; ++i)
        m_entries[i].element->clear();
    return 0;
}

} // namespace SCP
