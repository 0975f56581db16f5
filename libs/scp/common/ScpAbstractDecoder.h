#pragma once
// The receiving half of the line format: takes the bytes of each socket read, assembles UTF-8
// characters (also across reads) and lets the form's tokenizer cut them into a key table and a
// data table until a whole message has arrived.
#include "scp/common/ScpUnicodeStringTable.h"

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
    virtual u32 clear();
    // One character: 0 absorbed, 3 message complete, negative syntax error.
    virtual u32 decode1Char(u32 codePoint) = 0;

    // Feeds bytes one character at a time (runs of characters that the parse state only appends
    // to the token are taken in bulk, with the same result). 0: all taken, no message complete (used = length).
    // 3: a message is complete; used counts the bytes up to and including the character that
    // ended it. 4: the read ends inside a character, whose bytes are kept for the next read; used
    // counts the bytes before them. Negative: a syntax error; used counts up to and including
    // the offending character. A byte that starts no valid character is taken as U+FFFD and
    // decoding goes on with the next byte.
    u32 decode(const u8* bytes, u32 length, u32& used);

    ScpUnicodeStringTable& getKeyTable() { return m_keyTable; }
    ScpUnicodeStringTable& getDataTable() { return m_dataTable; }
    const ScpUnicodeStringTable& getKeyTable() const { return m_keyTable; }
    const ScpUnicodeStringTable& getDataTable() const { return m_dataTable; }

    // False when a table could not get its storage: such a decoder never stores a token.
    bool isUsable() const;

protected:
    // Per byte value: true for the ASCII characters that decode1Char, in the parse state the
    // decoder is in, would only append to the token; false for every byte from 0x80 on.
    typedef bool PlainAsciiTable[256];

    // The table for the present parse state, in which every character from U+0080 on (and the
    // replacement of an invalid byte) is only appended as well; NULL when the state has no such
    // characters. decode appends runs of them without stepping the state machine.
    virtual const PlainAsciiTable* plainCharacters() const { return nullptr; }

    // Adds a character to the token; nothing once it holds kTokenCapacity characters.
    void appendToToken(u32 codePoint);
    // A character inside a quoted text (quote state 1) or after its backslash (state 2): the
    // closing quote is kept and ends the text, an escape is resolved by the escape table (an
    // unknown one is dropped).
    void takeInsideQuotes(u32 codePoint, u32& quoteState);

    KString m_token;
    ScpUnicodeStringTable m_keyTable;
    ScpUnicodeStringTable m_dataTable;

private:
    // Passes on a character cut off by the previous read, joined with the first bytes of this
    // one. Sets done (and the result) when decoding must return at once.
    u32 finishPendingCharacter(const u8* bytes, u32 length, u32& offset, bool& done);
    // Appends the run of plain characters from offset on and returns the offset behind it: at the
    // first character that is not plain, or at a character cut by the end of the read.
    u32 appendPlainRun(const PlainAsciiTable& plain, const u8* bytes, u32 length, u32 offset);

    u8 m_pending[6];
    u32 m_pendingCount;
};

// A plain-character table: every ASCII character but the count ones in excluded.
struct ScpPlainAscii {
    bool plain[256];
};

constexpr ScpPlainAscii makeScpPlainAscii(const char* excluded, u32 count)
{
    ScpPlainAscii table{};
    for (u32 c = 0; c < 0x80; ++c)
        table.plain[c] = true;
    for (u32 i = 0; i < count; ++i)
        table.plain[static_cast<u8>(excluded[i])] = false;
    return table;
}

// Replacement for a byte that starts no valid character.
const u32 kScpReplacementCharacter = 0xFFFD;

inline bool scpDecodeMustReturn(u32 result)
{
    return result == ScpDecodeResult::Complete || klib_failed(result);
}

} // namespace SCP
