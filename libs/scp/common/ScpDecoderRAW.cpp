#include "scp/common/ScpDecoderRAW.h"

#include "scp/common/ScpByteSearch.h"
#include "scp/common/ScpEscapeTable.h"
#include "scp/common/ScpLineBlocks.h"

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

// Stores the tokens of a line walked a block at a time, as the byte-stepping walk stores them.
struct LineSink {
    ScpUnicodeStringTable::Appender data;

    bool takeBlock(const u8* base, const u8* block) { return data.takeBlock(base, block); }
    void store(const u8* token, const u8* at)
    {
        if (token != at)
            data.append(token, static_cast<u32>(at - token));
    }
    void separator(u8, const u8* token, const u8* at, bool) { store(token, at); }
    template <bool wide>
    void separators(const u8* base, u64 mask, const u8* token, const ScpBlockClasses&, u64)
    {
        data.appendSeparated<wide>(base, mask, token);
    }
    // A text still open at the line end (discard) is discarded.
    void end(const u8* token, const u8* at, bool discard)
    {
        if (!discard)
            store(token, at);
    }
    // A token with escapes is stored as its copy with them resolved.
    bool storeEscaped(const u8* token, const u8* at)
    {
        if (data.full())
            return true;
        u32 resolved = 0;
        if (!scpResolveEscapes(data.copyOf(token), static_cast<u32>(at - token), resolved))
            return false;
        data.append(token, resolved);
        return true;
    }
    bool escapedSeparator(u8, const u8* token, const u8* at, bool) { return storeEscaped(token, at); }
    bool escapedEnd(const u8* token, const u8* at, bool discard) { return discard || storeEscaped(token, at); }
};

// A line walked a block at a time into table, the sink made and finished here: the call to the
// walk is the only one the line costs.
template <class Blocks>
__attribute__((always_inline)) inline const u8* walkLine(ScpUnicodeStringTable& table, u32 limit, const u8* from,
                                                         const u8* stop, const u8* readable, bool& ended)
{
    LineSink sink{{table, limit, from}};
    const u8* at = scpWalkMessageUsing<ScpRawLineForm, Blocks>(from, stop, readable, sink, ended);
    sink.data.finish(at);
    return at;
}

#ifdef SCP_LINE_BLOCKS_AVX2
SCP_TARGET_AVX2 __attribute__((noinline)) const u8*
walkLineAvx2(ScpUnicodeStringTable& table, u32 limit, const u8* from, const u8* stop, const u8* readable, bool& ended)
{
    return walkLine<ScpAvx2Blocks<ScpRawLineForm>>(table, limit, from, stop, readable, ended);
}

SCP_TARGET_AVX512 __attribute__((noinline)) const u8*
walkLineAvx512(ScpUnicodeStringTable& table, u32 limit, const u8* from, const u8* stop, const u8* readable, bool& ended)
{
    return walkLine<ScpAvx512Blocks<ScpRawLineForm>>(table, limit, from, stop, readable, ended);
}
#endif

__attribute__((noinline)) const u8* walkLinePortable(ScpUnicodeStringTable& table, u32 limit, const u8* from,
                                                     const u8* stop, const u8* readable, bool& ended)
{
    return walkLine<ScpPortableBlocks<ScpRawLineForm>>(table, limit, from, stop, readable, ended);
}

} // namespace

ScpDecoderRAW::ScpDecoderRAW() : m_quoteState(0), m_plain(true)
{
    m_dataTable.initialize(kDataCount, kDataTextCapacity);
}

ScpDecoderRAW::~ScpDecoderRAW() {}

u32 ScpDecoderRAW::clear()
{
    ScpAbstractDecoder::clear();
    m_quoteState = 0;
    m_plain = true;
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
    m_plain = false;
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

// decode1Char's rules, applied at the bytes that matter: every other byte only extends the
// token, which stays a range of the read until it is stored.
u32 ScpDecoderRAW::decodeRun(const u8* bytes, u32 length, u32 end, u32& offset)
{
    const u8* at = bytes + offset;
    const u8* const stop = bytes + end;
    const u8* const readable = bytes + length;
    m_readEnd = readable;
    if ((m_plain || (m_quoteState == 0 && m_token.empty())) && m_token.capacityLimit() > 0) {
        // Most lines hold no escapes: stored a block at a time, separator by separator.
        bool ended = false;
#ifdef SCP_LINE_BLOCKS_AVX2
        if (kScpHasAvx512)
            at = walkLineAvx512(m_dataTable, m_token.capacityLimit(), at, stop, readable, ended);
        else if (kScpHasAvx2)
            at = walkLineAvx2(m_dataTable, m_token.capacityLimit(), at, stop, readable, ended);
        else
#endif
            at = walkLinePortable(m_dataTable, m_token.capacityLimit(), at, stop, readable, ended);
        if (ended) {
            // Outside quotes with the token empty, as clear leaves them.
            offset = static_cast<u32>(at - bytes);
            m_readEnd = nullptr;
            return ScpDecodeResult::Complete;
        }
    }
    offset = static_cast<u32>(at - bytes);
    return stepBytes(bytes, length, end, offset);
}

u32 ScpDecoderRAW::stepBytes(const u8* bytes, u32 length, u32 end, u32& offset)
{
    m_plain = false; // until the line ends (clear)
    const u8* at = bytes + offset;
    const u8* const stop = bytes + end;
    const u8* const readable = bytes + length;
    u32 state = m_quoteState;
    const u8* start = at;
    u32 result = ScpDecodeResult::Continue;
    ScpByteScanner<ScpRawOutsideQuotes, ScpRawInsideQuotes> scanner(at, stop, readable);
    while (true) {
        if (state == 0) {
            at = scanner.nextOutside(at);
            if (at == stop)
                break;
            const u8 c = *at;
            if (isBlank(c)) {
                if (!tokenEmpty(start, at))
                    storeToken(m_dataTable, start, at);
                dropToken(start, ++at);
            } else if (c == '"') {
                // Characters written directly before an opening quote are not part of the text.
                dropToken(start, at++);
                state = 1;
            } else if (isLineEnd(c)) {
                if (!tokenEmpty(start, at))
                    storeToken(m_dataTable, start, at);
                ++at;
                result = ScpDecodeResult::Complete;
                break;
            } else {
                ++at; // another control character, part of the token
            }
        } else if (state == 1) {
            at = scanner.nextInside(at);
            if (at == stop)
                break;
            const u8 c = *at;
            if (c == '"') {
                ++at;
                state = 0;
            } else if (c == '\\') {
                settleToken(start, at);
                start = ++at;
                state = 2;
            } else if (isLineEnd(c)) {
                // A text still open at the line end is discarded.
                ++at;
                result = ScpDecodeResult::Complete;
                break;
            } else {
                ++at;
            }
        } else {
            if (at == stop)
                break;
            const u8 c = *at;
            if (isLineEnd(c)) {
                ++at;
                result = ScpDecodeResult::Complete;
                break;
            }
            at = takeEscaped(at, readable);
            start = at;
            state = 1;
        }
    }
    offset = static_cast<u32>(at - bytes);
    m_readEnd = nullptr;
    if (result == ScpDecodeResult::Complete) {
        clear();
        return result;
    }
    settleToken(start, at);
    m_quoteState = state;
    return result;
}

} // namespace SCP
