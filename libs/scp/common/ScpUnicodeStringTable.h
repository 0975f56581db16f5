#pragma once
// A fixed number of bounded texts, filled in order: the key and data tables of one decoded
// message. Nothing is allocated after initialize.
#include "scp/common/ScpTypes.h"
#include "scp/common/ScpUtf8.h"

namespace SCP {

class ScpUnicodeStringTable {
public:
    ScpUnicodeStringTable();
    ~ScpUnicodeStringTable();
    ScpUnicodeStringTable(const ScpUnicodeStringTable&) = delete;
    ScpUnicodeStringTable& operator=(const ScpUnicodeStringTable&) = delete;

    // count texts of textCapacity code points each, empty. Frees an earlier array first.
    // 0; 0x80000003 for count 0; 0x80000001 when the array cannot be allocated.
    u32 initialize(u32 count, u32 textCapacity);
    // A copy of text, cut to the text capacity. 0, or 0x80000002 when the table is full.
    u32 append(const KString& text);
    // As append, for the text of at most limit characters that count UTF-8 bytes hold (read as
    // appendScpUtf8 reads them).
    u32 appendUtf8(const u8* bytes, u32 count, u32 limit)
    {
        if (m_size >= m_capacity)
            return 0x80000002;
        KString& text = m_table[m_size];
        text.clear();
        appendScpUtf8(text, bytes, count, limit);
        ++m_size;
        return 0;
    }

    // NULL without storage or beyond the stored texts.
    KString* at(u32 index);
    const KString* at(u32 index) const;
    KString* operator[](u32 index) { return at(index); }
    const KString* operator[](u32 index) const { return at(index); }

    u32 size() const { return m_size; }
    u32 capacity() const { return m_capacity; }
    u32 textCapacity() const { return m_textCapacity; }
    KString* begin() { return m_table; }
    KString* end() { return m_table != nullptr ? m_table + m_size : nullptr; }
    const KString* begin() const { return m_table; }
    const KString* end() const { return m_table != nullptr ? m_table + m_size : nullptr; }

    // Forgets the texts, keeps the storage. 0.
    u32 clear();

    // The first stored text that equals key once its outer quotes are removed (exactly, with
    // case), or NULL. A JSON key table stores "\"command\"", which the key command finds; a
    // longer or shorter name never does.
    const KString* find(const char* key) const;
    // Its index, or 0xFFFFFFFF. The second form starts looking at index from, so that every
    // value of a repeated key (the elements of an array) can be visited.
    u32 findPos(const char* key) const;
    u32 findPos(const char* key, u32 from) const;

    // Frees the array; the table is then without storage. 0.
    u32 destroy();

private:
    KString* m_table;
    u32 m_capacity;
    u32 m_textCapacity;
    u32 m_size;
};

const u32 kScpNotFound = 0xFFFFFFFF;

} // namespace SCP
