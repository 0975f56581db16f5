/*
 * Carries test data into and out of the protocol's types: UTF-8 becomes KString and back, and byte
 * streams become plain string messages. decodeInChunks cuts a stream and passes each piece to
 * feedChunk, which drives the decoder and copies its tables through readTables before clearing
 * them. An unfinished message lives only in the decoder between pieces, so they must arrive in
 * order. encoded goes the other way and returns the bytes an element wrote.
 */
#include "ScpTestSupport.h"

namespace scptest {

SCP::KString text(const std::string& bytes, u32 capacity)
{
    SCP::KString out(capacity, 0, "test");
    const u8* data = reinterpret_cast<const u8*>(bytes.data());
    u32 offset = 0;
    while (offset < bytes.size()) {
        KLIB::KUnicode character;
        u32 used = 0;
        (void)character.fromUTF8(data + offset, static_cast<u32>(bytes.size()) - offset, &used); // bad: see below
        // Nothing was consumed, so the loop would never end; one byte is skipped and U+FFFD stands
        // in for it.
        if (used == 0) {
            character = KLIB::KUnicode(static_cast<u32>(0xFFFD));
            used = 1;
        }
        (void)out.push_back(character); // past the capacity: cut, as a test may want
        offset += used;
    }
    return out;
}

SCP::KString codePoints(const std::vector<u32>& points, u32 capacity)
{
    SCP::KString out(capacity, 0, "test");
    for (u32 point : points) {
        KLIB::KUnicode character;
        (void)character.set(point);     // out of range: the replacement, as a test may want
        (void)out.push_back(character); // past the capacity: cut
    }
    return out;
}

std::string utf8(const SCP::KString& text)
{
    std::string out;
    for (const KLIB::KUnicode& character : text) {
        u8 bytes[6];
        u32 used = 0;
        character.toUTF8(bytes, sizeof(bytes), &used);
        out.append(reinterpret_cast<const char*>(bytes), used);
    }
    return out;
}

std::string utf8(const SCP::KString* text)
{
    // A marker keeps a null text apart from an empty one in a failed comparison.
    return text != nullptr ? utf8(*text) : std::string("<none>");
}

namespace {

Message readTables(const SCP::ScpAbstractDecoder& decoder)
{
    Message message;
    for (const SCP::KString& key : decoder.getKeyTable())
        message.keys.push_back(utf8(key));
    for (const SCP::KString& data : decoder.getDataTable())
        message.data.push_back(utf8(data));
    return message;
}

void feedChunk(SCP::ScpAbstractDecoder& decoder, const u8* bytes, u32 length, DecodeLog& log)
{
    while (length > 0) {
        u32 used = 0;
        const u32 result = decoder.decode(bytes, length, used);
        log.lastResult = result;
        EXPECT_LE(used, length);
        if (result == SCP::ScpDecodeResult::Complete) {
            // The texts must be copied before clearAll empties the tables for the next message.
            log.messages.push_back(readTables(decoder));
            decoder.clearAll();
        } else if (klib_failed(result)) {
            // A failure is only noted; the loop goes on after the consumed bytes.
            log.stops.push_back(result);
        } else if (result != SCP::ScpDecodeResult::Continue) {
            log.stops.push_back(result);
            return;
        }
        // Without progress the same bytes would be fed forever. Complete is exempt, since the
        // tables were just cleared and the next call starts afresh.
        if (used == 0 && result != SCP::ScpDecodeResult::Complete)
            return;
        bytes += used;
        length -= used;
    }
}

} // namespace

DecodeLog decodeInChunks(SCP::ScpAbstractDecoder& decoder, const std::string& bytes, const std::vector<u32>& chunkSizes)
{
    DecodeLog log;
    const u8* data = reinterpret_cast<const u8*>(bytes.data());
    u32 offset = 0;
    const u32 total = static_cast<u32>(bytes.size());
    for (u32 size : chunkSizes) {
        if (offset >= total)
            break;
        // Ten bytes with sizes 4 and 20 give pieces of 4 and 6; with size 4 alone, the remaining 6
        // follow after the loop.
        const u32 take = size < total - offset ? size : total - offset;
        feedChunk(decoder, data + offset, take, log);
        offset += take;
    }
    if (offset < total)
        feedChunk(decoder, data + offset, total - offset, log);
    return log;
}

std::vector<Message> nonEmpty(const std::vector<Message>& messages)
{
    std::vector<Message> out;
    for (const Message& message : messages) {
        if (!message.data.empty())
            out.push_back(message);
    }
    return out;
}

std::string repeat(const std::string& piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::string written(const SCP::ScpOutputStream& stream)
{
    // The explicit length keeps NUL bytes in the result.
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

std::string encoded(const SCP::ScpElement& element, SCP::ScpFormat format, SCP::ScpEncoding encoding, u32* result,
                    u32 capacity)
{
    SCP::ScpOutputStream stream(capacity, 0);
    const u32 status = element.encode(format, encoding, stream);
    // Handed out on failure too; the returned text is then whatever had been written.
    if (result != nullptr)
        *result = status;
    return written(stream);
}

} // namespace scptest
