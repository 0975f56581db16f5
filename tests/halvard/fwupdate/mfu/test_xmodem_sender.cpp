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
    // A receiver that acknowledges every packet once, as soon as it is sent, until the sender
    // ends (time passes while nothing is sent); the packets as sent.
    std::vector<std::string> acknowledgeAll(TransferXModem& sender)
    {
        size_t answered = 0;
        for (int guard = 0; guard < 100000 && !sender.isEndOfTransfer(); ++guard) {
            if (answered < channel.packets.size()) {
                ++answered;
                channel.arrive(kAck);
                (void)sender.pushTransfer();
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

// The waits of the books in kicks of 100 ms.
const int kSettle = static_cast<int>(XMODEM_SETTLE_MS / 100);
const int kMargin = static_cast<int>(XMODEM_ANSWER_MARGIN_MS / 100);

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

TEST_P(XmodemSizes, BlocksCarryTheImagePaddedThenEot)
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
    ASSERT_EQ(packets.size(), blocks + 1);
    EXPECT_EQ(packets.back(), std::string(1, XMODEM_EOT));
    std::string received;
    for (u32 i = 0; i < blocks; ++i) {
        EXPECT_EQ(static_cast<u8>(packets[i][1]), static_cast<u8>(i + 1));
        EXPECT_EQ(static_cast<u8>(packets[i][2]), static_cast<u8>(~(i + 1)));
        received += packets[i].substr(3, blockSize);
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

TEST_F(XmodemSender, NaksCountOverTheWholeTransfer)
{
    auto sender = make(mfutest::randomBytes(40 * 128, 3), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    for (int i = 0; i < 24; ++i) {
        const size_t before = channel.packets.size();
        stepWith(*sender, kNak);
        ASSERT_EQ(channel.packets.size(), before + 1);
        EXPECT_EQ(channel.packets.back(), channel.packets[before - 1]); // the same packet again
        stepWith(*sender, kAck);
    }
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    const size_t before = channel.packets.size();
    stepWith(*sender, kNak);
    EXPECT_EQ(channel.packets.size(), before); // no cancel message for a NAK abort
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_CANCELLED);
    EXPECT_TRUE(log.contains("[ERROR] !!!!TRANSFER_STATE_ABORTED #1"));
}

TEST_F(XmodemSender, SilenceResendsAboutOnceASecondAndAbortsAfterThirty)
{
    auto sender = make(mfutest::randomBytes(300, 4), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    ASSERT_EQ(channel.packets.size(), 1u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tick(*sender), 0);
    }
    EXPECT_EQ(channel.packets.size(), 1u);
    EXPECT_EQ(tick(*sender), 0);
    ASSERT_EQ(channel.packets.size(), 2u);
    EXPECT_EQ(channel.packets[1], channel.packets[0]);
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

// The block numbers of the packets sent, -1 for an EOT.
std::vector<int> blockNumbers(const std::vector<std::string>& packets)
{
    std::vector<int> numbers;
    for (const std::string& packet : packets) {
        numbers.push_back(packet.size() == 1 ? -1 : static_cast<u8>(packet[1]));
    }
    return numbers;
}

// A second of silence sends block 1 again; the receiver then answers both copies.
TEST_F(XmodemSender, TheAnswersOfAResentBlockMoveTheTransferOnOnce)
{
    auto sender = make(mfutest::randomBytes(4 * 1024, 6), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, 10);
    ASSERT_EQ(channel.packets.size(), 2u);
    stepWith(*sender, kAck);
    EXPECT_EQ(channel.packets.size(), 2u) << "block 2 waits for the answer to the copy of block 1";
    stepWith(*sender, kAck);
    ASSERT_EQ(channel.packets.size(), 3u);
    EXPECT_EQ(static_cast<u8>(channel.packets[2][1]), 2);
    channel.packets.erase(channel.packets.begin(), channel.packets.begin() + 2);
    const auto packets = acknowledgeAll(*sender);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    // The copy put the books in doubt: the last block goes once more before the EOT.
    EXPECT_EQ(blockNumbers(packets), (std::vector<int>{2, 3, 4, 4, -1}));
}

// A receiver that answers the resent copy with nothing: the next block goes once the line has been
// quiet for longer than any answer could take, and the books are in doubt from then on.
TEST_F(XmodemSender, AnAnswerOwedForACopyIsGivenUpAfterAQuietLine)
{
    auto sender = make(mfutest::randomBytes(2 * 128, 7), TransferXModem::XMODEMOPT_SUM);
    stepWith(*sender, kNak);
    idle(*sender, 10);
    stepWith(*sender, kAck);
    ASSERT_EQ(channel.packets.size(), 2u);
    idle(*sender, kSettle - 1);
    EXPECT_EQ(channel.packets.size(), 2u) << "the copy's answer may still come";
    idle(*sender, 1);
    ASSERT_EQ(channel.packets.size(), 3u);
    EXPECT_EQ(static_cast<u8>(channel.packets[2][1]), 2) << "the next block, not block 1 again";
    EXPECT_EQ(sender->xmodemState().doubt, 1);
}

// A slow receiver: the first block goes out again after a second of silence, but once an answer
// has been seen to take 1.5 s, a block is not repeated before that time and a margin have passed.
TEST_F(XmodemSender, ASlowReceiverIsNotSentCopiesItHadNoTimeToAnswer)
{
    auto sender = make(mfutest::randomBytes(3 * 1024, 9), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    idle(*sender, 10);
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1}));
    idle(*sender, 5);
    stepWith(*sender, kAck); // 1.5 s after block 1 first went out
    stepWith(*sender, kAck); // the copy's
    ASSERT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(sender->xmodemState().slowestMs, 1500u);
    idle(*sender, 15 + kMargin - 1);
    EXPECT_EQ(channel.packets.size(), 3u);
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 2}));
}

class XmodemEnding : public XmodemSender {
protected:
    // A two-block image whose first block was sent twice: when the last block has its ACK, the
    // books are in doubt and the line is not quiet yet.
    std::unique_ptr<TransferXModem> toTheLastAck()
    {
        auto sender = make(mfutest::randomBytes(2 * 1024, 13), TransferXModem::XMODEMOPT_1K);
        stepWith(*sender, "CCCC");
        idle(*sender, 10);
        stepWith(*sender, kAck + kAck + kAck);
        EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2}));
        EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_QUIET);
        return sender;
    }
    // Up to the last block's copy after the quiet line.
    std::unique_ptr<TransferXModem> toTheCopy()
    {
        auto sender = toTheLastAck();
        idle(*sender, kSettle - 1);
        EXPECT_EQ(channel.packets.size(), 3u) << "answers may still be under way";
        idle(*sender, 1);
        EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 2}));
        EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_COPY_OUT);
        return sender;
    }
};

// What arrives after the last block's ACK (late answers to earlier copies, a NAK) was under way
// before: the copy goes once nothing sent can still be answered, whatever arrives meanwhile.
TEST_F(XmodemEnding, TheCopyGoesOnceNothingSentCanStillBeAnswered)
{
    auto sender = toTheLastAck();
    idle(*sender, 20);
    stepWith(*sender, kAck + kNak);
    idle(*sender, kSettle - 21);
    EXPECT_EQ(channel.packets.size(), 3u);
    idle(*sender, 1);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_COPY_OUT);
}

struct CopyAnswerCase {
    const char* name;
    std::string answers;   // to the last block's copy, one per step
    int idleAfter;         // steps without a byte behind them
    std::vector<int> sent; // the packets sent after the copy, -1 for the EOT
};

void PrintTo(const CopyAnswerCase& row, std::ostream* out)
{
    *out << row.name;
}

class CopyAnswers : public XmodemEnding, public testing::WithParamInterface<CopyAnswerCase> {};

// The EOT goes only once the copy drew ACKs and nothing else for as long as an answer may take.
TEST_P(CopyAnswers, DecideWhetherTheEotGoes)
{
    auto sender = toTheCopy();
    const size_t before = channel.packets.size();
    stepWith(*sender, GetParam().answers);
    idle(*sender, GetParam().idleAfter);
    const std::vector<std::string> after(channel.packets.begin() + static_cast<long>(before), channel.packets.end());
    EXPECT_EQ(blockNumbers(after), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, CopyAnswers,
    testing::Values(
        // The receiver holds the last block: the EOT, but only once the wait is over.
        CopyAnswerCase{"AckAlone", kAck, kSettle - 1, {}}, CopyAnswerCase{"AckAloneWaited", kAck, kSettle, {-1}},
        // A receiver that answers twice: only ACKs, so it holds the block too.
        CopyAnswerCase{"TwoAcks", kAck + kAck, kSettle, {-1}},
        // Refused: the block again at once, and its answers are judged anew.
        CopyAnswerCase{"Nak", kNak, 0, {2}}, CopyAnswerCase{"NakThenAck", kNak + kAck, kSettle, {2, -1}},
        // An ACK with a NAK behind it: a stray ACK and the copy's refusal, or a receiver whose wait
        // for the next packet ran out: the copy once more. Answered the same way again, it is
        // the receiver's wait: the EOT.
        CopyAnswerCase{"AckThenNak", kAck + kNak, 0, {2}},
        CopyAnswerCase{"AckThenNakTwice", kAck + kNak + kAck + kNak, 0, {2, -1}},
        // A garbled answer: the copy again once the line is quiet.
        CopyAnswerCase{"Noise", "\xff", kSettle - 1, {}}, CopyAnswerCase{"NoiseWaited", "\xff", kSettle, {2}},
        // No answer at all: the copy again after the wait.
        CopyAnswerCase{"Silence", "", kSettle - 1, {}}, CopyAnswerCase{"SilenceWaited", "", kSettle, {2}}),
    [](const testing::TestParamInfo<CopyAnswerCase>& param) { return std::string(param.param.name); });

// A receiver that never takes the last block's copy: the transfer gives up after eight of them.
TEST_F(XmodemEnding, EightUnsettledCopiesAbort)
{
    auto sender = toTheCopy();
    for (int copy = 2; copy <= XMODEM_CONFIRM_ROUNDS; ++copy) {
        stepWith(*sender, "\xff");
        idle(*sender, kSettle);
    }
    EXPECT_EQ(channel.packets.size(), 3u + XMODEM_CONFIRM_ROUNDS);
    stepWith(*sender, "\xff");
    idle(*sender, kSettle);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[XMODEM] the receiver never confirmed the last block"));
}

// More answers waiting behind the one read than packets left to answer: a receiver that answers
// twice would race the sender ahead, so the end is made certain.
TEST_F(XmodemSender, AnswersWaitingBeyondThePacketsOutPutTheBooksInDoubt)
{
    auto sender = make(mfutest::randomBytes(2 * 1024, 10), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC");
    channel.arrive(kAck + kAck);
    (void)sender->pushTransfer();
    EXPECT_EQ(sender->xmodemState().doubt, 1);
    (void)sender->pushTransfer();
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2})) << "the end waits for a quiet line";
    EXPECT_EQ(sender->xmodemState().ending, XMODEM_ENDING_QUIET);
}

// Without doubt the EOT follows the last block's ACK at once.
TEST_F(XmodemSender, WithoutDoubtTheEotFollowsTheLastAckAtOnce)
{
    auto sender = make(mfutest::randomBytes(2 * 1024, 12), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck + kAck);
    EXPECT_EQ(blockNumbers(channel.packets), (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(sender->xmodemState().doubt, 0);
}

// Three copies of block 1 (the first, its resend after a silence, the answer to a NAK) get three
// answers: a NAK and two ACKs move the transfer on by one block.
TEST_F(XmodemSender, ANakForOneCopyIsAnsweredByTheBlockAgain)
{
    auto sender = make(mfutest::randomBytes(3 * 128, 8), TransferXModem::XMODEMOPT_CRC);
    stepWith(*sender, "CCCC");
    idle(*sender, 10);
    stepWith(*sender, kNak);
    ASSERT_EQ(channel.packets.size(), 3u);
    stepWith(*sender, kAck);
    ASSERT_EQ(channel.packets.size(), 3u);
    stepWith(*sender, kAck);
    ASSERT_EQ(channel.packets.size(), 4u);
    EXPECT_EQ(static_cast<u8>(channel.packets[3][1]), 2);
    EXPECT_EQ(sender->xmodemState().naksLeft, XMODEM_NAK_LIMIT - 1);
}

class XmodemEot : public XmodemSender {
protected:
    // A two-block image sent up to its EOT. In doubt (block 2 went out twice) the EOT comes
    // only after the last block's copy settled the end.
    std::unique_ptr<TransferXModem> toTheEot(bool inDoubt)
    {
        auto sender = make(mfutest::randomBytes(2 * 128, 11), TransferXModem::XMODEMOPT_SUM);
        stepWith(*sender, kNak + kAck);
        if (inDoubt) {
            idle(*sender, 10);
            stepWith(*sender, kAck + kAck);
            idle(*sender, kSettle);
            stepWith(*sender, kAck);
            idle(*sender, kSettle);
        } else {
            stepWith(*sender, kAck);
        }
        EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
        EXPECT_EQ(channel.packets.back(), std::string(1, XMODEM_EOT));
        return sender;
    }
    size_t eotsSent() const
    {
        return static_cast<size_t>(
            std::count(channel.packets.begin(), channel.packets.end(), std::string(1, XMODEM_EOT)));
    }
};

// A receiver answers an EOT only after a quiet second (rx): the EOT waits three idle seconds.
TEST_F(XmodemEot, ASilentEotGoesOutAgainAfterThreeSecondsNotOne)
{
    auto sender = toTheEot(false);
    idle(*sender, 29);
    EXPECT_EQ(eotsSent(), 1u);
    idle(*sender, 1);
    EXPECT_EQ(eotsSent(), 2u);
    idle(*sender, 30);
    EXPECT_EQ(eotsSent(), 3u);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
}

// Without doubt the EOT's first ACK ends the transfer (a copy's answer behind it is the
// protocol's to skip); a NAK first gets the EOT again.
TEST_F(XmodemEot, WithoutDoubtTheFirstAckEndsIt)
{
    auto sender = toTheEot(false);
    idle(*sender, 30);
    stepWith(*sender, kNak);
    EXPECT_EQ(eotsSent(), 3u);
    stepWith(*sender, kAck);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_OK);
}

// In doubt the EOT's answers are judged as the copy's were: ACKs and nothing else for as long as
// an answer may take; a NAK among them gets the EOT again, and the judging starts anew.
TEST_F(XmodemEot, InDoubtTheEotsAcksAreJudgedLikeTheCopys)
{
    auto sender = toTheEot(true);
    stepWith(*sender, kAck);
    idle(*sender, 10);
    stepWith(*sender, kNak);
    EXPECT_EQ(eotsSent(), 2u);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
    stepWith(*sender, kAck);
    idle(*sender, kSettle - 1);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_EOT_WAITING);
    idle(*sender, 1);
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_OK);
}

struct RackTextCase {
    const char* name;
    bool inDoubt;
    std::string bytes;
    u32 state;   // the sender's state after the bytes
    u32 endCode; // when it ended
};

void PrintTo(const RackTextCase& row, std::ostream* out)
{
    *out << row.name;
}

class RackText : public XmodemEot, public testing::WithParamInterface<RackTextCase> {};

// The rack's answer word while the EOT waits: its receiver has ended, and the rack's line tells
// how. Bytes that are no answer (noise in place of the EOT's ACK) end nothing.
TEST_P(RackText, WhileTheEotWaits)
{
    auto sender = toTheEot(GetParam().inDoubt);
    stepWith(*sender, GetParam().bytes);
    EXPECT_EQ(sender->getState(), GetParam().state);
    if (GetParam().state == TRANSFER_STATE_FINISHED) {
        EXPECT_EQ(sender->xmodemState().endCode, GetParam().endCode);
        EXPECT_TRUE(log.contains("[XMODEM] The rack answered"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Eot, RackText,
    testing::Values(RackTextCase{"Ok", false, "\r\nOK", TRANSFER_STATE_FINISHED, XMODEM_END_OK},
                    RackTextCase{"OkInDoubt", true, "\r\nOK", TRANSFER_STATE_FINISHED, XMODEM_END_OK},
                    RackTextCase{"NulThenOk", false, std::string(1, '\0') + "OK", TRANSFER_STATE_FINISHED,
                                 XMODEM_END_OK},
                    RackTextCase{"PrintableThenOk", true, "xOK", TRANSFER_STATE_FINISHED, XMODEM_END_OK},
                    RackTextCase{"Error", true, "\r\nERROR", TRANSFER_STATE_FINISHED, XMODEM_END_CANCELLED},
                    RackTextCase{"LineEndsAndNoise", false, "\r\n\xff\x00x", TRANSFER_STATE_EOT_WAITING, 0}),
    [](const testing::TestParamInfo<RackTextCase>& param) { return std::string(param.param.name); });

// The rack's error line in the middle of the file (its receiver gave up without a cancel) ends
// the transfer at once; "OK" there is no answer and ends nothing.
TEST_F(XmodemSender, TheRacksErrorEndsTheTransferInMidFile)
{
    auto sender = make(mfutest::randomBytes(5 * 1024, 14), TransferXModem::XMODEMOPT_1K);
    stepWith(*sender, "CCCC" + kAck + "\r\nOK\r\n");
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_SENDING);
    stepWith(*sender, "\r\nERROR");
    EXPECT_EQ(sender->getState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(sender->xmodemState().endCode, XMODEM_END_CANCELLED);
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
