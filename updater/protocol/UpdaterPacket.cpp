/*
 * Builds the request packets and their transport frames and takes the rack's answers apart again.
 * Outgoing, the dataType functions make items, makeCmdPacket wraps them with three sums, and
 * makeFrame cuts out one chunk, heads it and escapes it. Incoming, takeFrame splits the byte
 * stream at the delimiters, classify tells acknowledgement, refusal and reply apart, remakePacket
 * restores a reply's packet and analyzeReply judges its result. Nothing here keeps state; the
 * receive buffer belongs to the caller.
 */
#include "protocol/UpdaterPacket.h"

#include "KLIB/kbytes.h"

namespace {

const char kEscape = '\xDB';
const char kEscapedEnd = '\xDC';
const char kEscapedEscape = '\xDD';
const char kTagUInt8 = '\x01';
const char kTagBytes = '\x80';
const char kTagResult = '\x04';

// Offsets in a reply whose first item is the result: its tag at 14, its value at 15 to 18, then
// the second item's tag at 19, its length at 20 to 23 and its bytes from 24.
const int kItemsOffset = 14;
const int kResultOffset = 15;
const int kValueLengthOffset = 20;
const int kValueOffset = 24;

void appendU16(QByteArray& out, quint16 value)
{
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value));
}

void appendU32(QByteArray& out, quint32 value)
{
    appendU16(out, static_cast<quint16>(value >> 16));
    appendU16(out, static_cast<quint16>(value));
}

char sumOf(const QByteArray& bytes, int from, int to)
{
    quint8 sum = 0;
    // The end is exclusive and the sum wraps: 0xFF + 0x02 gives 0x01.
    for (int i = from; i < to; ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(bytes[i]));
    return static_cast<char>(sum);
}

KLIB::ByteReader readerOf(const QByteArray& bytes)
{
    return KLIB::ByteReader(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The reply failure codes of a negative result, by command number; 0 for a number outside the
// command table.
quint16 negativeResultCode(quint16 command, qint32 result)
{
    const quint32 word = static_cast<quint32>(result);
    switch (command) {
    case 1:
        return 9;
    case 2:
        return 10;
    case 4:
        return 12;
    case 5:
        // The sign bit is masked off, so 0x800000FF counts as 255 and gives 20.
        return (word & 0x7FFFFFFFu) == 255 ? 20 : 13;
    case 6:
        return word == 0x8000020Au ? 17 : 14;
    case 8:
        return 15;
    case 9:
        return 16;
    case 13:
        return 11;
    default:
        return 0;
    }
}

// The value text of a query reply: the bytes after the key (skip bytes) of the second item, up
// to the first NUL; false when the item is no longer than the skipped part.
bool queryValue(const QByteArray& packet, int skip, QString& text)
{
    KLIB::ByteReader reader = readerOf(packet);
    if (!reader.seek(kValueLengthOffset))
        return false;
    const quint32 length = reader.readU32BE();
    // A length no greater than skip is turned down first, as the subtraction below would wrap.
    if (reader.failed() || length <= static_cast<quint32>(skip) || !reader.seek(kValueOffset + skip))
        return false;
    const quint32 wanted = length - static_cast<quint32>(skip);
    const size_t available = reader.remaining() < wanted ? reader.remaining() : wanted;
    const char* bytes = reinterpret_cast<const char*>(reader.take(available));
    const int size = static_cast<int>(available);
    const int nul = QByteArray::fromRawData(bytes, size).indexOf('\0');
    text = QString::fromUtf8(bytes, nul < 0 ? size : nul);
    return true;
}

} // namespace

QByteArray dataTypeUInt8Val(quint8 value)
{
    QByteArray item;
    item.append(kTagUInt8);
    item.append(static_cast<char>(value));
    return item;
}

QByteArray dataTypeString(const QString& text)
{
    QByteArray item;
    item.append(kTagBytes);
    appendU32(item, static_cast<quint32>(text.size()));
    item.append(text.toLatin1());
    return item;
}

QByteArray dataTypeByteArray(const QByteArray& bytes)
{
    QByteArray item;
    item.reserve(bytes.size() + 5);
    item.append(kTagBytes);
    appendU32(item, static_cast<quint32>(bytes.size()));
    item.append(bytes);
    return item;
}

// count must be the number of items the caller joined; it is not checked against them. The order
// of the steps matters, as each sum covers bytes already appended, and the last one also covers
// the two sums before it.
QByteArray makeCmdPacket(const QByteArray& items, quint16 command, quint16 count, quint16 first, quint16 second,
                         quint16 third)
{
    QByteArray packet;
    packet.reserve(items.size() + 16);
    appendU16(packet, command);
    packet.append('\0');
    appendU16(packet, first);
    appendU16(packet, second);
    appendU16(packet, third);
    appendU16(packet, 1);
    packet.append(sumOf(packet, 0, 11));
    appendU16(packet, count);
    packet.append(items);
    packet.append(sumOf(packet, 12, packet.size()));
    packet.append(sumOf(packet, 0, packet.size()));
    return packet;
}

namespace UpdaterFrame {

QByteArray makeFrame(const QByteArray& packet, quint32 offset, quint16 length, quint16 kind,
                     const QByteArray& targetMac, const QByteArray& ownMac)
{
    // A full chunk of 1024 bytes has length 1049 and makes 1051 bytes before escaping, since the
    // length field leaves out its own two bytes. Both MAC addresses have to be six bytes for the
    // chunk to start at 26.
    const int chunk = length >= kFrameOverhead ? length - kFrameOverhead : 0;
    QByteArray frame;
    frame.reserve(chunk + kPacketOffset + 1);
    appendU16(frame, length);
    appendU16(frame, kind);
    frame.append(targetMac);
    frame.append(ownMac);
    appendU16(frame, 0);
    appendU32(frame, static_cast<quint32>(packet.size()));
    appendU32(frame, offset);
    frame.append(packet.mid(static_cast<int>(offset), chunk));
    frame.append(sumOf(frame, 2, frame.size()));
    return slipEscape(frame);
}

QByteArray slipEscape(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    out.append(kEnd);
    // One pass, so an inserted 0xDB is not escaped again: 01 C0 DB goes out as C0 01 DB DC DB DD
    // C0.
    for (const char byte : bytes) {
        if (byte == kEnd) {
            out.append(kEscape);
            out.append(kEscapedEnd);
        } else if (byte == kEscape) {
            out.append(kEscape);
            out.append(kEscapedEscape);
        } else {
            out.append(byte);
        }
    }
    out.append(kEnd);
    return out;
}

QByteArray slipUnescape(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    // Pairs are resolved in one pass. DB DD DC must give DB DC; replacing all DB DD first and all
    // DB DC afterwards would make it C0.
    for (int i = 0; i < bytes.size(); ++i) {
        const char byte = bytes[i];
        if (byte == kEscape && i + 1 < bytes.size() && bytes[i + 1] == kEscapedEscape) {
            out.append(kEscape);
            ++i;
        } else if (byte == kEscape && i + 1 < bytes.size() && bytes[i + 1] == kEscapedEnd) {
            out.append(kEnd);
            ++i;
        } else {
            out.append(byte);
        }
    }
    return out;
}

bool takeFrame(QByteArray& buffer, QByteArray& frame)
{
    const int first = buffer.indexOf(kEnd);
    if (first < 0)
        return false;
    const int second = buffer.indexOf(kEnd, first + 1);
    if (second < 0)
        return false;
    frame = buffer.mid(first, second - first + 1);
    // Both delimiters go with the frame: C0 C0 C0 05 C0 yields C0 C0 and leaves C0 05 C0.
    buffer.remove(0, second + 1);
    return true;
}

FrameKind classify(const QByteArray& frame)
{
    if (frame.size() == 2 && frame[0] == kEnd && frame[1] == kEnd)
        return FrameKind::Ack;
    // The size is given because the literal holds zero bytes, at which a plain C string would end.
    if (frame == QByteArray("\xC0\x00\x00\xC0", 4))
        return FrameKind::Refusal;
    return FrameKind::Reply;
}

QByteArray remakePacket(const QByteArray& frame, bool& ok)
{
    ok = false;
    if (frame.size() < 2)
        return QByteArray();
    const QByteArray body = slipUnescape(frame.mid(1, frame.size() - 2));
    KLIB::ByteReader reader = readerOf(body);
    const quint16 length = reader.readU16BE();
    if (reader.failed() || static_cast<int>(length) != body.size() - 2)
        return QByteArray();
    ok = true;
    // The reader stands at 2 after the length, so 16 further on is the packet size field at 18.
    const quint32 total = reader.peekU32(KLIB::ByteOrder::Big, 18 - 2);
    if (body.size() <= kPacketOffset)
        return QByteArray();
    const quint32 available = static_cast<quint32>(body.size() - kPacketOffset);
    // A 40-byte packet in one frame gives a body of 67 bytes and 41 available; the size field cuts
    // off the sum byte behind the chunk.
    return body.mid(kPacketOffset, static_cast<int>(total < available ? total : available));
}

ReplyAnalysis analyzeReply(const QByteArray& packet)
{
    ReplyAnalysis analysis;
    if (packet.size() <= kItemsOffset || packet[kItemsOffset] != kTagResult) {
        analysis.codes.append(18);
        return analysis;
    }
    KLIB::ByteReader reader = readerOf(packet);
    analysis.command = reader.readU16BE();
    reader.seek(kResultOffset);
    analysis.result = static_cast<qint32>(reader.readU32BE());
    if (analysis.result >= 0) {
        analysis.success = true;
        // The skipped bytes are the key and one more: 5 for the four-letter "PVER" and "BVER", 6
        // for "DNAME" below. A reply without a value still succeeds, with storesText false.
        if (analysis.command == 8)
            analysis.storesText = queryValue(packet, 5, analysis.text);
        else if (analysis.command == 9)
            analysis.storesText = queryValue(packet, 6, analysis.text);
        return analysis;
    }
    const quint16 code = negativeResultCode(analysis.command, analysis.result);
    analysis.codes.append(code != 0 ? code : 18);
    return analysis;
}

} // namespace UpdaterFrame
