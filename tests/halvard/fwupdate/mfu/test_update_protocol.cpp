// The rack update protocol against a rack the test plays byte by byte through an in-memory
// socket.
#include "ManualClock.h"
#include "MemorySockets.h"
#include "XmodemTestKit.h"
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"
#include "fwupdate/mfu/TransferXModem.h"
#include "RowNames.h"

#include <gtest/gtest.h>

using mfutest::LogFile;

namespace {

class UpdateProtocol : public testing::Test {
protected:
    void SetUp() override
    {
        rack.setConnected(true);
        ASSERT_EQ(protocol.setSocket(&rack), 0);
        ASSERT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    }
    // Reads until the socket has nothing more (each read that took bytes brings one more): the
    // first failure, else the last result.
    s32 readAll()
    {
        s32 result = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            const bool more = rack.waiting() > 0;
            const s32 step = protocol.analyzeAnswer();
            result = result < 0 ? result : step;
            if (!more) {
                break;
            }
        }
        return result;
    }
    // Sends the command and lets the rack answer with `reply` as it stands.
    s32 exchange(CMD_TYPE command, const std::string& reply)
    {
        EXPECT_EQ(protocol.sendCommand(command), 0);
        rack.takeSent();
        rack.inject(reply);
        return readAll();
    }

    LogFile log;
    testsupport::MemoryNetwork network;
    testsupport::MemoryStream rack{network};
    FirmwareUpdateProtocol protocol;
};

TEST_F(UpdateProtocol, CommandsAreFramedByCarriageReturns)
{
    const std::pair<CMD_TYPE, const char*> table[] = {
        {CMD_TYPE_GET_PROTOCOL, "update get protocol"}, {CMD_TYPE_GET_PRODUCTNAME, "update get productname"},
        {CMD_TYPE_GET_VERSION, "update get version"},   {CMD_TYPE_GET_UPDATESTATE, "update get updatestate"},
        {CMD_TYPE_START_WRITE, "update write"},         {CMD_TYPE_ERASE, "update erase _flashrom"},
    };
    for (const auto& row : table) {
        ASSERT_EQ(protocol.sendCommand(row.first), 0) << row.second;
        EXPECT_EQ(rack.takeSent(), std::string("\r") + row.second + "\r");
    }
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ERASING);
    EXPECT_TRUE(log.contains("device is busy because of : m_IsAsking "));
    // Erasing: every command is refused and nothing is sent.
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.takeSent(), "");
    EXPECT_TRUE(log.contains("device is busy because of : state is ERASING "));
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] Protocol Log : NG! Module Is Busy. "));
}

TEST_F(UpdateProtocol, UnknownCommandsAndAFilePutWithoutTransfererAreRefused)
{
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_NONE), KLIB_E_FAIL_S32);
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_END), KLIB_E_FAIL_S32);
    EXPECT_TRUE(log.contains("NG! Wrong Command. "));
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_FILEPUT), KLIB_E_FAIL_S32);
    EXPECT_TRUE(log.contains("NG! Transfer Protocol Is Not Set. "));
    EXPECT_EQ(rack.takeSent(), "");
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
}

TEST_F(UpdateProtocol, AFailedSendAbortsTheUpdate)
{
    rack.failSends(0x80000003u);
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), static_cast<s32>(0x80000003u));
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_TRUE(log.contains("NG! Cannot Send Command "));
}

struct RackStateCase {
    const char* answer;
    u32 code;
    int percentage; // -1: unchanged
};

void PrintTo(const RackStateCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.answer);
}

class RackStates : public UpdateProtocol, public testing::WithParamInterface<RackStateCase> {};

TEST_P(RackStates, WordsAreMatchedInTableOrder)
{
    const RackStateCase c = GetParam();
    exchange(CMD_TYPE_START_WRITE, "OK\r");
    ASSERT_EQ(protocol.getUpdateState(), UPDATE_STATE_WRITING);
    exchange(CMD_TYPE_GET_UPDATESTATE, "OK BUSY SELF 12%\r");
    ASSERT_EQ(protocol.getWritePercentage(), 12);
    exchange(CMD_TYPE_GET_UPDATESTATE, std::string(c.answer) + "\r\n");
    EXPECT_EQ(protocol.getRackState(), c.code) << c.answer;
    EXPECT_EQ(protocol.getWritePercentage(), c.percentage < 0 ? 12 : c.percentage) << c.answer;
    EXPECT_EQ(protocol.deviceIsReady(), c.code == RACK_STATE_READY);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RackStates,
    testing::Values(RackStateCase{"OK READY REQBOOT", 2, 101}, RackStateCase{"OK READY REQPOWERCYCLE", 3, 101},
                    RackStateCase{"OK READY", 1, -1}, RackStateCase{"OK BUSY SELF 37%", 4, 37},
                    RackStateCase{"OK BUSY SELF", 4, -1}, RackStateCase{"OK BUSY OTHER 5%", 5, 5},
                    RackStateCase{"OK FAIL REQBOOT", 7, -1}, RackStateCase{"OK FAIL REQPOWERCYCLE", 8, -1},
                    RackStateCase{"OK FAIL REQSERVICE", 9, -1}, RackStateCase{"OK FAIL", 6, -1},
                    RackStateCase{"OK SLEEPING", 4, -1}, RackStateCase{"OK BUSY SELF 999%", 4, 255},
                    RackStateCase{"OK BUSY SELF 100000000000000000007%", 4, -1}));

TEST_F(UpdateProtocol, AnswersAreKeptWithTheirResultBits)
{
    exchange(CMD_TYPE_GET_PROTOCOL, "OK xmodem-sum|xmodem-1k\r");
    EXPECT_STREQ(protocol.getProtocolList(), "xmodem-sum|xmodem-1k");
    EXPECT_EQ(protocol.getResultOfProtocol(), 1u);
    exchange(CMD_TYPE_GET_PRODUCTNAME, "OK Tarn-A\r");
    char text[64];
    ASSERT_EQ(protocol.getTargetDeviceType(text, sizeof text), 0);
    EXPECT_STREQ(text, "Tarn-A");
    exchange(CMD_TYPE_GET_VERSION, "OK V1.2\r");
    EXPECT_EQ(protocol.getResultOfVersion(), 1u);
    ASSERT_EQ(protocol.getTargetVersion(text, sizeof text), 0);
    EXPECT_STREQ(text, ""); // four characters are not kept
    exchange(CMD_TYPE_GET_VERSION, "OK V1.23\r");
    ASSERT_EQ(protocol.getTargetVersion(text, sizeof text), 0);
    EXPECT_STREQ(text, "V1.23");
    EXPECT_FALSE(protocol.isAsking());
    EXPECT_TRUE(log.contains("m_isAsking TRUE : CMD_TYPE_GET_VERSION"));
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] Received One Line : OK V1.23"));
}

TEST_F(UpdateProtocol, AnOkWhileErasingEndsTheEraseWhateverWasAsked)
{
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_ERASE), 0);
    rack.inject("OK\r");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_EQ(protocol.getResultOfErase(), 1u);
}

TEST_F(UpdateProtocol, AnErrorSetsTheFailureBitOnceAndAborts)
{
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_ERASE), 0);
    rack.inject("ERROR STORAGE\r");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_EQ(protocol.getResultOfErase(), 2u);
    EXPECT_EQ(protocol.getResultOfErase(), 0u);
    EXPECT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), KLIB_E_FAIL_S32);
    EXPECT_TRUE(log.contains("device is busy because of : state is OTHERS "));
}

TEST_F(UpdateProtocol, AnErrorToTheStateQuestionCarriesTheRackState)
{
    exchange(CMD_TYPE_GET_UPDATESTATE, "ERROR FAIL REQSERVICE\r");
    EXPECT_EQ(protocol.getRackState(), RACK_STATE_FAIL_REQSERVICE);
    EXPECT_EQ(protocol.getResultOfUpdateState(), 2u);
}

// A stray byte in front of the state question made a line the rack refused: no abort, the
// question can go out again, and the answer behind the refusal still comes.
TEST_F(UpdateProtocol, ARefusedStrayLineBeforeTheStateAnswerAbortsNothing)
{
    exchange(CMD_TYPE_GET_UPDATESTATE, "\r\nERROR COMMAND\r\n");
    EXPECT_EQ(protocol.getResultOfUpdateState(), 2u);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] ERROR COMMAND to the state question"));
    exchange(CMD_TYPE_GET_UPDATESTATE, "\r\nOK READY\r\n");
    EXPECT_EQ(protocol.getResultOfUpdateState(), 1u);
    EXPECT_TRUE(protocol.deviceIsReady());
    // Any other refusal, and a refusal of another question, still aborts.
    exchange(CMD_TYPE_GET_VERSION, "ERROR COMMAND\r");
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
}

TEST_F(UpdateProtocol, TwoAnswersInOneReadAndAPartialLineAcrossReads)
{
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_START_WRITE), 0);
    rack.inject("\r\nOK\r\n\r\nPUSH updatestate OK\r\n");
    readAll();
    EXPECT_EQ(protocol.getResultOfStartWriting(), 1u);
    EXPECT_EQ(protocol.getResultOfWrite(), 1u);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_GET_PROTOCOL), 0);
    rack.inject("OK xmo");
    readAll();
    EXPECT_EQ(protocol.getResultOfProtocol(), 0u);
    rack.inject("dem-crc\n");
    readAll();
    EXPECT_STREQ(protocol.getProtocolList(), "xmodem-crc");
}

TEST_F(UpdateProtocol, APushedOkOutsideWritingChangesNothing)
{
    rack.inject("PUSH updatestate OK\r");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_EQ(protocol.getResultBits(), 0u);
    // Short lines: fields beyond their end are empty.
    rack.inject("PUSH\rOK\rERROR\rPUSH updatestate\r");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
}

TEST_F(UpdateProtocol, ANewSocketStartsWithoutTheOldConnectionsBytes)
{
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), 0);
    rack.inject("OK R6.");
    readAll();
    testsupport::MemoryStream second(network);
    second.setConnected(true);
    ASSERT_EQ(protocol.setSocket(&second), 0);
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), 0);
    second.inject("OK R1.00\r");
    (void)protocol.analyzeAnswer();
    char version[32];
    ASSERT_EQ(protocol.getTargetVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "R1.00");
}

struct ChoiceCase {
    const char* list;
    int option; // -1: none chosen
};

void PrintTo(const ChoiceCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.list) << " option " << row.option;
}

class ProtocolChoice : public UpdateProtocol, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ProtocolChoice, FirstNameTheFactoryKnows)
{
    ASSERT_EQ(protocol.setFilePath("/tmp/image.bin"), 0);
    exchange(CMD_TYPE_GET_PROTOCOL, std::string("OK ") + GetParam().list + "\r");
    const s32 chosen = protocol.setTransferProtocol();
    if (GetParam().option < 0) {
        EXPECT_EQ(chosen, KLIB_E_FAIL_S32);
        EXPECT_EQ(protocol.getTransferer(), nullptr);
        return;
    }
    ASSERT_EQ(chosen, 0);
    auto* sender = dynamic_cast<TransferXModem*>(protocol.getTransferer());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(static_cast<int>(sender->getOption()), GetParam().option);
}

INSTANTIATE_TEST_SUITE_P(Lists, ProtocolChoice,
                         testing::Values(ChoiceCase{"xmodem-1k|xmodem-crc", 2}, ChoiceCase{"foo|xmodem-crc", 1},
                                         ChoiceCase{"xmodem-sum", 0}, ChoiceCase{"||xmodem-1k", 2},
                                         ChoiceCase{"xmodem-crcxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|xmodem-sum", 0},
                                         ChoiceCase{"ymodem|zmodem", -1}, ChoiceCase{"", -1}));

TEST_F(UpdateProtocol, APathTheSenderCannotKeepWholeStopsTheChoice)
{
    const std::string path = "/tmp/" + std::string(254, 'a'); // 259 characters
    ASSERT_EQ(protocol.setFilePath(path.c_str()), 0);
    EXPECT_EQ(protocol.setFilePath((path + "b").c_str()), KLIB_E_FAIL_S32);
    exchange(CMD_TYPE_GET_PROTOCOL, "OK xmodem-1k\r");
    EXPECT_EQ(protocol.setTransferProtocol(), KLIB_E_FAIL_S32);
    EXPECT_EQ(protocol.getTransferer(), nullptr);
}

TEST_F(UpdateProtocol, OverlongInputIsDroppedAndTheNextAnswerCounts)
{
    // A 5000-character line is handled as its first 1023 characters.
    exchange(CMD_TYPE_GET_PRODUCTNAME, "OK " + std::string(4997, 'n') + "\r");
    EXPECT_EQ(protocol.getResultOfModelName(), 1u);
    char name[300];
    ASSERT_EQ(protocol.getTargetDeviceType(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
    EXPECT_TRUE(log.contains("Line over 1023 characters"));
    // 20000 bytes without a line end, even ones that look like an answer, are dropped.
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_GET_VERSION), 0);
    rack.inject("OK R9.99" + std::string(9992, 'x'));
    rack.inject(std::string(10000, 'y'));
    rack.inject("OK R6.66\r");
    readAll();
    EXPECT_EQ(protocol.getResultOfVersion(), 0u);
    EXPECT_TRUE(log.contains("10000 bytes without a line end dropped"));
    rack.inject("OK R1.00\r");
    readAll();
    char version[32];
    ASSERT_EQ(protocol.getTargetVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "R1.00");
}

class UpdateTransfer : public UpdateProtocol {
protected:
    void start(const std::string& image)
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file("image.bin"), image));
        ASSERT_EQ(protocol.setFilePath(dir.file("image.bin").c_str()), 0);
        exchange(CMD_TYPE_GET_PROTOCOL, "OK xmodem-1k\r");
        ASSERT_EQ(protocol.setTransferProtocol(), 0);
        ASSERT_EQ(protocol.buildTransferer(), 0);
        ASSERT_EQ(protocol.sendCommand(CMD_TYPE_FILEPUT), 0);
        EXPECT_EQ(rack.takeSent(), "\rupdate fileput xmodem-1k\r");
        EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    }
    // One byte from the rack and the steps its receive events bring.
    s32 rackSends(char byte)
    {
        rack.inject(std::string(1, byte));
        return readAll();
    }
    // Kicks of the update task, 100 ms apart, with nothing from the rack.
    void kicks(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(100);
            ASSERT_EQ(protocol.analyzeAnswer(), 0);
        }
    }
    u32 senderState() const { return protocol.getTransferer()->getState(); }
    // A receiver that takes every block at once, up to the EOT (the last block's window passes);
    // what was sent.
    std::string toTheEot(const std::string& image)
    {
        start(image);
        rackSends(XMODEM_NAK);
        std::string packets = rack.takeSent();
        for (int guard = 0; guard < 10000 && senderState() != TRANSFER_STATE_EOT_WAITING; ++guard) {
            if (packets.size() > answered) {
                answered = packets.size();
                EXPECT_EQ(rackSends(XMODEM_ACK), 0);
            } else {
                kicks(1);
            }
            packets += rack.takeSent();
        }
        EXPECT_EQ(senderState(), TRANSFER_STATE_EOT_WAITING);
        return packets;
    }
    testsupport::ManualClock clock;
    testsupport::TempDir dir;
    size_t answered = 0;
};

TEST_F(UpdateTransfer, TheStreamBelongsToTheSenderUntilTheRacksAnswer)
{
    const std::string image = mfutest::randomBytes(2500, 3);
    const std::string packets = toTheEot(image);
    // Three blocks, the last once more after its window, the EOT.
    EXPECT_EQ(packets.size(), 4u * 1028 + 1);
    EXPECT_EQ(protocol.getTransferPercentage(), 100);
    rackSends(XMODEM_ACK);
    EXPECT_EQ(senderState(), TRANSFER_STATE_EOT_WAITING) << "the EOT's ACK ends nothing";
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    rack.inject("\r\nOK\r\n");
    readAll();
    EXPECT_EQ(senderState(), TRANSFER_STATE_FINISHED);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_EQ(protocol.getResultOfTransfer(), 1u);
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] Transfer Log : [proceedTransfering] Transfer Finished"));
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] Received One Line : OK"));
}

// The socket's send ring has less room than a packet: the packet is not cut, it goes whole once
// the rack has taken what went before.
TEST_F(UpdateTransfer, APacketGoesWholeOnceTheSendRingHasRoom)
{
    const std::string image = mfutest::randomBytes(3000, 8);
    start(image);
    rack.setReportedRoom(1000);
    rackSends(XMODEM_NAK);
    EXPECT_EQ(rack.takeSent(), "") << "nothing of a packet that does not fit";
    rack.setReportedRoom(0xFFFFFFFFu);
    EXPECT_EQ(protocol.analyzeAnswer(), 0);
    const std::string packet = rack.takeSent();
    ASSERT_EQ(packet.size(), 1028u);
    EXPECT_EQ(packet.substr(3, 1024), image.substr(0, 1024));
}

TEST_F(UpdateTransfer, AnAbortedTransferAbortsTheUpdate)
{
    start(mfutest::randomBytes(5000, 4));
    rackSends(XMODEM_NAK);
    rackSends(XMODEM_ACK);
    s32 last = 0;
    for (int i = 0; i < 25 && last >= 0; ++i) {
        last = rackSends(XMODEM_NAK);
    }
    EXPECT_EQ(last, MFU_E_TRANSFER_ABORTED);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[ERROR] MFU Transfer Aborted!!! (probably cause by 30sec timeout)"));
}

TEST_F(UpdateTransfer, AnErrorAfterACancelNamesTheReason)
{
    start(mfutest::randomBytes(5000, 5));
    rackSends(XMODEM_NAK);
    rackSends(XMODEM_CAN);
    rackSends(XMODEM_CAN);
    EXPECT_EQ(senderState(), TRANSFER_STATE_FINISHED);
    rack.inject("ERROR MISC\r");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_EQ(protocol.getResultOfTransfer(), 2u);
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] COMM ERROR : MISC"));
}

struct RackLineCase {
    const char* name;
    std::string bytes; // what the rack sends once the EOT is out
    u32 result;        // getResultOfTransfer afterwards
    UPDATE_STATE state;
};

void PrintTo(const RackLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class RackLines : public UpdateTransfer, public testing::WithParamInterface<RackLineCase> {};

// Once the EOT is out the rack's line ends the transfer, whatever the receiver sends besides and
// however the line comes: the rack's text goes to the line, never to the sender. What garbled
// bytes stand in front of the answer word is dropped.
TEST_P(RackLines, EndTheTransferOnceTheEotIsOut)
{
    toTheEot(mfutest::randomBytes(1500, 6));
    rack.inject(GetParam().bytes);
    readAll();
    EXPECT_EQ(protocol.getResultOfTransfer(), GetParam().result);
    EXPECT_EQ(protocol.getUpdateState(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Rack, RackLines,
    testing::Values(RackLineCase{"AckAndLine", std::string(1, XMODEM_ACK) + "OK\r\n", 1, UPDATE_STATE_READY},
                    RackLineCase{"SurplusAcks", std::string(5, XMODEM_ACK) + "\r\nOK\r\n", 1, UPDATE_STATE_READY},
                    RackLineCase{"AllKinds", std::string{XMODEM_NAK, XMODEM_ACK, 'C', XMODEM_CAN} + "OK\r", 1,
                                 UPDATE_STATE_READY},
                    // An answer garbled on the line right in front of the word.
                    RackLineCase{"GarbledAnswer", std::string(1, '\x86') + "OK\r\n", 1, UPDATE_STATE_READY},
                    RackLineCase{"PrintableInFront", "#OK\r\n", 1, UPDATE_STATE_READY},
                    RackLineCase{"NulInFront", std::string(1, '\0') + "OK\r\n", 1, UPDATE_STATE_READY},
                    // A line of its own made of control bytes is no answer: the next line is.
                    RackLineCase{"OwnLine", std::string(2, XMODEM_ACK) + "\r\nOK\r\n", 1, UPDATE_STATE_READY},
                    RackLineCase{"OtherText", "\r\nREADY\r\n", 0, UPDATE_STATE_TRANSFERING},
                    // A console line with the letters inside a word is no answer.
                    RackLineCase{"OkInsideAWord", "\r\nBROKEN TOKEN OKAY\r\n", 0, UPDATE_STATE_TRANSFERING},
                    RackLineCase{"OkInsideAWordThenTheLine", "\r\nLOOKUP\r\nOK\r\n", 1, UPDATE_STATE_READY},
                    // A letter in front of the letters makes a word too: the rack's line decides.
                    RackLineCase{"OkEndingAWord", "\r\nLOOK\r\n", 0, UPDATE_STATE_TRANSFERING},
                    RackLineCase{"OkEndingAWordThenTheError", "\r\nLOOK\r\nERROR STORAGE\r\n", 2, UPDATE_STATE_ABORTED},
                    // ERROR anywhere in the line makes it an error, whatever stands in front.
                    RackLineCase{"OkBeforeTheError", "\r\nCRC OK, ERROR STORAGE\r\n", 2, UPDATE_STATE_ABORTED},
                    RackLineCase{"OkInsideAWordBeforeTheError", "\r\nLOOK: ERROR STORAGE\r\n", 2, UPDATE_STATE_ABORTED},
                    RackLineCase{"Error", "\r\nERROR STORAGE\r\n", 2, UPDATE_STATE_ABORTED},
                    RackLineCase{"GarbledInFrontOfError", "#ERROR STORAGE\r\n", 2, UPDATE_STATE_ABORTED},
                    // Garbled text longer than a line keeps, right in front of the word.
                    RackLineCase{"WordBehindALongRun", std::string(1500, '~') + "OK\r\n", 1, UPDATE_STATE_READY},
                    // The answers still due to a sender that raced ahead, more than the receive
                    // buffer holds, and NUL bytes: none of it keeps the line from being read.
                    RackLineCase{"ThousandsOfAnswers", std::string(25000, XMODEM_ACK) + std::string(3, '\0') + "OK\r\n",
                                 1, UPDATE_STATE_READY}),
    [](const testing::TestParamInfo<RackLineCase>& item) { return std::string(item.param.name); });

// The rack's "OK" byte by byte, five seconds apart: every byte reaches the line, none the sender.
TEST_F(UpdateTransfer, AClosingLineByteByByteEndsTheTransfer)
{
    toTheEot(mfutest::randomBytes(1500, 10));
    rackSends(XMODEM_ACK);
    for (char byte : std::string("\r\nOK\r\n")) {
        kicks(50);
        rackSends(byte);
    }
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_EQ(protocol.getResultOfTransfer(), 1u);
}

// In the middle of the file the rack's "ERROR" line (its receiver gave up without a cancel) ends
// the transfer at once; "OK" there is no answer, and neither is other text.
TEST_F(UpdateTransfer, TheRacksErrorLineEndsTheTransferInMidFile)
{
    start(mfutest::randomBytes(5 * 1024, 11));
    rackSends(XMODEM_NAK);
    rackSends(XMODEM_ACK);
    rack.inject("\r\nOK\r\nsome text\r\n");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    EXPECT_EQ(senderState(), TRANSFER_STATE_SENDING);
    rack.inject("\r\nERROR STORAGE\r\n");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_EQ(protocol.getResultOfTransfer(), 2u);
    EXPECT_EQ(senderState(), TRANSFER_STATE_FINISHED);
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] COMM ERROR : STORAGE"));
    EXPECT_TRUE(log.contains("[FirmwareUpdateProtocol] 2 other lines of text during the transfer"));
}

// 'C' is the receiver's start request: before its first ACK a receiver still asking (the line
// lost block 1, or the request was under way) draws no copy while block 1 may be on its way (it
// would queue one more answer), and does not hold off the silence that sends block 1 again; once
// it has taken a block, 'C' is the rack's text and starts nothing.
TEST_F(UpdateTransfer, CIsAStartRequestUntilTheReceiverTookABlock)
{
    start(mfutest::randomBytes(3 * 1024, 12));
    rack.inject("CCCC");
    readAll();
    const std::string first = rack.takeSent();
    ASSERT_EQ(first.size(), 1029u);
    rack.inject("CC");
    readAll();
    EXPECT_EQ(rack.takeSent().size(), 0u);
    for (int second = 0; second < 3; ++second) {
        rack.inject("C");
        readAll();
        kicks(10);
    }
    const std::string again = rack.takeSent();
    EXPECT_EQ(again.size(), 1029u) << "block 1 once more after the silence";
    EXPECT_TRUE(again == first);
    rackSends(XMODEM_ACK);
    rack.takeSent();
    rack.inject("CCCCCCCC");
    readAll();
    EXPECT_EQ(rack.takeSent().size(), 0u);
}

// The sender tells its state once however many steps it lasts, and text from the rack costs no
// line of the log: a rack babbling after the EOT's ACK leaves a few lines.
TEST_F(UpdateTransfer, TheLogStaysSmallWhileTheRackBabbles)
{
    toTheEot(mfutest::randomBytes(1500, 13));
    rackSends(XMODEM_ACK);
    const size_t before = log.text().size();
    for (int second = 0; second < 20; ++second) {
        for (int piece = 0; piece < 20; ++piece) {
            rack.inject("babble babble babble\r\n");
            readAll();
            rack.inject("no line end at all, ");
            readAll();
        }
        kicks(10);
    }
    rack.inject("\r\nOK\r\n");
    readAll();
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_EQ(log.count("EOT Waiting..."), 1u);
    EXPECT_LT(log.text().size() - before, 4096u) << log.text().substr(before, 2000);
}

// Text is the rack's, not the receiver's: a rack that babbles after the EOT's ACK and never says
// how its receiver ended has the transfer end after the receiver's 30 s of silence, not at the
// transfer step's 300 s.
TEST_F(UpdateTransfer, BabbleDoesNotKeepTheTransferAlive)
{
    toTheEot(mfutest::randomBytes(1500, 14));
    rackSends(XMODEM_ACK);
    for (int second = 0; second < 29; ++second) {
        rack.inject("babble\r\n");
        readAll();
        kicks(10);
    }
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    rack.inject("babble\r\n");
    readAll();
    clock.advance(1000);
    EXPECT_EQ(protocol.analyzeAnswer(), MFU_E_TRANSFER_ABORTED);
}

// The rack never says how its receiver ended after the EOT's ACK: after 30 s of silence the
// transfer aborts, not at the step's 300 s; a NAK meanwhile (a receiver still waiting) gets the
// EOT again and starts the 30 s anew.
TEST_F(UpdateTransfer, ARackSilentAfterTheEotsAckEndsTheTransferAfterThirtySeconds)
{
    toTheEot(mfutest::randomBytes(1500, 9));
    rackSends(XMODEM_ACK);
    kicks(200);
    rackSends(XMODEM_NAK);
    EXPECT_EQ(rack.takeSent().back(), XMODEM_EOT);
    rackSends(XMODEM_ACK);
    kicks(299);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    clock.advance(100);
    EXPECT_EQ(protocol.analyzeAnswer(), MFU_E_TRANSFER_ABORTED);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_ABORTED);
    EXPECT_TRUE(log.contains("[ERROR] MFU Transfer Aborted!!! (probably cause by 30sec timeout)"));
}

// After a receiver's cancel the sender has ended: the rack's line decides, behind whatever
// control bytes (the rest of the cancel), and 30 s of silence without it abort the update.
struct ClosingLine {
    const char* name;
    std::string before; // what the rack sends after the cancel, in front of its line
    std::string line;
    u32 result;
    UPDATE_STATE state;
};

void PrintTo(const ClosingLine& row, std::ostream* out)
{
    *out << row.name;
}

class ClosingLines : public UpdateTransfer, public testing::WithParamInterface<ClosingLine> {};

TEST_P(ClosingLines, ControlBytesInFrontAreSkipped)
{
    start(mfutest::randomBytes(1500, 6));
    rackSends(XMODEM_NAK);
    rackSends(XMODEM_CAN);
    rackSends(XMODEM_CAN);
    ASSERT_EQ(senderState(), TRANSFER_STATE_FINISHED);
    rack.inject(GetParam().before + GetParam().line);
    readAll();
    EXPECT_EQ(protocol.getResultOfTransfer(), GetParam().result);
    EXPECT_EQ(protocol.getUpdateState(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Rack, ClosingLines,
    testing::Values(ClosingLine{"ThirdCan", std::string(1, XMODEM_CAN), "ERROR MISC\r\n", 2, UPDATE_STATE_ABORTED},
                    // lrzsz's rx cancels with ten CAN and ten backspace bytes, twice.
                    ClosingLine{"RxCancel",
                                std::string(8, XMODEM_CAN) + std::string(10, '\b') + std::string(10, XMODEM_CAN) +
                                    std::string(10, '\b'),
                                "ERROR MISC\r\n", 2, UPDATE_STATE_ABORTED},
                    ClosingLine{"ThousandsOfAnswers", std::string(25000, XMODEM_ACK) + std::string(3, '\0'),
                                "ERROR MISC\r\n", 2, UPDATE_STATE_ABORTED}),
    [](const testing::TestParamInfo<ClosingLine>& item) { return std::string(item.param.name); });

TEST_F(UpdateTransfer, NoLineAfterACancelEndsTheTransferAfterThirtySeconds)
{
    start(mfutest::randomBytes(1500, 7));
    rackSends(XMODEM_NAK);
    rackSends(XMODEM_CAN);
    rackSends(XMODEM_CAN);
    kicks(299);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_TRANSFERING);
    clock.advance(100);
    EXPECT_EQ(protocol.analyzeAnswer(), MFU_E_TRANSFER_ABORTED);
    EXPECT_TRUE(log.contains("[ERROR] MFU Transfer Aborted!!! (no closing line after 30sec of silence)"));
}

} // namespace
