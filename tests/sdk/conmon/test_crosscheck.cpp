// The SDK's IPC and vendor-message code against the python3 codec written from the message
// tables: each reads what the other wrote, and both write the same bytes, at every IPC version
// and on both sides of every format-version gate, in this program's profile.
#include "CodecCases.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

using conmonharness::Fields;

namespace {

Fields decode(const CodecCase& c)
{
    const conmonharness::Bytes bytes = conmonharness::unhex(c.hex);
    return c.kind == "ipc" ? conmonharness::decodeIpc(bytes) : conmonharness::decodeVendor(bytes);
}

Fields encode(const CodecCase& c)
{
    return c.kind == "ipc" ? conmonharness::encodeIpc(c.recipe) : conmonharness::encodeVendor(c.recipe);
}

TEST(ConmonCrosscheck, CodecGivesCasesOfEveryKind)
{
    size_t ipc = 0;
    size_t recipes = 0;
    for (const CodecCase& c : codecCases()) {
        ipc += c.kind == "ipc";
        recipes += c.hasRecipe;
    }
    EXPECT_GT(ipc, 300u);
    EXPECT_GT(codecCases().size() - ipc, 100u);
    EXPECT_GT(recipes, 300u);
}

// The harness as a program (this profile's build): each line it reads is answered with what the
// SDK's readers give, as the library gives it here.
TEST(ConmonCrosscheck, HarnessProgramAnswersEveryLineAsTheLibrary)
{
    std::string input;
    std::string expected;
    for (const CodecCase& c : codecCases()) {
        if (c.hex.empty())
            continue;
        input += c.kind + " " + c.hex + "\n";
        expected += conmonharness::toFlatJson(decode(c)) + "\n";
    }
    ASSERT_FALSE(input.empty());
    const testsupport::ProcessResult result = testsupport::runProcess({CONMON_CODEC_HARNESS}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

TEST(ConmonCrosscheck, SdkReadsWhatTheCodecWrote)
{
    for (const CodecCase& c : codecCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c), c.read);
    }
}

TEST(ConmonCrosscheck, SdkWritesTheCodecsBytes)
{
    for (const CodecCase& c : codecCases()) {
        if (!c.hasRecipe)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c), c.written);
    }
}

TEST(ConmonCrosscheck, CodecReadsWhatTheSdkWrote)
{
    for (const char* kind : {"ipc", "vendor"}) {
        std::string input;
        std::vector<const CodecCase*> order;
        for (const CodecCase& c : codecCases()) {
            if (c.hasRecipe && c.kind == kind) {
                input += encode(c)["hex"] + "\n";
                order.push_back(&c);
            }
        }
        std::istringstream lines(runCodec({"read", kind, codecProfile()}, input));
        std::string line;
        for (const CodecCase* c : order) {
            SCOPED_TRACE(c->name);
            ASSERT_TRUE(std::getline(lines, line));
            EXPECT_EQ(conmonharness::parseFlatJson(line), c->read);
        }
    }
}

} // namespace
