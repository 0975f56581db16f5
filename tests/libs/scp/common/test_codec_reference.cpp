// The line decoders against python3: random lines and JSON objects, written and decoded by a
// python3 reference, are fed in reads split at random offsets and must decode to the same texts.
#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"
#include "scp/common/ScpText.h"

#include "ScpTestSupport.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One generated message: wire holds the bytes to feed, the lists hold the texts a decoder must
// find in them. Raw lines leave keys empty.
struct Expected {
    std::string wire;
    std::vector<std::string> keys; // JSON: as json.loads reads them
    std::vector<std::string> data;
};

// Turns "4f4b" into "OK". The reference prints its texts in hex so that blanks and line ends
// inside them survive reading by words.
std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<Expected> reference(const char* form, int seed, int count)
{
    const auto result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/scp/common/scp_codec_reference.py"), form,
         std::to_string(seed), std::to_string(count)});
    // An ASSERT cannot be used in a function that returns a value, so callers check the number of
    // messages before going on.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Expected> out;
    std::istringstream lines(result.out);
    std::string kind;
    while (lines >> kind) {
        std::string first;
        lines >> first;
        // L or J opens a new message and T adds a text to the latest one; any other kind carries a
        // key and its value. A T or pair line therefore needs an opening line before it.
        if (kind == "L" || kind == "J") {
            out.push_back({fromHex(first), {}, {}});
        } else if (kind == "T") {
            out.back().data.push_back(fromHex(first));
        } else {
            std::string second;
            lines >> second;
            out.back().keys.push_back(fromHex(first));
            out.back().data.push_back(fromHex(second));
        }
    }
    return out;
}

std::vector<u32> randomChunks(std::mt19937& random, size_t total)
{
    std::uniform_int_distribution<u32> size(1, 40);
    std::vector<u32> chunks;
    // The sizes may add up to more than total: for 50 bytes, 30 and 35 are possible, and
    // decodeInChunks cuts the last to 20.
    for (size_t covered = 0; covered < total;) {
        chunks.push_back(size(random));
        covered += chunks.back();
    }
    return chunks;
}

std::string allWire(const std::vector<Expected>& messages)
{
    std::string out;
    for (const Expected& message : messages)
        out += message.wire;
    return out;
}

class ScpCodecAgainstPython : public ::testing::TestWithParam<int> {};

TEST_P(ScpCodecAgainstPython, RawLinesSplitAtRandomOffsets)
{
    const std::vector<Expected> expected = reference("raw", GetParam(), 300);
    ASSERT_EQ(expected.size(), 300u);
    // The splits use the same seed as the messages, so a failing run can be repeated exactly.
    std::mt19937 random(GetParam());
    SCP::ScpDecoderRAW decoder;
    const std::string wire = allWire(expected);
    const auto log = scptest::decodeInChunks(decoder, wire, randomChunks(random, wire.size()));
    // Messages without any text are left out so that index i means the same line in both lists.
    const auto lines = scptest::nonEmpty(log.messages);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].data, expected[i].data) << "line " << i;
    // The stream ends with a finished line; any other result would mean bytes left pending.
    EXPECT_EQ(log.lastResult, SCP::ScpDecodeResult::Complete);
}

TEST_P(ScpCodecAgainstPython, JsonObjectsSplitAtRandomOffsets)
{
    const std::vector<Expected> expected = reference("json", GetParam(), 200);
    ASSERT_EQ(expected.size(), 200u);
    // The offset gives the JSON test other splits than the raw test with the same parameter.
    std::mt19937 random(GetParam() + 1000);
    SCP::ScpDecoderJSON decoder;
    const std::string wire = allWire(expected);
    const auto log = scptest::decodeInChunks(decoder, wire, randomChunks(random, wire.size()));
    // Nothing is filtered here: each object must give exactly one message.
    ASSERT_EQ(log.messages.size(), expected.size());
    for (size_t i = 0; i < log.messages.size(); ++i) {
        const scptest::Message& message = log.messages[i];
        ASSERT_EQ(message.data, expected[i].data) << "object " << i;
        ASSERT_EQ(message.keys.size(), expected[i].keys.size()) << "object " << i;
        for (size_t k = 0; k < message.keys.size(); ++k) {
            // Stored keys keep their quotes; the comparison a consumer makes strips them.
            const SCP::KString key = scptest::text(message.keys[k]);
            u32 first = 0;
            u32 last = 0;
            SCP::scpUnquotedBounds(key, first, last);
            EXPECT_EQ(first, 1u);
            std::string inner;
            // For a stored key of "ab" in quotes, four characters, the bounds are 1 and 3. They
            // count characters, not bytes, so the key is walked as a KString and turned back to
            // UTF-8 piece by piece.
            for (u32 c = first; c < last; ++c)
                inner += scptest::utf8(scptest::codePoints({key[c].get()}));
            ASSERT_EQ(inner, expected[i].keys[k]) << "object " << i << " key " << k;
        }
    }
    // A read that ends inside a token may stop the decoder, but a syntax error on these valid
    // objects fails the test.
    for (u32 stop : log.stops)
        EXPECT_EQ(stop, SCP::ScpDecodeResult::Stopped);
}

// Each value is a seed, so both tests run twice on different messages.
INSTANTIATE_TEST_SUITE_P(ScpSeeds, ScpCodecAgainstPython, ::testing::Values(1, 2));

} // namespace
