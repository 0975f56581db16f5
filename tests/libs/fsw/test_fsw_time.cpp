// File times set and read through fsw agree with `stat` and `date` in several time zones. Each
// test sets TZ for this process (and so for the programs it runs).
#include "fsw/fsw.h"

#include "TempDir.h"
#include "TestProcess.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/time.h>

using testsupport::runProcess;
using testsupport::TempDir;

namespace {

// Checks fsw's time functions once per zone row, taking the expected values from the system's date
// and stat programs instead of computing them here. SetUp puts the row's zone into TZ before the
// calls under test and makes a new file to stamp. Times go in as local time and are read back as
// UTC, so the expected read-back values come from `date -u`. Both sides are compared as text,
// which needs fieldsText and the format given to date to have the same layout.
struct ZoneCase {
    const char* name;
    const char* zone;
    T_FSW_DATETIME local; // a local date and time in that zone
};

void PrintTo(const ZoneCase& row, std::ostream* out)
{
    *out << row.name;
}

// Drops the line end that the programs print, so "0 5\n" becomes "0 5". The empty check must come
// first, as back() on an empty string is undefined.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Uses EXPECT because ASSERT can only return from a void function; after a failure the test goes
// on with whatever was printed.
std::string run(const std::vector<std::string>& argv)
{
    testsupport::ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    return trimmed(result.out);
}

// Gives the form that `date -d` parses, such as "2023-07-15 14:30:45".
std::string dateText(const T_FSW_DATETIME& dt)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second);
    return text;
}

// Matches date's "+%Y %m %d %H %M %S", zero padding included, such as "1970 01 01 00 00 00".
std::string fieldsText(const T_FSW_DATETIME& dt)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u %02u %02u %02u %02u %02u", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second);
    return text;
}

class FswTimeZone : public ::testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setenv("TZ", GetParam().zone, 1), 0);
        // Makes the C library in this process take up the new TZ; child programs read it from the
        // environment they inherit.
        tzset();
        file_ = dir_.file("stamped");
        ASSERT_TRUE(testsupport::writeFile(file_, "x"));
    }

    // Seconds since 1970 of the row's local time, as `date` reads it in the zone.
    std::string epochOfLocal() { return run({"date", "-d", dateText(GetParam().local), "+%s"}); }

    TempDir dir_;
    std::string file_;
};

} // namespace

TEST_P(FswTimeZone, TimeStampSetAsLocalTimeAgreesWithDateAndStat)
{
    ASSERT_EQ(fsw_setTimeStamp(&GetParam().local, file_.c_str()), FSW_OK);
    // In the TokyoBefore1970Utc row this is "-1", one second before the epoch. mktime returns that
    // same value for an error, so the row checks that a valid time is not taken for a failure.
    std::string epoch = epochOfLocal();
    EXPECT_EQ(run({"stat", "-c", "%X %Y", file_}), epoch + " " + epoch);
}

TEST_P(FswTimeZone, TimeStampReadsBackInUtc)
{
    ASSERT_EQ(fsw_setTimeStamp(&GetParam().local, file_.c_str()), FSW_OK);
    T_FSW_DATETIME modified{};
    ASSERT_EQ(fsw_getTimeStamp(&modified, file_.c_str()), FSW_OK);
    std::string epoch = run({"stat", "-c", "%Y", file_});
    EXPECT_EQ(fieldsText(modified), run({"date", "-u", "-d", "@" + epoch, "+%Y %m %d %H %M %S"}));
}

TEST_P(FswTimeZone, DateTimeSetsAccessAndModificationTimes)
{
    // A missing access record stands for 1970-01-01 00:00:00 UTC.
    ASSERT_EQ(fsw_setDateTime(nullptr, nullptr, &GetParam().local, file_.c_str()), FSW_OK);
    EXPECT_EQ(run({"stat", "-c", "%X %Y", file_}), "0 " + epochOfLocal());

    T_FSW_DATETIME changed{};
    T_FSW_DATETIME accessed{};
    T_FSW_DATETIME modified{};
    ASSERT_EQ(fsw_getDateTime(&changed, &accessed, &modified, file_.c_str()), FSW_OK);
    // The kernel sets the change time itself, so its expected value can only be read from the
    // file. One stat call fetches all three times.
    std::istringstream times(run({"stat", "-c", "%Z %X %Y", file_}));
    std::string changeEpoch, accessEpoch, modifyEpoch;
    times >> changeEpoch >> accessEpoch >> modifyEpoch;
    const char* format = "+%Y %m %d %H %M %S";
    EXPECT_EQ(fieldsText(changed), run({"date", "-u", "-d", "@" + changeEpoch, format}));
    EXPECT_EQ(fieldsText(accessed), "1970 01 01 00 00 00");
    EXPECT_EQ(fieldsText(modified), run({"date", "-u", "-d", "@" + modifyEpoch, format}));
}

TEST_P(FswTimeZone, ConversionsBetweenLocalTimeAndUtcAgreeWithDate)
{
    std::string epoch = epochOfLocal();
    T_FSW_DATETIME utc{};
    ASSERT_EQ(oswrap_LocalTimetoUTC(&utc, &GetParam().local), 0u);
    EXPECT_EQ(fieldsText(utc), run({"date", "-u", "-d", "@" + epoch, "+%Y %m %d %H %M %S"}));
    T_FSW_DATETIME local{};
    // Converts the UTC result back, so the round trip must give the row's own fields again.
    ASSERT_EQ(oswrap_UTCtoLocalTime(&local, &utc), 0u);
    EXPECT_EQ(fieldsText(local), fieldsText(GetParam().local));
    EXPECT_EQ(oswrap_UTCtoLocalTime(nullptr, &utc), 0x80000000u);
    EXPECT_EQ(oswrap_LocalTimetoUTC(&utc, nullptr), 0x80000000u);
}

// In a POSIX zone text the offset is what is added to local time to get UTC, so "JST-9" lies nine
// hours ahead: 14:30:45 there is 05:30:45 UTC. The two Berlin rows differ in summer time: 14:30:45
// is 12:30:45 UTC in July and 13:30:45 in January.
INSTANTIATE_TEST_SUITE_P(Zones, FswTimeZone,
                         ::testing::Values(ZoneCase{"Utc", "UTC", {2023, 7, 15, 14, 30, 45}},
                                           ZoneCase{"BerlinSummer", "Europe/Berlin", {2023, 7, 15, 14, 30, 45}},
                                           ZoneCase{"BerlinWinter", "Europe/Berlin", {2023, 1, 15, 14, 30, 45}},
                                           ZoneCase{"Tokyo", "JST-9", {2023, 7, 15, 14, 30, 45}},
                                           ZoneCase{"TokyoBefore1970Utc", "JST-9", {1970, 1, 1, 8, 59, 59}}),
                         [](const ::testing::TestParamInfo<ZoneCase>& testInfo) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(testInfo.param.name);
                         });
