/*
 * Turns a byte stream into rows of text in a key table and a data table, for a plain line form and
 * a JSON form. decode() joins any character split across reads, appends runs of ordinary text
 * straight to m_token, and sends the remaining characters to the form's decode1Char(), which moves
 * the parse state and stores finished tokens. plainCharacters() links the two: it picks the run
 * table from the current quote state, so it must agree with what decode1Char() would merely
 * append. Completing a message resets the parse state but keeps the tables for the caller to read.
 */
#include "scpref/ScpReferenceDecoders.h"
#include "KLIB/klib_status.h"

#include "scp/common/ScpEscapeTable.h"
#include "scp/common/ScpUtf8.h"

namespace scpref {
namespace {

using SCP::KString;
namespace Result = SCP::ScpDecodeResult;

const u32 kReplacement = 0xFFFD;

// A complete message or a failure code ends decode() at once, so the rest of the read stays
// unconsumed and used tells the caller where to resume.
bool mustReturn(u32 result)
{
    return result == Result::Complete || klib_failed(result);
}

struct PlainAscii {
    bool plain[256];
};

// The count is passed because two of the lists begin with a NUL character, which would end a
// search for the string's length. Entries from 0x80 up stay false, so those bytes always go
// through the UTF-8 scan.
constexpr PlainAscii makePlainAscii(const char* excluded, u32 count)
{
    PlainAscii table{};
    for (u32 c = 0; c < 0x80; ++c)
        table.plain[c] = true;
    for (u32 i = 0; i < count; ++i)
        table.plain[static_cast<u8>(excluded[i])] = false;
    return table;
}

constexpr PlainAscii kRawOutsideQuotes = makePlainAscii("\0\n\r \t\"", 6);
// NUL, LF and CR stay excluded inside quotes because they end a raw message even there.
constexpr PlainAscii kRawInsideQuotes = makePlainAscii("\0\n\r\"\\", 5);
constexpr PlainAscii kJsonOutsideQuotes = makePlainAscii("\",:[]{} \t\n\r", 11);
constexpr PlainAscii kJsonInsideQuotes = makePlainAscii("\"\\", 2);

} // namespace

// ---- the common front end

ReferenceDecoder::ReferenceDecoder()
    : m_token(kTokenCapacity, SCP::getScpHeapId(), "UnicodeString"), m_pending{}, m_pendingCount(0)
{
}

ReferenceDecoder::~ReferenceDecoder() {}

// clear() is virtual, so this also resets the quote state and depths of the derived form.
u32 ReferenceDecoder::clearAll()
{
    clear();
    m_keyTable.clear();
    m_dataTable.clear();
    return 0;
}

u32 ReferenceDecoder::clear()
{
    m_token.clear();
    return 0;
}

void ReferenceDecoder::appendToToken(u32 codePoint)
{
    (void)m_token.push_back(KLIB::KUnicode(codePoint)); // a token beyond its capacity is cut
}

// quoteState is 0 outside quotes, 1 inside and 2 just after a backslash. Both quote marks stay in
// the token, so "a b" is stored with them. An escape that scpUnescape() rejects adds nothing, and
// the state returns to 1 either way.
void ReferenceDecoder::takeInsideQuotes(u32 c, u32& quoteState)
{
    if (quoteState == 2) {
        u32 stored = 0;
        if (SCP::scpUnescape(c, stored))
            appendToToken(stored);
        quoteState = 1;
    } else if (c == '"') {
        quoteState = 0;
        appendToToken(c);
    } else if (c == '\\') {
        quoteState = 2;
    } else {
        appendToToken(c);
    }
}

// Joins the held bytes with up to four new ones. With E2 82 held and AC arriving, the character is
// three bytes long, so offset becomes 1. If E2 82 is followed by 41 instead, each held byte yields
// one replacement character, offset stays 0, and decode() then reads 41 normally.
u32 ReferenceDecoder::finishPendingCharacter(const u8* bytes, u32 length, u32& offset, bool& done)
{
    done = false;
    while (m_pendingCount > 0) {
        u8 joined[sizeof(m_pending) + 4];
        const u32 held = m_pendingCount;
        u32 taken = length < 4 ? length : 4;
        for (u32 i = 0; i < held; ++i)
            joined[i] = m_pending[i];
        for (u32 i = 0; i < taken; ++i)
            joined[held + i] = bytes[i];
        const SCP::ScpUtf8Step step = SCP::scanUtf8(joined, held + taken);
        if (step.kind == SCP::SCP_UTF8_INCOMPLETE) {
            for (u32 i = 0; i < taken; ++i)
                m_pending[held + i] = bytes[i];
            m_pendingCount = held + taken;
            done = true;
            return Result::Stopped;
        }
        u32 character = kReplacement;
        if (step.kind == SCP::SCP_UTF8_CHARACTER) {
            offset = step.length > held ? step.length - held : 0;
            m_pendingCount = 0;
            character = step.codePoint;
        } else {
            for (u32 i = 1; i < held; ++i)
                m_pending[i - 1] = m_pending[i];
            m_pendingCount = held - 1;
        }
        const u32 result = decode1Char(character);
        if (mustReturn(result)) {
            done = true;
            return result;
        }
    }
    return Result::Continue;
}

// Non-ASCII characters can be appended here because both forms do the same with them outside
// quotes and inside. It stops at an excluded ASCII byte or an incomplete sequence, leaving either
// to decode().
u32 ReferenceDecoder::appendPlainRun(const PlainAsciiTable& plain, const u8* bytes, u32 length, u32 offset)
{
    while (offset < length) {
        u32 end = offset;
        while (end < length && plain[bytes[end]])
            ++end;
        if (end > offset) {
            m_token.appendBytes(bytes + offset, end - offset);
            offset = end;
            continue;
        }
        if (bytes[offset] < 0x80)
            break;
        const SCP::ScpUtf8Step step = SCP::scanUtf8(bytes + offset, length - offset);
        if (step.kind == SCP::SCP_UTF8_INCOMPLETE)
            break;
        const bool valid = step.kind == SCP::SCP_UTF8_CHARACTER;
        appendToToken(valid ? step.codePoint : kReplacement);
        offset += valid ? step.length : 1;
    }
    return offset;
}

u32 ReferenceDecoder::decode(const u8* bytes, u32 length, u32& used)
{
    used = 0;
    if (bytes == nullptr || length == 0)
        return Result::Continue;
    u32 offset = 0;
    bool done = false;
    const u32 pendingResult = finishPendingCharacter(bytes, length, offset, done);
    used = offset;
    if (done)
        return pendingResult;
    while (offset < length) {
        // The table is fetched again on each turn because the character just decoded may have
        // changed the quote state. It is null after a backslash, so the escaped character reaches
        // decode1Char().
        if (const PlainAsciiTable* plain = plainCharacters()) {
            offset = appendPlainRun(*plain, bytes, length, offset);
            used = offset;
            if (offset >= length)
                break;
        }
        if (bytes[offset] < 0x80) {
            // Counted before decoding, so a character that completes the message is included in
            // used.
            used = ++offset;
            const u32 result = decode1Char(bytes[offset - 1]);
            if (mustReturn(result))
                return result;
            continue;
        }
        const SCP::ScpUtf8Step step = SCP::scanUtf8(bytes + offset, length - offset);
        if (step.kind == SCP::SCP_UTF8_INCOMPLETE) {
            const u32 rest = length - offset;
            for (u32 i = 0; i < rest; ++i)
                m_pending[i] = bytes[offset + i];
            m_pendingCount = rest;
            used = offset;
            return Result::Stopped;
        }
        const bool valid = step.kind == SCP::SCP_UTF8_CHARACTER;
        offset += valid ? step.length : 1;
        used = offset;
        const u32 result = decode1Char(valid ? step.codePoint : kReplacement);
        if (mustReturn(result))
            return result;
    }
    return Result::Continue;
}

// ---- the raw form

ReferenceDecoderRAW::ReferenceDecoderRAW() : m_quoteState(0)
{
    m_dataTable.initialize(64, 64);
}

const ReferenceDecoder::PlainAsciiTable* ReferenceDecoderRAW::plainCharacters() const
{
    if (m_quoteState == 0)
        return &kRawOutsideQuotes.plain;
    return m_quoteState == 1 ? &kRawInsideQuotes.plain : nullptr;
}

u32 ReferenceDecoderRAW::clear()
{
    ReferenceDecoder::clear();
    m_quoteState = 0;
    return 0;
}

// The line SET "a b" gives two rows, SET and the quoted text. Repeated blanks add no empty rows,
// and a quoted token still open at the end of the line is dropped.
u32 ReferenceDecoderRAW::decode1Char(u32 c)
{
    if (c == 0x00 || c == 0x0A || c == 0x0D) {
        if (m_quoteState == 0 && !m_token.empty())
            m_dataTable.append(m_token);
        clear();
        return Result::Complete;
    }
    if (m_quoteState != 0) {
        takeInsideQuotes(c, m_quoteState);
        return Result::Continue;
    }
    if (c == ' ' || c == '\t') {
        if (!m_token.empty())
            m_dataTable.append(m_token);
        m_token.clear();
        return Result::Continue;
    }
    if (c == '"') {
        m_token.clear();
        m_quoteState = 1;
    }
    appendToToken(c);
    return Result::Continue;
}

// ---- the JSON form

ReferenceDecoderJSON::ReferenceDecoderJSON()
    : m_quoteState(0), m_objectDepth(-1), m_arrayDepth(-1), m_memberKey(20, SCP::getScpHeapId(), "UnicodeString"),
      m_memberHasKey(false)
{
    m_keyTable.initialize(64, 20);
    m_dataTable.initialize(64, 64);
}

const ReferenceDecoder::PlainAsciiTable* ReferenceDecoderJSON::plainCharacters() const
{
    if (m_quoteState == 0)
        return &kJsonOutsideQuotes.plain;
    return m_quoteState == 1 ? &kJsonInsideQuotes.plain : nullptr;
}

u32 ReferenceDecoderJSON::clear()
{
    ReferenceDecoder::clear();
    m_quoteState = 0;
    m_objectDepth = -1;
    m_arrayDepth = -1;
    forgetMember();
    return 0;
}

// Depths start at -1, so 0 means inside the outermost object or array. Values nested deeper are
// not stored.
bool ReferenceDecoderJSON::atMemberLevel() const
{
    return m_objectDepth == 0 && m_arrayDepth == -1;
}

bool ReferenceDecoderJSON::atMemberArrayLevel() const
{
    return m_objectDepth == 0 && m_arrayDepth == 0;
}

u32 ReferenceDecoderJSON::addKeyElement(const KString& text)
{
    if (!(atMemberLevel() || atMemberArrayLevel()) || text.empty())
        return KLIB_E_FAIL;
    return m_keyTable.append(text);
}

u32 ReferenceDecoderJSON::addDataElement(const KString& text)
{
    if (!(atMemberLevel() || atMemberArrayLevel()) || text.empty())
        return KLIB_E_FAIL;
    return m_dataTable.append(text);
}

void ReferenceDecoderJSON::forgetMember()
{
    m_memberKey.clear();
    m_memberHasKey = false;
}

// Room is checked in both tables first so that keys and values keep matching rows.
// {"a":1,"b":[2,3]} gives a/1, b/2 and b/3: the key is kept through the array and forgotten at a
// member-level comma.
void ReferenceDecoderJSON::storeValue()
{
    if (m_token.empty() || !(atMemberLevel() || atMemberArrayLevel()))
        return;
    if (m_keyTable.size() >= m_keyTable.capacity() || m_dataTable.size() >= m_dataTable.capacity())
        return;
    if (m_memberHasKey)
        addKeyElement(m_memberKey);
    else
        m_keyTable.append(m_memberKey);
    addDataElement(m_token);
}

u32 ReferenceDecoderJSON::closeArray()
{
    u32 result = Result::Continue;
    if (atMemberArrayLevel() || atMemberLevel())
        storeValue();
    // For an unmatched bracket the depth is raised to 0 first, so the decrement below brings it
    // back to -1 and not lower.
    if (m_arrayDepth < 0) {
        m_arrayDepth = 0;
        result = Result::SyntaxError;
    }
    m_token.clear();
    --m_arrayDepth;
    return result;
}

u32 ReferenceDecoderJSON::closeObject()
{
    // The last value has no comma after it, so it is stored here, before clear() wipes the token
    // and key.
    if (m_objectDepth == 0) {
        if (m_arrayDepth < 0)
            storeValue();
        clear();
        return Result::Complete;
    }
    if (m_objectDepth < 0) {
        clear();
        return Result::SyntaxError;
    }
    m_token.clear();
    --m_objectDepth;
    return Result::Continue;
}

u32 ReferenceDecoderJSON::decode1Char(u32 c)
{
    if (m_quoteState != 0) {
        takeInsideQuotes(c, m_quoteState);
        return Result::Continue;
    }
    switch (c) {
    case '"':
        m_token.clear();
        appendToToken(c);
        m_quoteState = 1;
        break;
    case ',':
        if (atMemberArrayLevel()) {
            storeValue();
        } else if (atMemberLevel()) {
            storeValue();
            forgetMember();
        }
        m_token.clear();
        break;
    case ':':
        if (atMemberLevel()) {
            m_memberKey = m_token;
            m_memberHasKey = !m_token.empty();
        }
        m_token.clear();
        break;
    case '[':
        ++m_arrayDepth;
        m_token.clear();
        break;
    case ']':
        return closeArray();
    case '{':
        if (m_objectDepth < 0)
            forgetMember();
        ++m_objectDepth;
        m_token.clear();
        break;
    case '}':
        return closeObject();
    default:
        // Blanks are skipped without ending the token, so 1 2 outside quotes becomes 12.
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            appendToToken(c);
        break;
    }
    return Result::Continue;
}

} // namespace scpref
