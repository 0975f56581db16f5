// The JSON message decoder: member pairs, arrays, nesting, errors and limits.
#include "scp/common/ScpDecoderJSON.h"

#include "ScpTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scptest::decodeInChunks;
using Strings = std::vector<std::string>;

// One row of the decoding table. Its input is decoded twice, in one read and in reads of one byte,
// and both runs must give the same tables, so a row also proves that the place where a read ends
// does not matter. The keys and data lists run in parallel: entry i of one belongs to entry i of
// the other.
struct JsonCase {
    const char* name;
    std::string input;
    // Keys are compared with their quotes, because the key table stores them that way.
    Strings keys; // of the last completed message
    Strings data;
    // Earlier messages are checked through this count alone. In LineFeedAfterBraceVanishes it is
    // 2, while the tables describe just the message with "b".
    u32 messages; // completed messages (results 3)
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const JsonCase& c)
{
    return out << c.name;
}

// Builds one object with numbered members: members(2) gives {"k0":0,"k1":1}, and a count of 0
// gives {}.
std::string members(int count)
{
    std::string out = "{";
    for (int i = 0; i < count; ++i)
        out += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return out + "}";
}

// The key table expected for members(count), quotes included. It is called with 64 against an
// input of 65 members, since the last member is dropped.
Strings memberKeys(int count)
{
    Strings out;
    for (int i = 0; i < count; ++i)
        out.push_back("\"k" + std::to_string(i) + "\"");
    return out;
}

Strings memberValues(int count)
{
    Strings out;
    for (int i = 0; i < count; ++i)
        out.push_back(std::to_string(i));
    return out;
}

// Expected tables hold top-level values only. In {"a":[[1,2],3]} the inner array leaves nothing
// and 3 is stored under "a", whereas a flat array stores its key once per element. A value without
// a key gets an empty key entry, which keeps both tables the same length. KeyCutTo20 counts the
// opening quote: the quote and the 19 letters a to s remain, and the closing quote is lost.
const JsonCase kJsonCases[] = {
    {"CommandAndNumber", "{\"command\":\"get\",\"x\":5}", {"\"command\"", "\"x\""}, {"\"get\"", "5"}, 1},
    {"BlanksAndLineEndsBetweenMembers",
     "{ \"command\" :\n \"get\" ,\r\n\t\"x\" : 5 \n}",
     {"\"command\"", "\"x\""},
     {"\"get\"", "5"},
     1},
    {"LineFeedAfterBraceVanishes", "{\"a\":1}\n{\"b\":2}", {"\"b\""}, {"2"}, 2},
    {"ReplyOfTheServerSide",
     "{\"report\":\"OK\",\"command\":\"get\",\"param\":[7]}",
     {"\"report\"", "\"command\"", "\"param\""},
     {"\"OK\"", "\"get\"", "7"},
     1},
    {"ArrayRepeatsItsKey",
     "{\"meter\":[\"0a\", \"ff\",\"00\"],\"x\":1}",
     {"\"meter\"", "\"meter\"", "\"meter\"", "\"x\""},
     {"\"0a\"", "\"ff\"", "\"00\"", "1"},
     1},
    {"EmptyArrayStoresNothing", "{\"a\":[],\"b\":2}", {"\"b\""}, {"2"}, 1},
    {"NestedArrayStoresOnlyTopElements", "{\"a\":[[1,2],3]}", {"\"a\""}, {"3"}, 1},
    {"NestedObjectStoresNothing", "{\"a\":{\"b\":1,\"c\":[4]},\"d\":2}", {"\"d\""}, {"2"}, 1},
    {"ObjectInsideArray", "{\"a\":[{\"b\":1},2]}", {"\"a\""}, {"2"}, 1},
    {"EscapedQuoteInValue", "{\"t\":\"say \\\"hi\\\"\"}", {"\"t\""}, {"\"say \"hi\"\""}, 1},
    {"BracesAndColonsInsideTexts", "{\"t\":\"{a:[b],}\"}", {"\"t\""}, {"\"{a:[b],}\""}, 1},
    {"LiteralsKeepTheirText",
     "{\"a\":true,\"b\":null,\"c\":-1.5e3}",
     {"\"a\"", "\"b\"", "\"c\""},
     {"true", "null", "-1.5e3"},
     1},
    {"KeyCutTo20", "{\"abcdefghijklmnopqrstuvwxyz\":1}", {"\"abcdefghijklmnopqrs"}, {"1"}, 1},
    {"ValueWithoutKey", "{5}", {""}, {"5"}, 1},
    {"Member65IsDropped", members(65), memberKeys(64), memberValues(64), 1},
    {"TextBeforeTheBraceVanishes", "get x\n{\"a\":1}", {"\"a\""}, {"1"}, 1},
};

class ScpJsonDecoderCases : public ::testing::TestWithParam<JsonCase> {
protected:
    // The list gives the read sizes, and an empty list stands for a single read.
    void expectMessage(const std::vector<u32>& chunks)
    {
        SCP::ScpDecoderJSON decoder;
        const scptest::DecodeLog log = decodeInChunks(decoder, GetParam().input, chunks);
        // This has to be an assertion that ends the function, because back() on an empty vector is
        // undefined.
        ASSERT_EQ(log.messages.size(), GetParam().messages);
        EXPECT_EQ(log.messages.back().keys, GetParam().keys);
        EXPECT_EQ(log.messages.back().data, GetParam().data);
        // Reads may end as Stopped, but a syntax error in any of them fails the row.
        for (u32 stop : log.stops)
            EXPECT_EQ(stop, SCP::ScpDecodeResult::Stopped);
    }
};

TEST_P(ScpJsonDecoderCases, OneRead)
{
    expectMessage({});
}

TEST_P(ScpJsonDecoderCases, ByteByByte)
{
    expectMessage(std::vector<u32>(GetParam().input.size(), 1));
}

// GoogleTest builds the test names from this text, so row names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ScpMessages, ScpJsonDecoderCases, ::testing::ValuesIn(kJsonCases),
                         [](const ::testing::TestParamInfo<JsonCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

const u8* bytesOf(const char* text)
{
    return reinterpret_cast<const u8*>(text);
}

// Each object is 7 bytes long. The first call must leave the second object unread and report 7,
// the offset from which the caller goes on.
TEST(ScpJsonDecoder, TwoMessagesInOneRead)
{
    SCP::ScpDecoderJSON decoder;
    u32 used = 0;
    const char* two = "{\"a\":1}{\"b\":2}";
    EXPECT_EQ(decoder.decode(bytesOf(two), 14, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(used, 7u);
    // Index 0 below has to belong to the second message, so the first one's entries are emptied
    // here.
    decoder.clearAll();
    EXPECT_EQ(decoder.decode(bytesOf(two + 7), 7, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "2");
}

// The stray brace is consumed together with the x before it, hence 2 bytes used. The next read
// completes without any clear call in between.
TEST(ScpJsonDecoder, ClosingBraceBeforeOpeningIsAnErrorAndTheNextMessageReads)
{
    SCP::ScpDecoderJSON decoder;
    u32 used = 0;
    EXPECT_EQ(decoder.decode(bytesOf("x}{\"a\":1}"), 9, used), SCP::ScpDecodeResult::SyntaxError);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(decoder.decode(bytesOf("{\"a\":1}"), 7, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "1");
}

// The first bracket comes before any object and the second where a value is due. The second error
// leaves the object open: the 1 and the brace after it still complete a message, and two stops are
// all that is logged.
TEST(ScpJsonDecoder, ClosingBracketBeforeOpeningIsAnError)
{
    SCP::ScpDecoderJSON decoder;
    const scptest::DecodeLog log = decodeInChunks(decoder, "]{\"a\":]1}{\"b\":2}");
    ASSERT_EQ(log.stops.size(), 2u);
    EXPECT_EQ(log.stops[0], SCP::ScpDecodeResult::SyntaxError);
    EXPECT_EQ(log.stops[1], SCP::ScpDecodeResult::SyntaxError);
    const auto messages = scptest::nonEmpty(log.messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].data, Strings({"1"}));
    EXPECT_EQ(messages[1].keys, Strings({"\"b\""}));
}

// 0xFF can't start a character and 0xC3 lacks its second byte. Each becomes one U+FFFD, and the
// quote after 0xC3 still closes the text.
TEST(ScpJsonDecoder, InvalidUtf8InsideTextIsReplaced)
{
    SCP::ScpDecoderJSON decoder;
    const scptest::DecodeLog log = decodeInChunks(decoder, "{\"t\":\"a\xFF\xC3\"}");
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].data, Strings({"\"a\xEF\xBF\xBD\xEF\xBF\xBD\""}));
}

TEST(ScpJsonDecoder, OneDecoderPerSessionKeepsAPartialMessage)
{
    SCP::ScpDecoderJSON decoder;
    u32 used = 0;
    EXPECT_EQ(decoder.decode(bytesOf("{\"command\":\"g"), 13, used), SCP::ScpDecodeResult::Continue);
    EXPECT_EQ(decoder.decode(bytesOf("et\"}"), 4, used), SCP::ScpDecodeResult::Complete);
    // The lookup takes the bare name although the table stores it in quotes. The position it finds
    // also indexes the data table.
    ASSERT_NE(decoder.getKeyTable().find("command"), nullptr);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(decoder.getKeyTable().findPos("command"))), "\"get\"");
}

} // namespace
