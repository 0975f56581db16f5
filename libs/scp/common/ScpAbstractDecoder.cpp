#include "scp/common/ScpAbstractDecoder.h"

#include "scp/common/ScpEscapeTable.h"
#include "scp/common/ScpUtf8.h"

namespace SCP {

ScpAbstractDecoder::ScpAbstractDecoder()
    : m_token(kTokenCapacity, getScpHeapId(), "UnicodeString"), m_pending{}, m_pendingCount(0)
{
}

ScpAbstractDecoder::~ScpAbstractDecoder() {}

u32 ScpAbstractDecoder::clearAll()
{
    clear();
    m_keyTable.clear();
    m_dataTable.clear();
    return 0;
}

u32 ScpAbstractDecoder::clear()
{
    m_token.clear();
    return 0;
}

bool ScpAbstractDecoder::isUsable() const
{
    return m_dataTable.capacity() > 0 && m_token.capacityLimit() == kTokenCapacity;
}

void ScpAbstractDecoder::appendToToken(u32 codePoint)
{
    m_token.push_back(KLIB::KUnicode(codePoint));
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

u32 ScpAbstractDecoder::appendPlainRun(const PlainAsciiTable& plain, const u8* bytes, u32 length, u32 offset)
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
        // Characters from U+0080 on, checked as strictly as one at a time.
        const ScpUtf8Step step = scanUtf8(bytes + offset, length - offset);
        if (step.kind == SCP_UTF8_INCOMPLETE)
            break;
        const bool valid = step.kind == SCP_UTF8_CHARACTER;
        appendToToken(valid ? step.codePoint : kScpReplacementCharacter);
        offset += valid ? step.length : 1;
    }
    return offset;
}

u32 ScpAbstractDecoder::decode(const u8* bytes, u32 length, u32& used)
{
    used = 0;
    if (bytes == nullptr || length == 0)
        return ScpDecodeResult::Continue;
    u32 offset = 0;
    bool done = false;
    const u32 pendingResult = finishPendingCharacter(bytes, length, offset, done);
    used = offset;
    if (done)
        return pendingResult;
    while (offset < length) {
        if (const PlainAsciiTable* plain = plainCharacters()) {
            offset = appendPlainRun(*plain, bytes, length, offset);
            used = offset;
            if (offset >= length)
                break;
        }
        if (bytes[offset] < 0x80) {
            // Plain ASCII needs no UTF-8 scan.
            used = ++offset;
            const u32 result = decode1Char(bytes[offset - 1]);
            if (scpDecodeMustReturn(result))
                return result;
            continue;
        }
        const ScpUtf8Step step = scanUtf8(bytes + offset, length - offset);
        if (step.kind == SCP_UTF8_INCOMPLETE) {
            const u32 rest = length - offset;
            for (u32 i = 0; i < rest; ++i)
                m_pending[i] = bytes[offset + i];
            m_pendingCount = rest;
            used = offset;
            return ScpDecodeResult::Stopped;
        }
        const bool valid = step.kind == SCP_UTF8_CHARACTER;
        offset += valid ? step.length : 1;
        used = offset;
        const u32 result = decode1Char(valid ? step.codePoint : kScpReplacementCharacter);
        if (scpDecodeMustReturn(result))
            return result;
    }
    return ScpDecodeResult::Continue;
}

} // namespace SCP
