#include "scp/common/ScpDecoderRAW.h"

namespace SCP {
namespace {

bool isLineEnd(u32 c)
{
    return c == 0x00 || c == 0x0A || c == 0x0D;
}

bool isBlank(u32 c)
{
    return c == ' ' || c == '\t';
}

// What decode1Char only appends: outside quotes all but line ends, blanks and the quote; inside
// quotes all but line ends, the quote and the backslash.
constexpr ScpPlainAscii kPlainOutsideQuotes = makeScpPlainAscii("\0\n\r \t\"", 6);
constexpr ScpPlainAscii kPlainInsideQuotes = makeScpPlainAscii("\0\n\r\"\\", 5);

} // namespace

const ScpAbstractDecoder::PlainAsciiTable* ScpDecoderRAW::plainCharacters() const
{
    if (m_quoteState == 0)
        return &kPlainOutsideQuotes.plain;
    return m_quoteState == 1 ? &kPlainInsideQuotes.plain : nullptr;
}

ScpDecoderRAW::ScpDecoderRAW() : m_quoteState(0)
{
    m_dataTable.initialize(kDataCount, kDataTextCapacity);
}

ScpDecoderRAW::~ScpDecoderRAW() {}

u32 ScpDecoderRAW::clear()
{
    ScpAbstractDecoder::clear();
    m_quoteState = 0;
    return 0;
}

u32 ScpDecoderRAW::addDataElement(const KString& text)
{
    // A 65th token is dropped; the line still completes.
    m_dataTable.append(text);
    return 0;
}

u32 ScpDecoderRAW::decode1Char(u32 c)
{
    if (isLineEnd(c)) {
        // A text still open at the line end is discarded.
        if (m_quoteState == 0 && !m_token.empty())
            addDataElement(m_token);
        clear();
        return ScpDecodeResult::Complete;
    }
    if (m_quoteState != 0) {
        takeInsideQuotes(c, m_quoteState);
        return ScpDecodeResult::Continue;
    }
    if (isBlank(c)) {
        if (!m_token.empty())
            addDataElement(m_token);
        m_token.clear();
        return ScpDecodeResult::Continue;
    }
    if (c == '"') {
        // Characters written directly before an opening quote are not part of the text.
        m_token.clear();
        m_quoteState = 1;
    }
    appendToToken(c);
    return ScpDecodeResult::Continue;
}

} // namespace SCP
