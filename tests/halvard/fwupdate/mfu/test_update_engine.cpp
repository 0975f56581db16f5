// The rack update engine against simulated racks on 127.0.0.2 and 127.0.0.3, port 49552, with
// Debian's rx receiving the image: the ten steps of a whole update, two rows at once, the rows
// above the task layer's terminate bit, and the rack's faults.
#include "RackRig.h"
#include "fwupdate/mfu/FirmwareUpdateManager.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using mfutest::Image;
using mfutest::SimulatedRack;

const s32 kFail = static_cast<s32>(0x80000000u);

const char* const kStepLines[] = {
    "STEP 1 : Connect ",
    "STEP 2 : Model Check",
    "STEP 3 : Version Check ",
    "STEP 4 : Protocol Check ",
    "STEP 5 : STOP! Waiting For RUN",
    "STEP 6 : Erace ",
    "STEP 7 : Transfer / Update ",
    "STEP 8 : State Check ",
    "STEP 9 : Disconnect ",
    "STEP 10 : End ",
};

using UpdateEngine = mfutest::EngineTest;
using mfutest::receivedIsPadded;

TEST_F(UpdateEngine, OneRackGoesThroughTheTenStepsIntoRx)
{
    SimulatedRack& peer = rack("127.0.0.2");
    const Image image(300 * 1024 + 17, 1);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    EXPECT_EQ(manager->startUpdate(0), kFail) << "no start before the sequence waits for it";
    ASSERT_EQ(manager->getReady(0), 0);
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 0, 20000));
    EXPECT_TRUE(log.contains("[FirmwareUpdateManager] START WAIT"));
    char version[32] = {};
    ASSERT_EQ(manager->getVersion(0, version, sizeof version), 0);
    EXPECT_STREQ(version, "V1.00");
    EXPECT_EQ(manager->getFileIsNewer(0), 1);

    ASSERT_EQ(manager->startUpdate(0), 0);
    ASSERT_EQ(reports.waitForEnd(0, 90000), MFU_CALLBACK_FINISH);
    for (const char* step : kStepLines) {
        EXPECT_TRUE(log.contains(std::string("[HlvdMfuSequence] ") + step)) << step;
    }
    EXPECT_TRUE(log.contains("[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_NONE "));
    EXPECT_GT(reports.count(MFU_CALLBACK_TRANSFER_PROGRESS, 0), 0u);
    EXPECT_EQ(manager->getTransferProgress(0), 100);
    EXPECT_EQ(manager->getSequenceError(0), 0u);
    EXPECT_TRUE(peer.waitFor("TRANSFER END 0", 5000));
    EXPECT_TRUE(peer.waitFor("CLOSED", 5000)) << "the sequence disconnects at its end";
    EXPECT_TRUE(receivedIsPadded(peer, image));
}

TEST_F(UpdateEngine, TheSameVersionStillWaitsForTheStart)
{
    rack("127.0.0.2");
    const Image image(2000, 2);
    ASSERT_EQ(add(3, "127.0.0.2", image, "V1.00"), 0);
    ASSERT_EQ(manager->getReady(3), 0);
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 3, 20000));
    EXPECT_EQ(manager->getFileIsNewer(3), 0);
    EXPECT_EQ(manager->getReady(3), kFail) << "getReady only from the first step";
}

struct FirmwareCase {
    const char* name;
    std::vector<std::string> rackOptions;
};

void PrintTo(const FirmwareCase& row, std::ostream* out)
{
    *out << row.name;
}

class FirmwareSizedImage : public UpdateEngine, public testing::WithParamInterface<FirmwareCase> {};

// A full-size rack image: the transfer is stepped by every receive event, not only by the kick.
TEST_P(FirmwareSizedImage, PassesIntoRx)
{
    SimulatedRack& peer = rack("127.0.0.2", GetParam().rackOptions);
    const Image image(0x60F010, 3);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    runToStart(0);
    ASSERT_EQ(reports.waitForEnd(0, 280000), MFU_CALLBACK_FINISH);
    EXPECT_TRUE(receivedIsPadded(peer, image));
}

INSTANTIATE_TEST_SUITE_P(Rx, FirmwareSizedImage,
                         testing::Values(FirmwareCase{"Rx", {}}, FirmwareCase{"RxCrc", {"--rx-option", "-c"}}),
                         [](const testing::TestParamInfo<FirmwareCase>& param) {
                             return std::string(param.param.name);
                         });

// The rack answers one block 1.3 s late, after the sender has sent it again, and acknowledges
// both copies; its closing line follows rx's last ACK without a line end of its own.
TEST_F(UpdateEngine, ALateAckForAResentBlockMovesTheTransferOnOnce)
{
    SimulatedRack& peer = rack("127.0.0.2", {"--late-ack", "3", "--bare-close"});
    const Image image(40 * 1024 + 5, 9);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    runToStart(0);
    // Far below the transfer step's 300 s, which a closing line behind a surplus ACK waited out.
    ASSERT_EQ(reports.waitForEnd(0, 60000), MFU_CALLBACK_FINISH) << peer.output();
    EXPECT_EQ(peer.count("ACK HELD 3"), 1u);
    EXPECT_TRUE(log.contains("[XMODEM] No Signal... 1(sec)")) << "the block was sent again";
    EXPECT_TRUE(peer.waitFor("TRANSFER END 0", 5000));
    EXPECT_TRUE(receivedIsPadded(peer, image));
    EXPECT_EQ(manager->getSequenceError(0), 0u);
}

struct SlowRackCase {
    const char* name;
    size_t imageSize;
    std::vector<std::string> rackOptions;
    std::vector<std::string> peerLines; // lines the rack prints on the way
    const char* logLine;                // a line of the application log on the way, or null
    // Far above what the case takes, far below the transfer step's 300 s.
    int endWithinMs = 40000;
};

void PrintTo(const SlowRackCase& row, std::ostream* out)
{
    *out << row.name;
}

// A rack with the case's switches takes an image of the case's size up to the end of the update.
class RackCaseTest : public UpdateEngine, public testing::WithParamInterface<SlowRackCase> {
protected:
    // The end reported (0 when none came in the case's time), the rack's lines checked. The
    // end's kind and its time from the start go into the test's record (--gtest_output=xml), for
    // comparing engines.
    u32 updateToTheEnd(unsigned seed)
    {
        const SlowRackCase& c = GetParam();
        peer = &rack("127.0.0.2", c.rackOptions);
        image = std::make_unique<Image>(c.imageSize, seed);
        EXPECT_EQ(add(0, "127.0.0.2", *image), 0);
        runToStart(0);
        const auto started = std::chrono::steady_clock::now();
        const u32 end = reports.waitForEnd(0, c.endWithinMs);
        RecordProperty("endKind", static_cast<int>(end));
        RecordProperty("endMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - started)
                                                     .count()));
        for (const std::string& line : c.peerLines) {
            EXPECT_TRUE(peer->waitFor(line, 5000)) << line << "\n" << peer->output();
        }
        return end;
    }

    SimulatedRack* peer = nullptr;
    std::unique_ptr<Image> image;
};

using SlowRack = RackCaseTest;

// Racks that answer the end of the transfer late or in their own way still store the whole
// image and say "OK READY"; the update ends well. rx behind the rack takes every byte the sender
// sends.
TEST_P(SlowRack, EndsFinishedWithTheImageStored)
{
    ASSERT_EQ(updateToTheEnd(12), MFU_CALLBACK_FINISH) << peer->output() << log.text();
    EXPECT_EQ(manager->getSequenceError(0), 0u);
    EXPECT_TRUE(peer->waitFor("TRANSFER END 0", 5000)) << peer->output();
    EXPECT_TRUE(receivedIsPadded(*peer, *image))
        << "reported good with " << peer->received().size() << " of " << image->bytes.size() << " bytes stored";
    if (GetParam().logLine != nullptr) {
        EXPECT_TRUE(log.contains(GetParam().logLine)) << GetParam().logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rack, SlowRack,
    testing::Values(
        // rx's ACK of the EOT 1.5 s after the EOT: the EOT is not sent again into rx's quiet.
        SlowRackCase{"EotAnswerLate", 20 * 1024 + 3, {"--eot-late", "1500"}, {"EOT LATE"}, nullptr},
        // Every answer 1.3 s late: blocks go out twice, and the late ACKs of the copies come
        // after the sender moved on.
        SlowRackCase{"EveryAnswerLate", 3 * 1024 + 7, {"--answer-delay", "1300"}, {}, nullptr},
        // The EOT's answer held until the EOT's copy came: the copy reaches the rack after rx has
        // ended, and the rack refuses the stray line in front of the state question.
        SlowRackCase{"EotCopyAfterTheReceiverEnded",
                     10 * 1024,
                     {"--eot-answer-after-copy"},
                     {"EOT HELD", "COMMAND \x04", "COMMAND update get updatestate\nCOMMAND update get updatestate"},
                     "[FirmwareUpdateProtocol] ERROR COMMAND to the state question"},
        // The last of six blocks answered late twice (it went out again meanwhile), and the
        // rack refuses the first EOT: the second ACK is the copy's, the NAK is the EOT's.
        SlowRackCase{"AnswersTwiceAndNaksTheFirstEot",
                     5 * 1024 + 5,
                     {"--late-ack", "6", "--late-ack", "7", "--nak-first-eot"},
                     {"ACK HELD 6", "ACK HELD 7", "EOT NAKED"},
                     nullptr},
        // Every answer 1.3 s late and the last block refused once: the late answer to the copy
        // of block 7 comes while block 8 is out, and is not block 8's. The EOT goes only after
        // block 8's own ACK (at the NAK an EOT would close an image one block short).
        SlowRackCase{"EveryAnswerLateAndTheLastBlockNaked",
                     8 * 1024,
                     {"--answer-delay", "1300", "--nak-block", "8"},
                     {"BLOCK NAKED 8"},
                     nullptr,
                     60000},
        // A rack that starts in checksum mode and repeats its start NAK every 0.5 s while the link
        // holds its bytes 1.5 s: the NAKs still under way when block 1 went out are no refusals
        // of it. The last block refused once: the image still arrives whole.
        SlowRackCase{"ChecksumStartBehindASlowLinkAndTheLastBlockNaked",
                     8 * 1024,
                     {"--start-naks", "500", "--answer-delay", "1500", "--nak-block", "8"},
                     {"START NAKS", "BLOCK NAKED 8"},
                     nullptr,
                     90000},
        // Every answer 1.3 s late with a 100 kB image: the sender learns the pace and sends no
        // copies the rack has had no time to answer.
        SlowRackCase{"EveryAnswerLateHundredKilobytes", 100001, {"--answer-delay", "1300"}, {}, nullptr, 200000},
        // ... with the last block and the first EOT refused.
        SlowRackCase{"EveryAnswerLateLastBlockAndFirstEotNaked",
                     6 * 1024 + 9,
                     {"--answer-delay", "1300", "--nak-block", "7", "--nak-first-eot"},
                     {"BLOCK NAKED 7", "EOT NAKED"},
                     nullptr,
                     90000},
        // The same over a slow link: every piece 0.6 to 0.7 s late each way.
        SlowRackCase{"SlowLinkAndTheLastBlockNaked",
                     8 * 1024,
                     {"--link-delay", "600-700", "--nak-block", "8"},
                     {"BLOCK NAKED 8"},
                     nullptr,
                     120000},
        // Every answer 1.3 s late and the first EOT refused: the late ACK of the last block's
        // copy is not the EOT's, and the refused EOT goes out again.
        SlowRackCase{"EveryAnswerLateAndTheFirstEotNaked",
                     6 * 1024 + 9,
                     {"--answer-delay", "1300", "--nak-first-eot"},
                     {"EOT NAKED"},
                     nullptr,
                     60000},
        // A rack that answers every packet twice: the sender races ahead of the receiver and
        // fills the connection's send ring; every packet still reaches the receiver whole.
        SlowRackCase{
            "AnswersEveryPacketTwice", 400 * 1024 + 11, {"--own-receiver", "--answer-twice"}, {}, nullptr, 90000},
        // Answer delays rising near the end: blocks 1 to 6 answered at once, the copies of block
        // 7 answered 2.5, 5 and 8 s late, the last block refused twice with its NAKs 9 and 6 s
        // late (each answer within 10 s of its copy, in order). The late ACKs of block 7's copies
        // come while the last block is out, slower than any answer before them.
        SlowRackCase{"DelaysRisingNearTheEndAndTheLastBlockNakedTwice",
                     8 * 1024,
                     {"--copy-delays", "7:2500,5000,8000", "--copy-delays", "8:9000,6000", "--nak-block", "8",
                      "--nak-block", "8"},
                     {"BLOCK NAKED 8\nBLOCK NAKED 8"},
                     nullptr,
                     120000},
        // Every answer given twice, the repeat on its own 0.1 to 0.2 s behind, on a link 0.3 to
        // 0.5 s late each way, and the last block refused once (both NAKs of it come too). Each
        // repeat passes for the next block's answer, so in mid-file the sender runs one answer
        // ahead and two blocks can reach the rack back to back: the plain receiver takes them as
        // a stream does (rx would drop the second and cancel at the next, failing the update).
        SlowRackCase{"AnswersTwiceWithAGapAndTheLastBlockNaked",
                     8 * 1024,
                     {"--own-receiver", "--answer-twice", "--repeat-gap", "100-200", "--link-delay", "300-500",
                      "--nak-block", "8"},
                     {"BLOCK NAKED 8"},
                     nullptr,
                     120000},
        // Every answer 2.5 s late, block 4 refused once, and the rack's own NAK whenever it has
        // waited 3 s for a packet: those NAKs answer no copy.
        SlowRackCase{"EveryAnswerLateAMidFileBlockNakedAndTheRacksOwnTimeOuts",
                     8 * 1024,
                     {"--answer-delay", "2500", "--nak-block", "4", "--timeout-naks", "3000"},
                     {"BLOCK NAKED 4", "TIMEOUT NAK"},
                     nullptr,
                     150000},
        // The closing "OK" one byte at a time, 5 s apart, right behind rx's last answer, after an
        // end the refused last block left in doubt: every byte of the line is the line's.
        SlowRackCase{"ClosingLineByteByByte",
                     5 * 1024 + 1,
                     {"--close-every-byte", "5000", "--bare-close", "--nak-block", "6"},
                     {"BLOCK NAKED 6", "CLOSING LINE BYTE BY BYTE"},
                     nullptr,
                     120000},
        // rx's answer to the EOT garbled on the line and the rack's "OK" right behind it: the
        // rack's line decides, within seconds, not at the transfer step's time-out.
        SlowRackCase{"GarbledEotAnswer",
                     5 * 1024 + 1,
                     {"--garble-eot-answer", "--bare-close"},
                     {"EOT ANSWER GARBLED"},
                     nullptr,
                     30000},
        SlowRackCase{"NulInPlaceOfTheEotsAnswer",
                     5 * 1024 + 1,
                     {"--garble-eot-answer", "--garble-byte", "00", "--bare-close"},
                     {"EOT ANSWER GARBLED"},
                     nullptr,
                     30000},
        SlowRackCase{"PrintableByteInPlaceOfTheEotsAnswer",
                     5 * 1024 + 1,
                     {"--garble-eot-answer", "--garble-byte", "23", "--bare-close"},
                     {"EOT ANSWER GARBLED"},
                     nullptr,
                     30000}),
    [](const testing::TestParamInfo<SlowRackCase>& param) { return std::string(param.param.name); });

// A serial line that needs a while for each answer, in front of a plain receiver that NAKs after
// 3 s without a packet and gives up at its tenth time-out of the transfer: each ACK reaches the
// host that long after the one before it, within 7.5 s of the packet it answers. The receiver's
// time-out NAKs come right behind an ACK, just after the next block went out: no refusal of it.
// The bound: the time an earlier sender took (about 42, 169 and 210 s) and the end's 10 s, and a
// fifth on top.
INSTANTIATE_TEST_SUITE_P(
    SerialLine, SlowRack,
    testing::Values(
        SlowRackCase{"AnswerEvery2500msEightKilobytes",
                     8 * 1024,
                     {"--own-receiver", "--own-wait", "3000", "--timeouts-per-transfer", "--answer-pace", "2500"},
                     {},
                     nullptr,
                     62000},
        SlowRackCase{"AnswerEvery1600msHundredKilobytes",
                     100001,
                     {"--own-receiver", "--own-wait", "3000", "--timeouts-per-transfer", "--answer-pace", "1600"},
                     {},
                     nullptr,
                     216000},
        SlowRackCase{"AnswerEvery2000msHundredKilobytes",
                     100001,
                     {"--own-receiver", "--own-wait", "3000", "--timeouts-per-transfer", "--answer-pace", "2000"},
                     {},
                     nullptr,
                     264000}),
    [](const testing::TestParamInfo<SlowRackCase>& param) { return std::string(param.param.name); });

// A line that loses one byte of block 5's first copy, that copy whole, or rx's ACK of it, with
// rx starting with a checksum or a CRC: one block's retry, and the sender is back in step. The
// bound: the time an earlier sender took (about 13 s; 55 s with the CRC start, which comes with
// rx's fourth 'C') and 20 s more.
INSTANTIATE_TEST_SUITE_P(
    LossyLine, SlowRack,
    testing::Values(
        SlowRackCase{"OneByteLost", 100001, {"--lose-byte", "5"}, {"BYTE LOST 5"}, nullptr, 34000},
        SlowRackCase{"OnePacketLost", 100001, {"--lose-packet", "5"}, {"PACKET LOST 5"}, nullptr, 34000},
        SlowRackCase{"OneAckLost", 100001, {"--lose-answer", "5"}, {"ANSWER LOST 5"}, nullptr, 34000},
        // One byte lost at each of blocks 5, 60 and 98 (the earlier sender took about 20 s).
        SlowRackCase{"ThreeBytesLost",
                     100001,
                     {"--lose-byte", "5", "--lose-byte", "60", "--lose-byte", "98"},
                     {"BYTE LOST 5", "BYTE LOST 60", "BYTE LOST 98"},
                     nullptr,
                     41000},
        SlowRackCase{
            "CrcStartOneByteLost", 100001, {"--rx-option", "-c", "--lose-byte", "5"}, {"BYTE LOST 5"}, nullptr, 76000},
        SlowRackCase{"CrcStartOnePacketLost",
                     100001,
                     {"--rx-option", "-c", "--lose-packet", "5"},
                     {"PACKET LOST 5"},
                     nullptr,
                     76000},
        SlowRackCase{"CrcStartOneAckLost",
                     100001,
                     {"--rx-option", "-c", "--lose-answer", "5"},
                     {"ANSWER LOST 5"},
                     nullptr,
                     76000}),
    [](const testing::TestParamInfo<SlowRackCase>& param) { return std::string(param.param.name); });

// The first block damaged, lost or refused a few times, before any answer was timed: a few
// seconds, and the sender is in step with the receiver again (rx's own NAK after its 5 s wait, and
// a block that reaches it while it reads the line quiet behind that wait, refuse nothing). The
// bound: the time an earlier sender took and the end's 10 s, and 15 s more.
const std::vector<std::string> kPlainReceiver = {"--own-receiver", "--own-wait", "3000"};
const std::vector<std::string> kPlainCrcReceiver = {"--own-receiver", "--own-wait", "3000", "--own-crc"};

std::vector<std::string> withRepeats(std::vector<std::string> options, const char* option, int times)
{
    for (int time = 0; time < times; ++time) {
        options.insert(options.end(), {option, "1"});
    }
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    FirstBlock, SlowRack,
    testing::Values(SlowRackCase{"RxDamagedOnce", 100001, {"--damage-block", "1"}, {"BLOCK DAMAGED 1"}, nullptr, 40000},
                    SlowRackCase{"RxDamagedThreeTimes",
                                 100001,
                                 withRepeats({}, "--damage-block", 3),
                                 {"BLOCK DAMAGED 1\nBLOCK DAMAGED 1\nBLOCK DAMAGED 1"},
                                 nullptr,
                                 41000},
                    SlowRackCase{"RxLostTwice",
                                 100001,
                                 withRepeats({}, "--lose-packet", 2),
                                 {"PACKET LOST 1\nPACKET LOST 1"},
                                 nullptr,
                                 40000},
                    SlowRackCase{"RxDamagedThreeTimesEightKilobytes",
                                 8 * 1024,
                                 withRepeats({}, "--damage-block", 3),
                                 {"BLOCK DAMAGED 1"},
                                 nullptr,
                                 41000},
                    SlowRackCase{"RxCrcStartDamagedThreeTimes",
                                 100001,
                                 withRepeats({"--rx-option", "-c"}, "--damage-block", 3),
                                 {"BLOCK DAMAGED 1"},
                                 nullptr,
                                 85000},
                    SlowRackCase{"PlainReceiverCrcStartRefusedFourTimes",
                                 8 * 1024,
                                 withRepeats(kPlainCrcReceiver, "--nak-block", 4),
                                 {"BLOCK NAKED 1"},
                                 nullptr,
                                 37000},
                    SlowRackCase{"PlainReceiverCrcStartRefusedFiveTimes",
                                 8 * 1024,
                                 withRepeats(kPlainCrcReceiver, "--nak-block", 5),
                                 {"BLOCK NAKED 1"},
                                 nullptr,
                                 37000},
                    // A checksum start's NAKs before its first ACK may be its start repeated: each refusal's
                    // copy waits for the silence (the earlier sender took about 15 and 10 s).
                    SlowRackCase{"PlainReceiverNakStartRefusedFiveTimes",
                                 8 * 1024,
                                 withRepeats(kPlainReceiver, "--nak-block", 5),
                                 {"BLOCK NAKED 1"},
                                 nullptr,
                                 55000},
                    SlowRackCase{"PlainReceiverWaitingTenSecondsRefusedFiveTimes",
                                 8 * 1024,
                                 withRepeats({"--own-receiver"}, "--nak-block", 5),
                                 {"BLOCK NAKED 1"},
                                 nullptr,
                                 55000}),
    [](const testing::TestParamInfo<SlowRackCase>& param) { return std::string(param.param.name); });

using ClosingLine = RackCaseTest;

// rx takes the whole image, and the rack's closing line says ERROR after a word that holds "OK":
// a line with ERROR anywhere ends the transfer as an error, and "OK" counts only as a word of
// its own.
TEST_P(ClosingLine, WithAnErrorEndsAsAnError)
{
    EXPECT_EQ(updateToTheEnd(31), MFU_CALLBACK_ERROR) << peer->output() << log.text();
    EXPECT_EQ(manager->getSequenceError(0), static_cast<u32>(MFU_SEQUENCE_ERR_TRANSFER));
    EXPECT_TRUE(peer->waitFor("TRANSFER END 0", 5000)) << peer->output();
    EXPECT_FALSE(log.contains("[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_NONE"));
}

INSTANTIATE_TEST_SUITE_P(
    Rack, ClosingLine,
    testing::Values(
        SlowRackCase{"CrcOkThenError", 5 * 1024 + 1, {"--close-line", "CRC OK, ERROR STORAGE"}, {}, nullptr, 60000},
        SlowRackCase{
            "OkInsideAWordThenError", 5 * 1024 + 1, {"--close-line", "LOOK: ERROR STORAGE"}, {}, nullptr, 60000},
        // ... behind answers that all come 1.3 s late.
        SlowRackCase{"CrcOkThenErrorEveryAnswerLate",
                     5 * 1024 + 1,
                     {"--close-line", "CRC OK, ERROR STORAGE", "--answer-delay", "1300"},
                     {},
                     nullptr,
                     60000}),
    [](const testing::TestParamInfo<SlowRackCase>& param) { return std::string(param.param.name); });

// Once rx has ended the rack chatters text for 8 s before its "OK": the update ends well, and
// the application log grows by a few lines over it, not by a line per byte.
TEST_F(UpdateEngine, TextAfterTheLastAckLeavesTheLogSmall)
{
    SimulatedRack& peer = rack("127.0.0.2", {"--babble", "8"});
    const Image image(6 * 1024 + 3, 13);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    runToStart(0);
    ASSERT_TRUE(peer.waitFor("BABBLE", 90000)) << peer.output();
    const size_t before = log.text().size();
    ASSERT_EQ(reports.waitForEnd(0, 90000), MFU_CALLBACK_FINISH) << peer.output();
    ASSERT_TRUE(peer.waitFor("BABBLE END", 5000));
    EXPECT_LE(log.text().size() - before, 4096u) << log.text().substr(before, 8192);
    EXPECT_TRUE(peer.waitFor("TRANSFER END 0", 5000));
    EXPECT_TRUE(receivedIsPadded(peer, image));
}

using FaultyLastBlock = RackCaseTest;

// rx refuses the last block (damaged once on the line) while earlier answers come late, so that
// blocks go out twice and their late answers are still owed. rx may then give up on its own:
// the update may fail, but it never ends well with an image short of its last block.
TEST_P(FaultyLastBlock, EndsWithTheWholeImageOrFails)
{
    const u32 end = updateToTheEnd(21);
    ASSERT_NE(end, 0u) << peer->output() << log.text();
    if (end == MFU_CALLBACK_FINISH) {
        EXPECT_TRUE(peer->waitFor("TRANSFER END 0", 5000)) << peer->output();
        EXPECT_TRUE(receivedIsPadded(*peer, *image))
            << "reported good with " << peer->received().size() << " of " << image->bytes.size() << " bytes stored";
    } else {
        EXPECT_EQ(manager->getSequenceError(0), static_cast<u32>(MFU_SEQUENCE_ERR_TRANSFER));
    }
}

INSTANTIATE_TEST_SUITE_P(Rx, FaultyLastBlock,
                         testing::Values(
                             // The answers to blocks 6 and 7 held 1.3 s each, block 8 damaged once.
                             SlowRackCase{"TwoLateAnswersThenTheLastBlockDamaged",
                                          8 * 1024,
                                          {"--late-ack", "6", "--late-ack", "7", "--damage-block", "8"},
                                          {"ACK HELD 6", "ACK HELD 7", "BLOCK DAMAGED 8"},
                                          nullptr,
                                          60000},
                             // Every answer 1.3 s late, block 8 damaged once.
                             SlowRackCase{"EveryAnswerLateAndTheLastBlockDamaged",
                                          8 * 1024,
                                          {"--answer-delay", "1300", "--damage-block", "8"},
                                          {"BLOCK DAMAGED 8"},
                                          nullptr,
                                          90000}),
                         [](const testing::TestParamInfo<SlowRackCase>& param) {
                             return std::string(param.param.name);
                         });

// Row 16 wakes the task with bit 17: bit 16 is the task layer's terminate request.
TEST_F(UpdateEngine, RowsZeroAndSixteenRunAtOnce)
{
    SimulatedRack& first = rack("127.0.0.2");
    SimulatedRack& second = rack("127.0.0.3");
    const Image image0(200 * 1024, 4);
    const Image image16(150 * 1024 + 3, 5);
    ASSERT_EQ(add(0, "127.0.0.2", image0), 0);
    ASSERT_EQ(add(16, "127.0.0.3", image16), 0);
    ASSERT_EQ(manager->getReady(0), 0);
    ASSERT_EQ(manager->getReady(16), 0);
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 0, 20000));
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 16, 20000));
    ASSERT_EQ(manager->startUpdate(0), 0);
    ASSERT_EQ(manager->startUpdate(16), 0);
    EXPECT_EQ(reports.waitForEnd(0, 90000), MFU_CALLBACK_FINISH);
    EXPECT_EQ(reports.waitForEnd(16, 90000), MFU_CALLBACK_FINISH);
    EXPECT_TRUE(receivedIsPadded(first, image0));
    EXPECT_TRUE(receivedIsPadded(second, image16));
}

TEST_F(UpdateEngine, RowsOutsideTheTableAndEmptyRows)
{
    const Image image(100, 6);
    EXPECT_EQ(add(31, "127.0.0.2", image), kFail);
    EXPECT_EQ(manager->removeDevice(31), kFail);
    EXPECT_EQ(manager->tskWakeup(31), kFail);
    EXPECT_EQ(manager->getReady(7), kFail);
    EXPECT_EQ(manager->startUpdate(7), kFail);
    EXPECT_EQ(manager->getFileIsNewer(7), -1);
    EXPECT_EQ(manager->getSequenceError(7), 0u);
    EXPECT_EQ(manager->removeDevice(7), 0);

    EXPECT_EQ(add(30, "127.0.0.2", image), 0) << "row 30 is the last row";
    EXPECT_EQ(add(30, "127.0.0.2", image), MFU_E_ROW_TAKEN);
    EXPECT_TRUE(
        log.contains("[ERROR][FirmwareUpdateManager::addDevice] failed in adding device: device already exist"));
    EXPECT_EQ(manager->addDevice(2, mfutest::kHost, "rack-2", image.path.c_str(), MFU_DEVICE_TYPE_H_SERIES, "V1.10"),
              MFU_E_INITIALIZE);
    EXPECT_TRUE(log.contains("[ERROR][FirmwareUpdateManager::addDevice] failed in adding device: Initialize Failed"));
}

TEST_F(UpdateEngine, AWakeUpForAnEmptyRowReportsNothing)
{
    EXPECT_EQ(manager->tskRunCallback(5), kFail);
    ASSERT_EQ(manager->tskWakeup(5), 0);
    // The task runs the wake-up on its next pass; a later kick shows it has passed.
    const Image image(100, 7);
    rack("127.0.0.2");
    ASSERT_EQ(add(1, "127.0.0.2", image), 0);
    ASSERT_EQ(manager->getReady(1), 0);
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 1, 20000));
    EXPECT_EQ(reports.all().size(), 1u);
    EXPECT_FALSE(log.contains("[MFU tskRunCallback Error!]"));
}

struct FaultCase {
    const char* name;
    std::vector<std::string> rackOptions; // empty name list: no rack at all
    bool listening;
    bool start;
    u32 error;
    const char* logLine;
    const char* command; // the command the rack counts
    size_t commandCount;
    bool warpClock; // the timers' clock runs fast once rx is killed
    // The bound on the wait for the end: far above what the case takes, far below the transfer
    // step's 300 s that a rack closing or cancelling once waited out.
    int endWithinMs = 60000;
};

void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

class RackFault : public UpdateEngine, public testing::WithParamInterface<FaultCase> {};

TEST_P(RackFault, EndsWithItsError)
{
    const FaultCase& fault = GetParam();
    SimulatedRack* peer = fault.listening ? &rack("127.0.0.2", fault.rackOptions) : nullptr;
    const Image image(300 * 1024, 8);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    ASSERT_EQ(manager->getReady(0), 0);
    if (fault.start) {
        ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 0, 20000));
        ASSERT_EQ(manager->startUpdate(0), 0);
    }
    u32 end = 0;
    if (fault.warpClock) {
        ASSERT_TRUE(peer->waitFor("RX KILLED", 60000));
        mfutest::WarpedClock clock(50);
        EXPECT_TRUE(clock.runUntil([&] { return reports.waitForEnd(0, 0) != 0; }, 60000));
        end = reports.waitForEnd(0, 0);
    } else {
        end = reports.waitForEnd(0, fault.endWithinMs);
    }
    EXPECT_EQ(end, MFU_CALLBACK_ERROR) << (peer != nullptr ? peer->output() : std::string());
    EXPECT_EQ(manager->getSequenceError(0), fault.error);
    EXPECT_TRUE(log.contains(fault.logLine)) << fault.logLine;
    if (fault.command != nullptr) {
        EXPECT_EQ(peer->count(fault.command), fault.commandCount) << fault.command;
    }
    EXPECT_EQ(reports.count(MFU_CALLBACK_WAITING_START, 0), fault.start ? 1u : 0u);
    EXPECT_EQ(manager->getFileIsNewer(0), 1) << "the rack's version was never read as another";
    // The end closes the connection, also where the protocol refused the disconnect: a rack
    // serves one host at a time.
    if (peer != nullptr) {
        EXPECT_TRUE(peer->waitFor("CLOSED", 10000)) << peer->output();
    }
}

const FaultCase kFaults[] = {
    // The protocol is aborted by the answer: the three further asks are refused unsent.
    {"VersionError",
     {"update get version=\\r\\nERROR\\r\\n"},
     true,
     false,
     MFU_SEQUENCE_ERR_GET_INFO,
     "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_GET_INFO",
     "COMMAND update get version",
     1,
     false},
    {"AnotherModel",
     {"update get productname=\\r\\nOK Tarn-B2\\r\\n"},
     true,
     false,
     MFU_SEQUENCE_ERR_GET_INFO,
     "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_GET_INFO",
     "COMMAND update get productname",
     4,
     false},
    {"AlwaysBusy",
     {"update get updatestate=\\r\\nOK BUSY SELF 37%\\r\\n"},
     true,
     true,
     MFU_SEQUENCE_ERR_GET_INFO,
     "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_GET_INFO",
     "COMMAND update get updatestate",
     10,
     false},
    {"EraseError",
     {"update erase _flashrom=\\r\\nERROR\\r\\n"},
     true,
     true,
     MFU_SEQUENCE_ERR_ERASE,
     "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_ERASE",
     "COMMAND update erase _flashrom",
     1,
     false},
    {"NothingListening",
     {},
     false,
     false,
     MFU_SEQUENCE_ERR_CONNECTION,
     "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_CONNECTION",
     nullptr,
     0,
     false},
    // An error in every packet: rx gives up on its tenth try of the first block, always before
    // the sender's limit of 25 NAKs (with fewer errors either side may give up first).
    {"RxGivesUp",
     {"--rx-option", "--errors", "--rx-option", "1000"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[FirmwareUpdateProtocol] COMM ERROR : STORAGE",
     "TRANSFER END 0",
     0,
     false},
    {"RxKilledRackSilent",
     {"--kill-rx-after", "100000"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[ERROR] MFU Transfer Aborted",
     nullptr,
     0,
     true},
    // rx gives up with its cancel (CAN and backspace bytes) and the rack's line follows them
    // without a line end of its own.
    {"RxGivesUpBareClose",
     {"--rx-option", "--errors", "--rx-option", "1000", "--bare-close"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[FirmwareUpdateProtocol] COMM ERROR : STORAGE",
     "TRANSFER END 0",
     0,
     false},
    // Three CAN bytes and the error line right behind them: the sender stops at the second, the
    // third is no part of the line.
    {"RackCancelsWithThreeCan",
     {"--cancel-after", "50000"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[FirmwareUpdateProtocol] COMM ERROR : MISC",
     "RX CANCELLED",
     1,
     false},
    // rx gives up in mid-file and the rack says so with its error line alone (no cancel): the
    // transfer ends at once with the rack's error, not after the sender's 30 s of silence.
    {"RackErrorLineInMidFile",
     {"--error-after", "50000"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[FirmwareUpdateProtocol] COMM ERROR : STORAGE",
     "RX GAVE UP",
     1,
     false,
     20000},
    // A connection the rack closed cannot answer: the step ends at once, not after the sender's
    // 30 s of silence nor the step's 300 s.
    {"RackClosesMidTransfer",
     {"--close-after", "50000"},
     true,
     true,
     MFU_SEQUENCE_ERR_TRANSFER,
     "[ModelFirmwareUpdate] the rack closed the update connection",
     "CLOSING",
     1,
     false,
     20000},
};

INSTANTIATE_TEST_SUITE_P(Rack, RackFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

} // namespace
