#pragma once
// The updater's packets and frames. All numbers big-endian; sums are the low 8 bits of a plain
// byte sum.
//
// Command packet (requests and replies):
//   0 command (2) | 2 reserved 0 (1) | 3 first word (2) | 5 second word (2) | 7 third word (2)
//   | 9 fixed 1 (2) | 11 head sum of 0..10 (1) | 12 item count (2) | 14 items (n)
//   | 14+n body sum of 12..13+n (1) | 15+n packet sum of 0..14+n (1)
// Items: 0x01 + one byte; 0x80 + 4-byte length + bytes (texts and byte arrays); 0x04 + 4-byte
// signed result (the first item of every reply).
//
// Transport frame, one per chunk of at most 1024 packet bytes:
//   0 length = chunk + 25 (2) | 2 kind: 0 command, 1 file data (2) | 4 target MAC (6)
//   | 10 own MAC (6) | 16 reserved 0 (2) | 18 packet size (4) | 22 chunk offset (4)
//   | 26 chunk (m) | 26+m sum of 2..25+m (1)
// then SLIP-framed as RFC 1055 has it: 0xDB -> DB DD, 0xC0 -> DB DC, one 0xC0 at each end.
//
// From the rack: C0 C0 acknowledges a chunk, C0 00 00 C0 refuses the command, any other frame is
// a reply in the transport layout whose packet is the reply packet.
#include <QByteArray>
#include <QString>
#include <QVector>

QByteArray dataTypeUInt8Val(quint8 value);
// A text item; every text sent is ASCII, so its character count is its byte count.
QByteArray dataTypeString(const QString& text);
QByteArray dataTypeByteArray(const QByteArray& bytes);
QByteArray makeCmdPacket(const QByteArray& items, quint16 command, quint16 count, quint16 first, quint16 second,
                         quint16 third);

namespace UpdaterFrame {

constexpr int kChunkSize = 1024;
constexpr int kFrameOverhead = 25; // the length field counts the chunk and 25 bytes more
constexpr int kPacketOffset = 26;  // where the chunk starts in a frame
constexpr char kEnd = '\xC0';
// A receive buffer holding this much without a whole frame is given up.
constexpr int kMaxPendingBytes = 64 * 1024;

// The frame that carries packet[offset, offset + length - 25), escaped and delimited.
QByteArray makeFrame(const QByteArray& packet, quint32 offset, quint16 length, quint16 kind,
                     const QByteArray& targetMac, const QByteArray& ownMac);
QByteArray slipEscape(const QByteArray& bytes);
// Undoes the escapes front to back; a 0xDB before anything else stays as it is.
QByteArray slipUnescape(const QByteArray& bytes);

// The next frame in buffer: from its first 0xC0 through the next 0xC0. Removes that much (and
// everything before it) from the buffer; false, and the buffer unchanged, when none is whole.
[[nodiscard]] bool takeFrame(QByteArray& buffer, QByteArray& frame);

enum class FrameKind { Ack, Refusal, Reply };
FrameKind classify(const QByteArray& frame);

// The reply packet of a reply frame (delimiters included); ok false when its length field does
// not match its size. Only the bytes the frame has are taken.
QByteArray remakePacket(const QByteArray& frame, bool& ok);

struct ReplyAnalysis {
    bool success = false;
    QVector<quint16> codes; // message codes to report before the step's own, in order
    quint16 command = 0;
    qint32 result = 0;
    bool storesText = false; // a version or device name to keep
    QString text;
};

// Checks a reply packet. A result below 0 never succeeds; its code depends on the command
// number (18 for a number outside the command table). Replies to the version (8) and device name
// (9) queries carry their value after the key's length + 1 bytes of the second item.
ReplyAnalysis analyzeReply(const QByteArray& packet);

} // namespace UpdaterFrame
