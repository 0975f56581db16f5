// The worker thread end to end against the python3 rack: the command sequences of connect and
// update, images in pieces and whole, and every way a rack can spoil an answer.
#include "worker/Updater.h"

#include "../support/PacketRack.h"
#include "../support/TestImages.h"
#include "QtTestLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

using updatertest::image;

// The members outlive each test body, so an Updater made in the body is gone before the file it
// points to. Tests declare the rack ahead of the updater, which therefore also ends first.
class UpdaterRun : public ::testing::Test {
protected:
    void SetUp() override { qttest::ensureApplication(); }

    // Runs one command against the rack and returns the message codes.
    std::vector<int> run(Updater& updater, COMMAND_TYPE command, int timeoutMs = 60000)
    {
        // Emptied per run, so a connect followed by an update in one test returns the update's
        // codes alone.
        codes.clear();
        percents.clear();
        bool completed = false;
        // The connections end with this object. A second run on the same updater thus records each
        // code once, and no slot outlives the local flag it writes. As the shared receiver it also
        // keeps order: codes sent before commandCompleted are stored before the flag turns true.
        QObject context;
        QObject::connect(&updater, &Updater::sendMessage, &context, [this](uint16_t code) { codes.push_back(code); });
        QObject::connect(&updater, &Updater::progress, &context, [this](uint32_t p) { percents.push_back(p); });
        QObject::connect(&updater, &Updater::commandCompleted, &context, [&completed] { completed = true; });
        updater.execCommand(command);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(qttest::spinUntil([&] { return completed; }, timeoutMs));
        // The completion signal can arrive while the thread is still finishing. Waiting here lets
        // the next execCommand find it ended.
        updater.wait();
        return codes;
    }

    // An update file loaded from an image made here.
    void loadImage(size_t size, size_t length, const std::string& product, bool boot)
    {
        // The trailer is counted back from length, not from size: image() puts the version at
        // length - 245 and the product at length - 225. With size 0x200000 and length 0xE0000 it
        // therefore lies well inside the file.
        ASSERT_TRUE(testsupport::writeFile(work.file("image.bin"), image(size, length, product)));
        ASSERT_TRUE(file.load(QString::fromStdString(work.file("image.bin")), boot));
    }

    testsupport::TempDir work;
    UpdateFile file;
    std::vector<int> codes;
    std::vector<uint32_t> percents;
};

// Port 0 leaves the choice to the rack, whose READY line carries the real number. A rack that did
// not start leaves rack.port at 0, hence the first check.
TEST_F(UpdaterRun, ConnectReadsNameAndVersionAndReleasesBoth)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series");
    ASSERT_NE(0, rack.port);
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    EXPECT_EQ(std::vector<int>{21}, run(updater, COMMAND_CONNECT));
    EXPECT_EQ("L-Series", updater.deviceName());
    EXPECT_EQ("V2.01a", updater.versionText());
    // 1 and 2 take the route and the control authority, 9 reads the device name, 8 the version,
    // and 4 and 13 release what was taken. A later update goes through 1, 2, 4 and 13 again.
    EXPECT_EQ((std::vector<int>{1, 2, 9, 8, 4, 13}), rack.commands());
    // Over loopback the own MAC address is ff x 6, so the control request is the example frame.
    const QString example = "c0002b0000ffffffffffffffffffffffff00000000001200000000000200800000000002000185000101010"
                            "31026c0";
    // Index 1 is the second frame, after the route request. at() throws when fewer frames were
    // logged, which fails the test instead of reading past the end.
    EXPECT_EQ(example, rack.events("frame").at(1).value("raw").toString());
    for (const QJsonObject& packet : rack.events("packet"))
        EXPECT_TRUE(packet.value("sums_ok").toBool());
}

// This update runs without a connect before it. Of the 0x200000 bytes in the file only the first
// 0xE0000 are sent, and the single write gives a single progress report of 100.
TEST_F(UpdaterRun, BootImageGoesAsOneWrite)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series");
    loadImage(0x200000, 0xE0000, "L-Series", true);
    Updater updater(UPDATE_MODE_BOOT);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    updater.setUpdateFile(&file);
    EXPECT_EQ(std::vector<int>{22}, run(updater, COMMAND_UPDATE));
    EXPECT_EQ((std::vector<int>{1, 2, 5, 6, 4, 13}), rack.commands());
    EXPECT_EQ(QStringList{"FIRM:BOOT"}, rack.writes());
    EXPECT_EQ(image(0x200000, 0xE0000, "L-Series").substr(0, 0xE0000), rack.written("FIRM:BOOT"));
    EXPECT_EQ(std::vector<uint32_t>{100}, percents);
}

// The first piece has 0x10F010 bytes and the other five 0x100000 each, which adds up to 0x60F010.
// The last 0xF0FF0 bytes of the file are not sent.
TEST_F(UpdaterRun, LargeImageGoesInSixPiecesToAnLSeriesRack)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series");
    loadImage(0x700000, 0x60F010, "L-Series", false);
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    updater.setUpdateFile(&file);
    ASSERT_EQ(std::vector<int>{21}, run(updater, COMMAND_CONNECT));
    EXPECT_EQ(std::vector<int>{22}, run(updater, COMMAND_UPDATE, 90000));
    const QStringList names{"FIRM:PROG00", "FIRM:PROG01", "FIRM:PROG02", "FIRM:PROG03", "FIRM:PROG04", "FIRM:PROG05"};
    // ASSERT, because the loop below compares piece by piece and is of use only when the six names
    // are right.
    ASSERT_EQ(names, rack.writes());
    const std::string whole = image(0x700000, 0x60F010, "L-Series");
    const size_t offsets[] = {0, 0x10F010, 0x20F010, 0x30F010, 0x40F010, 0x50F010, 0x60F010};
    // Seven offsets bound six pieces: i = 5 compares 0x50F010 up to 0x60F010. Comparing inside
    // EXPECT_TRUE keeps a failure from printing megabytes; the streamed i tells which piece
    // differs.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(whole.substr(offsets[i], offsets[i + 1] - offsets[i]) == rack.written(names[i])) << i;
    // The pieces fill 0 to about 70 percent, then 100; the releases after it report by the last
    // piece's formula (the dialog's bar never moves back).
    const auto hundred = std::find(percents.begin(), percents.end(), 100u);
    // Both checks guard the lines below: 100 must have been reported, and something before it, or
    // hundred - 1 and the maximum of the range would be invalid.
    ASSERT_NE(percents.end(), hundred);
    ASSERT_NE(percents.begin(), hundred);
    EXPECT_GE(*(hundred - 1), 69u);
    EXPECT_LE(*std::max_element(percents.begin(), hundred), 71u);
}

// The first piece ends at 0x10F010 and the second starts at 0x18F010, so 0x80000 bytes between
// them are left out; 0x18F010 + 0x80000 is the read length 0x20F010. A second piece taken from
// 0x10F010 would fail, since the pattern there differs by 128 in each byte.
TEST_F(UpdaterRun, ThreeMegabyteImageOnAnHSeriesRackLeavesTheGap)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "H-Series");
    loadImage(0x300000, 0x20F010, "H-Series", false);
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    updater.setUpdateFile(&file);
    ASSERT_EQ(std::vector<int>{21}, run(updater, COMMAND_CONNECT));
    EXPECT_EQ(std::vector<int>{22}, run(updater, COMMAND_UPDATE));
    ASSERT_EQ((QStringList{"FIRM:PROG00", "FIRM:PROG01"}), rack.writes());
    const std::string whole = image(0x300000, 0x20F010, "H-Series");
    EXPECT_TRUE(whole.substr(0, 0x10F010) == rack.written("FIRM:PROG00"));
    EXPECT_TRUE(whole.substr(0x18F010, 0x80000) == rack.written("FIRM:PROG01"));
}

TEST_F(UpdaterRun, ImageAnHSeriesRackWouldTakeOnlyPartlyIsNotSent)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "H-Series");
    loadImage(0x700000, 0x60F010, "H-Series", false);
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    updater.setUpdateFile(&file);
    ASSERT_EQ(std::vector<int>{21}, run(updater, COMMAND_CONNECT));
    EXPECT_EQ(std::vector<int>{6}, run(updater, COMMAND_UPDATE));
    EXPECT_TRUE(rack.writes().isEmpty());
    const std::vector<int> commands = rack.commands();
    // The first six commands belong to the connect (1, 2, 9, 8, 4, 13). The update then takes
    // route and control and releases them, with neither the changeover (5) nor a write (6)
    // between.
    EXPECT_EQ((std::vector<int>{1, 2, 4, 13}), std::vector<int>(commands.begin() + 6, commands.end()));
}

// One row of the answer table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct AnswerCase {
    const char* name;
    // Each entry reads "command=behaviour" and reaches the rack after its own --answer; commands
    // not listed get the rack's usual answer.
    std::vector<std::string> answers;
    COMMAND_TYPE command;
    std::vector<int> codes;
    std::vector<int> commands; // what the rack received
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase; without it a failure would show the row as raw bytes.
void PrintTo(const AnswerCase& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from UpdaterRun.
class UpdaterAnswer : public UpdaterRun, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdaterAnswer, GivesItsMessageCodes)
{
    const AnswerCase& c = GetParam();
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series", c.answers);
    // An image of this length goes out as one write, so an update row has at most one 6 in its
    // commands. Connect rows load it too but do not send it.
    loadImage(0x200000, 0x10F010, "L-Series", false);
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    updater.setUpdateFile(&file);
    EXPECT_EQ(c.codes, run(updater, c.command));
    EXPECT_EQ(c.commands, rack.commands());
}

// A failure at 1 or 2 ends the run without release packets, while a failure after them still sends
// 4 and 13 if the link is alive. In NotUpdateMode, for example, 5 is answered with 0x800000FF:
// codes 20 and 13 follow, then 4 and 13 go out. The last list holds packets the rack received
// whole, so the dropped write leaves no 6.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdaterAnswer,
    ::testing::Values(
        AnswerCase{"RouteRefused", {"1=refuse"}, COMMAND_CONNECT, {19}, {1}},
        AnswerCase{"RouteNegative", {"1=result:0x80000001"}, COMMAND_CONNECT, {9, 9}, {1}},
        AnswerCase{"ControlNegative", {"2=result:0x80000001"}, COMMAND_CONNECT, {10, 10}, {1, 2}},
        AnswerCase{"NotUpdateMode", {"5=result:0x800000FF"}, COMMAND_UPDATE, {20, 13}, {1, 2, 5, 4, 13}},
        AnswerCase{"WriteMismatch", {"6=result:0x8000020A"}, COMMAND_UPDATE, {17, 14, 6}, {1, 2, 5, 6, 4, 13}},
        AnswerCase{"NegativeNumbered3", {"9=numbered:3:0x80000000"}, COMMAND_CONNECT, {18, 16}, {1, 2, 9, 4, 13}},
        AnswerCase{"PositiveNumbered3", {"9=numbered:3:5"}, COMMAND_CONNECT, {21}, {1, 2, 9, 8, 4, 13}},
        AnswerCase{"FloodWithoutFrameEnd", {"2=flood"}, COMMAND_CONNECT, {10}, {1, 2}},
        AnswerCase{"ReleaseRefused", {"4=refuse"}, COMMAND_CONNECT, {21, 19}, {1, 2, 9, 8, 4, 13}},
        // The rack goes away during the write: nothing can be released, the write's advice
        // ("Please power off and power on.") is the last message.
        AnswerCase{"RackDropsDuringTheWrite", {"6=drop"}, COMMAND_UPDATE, {14, 6}, {1, 2, 5}},
        // A release refused after a failed write: the write's message comes again last.
        AnswerCase{"ReleaseRefusedAfterAFailedWrite",
                   {"6=result:0x80000001", "4=refuse"},
                   COMMAND_UPDATE,
                   {14, 14, 6, 19, 6},
                   {1, 2, 5, 6, 4, 13}}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// Unlike a negative answer, which gives two codes, no answer gives the name step's 16 alone, and
// the releases still go out. The updater has to give up by itself within the 60 seconds that run()
// allows.
TEST_F(UpdaterRun, SilentRackGivesTheStepsCodeOnce)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series", {"9=silence"});
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", static_cast<unsigned>(rack.port), Updater::defaultMacAddress);
    EXPECT_EQ(std::vector<int>{16}, run(updater, COMMAND_CONNECT));
    EXPECT_EQ((std::vector<int>{1, 2, 9, 4, 13}), rack.commands());
}

struct TargetCase {
    const char* name;
    unsigned port; // 0: the rack's own
    QByteArray mac;
};

void PrintTo(const TargetCase& row, std::ostream* out)
{
    *out << row.name;
}

class UpdaterTarget : public UpdaterRun, public ::testing::WithParamInterface<TargetCase> {};

// The rack's log must hold no connection at all, which tells this refusal from a failed connect:
// the code is 1 in both cases.
TEST_P(UpdaterTarget, UnusableSettingIsRefusedBeforeConnecting)
{
    updatertest::PacketRack rack("127.0.0.1", 0, "L-Series");
    Updater updater(UPDATE_MODE_PROGRAM);
    // A row with port 0 uses the rack's real port, so its MAC address is the only unusable
    // setting.
    const unsigned port = GetParam().port != 0 ? GetParam().port : static_cast<unsigned>(rack.port);
    updater.setTarget("127.0.0.1", port, GetParam().mac);
    EXPECT_EQ(std::vector<int>{1}, run(updater, COMMAND_CONNECT));
    EXPECT_TRUE(rack.events("connected").empty());
}

// 70000 is above 65535 and would become 4464 if cut to 16 bits. The MAC bytes need their explicit
// length, as the first one is zero and would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(Settings, UpdaterTarget,
                         ::testing::Values(TargetCase{"PortAbove16Bits", 70000, Updater::defaultMacAddress},
                                           TargetCase{"TwoByteMac", 0, QByteArray("\x00\x11", 2)}),
                         [](const ::testing::TestParamInfo<TargetCase>& param) {
                             return std::string(param.param.name);
                         });

// No rack is started; the test relies on nothing listening on port 1 of the loopback address.
TEST_F(UpdaterRun, ClosedPortGivesCode1)
{
    Updater updater(UPDATE_MODE_PROGRAM);
    updater.setTarget("127.0.0.1", 1, Updater::defaultMacAddress);
    EXPECT_EQ(std::vector<int>{1}, run(updater, COMMAND_CONNECT));
}

} // namespace
