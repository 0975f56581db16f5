#pragma once
// The receiving half of the line format: takes the bytes of each socket read, assembles UTF-8
// characters (also across reads) and lets the form's tokenizer cut them into a key table and a
// data table until a whole message has arrived.
#include "scp/common/ScpUnicodeStringTable.h"
#include "scp/common/ScpUtf8.h"

namespace SCP {

// Results of decode and decode1Char.
namespace ScpDecodeResult {
constexpr u32 Continue = 0;             // everything taken, no message complete yet
constexpr u32 Complete = 3;             // a message is complete: read the tables, then clearAll
constexpr u32 Stopped = 4;              // the read ends inside a character; its start is kept
constexpr u32 SyntaxError = 0x80000002; // JSON nesting error
} // namespace ScpDecodeResult

class ScpAbstractDecoder {
public:
    // Longest token assembled; stored texts are cut further by their table.
    static const u32 kTokenCapacity = 256;

    ScpAbstractDecoder();
    virtual ~ScpAbstractDecoder();
    ScpAbstractDecoder(const ScpAbstractDecoder&) = delete;
    ScpAbstractDecoder& operator=(const ScpAbstractDecoder&) = delete;

    // As clear, and empties both tables. 0.
    virtual u32 clearAll();
    // Forgets the token being assembled and resets the parse state; tables and the bytes of a
    // cut character are kept. 0.
    virtual u32 clear()
    {
        // Between messages the token is mostly empty already.
        if (!m_token.empty() || m_token.capacity() < m_token.capacityLimit())
            m_token.clear();
        return 0;
    }
    // One character: 0 absorbed, 3 message complete, negative syntax error.
    [[nodiscard]] virtual u32 decode1Char(u32 codePoint) = 0;

    // Feeds bytes one character at a time (the forms walk the bytes in bulk, with the same
    // result). 0: all taken, no message complete (used = length).
    // 3: a message is complete; used counts the bytes up to and including the character that
    // ended it. 4: the read ends inside a character, whose bytes are kept for the next read; used
    // counts the bytes before them. Negative: a syntax error; used counts up to and including
    // the offending character. A byte that starts no valid character is taken as U+FFFD and
    // decoding goes on with the next byte.
    [[nodiscard]] u32 decode(const u8* bytes, u32 length, u32& used)
    {
        used = 0;
        // Mostly nothing is held and the read ends in ASCII: the whole read is walked, with used
        // as the walk's offset. Inline, so that a message costs no more calls than the walk's.
        if (bytes != nullptr && length != 0 && m_pendingCount == 0 && bytes[length - 1] < 0x80)
            return decodeRun(bytes, length, length, used);
        return decodeHeld(bytes, length, used);
    }

    ScpUnicodeStringTable& getKeyTable() { return m_keyTable; }
    ScpUnicodeStringTable& getDataTable() { return m_dataTable; }
    const ScpUnicodeStringTable& getKeyTable() const { return m_keyTable; }
    const ScpUnicodeStringTable& getDataTable() const { return m_dataTable; }

    // False when a table could not get its storage: such a decoder never stores a token.
    bool isUsable() const;

protected:
    // Runs the parse state over the whole characters in bytes [offset, end); end is the read's
    // length or the start of a character the read cuts off, so bytes up to length may be looked
    // at. Returns as decode1Char would for the character that completes a message or is a syntax
    // error, with offset behind it; otherwise 0 with offset at end. Between calls the parse
    // state lives in the members alone. This form passes each character to decode1Char.
    virtual u32 decodeRun(const u8* bytes, u32 length, u32 end, u32& offset);

    // Empties both tables (clearAll less clear).
    void clearTables()
    {
        m_keyTable.clear();
        m_dataTable.clear();
    }

    // Adds a character to the token; nothing once it holds kTokenCapacity characters.
    void appendToToken(u32 codePoint);
    // A character inside a quoted text (quote state 1) or after its backslash (state 2): the
    // closing quote is kept and ends the text, an escape is resolved by the escape table (an
    // unknown one is dropped).
    void takeInsideQuotes(u32 codePoint, u32& quoteState);

    // The character at at follows a backslash inside quotes (it starts before the read's cut
    // character, if any; bytes up to readable may be looked at): appends what the escape table
    // stores for it and returns the position behind it.
    const u8* takeEscaped(const u8* at, const u8* readable);

    // While a form walks a read, the token is m_token followed by the characters of the bytes
    // [start, at) of that read, which are decoded only when needed. These helpers keep that
    // view; start is moved to at whenever the bytes are taken into m_token.
    bool tokenEmpty(const u8* start, const u8* at) const
    {
        return m_token.empty() && (at == start || m_token.capacityLimit() == 0);
    }
    // Takes the bytes into m_token.
    void settleToken(const u8*& start, const u8* at);
    // Empties the token (m_token and the bytes).
    void dropToken(const u8*& start, const u8* at)
    {
        if (!m_token.empty())
            m_token.clear();
        start = at;
    }
    // Appends the token, as the table's append(m_token) would store it, to table. Most tokens
    // lie wholly in the read: their bytes are stored as they are.
    u32 storeToken(ScpUnicodeStringTable& table, const u8*& start, const u8* at)
    {
        if (m_token.empty())
            return table.appendUtf8Inline(start, static_cast<u32>(at - start), m_token.capacityLimit(),
                                          readableFrom(start));
        return storeJoinedToken(table, start, at);
    }
    // The bytes of the read that may be looked at from at on (at lies in the read being walked).
    u32 readableFrom(const u8* at) const { return m_readEnd != nullptr ? static_cast<u32>(m_readEnd - at) : 0; }
    // Set by a form's decodeRun to the end of its read (bytes + length) while it walks it.
    const u8* m_readEnd = nullptr;

    KString m_token;
    ScpUnicodeStringTable m_keyTable;
    ScpUnicodeStringTable m_dataTable;

private:
    // storeToken for a token that began in m_token.
    u32 storeJoinedToken(ScpUnicodeStringTable& table, const u8*& start, const u8* at);

    // decode for a read that is empty, follows a cut character or ends in one.
    u32 decodeHeld(const u8* bytes, u32 length, u32& used);

    // Passes on a character cut off by the previous read, joined with the first bytes of this
    // one. Sets done (and the result) when decoding must return at once.
    u32 finishPendingCharacter(const u8* bytes, u32 length, u32& offset, bool& done);

    u8 m_pending[6];
    u32 m_pendingCount;
};

inline bool scpDecodeMustReturn(u32 result)
{
    return result == ScpDecodeResult::Complete || klib_failed(result);
}

} // namespace SCP
