// The updater as delivered: start-up in either mode, its settings file, archives and their unpack
// folder, connect and update end to end against the python3 rack on 127.0.0.2:12302, and the
// About dialog with the legal notices.
#include "ProgramRig.h"
#include "RowNames.h"

#include <QRegularExpression>

namespace {

using updatertest::image;

// Plain tests need a fixture name of their own here, because the parameterized suites below derive
// separately from the same rig.
class Program : public updatertest::ProgramRig {};

// The distinct unpack folders among home entries.
QStringList unpackFolders(QStringList entries)
{
    // The list is a copy, so filtering leaves the caller's lines alone. The same folder can turn
    // up in several HOME lines; without removing duplicates a count of folders would really be a
    // count of listings.
    entries = entries.filter("HlvdMBDFOut");
    entries.removeDuplicates();
    return entries;
}

TEST_F(Program, StartsWithTheDefaultsWithoutSettings)
{
    // No settings file and no archive are written first, so every value checked below is a
    // built-in default and the file field stays empty.
    run({"program", "select-cancel", "connect"});
    EXPECT_EQ("Update Program V1.0.0", state("title"));
    EXPECT_EQ("192.168.0.2", state("ip"));
    EXPECT_EQ("12302", state("port"));
    EXPECT_EQ("", state("file"));
    // The default rack is on no network of the test's namespace.
    EXPECT_EQ(updatertest::kCode1, state("message"));
    // A failed connect gives Select and Connect back to the user, while Update stays off because
    // no rack was reached.
    EXPECT_EQ("1", state("select"));
    EXPECT_EQ("1", state("connect"));
    EXPECT_EQ("0", state("update"));
}

TEST_F(Program, ShiftJisSettingsReachTheRack)
{
    // The rack must be up before run, since connect is tried during that call.
    updatertest::PacketRack rack("127.0.0.2", 12302, "L-Series");
    // The settings below name port 12302 literally, so a rack that got another port would make the
    // later checks meaningless.
    ASSERT_EQ(12302, rack.port);
    // The folder has to exist before the archive can be written into it. Both 表 and ソ end in the
    // byte 0x5C in Shift-JIS, which is the backslash in ASCII.
    mkdir(bin("表示").c_str(), 0755);
    writeArchive(bin("表示/ソフト.bin"), "HlvdIlmar-A", image(0x200000, 0x10F010, "L-Series"));
    writeIni("[UPDATE]\r\nPROGRAM=表示/ソフト.bin\r\nIPaddress=127.0.0.2\r\nPortNumber=12302\r\n"
             "MACaddress=00-a0-DE-1-2-3\r\n");
    run({"program", "select-cancel", "connect"});
    EXPECT_EQ(QString::fromStdString(bin("表示/ソフト.bin")), state("file"));
    EXPECT_EQ("127.0.0.2", state("ip"));
    EXPECT_EQ("12302", state("port"));
    // The archive's product HlvdIlmar-A is shown without its first four characters.
    EXPECT_EQ("Ilmar-A", state("product"));
    EXPECT_EQ("V2.01A", state("version"));
    EXPECT_EQ(updatertest::kConnected, state("message"));
    EXPECT_EQ("L-Series", state("target"));
    // The rack's version keeps its small letter, while the file's version above is shown with a
    // capital.
    EXPECT_EQ("V2.01a", state("targetVersion"));
    EXPECT_EQ("1", state("update"));
    const std::vector<QJsonObject> frames = rack.events("frame");
    // This has to be an ASSERT on the count: over an empty list the loop below would pass without
    // checking anything.
    ASSERT_EQ(6u, frames.size());
    // The setting 00-a0-DE-1-2-3 has one-digit parts and mixed case; each part is one byte, so
    // 1-2-3 becomes 010203.
    for (const QJsonObject& frame : frames)
        EXPECT_EQ("00a0de010203", frame.value("target").toString());
}

struct SettingCase {
    const char* name;
    const char* ini;
};

void PrintTo(const SettingCase& row, std::ostream* out)
{
    *out << row.name;
}

// Each row starts the program with settings that can be read but not used for a connection.
class UnusableSetting : public updatertest::ProgramRig, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(UnusableSetting, NeverReachesTheRack)
{
    updatertest::PacketRack rack("127.0.0.2", 12302, "L-Series");
    writeIni(GetParam().ini);
    run({"program", "select-cancel", "connect"});
    // The message alone would not prove the point, because a failed connection gives the same
    // text. The rack's own event list shows that nothing arrived.
    EXPECT_EQ(updatertest::kCode1, state("message"));
    EXPECT_TRUE(rack.events("connected").empty());
}

// Each row spoils one value and leaves the rest right. IniSettings hands on both without a range
// check: 70000 does not fit the 16 bits of a port, and 00-11 gives two bytes where a MAC address
// has six.
INSTANTIATE_TEST_SUITE_P(
    Settings, UnusableSetting,
    ::testing::Values(SettingCase{"Port70000", "[UPDATE]\nIPaddress=127.0.0.2\nPortNumber=70000\n"},
                      SettingCase{"TwoPartMac", "[UPDATE]\nIPaddress=127.0.0.2\nPortNumber=12302\nMACaddress=00-11\n"}),
    [](const ::testing::TestParamInfo<SettingCase>& param) { return std::string(param.param.name); });

TEST_F(Program, UpdateWritesTheArchivesImageInPieces)
{
    updatertest::PacketRack rack("127.0.0.2", 12302, "L-Series");
    const std::string whole = image(0x700000, 0x60F010, "L-Series");
    writeArchive(bin("ilmar.bin"), "HlvdIlmar-A", whole);
    // The bare image is kept beside the archive, so the expected pieces can be cut from it without
    // going through the program's own unpacking.
    ASSERT_TRUE(testsupport::writeFile(work.file("image.bin"), whole));
    writeIni("[UPDATE]\nIPaddress=127.0.0.2\n");
    run({"program", "select-cancel", "connect", "update"});
    EXPECT_EQ(QString::fromStdString(bin("ilmar.bin")), state("file"));
    EXPECT_EQ(updatertest::kCompleted, state("message"));
    EXPECT_EQ("100", state("progress"));
    EXPECT_EQ("0", state("update"));
    EXPECT_EQ("1", state("connect"));
    // HOME lines taken while the window is open must show one unpack folder, however often it was
    // listed.
    EXPECT_EQ(1, unpackFolders(lines("HOME")).size()) << lines("HOME").join(",").toStdString();

    // The control request over loopback (own MAC ff x 6, target MAC by default ff x 6).
    EXPECT_EQ("c0002b0000ffffffffffffffffffffffff000000000012000000000002008000000000020001850001010103"
              "1026c0",
              rack.events("frame").at(1).value("raw").toString());
    ASSERT_EQ((QStringList{"FIRM:PROG00", "FIRM:PROG01", "FIRM:PROG02", "FIRM:PROG03", "FIRM:PROG04", "FIRM:PROG05"}),
              rack.writes());
    // The first piece is 0x10F010 bytes and the next five are 0x100000 each: 0x10F010 + 5 *
    // 0x100000 = 0x60F010, the read length. The rest of the 0x700000 image is not sent. Seven
    // offsets bound six pieces.
    const long offsets[] = {0, 0x10F010, 0x20F010, 0x30F010, 0x40F010, 0x50F010, 0x60F010};
    for (int i = 0; i < 6; ++i) {
        const std::string slice = work.file("slice" + std::to_string(i));
        // The two iflag values make dd count skip and count in bytes instead of blocks. For i = 1
        // it skips 1110032 bytes (0x10F010) and copies 1048576 (0x100000).
        ASSERT_EQ(0, testsupport::runProcess({"dd", "if=" + work.file("image.bin"), "of=" + slice,
                                              "iflag=skip_bytes,count_bytes", "skip=" + std::to_string(offsets[i]),
                                              "count=" + std::to_string(offsets[i + 1] - offsets[i]), "status=none"})
                         .exitCode);
        // cmp gives 0 only when content and length both agree, so a piece that is too short or too
        // long fails too. The rack's file names have an underscore where the write names have a
        // colon.
        EXPECT_EQ(0, testsupport::runProcess({"cmp", slice, rack.dir.file("FIRM_PROG0" + std::to_string(i))}).exitCode)
            << i;
    }
    // The unpack folder goes with the window.
    EXPECT_TRUE(testsupport::runProcess({"find", work.file("home"), "-name", "HlvdMBDFOut*"}).out.empty());
}

TEST_F(Program, BootModeSendsTheBootImageOnce)
{
    updatertest::PacketRack rack("127.0.0.2", 12302, "L-Series");
    const std::string boot = image(0x100000, 0xE0000, "L-Series");
    // Boot mode takes a bare image, not an archive as in program mode, and finds it under the
    // fixed name boot.bin.
    ASSERT_TRUE(testsupport::writeFile(bin("boot.bin"), boot));
    // No ignored.bin exists, so the run can only succeed if the PROGRAM setting plays no part in
    // boot mode.
    writeIni("[UPDATE]\nIPaddress=127.0.0.2\nPROGRAM=ignored.bin\n");
    run({"boot", "select-cancel", "connect", "update"});
    EXPECT_EQ("Update Program V1.0.0 BootMode", state("title"));
    // The name comes from the image itself and is shown whole, with no prefix taken off.
    EXPECT_EQ("L-Series", state("product"));
    EXPECT_EQ(updatertest::kCompleted, state("message"));
    EXPECT_EQ("0", state("select"));
    EXPECT_EQ(QStringList{"FIRM:BOOT"}, rack.writes());
    // Only the first 0xE0000 of the 0x100000 bytes are sent, in a single write. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing both byte strings.
    EXPECT_TRUE(boot.substr(0, 0xE0000) == rack.written("FIRM:BOOT"));
}

TEST_F(Program, BootModeWithoutBootImageEndsAtOnce)
{
    run({"boot"});
    // A BOX line holds the title and the text of a message box, joined by a bar. Comparing the
    // whole list also proves that no second box came up.
    EXPECT_EQ(QStringList{"updater|File 'boot.bin' not found!"}, lines("BOX"));
    EXPECT_EQ(QStringList{"-1"}, lines("EXIT"));
}

TEST_F(Program, EmptyProgramSettingPreloadsABinFileOfTheProgramFolder)
{
    // There is no settings file, so PROGRAM is empty and the only .bin file in the folder is
    // taken.
    writeArchive(bin("only.bin"), "HlvdTarn-A2", image(0x200000, 0x10F010, "Tarn-A2"));
    run({"program"});
    EXPECT_EQ(QString::fromStdString(bin("only.bin")), state("file"));
    EXPECT_EQ("Tarn-A2", state("product"));
    // A loaded file alone does not enable Connect. The runs in these tests that connect all do the
    // select-cancel step first.
    EXPECT_EQ("0", state("connect"));
}

struct ZoneCase {
    const char* zone;
    const char* folder;
};

void PrintTo(const ZoneCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.zone);
}

class ArchiveZone : public updatertest::ProgramRig, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ArchiveZone, UnpackFolderIsNamedInLocalTime)
{
    writeArchive(bin("stamped.bin"), "HlvdTarn-B", image(0x200000, 0x10F010, "Tarn-B"));
    // The time has to be set after the archive is written, because writing changes it. TZ=UTC
    // applies to touch alone, so the stamp is the same moment whatever zone the test machine uses.
    ASSERT_EQ(
        0,
        testsupport::runProcess({"env", "TZ=UTC", "touch", "-d", "2016-07-04 15:30:12", bin("stamped.bin")}).exitCode);
    writeIni("[UPDATE]\nPROGRAM=stamped.bin\n");
    // The zone is passed to the program only, so it is the program's own conversion to local time
    // that is tested.
    run({"program"}, {std::string("TZ=") + GetParam().zone});
    EXPECT_EQ(QStringList{GetParam().folder}, unpackFolders(lines("HOME")));
}

// Berlin is two hours ahead of UTC in July, so 15:30:12 becomes 173012 in the folder name. The
// rows keep their default index names, since a test name may not contain the slash of
// Europe/Berlin.
INSTANTIATE_TEST_SUITE_P(Zones, ArchiveZone,
                         ::testing::Values(ZoneCase{"UTC", "HlvdMBDFOut20160704153012"},
                                           ZoneCase{"Europe/Berlin", "HlvdMBDFOut20160704173012"}));

TEST_F(Program, ArchiveNameLeavingItsFolderIsRefused)
{
    // The entry ../x would land beside the unpack folder if its name were followed as it stands.
    // The entry data/main.BIN gives the archive an ordinary member as well.
    const testsupport::ProcessResult made = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/fwarchive/make_update_archive.py"),
         bin("evil.bin"), "HlvdIlmar-A", "0x56020100", "0", "0", "0", "data/", "../x=@8", "data/main.BIN=@16"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    writeIni("[UPDATE]\nPROGRAM=evil.bin\n");
    run({"program"});
    const QStringList boxes = lines("BOX");
    ASSERT_EQ(1, boxes.size());
    // Either title counts as a refusal; the test fixes only that there is one box and that it
    // reports an error.
    EXPECT_TRUE(boxes[0].startsWith("FILE READ ERROR|") || boxes[0].startsWith("FATAL ERROR|"))
        << boxes[0].toStdString();
    EXPECT_EQ("", state("version"));
    // The search covers the whole work folder, so the file is found wherever it might have been
    // written.
    EXPECT_EQ("", testsupport::runProcess({"find", work.path(), "-name", "x"}).out);
}

TEST_F(Program, AboutOpensTheLegalNotices)
{
    run({"program", "about"});
    EXPECT_EQ(QStringList{"Update Program V1.0.0"}, lines("ABOUT"));
    const std::string notices = testsupport::fileContent(work.file("Legal/readme.txt"));
    // Only the first line of the notices is compared. If the file had no line break, find would
    // give npos and substr the whole text.
    EXPECT_EQ(QStringList{QString::fromStdString(notices.substr(0, notices.find('\n')))}, lines("LEGAL"));
    EXPECT_EQ(QStringList{"open"}, lines("ABOUT-AGAIN"));
    EXPECT_EQ(QStringList{"1"}, lines("ABOUT-DONE"));
    EXPECT_TRUE(lines("BOX").isEmpty());
}

TEST_F(Program, CloseDuringAnUpdateIsRefusedButTheUnpackFolderGoes)
{
    updatertest::PacketRack rack("127.0.0.2", 12302, "L-Series");
    writeArchive(bin("ilmar.bin"), "HlvdIlmar-A", image(0x700000, 0x60F010, "L-Series"));
    writeIni("[UPDATE]\nIPaddress=127.0.0.2\n");
    // The close request comes while the update is running, so the large image with its six writes
    // is used here.
    run({"program", "select-cancel", "connect", "close-while-busy"});
    EXPECT_EQ(QStringList{"refused"}, lines("CLOSE"));
    EXPECT_EQ(updatertest::kCompleted, state("message"));
    // Only lines after the refusal matter: the unpack folder is expected to exist before it.
    // Calling lines("HOME") would mix both halves, so the raw output is cut at that line first.
    const QStringList afterClose = output.mid(output.indexOf("CLOSE refused"));
    EXPECT_TRUE(unpackFolders(afterClose.filter(QRegularExpression("^HOME "))).isEmpty());
}

} // namespace
