// The block classification of the line decoders: the portable byte-by-byte form, the SSE2 form and
// (on a processor that has them) the AVX2 and AVX-512 forms must find the same classes for every byte value at
// every position of a block, so that every build and processor walks messages alike (the
// decoders' differential tests run the form this build and processor use).
#include "scp/common/ScpLineBlocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The classes each byte must have: the quote and backslash, then the form's separators (with the
// JSON form's brackets and colon, which have classes of their own too), ends and (outside
// quotes) the bytes it hands to the byte-stepping walk.
template <class Form>
void expectClasses(const std::string& separators, const std::string& ends, const std::string& bails)
{
    for (u32 c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        u8 expected = 0;
        if (byte == '"')
            expected = SCP::SCP_CLASS_QUOTE;
        else if (byte == '\\')
            expected = SCP::SCP_CLASS_BACKSLASH;
        else if (separators.find(byte) != std::string::npos)
            expected = SCP::SCP_CLASS_SEPARATOR;
        else if (ends.find(byte) != std::string::npos)
            expected = SCP::SCP_CLASS_END;
        else if (bails.find(byte) != std::string::npos)
            expected = SCP::SCP_CLASS_BAIL;
        if (Form::kArrays && byte == '[')
            expected |= SCP::SCP_CLASS_OPEN;
        if (Form::kArrays && byte == ']')
            expected |= SCP::SCP_CLASS_CLOSE;
        if (Form::kArrays && byte == ':')
            expected |= SCP::SCP_CLASS_COLON;
        EXPECT_EQ(Form::classOf(static_cast<u8>(c)), expected) << "byte " << c;
    }
}

std::string controlCharacters()
{
    std::string out;
    for (u32 c = 0; c <= 0x20; ++c)
        out += static_cast<char>(c);
    return out;
}

#ifdef __SSE2__
void expectEqualClasses(const SCP::ScpBlockClasses& expected, const SCP::ScpBlockClasses& found,
                        const std::string& what)
{
    EXPECT_EQ(expected.quote, found.quote) << what;
    EXPECT_EQ(expected.backslash, found.backslash) << what;
    EXPECT_EQ(expected.separator, found.separator) << what;
    EXPECT_EQ(expected.end, found.end) << what;
    EXPECT_EQ(expected.bail, found.bail) << what;
    EXPECT_EQ(expected.brackets, found.brackets) << what;
    EXPECT_EQ(expected.open, found.open) << what;
    EXPECT_EQ(expected.close, found.close) << what;
    EXPECT_EQ(expected.colon, found.colon) << what;
}

template <class Form>
void expectSameClasses(const u8* block, const std::string& what)
{
    // The vector forms tell the marks (brackets apart, colons) only when asked.
    const SCP::ScpBlockClasses scalar = SCP::scpClassifyBlockScalar<Form>(block);
    SCP::ScpBlockClasses sse2 = SCP::scpClassifyBlockSse2<Form>(block);
    if constexpr (Form::kArrays)
        SCP::scpClassifyMarksSse2<Form>(block, sse2);
    expectEqualClasses(scalar, sse2, what + " (SSE2)");
#ifdef SCP_LINE_BLOCKS_AVX2
    if (SCP::kScpHasAvx2) {
        SCP::ScpBlockClasses avx2 = SCP::scpClassifyBlockAvx2<Form>(block);
        if constexpr (Form::kArrays)
            SCP::scpClassifyMarksAvx2<Form>(block, avx2);
        expectEqualClasses(scalar, avx2, what + " (AVX2)");
    }
    if (SCP::kScpHasAvx512) {
        SCP::ScpBlockClasses avx512 = SCP::scpClassifyBlockAvx512<Form>(block);
        if constexpr (Form::kArrays)
            SCP::scpClassifyMarksAvx512<Form>(block, avx512);
        expectEqualClasses(scalar, avx512, what + " (AVX-512)");
    }
#endif
}

template <class Form>
void compareForms()
{
    // Every byte value at every position: the 256 values in four blocks, rotated 64 times.
    for (u32 shift = 0; shift < 64; ++shift) {
        for (u32 first = 0; first < 256; first += 64) {
            u8 block[64];
            for (u32 i = 0; i < 64; ++i)
                block[i] = static_cast<u8>(first + (i + shift) % 64);
            expectSameClasses<Form>(block, "values from " + std::to_string(first) + ", shift " + std::to_string(shift));
        }
    }
    // Dense mixtures of the bytes that matter.
    const std::string interesting =
        std::string("\"\\ \t\n\r,:{}[]\x01\x1f\x20\x21\x7f\x80\xff", 20) + std::string(1, '\0');
    std::mt19937 random(64);
    for (u32 round = 0; round < 2000; ++round) {
        u8 block[64];
        for (u8& byte : block)
            byte = static_cast<u8>(interesting[random() % interesting.size()]);
        expectSameClasses<Form>(block, "mixture " + std::to_string(round));
    }
}
#endif

template <class Form>
struct ScalarBlocks {
    static const bool kWideEntries = false;
    static u64 prefixXor(u64 x) { return SCP::scpPrefixXor(x); }
    static SCP::ScpBlockClasses classify(const u8* block) { return SCP::scpClassifyBlockScalar<Form>(block); }
    static void classifyMarks(const u8*, SCP::ScpBlockClasses&) {} // the scalar form tells them at once
};

// Everything a walk tells its sink, as text: the walk's forms must tell the same.
struct RecordingSink {
    const u8* from;
    std::string calls;
    bool arrayOpen = false;

    std::string place(const u8* token, const u8* at) const
    {
        return std::to_string(token - from) + "-" + std::to_string(at - from);
    }
    static std::string flag(bool set, const char* name) { return set ? std::string(" ") + name : ""; }
    bool takeBlock(const u8* base, const u8*)
    {
        calls += " block " + std::to_string(base - from);
        return true;
    }
    void separator(u8 c, const u8* token, const u8* at, bool inArray)
    {
        calls += " sep " + std::to_string(c) + " " + place(token, at) + flag(inArray, "array");
    }
    template <bool>
    void separators(const u8* base, u64 mask, const u8* token, const SCP::ScpBlockClasses&, u64 arrays)
    {
        for (; mask != 0; mask &= mask - 1) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(mask));
            const u8* at = base + bit;
            separator(*at, token, at, (arrays >> bit & 1) != 0);
            token = at + 1;
        }
    }
    void end(const u8* token, const u8* at, bool discard)
    {
        calls += " end " + place(token, at) + flag(discard, "discard");
    }
    // Escaped tokens past the tenth hand the message over, so that both outcomes are compared.
    bool escapedSeparator(u8 c, const u8* token, const u8* at, bool inArray)
    {
        calls += " escaped sep " + std::to_string(c) + " " + place(token, at) + flag(inArray, "array");
        return ++escapedTokens < 10;
    }
    bool escapedEnd(const u8* token, const u8* at, bool discard)
    {
        calls += " escaped end " + place(token, at) + flag(discard, "discard");
        return ++escapedTokens < 10;
    }
    int escapedTokens = 0;
};

template <class Form, class Blocks>
std::string walkWith(const std::vector<u8>& bytes, u32 stop)
{
    RecordingSink sink{bytes.data(), ""};
    bool ended = false;
    const u8* behind = SCP::scpWalkMessageUsing<Form, Blocks>(bytes.data(), bytes.data() + stop,
                                                              bytes.data() + bytes.size(), sink, ended);
    return sink.calls + " -> " + std::to_string(behind - bytes.data()) + (ended ? " ended" : "") +
           (sink.arrayOpen ? " in array" : "");
}

// The walk built for each classification over messages of the bytes that matter, cut anywhere.
template <class Form>
void compareWalks()
{
    // Backslashes come in runs, so that escaped backslashes and quotes are walked too.
    const std::string interesting = std::string("\"\\\\\\ \t\n\r,:{}[]\x01\x7f\x80\xc3\xa9"
                                                "abcdef",
                                                25) +
                                    std::string(1, '\0');
    std::mt19937 random(65);
    for (u32 round = 0; round < 3000; ++round) {
        std::vector<u8> bytes(1 + random() % 300);
        for (u8& byte : bytes) {
            // Mostly plain letters, as messages are.
            const std::size_t pick =
                random() % 3 == 0 ? random() % interesting.size() : interesting.size() - 7 + random() % 6;
            byte = static_cast<u8>(interesting[pick]);
        }
        const u32 stop = 1 + static_cast<u32>(random() % bytes.size());
        const std::string portable = walkWith<Form, SCP::ScpPortableBlocks<Form>>(bytes, stop);
        EXPECT_EQ(portable, (walkWith<Form, ScalarBlocks<Form>>(bytes, stop))) << "round " << round;
#ifdef SCP_LINE_BLOCKS_AVX2
        if (SCP::kScpHasAvx2) {
            EXPECT_EQ(portable, (walkWith<Form, SCP::ScpAvx2Blocks<Form>>(bytes, stop))) << "round " << round;
        }
        if (SCP::kScpHasAvx512) {
            EXPECT_EQ(portable, (walkWith<Form, SCP::ScpAvx512Blocks<Form>>(bytes, stop))) << "round " << round;
        }
#endif
    }
}

} // namespace

TEST(ScpLineBlocks, RawFormClasses)
{
    expectClasses<SCP::ScpRawLineForm>(" \t", std::string("\0\n\r", 3), "");
}

TEST(ScpLineBlocks, JsonFormClasses)
{
    expectClasses<SCP::ScpJsonObjectForm>(",:[]", "}", controlCharacters() + "{");
}

#ifdef __SSE2__
TEST(ScpLineBlocks, RawScalarAndVectorFormsAgree)
{
    compareForms<SCP::ScpRawLineForm>();
}

TEST(ScpLineBlocks, JsonScalarAndVectorFormsAgree)
{
    compareForms<SCP::ScpJsonObjectForm>();
}
#endif

TEST(ScpLineBlocks, RawWalksAgreeForEveryClassification)
{
    compareWalks<SCP::ScpRawLineForm>();
}

TEST(ScpLineBlocks, JsonWalksAgreeForEveryClassification)
{
    compareWalks<SCP::ScpJsonObjectForm>();
}

TEST(ScpLineBlocks, QuotedBytesFollowFromTheQuotes)
{
    // Quotes at 3 and 7, and at 62 with the text running on into the next block.
    const u64 quotes = (u64(1) << 3) | (u64(1) << 7) | (u64(1) << 62);
    const u64 inside = SCP::scpPrefixXor(quotes);
    EXPECT_EQ(inside, (u64(0xF) << 3) | (u64(3) << 62));
}

#ifdef SCP_LINE_BLOCKS_AVX2
TEST(ScpLineBlocks, CarryLessPrefixXorAgrees)
{
    if (!SCP::kScpHasAvx2)
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937_64 random(66);
    std::vector<u64> values = {0, 1, u64(1) << 63, ~u64(0), 0x8000000000000001ull};
    for (u32 i = 0; i < 10000; ++i)
        values.push_back(random() & random()); // sparse, as quote bits are
    for (u64 value : values)
        EXPECT_EQ(SCP::scpPrefixXor(value), SCP::scpPrefixXorClmul(value)) << value;
}
#endif
