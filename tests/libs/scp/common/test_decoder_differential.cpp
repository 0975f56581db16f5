// The line decoders against the reference copy of their earlier one-character-at-a-time form:
// seeded random byte streams built from the pieces that matter to them (quotes, escapes, blanks,
// line ends, JSON structure, valid, cut and invalid UTF-8, long runs), fed in random reads with
// random table shapes and consumer actions. Every result, used count and table must agree.
#include "ScpTestSupport.h"
#include "scpref/ScpDecoderDifferential.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kPieces[] = {
    // structure of both forms ("" stands for the NUL byte)
    "\"",
    "\\",
    " ",
    "\t",
    "\n",
    "\r",
    "",
    ",",
    ":",
    "[",
    "]",
    "{",
    "}",
    "/",
    // escape letters and other control characters
    "b",
    "f",
    "n",
    "r",
    "t",
    "u",
    "\x01",
    "\x0b",
    "\x7f",
    // valid UTF-8: two, three and four bytes, the highest scalar value, a noncharacter
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xf0\x9d\x84\x9e",
    "\xf4\x8f\xbf\xbf",
    "\xef\xbf\xbf",
    // invalid UTF-8: overlong forms, a surrogate, beyond U+10FFFF, bytes that start nothing
    "\xc0\x80",
    "\xc1\xbf",
    "\xe0\x80\xaf",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "\xf5",
    "\xff",
    "\x80",
    "\xbf",
    // cut sequences
    "\xe2\x82",
    "\xf0\x9d",
    "\xf0\x9d\x84",
    "\xc3",
    // realistic pieces
    "NOTIFY",
    "OK",
    "set",
    "MIXER:Current/InCh/Fader/Level",
    "-1234",
    "12",
    "\"Kick In\"",
    "{\"report\":\"OK\",",
    "\"command\":\"set\",",
    "\"x\":12,",
    "\"value\":-300}",
    "[1,2]",
    "[]",
    "{\"a\":{\"b\":1}}",
    "\"meter\":[",
    "\"0a\",",
    "\"ff\"]",
    "[\"a\",[\"b\"],\"c\"]",
};

// Messages made of these alone (no escapes, no white space inside objects, no nesting) are taken
// a block at a time: quotes, separators and ends across block edges and read edges.
const char* const kPlainPieces[] = {
    "\"",
    " ",
    "\n",
    ",",
    ":",
    "{",
    "}",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xff",
    "NOTIFY",
    "set",
    "MIXER:Current/InCh/Fader/Level",
    "-1234",
    "\"Kick In\"",
    "{\"report\":\"OK\",",
    "\"command\":\"set\",",
    "\"x\":12,",
    "\"value\":-300}",
    "\"\":",
    "\"a\"\"b\"",
    "x\"y\"z",
    // the arrays of a member: meter values, brackets that nest or close nothing
    "[",
    "]",
    "\"data\":[",
    "\"7f\",",
    "\"00\"]",
    "12,",
};

template <std::size_t N>
std::vector<std::string> pieces(const char* const (&table)[N])
{
    std::vector<std::string> out;
    for (const char* piece : table)
        out.push_back(piece[0] == 0 ? std::string("\0", 1) : std::string(piece));
    return out;
}

struct Profile {
    const char* name;
    bool json;
    u32 runs;
    u32 maxPieces;
    u32 maxRead;  // reads of 1 to maxRead bytes
    bool reshape; // other table shapes
    bool plain;   // the plain pieces only
};

void PrintTo(const Profile& row, std::ostream* out)
{
    *out << row.name;
}

std::string generate(std::mt19937& random, u32 maxPieces, bool plain)
{
    static const std::vector<std::string> every = pieces(kPieces);
    static const std::vector<std::string> plainOnly = pieces(kPlainPieces);
    const std::vector<std::string>& all = plain ? plainOnly : every;
    std::string out;
    const u32 count = random() % maxPieces + 1;
    for (u32 i = 0; i < count; ++i) {
        const u32 choice = random() % 10;
        if (choice == 0) {
            // A long run of letters: the token, key and text limits.
            out.append(random() % 300 + 1, static_cast<char>('a' + random() % 26));
        } else if (choice < 3) {
            out.append(random() % 12 + 1, static_cast<char>('A' + random() % 26));
        } else {
            out += all[random() % all.size()];
        }
    }
    return out;
}

class DecoderDifferential : public testing::TestWithParam<Profile> {};

TEST_P(DecoderDifferential, AgreesWithTheReferenceOnEveryStep)
{
    const Profile& profile = GetParam();
    std::mt19937 random(20u + profile.runs + profile.maxPieces + (profile.json ? 1u : 0u));
    for (u32 round = 0; round < profile.runs; ++round) {
        const std::string bytes = generate(random, profile.maxPieces, profile.plain);
        std::vector<u32> reads(random() % 8 + 1);
        for (u32& read : reads)
            read = random() % 4 == 0 ? 65536 : random() % profile.maxRead + 1;
        std::vector<u8> actions(random() % 4 + 1);
        for (u8& action : actions)
            action = random() % 3 == 0 ? static_cast<u8>(random() % 8) : 0;
        scpref::DifferentialRun run;
        run.json = profile.json;
        run.readSizes = reads.data();
        run.readSizeCount = reads.size();
        run.actions = actions.data();
        run.actionCount = actions.size();
        if (profile.reshape) {
            run.dataCount = random() % 70 + 1;
            run.dataTextCapacity = random() % 2 == 0 ? random() % 8 : random() % 320;
            run.keyCount = random() % 70 + 1;
            run.keyTextCapacity = random() % 2 == 0 ? random() % 8 : random() % 320;
        }
        const std::string difference =
            scpref::compareWithReference(run, reinterpret_cast<const u8*>(bytes.data()), bytes.size());
        ASSERT_EQ(difference, "") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderDifferential,
                         testing::Values(Profile{"RawSmallReads", false, 3000, 40, 7, false, false},
                                         Profile{"RawLargeReads", false, 2000, 200, 400, false, false},
                                         Profile{"RawOtherTables", false, 1500, 120, 50, true, false},
                                         Profile{"RawPlainLines", false, 2000, 200, 400, false, true},
                                         Profile{"RawPlainOtherTables", false, 1500, 120, 150, true, true},
                                         Profile{"JsonSmallReads", true, 3000, 40, 7, false, false},
                                         Profile{"JsonLargeReads", true, 2000, 200, 400, false, false},
                                         Profile{"JsonOtherTables", true, 1500, 120, 50, true, false},
                                         Profile{"JsonPlainObjects", true, 2000, 200, 400, false, true},
                                         Profile{"JsonPlainOtherTables", true, 1500, 120, 150, true, true}),
                         [](const testing::TestParamInfo<Profile>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Streams built around the block walk's edges: separators handed over a block at a time (empty
// tokens, separators touching across a block boundary, a table that fills in the middle of a
// block, a token begun blocks earlier), messages that end mid-block with the next one behind
// them, and escaped texts (the first backslash at the start, in the middle, at the end).
struct EdgeCase {
    const char* name;
    bool json;
    std::string bytes;
    u32 dataCount; // 0: the form's own
    u32 keyCount;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& edge)
{
    return out << edge.name;
}

std::string jsonMembers(u32 count)
{
    std::string out = "{";
    for (u32 i = 0; i < count; ++i)
        out += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return out + "}";
}

// One line per place: what at(place) makes, with place running over the bytes on either side of
// each 16-byte classification step of a block (a message's blocks start where it starts).
template <class Make>
std::string atStepEdges(Make at)
{
    std::string out;
    for (const u32 place : {15u, 16u, 17u, 31u, 32u, 47u, 48u, 63u, 64u, 65u})
        out += at(place);
    return out;
}

// A JSON object of count members whose values are long texts.
std::string jsonLongValues(u32 count, u32 length)
{
    std::string out = "{";
    for (u32 i = 0; i < count; ++i)
        out += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":\"" + std::string(length, 'v') + "\"";
    return out + "}";
}

// A meter notification of count values in the JSON form.
std::string jsonMeter(u32 count)
{
    std::string out = "{\"report\":\"NOTIFY\",\"command\":\"mtr\",\"address\":\"Mtr/In\",\"type\":\"level\",\"data\":[";
    for (u32 i = 0; i < count; ++i)
        out += (i == 0 ? "\"" : ",\"") + std::to_string(10 + i % 90) + "\"";
    return out + "]}";
}

class DecoderBlockEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(DecoderBlockEdges, AgreeWithTheReferenceForEveryReadSize)
{
    const EdgeCase& edge = GetParam();
    for (const u32 readSize : {65536u, 64u, 63u, 7u, 1u}) {
        scpref::DifferentialRun run;
        run.json = edge.json;
        run.readSizes = &readSize;
        run.readSizeCount = 1;
        run.dataCount = edge.dataCount;
        run.keyCount = edge.keyCount;
        const std::string difference =
            scpref::compareWithReference(run, reinterpret_cast<const u8*>(edge.bytes.data()), edge.bytes.size());
        EXPECT_EQ(difference, "") << "reads of " << readSize;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderBlockEdges,
    testing::Values(
        EdgeCase{"RawSeventyTokensFillTheTable", false, scptest::repeat("a ", 70) + "\n", 0, 0},
        EdgeCase{"RawTableFullMidBlock", false, scptest::repeat("ab ", 30) + "\n", 5, 0},
        EdgeCase{"RawBlanksTouchingAcrossBlocks", false, std::string(62, 'a') + "  " + "b  c\td\n", 0, 0},
        EdgeCase{"RawEmptyFirstTokens", false, "  a b\n \tc\n" + std::string(63, ' ') + "d e\n", 0, 0},
        EdgeCase{"RawTokenBegunBlocksEarlier", false, std::string(300, 'x') + " y z\n", 0, 0},
        EdgeCase{"RawMessagesEndingMidBlock", false, scptest::repeat("OK set A 1 \"v\"\nNOTIFY get B 2\n", 9), 0, 0},
        EdgeCase{"RawEscapesAnywhere", false,
                 "a \"\\\"x\" \"x\\\"y\\n\" \"xy\\\\\" \"\\u00e9\" " + std::string(60, 'q') + " \"\\t\"\n", 0, 0},
        EdgeCase{"JsonSeventyMembersFillTheTables", true, jsonMembers(70), 0, 0},
        EdgeCase{"JsonKeysFullMidBlock", true, jsonMembers(20), 0, 3},
        EdgeCase{"JsonValuesWithoutKeys", true, "{1,2,\"a\":3,4," + std::string(70, 'v') + ",\"b\":}", 0, 0},
        EdgeCase{"JsonMessagesEndingMidBlock", true, scptest::repeat("{\"a\":\"x\",\"b\":2}\n", 12), 0, 0},
        EdgeCase{"RawQuoteAtStepEdges", false,
                 atStepEdges([](u32 place) { return std::string(place, 'a') + "\"q r\" s\n"; }), 0, 0},
        EdgeCase{"RawBackslashAtStepEdges", false,
                 atStepEdges([](u32 place) { return "\"" + std::string(place - 1, 'a') + "\\\"b\" c\n"; }), 0, 0},
        EdgeCase{"RawLineEndAtStepEdges", false,
                 atStepEdges([](u32 place) { return "x " + std::string(place - 2, 'a') + "\r"; }), 0, 0},
        EdgeCase{"RawCharacterAcrossStepEdges", false,
                 atStepEdges([](u32 place) { return std::string(place - 1, 'a') + "\xe2\x82\xac b\n"; }), 0, 0},
        EdgeCase{"RawLongLineFillsTheStore", false, scptest::repeat(std::string(300, 't') + " ", 70) + "\n", 0, 0},
        EdgeCase{"JsonQuoteAtStepEdges", true,
                 atStepEdges([](u32 place) { return "{\"" + std::string(place - 2, 'k') + "\":\"v\"}"; }), 0, 0},
        EdgeCase{"JsonBackslashAtStepEdges", true,
                 atStepEdges([](u32 place) { return "{\"k\":\"" + std::string(place - 6, 'v') + "\\n\",\"b\":1}"; }), 0,
                 0},
        EdgeCase{"JsonEndAtStepEdges", true,
                 atStepEdges([](u32 place) { return "{\"k\":" + std::string(place - 5, '7') + "}"; }), 0, 0},
        EdgeCase{"JsonCharacterAcrossStepEdges", true, atStepEdges([](u32 place) {
                     return "{\"k\":\"" + std::string(place - 7, 'v') + "\xc3\xa9\",\"b\":1}";
                 }),
                 0, 0},
        EdgeCase{"JsonLongMessageFillsTheSharedStore", true, jsonLongValues(70, 400), 0, 0},
        EdgeCase{"JsonLongMessageOwnStores", true, jsonLongValues(70, 400), 64, 0},
        EdgeCase{"JsonMeterArrays", true, scptest::repeat(jsonMeter(32) + "\n", 5), 0, 0},
        EdgeCase{"JsonArrayFillsTheTables", true, jsonMeter(70), 0, 0},
        EdgeCase{"JsonArrayKeysFullMidBlock", true, jsonMeter(40), 0, 20},
        EdgeCase{"JsonArraysAroundMembers", true,
                 "{\"a\":[1,2],\"b\":3,\"c\":[],\"d\":[4]x,\"e\":y[5,6],[7,8],\"f\":[9,\"g\":10]}", 0, 0},
        EdgeCase{"JsonArrayOpensMidBlock", true,
                 scptest::repeat("{\"k\":1,\"a\":[,\"x\",,\"y\"],\"b\":[\"z\"],\"c\":[\"w\",\"v\"]}\n", 4), 0, 0},
        EdgeCase{"JsonArrayOpenAtTheEnd", true, "{\"a\":[1,2,3}{\"b\":[4,5]}", 0, 0},
        EdgeCase{"JsonArraysThatNest", true,
                 "{\"a\":[1,[2,3],4],\"b\":5}{\"c\":[6]],\"d\":7}{]\"e\":8}{\"f\":[{\"g\":9}],\"h\":1}", 0, 0},
        EdgeCase{"JsonArrayWithEscapes", true, "{\"a\":[\"x\\\"y\",\"\\\\\",\"z\\n\"],\"b\":\"\\t\"}", 0, 0},
        EdgeCase{"JsonBracketAtStepEdges", true,
                 atStepEdges([](u32 place) { return "{\"" + std::string(place - 4, 'k') + "\":[\"v\",\"w\"]}"; }), 0,
                 0},
        EdgeCase{"JsonArrayAcrossBlocks", true,
                 "{\"k\":[\"" + std::string(100, 'v') + "\",\"" + std::string(300, 'w') + "\"]}", 0, 0},
        EdgeCase{"JsonEscapesAnywhere", true,
                 "{\"a\":\"\\\"x\",\"b\":\"x\\\\y\",\"" + std::string(60, 'k') + "\":\"\\u00e9\\n\"}", 0, 0}),
    [](const testing::TestParamInfo<EdgeCase>& testInfo) { return std::string(testInfo.param.name); });

} // namespace
