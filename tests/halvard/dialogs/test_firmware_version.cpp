// Firmware versions compared number by number.
#include "dialogs/FirmwareVersion.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// One comparison: whether text counts as at least version least. The rows are passed as Latin-1
// strings, so a malformed version reaches the function exactly as it is written in the table.
struct VersionCase {
    const char* text;
    const char* least;
    bool atLeast;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c)
{
    return out << '"' << c.text << "\" >= \"" << c.least << '"';
}

class FirmwareVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(FirmwareVersion, ComparesNumberByNumber)
{
    EXPECT_EQ(
        Hlvd::isFirmwareVersionAtLeast(QString::fromLatin1(GetParam().text), QString::fromLatin1(GetParam().least)),
        GetParam().atLeast);
}

// Compared as text, "3.9.0" would beat "3.12.0" because '9' sorts after '1'; by number 9 < 12, so
// it is older. Missing parts count as zero, which makes "3.12" equal to "3.12.0". A malformed text
// gives false even where its digits would suffice, as in "3.12.0a", and so does a number too large
// for 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareVersion,
                         testing::Values(VersionCase{"3.9.0", "3.12.0", false}, VersionCase{"3.11.9", "3.12.0", false},
                                         VersionCase{"3.12.0", "3.12.0", true}, VersionCase{"3.12.1", "3.12.0", true},
                                         VersionCase{"3.13", "3.12.0", true}, VersionCase{"3.12", "3.12.0", true},
                                         VersionCase{"10.0.0", "3.12.0", true}, VersionCase{"4", "3.12.0", true},
                                         VersionCase{"", "3.12.0", false}, VersionCase{"3.12.0a", "3.12.0", false},
                                         VersionCase{"3..12", "3.12.0", false}, VersionCase{"v3.12.0", "3.12.0", false},
                                         VersionCase{" 3.12.0", "3.12.0", false},
                                         VersionCase{"3.12.0.", "3.12.0", false},
                                         VersionCase{"99999999999.0.0", "3.12.0", false}));

} // namespace
