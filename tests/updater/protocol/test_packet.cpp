// Command packets and frames byte for byte (the getControl example), SLIP escapes both ways, the
// split of a receive buffer into frames and the checks of replies.
#include "protocol/UpdaterPacket.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A reply frame around packet, as a rack sends it.
QByteArray replyFrame(const QByteArray& packet)
{
    // The length counts what follows its own two bytes: 24 more header bytes, the packet and one
    // sum byte, hence the packet's size plus 25.
    return UpdaterFrame::makeFrame(packet, 0, static_cast<quint16>(packet.size() + 25), 0, QByteArray(6, '\xFF'),
                                   QByteArray(6, '\x11'));
}

// count has to include the result item itself, so callers that add one extra item pass 2.
QByteArray resultPacket(quint16 command, quint32 result, const QByteArray& extraItems = QByteArray(), quint16 count = 1)
{
    // The result item is the tag 04 and four bytes, high byte first: 0x80000001 gives 04 80 00 00
    // 01. Padding to eight digits matters, as a result of 0 would otherwise be a single digit and
    // not four bytes.
    QByteArray items = hex("04") + QByteArray::fromHex(QByteArray::number(result, 16).rightJustified(8, '0'));
    return makeCmdPacket(items + extraItems, command, count, 0x8000, 0, 0);
}

TEST(UpdaterPacket, GetControlMatchesTheWorkedExample)
{
    const QByteArray packet = makeCmdPacket(dataTypeUInt8Val(1), 2, 1, 0x8000, 0, 2);
    // The last two bytes are sums. 03 adds up the count and the item, 00 01 01 01. 10 is the low
    // byte of the sum of everything before it, 0x110.
    EXPECT_EQ(hex("000200800000000002000185000101010310"), packet);
    const QByteArray frame = UpdaterFrame::makeFrame(packet, 0, static_cast<quint16>(packet.size() + 25), 0,
                                                     QByteArray(6, '\xFF'), QByteArray(6, '\xFF'));
    // The packet has 18 bytes, so the length is 18 + 25 = 43, the 002b at the start, and the total
    // further on is 12 in hex. The sum 26 before the closing c0 covers everything after the two
    // length bytes: 0xD26, of which the low byte is kept.
    EXPECT_EQ(hex("c0002b0000ffffffffffffffffffffffff000000000012000000000002008000000000020001850001010103"
                  "1026c0"),
              frame);
}

TEST(UpdaterPacket, ItemsCarryTagAndLength)
{
    // Text has the tag 80, a four-byte length with the high byte first, and then the bytes without
    // a closing zero. An empty text still carries its length.
    EXPECT_EQ(hex("8000000005444e414d45"), dataTypeString("DNAME"));
    EXPECT_EQ(hex("8000000000"), dataTypeString(""));
    // The bytes c0 and db stay as they are in an item; escaping is left to the frame around the
    // packet.
    EXPECT_EQ(hex("8000000003c0db01"), dataTypeByteArray(hex("c0db01")));
    EXPECT_EQ(hex("0100"), dataTypeUInt8Val(0));
}

TEST(UpdaterFrame, EscapesEndAndEscapeBytes)
{
    // Escaping also adds the c0 at both ends, while inside c0 becomes db dc and db becomes db dd.
    EXPECT_EQ(hex("c001dbdc02dbdd03c0"), UpdaterFrame::slipEscape(hex("01c002db03")));
    EXPECT_EQ(hex("c0c0"), UpdaterFrame::slipUnescape(hex("dbdcdbdc")));
    // Only db dc and db dd are pairs. A db before anything else is kept and reading goes on with
    // the next byte, so in db db dd the first db stays and the other two bytes become one db.
    EXPECT_EQ(hex("db01dbdb"), UpdaterFrame::slipUnescape(hex("db01dbdbdd")));
    EXPECT_EQ(hex("db"), UpdaterFrame::slipUnescape(hex("db")));
}

TEST(UpdaterFrame, FrameSumEqualToEndIsEscaped)
{
    // Packet bytes chosen so that the frame sum comes out as 0xC0.
    QByteArray packet(1, '\0');
    QByteArray plain;
    // Raising the one packet byte by 1 moves the sums, so trying its values finds a case without
    // working one out by hand.
    for (int value = 0; value < 256; ++value) {
        packet[0] = static_cast<char>(value);
        // The outer c0 bytes are taken off first, because slipUnescape is given only what lies
        // between them.
        plain = UpdaterFrame::slipUnescape(
            UpdaterFrame::makeFrame(packet, 0, 26, 0, QByteArray(6, '\x01'), QByteArray(6, '\x02')).mid(1).chopped(1));
        if (plain.endsWith('\xC0'))
            break;
    }
    ASSERT_TRUE(plain.endsWith('\xC0'));
    const QByteArray frame = UpdaterFrame::slipEscape(plain);
    // The end must be the escaped sum and then the real end byte. A bare c0 as the sum would close
    // the frame one byte early.
    EXPECT_EQ(hex("dbdcc0"), frame.right(3));
    // Two c0 bytes in all, the first and the last, so none is left unescaped in between.
    EXPECT_EQ(1, frame.count('\xC0') - 1);
}

TEST(UpdaterFrame, TakesFramesAndDropsWhatCameBefore)
{
    // Taken apart, this is 01 02 as leftovers, c0 c0 as an empty frame, c0 aa bb c0 as a full one
    // and a single c0. Each call removes what it returns together with anything in front of it.
    QByteArray buffer = hex("0102c0c0c0aabbc0c0");
    QByteArray frame;
    ASSERT_TRUE(UpdaterFrame::takeFrame(buffer, frame));
    EXPECT_EQ(hex("c0c0"), frame);
    ASSERT_TRUE(UpdaterFrame::takeFrame(buffer, frame));
    EXPECT_EQ(hex("c0aabbc0"), frame);
    EXPECT_FALSE(UpdaterFrame::takeFrame(buffer, frame));
    // The single c0 has to stay in the buffer, since it may be the start of a frame whose other
    // bytes have not arrived.
    EXPECT_EQ(hex("c0"), buffer);
    // What lies between the end bytes decides: nothing is an acknowledgement, 00 00 a refusal, and
    // other content such as 00 01 a reply.
    EXPECT_EQ(UpdaterFrame::FrameKind::Ack, UpdaterFrame::classify(hex("c0c0")));
    EXPECT_EQ(UpdaterFrame::FrameKind::Refusal, UpdaterFrame::classify(hex("c00000c0")));
    EXPECT_EQ(UpdaterFrame::FrameKind::Reply, UpdaterFrame::classify(hex("c00001c0")));
}

TEST(UpdaterFrame, ReplyPacketComesBackFromItsFrame)
{
    const QByteArray packet = resultPacket(2, 0);
    bool ok = false;
    EXPECT_EQ(packet, UpdaterFrame::remakePacket(replyFrame(packet), ok));
    EXPECT_TRUE(ok);
    QByteArray wrongLength = replyFrame(packet);
    // Index 0 is the opening c0, so index 2 is the low byte of the length. One more than the real
    // length is enough for the frame to be turned down.
    wrongLength[2] = static_cast<char>(wrongLength[2] + 1);
    UpdaterFrame::remakePacket(wrongLength, ok);
    EXPECT_FALSE(ok);
}

TEST(UpdaterFrame, TotalPastTheFrameTakesOnlyTheBytesThere)
{
    // The frame has to be changed in its unescaped form, where the positions of the fields are
    // fixed, and then escaped again.
    QByteArray plain = UpdaterFrame::slipUnescape(replyFrame(resultPacket(2, 0)).mid(1).chopped(1));
    plain[18] = '\x7F'; // total far beyond the frame
    bool ok = false;
    const QByteArray packet = UpdaterFrame::remakePacket(UpdaterFrame::slipEscape(plain), ok);
    EXPECT_TRUE(ok);
    // The header takes 26 bytes, so everything behind it comes back: the 21 bytes of the packet
    // and the frame's sum byte, 22 in all.
    EXPECT_EQ(plain.size() - 26, packet.size());
}

// codes lists what the window would be told, in order; a positive reply has an empty list.
struct ReplyCase {
    const char* name;
    QByteArray packet;
    bool success;
    QVector<quint16> codes;
};

void PrintTo(const ReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReplyCheck : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCheck, GivesItsCodes)
{
    const UpdaterFrame::ReplyAnalysis analysis = UpdaterFrame::analyzeReply(GetParam().packet);
    EXPECT_EQ(GetParam().success, analysis.success);
    EXPECT_EQ(GetParam().codes, analysis.codes);
}

// The top bit of the result makes a reply negative, so 7 is positive even for command 3. The
// command then picks the code, and two results have their own: 0x800000FF to command 5 gives 20
// instead of 13, and 0x8000020A to command 6 gives 17 instead of 14. Command 3 has no code of its
// own and falls back to 18, as does a packet without a result item.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCheck,
    ::testing::Values(ReplyCase{"positive", resultPacket(1, 0), true, {}},
                      ReplyCase{"routeRefused", resultPacket(1, 0x80000001), false, {9}},
                      ReplyCase{"controlRefused", resultPacket(2, 0x80000001), false, {10}},
                      ReplyCase{"modeNotUpdate", resultPacket(5, 0x800000FF), false, {20}},
                      ReplyCase{"modeOther", resultPacket(5, 0x80000001), false, {13}},
                      ReplyCase{"writeMismatch", resultPacket(6, 0x8000020A), false, {17}},
                      ReplyCase{"writeOther", resultPacket(6, 0x8000020B), false, {14}},
                      ReplyCase{"releaseControl", resultPacket(4, 0xFFFFFFFF), false, {12}},
                      ReplyCase{"releaseRoute", resultPacket(13, 0xFFFFFFFF), false, {11}},
                      ReplyCase{"version", resultPacket(8, 0x80000000), false, {15}},
                      ReplyCase{"name", resultPacket(9, 0x80000000), false, {16}},
                      ReplyCase{"unknownPositive", resultPacket(3, 7), true, {}},
                      ReplyCase{"unknownNegative", resultPacket(3, 0x80000000), false, {18}},
                      ReplyCase{"noResultItem", makeCmdPacket(dataTypeUInt8Val(1), 2, 1, 0, 0, 0), false, {18}},
                      ReplyCase{"tooShort", hex("0002008000000000020001850000"), false, {18}},
                      ReplyCase{"resultCut", hex("00020080000000000200018500000400"), true, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

TEST(ReplyText, DeviceNameAndVersionFollowTheirKeys)
{
    // The value is a key, a zero and then the text; the zeros behind the text are not part of it.
    // The explicit size is needed because a C string would end at the first zero. The count of 2
    // covers the result and this item.
    const QByteArray name = resultPacket(9, 0, dataTypeByteArray(QByteArray("DNAME\0L-Series\0\0", 17)), 2);
    UpdaterFrame::ReplyAnalysis analysis = UpdaterFrame::analyzeReply(name);
    EXPECT_TRUE(analysis.storesText);
    EXPECT_EQ("L-Series", analysis.text);
    // Command 8 looks for PVER where command 9 looks for DNAME, and the text is stored as it was
    // sent, small letter included.
    const QByteArray version = resultPacket(8, 0, dataTypeByteArray(QByteArray("PVER\0V2.01a", 11)), 2);
    analysis = UpdaterFrame::analyzeReply(version);
    EXPECT_TRUE(analysis.storesText);
    EXPECT_EQ("V2.01a", analysis.text);
}

// Each row is a positive reply whose second item holds no usable text.
struct ShortValueCase {
    quint16 command;
    QByteArray item;
};

void PrintTo(const ShortValueCase& row, std::ostream* out)
{
    *out << "command " << row.command << " item " << row.item.toHex().constData();
}

class ReplyShortValue : public ::testing::TestWithParam<ShortValueCase> {};

TEST_P(ReplyShortValue, StoresNothing)
{
    const UpdaterFrame::ReplyAnalysis analysis =
        UpdaterFrame::analyzeReply(resultPacket(GetParam().command, 0, GetParam().item, 2));
    // Having no text does not turn the reply into a failure, so callers have to look at storesText
    // before they use text.
    EXPECT_TRUE(analysis.success);
    EXPECT_FALSE(analysis.storesText);
}

// The rows are a key with nothing behind its zero, for both commands, a key cut short, and no
// second item at all although the packet's count says 2.
INSTANTIATE_TEST_SUITE_P(Values, ReplyShortValue,
                         ::testing::Values(ShortValueCase{9, dataTypeByteArray(QByteArray("DNAME\0", 6))},
                                           ShortValueCase{8, dataTypeByteArray(QByteArray("PVER\0", 5))},
                                           ShortValueCase{9, dataTypeByteArray(QByteArray("DN", 2))},
                                           ShortValueCase{9, QByteArray()}));

TEST(ReplyText, LengthPastTheEndTakesOnlyTheBytesThere)
{
    QByteArray item = dataTypeByteArray(QByteArray("DNAME\0Rack", 10));
    // Byte 0 is the tag and bytes 1 to 4 are the length, so this turns 10 into 0x7F00000A.
    item[1] = '\x7F'; // length far beyond the packet
    const UpdaterFrame::ReplyAnalysis analysis = UpdaterFrame::analyzeReply(resultPacket(9, 0, item, 2));
    EXPECT_TRUE(analysis.storesText);
    // The value runs on into the two sums that end the packet.
    EXPECT_TRUE(analysis.text.startsWith("Rack"));
    // Four characters of Rack and the two sum bytes make six, so reading stopped at the packet's
    // end.
    EXPECT_EQ(6, analysis.text.size());
}

} // namespace
