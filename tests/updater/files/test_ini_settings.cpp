// "update.ini" as written by hand in Shift-JIS (made with iconv): defaults, the Japanese path
// whose characters end in the byte 0x5C, and the number and MAC address forms.
#include "files/IniSettings.h"

#include "TempDir.h"
#include "TestProcess.h"
#include "RowNames.h"

#include <gtest/gtest.h>

namespace {

// Writes the UTF-8 text as Shift-JIS; the file's path.
std::string writeShiftJis(const testsupport::TempDir& dir, const std::string& utf8)
{
    // The text goes to iconv on standard input, and the converted bytes come back in out.
    const testsupport::ProcessResult converted =
        testsupport::runProcess({"iconv", "-f", "UTF-8", "-t", "SHIFT_JIS"}, utf8);
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // string; a failed conversion is reported, and the helper goes on.
    EXPECT_EQ(0, converted.exitCode) << converted.err;
    const std::string path = dir.file("update.ini");
    EXPECT_TRUE(testsupport::writeFile(path, converted.out));
    return path;
}

TEST(IniSettings, MissingFileGivesTheDefaults)
{
    testsupport::TempDir dir;
    // The path lies in an empty folder and is never written, so all four getters have to fall back
    // to their defaults. For the MAC address that is six 0xFF bytes, the Ethernet broadcast
    // address.
    IniSettings settings(QString::fromStdString(dir.file("update.ini")));
    EXPECT_EQ("", settings.getProgrmFilePath());
    EXPECT_EQ("192.168.0.2", settings.getTargetIPAddress());
    EXPECT_EQ(12302u, settings.getTargetPortNumber());
    EXPECT_EQ(QByteArray(6, '\xFF'), settings.getTargetMACAddress());
}

TEST(IniSettings, ShiftJisPathWithBackslashTrailBytesIsReadWhole)
{
    testsupport::TempDir dir;
    // In Shift-JIS 表, ソ, 十 and 能 all end in 0x5C. A reader that took this byte for an escape would
    // damage the name, and one that split lists would cut it at the comma. The comment line, the
    // CRLF ends and the spaces around the equals sign must not disturb the values either.
    const std::string path = writeShiftJis(dir, "; target rack\r\n[UPDATE]\r\nPROGRAM=表示/ソフト,十能.bin\r\n"
                                                "IPaddress = 127.0.0.2\r\nPortNumber=12302\r\n"
                                                "MACaddress=00-a0-DE-1-2-3\r\n");
    IniSettings settings(QString::fromStdString(path));
    EXPECT_EQ(QString::fromUtf8("表示/ソフト,十能.bin"), settings.getProgrmFilePath());
    EXPECT_EQ("127.0.0.2", settings.getTargetIPAddress());
    EXPECT_EQ(12302u, settings.getTargetPortNumber());
    // The explicit length is needed because the first byte is zero.
    EXPECT_EQ(QByteArray("\x00\xA0\xDE\x01\x02\x03", 6), settings.getTargetMACAddress());
}

TEST(IniSettings, QuotedValueAndOtherGroupsAreKeptApart)
{
    testsupport::TempDir dir;
    // PROGRAM stands in both groups, and only the one under UPDATE may count. The quotes go, the
    // space inside them stays.
    const std::string path = writeShiftJis(dir, "[OTHER]\nPROGRAM=wrong.bin\n[UPDATE]\nPROGRAM=\"表 a.bin\"\n");
    IniSettings settings(QString::fromStdString(path));
    EXPECT_EQ(QString::fromUtf8("表 a.bin"), settings.getProgrmFilePath());
}

// macBytes may have any length: one byte comes out for each part of the text, not always six.
struct ValueCase {
    const char* port;
    quint32 portValue;
    const char* mac;
    QByteArray macBytes;
};

void PrintTo(const ValueCase& row, std::ostream* out)
{
    *out << "port " << testsupport::rowText(row.port) << " mac " << testsupport::rowText(row.mac);
}

class IniValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValues, AreTakenWithoutRangeChecks)
{
    testsupport::TempDir dir;
    const std::string path = writeShiftJis(dir, std::string("[UPDATE]\nPortNumber=") + GetParam().port +
                                                    "\nMACaddress=" + GetParam().mac + "\n");
    IniSettings settings(QString::fromStdString(path));
    EXPECT_EQ(GetParam().portValue, settings.getTargetPortNumber());
    EXPECT_EQ(GetParam().macBytes, settings.getTargetMACAddress());
}

// A part that is no hex number gives 0, as zz and the empty part of 00--11 do. Larger numbers keep
// their low byte: 100 gives 00 and 1ff gives FF. Without separators 00a0de010203 is one part too
// large to convert, so it gives a single 00, not 03. The port abc becomes 0, and 70000 stays as it
// is.
INSTANTIATE_TEST_SUITE_P(Forms, IniValues,
                         ::testing::Values(ValueCase{"abc", 0, "00--11", QByteArray("\x00\x00\x11", 3)},
                                           ValueCase{"70000", 70000, "00a0de010203", QByteArray(1, '\0')},
                                           ValueCase{"1", 1, "100-1ff", QByteArray("\x00\xFF", 2)},
                                           ValueCase{"12302", 12302, "00-11", QByteArray("\x00\x11", 2)},
                                           ValueCase{"2", 2, "zz-1-2-3-4-5",
                                                     QByteArray("\x00\x01\x02\x03\x04\x05", 6)}));

} // namespace
