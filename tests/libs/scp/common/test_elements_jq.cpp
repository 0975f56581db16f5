// Every element's JSON form is valid JSON that jq reads back to the element's value.
#include "scp/common/ScpElementArray.h"
#include "scp/common/ScpEscapeTable.h"

#include "ScpTestSupport.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An entry's position in the list is all that ties it to its line of jq output, so each entry must
// give exactly one line.
struct Written {
    std::string json;     // the element's JSON form
    std::string expected; // what jq prints for it (see kJqProgram)
};

// One output line per input value: its type and, for texts, the text in base64 (so any
// character survives the line format), else jq's own text of the value.
const char* const kJqProgram =
    "if type == \"string\" then \"s \" + @base64 elif type == \"array\" then \"a \" + (length | tostring) "
    "else \"n \" + tostring end";

// Uses the standard alphabet with "=" padding, as jq's @base64 does, so the two compare as plain
// text. Three bytes form a 24-bit group that is cut into four 6-bit digits: "?x" is 0x3F 0x78, the
// group 0x3F7800, the digits 15, 55 and 32 and one pad, hence "P3g=".
std::string base64(const std::string& bytes)
{
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast comes before the shift because char may be signed: 0xC3 would otherwise widen
        // to a negative number and set the bits above its own.
        u32 group = static_cast<u8>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<u8>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<u8>(bytes[i + 2]);
        out += kDigits[group >> 18 & 63];
        out += kDigits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

std::string json(const SCP::ScpElement& element, SCP::ScpEncoding encoding = SCP::SCP_ENCODING_UTF8)
{
    // Starts as a failure, so a call that leaves it alone does not pass. The check below is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    u32 result = 1;
    const std::string out = scptest::encoded(element, SCP::SCP_FORMAT_JSON, encoding, &result);
    EXPECT_EQ(result, 0u) << out;
    return out;
}

// A text element's value as jq should read it: unwritten controls are gone.
std::string textValue(const std::vector<u32>& points)
{
    std::vector<u32> kept;
    for (u32 c : points) {
        if (!SCP::scpIsUnwrittenControl(c))
            kept.push_back(c);
    }
    return scptest::utf8(scptest::codePoints(kept));
}

std::vector<Written> textElements()
{
    std::vector<std::vector<u32>> texts;
    // The "<" and ">" show that a dropped control takes no neighbour with it: what is left must be
    // "<>".
    for (u32 c = 0; c < 0x80; ++c)
        texts.push_back({'<', c, '>'});
    texts.push_back({0xE4, 0x3042, 0xFFFD, 0x1F3B5, 0x10FFFF, 0x2028});
    texts.push_back({});
    std::vector<Written> out;
    for (const auto& points : texts) {
        const SCP::KString text = scptest::codePoints(points);
        out.push_back({json(SCP::ScpElementAlNum("w", text)), "s " + base64(textValue(points))});
        out.push_back({json(SCP::ScpElementString("t", text)), "s " + base64(textValue(points))});
    }
    // A surrogate has no UTF-8 form; ASCII writes every other character as "?".
    out.push_back({json(SCP::ScpElementString("t", scptest::codePoints({0xD800, 'x'}))), "s " + base64("?x")});
    out.push_back({json(SCP::ScpElementString("t", scptest::codePoints({0xE4, 'x'})), SCP::SCP_ENCODING_ASCII),
                   "s " + base64("?x")});
    return out;
}

std::vector<Written> numberElements()
{
    std::vector<Written> out;
    for (int value : {0, -1, 2147483647, -2147483647 - 1})
        out.push_back({json(SCP::ScpElementInteger("i", value)), "n " + std::to_string(value)});
    for (u8 value : {0, 10, 127, 255}) {
        // A meter is written as a text of two hex digits, not as a number: 10 becomes "0a" and 255
        // "ff". The third char holds the terminator.
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", value);
        out.push_back({json(SCP::ScpElementMeter("m", value)), "s " + base64(hex)});
    }
    out.push_back({json(SCP::ScpElementSubAddress("x", 7)), "n 7"});
    SCP::ScpElementSubAddress all("x");
    all.setAll();
    out.push_back({json(all), "s " + base64("all")});
    out.push_back({json(SCP::ScpElementDecimal("d", 3.5)), "n 3.5"});
    out.push_back({json(SCP::ScpElementDecimal("d", -0.25)), "n -0.25"});
    // A double holds this half exactly, yet the expected line has no fraction: the JSON form of so
    // large a value loses it, while the small values above keep theirs.
    out.push_back({json(SCP::ScpElementDecimal("d", 1234567890.5)), "n 1234567890"});
    return out;
}

std::vector<Written> parameterElements()
{
    std::vector<Written> out;
    out.push_back({json(SCP::ScpElementParameter("p", KVariant(-3))), "n -3"});
    // The largest unsigned value comes out as the signed number with the same 32 bits.
    out.push_back({json(SCP::ScpElementParameter("p", KVariant(4294967295u))), "n -1"});
    std::string allBytes;
    std::string expected;
    // Starts at 1 because a zero byte would end the C string handed to KVariant. From 0x80 on the
    // bytes rise one by one, so no lead byte is followed by a continuation byte (0xC3 is followed
    // by 0xC4). None of them forms a UTF-8 character, and each stands as one "?".
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        allBytes += c;
        if (b >= 0x80)
            expected += '?';
        else if (!SCP::scpIsUnwrittenControl(static_cast<u32>(b)))
            expected += c;
    }
    out.push_back({json(SCP::ScpElementParameter("p", KVariant(allBytes.c_str(), 1023))), "s " + base64(expected)});
    // Here 0xC3 does have its continuation byte, so the pair is one character and comes back
    // unchanged.
    out.push_back({json(SCP::ScpElementParameter("p", KVariant("\xC3\xBC", 10))), "s " + base64("\xC3\xBC")});
    return out;
}

// For an array jq prints only the length, so these rows check that brackets, commas and escapes
// hold together, not what the items say.
std::vector<Written> arrayElements()
{
    std::vector<Written> out;
    SCP::ScpElementArray<SCP::ScpElementMeter> meters("meter", 150);
    out.push_back({json(meters), "a 0"});
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(meters.append(SCP::ScpElementMeter("meter", static_cast<u8>(i))), 0u);
    out.push_back({json(meters), "a 150"});
    SCP::ScpElementArray<SCP::ScpElementString> strings("text", 3);
    EXPECT_EQ(strings.append(SCP::ScpElementString("text", "a\"b")), 0u);
    EXPECT_EQ(strings.append(SCP::ScpElementString("text", scptest::codePoints({'\n', 0x01}))), 0u);
    out.push_back({json(strings), "a 2"});
    SCP::ScpElementArray<SCP::ScpElementParameter> params("param", 3);
    EXPECT_EQ(params.append(SCP::ScpElementParameter("param", KVariant(1))), 0u);
    EXPECT_EQ(params.append(SCP::ScpElementParameter("param", KVariant("x", 1))), 0u);
    out.push_back({json(params), "a 2"});
    SCP::ScpElementArray<SCP::ScpElementInteger> integers("nparam", 1);
    EXPECT_EQ(integers.append(SCP::ScpElementInteger("nparam", 500)), 0u);
    out.push_back({json(integers), "a 1"});
    return out;
}

TEST(ScpElementJson, EveryFormPassesJq)
{
    ASSERT_TRUE(testsupport::haveProgram("jq")) << "jq is a test dependency (scripts/install-deps.sh)";
    std::vector<Written> all;
    for (const auto& group : {textElements(), numberElements(), parameterElements(), arrayElements()})
        all.insert(all.end(), group.begin(), group.end());
    // One value per line: a form that wrote two values, or half of one, shows up as a count or
    // parse difference.
    std::string input;
    for (const Written& written : all)
        input += written.json + "\n";
    // With -r the lines come without JSON quotes, and -e makes the exit code nonzero when there is
    // no output at all.
    const auto result = testsupport::runProcess({"jq", "-e", "-r", kJqProgram}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line)) {
        // Keeps the lookup below in range if jq prints too many lines; the count after the loop
        // catches too few.
        ASSERT_LT(index, all.size());
        EXPECT_EQ(line, all[index].expected) << all[index].json;
        ++index;
    }
    EXPECT_EQ(index, all.size());
}

} // namespace
