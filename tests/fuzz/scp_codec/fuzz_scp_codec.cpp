// Feeds arbitrary bytes to the raw or the JSON line decoder in reads of varying size, then lets
// every element kind read every token of each decoded message and write itself back out. The
// decoders must stay within their reads and limits and keep JSON keys paired with values; text
// elements must write lines that cannot be split or ended by their content.
//
// The first input byte chooses the form (bit 0) and the read sizes (the other bits).
#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"
#include "scp/common/ScpElementArray.h"
#include "scp/common/ScpUtf8.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool holdsLineEnd(const SCP::ScpOutputStream& stream)
{
    for (u32 i = 0; i < stream.size(); ++i) {
        const u8 byte = stream.data()[i];
        if (byte == 0x00 || byte == 0x0A || byte == 0x0D)
            return true;
    }
    return false;
}

void writeBack(const SCP::ScpElement& element)
{
    static SCP::ScpOutputStream stream(1024, 0);
    for (u32 format = 0; format < 2; ++format) {
        for (u32 encoding = 0; encoding < 2; ++encoding) {
            stream.clear();
            // An element too large for the stream fails to encode: what it wrote is checked below.
            (void)element.encode(static_cast<SCP::ScpFormat>(format), static_cast<SCP::ScpEncoding>(encoding), stream);
            require(stream.size() <= 1024);
            require(!holdsLineEnd(stream));
        }
    }
}

void readToken(const SCP::KString& token)
{
    SCP::ScpElementAlNum alnum("a");
    SCP::ScpElementString string("s");
    SCP::ScpElementInteger integer("i");
    SCP::ScpElementDecimal decimal("d");
    SCP::ScpElementSubAddress sub("x");
    SCP::ScpElementParameter parameter("p");
    SCP::ScpElementArray<SCP::ScpElementMeter> meters("m", 2);
    SCP::ScpElement* elements[] = {&alnum, &string, &integer, &decimal, &sub, &parameter, &meters};
    for (SCP::ScpElement* element : elements) {
        const s32 result = element->decode(token);
        require(result <= 1);
        writeBack(*element);
    }
    require(alnum.isSet() && alnum.get().size() <= SCP::ScpElementText::kTextCapacity);
}

void readMessage(const SCP::ScpAbstractDecoder& decoder, bool json)
{
    const SCP::ScpUnicodeStringTable& keys = decoder.getKeyTable();
    const SCP::ScpUnicodeStringTable& data = decoder.getDataTable();
    require(data.size() <= data.capacity());
    if (json)
        require(keys.size() == data.size());
    else
        require(keys.size() == 0);
    for (const SCP::KString& token : data) {
        require(!token.empty() && token.size() <= data.textCapacity());
        readToken(token);
    }
    for (const SCP::KString& key : keys)
        require(key.size() <= keys.textCapacity());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool json = (data[0] & 1) != 0;
    u32 readSize = (data[0] >> 1) + 1;
    SCP::ScpDecoderRAW raw;
    SCP::ScpDecoderJSON object;
    SCP::ScpAbstractDecoder& decoder =
        json ? static_cast<SCP::ScpAbstractDecoder&>(object) : static_cast<SCP::ScpAbstractDecoder&>(raw);
    const u8* bytes = data + 1;
    u32 left = static_cast<u32>(size - 1);
    while (left > 0) {
        u32 read = readSize < left ? readSize : left;
        left -= read;
        const u8* cursor = bytes;
        bytes += read;
        while (read > 0) {
            u32 used = 0xFFFFFFFF;
            const u32 result = decoder.decode(cursor, read, used);
            require(used <= read);
            if (result == SCP::ScpDecodeResult::Complete) {
                require(used > 0);
                readMessage(decoder, json);
                decoder.clearAll();
            } else if (result == SCP::ScpDecodeResult::Stopped) {
                // Only a character cut off at the end of the read is held back.
                require(read - used <= SCP::kScpUtf8MaxIncomplete);
                break;
            } else if (result == SCP::ScpDecodeResult::Continue) {
                require(used == read);
            } else {
                require(json && result == SCP::ScpDecodeResult::SyntaxError && used > 0);
            }
            cursor += used;
            read -= used;
        }
        readSize = readSize * 7 % 61 + 1;
    }
    return 0;
}
