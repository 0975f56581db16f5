// Address texts: parsing into function, path and indices, building back, the per-rack cache and
// the channel lists of MemAddress.
#include "device/memory/AddrArchiver.h"
#include "device/memory/MemAddress.h"
#include "device/memory/MemAddressParser.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One text and the record it should give. When valid is false, the function, path and indices are
// not compared.
struct ParseCase {
    const char* name;
    const char* text;
    bool valid;
    const char* function;
    const char* path;
    std::vector<u32> indices;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Parses)
{
    const ParseCase& c = GetParam();
    MemAddrInfo info;
    const s32 result = MemAddressParser::parseStrAddr(QString::fromUtf8(c.text), info);
    // A rejected text has to return exactly the failure code; what the record then holds is left
    // open.
    if (!c.valid) {
        EXPECT_EQ(result, KLIB_E_FAIL_S32);
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(info.function, c.function);
    EXPECT_EQ(info.path, c.path);
    EXPECT_EQ(info.indices, c.indices);
}

// What a caller that keeps the parsed record observes under: the text the memory reports.
TEST_P(ParseTable, TheRecordBuildsATextThatParsesBackToIt)
{
    const ParseCase& c = GetParam();
    MemAddrInfo info;
    // Rejected texts have no record to build from, and the Parses test already covers them.
    if (MemAddressParser::parseStrAddr(QString::fromUtf8(c.text), info) < 0)
        return;
    QString text;
    // The round trip holds for the record and not for the text: "/Backup/InCh:03/HAGain:0" gives
    // indices {3, 0}, which build "/Backup/InCh:3/HAGain:0", and that parses to the same record
    // again.
    ASSERT_EQ(MemAddressParser::constructStrAddr(info, text), 0);
    MemAddrInfo again;
    ASSERT_EQ(MemAddressParser::parseStrAddr(text, again), 0) << text.toStdString();
    EXPECT_EQ(again.function, info.function);
    EXPECT_EQ(again.path, info.path);
    EXPECT_EQ(again.indices, info.indices);
    // The memory reports changes through the overload that takes separate pieces. Its text must
    // equal the one built from the record, or an observer registered under the record's text would
    // miss the report. Records without indices are left out of this comparison.
    if (!info.indices.empty()) {
        QString reported;
        ASSERT_EQ(MemAddressParser::constructStrAddr(info.function.c_str(), info.path.c_str(), info.indices.data(),
                                                     static_cast<u32>(info.indices.size()), reported),
                  0);
        EXPECT_EQ(text, reported);
    }
}

// The table fixes the parser's rules. Either each node carries an index or none does:
// "InCh:1/HAGain" fails. An index must fit 32 bits unsigned, so 4294967295 passes and 4294967296
// fails. Bad index text is rejected as soon as another node has a good one, as in
// "InCh:a/HAGain:0", but "InCh:x/HAGain:" has no usable index anywhere and parses as bare names.
// In the same way a trailing slash is refused with indices and kept in the path without them.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseTable,
    ::testing::Values(ParseCase{"ConnectionState",
                                "/DevState/devstate:0/ConnectionState:0",
                                true,
                                "DevState",
                                "devstate/ConnectionState",
                                {0, 0}},
                      ParseCase{"ChannelPattern", "/Backup/InCh:3/HAGain:0", true, "Backup", "InCh/HAGain", {3, 0}},
                      ParseCase{"FunctionAlone", "/Backup", true, "Backup", "", {}},
                      ParseCase{"NamesWithoutIndices", "/Backup/InCh/HAGain", true, "Backup", "InCh/HAGain", {}},
                      ParseCase{"LeadingZero", "/Backup/InCh:03/HAGain:0", true, "Backup", "InCh/HAGain", {3, 0}},
                      ParseCase{"LargestIndex", "/Current/Dev:4294967295", true, "Current", "Dev", {4294967295u}},
                      ParseCase{"Utf8Names", "/Backup/K\xC3\xA4nal:1", true, "Backup", "K\xC3\xA4nal", {1}},
                      ParseCase{"SlashAlone", "/", false, "", "", {}}, ParseCase{"Empty", "", false, "", "", {}},
                      ParseCase{"NoLeadingSlash", "Backup/InCh:3/HAGain:0", false, "", "", {}},
                      ParseCase{"EmptyFunction", "//InCh:3", false, "", "", {}},
                      ParseCase{"TrailingSlashWithIndices", "/Backup/InCh:3/HAGain:0/", false, "", "", {}},
                      ParseCase{"TrailingSlashWithoutIndices", "/Backup/InCh/", true, "Backup", "InCh/", {}},
                      ParseCase{"IndexTooLarge", "/Backup/InCh:4294967296/HAGain:0", false, "", "", {}},
                      ParseCase{"NegativeIndex", "/Backup/InCh:-1/HAGain:0", false, "", "", {}},
                      ParseCase{"LetterIndex", "/Backup/InCh:a/HAGain:0", false, "", "", {}},
                      ParseCase{"EmptyIndex", "/Backup/InCh:/HAGain:0", false, "", "", {}},
                      ParseCase{"SecondColon", "/Backup/InCh:1:2/HAGain:0", false, "", "", {}},
                      ParseCase{"OnlyOneNodeIndexed", "/Backup/InCh:1/HAGain", false, "", "", {}},
                      ParseCase{
                          "NoIndexAnywhereDespiteColons", "/Backup/InCh:x/HAGain:", true, "Backup", "InCh/HAGain", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& testInfo) { return std::string(testInfo.param.name); });

// Checks the text itself and not just the round trip: index 17 goes to the first node and 0 to the
// second, each written in decimal after its colon.
TEST(ConstructAddress, BuildsTheTextTheParserReadsBack)
{
    const u32 indices[] = {17, 0};
    QString text;
    ASSERT_EQ(MemAddressParser::constructStrAddr("Backup", "InCh/HAGain", indices, 2, text), 0);
    EXPECT_EQ(text, QStringLiteral("/Backup/InCh:17/HAGain:0"));

    MemAddrInfo info;
    ASSERT_EQ(MemAddressParser::parseStrAddr(text, info), 0);
    EXPECT_EQ(info.function, "Backup");
    EXPECT_EQ(info.path, "InCh/HAGain");
    EXPECT_EQ(info.indices, std::vector<u32>({17, 0}));
}

// Two nodes need two indices. With only {3} the call fails and the caller's text keeps its old
// content, so a caller can't take a half-built address for a real one.
TEST(ConstructAddress, ARecordWhoseIndicesDoNotFitItsPathLeavesTheTextAlone)
{
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(MemAddressParser::constructStrAddr(MemAddrInfo{"Backup", "InCh/HAGain", {3}}, text), KLIB_E_FAIL_S32);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    ASSERT_EQ(MemAddressParser::constructStrAddr(MemAddrInfo{"Backup", "InCh/HAGain", {3, 0}}, text), 0);
    EXPECT_EQ(text, QStringLiteral("/Backup/InCh:3/HAGain:0"));
}

// The count argument decides and not the array behind it: three indices exist, but a count of 2
// doesn't fit the three nodes of "A/B/C". A null function, path or index pointer fails in the same
// way, and one text variable passes through all four calls to show that none of them touches it.
TEST(ConstructAddress, CountMismatchAndNullPointersLeaveTheTextAlone)
{
    const u32 indices[] = {1, 2, 3};
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(MemAddressParser::constructStrAddr("Backup", "A/B/C", indices, 2, text), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemAddressParser::constructStrAddr(nullptr, "A", indices, 1, text), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemAddressParser::constructStrAddr("Backup", nullptr, indices, 1, text), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemAddressParser::constructStrAddr("Backup", "A", nullptr, 1, text), KLIB_E_FAIL_S32);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
}

// The first record under a text wins. A later registration with other content fails and changes
// nothing, and lookups return a pointer to the stored record, not a copy.
TEST(AddressCache, SecondRegistrationOfATextFailsAndKeepsTheFirst)
{
    Hlvd::AddrArchiver cache;
    const QString text = QStringLiteral("/Backup/InCh:3/HAGain:0");
    EXPECT_EQ(cache.getAddr(text), nullptr);
    ASSERT_EQ(cache.registerAddr(text, MemAddrInfo{"Backup", "InCh/HAGain", {3, 0}}), 0);
    EXPECT_EQ(cache.registerAddr(text, MemAddrInfo{"Other", "X", {9}}), KLIB_E_FAIL_S32);
    const MemAddrInfo* cached = cache.getAddr(text);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->function, "Backup");
    EXPECT_EQ(cached->indices, std::vector<u32>({3, 0}));

    // Adding another text must not relocate records already stored, because callers hold on to the
    // pointers they were given.
    EXPECT_GE(
        cache.registerAddr(QStringLiteral("/Backup/InCh:4/HAGain:0"), MemAddrInfo{"Backup", "InCh/HAGain", {4, 0}}), 0);
    EXPECT_EQ(cache.getAddr(text), cached) << "a handed-out record moved";
    // After the map is removed only the lookup is checked; the old pointer is not read again.
    EXPECT_EQ(cache.removeMap(), 0);
    EXPECT_EQ(cache.getAddr(text), nullptr);
}

// Four threads register the same 200 texts, which makes 800 attempts. Exactly 200 may succeed, one
// for each text, whichever thread gets there first.
TEST(AddressCache, ConcurrentRegistrationsKeepOneRecordPerText)
{
    Hlvd::AddrArchiver cache;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock; they are summed only
    // after the joins.
    std::vector<int> successes(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &successes, t] {
            for (u32 i = 0; i < 200; ++i) {
                const QString text = QStringLiteral("/Backup/InCh:%1/HAGain:0").arg(i);
                if (cache.registerAddr(text, MemAddrInfo{"Backup", "InCh/HAGain", {i, 0}}) == 0)
                    ++successes[t];
                // A thread that lost the race must find the winner's record at once, so the lookup
                // follows failed registrations too.
                ASSERT_NE(cache.getAddr(text), nullptr);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes[0] + successes[1] + successes[2] + successes[3], 200);
}

// A channel text and the numbers expected from it, in order.
struct ChannelCase {
    const char* name;
    const char* text;
    std::vector<u32> channels;
};

void PrintTo(const ChannelCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChannelTextTable : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelTextTable, SplitsAtColons)
{
    // The address and the channel text are held apart: splitting the channels must leave the
    // address as it was given.
    MemAddress address("/Backup/InCh/HAGain", GetParam().text);
    EXPECT_EQ(address.channels(), GetParam().channels);
    EXPECT_EQ(address.address(), "/Backup/InCh/HAGain");
}

// The number of channels is the number of colons plus one. A part that is not a number counts as 0
// and is not dropped, so "a:7" gives {0, 7}, "5::" gives {5, 0, 0} and an empty text still gives
// one channel.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelTextTable,
    ::testing::Values(ChannelCase{"ThreeNumbers", "1:2:3", {1, 2, 3}}, ChannelCase{"LetterThenSeven", "a:7", {0, 7}},
                      ChannelCase{"EmptyText", "", {0}}, ChannelCase{"EmptyParts", "5::", {5, 0, 0}}),
    [](const ::testing::TestParamInfo<ChannelCase>& testInfo) { return std::string(testInfo.param.name); });

// Setting an address replaces the channel list and doesn't append to it. The second call passes
// the same array with a count of 1, so {4, 5} becomes {4}.
TEST(MemAddressHolder, ReplacesTextAndChannels)
{
    const u32 channels[] = {4, 5};
    MemAddress address("/Current/Dev", channels, 2);
    EXPECT_EQ(address.channels(), std::vector<u32>({4, 5}));
    address.setMMSAddr("/Event/Dev", channels, 1);
    EXPECT_EQ(address.address(), "/Event/Dev");
    EXPECT_EQ(address.channels(), std::vector<u32>({4}));
    // A null pointer is accepted with a count of zero and empties the list.
    address.setChVector(nullptr, 0);
    EXPECT_TRUE(address.channels().empty());
}

} // namespace
