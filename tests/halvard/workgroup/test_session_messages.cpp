// The workgroup session messages: every frame the host sends equals python3's struct.pack of the
// message table, and received frames are read only as far as they carry their fields.
#include "HeartbeatBytes.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "workgroup/ModelInfoList.h"
#include "workgroup/WorkgroupMessages.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

namespace msg = WorkgroupMessages;

// The eight bytes all differ and rise from 01 to 08, so a swapped, shifted or cut byte shows in
// the hex text. The Python script must use the same value, and the same address as `kAddress`, for
// the frames to match.
constexpr u64 kWorkgroup = 0x0102030405060708ull;
// Sixteen different bytes, for the same reason as above.
const u8 kAddress[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                         0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Frames are compared as hex text, so that a mismatch prints readably.
std::string hexOf(const msg::Frame& frame)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : frame) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Each output line of the script is a name and the hex of its frame, separated by white space,
// which is what the two `>>` reads rely on.
std::map<std::string, std::string> framesByPython()
{
    const std::string script = std::string(HALVARD_SOURCE_DIR) + "/tests/halvard/workgroup/session_messages.py";
    const testsupport::ProcessResult result = testsupport::runProcess({testsupport::python3(), script});
    // `EXPECT_EQ` and not `ASSERT_EQ`, because the latter can only be used in a function returning
    // void. After a failed script the map comes back short, and the size check in the test stops
    // there.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> frames;
    std::istringstream lines(result.out);
    std::string name;
    std::string hex;
    while (lines >> name >> hex)
        frames[name] = hex;
    return frames;
}

// Bytes 4 to 7, big-endian: the length of the whole frame. Each byte is widened to `u32` before
// the shift, as a byte of 0x80 or more shifted by 24 would not fit a signed int.
u32 packetLength(const msg::Frame& frame)
{
    return (u32(frame[4]) << 24) | (u32(frame[5]) << 16) | (u32(frame[6]) << 8) | frame[7];
}

// Bytes 12 to 15, big-endian: the length of the message, counted from byte 12 and without padding.
u32 messageLength(const msg::Frame& frame)
{
    return (u32(frame[12]) << 24) | (u32(frame[13]) << 16) | (u32(frame[14]) << 8) | frame[15];
}

TEST(SessionMessages, EverySentFrameEqualsTheTableLaidOutByPython)
{
    ModelInfoList catalogue;
    const std::map<std::string, msg::Frame> ours = {
        {"keepAlive", msg::keepAlive(kWorkgroup)},
        {"managementConnect", msg::managementSessionConnectReq(kWorkgroup, 3, 97)},
        {"managementDisconnect", msg::managementSessionDisconnectReq(kWorkgroup)},
        {"interruptConnect", msg::interruptSessionConnectReq(kWorkgroup)},
        {"interruptDisconnect", msg::interruptSessionDisconnectReq(kWorkgroup)},
        {"remoteAccept", msg::sessionAcceptReq(msg::kClassSession, 11, 12, 13, 14, 15)},
        {"remoteStart", msg::sessionStartReq(msg::kClassSession, 11, 12, kAddress, 13, 14, 15)},
        {"remoteClose", msg::sessionCloseReq(msg::kClassSession, 11, 13)},
        {"monitorAccept", msg::sessionAcceptReq(msg::kClassMonitor, 11, 12, 13, 14, 15)},
        {"monitorStart", msg::sessionStartReq(msg::kClassMonitor, 11, 12, kAddress, 13, 14, 15)},
        {"monitorClose", msg::sessionCloseReq(msg::kClassMonitor, 11, 13)},
        {"workgroupIdWrite", msg::workgroupIdWriteReq(kWorkgroup)},
        {"nicknameAB", msg::nicknameWriteReq(9, QStringLiteral("AB"))},
        {"nicknameABC", msg::nicknameWriteReq(9, QStringLiteral("ABC"))},
        {"identify", msg::identifyReq(kWorkgroup, 1)},
        {"firmUpdate", msg::firmUpdateReq(kWorkgroup, kAddress, 50111, QByteArray("fw.bin"))},
        {"firmCancel", msg::firmUpdateCancelReq(kWorkgroup)},
        {"hardwareSetup", msg::hardwareSetupReq(kWorkgroup, QByteArray("abcde"), false)},
        {"firmVersion", msg::hardwareSetupReq(kWorkgroup, msg::firmVersionText(&catalogue, 82), true)},
    };
    const std::map<std::string, std::string> python = framesByPython();
    // Equal sizes catch a message that only one side knows. If the names differ instead, `at()`
    // below throws, which fails the test too.
    ASSERT_EQ(python.size(), ours.size());
    for (const auto& [name, frame] : ours)
        EXPECT_EQ(hexOf(frame), python.at(name)) << name;

    // The packet is 12 bytes plus the message, rounded up to a multiple of four. "AB" gives 12 +
    // 20 = 32 with no padding; "ABC" adds two bytes for its third character, and 12 + 22 = 34
    // becomes 36. In the same way 12 + 21 = 33 becomes 36 and 12 + 42 = 54 becomes 56.
    EXPECT_EQ(packetLength(ours.at("nicknameAB")), 32u);
    EXPECT_EQ(messageLength(ours.at("nicknameAB")), 20u);
    EXPECT_EQ(packetLength(ours.at("nicknameABC")), 36u);
    EXPECT_EQ(messageLength(ours.at("nicknameABC")), 22u);
    EXPECT_EQ(packetLength(ours.at("hardwareSetup")), 36u);
    EXPECT_EQ(messageLength(ours.at("hardwareSetup")), 21u);
    EXPECT_EQ(packetLength(ours.at("firmUpdate")), 56u);
    EXPECT_EQ(messageLength(ours.at("firmUpdate")), 42u);
}

TEST(SessionMessages, VersionTextOfAModelWithoutXml)
{
    ModelInfoList catalogue;
    // With no XML for the model, the text is built around the model's name, the format version is
    // "1.00" and the firmware version is left empty.
    EXPECT_EQ(msg::firmVersionText(&catalogue, 48),
              QByteArray("<scs800-fd><attribute><format_version><version value=\"1.00\" /></format_version>"
                         "<firmware_version /></attribute></scs800-fd>"));
    // Without a catalogue there is no name to look up, and the element name stays empty instead of
    // the call failing.
    EXPECT_EQ(msg::firmVersionText(nullptr, 48),
              QByteArray("<><attribute><format_version><version value=\"1.00\" /></format_version>"
                         "<firmware_version /></attribute></>"));
}

// A received frame: header, class and command, then the given payload bytes.
msg::Frame received(u8 messageClass, u8 command, std::vector<u8> payload, const char* magic = "SWMP")
{
    // Twenty bytes come before the payload, and whatever is not set below stays zero. A payload of
    // 10 bytes gives a packet length of 30 and a message length of 18; no padding is added.
    msg::Frame frame(20, 0);
    // Takes exactly four characters, so `magic` must have at least that many; the terminator is
    // not copied.
    std::copy(magic, magic + 4, frame.begin());
    wgtest::putBig(frame, 4, 20 + payload.size(), 4);
    wgtest::putBig(frame, 12, 8 + payload.size(), 4);
    frame[16] = messageClass;
    frame[17] = command;
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

msg::ReplyKind decode(const msg::Frame& frame, msg::Reply& reply)
{
    // An exact-size copy, so that a read past the frame is caught by the sanitizers.
    const std::vector<unsigned char> copy(frame);
    return msg::decodeReply(copy.data(), copy.size(), reply);
}

TEST(SessionReplies, ConnectReplyStatusAtByte28)
{
    msg::Reply reply;
    std::vector<u8> payload(10, 0);
    // The payload starts at byte 20, so index 8 is byte 28, the high byte of the big-endian
    // status. 0x80 sets the top bit and makes the status an error, while 0x7F leaves that bit
    // clear and counts as no error.
    payload[8] = 0x80;
    ASSERT_EQ(decode(received(1, 1, payload), reply), msg::ReplyKind::Known);
    EXPECT_FALSE(msg::isProtocolNoError(reply.status));
    payload[8] = 0x7F;
    ASSERT_EQ(decode(received(1, 1, payload), reply), msg::ReplyKind::Known);
    EXPECT_TRUE(msg::isProtocolNoError(reply.status));
    // The frame ends before the status.
    EXPECT_EQ(decode(received(1, 1, std::vector<u8>(8, 0)), reply), msg::ReplyKind::Ignored);
}

// Two refusals are kept apart. `NotSession` is for a foreign magic, a frame too short for its
// header or a null pointer; `Ignored` is for a frame with the right magic that is not one to act
// on or ends before its fields.
TEST(SessionReplies, FramesOfOtherMagicsClassesOrTooShortForTheirFields)
{
    msg::Reply reply;
    EXPECT_EQ(decode(received(1, 3, {0, 0}, "SRSM"), reply), msg::ReplyKind::NotSession);
    EXPECT_EQ(decode(msg::Frame{'S', 'W', 'M', 'P'}, reply), msg::ReplyKind::NotSession);
    // The stated length is long enough, so it is the null pointer that must be caught before any
    // byte is read.
    EXPECT_EQ(msg::decodeReply(nullptr, 30, reply), msg::ReplyKind::NotSession);
    EXPECT_EQ(decode(received(1, 9, {0, 0}), reply), msg::ReplyKind::Ignored);
    // An 8-byte frame of a message that reads a device id.
    EXPECT_EQ(decode(msg::Frame{'S', 'W', 'M', 'P', 0, 0, 0, 8}, reply), msg::ReplyKind::Ignored);
    EXPECT_EQ(decode(received(2, 2, {1, 2, 3, 4}), reply), msg::ReplyKind::Ignored);
    // This message has no fields to read, so an empty payload is enough.
    EXPECT_EQ(decode(received(1, 17, {}), reply), msg::ReplyKind::Known);
}

TEST(SessionReplies, FirmwareStatusFieldsAndText)
{
    // The status is in bytes 0 and 1, then come `infoA` at 2, `infoB` at 4, the progress at 6 and
    // `infoC` at 7. The text starts at 8.
    std::vector<u8> payload = {0x00, 0x05, 0xA1, 0, 0xB1, 0, 42, 0xC1};
    const std::string text(300, 't');
    payload.insert(payload.end(), text.begin(), text.end());
    msg::Reply reply;
    ASSERT_EQ(decode(received(3, 1, payload), reply), msg::ReplyKind::Known);
    EXPECT_EQ(reply.status, 5);
    EXPECT_EQ(reply.infoA, 0xA1);
    EXPECT_EQ(reply.infoB, 0xB1);
    EXPECT_EQ(reply.progress, 42);
    EXPECT_EQ(reply.infoC, 0xC1);
    // The text is cut to 255 of its 300 bytes.
    EXPECT_EQ(reply.text.size(), 255);
    payload.resize(8);
    // A zero byte ends the text early, so the "x" behind it is not part of the result.
    payload.insert(payload.end(), {'o', 'k', 0, 'x'});
    ASSERT_EQ(decode(received(3, 1, payload), reply), msg::ReplyKind::Known);
    EXPECT_EQ(reply.text, QByteArray("ok"));
}

TEST(SessionReplies, DeviceIdsAndErrorFlags)
{
    msg::Reply reply;
    // The id ends at payload byte 7 and the flags end at byte 15, both big-endian.
    ASSERT_EQ(decode(received(3, 8, {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x30}), reply),
              msg::ReplyKind::Known);
    EXPECT_EQ(reply.id, 7u);
    EXPECT_EQ(reply.errorFlags, 0x30u);
    // In this message the id lies four bytes further on and ends at byte 11; an id read from the
    // first eight bytes would be 0.
    ASSERT_EQ(decode(received(1, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), reply), msg::ReplyKind::Known);
    EXPECT_EQ(reply.id, 9u);
    // Here the text starts at byte 4, behind the status and two more bytes.
    ASSERT_EQ(decode(received(3, 5, {0x80, 1, 0, 0, 'x', 'm', 'l'}), reply), msg::ReplyKind::Known);
    EXPECT_EQ(reply.status, 0x8001);
    EXPECT_EQ(reply.text, QByteArray("xml"));
}

} // namespace
