// UTF-8 and UTF-16 coding of every Unicode scalar value, checked against python3's codecs.
#include "KLIB/kchar.h"
#include "KLIB/kunicode.h"

#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using KLIB::KUnicode;

// Pointers to members let one test body drive three codecs. They are called as
// (character.*encode)(buffer, capacity, &used), where a result of 0 means success and used
// receives the byte count.
typedef u32 (KUnicode::*Encoder)(u8*, u32, u32*) const;
typedef u32 (KUnicode::*Decoder)(const u8*, u32, u32*);

struct Codec {
    const char* pythonName;
    Encoder encode;
    Decoder decode;
};

// googletest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the three pointers.
std::ostream& operator<<(std::ostream& out, const Codec& codec)
{
    return out << codec.pythonName;
}

// Surrogates, 0xD800 to 0xDFFF, are not characters and python's strict codecs refuse them, so
// 0x110000 - 0x800 = 1112064 values remain.
bool isScalarValue(u32 cp)
{
    return cp < 0xD800 || (cp > 0xDFFF && cp < 0x110000);
}

u32 encodedLength(const std::string& codec, u32 cp)
{
    // Every name other than "utf-8" counts as UTF-16: two bytes, or four for a surrogate pair
    // above 0xFFFF.
    if (codec != "utf-8")
        return cp > 0xFFFF ? 4 : 2;
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// python3's encoding of all scalar values, read once per codec.
const std::string& pythonReference(const char* codec)
{
    // The references handed out stay valid while other codecs are added, because inserting into a
    // std::map does not move its elements.
    static std::map<std::string, std::string> cache;
    auto found = cache.find(codec);
    if (found != cache.end())
        return found->second;
    const auto result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/KLIB/unicode_reference.py"), codec});
    // A fatal ASSERT needs a void function, so a failed run is only recorded here and its output
    // is still cached; callers check for an empty reference themselves.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return cache[codec] = result.out;
}

// Decodes the reference one character at a time, in the order of the scalar values, and hands
// each result to check; stops at the first character check refuses, naming its code point.
template <class Character, class Check>
void walkReference(const std::string& reference, u32 (Character::*decode)(const u8*, u32, u32*), Check check)
{
    ASSERT_FALSE(reference.empty());
    const u8* bytes = reinterpret_cast<const u8*>(reference.data());
    const u32 length = static_cast<u32>(reference.size());
    u32 position = 0;
    for (u32 cp = 0; cp < 0x110000; ++cp) {
        if (!isScalarValue(cp))
            continue;
        // Keeps length - position from being zero or wrapping below zero in the call that follows.
        ASSERT_LT(position, length) << "reference ended before 0x" << std::hex << cp;
        // A fresh object for each code point, so that a value left from the previous one cannot
        // pass as a result.
        Character character;
        u32 used = 0;
        // The decoder is given all the remaining bytes, not one cut-out sequence, so it has to
        // find the end of the character itself.
        const u32 status = (character.*decode)(bytes + position, length - position, &used);
        ASSERT_TRUE(check(cp, status, static_cast<u32>(character.get()), used)) << "code point 0x" << std::hex << cp;
        // The next character starts where the decoder says this one ended. A wrong count would
        // shift everything after it, which is why both checks test used as well as the value.
        position += used;
    }
    // Bytes left over would mean the reference holds more than the scalar values.
    EXPECT_EQ(position, length);
}

class UnicodeAgainstPython : public ::testing::TestWithParam<Codec> {};

TEST_P(UnicodeAgainstPython, EncodesEveryScalarValueAsPythonDoes)
{
    const std::string& reference = pythonReference(GetParam().pythonName);
    ASSERT_FALSE(reference.empty());
    std::string ours;
    ours.reserve(reference.size());
    for (u32 cp = 0; cp < 0x110000; ++cp) {
        if (!isScalarValue(cp))
            continue;
        u8 buffer[8];
        u32 used = 0;
        const KUnicode character(cp);
        ASSERT_EQ((character.*GetParam().encode)(buffer, sizeof buffer, &used), 0u) << std::hex << cp;
        // Only the bytes just added are compared, since the earlier ones already matched. U+0080
        // in UTF-8, for example, adds C2 80 and is compared at offset 128, after the 128 one-byte
        // characters.
        ours.append(reinterpret_cast<const char*>(buffer), used);
        // Checking the prefix at each step names the first code point that differs.
        ASSERT_EQ(0, reference.compare(ours.size() - used, used, ours, ours.size() - used, used))
            << "code point 0x" << std::hex << cp;
    }
    // The loop cannot notice extra bytes at the end of the reference; the sizes do.
    EXPECT_EQ(ours.size(), reference.size());
}

TEST_P(UnicodeAgainstPython, DecodesPythonsEncodingOfEveryScalarValue)
{
    const Codec& codec = GetParam();
    walkReference<KUnicode>(pythonReference(codec.pythonName), codec.decode,
                            [&](u32 cp, u32 status, u32 value, u32 used) -> ::testing::AssertionResult {
                                if (status != 0 || value != cp || used != encodedLength(codec.pythonName, cp))
                                    return ::testing::AssertionFailure()
                                           << "status " << status << " value " << value << " used " << used;
                                return ::testing::AssertionSuccess();
                            });
}

INSTANTIATE_TEST_SUITE_P(Codecs, UnicodeAgainstPython,
                         ::testing::Values(Codec{"utf-8", &KUnicode::toUTF8, &KUnicode::fromUTF8},
                                           Codec{"utf-16-be", &KUnicode::toUTF16BE, &KUnicode::fromUTF16BE},
                                           Codec{"utf-16-le", &KUnicode::toUTF16LE, &KUnicode::fromUTF16LE}),
                         [](const ::testing::TestParamInfo<Codec>& testInfo) {
                             // Test names may not contain hyphens, so "utf-16-be" becomes
                             // "utf_16_be".
                             std::string name = testInfo.param.pythonName;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The 8-bit character decodes the same streams: values below 256 as they are, the rest as a
// space with "out of range", consuming exactly the sequence.
TEST(KCharAgainstPython, DecodesUtf8OfEveryScalarValue)
{
    walkReference<KLIB::KChar>(pythonReference("utf-8"), &KLIB::KChar::fromUTF8,
                               [](u32 cp, u32 status, u32 value, u32 used) -> ::testing::AssertionResult {
                                   // U+00FF is the last value that fits. U+0100, bytes C4 80, must
                                   // give a space yet still use two bytes; the status tells it
                                   // from a real space.
                                   const bool fits = cp < 0x100;
                                   if (status != (fits ? KLIB::CharStatus::Ok : KLIB::CharStatus::OutOfRange) ||
                                       value != (fits ? cp : 0x20u) || used != encodedLength("utf-8", cp))
                                       return ::testing::AssertionFailure()
                                              << "status " << status << " value " << value << " used " << used;
                                   return ::testing::AssertionSuccess();
                               });
}

TEST(KCharAgainstPython, EncodesLatin1RangeAsPythonUtf8AndUtf16)
{
    std::string text;
    // The counter is an int because a char could never reach 0x100 and the loop would not end.
    for (int c = 1; c < 0x100; ++c)
        text += static_cast<char>(c);
    // Latin-1 text through python: its code points are the bytes themselves.
    const auto result = testsupport::runProcess(
        {testsupport::python3(), "-c",
         "import sys; t = sys.stdin.buffer.read().decode('latin-1');"
         "sys.stdout.buffer.write(t.encode('utf-8') + t.encode('utf-16-be') + t.encode('utf-16-le'))"},
        text);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Kept apart while the loop runs, then joined in the order in which python writes its three
    // encodings: 383, 510 and 510 bytes.
    std::string utf8, be, le;
    for (char c : text) {
        const KLIB::KChar character(c);
        u8 buffer[4];
        u32 used = 0;
        ASSERT_EQ(character.toUTF8(buffer, sizeof buffer, &used), 0u);
        utf8.append(reinterpret_cast<char*>(buffer), used);
        ASSERT_EQ(character.toUTF16BE(buffer, sizeof buffer, &used), 0u);
        be.append(reinterpret_cast<char*>(buffer), used);
        ASSERT_EQ(character.toUTF16LE(buffer, sizeof buffer, &used), 0u);
        le.append(reinterpret_cast<char*>(buffer), used);
    }
    EXPECT_EQ(result.out, utf8 + be + le);
}

} // namespace
