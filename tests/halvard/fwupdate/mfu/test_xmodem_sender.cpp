// The XMODEM sender stepped by hand against a scripted receiver.
#include "TempDir.h"
#include "TestProcess.h"
#include "ManualClock.h"
#include "XmodemTestKit.h"
#include "fwupdate/mfu/TransferXModem.h"
#include "fwupdate/mfu/TransfererFactory.h"
#include "KLIB/klib_status.h"
#include "fsw/fsw.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using mfutest::LogFile;
using mfutest::ScriptedChannel;
using testsupport::TempDir;

namespace {

const std::string kAck(1, XMODEM_ACK);
const std::string kNak(1, XMODEM_NAK);
const std::string kCan(1, XMODEM_CAN);
const std::string kEot(1, XMODEM_EOT);

class XmodemSender : public testing::Test {
protected:
    // A built sender over `image` with the option.
    std::unique_ptr<TransferXModem> make(const std::string& image, TransferXModem::XMODEMOPT option)
    {
        const std::string path = dir.file("image.bin");
        EXPECT_TRUE(testsupport::writeFile(path, image));
        auto sender = std::make_unique<TransferXModem>(option);
        EXPECT_EQ(sender->setTransferFunc(&channel), 0);
        EXPECT_EQ(sender->setFilePath(path.c_str(), 1024), 0);
        EXPECT_EQ(sender->build(), 0);
        EXPECT_EQ(sender->getState(), TRANSFER_STATE_BUILT);
        EXPECT_EQ(sender->getFileSize(), image.size());
        return sender;
    }
    // Each byte of `bytes` arrives and is handled by one step.
    void stepWith(TransferXModem& sender, const std::string& bytes)
    {
        for (char byte : bytes) {
            channel.arrive(std::string(1, byte));
            (void)sender.pushTransfer();
        }
    }
    // A receiver that acknowledges every packet once, as soon as it is sent (time passes only
    // while nothing is to be answered); once it has acknowledged an EOT, the rack's line says
    // "OK". The packets as sent.
    std::vector<std::string> acknowledgeAll(TransferXModem& sender)
    {
        size_t answered = 0;
        for (int guard = 0; guard < 100000 && !sender.isEndOfTransfer(); ++guard) {
            if (answered < channel.packets.size()) {
                ++answered;
                channel.arrive(kAck);
                (void)sender.pushTransfer();
            } else if (!channel.packets.empty() && channel.packets.back() == kEot) {
                sender.rackAnswered(true);
            } else {
                (void)tick(sender);
            }
        }
        return channel.packets;
    }
    // A kick of the update task: 100 ms later, a step.
    s32 tick(TransferXModem& sender)
    {
        clock.advance(100);
        return sender.pushTransfer();
    }
    void idle(TransferXModem& sender, int steps)
    {
        for (int i = 0; i < steps; ++i) {
            (void)tick(sender);
        }
    }

    testsupport::ManualClock clock;
    TempDir dir;
    LogFile log;
    ScriptedChannel channel;
};

// The sender's waits in kicks of 100 ms.
const int kWindow = static_cast<int>(XMODEM_ANSWER_WINDOW_MS / 100);
const int kMargin = static_cast<int>(XMODEM_ANSWER_MARGIN_MS / 100);
const int kFirstResend = static_cast<int>(XMODEM_FIRST_RESEND_MS / 100);
const int kGiveUp = 2 * static_cast<int>(XMODEM_RESEND_MS / 100); // twice the pace of a quick receiver

// The block numbers of the packets sent, -1 for an EOT.
std::vector<int> blockNumbers(const std::vector<std::string>& packets)
{
    std::vector<int> numbers;
    for (const std::string& packet : packets) {
        numbers.push_back(packet.size() == 1 ? -1 : static_cast<u8>(packet[1]));
    }
    return numbers;
}

TEST(XmodemCrc, CheckValueAndRandomBlocksMatchPython)
{
    const std::string check = "123456789";
    EXPECT_EQ(xmodem_crc16(reinterpret_cast<const u8*>(check.data()), 9), 0x31C3);
    std::string script = "import binascii,sys\nfor line in sys.stdin:\n"
                         "    print(binascii.crc_hqx(bytes.fromhex(line.strip()), 0))\n";
    std::string input;
    std::vector<u16> ours;
    static const char* hex = "0123456789abcdef";
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const std::string block = mfutest::randomBytes(seed % 2 == 0 ? 1024 : 128 + seed, seed);
        ours.push_back(xmodem_crc16(reinterpret_cast<const u8*>(block.data()), static_cast<u32>(block.size())));
        for (unsigned char byte : block) {
            input += hex[byte >> 4];
            input += hex[byte & 15];
        }
        input += '\n';
    }
    const auto result = testsupport::runProcess({testsupport::python3(), "-c", script}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    for (u16 value : ours) {
        unsigned theirs = 0;
        ASSERT_TRUE(lines >> theirs);
        EXPECT_EQ(value, theirs);
    }
}

TEST(XmodemCrc, WrittenCheckIsValidAndAnyFlipIsNot)
{
    for (u8 crc : {u8(0), u8(1)}) {
        std::string block = mfutest::randomBytes(130, 7 + crc);
        xmodem_writeSum(crc, reinterpret_cast<u8*>(&block[0]), 128);
        EXPECT_TRUE(xmodem_IsBlockValid(crc, reinterpret_cast<const u8*>(block.data()), 128));
        block[5] = static_cast<char>(block[5] ^ 0x10);
        EXPECT_FALSE(xmodem_IsBlockValid(crc, reinterpret_cast<const u8*>(block.data()), 128));
    }
}

TEST(TransfererFactoryNames, WholeNamesOnly)
{
    struct Case {
        const char* name;
        bool made;
        u32 option;
    };
    const Case cases[] = {
        {"xmodem-sum", true, 0},  {"xmodem-crc", true, 1}, {"xmodem-1k", true, 2}, {"xmodem-1K", false, 0},
        {"xmodem-1k ", false, 0}, {"xmodem", false, 0},    {"ymodem", false, 0},   {"", false, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<ITransferProtocol> made(TransfererFactory::createTransferer(c.name));
        EXPECT_EQ(made != nullptr, c.made) << c.name;
        if (made) {
            EXPECT_EQ(static_cast<TransferXModem*>(made.get())->getOption(), c.option);
        }
    }
    EXPECT_EQ(TransfererFactory::createTransferer(nullptr), nullptr);
    EXPECT_EQ(TransfererFactory::createTransferer(std::string(33, 'x').c_str()), nullptr);
}

TEST_F(XmodemSender, StartsOnlyAtTheFourthC)
{
    auto sender = make(mfutest::randomBytes(3000, 1), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCC");
    EXPECT_TRUE(channel.packets.empty());
    stepWith(*sender, "C");
    ASSERT_EQ(channel.packets.size(), 1u);
    const std::string& packet = channel.packets[0];
    ASSERT_EQ(packet.size(), 1029u);
    EXPECT_EQ(packet[0], XMODEM_STX);
    EXPECT_EQ(static_cast<u8>(packet[1]), 1);
    EXPECT_EQ(static_cast<u8>(packet[2]), 0xFE);
    EXPECT_TRUE(xmodem_IsBlockValid(1, reinterpret_cast<const u8*>(packet.data()) + 3, 1024));
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
}

TEST_F(XmodemSender, NakStartsAtOnceWithTheSumAlsoIn1K)
{
    const std::string image = mfutest::randomBytes(1500, 2);
    auto sender = make(image, TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, kNak);
    ASSERT_EQ(channel.packets.size(), 1u);
    ASSERT_EQ(channel.packets[0].size(), 1028u);
    EXPECT_EQ(channel.packets[0].substr(3, 1024), image.substr(0, 1024));
    EXPECT_EQ(static_cast<u8>(channel.packets[0][1027]), xmodem_sum8(reinterpret_cast<const u8*>(image.data()), 1024));
}

struct SizeCase {
    u32 size;
    TransferXModem::XMODEMOPT option;
};

void PrintTo(const SizeCase& row, std::ostream* out)
{
    *out << row.size << " bytes option " << row.option;
}

class XmodemSizes : public XmodemSender, public testing::WithParamInterface<SizeCase> {};

TEST_P(XmodemSizes, BlocksCarryTheImagePaddedThenTheLastOnceMoreAndEot)
{
    const SizeCase c = GetParam();
    const std::string image = mfutest::randomBytes(c.size, c.size);
    auto sender = make(image, c.option);
    stepWith(*sender, c.option == TransferXModem::XMODEMOPT_SUM ? kNak : "CCCC");
    const auto packets = acknowledgeAll(*sender);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_OK);
    const u32 blockSize = c.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    const u32 blocks = (c.size + blockSize - 1) / blockSize;
    // The last block once more after its window, then the EOT; an empty file has only the EOT.
    ASSERT_EQ(packets.size(), blocks == 0 ? 1u : blocks + 2);
    EXPECT_EQ(packets.back(), kEot);
    std::string received;
    for (u32 i = 0; i < blocks; ++i) {
        EXPECT_EQ(static_cast<u8>(packets[i][1]), static_cast<u8>(i + 1));
        EXPECT_EQ(static_cast<u8>(packets[i][2]), static_cast<u8>(~(i + 1)));
        received += packets[i].substr(3, blockSize);
    }
    if (blocks > 0) {
        EXPECT_EQ(packets[blocks], packets[blocks - 1]);
    }
    EXPECT_EQ(received.substr(0, c.size), image);
    EXPECT_EQ(received.substr(c.size), std::string(blocks * blockSize - c.size, XMODEM_PAD));
    EXPECT_EQ(sender->getSentSize(), blocks * blockSize);
    EXPECT_TRUE(log.contains("!!!!TRANSFER_STATE_FINISHED #2"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, XmodemSizes,
    testing::Values(SizeCase{0, TransferXModem::XMODEMOPT_1K}, SizeCase{1, TransferXModem::XMODEMOPT_1K},
                    SizeCase{1024, TransferXModem::XMODEMOPT_1K}, SizeCase{2049, TransferXModem::XMODEMOPT_1K},
                    SizeCase{128, TransferXModem::XMODEMOPT_CRC}, SizeCase{129, TransferXModem::XMODEMOPT_SUM},
                    // 257 blocks: the block after 255 is numbered 0
                    SizeCase{257 * 128, TransferXModem::XMODEMOPT_SUM}));

// Before its first ACK a receiver may still be repeating its start NAK (many of them on a slow
// line): none counts, and none draws a copy while block 1 may be on its way (each would queue one
// more answer). They do not hold off the silence either: block 1 goes again after it.
TEST_F(XmodemSender, StartNaksAreNoRefusals)
{
    auto sender = make(mfutest::randomBytes(40 * 128, 3), TransferXModem::XMODEMOPT_SUM);
    stepWith(*sender, kNak + std::string(30, XMODEM_NAK));
    EXPECT_EQ(channel.packets.size(), 1u);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    EXPECT_EQ(sender->xmodemState().naksLeft, XMODEM_NAK_LIMIT);
    for (int tenth = 0; tenth < kFirstResend; ++tenth) {
        stepWith(*sender, kNak);
        idle(*sender, 1);
    }
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    EXPECT_EQ(sender->xmodemState().naksLeft, XMODEM_NAK_LIMIT);
}

// A NAK sooner after a copy than any answer has ever taken cannot refuse it (the copy is on its
// way), and so soon after the last answer it is not the receiver's own wait running out either: it
// draws no copy, which would only queue one more answer, and the block's ACK moves on.
TEST_F(XmodemSender, ANakTooSoonToRefuseTheBlockOutDrawsNoCopy)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 17), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, 1);
    stepWith(*sender, kAck); // answers take 100 ms
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2}));
    stepWith(*sender, kNak);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2}));
    EXPECT_EQ(sender->xmodemState().naksLeft, XMODEM_NAK_LIMIT - 1);
    idle(*sender, 1);
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3}));
}

// NAKs that may be the receiver's own (each a wait of more than 3 s after the last copy it
// answered) are no refusals: thirty of them leave the transfer's 25 untouched.
TEST_F(XmodemSender, TheReceiversOwnNaksAreNoRefusals)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 18), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck);
    for (int wait = 0; wait < 30; ++wait) {
        idle(*sender, 35);
        stepWith(*sender, kNak);
    }
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    EXPECT_EQ(sender->xmodemState().naksLeft, XMODEM_NAK_LIMIT);
}

// A receiver that started with 'C' has no NAK for a start: one that fell back to the sum (its wait
// for block 1 ran out on a slow line) refuses every CRC block, and its NAKs before its first ACK
// end the transfer at the tenth.
TEST_F(XmodemSender, NaksOfACrcStartBeforeItsFirstAckEndTheTransferAtTheTenth)
{
    auto sender = make(mfutest::randomBytes(40 * 128, 3), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    for (int nak = 1; nak < XMODEM_CRC_START_NAK_LIMIT; ++nak) {
        stepWith(*sender, kNak);
        ASSERT_EQ(sender->getState(), TRANSFER_STATE_SENDING) << nak;
        idle(*sender, 10);
    }
    stepWith(*sender, kNak);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
}

// From the receiver's first ACK on, 24 NAKs are answered and the 25th aborts, without the cancel
// message.
TEST_F(XmodemSender, NaksCountFromTheFirstAckOverTheWholeTransfer)
{
    auto sender = make(mfutest::randomBytes(40 * 128, 3), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC" + kAck);
    ASSERT_EQ(channel.packets.size(), 2u);
    for (int i = 0; i < 24; ++i) {
        const size_t before = channel.packets.size();
        stepWith(*sender, kNak);
        ASSERT_EQ(channel.packets.size(), before + 1) << i;
        EXPECT_EQ(channel.packets.back(), channel.packets[before - 1]); // the same packet again
    }
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    const size_t before = channel.packets.size();
    stepWith(*sender, kNak);
    EXPECT_EQ(channel.packets.size(), before); // no cancel message for a NAK abort
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_CANCELLED);
    EXPECT_TRUE(log.contains("[ERROR] !!!!TRANSFER_STATE_ABORTED #1"));
}

// Once an answer was timed, silence resends a packet about once a second; before, after three
// seconds (the pace is unknown, and a copy the receiver had no time to answer would only queue one
// more answer behind a slow line).
TEST_F(XmodemSender, SilenceResendsAboutOnceASecondAndAbortsAfterThirty)
{
    auto sender = make(mfutest::randomBytes(300, 4), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    ASSERT_EQ(channel.packets.size(), 1u);
    for (int i = 0; i < kFirstResend - 1; ++i) {
        EXPECT_EQ(tick(*sender), 0);
    }
    EXPECT_EQ(channel.packets.size(), 1u);
    EXPECT_EQ(tick(*sender), 0);
    ASSERT_EQ(channel.packets.size(), 2u);
    EXPECT_EQ(channel.packets[1], channel.packets[0]);
    stepWith(*sender, kAck + kAck); // both copies answered, the second at once
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tick(*sender), 0);
    }
    EXPECT_EQ(channel.packets.size(), 3u);
    EXPECT_EQ(tick(*sender), 0);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_TRUE(log.contains("[XMODEM] No Signal... 1(sec)"));
    // A byte resets the count: another 29 silent seconds are allowed.
    stepWith(*sender, "x");
    for (int i = 0; i < 290; ++i) {
        ASSERT_EQ(tick(*sender), 0) << i;
    }
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tick(*sender), 0);
    }
    EXPECT_EQ(tick(*sender), KLIB_E_FAIL_S32);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[XMODEM] No Signal... 30(sec)"));
}

// Steps come faster while bytes arrive: the silence is counted on the clock, not in steps.
TEST_F(XmodemSender, SilenceIsCountedOnTheClockNotInSteps)
{
    auto sender = make(mfutest::randomBytes(300, 5), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    for (int i = 0; i < 50; ++i) {
        (void)sender->pushTransfer(); // steps without a byte and without time passing
    }
    EXPECT_EQ(channel.packets.size(), 1u);
    EXPECT_EQ(sender->xmodemState().idleSeconds, 0u);
}

// Silence sends block 1 again. The first ACK may answer either copy (the first one's answer lost
// on the line), so it moves nothing; the second settles it, and block 2 goes; block 2's own ACK
// moves on at once.
TEST_F(XmodemSender, TheAnswersOfAResentBlockMoveTheTransferOnOnce)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 6), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, kFirstResend);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 3}));
}

// ... and when the second answer never comes (the first copy's was lost, or the receiver read the
// copy away), the quiet gives it up: the receiver holds block 1 either way.
TEST_F(XmodemSender, AnAnswerThatNeverComesIsGivenUpAfterAQuietWhile)
{
    auto sender = make(mfutest::randomBytes(8 * 1024, 6), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck + kAck + kAck + kAck); // answered at once: the pace is a second
    idle(*sender, 10);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3, 4, 5, 5}));
    stepWith(*sender, kAck);
    idle(*sender, kGiveUp - 1);
    EXPECT_EQ(channel.packets.size(), 6u) << "the other copy's answer may still come";
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3, 4, 5, 5, 6}));
    EXPECT_EQ(sender->xmodemState().gaveUp, 1u);
}

// Behind a slow line the give-up comes late enough for the receiver's own wait to be running out
// (rx reads a block that comes while it waits for a quiet line away): the next block goes on the
// receiver's own NAK, when it listens, or a window after the give-up.
TEST_F(XmodemSender, BehindASlowLineTheBlockAfterAGiveUpWaitsForTheReceiversNak)
{
    for (const bool naks : {true, false}) {
        channel.packets.clear();
        auto sender = make(mfutest::randomBytes(8 * 1024, 6), TransferXModem::XMODEMOPT_1K);
        stepWith(*sender, "CCCC");
        for (int block = 0; block < 4; ++block) {
            idle(*sender, 15);
            stepWith(*sender, kAck); // 1.5 s late: the give-up takes 4 s of quiet
        }
        idle(*sender, 20);
        ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3, 4, 5, 5}));
        stepWith(*sender, kAck);
        idle(*sender, 40);
        ASSERT_EQ(sender->xmodemState().gaveUp, 1u);
        ASSERT_EQ(channel.packets.size(), 6u);
        if (naks) {
            stepWith(*sender, kNak);
        } else {
            idle(*sender, kWindow);
        }
        EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3, 4, 5, 5, 6}));
    }
}

struct OwnNakCase {
    const char* name;
    int busyHalfSeconds;           // the receiver's start 'C' keeps the line from quiet before its NAK
    std::vector<int> afterTheAck;  // sent after the NAK and an ACK
    std::vector<int> afterTheNext; // and after one more ACK
};

void PrintTo(const OwnNakCase& row, std::ostream* out)
{
    *out << row.name;
}

class OwnNaks : public XmodemSender, public testing::WithParamInterface<OwnNakCase> {};

// A NAK is the receiver's own (after its wait for a packet) only when it came at least 3 s (or
// the slowest answer) after the last copy the receiver could have answered. Sooner, it refused
// block 2: the copy goes at once, its ACK settles it, and block 3 goes. Later, it may have been the
// receiver's own while block 2 was on its way: it draws no copy (one would only queue another
// answer), and the ACK behind it, which only block 2's copy can have drawn, moves on.
TEST_P(OwnNaks, AreTakenForOnlyAfterTheReceiversWait)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 7), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck);
    for (int half = 0; half < GetParam().busyHalfSeconds; ++half) {
        stepWith(*sender, "C");
        idle(*sender, 5);
    }
    stepWith(*sender, kNak + kAck);
    std::vector<int> numbers = blockNumbers(channel.packets);
    EXPECT_EQ(std::vector<int>(numbers.begin() + 2, numbers.end()), GetParam().afterTheAck);
    stepWith(*sender, kAck);
    numbers = blockNumbers(channel.packets);
    EXPECT_EQ(std::vector<int>(numbers.begin() + 2, numbers.end()), GetParam().afterTheNext);
}

INSTANTIATE_TEST_SUITE_P(Receiver, OwnNaks,
                         testing::Values(OwnNakCase{"Soon", 1, {2, 3}, {2, 3, 4}},
                                         // receivers wait 3 s at the least
                                         OwnNakCase{"InsideTheShortestWait", 4, {2, 3}, {2, 3, 4}},
                                         OwnNakCase{"AfterTheReceiversWait", 6, {3}, {3, 4}}),
                         [](const testing::TestParamInfo<OwnNakCase>& param) { return std::string(param.param.name); });

// Before any answer was timed there is no pace to give an answer up by: an answer the receiver
// may owe for a copy is taken as come once the window has passed, and block 2 then waits for the
// receiver's own NAK (rx, whose wait may end just then, would read it away), or for another window.
// Block 2's own ACK then moves on at once.
TEST_F(XmodemSender, BeforeThePaceIsKnownTheWindowSettlesAnOwedAnswerAndTheNextBlockWaitsForTheReceiversNak)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 8), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, kFirstResend);
    stepWith(*sender, kAck); // the first copy's, 3 s late, or the copy's: its answer may be owed
    idle(*sender, kWindow + 5);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    stepWith(*sender, kNak);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 3}));

    channel.packets.clear();
    auto silent = make(mfutest::randomBytes(4 * 1024, 8), TransferXModem::XMODEMOPT_1K);
    stepWith(*silent, "CCCC");
    idle(*silent, kFirstResend);
    stepWith(*silent, kAck);
    idle(*silent, 2 * kWindow - 1); // the copy's window, and one more
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    idle(*silent, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2})) << "a window after the first";
}

// ... and the receiver's own NAK settles it sooner, once the copy has been out for longer than the
// ACK before it may have taken and a margin: the receiver answered every copy that reached it
// before its wait ran out, in front of the NAK.
TEST_F(XmodemSender, BeforeThePaceIsKnownTheReceiversOwnNakSettlesAnAnswerOwedLongerThanAnyAckTook)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 8), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, kFirstResend);
    stepWith(*sender, kAck); // it may have taken 3 s
    idle(*sender, kFirstResend + kMargin - 1);
    stepWith(*sender, kNak);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1})) << "the copy's answer may be on its way";
    idle(*sender, 1);
    stepWith(*sender, kNak);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
}

// A slow receiver: once an answer has been seen to take 2.5 s, a block is not repeated before that
// time and a margin have passed.
TEST_F(XmodemSender, ASlowReceiverIsNotSentCopiesItHadNoTimeToAnswer)
{
    auto sender = make(mfutest::randomBytes(3 * 1024, 9), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, 25);
    stepWith(*sender, kAck); // 2.5 s after block 1 went out
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2}));
    EXPECT_EQ(sender->xmodemState().slowestMs, 2500u);
    idle(*sender, 25 + kMargin - 1);
    EXPECT_EQ(channel.packets.size(), 2u);
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2}));
}

// Only an answer to the last copy out is timed: with a later copy out it may be that one's (the
// earlier one's lost on the line), and timing it from the first would slow every resend after.
TEST_F(XmodemSender, AnAnswerWithALaterCopyOutIsNotTimed)
{
    auto sender = make(mfutest::randomBytes(3 * 1024, 9), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, kFirstResend + 5);
    stepWith(*sender, kAck + kAck); // the second can only be the copy's, half a second after it
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(sender->xmodemState().slowestMs, 500u);
    idle(*sender, 9);
    EXPECT_EQ(channel.packets.size(), 3u);
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 2}));
}

// An answer garbled on the line makes the next one no measure of the receiver's pace (it may answer
// the resent copy): the resends do not slow down for it.
TEST_F(XmodemSender, AGarbledAnswerDoesNotSlowTheResends)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 16), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck); // answered at once: the pace is a second
    stepWith(*sender, "\x86");        // block 2's ACK, garbled
    idle(*sender, 10);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2}));
    idle(*sender, 1);
    stepWith(*sender, kAck); // the copy's, 1.1 s after block 2 first went out
    idle(*sender, kWindow);
    stepWith(*sender, kNak); // the receiver's own: it waits for block 3
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2, 3}));
    idle(*sender, 10);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2, 3, 3})) << "block 3 again after a second";
}

class XmodemEnding : public XmodemSender {
protected:
    // A two-block image, each block answered at once: the last block is through, its window runs.
    std::unique_ptr<TransferXModem> toTheLastAck()
    {
        auto sender = make(mfutest::randomBytes(2 * 1024, 13), TransferXModem::XMODEMOPT_1K);
        stepWith(*sender, "CCCC" + kAck + kAck);
        EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2}));
        EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_WINDOW);
        return sender;
    }
    // Up to the last block's settling copy after its window.
    std::unique_ptr<TransferXModem> toTheSettlingCopy()
    {
        auto sender = toTheLastAck();
        idle(*sender, kWindow - 1);
        EXPECT_EQ(channel.packets.size(), 2u) << "answers to block 1 may still be under way";
        idle(*sender, 1);
        EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2}));
        EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_SETTLING);
        EXPECT_TRUE(log.contains("[XMODEM] The last block once more before the EOT"));
        return sender;
    }
};

// Every transfer waits the whole window after the last block first went out: what arrives in it
// was perhaps under way before (ACKs change nothing), and a NAK only gets a copy at once.
TEST_F(XmodemEnding, TheSettlingCopyGoesOnlyAfterTheWindow)
{
    auto sender = toTheLastAck();
    idle(*sender, 20);
    stepWith(*sender, kAck + kAck);
    EXPECT_EQ(channel.packets.size(), 2u);
    stepWith(*sender, kNak);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2}));
    stepWith(*sender, kAck);
    idle(*sender, kWindow - 21);
    EXPECT_EQ(channel.packets.size(), 3u) << "no EOT inside the window";
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2, 2}));
    stepWith(*sender, kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2, 2, -1}));
}

// The settling copy goes at a step that read nothing: every byte waiting came before it.
TEST_F(XmodemEnding, TheSettlingCopyWaitsForAStepThatReadNothing)
{
    auto sender = toTheLastAck();
    idle(*sender, kWindow - 1);
    clock.advance(100);
    stepWith(*sender, "\xff\xff\xff");
    EXPECT_EQ(channel.packets.size(), 2u);
    (void)sender->pushTransfer();
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 2}));
}

struct CopyAnswerCase {
    const char* name;
    std::string answers;   // to the last block's settling copy, one per step
    int idleAfter;         // kicks without a byte behind them
    std::vector<int> sent; // the packets sent after the copy, -1 for the EOT
};

void PrintTo(const CopyAnswerCase& row, std::ostream* out)
{
    *out << row.name;
}

class CopyAnswers : public XmodemEnding, public testing::WithParamInterface<CopyAnswerCase> {};

// After the settling copy, the first ACK read sends the EOT; a NAK gets another copy at once;
// anything else waits for a silence.
TEST_P(CopyAnswers, DecideWhetherTheEotGoes)
{
    auto sender = toTheSettlingCopy();
    const size_t before = channel.packets.size();
    stepWith(*sender, GetParam().answers);
    idle(*sender, GetParam().idleAfter);
    const std::vector<std::string> after(channel.packets.begin() + static_cast<long>(before), channel.packets.end());
    EXPECT_EQ(blockNumbers(after), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Receiver, CopyAnswers,
                         testing::Values(CopyAnswerCase{"Ack", kAck, 0, {-1}}, CopyAnswerCase{"Nak", kNak, 0, {2}},
                                         CopyAnswerCase{"NakThenAck", kNak + kAck, 0, {2, -1}},
                                         // A garbled answer: the copy again once the line has been quiet a second.
                                         CopyAnswerCase{"Noise", "\xff", 9, {}},
                                         CopyAnswerCase{"NoiseWaited", "\xff", 10, {2}},
                                         CopyAnswerCase{"SilenceWaited", "", 10, {2}}),
                         [](const testing::TestParamInfo<CopyAnswerCase>& param) {
                             return std::string(param.param.name);
                         });

class XmodemEot : public XmodemEnding {
protected:
    // A two-block image sent up to its EOT.
    std::unique_ptr<TransferXModem> toTheEot()
    {
        auto sender = toTheSettlingCopy();
        stepWith(*sender, kAck);
        EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
        EXPECT_EQ(channel.packets.back(), kEot);
        return sender;
    }
    size_t eotsSent() const
    {
        return static_cast<size_t>(std::count(channel.packets.begin(), channel.packets.end(), kEot));
    }
};

// A receiver answers an EOT only after a quiet second (rx): the EOT waits three idle seconds.
TEST_F(XmodemEot, ASilentEotGoesOutAgainAfterThreeSecondsNotOne)
{
    auto sender = toTheEot();
    idle(*sender, 29);
    EXPECT_EQ(eotsSent(), 1u);
    idle(*sender, 1);
    EXPECT_EQ(eotsSent(), 2u);
    idle(*sender, 30);
    EXPECT_EQ(eotsSent(), 3u);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
}

// The EOT's ACK ends nothing: the rack's line does. An answered EOT is not sent again.
TEST_F(XmodemEot, TheEotsAckEndsNothingTheRacksLineDoes)
{
    auto sender = toTheEot();
    stepWith(*sender, kAck);
    idle(*sender, 100);
    EXPECT_EQ(eotsSent(), 1u);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
    sender->rackAnswered(true);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_OK);
    EXPECT_TRUE(log.contains("[XMODEM] The rack answered"));
}

// A NAK gets the EOT again, but EOTs go a quiet second apart: a NAK inside that second answered
// an EOT before (a receiver answering twice), and the EOT just sent may still be taken.
TEST_F(XmodemEot, ANakGetsTheEotAgainButNotInsideTheQuietSecond)
{
    auto sender = toTheEot();
    idle(*sender, 10);
    stepWith(*sender, kNak);
    EXPECT_EQ(eotsSent(), 2u);
    idle(*sender, 9);
    stepWith(*sender, kNak);
    EXPECT_EQ(eotsSent(), 2u);
    idle(*sender, 1);
    stepWith(*sender, kNak);
    EXPECT_EQ(eotsSent(), 3u);
}

// The rack's line ends the transfer in any phase: its "ERROR" as cancelled, and so its "OK" before
// the EOT went out (it says nothing of the image); a transfer already ended stays as it ended.
TEST_F(XmodemSender, TheRacksLineEndsTheTransfer)
{
    auto early = make(mfutest::randomBytes(3 * 1024, 14), TransferXModem::XMODEMOPT_1K);
    stepWith(*early, "CCCC" + kAck);
    early->rackAnswered(true);
    EXPECT_EQ(early->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(early->xmodemState().endCode, XMODEM_END_CANCELLED);
    early->rackAnswered(true);
    EXPECT_EQ(early->xmodemState().endCode, XMODEM_END_CANCELLED);

    auto refused = make(mfutest::randomBytes(3 * 1024, 15), TransferXModem::XMODEMOPT_1K);
    stepWith(*refused, "CCCC");
    refused->rackAnswered(false);
    EXPECT_EQ(refused->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(refused->xmodemState().endCode, XMODEM_END_CANCELLED);
    const size_t before = channel.packets.size();
    idle(*refused, 20);
    EXPECT_EQ(channel.packets.size(), before) << "nothing more goes to a receiver that has ended";
}

// A send ring without room takes nothing: the packet waits whole, no answer is read behind it,
// and it goes out before the next block once there is room.
TEST_F(XmodemSender, APacketTheRingHasNoRoomForWaitsWhole)
{
    auto sender = make(mfutest::randomBytes(3 * 1024, 14), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    channel.sendStatus = static_cast<s32>(VCOM::VCOM_E_SENDFULL);
    stepWith(*sender, kAck + kAck); // the second: a receiver answering twice, racing the sender on
    EXPECT_TRUE(sender->hasHeldPacket());
    EXPECT_EQ(channel.incoming.size(), 1u) << "no answer read behind a held packet";
    clock.advance(TransferXModem::kSendWaitMs - 1);
    EXPECT_EQ(sender->pushTransfer(), 0);
    channel.sendStatus = 0;
    EXPECT_EQ(sender->pushTransfer(), 0);
    EXPECT_FALSE(sender->hasHeldPacket());
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2}));
    EXPECT_EQ(channel.packets[1].size(), 1029u);
    (void)sender->pushTransfer();
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, 3}));
}

// A ring that stays full ends the transfer after its bound; a send that fails otherwise ends it
// at the next step that reads nothing, and a receiver that gave up has its cancel read first (rx
// sends its CANs and goes, and the send behind its first CAN meets a closed connection). Either
// way nothing is lost unnoticed.
TEST_F(XmodemSender, ASendThatCannotBeQueuedAbortsTheTransfer)
{
    auto full = make(mfutest::randomBytes(2 * 1024, 15), TransferXModem::XMODEMOPT_1K);
    stepWith(*full, "CCCC");
    channel.sendStatus = static_cast<s32>(VCOM::VCOM_E_SENDFULL);
    stepWith(*full, kAck);
    clock.advance(TransferXModem::kSendWaitMs);
    EXPECT_EQ(full->pushTransfer(), KLIB_E_FAIL_S32);
    EXPECT_EQ(full->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[XMODEM] the send ring stayed full"));

    channel.sendStatus = 0;
    auto failing = make(mfutest::randomBytes(2 * 1024, 16), TransferXModem::XMODEMOPT_1K);
    stepWith(*failing, "CCCC");
    channel.sendStatus = static_cast<s32>(VCOM::VCOM_E_STATE);
    channel.arrive(kAck);
    EXPECT_EQ(failing->pushTransfer(), 0);
    EXPECT_EQ(failing->pushTransfer(), KLIB_E_FAIL_S32);
    EXPECT_EQ(failing->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[XMODEM] the packet could not be sent"));

    channel.sendStatus = 0;
    auto cancelled = make(mfutest::randomBytes(3 * 1024, 17), TransferXModem::XMODEMOPT_1K);
    stepWith(*cancelled, "CCCC");
    channel.sendStatus = static_cast<s32>(VCOM::VCOM_E_STATE);
    stepWith(*cancelled, kAck + kCan + kCan);
    EXPECT_EQ(cancelled->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(cancelled->xmodemState().endCode, XMODEM_END_CANCELLED);
}

TEST_F(XmodemSender, OneCanIsIgnoredTwoEndTheTransferAsFinishedWithCode2)
{
    auto sender = make(mfutest::randomBytes(1000, 5), TransferXModem::XMODEMOPT_SUM);
    stepWith(*sender, kNak + kCan + kAck);
    EXPECT_EQ(channel.packets.size(), 2u);
    stepWith(*sender, kCan + kCan);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_CANCELLED);
    EXPECT_TRUE(log.contains("[XMODEM] !!!! Received Cancel Command"));
}

// A read that fails: the file-system wrapper's hooks take the stream away from each read and give
// it back after it.
FSW_HANDLE gTakenStream = FSW_INVALID_HANDLE;
extern "C" {
FSW_ER takeStreamPre(s32* flag, FSW_HANDLE* handle)
{
    gTakenStream = *handle;
    *handle = FSW_INVALID_HANDLE;
    *flag = 1;
    return 0;
}
FSW_ER giveStreamBackPost(FSW_HANDLE* handle)
{
    *handle = gTakenStream;
    return 0;
}
}

TEST_F(XmodemSender, ReadErrorSendsTheCancelMessageAndAborts)
{
    auto sender = make(mfutest::randomBytes(1000, 6), TransferXModem::XMODEMOPT_SUM);
    T_FSW_CALLBACK failingReads{};
    failingReads.readPre = takeStreamPre;
    failingReads.readPost = giveStreamBackPost;
    ASSERT_EQ(fsw_setCallback(&failingReads), FSW_OK);
    channel.arrive(kNak);
    const auto pushed = sender->pushTransfer();
    const T_FSW_CALLBACK noHooks{};
    ASSERT_EQ(fsw_setCallback(&noHooks), FSW_OK);
    EXPECT_EQ(pushed, KLIB_E_FAIL_S32);
    ASSERT_EQ(channel.packets.size(), 1u);
    EXPECT_EQ(channel.packets[0], std::string(3, XMODEM_CAN));
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
}

TEST_F(XmodemSender, RefusesWhatItCannotSendWhole)
{
    TransferXModem sender(TransferXModem::XMODEMOPT_1K);
    EXPECT_LT(sender.setTransferFunc(nullptr), 0);
    EXPECT_LT(sender.setFilePath(nullptr, 10), 0);
    EXPECT_LT(sender.build(), 0); // no path
    EXPECT_LT(sender.pushTransfer(), 0);
    const std::string unterminated = "abcdef";
    EXPECT_LT(sender.setFilePath(unterminated.c_str(), 3), 0);
    // A path longer than the sender keeps is refused, never cut to a shorter one.
    const std::string longPath = dir.path() + "/" + std::string(300, 'a');
    EXPECT_LT(sender.setFilePath(longPath.c_str(), 1024), 0);
    EXPECT_LT(sender.build(), 0);
    EXPECT_EQ(sender.setFilePath(dir.file("missing.bin").c_str(), 1024), 0);
    EXPECT_LT(sender.build(), 0);
    EXPECT_EQ(sender.getState(), TRANSFER_STATE_MADE);
}

} // namespace
