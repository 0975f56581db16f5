#include "scp/common/ScpDecoderJSON.h"
#include "KLIB/klib_status.h"

#include "scp/common/ScpByteSearch.h"
#include "scp/common/ScpEscapeTable.h"
#include "scp/common/ScpLineBlocks.h"

#include <algorithm>

namespace SCP {
namespace {

// JSON's white space outside quotes never splits or ends a token.
bool isWhiteSpace(u32 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isStructure(u8 c)
{
    return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

} // namespace

ScpDecoderJSON::ScpDecoderJSON()
    : m_quoteState(0), m_objectDepth(-1), m_arrayDepth(-1),
      m_memberKey(kKeyTextCapacity, getScpHeapId(), "UnicodeString"), m_memberHasKey(false), m_memberKeyBytes(nullptr),
      m_memberKeyByteCount(0), m_plain(true)
{
    m_keyTable.initialize(kKeyCount, kKeyTextCapacity);
    m_dataTable.initialize(kDataCount, kDataTextCapacity);
    // A message walked a block at a time is then copied once for both tables; tables that could
    // not be paired each keep a copy.
    (void)m_keyTable.shareByteStoreOf(m_dataTable);
}

ScpDecoderJSON::~ScpDecoderJSON() {}

u32 ScpDecoderJSON::clear()
{
    ScpAbstractDecoder::clear();
    m_quoteState = 0;
    m_objectDepth = -1;
    m_arrayDepth = -1;
    forgetMember();
    m_plain = true;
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
    m_memberKeyBytes = nullptr;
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
    m_plain = false;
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

// ---- decodeRun: the steps of decode1Char at the bytes that matter

void ScpDecoderJSON::settleMemberKey()
{
    if (m_memberKeyBytes == nullptr)
        return;
    m_memberKey.clear();
    const u32 limit = std::min(m_memberKey.capacityLimit(), m_token.capacityLimit());
    if (limit > 0)
        appendScpUtf8(m_memberKey, m_memberKeyBytes, m_memberKeyByteCount, limit);
    m_memberKeyBytes = nullptr;
}

void ScpDecoderJSON::takeMemberKey(const u8*& start, const u8* at)
{
    m_memberHasKey = !tokenEmpty(start, at);
    if (m_token.empty()) {
        // Kept as the bytes: most keys are stored before the read ends.
        clearTextBuffer(m_memberKey);
        m_memberKeyBytes = m_memberHasKey ? start : nullptr;
        m_memberKeyByteCount = static_cast<u32>(at - start);
        return;
    }
    settleToken(start, at);
    m_memberKey = m_token;
    m_memberKeyBytes = nullptr;
}

void ScpDecoderJSON::storeValue(const u8*& start, const u8* at)
{
    if (tokenEmpty(start, at) || !(atMemberLevel() || atMemberArrayLevel()))
        return;
    if (m_keyTable.size() >= m_keyTable.capacity() || m_dataTable.size() >= m_dataTable.capacity())
        return;
    if (!m_memberHasKey) {
        m_keyTable.append(m_memberKey);
    } else if (m_memberKeyBytes == nullptr) {
        addKeyElement(m_memberKey);
    } else {
        // What addKeyElement(m_memberKey) would store; an empty key is not stored.
        const u32 limit = std::min(m_memberKey.capacityLimit(), m_token.capacityLimit());
        if (limit > 0)
            m_keyTable.appendUtf8Inline(m_memberKeyBytes, m_memberKeyByteCount, limit, readableFrom(m_memberKeyBytes));
    }
    storeToken(m_dataTable, start, at);
}

u32 ScpDecoderJSON::closeArray(const u8*& start, const u8* at)
{
    u32 result = ScpDecodeResult::Continue;
    if (atMemberArrayLevel() || atMemberLevel())
        storeValue(start, at);
    if (m_arrayDepth < 0) {
        m_arrayDepth = 0;
        result = ScpDecodeResult::SyntaxError;
    }
    dropToken(start, at);
    --m_arrayDepth;
    return result;
}

u32 ScpDecoderJSON::closeObject(const u8*& start, const u8* at)
{
    if (m_objectDepth == 0) {
        // An array left open when the message ends loses its unfinished element.
        if (m_arrayDepth < 0)
            storeValue(start, at);
        clear();
        return ScpDecodeResult::Complete;
    }
    if (m_objectDepth < 0) {
        clear();
        return ScpDecodeResult::SyntaxError;
    }
    dropToken(start, at);
    --m_objectDepth;
    return ScpDecodeResult::Continue;
}

u32 ScpDecoderJSON::takeStructure(u8 c, const u8*& start, const u8* at)
{
    switch (c) {
    case ',':
        if (atMemberArrayLevel()) {
            storeValue(start, at);
        } else if (atMemberLevel()) {
            storeValue(start, at);
            forgetMember();
        }
        break;
    case ':':
        if (atMemberLevel())
            takeMemberKey(start, at);
        break;
    case '[':
        ++m_arrayDepth;
        break;
    case ']':
        return closeArray(start, at);
    case '{':
        if (m_objectDepth < 0)
            forgetMember();
        ++m_objectDepth;
        break;
    default:
        return closeObject(start, at);
    }
    dropToken(start, at);
    return ScpDecodeResult::Continue;
}

// ---- the members of an outermost object walked a block at a time

// The steps of takeStructure for the separators at the members' level and in their arrays, and
// of closeObject for the closing brace, with the member key kept as bytes of the read.
struct ScpDecoderJSON::ObjectSink {
    // Each member set here: an aggregate's initialization cleared the whole sink first.
    ObjectSink(ScpUnicodeStringTable& keyTable, u32 keyLimit, ScpUnicodeStringTable& dataTable, u32 dataLimit,
               const u8* from, const KString& empty, bool copyKeys)
        : keys(keyTable, keyLimit, from), data(dataTable, dataLimit, from), emptyKey(empty), keysStored(keyLimit > 0),
          keysCopied(copyKeys), keyBytes(nullptr), keyByteCount(0), arrayOpen(false)
    {
    }

    ScpUnicodeStringTable::Appender keys;
    ScpUnicodeStringTable::Appender data;
    const KString& emptyKey;
    bool keysStored; // false when the key texts have capacity 0: no key is stored
    bool keysCopied; // the key table keeps its own copy of the message (no shared store)
    // The member's key: keyByteCount 0 when it has none (none given, or an empty one).
    const u8* keyBytes;
    u32 keyByteCount;
    // Set by the walk when it hands the message over: the place it stops at lies in an array.
    bool arrayOpen;

    bool takeBlock(const u8* base, const u8* block)
    {
        return (!keysCopied || keys.takeBlock(base, block)) && data.takeBlock(base, block);
    }
    // The member's key, before its value: an empty text when it has none.
    void storeKey(const u8* keyFrom, u32 keyCount)
    {
        if (keyCount == 0)
            keys.appendText(emptyKey);
        else if (keysStored)
            keys.append(keyFrom, keyCount);
    }
    void storeValue(const u8* token, const u8* at, const u8* keyFrom, u32 keyCount)
    {
        if (token == at || keys.full() || data.full())
            return;
        storeKey(keyFrom, keyCount);
        data.append(token, static_cast<u32>(at - token));
    }
    // A separator's step with the member key given (separators keeps it in locals: the entries
    // written could alias the sink's words, which would be read again after each). ":" takes the
    // key at the members' level and only ends the token in an array; "[" only ends the token;
    // "," and "]" store the value, and "," at the members' level forgets the key.
    void step(u8 c, const u8* token, const u8* at, bool inArray, const u8*& keyFrom, u32& keyCount)
    {
        if (c == ':') {
            if (!inArray) {
                keyFrom = token;
                keyCount = static_cast<u32>(at - token);
            }
        } else if (c != '[') {
            storeValue(token, at, keyFrom, keyCount);
            if (c == ',' && !inArray)
                keyCount = 0;
        }
    }
    void separator(u8 c, const u8* token, const u8* at, bool inArray)
    {
        step(c, token, at, inArray, keyBytes, keyByteCount);
    }
    // Inlined into the walk whole (the compiler would call it): the key then stays in registers.
    template <bool wide>
    __attribute__((always_inline)) void separators(const u8* base, u64 mask, const u8* token,
                                                   const ScpBlockClasses& classes, u64 arrays)
    {
        const u8* keyFrom = keyBytes;
        u32 keyCount = keyByteCount;
        // The elements of an array and its closing bracket store each value with the same key:
        // the separators behind the last one that does anything else go to the tight loop.
        u64 elements = 0;
        if (arrays != 0 && keysStored) {
            const u64 others = mask & (classes.colon | classes.open | (~arrays & ~classes.close));
            elements = others == 0 ? mask : mask & ~scpBitsBelow(64 - static_cast<u32>(__builtin_clzll(others)));
            mask &= ~elements;
        }
        if (mask == 0) {
            if (keyCount != 0)
                data.appendSeparatedWithKey<wide>(keys, keyFrom, keyCount, base, elements, token);
            else
                stepEach(base, elements, token, arrays, keyFrom, keyCount); // values without a key
            return;
        }
        if ((arrays | (classes.brackets & mask)) == 0) {
            // Members only (most blocks): a colon takes the key, a comma stores the value.
            for (; mask != 0; mask &= mask - 1) {
                const u8* at = base + __builtin_ctzll(mask);
                if (*at == ':') {
                    keyFrom = token;
                    keyCount = static_cast<u32>(at - token);
                } else {
                    storeValue(token, at, keyFrom, keyCount);
                    keyCount = 0;
                }
                token = at + 1;
            }
        } else {
            token = stepEach(base, mask, token, arrays, keyFrom, keyCount);
        }
        if (elements != 0) {
            if (keyCount != 0)
                data.appendSeparatedWithKey<wide>(keys, keyFrom, keyCount, base, elements, token);
            else
                stepEach(base, elements, token, arrays, keyFrom, keyCount);
        }
        keyBytes = keyFrom;
        keyByteCount = keyCount;
    }
    // step for each separator of mask, the first token from token; answers where the token
    // behind the last one starts.
    const u8* stepEach(const u8* base, u64 mask, const u8* token, u64 arrays, const u8*& keyFrom, u32& keyCount)
    {
        for (; mask != 0; mask &= mask - 1) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(mask));
            const u8* at = base + bit;
            step(*at, token, at, (arrays >> bit & 1) != 0, keyFrom, keyCount);
            token = at + 1;
        }
        return token;
    }
    // The closing brace stores the value, unless an array is still open (discard).
    void end(const u8* token, const u8* at, bool discard)
    {
        if (!discard)
            storeValue(token, at, keyBytes, keyByteCount);
    }
    // A value with escapes is stored as its copy with them resolved; a key with escapes (rare)
    // is left to the byte-stepping walk, which keeps the member's key as a text.
    bool storeEscapedValue(const u8* token, const u8* at)
    {
        if (keys.full() || data.full())
            return true;
        u32 resolved = 0;
        if (!scpResolveEscapes(data.copyOf(token), static_cast<u32>(at - token), resolved))
            return false;
        storeKey(keyBytes, keyByteCount);
        data.append(token, resolved);
        return true;
    }
    bool escapedSeparator(u8 c, const u8* token, const u8* at, bool inArray)
    {
        if (c == ':')
            return inArray; // a key (escaped) for the byte-stepping walk; in an array only dropped
        if (c == '[')
            return true; // dropped
        if (!storeEscapedValue(token, at))
            return false;
        if (c == ',' && !inArray)
            keyByteCount = 0;
        return true;
    }
    bool escapedEnd(const u8* token, const u8* at, bool discard) { return discard || storeEscapedValue(token, at); }
};

bool ScpDecoderJSON::atPlainObjectStart() const
{
    return m_objectDepth == 0 && m_arrayDepth == -1 && m_token.empty() && !m_memberHasKey && m_memberKey.empty() &&
           m_token.capacityLimit() > 0;
}

__attribute__((always_inline)) inline bool ScpDecoderJSON::walkObject(const u8*& at, const u8* stop)
{
    const u32 keyLimit = std::min(m_memberKey.capacityLimit(), m_token.capacityLimit());
    bool ended = false;
    const u8* keyBytes = nullptr;
    u32 keyByteCount = 0;
    bool arrayOpen = false;
    {
        ObjectSink sink(m_keyTable, keyLimit, m_dataTable, m_token.capacityLimit(), at, m_memberKey,
                        !m_keyTable.sharesByteStoreWith(m_dataTable));
        at = scpWalkMessage<ScpJsonObjectForm>(at, stop, m_readEnd, sink, ended);
        sink.keys.finish(at);
        sink.data.finish(at);
        keyBytes = sink.keyBytes;
        keyByteCount = sink.keyByteCount;
        arrayOpen = sink.arrayOpen;
    }
    if (ended) {
        // The walk changed nothing else that clear resets: it began at a plain object start.
        m_objectDepth = -1;
        return true;
    }
    // The byte-stepping walk goes on from a separator, with the member key as takeMemberKey keeps it.
    m_arrayDepth = arrayOpen ? 0 : -1;
    m_memberHasKey = keyByteCount != 0;
    m_memberKeyBytes = m_memberHasKey ? keyBytes : nullptr;
    m_memberKeyByteCount = keyByteCount;
    return false;
}

u32 ScpDecoderJSON::decodeRun(const u8* bytes, u32 length, u32 end, u32& offset)
{
    const u8* at = bytes + offset;
    const u8* const stop = bytes + end;
    m_readEnd = bytes + length;
    if (m_plain) {
        // The white space between messages, then (mostly) the next object: both taken here.
        while (at < stop && isWhiteSpace(*at))
            ++at;
        if (at < stop && *at == '{') {
            // takeStructure('{') before the outermost object, with the token empty and the
            // member forgotten (as clear left them). An object walked whole leaves the state as
            // it found it, so that it is stepped into only when the byte-stepping walk goes on.
            ++at;
            if (m_token.capacityLimit() > 0 && walkObject(at, stop)) {
                offset = static_cast<u32>(at - bytes);
                m_readEnd = nullptr;
                return ScpDecodeResult::Complete;
            }
            m_plain = false;
            m_objectDepth = 0;
        }
    }
    offset = static_cast<u32>(at - bytes);
    return stepBytes(bytes, length, end, offset);
}

u32 ScpDecoderJSON::stepBytes(const u8* bytes, u32 length, u32 end, u32& offset)
{
    m_plain = false; // until a message completes (clear)
    const u8* at = bytes + offset;
    const u8* const stop = bytes + end;
    const u8* const readable = bytes + length;
    u32 state = m_quoteState;
    const u8* start = at;
    u32 result = ScpDecodeResult::Continue;
    ScpByteScanner<ScpJsonOutsideQuotes, ScpJsonInsideQuotes> scanner(at, stop, readable);
    while (true) {
        if (state == 0) {
            at = scanner.nextOutside(at);
            if (at == stop)
                break;
            const u8 c = *at;
            if (c == '"') {
                dropToken(start, at++);
                state = 1;
            } else if (isStructure(c)) {
                result = takeStructure(c, start, at);
                start = ++at;
                if (result != ScpDecodeResult::Continue)
                    break;
                if (c == '{' && atPlainObjectStart()) {
                    if (walkObject(at, stop)) {
                        start = at;
                        result = ScpDecodeResult::Complete;
                        break;
                    }
                    start = at;
                }
            } else if (isWhiteSpace(c)) {
                // Never splits a token: what came before it is taken into m_token.
                settleToken(start, at);
                start = ++at;
            } else {
                ++at; // another control character, part of the token
            }
        } else if (state == 1) {
            at = scanner.nextInside(at);
            if (at == stop)
                break;
            if (*at == '"') {
                ++at;
                state = 0;
            } else {
                settleToken(start, at);
                start = ++at;
                state = 2;
            }
        } else {
            if (at == stop)
                break;
            at = takeEscaped(at, readable);
            start = at;
            state = 1;
        }
    }
    offset = static_cast<u32>(at - bytes);
    settleToken(start, at);
    settleMemberKey();
    m_readEnd = nullptr;
    m_quoteState = state; // 0 after every structure character
    return result;
}

} // namespace SCP
