#include "scp/common/ScpAbstractDecoder.h"

#include "scp/common/ScpEscapeTable.h"

namespace SCP {

ScpAbstractDecoder::ScpAbstractDecoder()
    : m_token(kTokenCapacity, getScpHeapId(), "UnicodeString"), m_pending{}, m_pendingCount(0)
{
}

ScpAbstractDecoder::~ScpAbstractDecoder() {}

u32 ScpAbstractDecoder::clearAll()
{
    clear();
    clearTables();
    return 0;
}

bool ScpAbstractDecoder::isUsable() const
{
    return m_dataTable.capacity() > 0 && m_token.capacityLimit() == kTokenCapacity;
}

void ScpAbstractDecoder::appendToToken(u32 codePoint)
{
    (void)m_token.push_back(KLIB::KUnicode(codePoint)); // a token beyond its capacity is cut
}

void ScpAbstractDecoder::takeInsideQuotes(u32 c, u32& quoteState)
{
    if (quoteState == 2) {
        u32 stored = 0;
        if (scpUnescape(c, stored))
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

const u8* ScpAbstractDecoder::takeEscaped(const u8* at, const u8* readable)
{
    if (*at < 0x80) {
        u32 stored = 0;
        if (scpUnescape(*at, stored))
            appendToToken(stored);
        return at + 1;
    }
    // A character outside the escape table is dropped whole; a bad byte alone.
    const ScpUtf8Step step = scanUtf8(at, static_cast<u32>(readable - at));
    return at + (step.kind == SCP_UTF8_CHARACTER ? step.length : 1);
}

void ScpAbstractDecoder::settleToken(const u8*& start, const u8* at)
{
    const u32 limit = m_token.capacityLimit();
    if (at > start && limit > 0)
        appendScpUtf8(m_token, start, static_cast<u32>(at - start), limit);
    start = at;
}

u32 ScpAbstractDecoder::storeJoinedToken(ScpUnicodeStringTable& table, const u8*& start, const u8* at)
{
    settleToken(start, at);
    return table.append(m_token);
}

u32 ScpAbstractDecoder::finishPendingCharacter(const u8* bytes, u32 length, u32& offset, bool& done)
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
        const ScpUtf8Step step = scanUtf8(joined, held + taken);
        if (step.kind == SCP_UTF8_INCOMPLETE) {
            // Still not enough: this whole read joins the held bytes.
            for (u32 i = 0; i < taken; ++i)
                m_pending[held + i] = bytes[i];
            m_pendingCount = held + taken;
            done = true;
            return ScpDecodeResult::Stopped;
        }
        u32 character = kScpReplacementCharacter;
        if (step.kind == SCP_UTF8_CHARACTER) {
            // The held bytes are a valid start, so the character takes all of them.
            offset = step.length > held ? step.length - held : 0;
            m_pendingCount = 0;
            character = step.codePoint;
        } else {
            // The held lead byte starts nothing valid after all: it alone is replaced and the
            // bytes behind it are looked at again.
            for (u32 i = 1; i < held; ++i)
                m_pending[i - 1] = m_pending[i];
            m_pendingCount = held - 1;
        }
        const u32 result = decode1Char(character);
        if (scpDecodeMustReturn(result)) {
            done = true;
            return result;
        }
    }
    return ScpDecodeResult::Continue;
}

u32 ScpAbstractDecoder::decodeRun(const u8* bytes, u32 length, u32 end, u32& offset)
{
    while (offset < end) {
        // No character starting before end runs into a cut one: that one starts with a lead byte.
        const ScpUtf8Step step = scanUtf8(bytes + offset, length - offset);
        const bool valid = step.kind == SCP_UTF8_CHARACTER;
        offset += valid ? step.length : 1;
        const u32 result = decode1Char(valid ? step.codePoint : kScpReplacementCharacter);
        if (scpDecodeMustReturn(result))
            return result;
    }
    return ScpDecodeResult::Continue;
}

u32 ScpAbstractDecoder::decodeHeld(const u8* bytes, u32 length, u32& used)
{
    used = 0;
    if (bytes == nullptr || length == 0)
        return ScpDecodeResult::Continue;
    u32 offset = 0;
    if (m_pendingCount > 0) {
        bool done = false;
        const u32 pendingResult = finishPendingCharacter(bytes, length, offset, done);
        used = offset;
        if (done)
            return pendingResult;
    }
    // A character cut off by the end of the read waits for the next one.
    const u32 end = length - scpUtf8CutTailInline(bytes + offset, length - offset);
    const u32 result = decodeRun(bytes, length, end, offset);
    used = offset;
    if (result != ScpDecodeResult::Continue)
        return result;
    if (end == length)
        return ScpDecodeResult::Continue;
    m_pendingCount = length - end;
    for (u32 i = 0; i < m_pendingCount; ++i)
        m_pending[i] = bytes[end + i];
    return ScpDecodeResult::Stopped;
}

} // namespace SCP
