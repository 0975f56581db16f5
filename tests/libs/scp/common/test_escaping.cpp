// Texts that travel through the protocol keep their characters and can never forge a line: a
// text written by one side reads back as exactly the one token it was, in both forms.
#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"
#include "scp/common/ScpElementParameter.h"
#include "scp/common/ScpElementText.h"
#include "scp/common/ScpEscapeTable.h"

#include "ScpTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using scptest::codePoints;

// What a text becomes on the way: control characters without an escape are dropped.
std::vector<u32> afterWriting(const std::vector<u32>& points)
{
    std::vector<u32> out;
    for (u32 c : points) {
        if (!SCP::scpIsUnwrittenControl(c))
            out.push_back(c);
    }
    return out;
}

std::vector<u32> pointsOf(const SCP::KString& text)
{
    std::vector<u32> out;
    for (const KLIB::KUnicode& c : text)
        out.push_back(c.get());
    return out;
}

// Code points of every kind, controls and the characters that matter to the line format often.
std::vector<u32> randomText(std::mt19937& random, u32 length)
{
    static const u32 kSpecial[] = {'"', '\\', ' ', '\t', '\n', '\r', 0, '/', '{', '}', '[', ']', ',', ':'};
    std::uniform_int_distribution<u32> pick(0, 9);
    std::uniform_int_distribution<u32> special(0, sizeof(kSpecial) / sizeof(kSpecial[0]) - 1);
    std::uniform_int_distribution<u32> ascii(0, 0x7F);
    std::uniform_int_distribution<u32> any(0x80, 0x10FFFF);
    std::vector<u32> out;
    while (out.size() < length) {
        const u32 kind = pick(random);
        // Kinds 0 to 2 draw a special character, 3 to 6 an ASCII one and 7 to 9 one from 0x80 up,
        // so the shares are about 30, 40 and 30 percent.
        u32 c = kind < 3 ? kSpecial[special(random)] : kind < 7 ? ascii(random) : any(random);
        // Surrogates have no UTF-8 form and could not read back. The draw is repeated, not
        // counted, so the text still gets the length asked for.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        out.push_back(c);
    }
    return out;
}

// If a write fails, built is false and bytes holds only the part of the line written up to then.
struct Line {
    std::string bytes;
    bool built;
};

// "set <word> <text>" in the raw form, or {"command":"set","word":...,"text":...} in JSON.
Line writeLine(SCP::ScpFormat format, const SCP::ScpElementAlNum& word, const SCP::ScpElementString& text)
{
    SCP::ScpOutputStream stream(2048, 0);
    SCP::ScpElementAlNum command("command", "set");
    bool ok = true;
    if (format == SCP::SCP_FORMAT_RAW) {
        ok = command.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 &&
             SCP::ScpTextWriter::putByte(stream, ' ') == 0 &&
             word.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 &&
             SCP::ScpTextWriter::putByte(stream, ' ') == 0 &&
             text.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 && SCP::ScpTextWriter::putByte(stream, '\n') == 0;
    } else {
        // Only keys and punctuation are written here; the quotes around each value must come from
        // the element's own encode().
        ok = SCP::ScpTextWriter::putAscii(stream, "{\"command\":") == 0 &&
             command.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 &&
             SCP::ScpTextWriter::putAscii(stream, ",\"word\":") == 0 &&
             word.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 &&
             SCP::ScpTextWriter::putAscii(stream, ",\"text\":") == 0 &&
             text.encode(format, SCP::SCP_ENCODING_UTF8, stream) == 0 &&
             SCP::ScpTextWriter::putAscii(stream, "}\n") == 0;
    }
    return {scptest::written(stream), ok};
}

class ScpEscapingRoundTrip : public ::testing::TestWithParam<SCP::ScpFormat> {
protected:
    // Writes both texts into one line, decodes it and compares each with afterWriting() of its
    // input, not with the input itself. A failed ASSERT leaves only this helper, so a calling loop
    // goes on to its next text.
    void expectRoundTrip(const std::vector<u32>& wordPoints, const std::vector<u32>& textPoints)
    {
        const SCP::ScpFormat format = GetParam();
        const SCP::ScpElementAlNum word("word", codePoints(wordPoints));
        const SCP::ScpElementString text("text", codePoints(textPoints));
        const Line line = writeLine(format, word, text);
        ASSERT_TRUE(line.built);

        SCP::ScpDecoderRAW raw;
        SCP::ScpDecoderJSON json;
        // Both decoders are new for each call, so no state carries over from the line before. The
        // casts give the two branches one type, which the reference needs to bind to the chosen
        // decoder.
        SCP::ScpAbstractDecoder& decoder = format == SCP::SCP_FORMAT_RAW ? static_cast<SCP::ScpAbstractDecoder&>(raw)
                                                                         : static_cast<SCP::ScpAbstractDecoder&>(json);
        u32 used = 0;
        const u8* bytes = reinterpret_cast<const u8*>(line.bytes.data());
        const u32 length = static_cast<u32>(line.bytes.size());
        ASSERT_EQ(decoder.decode(bytes, length, used), SCP::ScpDecodeResult::Complete);
        // One line, ended by its own line end or closing brace and nothing earlier.
        const u32 end = format == SCP::SCP_FORMAT_RAW ? length : length - 1;
        ASSERT_EQ(used, end) << line.bytes;
        // The command, the word and the text. Random lengths start at 0, so an empty word or text
        // must still count as a token.
        ASSERT_EQ(decoder.getDataTable().size(), 3u) << line.bytes;

        // Raw tokens are known by their order, with the command at 0; JSON values are looked up by
        // key.
        const u32 wordPos = format == SCP::SCP_FORMAT_RAW ? 1 : decoder.getKeyTable().findPos("word");
        const u32 textPos = format == SCP::SCP_FORMAT_RAW ? 2 : decoder.getKeyTable().findPos("text");
        SCP::ScpElementAlNum readWord;
        SCP::ScpElementString readText;
        ASSERT_EQ(readWord.decode(*decoder.getDataTable().at(wordPos)), 0);
        ASSERT_EQ(readText.decode(*decoder.getDataTable().at(textPos)), 0);
        EXPECT_EQ(pointsOf(readWord.get()), afterWriting(wordPoints)) << line.bytes;
        EXPECT_EQ(pointsOf(readText.get()), afterWriting(textPoints)) << line.bytes;
    }
};

TEST_P(ScpEscapingRoundTrip, EveryAsciiCharacter)
{
    // In the text the character touches both enclosing quotes. A backslash thus stands right
    // before the closing quote, which it would escape if it were written bare.
    for (u32 c = 0; c < 0x80; ++c)
        expectRoundTrip({'a', c, 'b'}, {c, ' ', c});
}

TEST_P(ScpEscapingRoundTrip, ForgedLineStaysInsideItsText)
{
    // A line break followed by a whole raw command, then a JSON object with its own quotes and
    // braces, so the same text tries to break out of either form.
    const std::string forged = "x\nset mute 0 0 1\r\n{\"command\":\"set\"}";
    std::vector<u32> points(forged.begin(), forged.end());
    expectRoundTrip(points, points);
}

TEST_P(ScpEscapingRoundTrip, RandomTexts)
{
    // The seed is fixed for each form, so a failing text comes back when the same build runs
    // again.
    std::mt19937 random(17 + GetParam());
    std::uniform_int_distribution<u32> length(0, 30);
    for (int i = 0; i < 1500; ++i)
        expectRoundTrip(randomText(random, length(random)), randomText(random, length(random)));
}

INSTANTIATE_TEST_SUITE_P(ScpForms, ScpEscapingRoundTrip, ::testing::Values(SCP::SCP_FORMAT_RAW, SCP::SCP_FORMAT_JSON),
                         [](const ::testing::TestParamInfo<SCP::ScpFormat>& testInfo) {
                             return std::string(testInfo.param == SCP::SCP_FORMAT_RAW ? "Raw" : "Json");
                         });

TEST(ScpEscaping, PlainWordsAndTextsStayByteIdentical)
{
    // The slash, the backslash and the two-byte character must all pass as they are, without
    // quotes or escapes around them.
    const std::string word = "Ch1/\\x-\xC3\xA4";
    EXPECT_EQ(
        scptest::encoded(SCP::ScpElementAlNum("w", scptest::text(word)), SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_UTF8),
        word);
    const std::string text = "Ch 1 / {a:[b]}";
    EXPECT_EQ(
        scptest::encoded(SCP::ScpElementString("t", scptest::text(text)), SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_UTF8),
        "\"" + text + "\"");
}

TEST(ScpEscaping, ParameterTextReadsBackWithItsQuotes)
{
    const SCP::ScpElementParameter written("param", KVariant("say \"hi\" \\ ok", 100));
    const std::string line = "set " + scptest::encoded(written, SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII) + "\n";
    SCP::ScpDecoderRAW decoder;
    const auto log = scptest::decodeInChunks(decoder, line);
    ASSERT_EQ(log.messages.size(), 1u);
    ASSERT_EQ(log.messages[0].data.size(), 2u);
    SCP::ScpElementParameter read("param");
    ASSERT_EQ(read.decode(scptest::text(log.messages[0].data[1])), 0);
    EXPECT_STREQ(read.get().toString(), "say \"hi\" \\ ok");
}

// A token taken whole has its escapes resolved in its copy of the bytes; where reading it one
// character at a time could give other characters, the token is refused (and read that way).
struct ResolveCase {
    const char* name;
    std::string bytes;
    bool taken;
    // Compared only when taken is true; the refused rows leave it empty.
    std::string resolved;
};

// GoogleTest finds this overload through the namespace of ResolveCase and prints the row's name
// instead of the struct's bytes.
void PrintTo(const ResolveCase& row, std::ostream* out)
{
    *out << row.name;
}

class ScpResolveEscapes : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ScpResolveEscapes, ResolvesOrRefuses)
{
    const ResolveCase& c = GetParam();
    // A copy, because the escapes are resolved in place and the row is const.
    std::vector<u8> bytes(c.bytes.begin(), c.bytes.end());
    u32 resolved = 0xFFFF;
    ASSERT_EQ(SCP::scpResolveEscapes(bytes.data(), static_cast<u32>(bytes.size()), resolved), c.taken);
    if (c.taken) {
        // Only the first resolved bytes are the token; whatever lies behind them is left
        // unchecked.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + resolved), c.resolved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ScpResolveEscapes,
    ::testing::Values(ResolveCase{"NoEscape", "\"plain\"", true, "\"plain\""},
                      ResolveCase{"TableEscapes", "\"a\\\"b\\\\c\\/d\\n\\t\"", true, "\"a\"b\\c/d\n\t\""},
                      ResolveCase{"UnknownEscapeDropped", "\"\\u00e9\"", true, "\"00e9\""},
                      ResolveCase{"EscapedBackslashEscapesNothing", "\"\\\\n\"", true, "\"\\n\""},
                      ResolveCase{"DroppedBehindAsciiKeepsWideCharacters", "\"\xc3\xa9z\\q\xc3\xa9\"", true,
                                  "\"\xc3\xa9z\xc3\xa9\""},
                      // The lead byte alone and the continuation byte alone are two bad bytes; joined
                      // they would read as one character.
                      ResolveCase{"DroppedBehindWideByte", "\"\xc3\\q\xa9\"", false, ""},
                      ResolveCase{"EscapedWideCharacter", "\"\\\xc3\xa9\"", false, ""},
                      ResolveCase{"BackslashAtTheEnd", "\"ab\\", false, ""}),
    [](const ::testing::TestParamInfo<ResolveCase>& param) { return std::string(param.param.name); });

} // namespace
