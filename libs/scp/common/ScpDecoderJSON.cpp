#include "scp/common/ScpDecoderJSON.h"
#include "KLIB/klib_status.h"

namespace SCP {
namespace {

// JSON's white space outside quotes never splits or ends a token.
bool isWhiteSpace(u32 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What decode1Char only appends: outside quotes all but the quote, the structure characters and
// white space; inside quotes all but the quote and the backslash.
constexpr ScpPlainAscii kPlainOutsideQuotes = makeScpPlainAscii("\",:[]{} \t\n\r", 11);
constexpr ScpPlainAscii kPlainInsideQuotes = makeScpPlainAscii("\"\\", 2);

} // namespace

const ScpAbstractDecoder::PlainAsciiTable* ScpDecoderJSON::plainCharacters() const
{
    if (m_quoteState == 0)
        return &kPlainOutsideQuotes.plain;
    return m_quoteState == 1 ? &kPlainInsideQuotes.plain : nullptr;
}

ScpDecoderJSON::ScpDecoderJSON()
    : m_quoteState(0), m_objectDepth(-1), m_arrayDepth(-1),
      m_memberKey(kKeyTextCapacity, getScpHeapId(), "UnicodeString"), m_memberHasKey(false)
{
    m_keyTable.initialize(kKeyCount, kKeyTextCapacity);
    m_dataTable.initialize(kDataCount, kDataTextCapacity);
}

ScpDecoderJSON::~ScpDecoderJSON() {}

u32 ScpDecoderJSON::clear()
{
    ScpAbstractDecoder::clear();
    m_quoteState = 0;
    m_objectDepth = -1;
    m_arrayDepth = -1;
    forgetMember();
    return 0;
}

u32 ScpDecoderJSON::clearTextBuffer(KString& text)
{
    text.clear();
    return 0;
}

bool ScpDecoderJSON::atMemberLevel() const
{
    return m_objectDepth == 0 && m_arrayDepth == -1;
}

bool ScpDecoderJSON::atMemberArrayLevel() const
{
    return m_objectDepth == 0 && m_arrayDepth == 0;
}

u32 ScpDecoderJSON::addKeyElement(const KString& text)
{
    if (!(atMemberLevel() || atMemberArrayLevel()) || text.empty())
        return KLIB_E_FAIL;
    return m_keyTable.append(text);
}

u32 ScpDecoderJSON::addDataElement(const KString& text)
{
    if (!(atMemberLevel() || atMemberArrayLevel()) || text.empty())
        return KLIB_E_FAIL;
    return m_dataTable.append(text);
}

void ScpDecoderJSON::forgetMember()
{
    clearTextBuffer(m_memberKey);
    m_memberHasKey = false;
}

void ScpDecoderJSON::storeValue()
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

u32 ScpDecoderJSON::closeArray()
{
    u32 result = ScpDecodeResult::Continue;
    if (atMemberArrayLevel() || atMemberLevel())
        storeValue();
    if (m_arrayDepth < 0) {
        m_arrayDepth = 0;
        result = ScpDecodeResult::SyntaxError;
    }
    clearTextBuffer(m_token);
    --m_arrayDepth;
    return result;
}

u32 ScpDecoderJSON::closeObject()
{
    if (m_objectDepth == 0) {
        // An array left open when the message ends loses its unfinished element.
        if (m_arrayDepth < 0)
            storeValue();
        clear();
        return ScpDecodeResult::Complete;
    }
    if (m_objectDepth < 0) {
        clear();
        return ScpDecodeResult::SyntaxError;
    }
    clearTextBuffer(m_token);
    --m_objectDepth;
    return ScpDecodeResult::Continue;
}

u32 ScpDecoderJSON::decode1Char(u32 c)
{
    if (m_quoteState != 0) {
        takeInsideQuotes(c, m_quoteState);
        return ScpDecodeResult::Continue;
    }
    switch (c) {
    case '"':
        clearTextBuffer(m_token);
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
        clearTextBuffer(m_token);
        break;
    case ':':
        if (atMemberLevel()) {
            m_memberKey = m_token;
            m_memberHasKey = !m_token.empty();
        }
        clearTextBuffer(m_token);
        break;
    case '[':
        ++m_arrayDepth;
        clearTextBuffer(m_token);
        break;
    case ']':
        return closeArray();
    case '{':
        if (m_objectDepth < 0)
            forgetMember();
        ++m_objectDepth;
        clearTextBuffer(m_token);
        break;
    case '}':
        return closeObject();
    default:
        if (!isWhiteSpace(c))
            appendToToken(c);
        break;
    }
    return ScpDecodeResult::Continue;
}

} // namespace SCP
