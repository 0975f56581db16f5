#pragma once
// A fixed number of bounded texts, filled in order: the key and data tables of one decoded
// message. Nothing is allocated after initialize.
//
// A line decoder stores most tokens as the UTF-8 bytes they arrived as (appendUtf8): the table
// keeps a copy of them in its own byte store and widens them into the token's text only when a
// reader asks for it (at, operator[], begin/end, find). Readers therefore fill that text on first
// use, also through a const table: a table is read by one thread at a time, as its decoder is.
#include "scp/common/ScpTargets.h"
#include "scp/common/ScpTypes.h"
#include "scp/common/ScpUtf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace SCP {

class ScpUnicodeStringTable {
public:
    static constexpr u32 kNoMemory = 0x80000001;
    static constexpr u32 kFull = 0x80000002;

    ScpUnicodeStringTable();
    ~ScpUnicodeStringTable();
    ScpUnicodeStringTable(const ScpUnicodeStringTable&) = delete;
    ScpUnicodeStringTable& operator=(const ScpUnicodeStringTable&) = delete;

    // count texts of textCapacity code points each, empty. Frees an earlier array first.
    // 0; KLIB_E_PARAM for count 0; kNoMemory when the array cannot be allocated.
    u32 initialize(u32 count, u32 textCapacity);
    // Keeps this table's bytes in owner's byte store from now on, made large enough for both
    // (both initialized and empty, neither sharing yet): a decoder that copies a message once
    // stores the tokens of both its tables as places in that copy. The tables stay paired until
    // either is destroyed or initialized again; then this one gets a store of its own again.
    // 0; KLIB_E_PARAM when the tables cannot be paired; kNoMemory.
    u32 shareByteStoreOf(ScpUnicodeStringTable& owner);
    bool sharesByteStoreWith(const ScpUnicodeStringTable& other) const { return m_store == other.m_store; }
    // A copy of text, cut to the text capacity. 0, or kFull when the table is full.
    u32 append(const KString& text);
    // As append, for the text of at most limit characters that count UTF-8 bytes hold (read as
    // appendScpUtf8 reads them). The bytes are kept and widened when the text is read.
    u32 appendUtf8(const u8* bytes, u32 count, u32 limit);
    // The same, inline: the line decoders store most tokens this way. readable (at least count)
    // bytes from bytes on may be read: a short token is then copied as one block of
    // kBlockCopy bytes, without a branch on its length.
    u32 appendUtf8Inline(const u8* bytes, u32 count, u32 limit, u32 readable = 0)
    {
        if (m_size >= m_capacity)
            return kFull;
        Entry& entry = m_entries[m_size];
        entry.limit = limit < m_textCapacity ? limit : m_textCapacity;
        // The first limit characters never take more than four bytes each.
        const u32 kept = count / kMaxBytesPerCharacter < entry.limit ? count : entry.limit * kMaxBytesPerCharacter;
        ByteStore& store = *m_store;
        // The store has room for every text at its longest once the bytes no text keeps are
        // dropped (a message copied whole by a decoder leaves them).
        if (store.capacity - store.used < kept && !makeRoom(kept))
            return kFull;
        entry.offset = store.used;
        entry.count = kept;
        entry.widened = 0;
        if (kept <= kBlockCopy && readable >= kBlockCopy && store.capacity - store.used >= kBlockCopy)
            std::memcpy(store.bytes + store.used, bytes, kBlockCopy);
        else
            copyBytes(store.bytes + store.used, bytes, kept);
        store.used += kept;
        ++m_size;
        return 0;
    }

    class Appender;

    // NULL without storage or beyond the stored texts.
    KString* at(u32 index);
    const KString* at(u32 index) const;
    KString* operator[](u32 index) { return at(index); }
    const KString* operator[](u32 index) const { return at(index); }

    // The number of characters of the text at index, as at(index)->size() answers it (0 beyond
    // the stored texts), without widening a text whose bytes tell: all ASCII, none cut.
    u32 textSize(u32 index) const
    {
        if (index >= m_size)
            return 0;
        const Entry& entry = m_entries[index];
        if (!entry.widened && entry.count <= entry.limit && scpAllAscii(m_bytes + entry.offset, entry.count))
            return std::min(entry.count, m_table[index].capacityLimit());
        return static_cast<u32>(widened(index).size());
    }

    u32 size() const { return m_size; }
    u32 capacity() const { return m_capacity; }
    u32 textCapacity() const { return m_textCapacity; }
    // The stored texts, all widened.
    KString* begin() { return widenAll(); }
    KString* end() { return m_table != nullptr ? widenAll() + m_size : nullptr; }
    const KString* begin() const { return widenAll(); }
    const KString* end() const { return m_table != nullptr ? widenAll() + m_size : nullptr; }

    // Forgets the texts, keeps the storage. 0.
    u32 clear()
    {
        m_size = 0;
        if (m_partner == nullptr)
            m_ownStore.used = 0;
        else if (m_partner->m_size == 0)
            m_store->used = 0; // a shared store is emptied with the second of its tables
        return 0;
    }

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
    static const u32 kMaxBytesPerCharacter = 4;
    static const u32 kBlockCopy = 32;

    // Where a text stands: still as bytes of the byte store, or widened into its text.
    struct Entry {
        u32 offset; // of its bytes in the byte store
        u32 count;  // bytes kept (no more than its first limit characters need)
        u32 limit;  // characters the text takes at most
        // Non-zero once the text holds it (always so for a text given by append). A word, not a
        // bool: a byte store may alias anything, and the appender's loop would reload the table.
        u32 widened;
    };

    // Tokens are mostly a few bytes long: copied in two overlapping words rather than by a call.
    static void copyBytes(u8* to, const u8* from, u32 count)
    {
        if (count >= 8 && count <= 16) {
            u64 head, tail;
            std::memcpy(&head, from, sizeof(head));
            std::memcpy(&tail, from + count - 8, sizeof(tail));
            std::memcpy(to, &head, sizeof(head));
            std::memcpy(to + count - 8, &tail, sizeof(tail));
        } else if (count >= 4 && count < 8) {
            u32 head, tail;
            std::memcpy(&head, from, sizeof(head));
            std::memcpy(&tail, from + count - 4, sizeof(tail));
            std::memcpy(to, &head, sizeof(head));
            std::memcpy(to + count - 4, &tail, sizeof(tail));
        } else if (count > 0 && count < 4) {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        } else if (count > 16) {
            std::memcpy(to, from, count);
        }
    }

    // The text at index (< m_size), widened from its bytes on first use.
    KString& widened(u32 index) const
    {
        Entry& entry = m_entries[index];
        if (!entry.widened)
            widen(entry, m_table[index]);
        return m_table[index];
    }
    void widen(Entry& entry, KString& text) const;
    // Drops the bytes no text keeps (of both tables of a shared store); true when count bytes
    // then fit. Out of line: only a table whose store a long message filled needs it.
    bool makeRoom(u32 count);
    KString* widenAll() const;
    // True when the entry's text, without its outer quotes, is word; false also when that cannot
    // be told from its bytes alone (known set).
    bool bytesEqualWord(const Entry& entry, const char* word, bool& known) const;

    // Where the tables' bytes are kept: room for every text of its tables at its longest.
    struct ByteStore {
        u8* bytes;
        u32 used;
        u32 capacity;
    };
    // Frees the own store's bytes.
    void freeOwnStore();
    // Goes on with a store of its own after its pair ended.
    void takeOwnStore();

    KString* m_table;
    Entry* m_entries;
    ByteStore* m_store;               // m_ownStore, or the owner's when paired
    u8* m_bytes;                      // m_store->bytes, for the readers
    ScpUnicodeStringTable* m_partner; // the other table of a shared store
    ByteStore m_ownStore;
    u32 m_capacity;
    u32 m_textCapacity;
    u32 m_size;
};

// Appends the tokens of one message in a row, each as appendUtf8Inline(bytes, count, limit)
// would. The message's bytes are copied into the byte store a block at a time as the walk over
// them reaches each block (takeBlock), and every token is stored as its place in that copy; the
// table's counters stay in registers meanwhile and are written back when the appender goes.
// The table is not touched otherwise meanwhile, except through appendText.
class ScpUnicodeStringTable::Appender {
public:
    static const u32 kBlock = 64;
    // The most non-empty tokens the separators of one block can end: each takes a byte and its
    // separator, and the token begun before the block may end at its first byte.
    static const u32 kTokensPerBlock = kBlock / 2 + 1;

    // The message starts at from.
    Appender(ScpUnicodeStringTable& table, u32 limit, const u8* from)
        : m_table(table), m_entries(table.m_entries), m_store(*table.m_store),
          m_used(table.m_store->used), m_cursor{table.m_entries + table.m_size, table.m_entries + table.m_capacity,
                                                reinterpret_cast<uintptr_t>(from) - table.m_store->used,
                                                limit < table.m_textCapacity ? limit : table.m_textCapacity,
                                                (limit < table.m_textCapacity ? limit : table.m_textCapacity) *
                                                    kMaxBytesPerCharacter}
    {
    }
    ~Appender() { sync(); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Where the next entries go, and how the bytes of a token become one. The loops that append
    // many work on copies in locals.
    struct Cursor {
        Entry* next;
        Entry* end;
        uintptr_t origin; // a token's bytes at address a lie at a - origin in the byte store
        u32 limit;
        u32 longest; // bytes the first limit characters take at most

        u32 room() const { return static_cast<u32>(end - next); }
        u32 offsetOf(const u8* bytes) const { return static_cast<u32>(reinterpret_cast<uintptr_t>(bytes) - origin); }
        u32 cut(u32 count) const { return count < longest ? count : longest; }
        // The entry of the count bytes at bytes (in the blocks taken).
        Entry entry(const u8* bytes, u32 count) const { return Entry{offsetOf(bytes), cut(count), limit, 0}; }
        // Appends an entry; there is room.
        void put(const Entry& entry) { putEntry(next++, entry); }
        void put(const u8* bytes, u32 count) { putEntry(next++, offsetOf(bytes), cut(count), limit); }
    };

    bool full() const { return m_cursor.next >= m_cursor.end; }

    // Copies the kBlock bytes of block, which stand at base of the message; false when the byte
    // store has no room for them (the tokens then go the usual way).
    bool takeBlock(const u8* base, const u8* block)
    {
        const u64 offset = reinterpret_cast<uintptr_t>(base) - m_cursor.origin;
        if (offset + kBlock > m_store.capacity)
            return false;
        std::memcpy(m_store.bytes + offset, block, kBlock);
        return true;
    }

    // The copy of bytes (which lie in the blocks taken) in the byte store: a token's bytes may be
    // rewritten there before they are appended.
    u8* copyOf(const u8* bytes) const { return m_store.bytes + m_cursor.offsetOf(bytes); }

    // The count bytes at bytes, which lie in the blocks taken.
    void append(const u8* bytes, u32 count)
    {
        if (!full())
            m_cursor.put(bytes, count);
    }

    // The tokens that the separators at the set bits of mask (bit i for the byte base[i], mask
    // not 0) end, in order, as append would store them: the first runs from token (at or before
    // base), each later one from behind the separator before it; empty ones are not stored.
    // wide: the caller is built for the AVX-512 form, which writes the entries sixteen at a time.
    template <bool wide = false>
    __attribute__((always_inline)) void appendSeparated(const u8* base, u64 mask, const u8* token)
    {
        Cursor unpaired{nullptr, nullptr, 0, 0, 0};
        m_cursor.next = separated<false, wide>(m_cursor, base, mask, token, unpaired, Entry{0, 0, 0, 0});
    }

    // The same, each token stored with the key keyCount bytes at key hold (keyCount not 0) in
    // keys, as keys.append(key, keyCount) would store it: the elements of an array, each paired
    // with its member's key. token may also lie in the block (none of mask before it). Tokens
    // that find no room in both tables are not stored.
    template <bool wide = false>
    __attribute__((always_inline)) void appendSeparatedWithKey(Appender& keys, const u8* key, u32 keyCount,
                                                               const u8* base, u64 mask, const u8* token)
    {
        Cursor values = m_cursor;
        Cursor keyCursor = keys.m_cursor;
        // Only as many pairs as both tables take.
        if (keyCursor.room() < values.room())
            values.end = values.next + keyCursor.room();
        m_cursor.next = separated<true, wide>(values, base, mask, token, keyCursor, keyCursor.entry(key, keyCount));
        keys.m_cursor.next = keyCursor.next;
    }

    // The walk has ended before through: later tokens are stored behind the bytes before it
    // (the table drops the message's bytes around the texts when it needs the room).
    void finish(const u8* through) { m_used = m_cursor.offsetOf(through); }

    // The table's append(text).
    void appendText(const KString& text)
    {
        sync();
        m_table.append(text);
        m_cursor.next = m_entries + m_table.m_size;
    }

private:
    void sync()
    {
        m_table.m_size = static_cast<u32>(m_cursor.next - m_entries);
        m_store.used = m_used;
    }

    // Entry{offset, count, limit, 0}. A typed store: an entry cannot overwrite the appender's
    // own words (pointers), which the compiler then keeps in registers.
    static void putEntry(Entry* entry, u32 offset, u32 count, u32 limit) { *entry = Entry{offset, count, limit, 0}; }
    static void putEntry(Entry* entry, const Entry& from) { *entry = from; }
    // The same from the entry's two words (offset and count, limit and the widened mark), stored
    // as two words: for the loops that hold everything else in locals.
    static void putWords(Entry* entry, u64 head, u64 tail)
    {
        static_assert(sizeof(Entry) == 16, "an entry is two words");
        u8* const to = reinterpret_cast<u8*>(entry);
        std::memcpy(to, &head, sizeof(head));
        std::memcpy(to + sizeof(head), &tail, sizeof(tail));
    }

    // appendSeparated into values, and with paired set keyEntry appended to keys beside each
    // token. Tokens are taken in step from two masks, the separators that end a non-empty token
    // and the bytes that start one, so that the loop has no branch but its own. Returns where
    // the next value goes.
    template <bool paired, bool wide>
    __attribute__((always_inline)) static Entry* separated(Cursor values, const u8* base, u64 mask, const u8* token,
                                                           Cursor& keys, const Entry& keyEntry)
    {
        // A token that starts in the block (at its first byte, or, paired, behind separators taken
        // before) starts as if a separator came before it.
        const u64 startBit =
            !paired ? (token == base ? 1 : 0) : (token >= base && token - base < 64 ? u64(1) << (token - base) : 0);
        const u64 follows = mask << 1 | startBit;
        u64 ends = mask & ~follows;   // separators behind a non-empty token
        u64 starts = follows & ~mask; // first bytes of tokens
        const u32 baseOffset = values.offsetOf(base);
        const u64 limit = values.limit;
        if (token < base && ends != 0) {
            // The token begun in an earlier block: the only one that may be longer than a block.
            if (values.next >= values.end)
                return values.next;
            values.put(token, baseOffset + static_cast<u32>(__builtin_ctzll(ends)) - values.offsetOf(token));
            if (paired)
                keys.put(keyEntry);
            ends &= ends - 1;
        }
        if (values.room() >= kTokensPerBlock && values.longest >= kBlock) {
            // Room for every token, and none is cut.
#ifdef SCP_LINE_BLOCKS_AVX2
            if constexpr (wide) {
                if (ends == 0)
                    return values.next;
                const u32 count = static_cast<u32>(__builtin_popcountll(ends));
                putEntriesWide(values.next, starts, ends, count, baseOffset, values.limit);
                if (paired) {
                    putSameWide(keys.next, count, keyEntry);
                    keys.next += count;
                }
                return values.next + count;
            }
#endif
            for (; ends != 0; ends &= ends - 1, starts &= starts - 1) {
                const u32 start = static_cast<u32>(__builtin_ctzll(starts));
                const u32 end = static_cast<u32>(__builtin_ctzll(ends));
                putWords(values.next++, u64(baseOffset + start) | u64(end - start) << 32, limit);
                if (paired)
                    keys.put(keyEntry);
            }
        } else {
            for (; ends != 0 && values.next < values.end; ends &= ends - 1, starts &= starts - 1) {
                const u32 start = static_cast<u32>(__builtin_ctzll(starts));
                const u32 end = static_cast<u32>(__builtin_ctzll(ends));
                putEntry(values.next++, baseOffset + start, values.cut(end - start), values.limit);
                if (paired)
                    keys.put(keyEntry);
            }
        }
        return values.next;
    }

#ifdef SCP_LINE_BLOCKS_AVX2
    // The entries of count tokens (at most 32, none cut) whose first bytes are the set bits of
    // starts and whose separators those of ends, in order, written from to on: 16 entries per
    // step, so that up to 32 entries are written whatever count is (the table has the room).
    SCP_TARGET_AVX512 static void putEntriesWide(Entry* to, u64 starts, u64 ends, u32 count, u32 baseOffset, u32 limit)
    {
        static_assert(sizeof(Entry) == 16 && kTokensPerBlock >= 32, "16 entries of 16 bytes per step, two steps");
        alignas(64) static constexpr u8 kBytePlaces[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        const __m512i places = _mm512_load_si512(kBytePlaces);
        const __m512i firsts = _mm512_maskz_compress_epi8(starts, places);
        const __m512i lasts = _mm512_maskz_compress_epi8(ends, places);
        // Each entry's second word: its limit, and 0 for the widened mark.
        const __m512i tails = _mm512_set1_epi64(static_cast<long long>(limit));
        const __m512i offset = _mm512_set1_epi32(static_cast<int>(baseOffset));
        put16Wide(to, _mm512_maskz_extracti32x4_epi32(0xF, firsts, 0), _mm512_maskz_extracti32x4_epi32(0xF, lasts, 0),
                  offset, tails);
        if (count > 16)
            put16Wide(to + 16, _mm512_maskz_extracti32x4_epi32(0xF, firsts, 1),
                      _mm512_maskz_extracti32x4_epi32(0xF, lasts, 1), offset, tails);
    }
    // The 16 entries of the tokens from the bytes first to the separators last (places in the
    // block), offset added, each with tails as its second word.
    SCP_TARGET_AVX512 static void put16Wide(Entry* to, __m128i first, __m128i last, __m512i offset, __m512i tails)
    {
        const __m512i from = _mm512_maskz_cvtepu8_epi32(0xFFFF, first);
        const __m512i counts = _mm512_sub_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, last), from);
        const __m512i offsets = _mm512_add_epi32(from, offset);
        for (int quarter = 0; quarter < 4; ++quarter) {
            // Entries 4q to 4q + 3: offset and count from the two vectors, then the tail.
            const int e = 4 * quarter;
            const __m512i pick =
                _mm512_setr_epi32(e, 16 + e, 0, 0, e + 1, 17 + e, 0, 0, e + 2, 18 + e, 0, 0, e + 3, 19 + e, 0, 0);
            const __m512i heads = _mm512_permutex2var_epi32(offsets, pick, counts);
            _mm512_storeu_si512(to + e, _mm512_mask_blend_epi32(0x3333, tails, heads));
        }
    }
    // count (at most 32) copies of entry from to on, written as putEntriesWide writes.
    SCP_TARGET_AVX512 static void putSameWide(Entry* to, u32 count, const Entry& entry)
    {
        // Built from the words, not loaded: the entry was mostly just written as separate words,
        // and a load of all four would wait for them to leave the store buffer.
        const __m512i copies = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_setr_epi32(static_cast<int>(entry.offset), static_cast<int>(entry.count),
                                   static_cast<int>(entry.limit), static_cast<int>(entry.widened)));
        for (u32 i = 0; i < 16; i += 4)
            _mm512_storeu_si512(to + i, copies);
        if (count > 16)
            for (u32 i = 16; i < 32; i += 4)
                _mm512_storeu_si512(to + i, copies);
    }
#endif

    ScpUnicodeStringTable& m_table;
    Entry* const m_entries; // the table's
    ByteStore& m_store;
    u32 m_used;
    Cursor m_cursor;
};

const u32 kScpNotFound = 0xFFFFFFFF;

} // namespace SCP
