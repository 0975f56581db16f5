/*
 * Stores tokens as bytes and turns them into texts on first read, while lookups compare the bytes
 * directly where these settle the answer. An entry says where its bytes lie and whether its text
 * has been widened; once it has, the bytes are no longer needed. Two tables may share one byte
 * store that lies in the owner, so compaction and teardown have to consider the partner's entries
 * too.
 */
#include "scp/common/ScpUnicodeStringTable.h"

#include "scp/common/ScpText.h"

#include "KLIB/knew.h"

#include <algorithm>

namespace SCP {

ScpUnicodeStringTable::ScpUnicodeStringTable()
    : m_table(nullptr), m_entries(nullptr), m_store(&m_ownStore), m_bytes(nullptr),
      m_partner(nullptr), m_ownStore{nullptr, 0, 0}, m_capacity(0), m_textCapacity(0), m_size(0)
{
}

ScpUnicodeStringTable::~ScpUnicodeStringTable()
{
    destroy();
}

u32 ScpUnicodeStringTable::initialize(u32 count, u32 textCapacity)
{
    destroy();
    if (count == 0)
        return KLIB_E_PARAM;
    // Room for the worst case of four bytes per character: 100 texts of 50 characters take 20000
    // bytes.
    const u64 byteCapacity = u64(count) * textCapacity * kMaxBytesPerCharacter;
    if (byteCapacity > KLIB::kMaxBlockCount)
        return kNoMemory;
    const KString prototype(textCapacity, getScpHeapId(), "UnicodeString");
    KString* table = KLIB::KNew<KString>(getScpHeapId(), "ScpUnicodeStringTable::m_pTable", count, prototype);
    if (table == nullptr)
        return kNoMemory;
    // Held by the member before the next allocations, so that destroy can release it when one of
    // them fails.
    m_table = table;
    m_capacity = count;
    m_textCapacity = textCapacity;
    m_entries = KLIB::KNew<Entry>(getScpHeapId(), "ScpUnicodeStringTable::m_entries", count);
    // Texts of capacity 0 keep no bytes.
    if (byteCapacity > 0)
        m_ownStore.bytes =
            KLIB::KNew<u8>(getScpHeapId(), "ScpUnicodeStringTable::m_bytes", static_cast<u32>(byteCapacity));
    if (m_entries == nullptr || (byteCapacity > 0 && m_ownStore.bytes == nullptr)) {
        destroy();
        return kNoMemory;
    }
    m_ownStore.capacity = static_cast<u32>(byteCapacity);
    m_bytes = m_ownStore.bytes;
    // A text whose own storage could not be reserved would silently hold nothing.
    for (u32 i = 0; i < count; ++i) {
        if (m_table[i].capacityLimit() < textCapacity) {
            destroy();
            return kNoMemory;
        }
    }
    return 0;
}

u32 ScpUnicodeStringTable::append(const KString& text)
{
    if (m_size >= m_capacity)
        return kFull;
    m_table[m_size] = text;
    // No bytes belong to this text: the widened mark keeps readers and makeRoom away from the
    // offset.
    m_entries[m_size] = Entry{m_store->used, 0, 0, 1};
    ++m_size;
    return 0;
}

u32 ScpUnicodeStringTable::appendUtf8(const u8* bytes, u32 count, u32 limit)
{
    return appendUtf8Inline(bytes, count, limit);
}

KString* ScpUnicodeStringTable::at(u32 index)
{
    return index < m_size ? &widened(index) : nullptr;
}

const KString* ScpUnicodeStringTable::at(u32 index) const
{
    return index < m_size ? &widened(index) : nullptr;
}

void ScpUnicodeStringTable::widen(Entry& entry, KString& text) const
{
    const u8* bytes = m_bytes + entry.offset;
    // One byte is one character here. Six ASCII bytes with limit 4 take the other branch, which
    // cuts the text.
    if (entry.count <= entry.limit && scpAllAscii(bytes, entry.count)) {
        (void)text.assignAscii(bytes, entry.count);
    } else {
        text.clear();
        if (entry.limit > 0)
            appendScpUtf8(text, bytes, entry.count, entry.limit);
    }
    // From here on the text alone counts, and makeRoom may drop the bytes.
    entry.widened = 1;
}

KString* ScpUnicodeStringTable::widenAll() const
{
    for (u32 i = 0; i < m_size; ++i)
        widened(i);
    return m_table;
}

const KString* ScpUnicodeStringTable::find(const char* key) const
{
    // kScpNotFound is never below m_size, so a miss becomes nullptr in at.
    return at(findPos(key));
}

u32 ScpUnicodeStringTable::findPos(const char* key) const
{
    return findPos(key, 0);
}

bool ScpUnicodeStringTable::bytesEqualWord(const Entry& entry, const char* word, bool& known) const
{
    // Bytes that are all ASCII and all kept are the text's characters one for one.
    const u8* bytes = m_bytes + entry.offset;
    known = entry.count <= entry.limit && scpAllAscii(bytes, entry.count);
    if (!known)
        return false;
    u32 first = 0;
    u32 last = entry.count;
    // The same quote rule as scpUnquotedBounds, so that the byte and the character comparison
    // agree.
    if (last >= 2 && bytes[0] == '"' && bytes[last - 1] == '"') {
        first = 1;
        last -= 1;
    }
    const std::size_t length = std::strlen(word);
    // A quoted command has 9 bytes; its range [1, 8) leaves 7 to compare with the word.
    return length == last - first && std::memcmp(bytes + first, word, length) == 0;
}

u32 ScpUnicodeStringTable::findPos(const char* key, u32 from) const
{
    if (key == nullptr)
        return kScpNotFound;
    for (u32 i = from; i < m_size; ++i) {
        const Entry& entry = m_entries[i];
        bool known = false;
        if (!entry.widened && bytesEqualWord(entry, key, known))
            return i;
        // Known bytes that differ already settle the mismatch, so the text stays unwidened.
        // Characters are compared only for widened texts and for bytes that are cut or not all
        // ASCII.
        if ((entry.widened || !known) && scpEqualsWord(widened(i), key, false))
            return i;
    }
    return kScpNotFound;
}

u32 ScpUnicodeStringTable::shareByteStoreOf(ScpUnicodeStringTable& owner)
{
    // Stored entries hold offsets into the old stores, which are freed below, hence both tables
    // must be empty.
    if (&owner == this || m_partner != nullptr || owner.m_partner != nullptr || m_size != 0 || owner.m_size != 0 ||
        m_entries == nullptr || owner.m_entries == nullptr)
        return KLIB_E_PARAM;
    const u64 capacity = u64(m_ownStore.capacity) + owner.m_ownStore.capacity;
    if (capacity > KLIB::kMaxBlockCount)
        return kNoMemory;
    // Allocated before anything is freed, so a failure leaves both tables as they were.
    u8* bytes = nullptr;
    if (capacity > 0) {
        bytes = KLIB::KNew<u8>(getScpHeapId(), "ScpUnicodeStringTable::m_bytes", static_cast<u32>(capacity));
        if (bytes == nullptr)
            return kNoMemory;
    }
    freeOwnStore();
    owner.freeOwnStore();
    owner.m_ownStore = ByteStore{bytes, 0, static_cast<u32>(capacity)};
    owner.m_bytes = bytes;
    // The borrower only points at the owner's store; destroy tells the two roles apart by this
    // pointer.
    m_store = &owner.m_ownStore;
    m_bytes = bytes;
    m_partner = &owner;
    owner.m_partner = this;
    return 0;
}

bool ScpUnicodeStringTable::makeRoom(u32 count)
{
    // The kept bytes moved to the front in the order they lie in, so that none is overwritten
    // before it moves; texts whose bytes start at the same place share the moved ones.
    ScpUnicodeStringTable* const tables[2] = {this, m_partner};
    u32 to = 0;
    u64 passed = 0; // offsets below this have moved
    while (true) {
        // Each round looks through both tables for the lowest offset not yet moved, so the cost
        // grows with distinct offsets times entries.
        u64 next = ~u64(0);
        for (ScpUnicodeStringTable* table : tables) {
            for (u32 i = 0; table != nullptr && i < table->m_size; ++i) {
                const Entry& entry = table->m_entries[i];
                if (!entry.widened && entry.count > 0 && entry.offset >= passed && entry.offset < next)
                    next = entry.offset;
            }
        }
        if (next == ~u64(0))
            break;
        u32 longest = 0;
        for (ScpUnicodeStringTable* table : tables) {
            for (u32 i = 0; table != nullptr && i < table->m_size; ++i) {
                Entry& entry = table->m_entries[i];
                if (!entry.widened && entry.count > 0 && entry.offset == next) {
                    // Texts that start at the same place are prefixes of the longest one, so
                    // moving that one serves them all.
                    longest = std::max(longest, entry.count);
                    entry.offset = to; // below passed, so not met again
                }
            }
        }
        // Source and target may overlap, hence memmove. Texts of 5 bytes at 10 and 3 bytes at 40
        // end up at 0 and 5, with 8 bytes used.
        std::memmove(m_store->bytes + to, m_store->bytes + next, longest);
        to += longest;
        passed = next + 1;
    }
    m_store->used = to;
    return m_store->capacity - m_store->used >= count;
}

// Must run while the shared bytes are still allocated, because widening reads them through
// m_bytes. Afterwards no entry depends on an old offset.
void ScpUnicodeStringTable::takeOwnStore()
{
    (void)widenAll(); // the texts, no longer their bytes
    m_store = &m_ownStore;
    const u64 capacity = u64(m_capacity) * m_textCapacity * kMaxBytesPerCharacter;
    u8* bytes = nullptr;
    if (capacity > 0 && capacity <= KLIB::kMaxBlockCount)
        bytes = KLIB::KNew<u8>(getScpHeapId(), "ScpUnicodeStringTable::m_bytes", static_cast<u32>(capacity));
    // Without them (no memory) no text is stored from bytes: appendUtf8 answers kFull.
    m_ownStore = ByteStore{bytes, 0, bytes != nullptr ? static_cast<u32>(capacity) : 0};
    m_bytes = bytes;
}

void ScpUnicodeStringTable::freeOwnStore()
{
    if (m_ownStore.bytes != nullptr)
        KLIB::KDelete(m_ownStore.bytes);
    m_ownStore = ByteStore{nullptr, 0, 0};
}

u32 ScpUnicodeStringTable::destroy()
{
    // The pairing is undone before any storage is freed, since the partner may still have to read
    // this table's store.
    if (m_partner != nullptr) {
        ScpUnicodeStringTable& partner = *m_partner;
        partner.m_partner = nullptr;
        m_partner = nullptr;
        // The pair ends: a partner whose bytes this table's store held goes on with a store of
        // its own, its texts read out of the shared one first.
        if (m_store == &m_ownStore)
            partner.takeOwnStore();
        // A borrower returns to its own store, left empty by the pairing; the owner keeps the
        // enlarged one.
        m_store = &m_ownStore;
    }
    if (m_table != nullptr)
        KLIB::KDelete(m_table);
    if (m_entries != nullptr)
        KLIB::KDelete(m_entries);
    freeOwnStore();
    // With pointers and counts reset, a second destroy, such as the destructor's, finds nothing to
    // free, and initialize can start afresh.
    m_bytes = nullptr;
    m_table = nullptr;
    m_entries = nullptr;
    m_capacity = 0;
    m_textCapacity = 0;
    m_size = 0;
    return 0;
}

} // namespace SCP
