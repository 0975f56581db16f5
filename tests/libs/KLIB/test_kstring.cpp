// KString: conversions into a bounded text, comparison, search, copies and arrays of strings.
#include "KLIB/kchar.h"
#include "KLIB/kheap.h"
#include "KLIB/kstring.h"

#include "char_test_codes.h"
#include "string_test_heap.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KLIB::KString;
using KLIB::KUnicode;

using kstring_test::kOk;
// Expected when characters of the source remain after the string is full; those that fitted are
// kept.
const u32 kCut = kstring_test::kTooSmall;
const u32 kNullText = kstring_test::kMalformed;

typedef KString<KUnicode> Text;

// The capacity counts characters, not bytes: a Text of 4 holds U"abcd".
Text makeText(u32 capacity)
{
    return Text(capacity, KLIB::KAllocator<KUnicode>("UnicodeString", 0));
}

// The code points of a string, as a std::u32string for readable comparisons.
std::u32string codePoints(const Text& text)
{
    // One char32_t per stored character, so a combined surrogate pair shows up as a single
    // element.
    std::u32string out;
    for (const KUnicode& c : text)
        out += static_cast<char32_t>(c.get());
    return out;
}

// The count 0xFFFFFFFF leaves the terminator to end the text. EXPECT is used because ASSERT can't
// be used in a function that returns a value. A text longer than the capacity is reported as a
// failure here.
Text textOf(const char* ascii, u32 capacity = 64)
{
    Text text = makeText(capacity);
    EXPECT_EQ(text.fromAscii(ascii, 0xFFFFFFFF), kOk);
    return text;
}

// Selects the conversion under test; the two differ only in how the rows expect bytes from 0x80 on
// to be stored.
enum class Source { Ascii, Latin1 };

struct ByteTextCase {
    Source source;
    u32 capacity;
    std::string bytes; // may hold a terminator and bytes beyond it
    // An upper limit that may exceed the number of bytes, because a terminator also ends the
    // reading.
    u32 count;
    // The content after the call, also when the status is kCut.
    std::u32string expected;
    u32 status;
};

std::ostream& operator<<(std::ostream& out, const ByteTextCase& c)
{
    return out << (c.source == Source::Ascii ? "ascii " : "latin1 ") << ::testing::PrintToString(c.bytes)
               << " capacity " << c.capacity << " count " << c.count;
}

class ByteTexts : public ::testing::TestWithParam<ByteTextCase> {};

TEST_P(ByteTexts, FillTheStringUpToCountTerminatorOrCapacity)
{
    const ByteTextCase& c = GetParam();
    Text text = makeText(c.capacity);
    // The string starts with old content so that a conversion which appends, or leaves the old
    // text on empty input, is caught. Rows with a capacity below 3 already cut this first text,
    // hence the two statuses.
    ASSERT_EQ(text.fromAscii("old", 3), c.capacity >= 3 ? kOk : kCut);
    // c_str() guarantees a terminator behind the bytes, which ends the reading in rows whose count
    // is larger than the text.
    const u32 status = c.source == Source::Ascii ? text.fromAscii(c.bytes.c_str(), c.count)
                                                 : text.fromLatin1(c.bytes.c_str(), c.count);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(codePoints(text), c.expected);
}

// The explicit length keeps the embedded null and the "cd" behind it; built from the literal
// alone, the string would end at "ab".
const std::string kWithTerminator("ab\0cd", 5);

// A full string is an error only if another character is still due. With capacity 4, "abcd" and
// count 6 succeed because the terminator comes next, and "abcdef" with count 3 succeeds because
// the count ends first, but "abcdef" with count 6 is cut. Capacity 0 follows the same rule: ""
// succeeds and "a" is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteTexts,
    ::testing::Values(ByteTextCase{Source::Ascii, 4, "abcdef", 6, U"abcd", kCut},
                      ByteTextCase{Source::Ascii, 4, kWithTerminator, 6, U"ab", kOk},
                      ByteTextCase{Source::Ascii, 4, "abcd", 6, U"abcd", kOk},
                      ByteTextCase{Source::Ascii, 4, "abcdef", 3, U"abc", kOk},
                      ByteTextCase{Source::Ascii, 4, "abcdef", 0, U"", kOk},
                      ByteTextCase{Source::Ascii, 0, "", 5, U"", kOk},
                      ByteTextCase{Source::Ascii, 0, "a", 5, U"", kCut},
                      // ASCII texts keep a byte beyond ASCII as the replacement character, without error
                      ByteTextCase{Source::Ascii, 8, "caf\xE9", 0xFFFFFFFF, U"caf\uFFFD", kOk},
                      // Latin-1 texts keep it as the character it stands for
                      ByteTextCase{Source::Latin1, 8, "caf\xE9", 0xFFFFFFFF, U"caf\u00E9", kOk},
                      ByteTextCase{Source::Latin1, 8, "\x80\xFF", 0xFFFFFFFF, U"\u0080\u00FF", kOk},
                      ByteTextCase{Source::Latin1, 2, "\xE9\xE8\xEA", 3, U"\u00E9\u00E8", kCut}));

// assignAscii writes over the characters a text holds, a group at a time, and appends or
// erases only the rest: every length around the group sizes, over shorter and longer old texts.
struct AssignCase {
    u32 capacity;
    // Must fit the capacity and contain no null byte, as it is loaded with fromLatin1 and the
    // setup requires success.
    std::string held;
    std::string bytes;
    // Its size is also the return value expected from assignAscii.
    std::u32string expected;
};

std::ostream& operator<<(std::ostream& out, const AssignCase& c)
{
    return out << "capacity " << c.capacity << " held " << ::testing::PrintToString(c.held) << " bytes "
               << ::testing::PrintToString(c.bytes);
}

class AssigningBytes : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssigningBytes, ReplaceTheTextUpToTheCapacity)
{
    const AssignCase& c = GetParam();
    Text text = makeText(c.capacity);
    ASSERT_EQ(text.fromLatin1(c.held.data(), static_cast<u32>(c.held.size())), kOk);
    // Unlike the from... conversions, this takes an explicit length of u8 data and returns the
    // number of characters stored, not a status. A cut therefore shows only as a result below the
    // length passed: 4 for eight bytes into capacity 4.
    const u32 taken = text.assignAscii(reinterpret_cast<const u8*>(c.bytes.data()), static_cast<u32>(c.bytes.size()));
    EXPECT_EQ(taken, c.expected.size());
    EXPECT_EQ(codePoints(text), c.expected);
}

// The rows vary old and new length independently. Writing 17 characters over 20 must drop the last
// 3, "abcd" over "x" must add 3, and 16 over 16 must do neither. An empty input clears the string,
// and every result has to be free of leftovers from the old text.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssigningBytes,
    ::testing::Values(AssignCase{8, "", "", U""}, AssignCase{8, "abc", "", U""}, AssignCase{8, "", "ab", U"ab"},
                      AssignCase{8, "xyz", "abc", U"abc"}, AssignCase{8, "xyzw", "abc", U"abc"},
                      AssignCase{8, "x", "abcd", U"abcd"}, AssignCase{8, "xyzwv", "abcd", U"abcd"},
                      AssignCase{16, "xyzwvut", "abcdefg", U"abcdefg"}, AssignCase{16, "xy", "abcdefg", U"abcdefg"},
                      AssignCase{16, "xyzwvuts", "abcdefgh", U"abcdefgh"},
                      AssignCase{16, "xyzwvutsrqp", "abcdefghi", U"abcdefghi"},
                      AssignCase{32, "0123456789abcdefghij", "ABCDEFGHIJKLMNOPQ", U"ABCDEFGHIJKLMNOPQ"},
                      AssignCase{32, "0123456789abcdef", "ABCDEFGHIJKLMNOP", U"ABCDEFGHIJKLMNOP"},
                      // bytes beyond ASCII stand for the character of their value
                      AssignCase{16, "xyzwvuts", "\xE9t\xE9 \x80\xFF!?", U"\u00E9t\u00E9 \u0080\u00FF!?"},
                      // the capacity cuts
                      AssignCase{4, "xy", "abcdefgh", U"abcd"}, AssignCase{4, "wxyz", "abcdefgh", U"abcd"},
                      AssignCase{0, "", "abc", U""}));

// A refused call must leave the content alone, unlike a valid empty text, which clears it.
TEST(KString, NullTextIsRefused)
{
    Text text = textOf("keep");
    EXPECT_EQ(text.fromAscii(nullptr, 4), kNullText);
    EXPECT_EQ(text.fromLatin1(nullptr, 4), kNullText);
    EXPECT_EQ(text.fromWChar(nullptr, 4), kNullText);
    EXPECT_EQ(codePoints(text), U"keep");
}

struct WideTextCase {
    u32 capacity;
    std::wstring units; // may hold a null character and units beyond it
    // Counts wchar_t units, not characters, so a surrogate pair uses up two.
    u32 count;
    std::u32string expected;
    u32 status;
};

std::ostream& operator<<(std::ostream& out, const WideTextCase& c)
{
    return out << "capacity " << c.capacity << " count " << c.count << " units " << ::testing::PrintToString(c.units);
}

class WideTexts : public ::testing::TestWithParam<WideTextCase> {};

TEST_P(WideTexts, CombineSurrogatePairsAndStopAtNull)
{
    const WideTextCase& c = GetParam();
    Text text = makeText(c.capacity);
    EXPECT_EQ(text.fromWChar(c.units.c_str(), c.count), c.status);
    EXPECT_EQ(codePoints(text), c.expected);
}

// A pair takes one place in the string: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. So "a" and a pair fit capacity 2, while "ab" and a pair are cut. Lone or reversed
// surrogates are stored as they are, and a unit beyond the last code point becomes U+FFFD without
// an error. Rows such as L"\x1F600" hold a whole code point in one unit and so need a wchar_t
// wider than 16 bits.
INSTANTIATE_TEST_SUITE_P(Cases, WideTexts,
                         ::testing::Values(WideTextCase{8, L"abc", 0xFFFFFFFF, U"abc", kOk},
                                           WideTextCase{8, std::wstring(L"ab\0cd", 5), 5, U"ab", kOk},
                                           WideTextCase{8, L"a\xD83D\xDE00z", 0xFFFFFFFF, U"a\U0001F600z", kOk},
                                           WideTextCase{8, L"\xD83D\xDE00", 2, U"\U0001F600", kOk},
                                           // the pair is cut by the count: the last unit stands alone
                                           WideTextCase{8, L"\xD83D\xDE00", 1, U"\xD83D", kOk},
                                           WideTextCase{8, L"a\xD83D", 0xFFFFFFFF, U"a\xD83D", kOk},
                                           WideTextCase{8, L"\xDE00\xD83D", 2, U"\xDE00\xD83D", kOk},
                                           WideTextCase{8, std::wstring(1, static_cast<wchar_t>(0x110000)), 1,
                                                        U"\uFFFD", kOk},
                                           WideTextCase{8, L"\x1F600", 1, U"\U0001F600", kOk},
                                           WideTextCase{2, L"ab\xD83D\xDE00", 4, U"ab", kCut},
                                           WideTextCase{2, L"a\xD83D\xDE00", 3, U"a\U0001F600", kOk}));

struct CompareCase {
    std::u32string content;
    const char* text;
    // With 1 the case of ASCII letters is ignored, with 0 it counts.
    KLIB::CompareMode mode;
    bool equal;
};

std::ostream& operator<<(std::ostream& out, const CompareCase& c)
{
    return out << testsupport::rowText(c.text) << " mode " << c.mode << " against "
               << testsupport::rowList(std::vector<char32_t>(c.content.begin(), c.content.end()));
}

class Comparing : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparing, WholeTextExactlyOrIgnoringAsciiCase)
{
    const CompareCase& c = GetParam();
    Text text = makeText(16);
    // The content is built one code point at a time, since some rows need characters such as
    // U+0141 that no byte conversion yields.
    for (char32_t cp : c.content)
        ASSERT_EQ(text.push_back(KUnicode(static_cast<u32>(cp))), kOk);
    EXPECT_EQ(text.compare(c.text, c.mode), c.equal);
}

// Both lengths have to match: against "ABC", the prefix "ab" and the longer "abcd" fail even when
// case is ignored. A null text equals nothing and must not be read.
INSTANTIATE_TEST_SUITE_P(Cases, Comparing,
                         ::testing::Values(CompareCase{U"ABC", "abc", 1, true}, CompareCase{U"ABC", "abc", 0, false},
                                           CompareCase{U"ABC", "ABC", 0, true}, CompareCase{U"ABC", "ABC", 7, true},
                                           CompareCase{U"ABC", "ab", 1, false}, CompareCase{U"ABC", "abcd", 1, false},
                                           CompareCase{U"", "", 0, true}, CompareCase{U"", "a", 0, false},
                                           CompareCase{U"A", nullptr, 0, false},
                                           // a Latin-1 byte is compared as its own code point
                                           CompareCase{U"caf\u00E9", "caf\xE9", 0, true},
                                           CompareCase{U"caf\uFFFD", "caf\xE9", 0, false},
                                           // case is ignored for ASCII letters only
                                           CompareCase{U"CAF\u00C9", "caf\xE9", 1, false},
                                           CompareCase{U"caf\u00E9", "CAF\xE9", 1, true},
                                           // a code point whose low byte equals the text byte is still different
                                           CompareCase{U"\u0141", "A", 0, false}));

struct FindCase {
    const char* text;
    const char* sub;
    // A failed search gives the size of the text, not a negative or maximal value; for an empty
    // text that is 0.
    u32 position;
};

void PrintTo(const FindCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text) << " " << testsupport::rowText(row.sub);
}

class FindingSubstrings : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindingSubstrings, FirstOccurrenceOrEnd)
{
    const FindCase& c = GetParam();
    EXPECT_EQ(textOf(c.text).findSub(textOf(c.sub)), c.position) << c.text << " / " << c.sub;
}

// An empty search text counts as not found, so "abcd" gives 4 rather than 0. "ab" in "aab" matches
// one character at index 0, fails on the second, and has to be tried again from index 1.
INSTANTIATE_TEST_SUITE_P(Cases, FindingSubstrings,
                         ::testing::Values(FindCase{"abcd", "bc", 1}, FindCase{"abcd", "", 4},
                                           FindCase{"abcd", "cde", 4}, FindCase{"abcd", "abcd", 0},
                                           FindCase{"abcd", "d", 3}, FindCase{"abab", "ab", 0},
                                           FindCase{"aab", "ab", 1}, FindCase{"", "a", 0}, FindCase{"abcd", "abcde", 4},
                                           FindCase{"abcd", "BC", 4}));

// A copy inherits the limit of 10, not the current length of 6, so it can grow to ten characters.
// Writing to it must not reach the source, which shows that each has its own storage.
TEST(KString, CopyTakesTheSourceCapacity)
{
    Text source = textOf("abcdef", 10);
    Text copy(source);
    EXPECT_EQ(codePoints(copy), U"abcdef");
    EXPECT_EQ(copy.capacityLimit(), 10u);
    EXPECT_EQ(copy.fromAscii("0123456789X", 11), kCut);
    EXPECT_EQ(codePoints(copy), U"0123456789");
    EXPECT_EQ(codePoints(source), U"abcdef");
}

// Assignment moves only the content. The target keeps its own limit, and what does not fit is
// dropped without a status, so "abcdef" becomes "abc" in a string of 3.
TEST(KString, AssignmentKeepsTheTargetCapacityAndCuts)
{
    Text shortText = makeText(3);
    shortText = textOf("abcdef");
    EXPECT_EQ(codePoints(shortText), U"abc");
    EXPECT_EQ(shortText.capacityLimit(), 3u);
    Text longText = textOf("xy", 10);
    longText = shortText;
    EXPECT_EQ(codePoints(longText), U"abc");
    EXPECT_EQ(longText.capacityLimit(), 10u);
    // Makes the next line a self-assignment; an operator that cleared the target before reading
    // the source would lose "abc".
    Text& self = longText;
    longText = self;
    EXPECT_EQ(codePoints(longText), U"abc");
}

TEST(KString, OfKCharHasTheSameConversions)
{
    KString<KLIB::KChar> text(4, KLIB::KAllocator<KLIB::KChar>("CharString", 0));
    // The count is one more than the characters, but the terminator comes fifth, so the string of
    // 4 is filled without being cut.
    EXPECT_EQ(text.fromLatin1("\xE9t\xE9!", 5), kOk);
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[0].get(), 0xE9);
    // The pairs 0xC9 and 0xE9 differ only in Latin-1 case, which mode 1 does not ignore; the ASCII
    // 't' and 'T' do match in the next comparison.
    EXPECT_TRUE(text.compare("\xC9T\xC9!", 1) == false);
    EXPECT_TRUE(text.compare("\xE9T\xE9!", 1));
    EXPECT_EQ(text.fromWChar(L"a\x20AC", 2), kOk);
    // The space is KChar's replacement for 0x20AC, which does not fit a byte. As with KUnicode
    // strings, the conversion still reports success.
    EXPECT_EQ(text[1].get(), 0x20);
}

TEST(KString, WithoutStorageRefusesEveryCharacter)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    // Has to be set before the string is built, because the constructor is where the storage is
    // requested.
    recording.refuse = true;
    Text text(16, KLIB::KAllocator<KUnicode>("UnicodeString", heap));
    // A failed allocation shows as a limit of 0. From then on the string acts like one of capacity
    // 0: characters are cut, while empty texts still convert and compare.
    EXPECT_EQ(text.capacityLimit(), 0u);
    EXPECT_EQ(text.fromAscii("a", 1), kCut);
    EXPECT_EQ(text.fromAscii("", 1), kOk);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(text.compare("", 0));
}

// Arrays of strings come from KNew with a string to copy into every element.
TEST(KString, ArraysThroughKNewCopyTheInitialString)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    // Uses the recording heap as well, so its own buffer counts among the allocations checked
    // below.
    const Text initial(20, KLIB::KAllocator<KUnicode>("UnicodeString", heap));
    Text* table = KLIB::KNew<Text>(heap, "ScpUnicodeStringTable::m_pTable", 3, initial);
    ASSERT_NE(table, nullptr);
    // Each element takes over the limit of 20 from the initial string, not just its empty content.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(table[i].capacityLimit(), 20u);
        EXPECT_TRUE(table[i].empty());
    }
    EXPECT_EQ(table[1].fromAscii("second", 6), kOk);
    EXPECT_EQ(codePoints(table[1]), U"second");
    // Filling the second element must leave its neighbour empty: the copies may not share a
    // buffer.
    EXPECT_TRUE(table[0].empty());
    // the initial string, the table and three element buffers
    EXPECT_EQ(recording.allocations.size(), 5u);
    EXPECT_EQ(KLIB::KDelete(table), kOk);
    // Three element buffers and the table are released. The fifth allocation belongs to the
    // initial string, which is still alive here.
    EXPECT_EQ(recording.frees.size(), 4u);
}

} // namespace
