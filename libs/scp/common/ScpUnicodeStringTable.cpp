#include "scp/common/ScpUnicodeStringTable.h"

#include "scp/common/ScpText.h"

#include "KLIB/knew.h"

namespace SCP {

ScpUnicodeStringTable::ScpUnicodeStringTable() : m_table(nullptr), m_capacity(0), m_textCapacity(0), m_size(0) {}

ScpUnicodeStringTable::~ScpUnicodeStringTable()
{
    destroy();
}

u32 ScpUnicodeStringTable::initialize(u32 count, u32 textCapacity)
{
    destroy();
    if (count == 0)
        return 0x80000003;
    const KString prototype(textCapacity, getScpHeapId(), "UnicodeString");
    KString* table = KLIB::KNew<KString>(getScpHeapId(), "ScpUnicodeStringTable::m_pTable", count, prototype);
    if (table == nullptr)
        return 0x80000001;
    m_table = table;
    m_capacity = count;
    m_textCapacity = textCapacity;
    // A text whose own storage could not be reserved would silently hold nothing.
    for (u32 i = 0; i < count; ++i) {
        if (m_table[i].capacityLimit() < textCapacity) {
            destroy();
            return 0x80000001;
        }
    }
    return 0;
}

u32 ScpUnicodeStringTable::append(const KString& text)
{
    if (m_size >= m_capacity)
        return 0x80000002;
    m_table[m_size] = text;
    ++m_size;
    return 0;
}

KString* ScpUnicodeStringTable::at(u32 index)
{
    return m_table != nullptr && index < m_size ? m_table + index : nullptr;
}

const KString* ScpUnicodeStringTable::at(u32 index) const
{
    return m_table != nullptr && index < m_size ? m_table + index : nullptr;
}

u32 ScpUnicodeStringTable::clear()
{
    m_size = 0;
    return 0;
}

const KString* ScpUnicodeStringTable::find(const char* key) const
{
    return at(findPos(key));
}

u32 ScpUnicodeStringTable::findPos(const char* key) const
{
    return findPos(key, 0);
}

u32 ScpUnicodeStringTable::findPos(const char* key, u32 from) const
{
    if (key == nullptr)
        return kScpNotFound;
    for (u32 i = from; i < m_size; ++i) {
        if (scpEqualsWord(m_table[i], key, false))
            return i;
    }
    return kScpNotFound;
}

u32 ScpUnicodeStringTable::destroy()
{
    if (m_table != nullptr)
        KLIB::KDelete(m_table);
    m_table = nullptr;
    m_capacity = 0;
    m_textCapacity = 0;
    m_size = 0;
    return 0;
}

} // namespace SCP
