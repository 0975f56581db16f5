// The device tables answer as empty tables until a device overrides them; attribute words, error
// names and the protocol heap.
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpUnicodeStringTable.h"

#include "ScpTestSupport.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using scptest::text;

// Checks the parameter, meter and device classes as they behave when nothing is overridden, then
// the conversions between attribute words and numbers, error names, the heap id and the string
// table. The callback classes do nothing; they give initialize an address to store and return. The
// string table gets most of the work: it can take a text as UTF-8 bytes and widen it to characters
// when it is first read, so the tests read the same slot before and after widening, and again
// after a clear and a refill.
class RecordingCallback : public SCP::IScpParameterCallback {
public:
    u32 onParameterChanged(u8, u32, u32, u32) override { return 0; }
    u32 onFoundDirty(u8, u32, u32, u32) override { return 0; }
    u32 onFoundDirtyWithTarget(u8, u32, u32, u32) override { return 0; }
    u32 onSnapshotChanged(u32, SSChangeReason) override { return 0; }
};

TEST(ScpParameterTable, EmptyByDefault)
{
    SCP::ScpParameter table;
    RecordingCallback callback;
    EXPECT_EQ(table.getCallback(), nullptr);
    EXPECT_EQ(table.initialize(&callback), 0u);
    EXPECT_EQ(table.getCallback(), &callback);
    EXPECT_EQ(table.getAddressNum(), 0u);
    EXPECT_EQ(table.getSnapshotNum(), 0u);

    // Outputs start with values other than the expected ones throughout this test, so that a zero
    // or an empty text afterwards proves a write.
    u32 index = 9;
    // Success does not mean that the address was found: the empty table answers 0 with index 0 for
    // any name asked here.
    EXPECT_EQ(table.getIndexFromAddress(index, text("Ch1")), 0u);
    EXPECT_EQ(index, 0u);
    SCP::KString address = text("old");
    EXPECT_EQ(table.getAddress(address, 3), 0u);
    EXPECT_TRUE(address.empty());

    // Starts as a text, so the check covers the type as well: the default answer replaces it with
    // a 32-bit integer 0.
    KVariant value("text", 10);
    EXPECT_EQ(table.getValue(value, 0, 0, 0), 0u);
    EXPECT_EQ(value.getType(), KVARIANT_TYPE_INT32);
    EXPECT_EQ(value.toInt32(), 0);
    u32 ratio = 5;
    EXPECT_EQ(table.getRatio(ratio, 1000, 0, 0, 0), 0u);
    EXPECT_EQ(ratio, 0u);
    SCP::KString shown = text("x");
    EXPECT_EQ(table.getText(shown, 0, 0, 0), 0u);
    EXPECT_TRUE(shown.empty());
    u32 dirty = 4;
    EXPECT_EQ(table.checkDirty(dirty), 0u);
    EXPECT_EQ(dirty, 0u);

    // Writes are accepted and change nothing.
    EXPECT_EQ(table.setValue(1, 0, 0, 0, KVariant(5)), 0u);
    EXPECT_EQ(table.setRatio(1, 0, 0, 0, 500, 1000), 0u);
    EXPECT_EQ(table.incDec(1, 0, 0, 0, -2, 0, 0), 0u);
    EXPECT_EQ(table.setText(1, 0, 0, 0, text("-10dB")), 0u);
    EXPECT_EQ(table.setAddressNum(5), 0u);
    // The count stays 0 although setting it to 5 was reported as a success.
    EXPECT_EQ(table.getAddressNum(), 0u);
    EXPECT_EQ(table.setSnapshotNum(5), 0u);
    EXPECT_EQ(table.recallSnapshot(1), 0u);
    EXPECT_EQ(table.updateSnapshot(), 0u);
    EXPECT_EQ(table.updateSnapshot(2), 0u);
}

TEST(ScpParameterTable, AttributeRecordsAreReset)
{
    SCP::ScpParameter table;
    SCP::ScpAddressAttrib attrib;
    // Fills fields of different kinds, a text, a number, a pointer and an enumeration, so that a
    // reset which misses one of them shows.
    attrib.address = text("addr");
    attrib.xnum = 4;
    attrib.unit = "dB";
    attrib.uiType = SCP::ScpAddressAttrib::UI_KNOB;
    EXPECT_EQ(table.getAttrib(attrib, 0), 0u);
    EXPECT_TRUE(attrib.address.empty());
    EXPECT_EQ(attrib.xnum, 0u);
    EXPECT_EQ(attrib.unit, nullptr);
    EXPECT_EQ(attrib.uiType, SCP::ScpAddressAttrib::UI_ANY);
    attrib.max = 3;
    // The setter takes the record by reference and resets it too, so a caller cannot count on its
    // values after the call.
    EXPECT_EQ(table.setAttrib(attrib, 0), 0u);
    EXPECT_EQ(attrib.max, 0);

    SCP::ScpSnapshotAttrib snapshot;
    snapshot.title = text("Scene");
    snapshot.attrib = SCP::ScpSnapshotAttrib::ATTRIB_USER;
    EXPECT_EQ(table.getSnapshotAttrib(snapshot, 0), 0u);
    EXPECT_TRUE(snapshot.title.empty());
    EXPECT_EQ(snapshot.attrib, SCP::ScpSnapshotAttrib::ATTRIB_EMPTY);
    EXPECT_EQ(table.setSnapshotAttrib(snapshot, 0), 0u);

    u32 current = 7;
    bool flag = true;
    EXPECT_EQ(table.getCurrentSnapshot(current, flag), 0u);
    EXPECT_EQ(current, 0u);
    EXPECT_FALSE(flag);
    current = 7;
    // The setter overwrites the number passed to it, just as the getter does.
    EXPECT_EQ(table.setCurrentSnapshot(current, true), 0u);
    EXPECT_EQ(current, 0u);
}

TEST(ScpAttributeRecords, TextCapacities)
{
    SCP::ScpSnapshotAttrib snapshot;
    // Each source is longer than its field, otherwise the size would say nothing about the limit.
    // The excess is cut without an error: 20 characters become 11, 100 become 65 and 300 become
    // 201.
    snapshot.numtext = text(std::string(20, 'n'));
    snapshot.title = text(std::string(100, 't'));
    snapshot.comment = text(std::string(300, 'c'), 300);
    EXPECT_EQ(snapshot.numtext.size(), 11u);
    EXPECT_EQ(snapshot.title.size(), 65u);
    EXPECT_EQ(snapshot.comment.size(), 201u);
    SCP::ScpAddressAttrib address;
    address.address = text(std::string(100, 'a'));
    EXPECT_EQ(address.address.size(), 65u);
}

TEST(ScpMeterTable, EmptyByDefaultLeavesOutputsUntouched)
{
    SCP::ScpMeterReporter reporter;
    // The table calls go through the base class, while the report calls further down need the
    // derived object.
    SCP::ScpMeter& table = reporter;
    EXPECT_EQ(table.initialize(), 0u);
    EXPECT_EQ(table.getAddressNum(), 0u);
    u32 index = 9;
    EXPECT_EQ(table.getIndexFromAddress(index, text("m")), 0u);
    // Unlike the parameter table, this one reports success without writing its outputs. A caller
    // has to set them beforehand, since the result does not tell whether they were filled.
    EXPECT_EQ(index, 9u);
    SCP::KString address = text("keep");
    EXPECT_EQ(table.getAddress(address, 0), 0u);
    EXPECT_EQ(scptest::utf8(address), "keep");
    const u8 bytes[1] = {1};
    const u8* meters = bytes;
    u32 count = 1;
    EXPECT_EQ(table.getMeters(meters, count, 0), 0u);
    // The pointer still refers to the caller's own array; the default hands out no buffer.
    EXPECT_EQ(meters, bytes);
    EXPECT_EQ(count, 1u);
    SCP::ScpMeterAttrib attrib;
    attrib.num = 3;
    EXPECT_EQ(table.getAttrib(attrib, 0), 0u);
    EXPECT_EQ(attrib.num, 3u);
    EXPECT_EQ(reporter.reportMeters(0, bytes, 1, 0), 0u);
    EXPECT_EQ(reporter.reportAttrib(0, attrib, 0), 0u);
    EXPECT_EQ(reporter.reportAddressNum(0, 4), 0u);
}

// Overrides the one callback method with an empty success, so that an object can be created and
// registered.
class StatusCallback : public SCP::IScpDeviceCallback {
public:
    u32 onDeviceStatusChanged(const wchar_t*, const wchar_t*) override { return 0; }
};

TEST(ScpDeviceTables, EmptyByDefault)
{
    SCP::ScpDeviceController controller;
    StatusCallback callback;
    EXPECT_EQ(controller.initialize(&callback), 0u);
    EXPECT_EQ(controller.getCallback(), &callback);
    // The same text goes through both getters; finding it unchanged at the end covers the two
    // calls at once.
    SCP::KString out = text("keep");
    EXPECT_EQ(controller.getDeviceInfo(out, text("version")), 0u);
    EXPECT_EQ(controller.getDeviceStatus(out, text("runmode")), 0u);
    EXPECT_EQ(scptest::utf8(out), "keep");
    EXPECT_EQ(controller.changeDeviceMode(text("normal")), 0u);
    EXPECT_EQ(controller.runEvent(text("id"), text("data")), 0u);

    // Declared const, so this also holds the report methods to being callable on a const object.
    const SCP::ScpDeviceReporter reporter;
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("1.0"), text("version")), 0u);
    EXPECT_EQ(reporter.reportDeviceStatus(0, text("normal"), text("runmode")), 0u);
    EXPECT_EQ(reporter.changeDeviceMode(0, text("normal")), 0u);
    EXPECT_EQ(reporter.runEvent(0, text("id"), text("data")), 0u);
}

// Hides the enumeration type behind plain numbers, so that one test body can run over enumerations
// that have no type in common.
struct WordCase {
    const char* name;
    const char* (*toText)(u32);
    u32 (*fromText)(const char*, u32&);
    std::vector<const char*> words;
};

// Prints the case's name in place of the raw bytes of its pointers.
std::ostream& operator<<(std::ostream& out, const WordCase& c)
{
    return out << c.name;
}

// Wraps one pair of conversion functions. They are template arguments rather than members, so the
// wrappers stay static functions whose addresses fit the plain pointers of the case table.
template <class E, const char* (*ToText)(E), u32 (*FromText)(const char*, E&)>
struct WordTable {
    static const char* toText(u32 value) { return ToText(static_cast<E>(value)); }
    static u32 fromText(const char* text, u32& value)
    {
        // Starts at a nonzero number, so a failing conversion that leaves its output alone would
        // come back as 5 and break the test's check for 0.
        E e = static_cast<E>(5);
        const u32 result = FromText(text, e);
        value = e;
        return result;
    }
};

using MeterType =
    WordTable<SCP::ScpMeterAttrib::Type, SCP::ScpMeterAttrib::typeToString, SCP::ScpMeterAttrib::stringToType>;
using AddressType =
    WordTable<SCP::ScpAddressAttrib::Type, SCP::ScpAddressAttrib::typeToString, SCP::ScpAddressAttrib::stringToType>;
using UiType = WordTable<SCP::ScpAddressAttrib::UiType, SCP::ScpAddressAttrib::uiTypeToString,
                         SCP::ScpAddressAttrib::stringToUiType>;
using Access = WordTable<SCP::ScpAddressAttrib::Access, SCP::ScpAddressAttrib::accessToString,
                         SCP::ScpAddressAttrib::stringToAccess>;
using SnapshotAttrib = WordTable<SCP::ScpSnapshotAttrib::Attrib, SCP::ScpSnapshotAttrib::attribToString,
                                 SCP::ScpSnapshotAttrib::stringToAttrib>;

// A word's position is its expected number, so the order must follow the enumeration. The list
// must also be complete, because the number after the last word is expected to be unknown.
const WordCase kWordCases[] = {
    {"MeterType", MeterType::toText, MeterType::fromText, {"level", "hold", "gr", "vu"}},
    {"AddressType", AddressType::toText, AddressType::fromText, {"integer", "freq", "binary"}},
    {"UiType", UiType::toText, UiType::fromText, {"any", "fader", "latchsw", "unlatchsw", "list", "knob"}},
    {"Access", Access::toText, Access::fromText, {"rw", "r", "w"}},
    {"SnapshotAttrib", SnapshotAttrib::toText, SnapshotAttrib::fromText, {"empty", "user", "preinst", "reserve"}},
};

class ScpAttributeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(ScpAttributeWords, BothWays)
{
    const WordCase& c = GetParam();
    for (u32 i = 0; i < c.words.size(); ++i) {
        EXPECT_STREQ(c.toText(i), c.words[i]);
        u32 value = 99;
        EXPECT_EQ(c.fromText(c.words[i], value), 0u);
        EXPECT_EQ(value, i);
    }
    // The first number past the list has no word and reads as "?", not as a null pointer.
    EXPECT_STREQ(c.toText(static_cast<u32>(c.words.size())), "?");
    u32 value = 99;
    // Only the case differs from a known word, for example "VU" for "vu", so this shows that
    // matching is case-sensitive.
    std::string upper = c.words.back();
    // The conversion through unsigned char is required, since toupper is undefined for negative
    // character values.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(c.fromText(upper.c_str(), value), KLIB_E_FAIL);
    // A failed conversion still writes, and what it writes is 0, the number of the first word.
    // Callers must look at the result to tell the two apart.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(c.fromText(nullptr, value), KLIB_E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(ScpTables, ScpAttributeWords, ::testing::ValuesIn(kWordCases),
                         [](const ::testing::TestParamInfo<WordCase>& testInfo) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits or underscores.
                             return std::string(testInfo.param.name);
                         });

TEST(ScpErrorNames, ByNumber)
{
    EXPECT_STREQ(SCP::getScpErrorName(SCP::ScpError::InternalError), "InternalError");
    EXPECT_STREQ(SCP::getScpErrorName(SCP::ScpError::UnknownCommand), "UnknownCommand");
    EXPECT_STREQ(SCP::getScpErrorName(SCP::ScpError::WrongFormat), "WrongFormat");
    EXPECT_STREQ(SCP::getScpErrorName(SCP::ScpError::UnknownEventID), "UnknownEventID");
    EXPECT_STREQ(SCP::getScpErrorName(SCP::ScpError::Clipped), "Clipped");
    // Numbers without a name of their own fall back to "InternalError", so the name alone does not
    // identify the number.
    EXPECT_STREQ(SCP::getScpErrorName(0x8000000E), "InternalError");
    EXPECT_STREQ(SCP::getScpErrorName(0xFFFFFFFF), "InternalError");
}

TEST(ScpHeap, ZeroUntilAServerSetsIt)
{
    EXPECT_EQ(SCP::getScpHeapId(), 0);
    SCP::setScpHeapId(3);
    EXPECT_EQ(SCP::getScpHeapId(), 3);
    // The id is shared by the whole process. Without putting 0 back, tests that run later would
    // use heap 3.
    SCP::setScpHeapId(0);
}

TEST(ScpStringTable, InitializeAppendAndLimits)
{
    SCP::ScpUnicodeStringTable table;
    // Before initialize, reads give null and an append reports a full table, so no separate error
    // for a missing initialize is needed.
    EXPECT_EQ(table.at(0), nullptr);
    EXPECT_EQ(table.begin(), nullptr);
    EXPECT_EQ(table.append(text("a")), SCP::ScpUnicodeStringTable::kFull);
    EXPECT_EQ(table.initialize(0, 10), KLIB_E_PARAM);
    EXPECT_EQ(table.initialize(2, 4), 0u);
    EXPECT_EQ(table.capacity(), 2u);
    // A text longer than the capacity of 4 is cut and still counts as stored; the result does not
    // reveal the cut.
    EXPECT_EQ(table.append(text("abcdef")), 0u);
    EXPECT_EQ(scptest::utf8(table[0]), "abcd");
    // An empty text takes a slot like any other, which is why the next append finds both slots
    // used.
    EXPECT_EQ(table.append(text("")), 0u);
    EXPECT_EQ(table.append(text("c")), SCP::ScpUnicodeStringTable::kFull);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.end() - table.begin(), 2);
    // Index 2 is the first one past the stored texts and gives null rather than a slot.
    EXPECT_EQ(table.at(2), nullptr);
    EXPECT_EQ(table.clear(), 0u);
    EXPECT_EQ(table.size(), 0u);
    // Clearing drops the texts but keeps the slots, so the table can be filled again without
    // another initialize.
    EXPECT_EQ(table.capacity(), 2u);
    // Initializing again is allowed and replaces the dimensions, here with a smaller table.
    EXPECT_EQ(table.initialize(1, 1), 0u);
    EXPECT_EQ(table.capacity(), 1u);
    EXPECT_EQ(table.destroy(), 0u);
    EXPECT_EQ(table.capacity(), 0u);
    // After destroy the table behaves as before its first initialize.
    EXPECT_EQ(table.append(text("a")), SCP::ScpUnicodeStringTable::kFull);
}

TEST(ScpStringTable, KeysMatchExactlyWithoutTheirQuotes)
{
    SCP::ScpUnicodeStringTable keys;
    ASSERT_EQ(keys.initialize(8, 20), 0u);
    // The positions matter below: "x" stands at 1 and again at 6, "commands" comes before
    // "command", "y" has no quotes, and the text at 5 is nothing but two quotes.
    for (const char* key : {"\"index\"", "\"x\"", "\"commands\"", "\"command\"", "y", "\"\"", "\"x\""})
        keys.append(text(key));
    EXPECT_EQ(keys.findPos("x"), 1u);
    // The search starts at the given position, so it passes over the match at 1 and finds the one
    // at 6. Starting at 7, the number of texts, finds nothing.
    EXPECT_EQ(keys.findPos("x", 2), 6u);
    EXPECT_EQ(keys.findPos("x", 7), SCP::kScpNotFound);
    // "commands" at 2 begins with the word but must not match. "ind" likewise does not find
    // "index".
    EXPECT_EQ(keys.findPos("command"), 3u);
    EXPECT_EQ(keys.findPos("Command"), SCP::kScpNotFound);
    EXPECT_EQ(keys.findPos("y"), 4u);
    EXPECT_EQ(keys.findPos("ind"), SCP::kScpNotFound);
    // An empty word matches the text that is empty between its quotes, while a null word matches
    // nothing.
    EXPECT_EQ(keys.findPos(""), 5u);
    EXPECT_EQ(keys.findPos(nullptr), SCP::kScpNotFound);
    EXPECT_EQ(keys.find("index"), keys.at(0));
    EXPECT_EQ(keys.find("nothing"), nullptr);
}

// Tokens stored as their UTF-8 bytes read as the texts the strict decoding makes of them: cut
// to the limit (and the text capacity), bad bytes as U+FFFD, and found by their words exactly.
struct KeptBytesCase {
    const char* bytes;
    // Counts characters, not bytes: with a limit of 2, a four-byte character followed by "ab"
    // keeps that character and the "a".
    u32 limit;
    // One code point per character; the length of the list is also the expected text size.
    std::vector<u32> expected;
    const char* word;  // finds the text (its bytes as Latin-1 characters); NULL: no word can
    const char* other; // does not find it
};

// Prints the row through a helper, because its bytes need not be printable or valid UTF-8.
void PrintTo(const KeptBytesCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.bytes) << " limit " << row.limit;
}

class ScpStringTableKeptBytes : public ::testing::TestWithParam<KeptBytesCase> {};

TEST_P(ScpStringTableKeptBytes, ReadAsTheirCharacters)
{
    const KeptBytesCase& param = GetParam();
    SCP::ScpUnicodeStringTable table;
    // The capacity of 6 just holds "zero" with its quotes, and it cuts longer rows even where
    // their limit is 20.
    ASSERT_EQ(table.initialize(4, 6), 0u);
    // The first neighbour is stored as characters and the last as bytes, so the row under test
    // sits between both kinds and must disturb neither.
    ASSERT_EQ(table.append(text("\"zero\"")), 0u);
    // The string ends at the first zero byte, so a row cannot contain one.
    const std::string bytes = param.bytes;
    ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), param.limit),
              0u);
    ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>("\"two\""), 5, 20), 0u);

    // Sized before and after the texts are widened, as their widened texts are.
    EXPECT_EQ(table.textSize(1), param.expected.size());
    EXPECT_EQ(table.textSize(0), 6u);
    // Slot 3 exists but holds no text; its size is 0 rather than an error.
    EXPECT_EQ(table.textSize(3), 0u);

    // Looked up before and after the texts are widened.
    for (int pass = 0; pass < 2; ++pass) {
        // Reading through a const reference means that sizes, lookups and the widening itself all
        // have to work on a const table.
        const SCP::ScpUnicodeStringTable& reader = table;
        EXPECT_EQ(reader.textSize(1), param.expected.size()) << pass;
        EXPECT_EQ(reader.textSize(2), 5u) << pass;
        if (param.word != nullptr) {
            EXPECT_EQ(reader.findPos(param.word), 1u) << pass;
        }
        // Checked for rows without a matching word too. For example "ab" must not find an "a" and
        // a "b" with bad bytes between them, as it would if those were dropped.
        EXPECT_EQ(reader.findPos(param.other), SCP::kScpNotFound) << pass;
        EXPECT_EQ(reader.findPos("zero"), 0u) << pass;
        EXPECT_EQ(reader.findPos("two"), 2u) << pass;
        EXPECT_EQ(reader.findPos("two", 3), SCP::kScpNotFound) << pass;
        // This read widens the text, so it has to come after the lookups: the first pass searches
        // the stored bytes and the second the characters made from them.
        ASSERT_NE(reader.at(1), nullptr);
        const SCP::KString& got = *reader.at(1);
        ASSERT_EQ(got.size(), param.expected.size()) << pass;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].get(), param.expected[i]) << pass << " at " << i;
    }
    std::vector<std::string> all;
    for (const SCP::KString& stored : table)
        all.push_back(scptest::utf8(stored));
    // Iteration covers the three stored texts, not the four slots.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back(), "\"two\"");

    // Cleared, the byte store is filled again from its start.
    EXPECT_EQ(table.clear(), 0u);
    ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>("\"new\""), 5, 20), 0u);
    EXPECT_EQ(table.findPos("new"), 0u);
    EXPECT_EQ(scptest::utf8(table.at(0)), "\"new\"");
    // The earlier message had a text in this slot. After the clear it must not show through.
    EXPECT_EQ(table.at(1), nullptr);
}

// The smaller of limit and capacity wins: "abcdefgh" keeps 6 characters with limit 20 and 4 with
// limit 4. Words are compared as Latin-1, so 0xE9 finds the character stored as C3 A9, while those
// two bytes used as a word do not. Each bad byte becomes one U+FFFD: FF C0 80 gives three, and the
// unfinished E2 82 gives two. Some literals are split because a hex escape would otherwise take in
// the letters "a" and "b" after it.
INSTANTIATE_TEST_SUITE_P(
    ScpTables, ScpStringTableKeptBytes,
    ::testing::Values(KeptBytesCase{"\"ab\"", 20, {'"', 'a', 'b', '"'}, "ab", "\"ab\""},
                      KeptBytesCase{"abcdefgh", 20, {'a', 'b', 'c', 'd', 'e', 'f'}, "abcdef", "abcdefgh"},
                      KeptBytesCase{"abcdefgh", 4, {'a', 'b', 'c', 'd'}, "abcd", "abcde"},
                      KeptBytesCase{
                          "\"\xC3\xA9t\xC3\xA9\"", 20, {'"', 0xE9, 't', 0xE9, '"'}, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
                      KeptBytesCase{"\xF0\x9F\x8E\xB5"
                                    "ab\xF0\x9F\x8E\xB5",
                                    2,
                                    {0x1F3B5, 'a'},
                                    nullptr,
                                    "a"},
                      KeptBytesCase{"a\xFF\xC0\x80"
                                    "b",
                                    20,
                                    {'a', 0xFFFD, 0xFFFD, 0xFFFD, 'b'},
                                    nullptr,
                                    "ab"},
                      KeptBytesCase{"\xE2\x82", 20, {0xFFFD, 0xFFFD}, nullptr, ""}));

// A slot read in one message and filled again in the next reads as the new bytes, also where its
// earlier characters look like them (the same word, the bytes' values as Latin-1 characters, a
// longer text cut to the same start).
struct RefilledSlotCase {
    // The first message, which is read so that its characters are left in the slot when the second
    // arrives.
    const char* earlier;
    u32 earlierLimit;
    const char* later;
    u32 laterLimit;
    // The characters of the second message alone, after its own limit and the table's capacity of
    // 6.
    std::vector<u32> expected;
};

void PrintTo(const RefilledSlotCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.earlier) << " limit " << row.earlierLimit << " then "
         << testsupport::rowText(row.later) << " limit " << row.laterLimit;
}

class ScpStringTableRefilledSlot : public ::testing::TestWithParam<RefilledSlotCase> {};

TEST_P(ScpStringTableRefilledSlot, ReadsTheNewBytes)
{
    const RefilledSlotCase& param = GetParam();
    SCP::ScpUnicodeStringTable table;
    ASSERT_EQ(table.initialize(2, 6), 0u);
    // Stores one message and reads it. An ASSERT that fails in here leaves only the lambda, so the
    // test itself goes on to its later checks.
    const auto fill = [&table](const char* bytes, u32 limit) {
        ASSERT_EQ(table.clear(), 0u);
        ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>(bytes), static_cast<u32>(std::strlen(bytes)), limit),
                  0u);
        // Reading is what widens the slot. Without it the second fill would not meet characters
        // left from the first.
        ASSERT_NE(table.at(0), nullptr);
    };
    fill(param.earlier, param.earlierLimit);
    fill(param.later, param.laterLimit);
    // Taken after the text was widened, so a length left from the earlier message would show here,
    // as in "abc" followed by "ab".
    EXPECT_EQ(table.textSize(0), param.expected.size());
    const SCP::KString& got = *table.at(0);
    ASSERT_EQ(got.size(), param.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].get(), param.expected[i]) << "at " << i;
}

// The telling row is C3 83 C2 A9 followed by C3 A9. The first decodes to the characters C3 and A9,
// whose values equal the bytes of the second, yet the second must read as the single character E9.
// A slot reused because values and bytes agree would return two characters. The last row has limit
// 0: the same bytes come again, but the text must be empty.
INSTANTIATE_TEST_SUITE_P(ScpTables, ScpStringTableRefilledSlot,
                         ::testing::Values(RefilledSlotCase{"NOTIFY", 20, "NOTIFY", 20, {'N', 'O', 'T', 'I', 'F', 'Y'}},
                                           RefilledSlotCase{"abc", 20, "abd", 20, {'a', 'b', 'd'}},
                                           RefilledSlotCase{"abc", 20, "ab", 20, {'a', 'b'}},
                                           RefilledSlotCase{"\xC3\x83\xC2\xA9", 20, "\xC3\xA9", 20, {0xE9}},
                                           RefilledSlotCase{"\xC3\xA9", 20, "\xC3\xA9", 20, {0xE9}},
                                           RefilledSlotCase{"abcdefgh", 4, "abcd", 4, {'a', 'b', 'c', 'd'}},
                                           RefilledSlotCase{"abcd", 4, "abcdefgh", 4, {'a', 'b', 'c', 'd'}},
                                           RefilledSlotCase{
                                               "abcdefgh", 20, "abcdefgh", 20, {'a', 'b', 'c', 'd', 'e', 'f'}},
                                           RefilledSlotCase{"ab", 20, "ab", 0, {}}));

// A text changed through its pointer is read again from the bytes of the next message.
TEST(ScpStringTable, SlotChangedByItsReaderIsFilledAgain)
{
    SCP::ScpUnicodeStringTable table;
    ASSERT_EQ(table.initialize(1, 8), 0u);
    ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>("OK"), 2, 8), 0u);
    ASSERT_NE(table.at(0), nullptr);
    // Changes the stored text behind the table's back. The same bytes follow, so a table that
    // skipped decoding because the bytes had not changed would return an empty text.
    table.at(0)->clear();
    ASSERT_EQ(table.clear(), 0u);
    ASSERT_EQ(table.appendUtf8(reinterpret_cast<const u8*>("OK"), 2, 8), 0u);
    EXPECT_EQ(scptest::utf8(table.at(0)), "OK");
}

} // namespace
