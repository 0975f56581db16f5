/*
 * Builds request frames as byte vectors and decodes received ones; sending is left to the caller
 * and nothing is remembered between calls. A builder appends its fields to a PayloadWriter in wire
 * order, then frame() puts the header with both lengths in front. Messages that carry a single id
 * share idOnly. decodeReply works the other way: it checks the signature, looks up class and
 * command in the table of bytesRead, and picks fields by their offset from the frame's start once
 * the frame is long enough.
 */
#include "workgroup/WorkgroupMessages.h"

#include "workgroup/ModelInfo.h"
#include "workgroup/ModelInfoList.h"

#include "KLIB/kbytes.h"

#include <cstring>

namespace WorkgroupMessages {

namespace {

constexpr size_t kStatusTextMax = 255;

class PayloadWriter {
public:
    void u8v(u8 value) { m_bytes.push_back(value); }
    void u16v(u16 value) { put(value, 2); }
    void u64v(u64 value) { put(value, 8); }
    void zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void bytes(const void* data, size_t count)
    {
        const auto* begin = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), begin, begin + count);
    }
    // A variable-length text: its padding goes after the message length.
    void text(const void* data, size_t count)
    {
        // Must be the last field written, since frame() puts the padding at the very end. Six
        // bytes give (4 - 2) % 4 = 2; eight give (4 - 0) % 4 = 0, where the outer remainder keeps
        // a full extra word from being added.
        bytes(data, count);
        m_padding = (4 - count % 4) % 4;
    }

    Frame frame(u8 messageClass, u8 command) const
    {
        // A nickname of three characters makes a payload of 8 + 6 = 14 bytes: message length 22,
        // padding 2, packet length 12 + 22 + 2 = 36. An id alone gives 16 and 28.
        const u32 messageLength = static_cast<u32>(8 + m_bytes.size());
        const u32 packetLength = static_cast<u32>(12 + messageLength + m_padding);
        // Filled with zeros from the start, so the padding needs no write of its own.
        Frame out(packetLength, 0);
        KLIB::ByteWriter writer(out.data(), out.size());
        writer.writeBytes("SWMP", 4);
        writer.writeU32BE(packetLength);
        writer.writeU32BE(0);
        writer.writeU32BE(messageLength);
        writer.writeU8(messageClass);
        writer.writeU8(command);
        writer.writeU16BE(0);
        writer.writeBytes(m_bytes.data(), m_bytes.size());
        return out;
    }

private:
    // Highest byte first: 0x1234 with size 2 is shifted by 8, then by 0, and appends 0x12, 0x34.
    // The cast drops the bits above each byte.
    void put(u64 value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<unsigned char>(value >> shift));
    }

    std::vector<unsigned char> m_bytes;
    size_t m_padding = 0;
};

Frame idOnly(u8 messageClass, u8 command, u64 id)
{
    PayloadWriter payload;
    payload.u64v(id);
    return payload.frame(messageClass, command);
}

// The bytes a message reads, counted from the frame's start; 0 for messages not acted on.
size_t bytesRead(u8 messageClass, u8 command)
{
    struct Need {
        u8 messageClass, command;
        size_t bytes;
    };
    // Each size is one past the last byte needed: command 10 of class 1 has its id in bytes 24 to
    // 31, hence 32, and commands 1 and 5 have their status in bytes 28 and 29, hence 30. A message
    // added to decodeReply needs an entry here, or it is ignored.
    static const Need needs[] = {
        {1, 1, 30}, {1, 3, 22}, {1, 5, 30}, {1, 7, 22}, {1, 10, 32}, {1, 14, 22}, {1, 17, 20},
        {2, 2, 28}, {3, 1, 28}, {3, 3, 22}, {3, 5, 24}, {3, 7, 24},  {3, 8, 36},
    };
    for (const Need& need : needs) {
        if (need.messageClass == messageClass && need.command == command)
            return need.bytes;
    }
    return 0;
}

// Copies from offset up to the first zero byte, or to the frame's end when there is none, and cuts
// at limit. An offset at or past the end gives an empty text, so a frame that stops right before
// its text is accepted.
QByteArray textFrom(const unsigned char* frame, size_t length, size_t offset, size_t limit)
{
    if (offset >= length)
        return QByteArray();
    const size_t window = length - offset;
    const void* nul = std::memchr(frame + offset, 0, window);
    size_t size =
        nul == nullptr ? window : static_cast<size_t>(static_cast<const unsigned char*>(nul) - (frame + offset));
    if (size > limit)
        size = limit;
    return QByteArray(reinterpret_cast<const char*>(frame + offset), static_cast<int>(size));
}

} // namespace

Frame keepAlive(u64 workgroupId)
{
    return idOnly(0, 1, workgroupId);
}

Frame managementSessionConnectReq(u64 ownWorkgroupId, u16 operationVersion, u16 deviceRole)
{
    PayloadWriter payload;
    payload.u64v(ownWorkgroupId);
    payload.u16v(operationVersion);
    payload.zeros(2);
    payload.u16v(deviceRole);
    payload.zeros(2);
    return payload.frame(kClassSession, 0);
}

Frame managementSessionDisconnectReq(u64 workgroupId)
{
    return idOnly(kClassSession, 2, workgroupId);
}

Frame interruptSessionConnectReq(u64 ownWorkgroupId)
{
    return idOnly(kClassSession, 4, ownWorkgroupId);
}

Frame interruptSessionDisconnectReq(u64 ownWorkgroupId)
{
    return idOnly(kClassSession, 6, ownWorkgroupId);
}

// The payload is 24 bytes, with zero bytes filling the gaps after byteValue and number2. The same
// layout serves both classes; only the command differs, 2 for monitor and 8 otherwise.
Frame sessionAcceptReq(u8 messageClass, u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2)
{
    PayloadWriter payload;
    payload.u64v(id1);
    payload.u64v(id2);
    payload.u16v(number1);
    payload.u8v(byteValue);
    payload.zeros(1);
    payload.u16v(number2);
    payload.zeros(2);
    return payload.frame(messageClass, messageClass == kClassMonitor ? 2 : 8);
}

Frame sessionStartReq(u8 messageClass, u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2, u16 number3)
{
    PayloadWriter payload;
    payload.u64v(id1);
    payload.u64v(id2);
    // A null address still takes its 16 bytes, as zeros, so the numbers behind it keep their
    // offsets.
    if (address16 != nullptr)
        payload.bytes(address16, 16);
    else
        payload.zeros(16);
    payload.u16v(number1);
    payload.u16v(number2);
    payload.u16v(number3);
    payload.zeros(2);
    return payload.frame(messageClass, messageClass == kClassMonitor ? 5 : 11);
}

Frame sessionCloseReq(u8 messageClass, u64 id, u16 number)
{
    PayloadWriter payload;
    payload.u64v(id);
    payload.u16v(number);
    payload.zeros(2);
    return payload.frame(messageClass, messageClass == kClassMonitor ? 7 : 13);
}

Frame workgroupIdWriteReq(u64 workgroupId)
{
    return idOnly(kClassSession, 15, workgroupId);
}

Frame nicknameWriteReq(u64 id, const QString& nickname)
{
    PayloadWriter payload;
    payload.u64v(id);
    std::vector<unsigned char> units;
    // Split by hand because u16v would write the high byte first. "A" (U+0041) goes out as 41 00;
    // a character outside the basic plane is two QChars and so four bytes.
    for (const QChar unit : nickname) {
        units.push_back(static_cast<unsigned char>(unit.unicode() & 0xFF));
        units.push_back(static_cast<unsigned char>(unit.unicode() >> 8));
    }
    payload.text(units.data(), units.size());
    return payload.frame(kClassSession, 18);
}

Frame identifyReq(u64 ownWorkgroupId, u16 number)
{
    PayloadWriter payload;
    payload.u64v(ownWorkgroupId);
    payload.u16v(number);
    payload.zeros(2);
    return payload.frame(kClassIdentify, 0);
}

// Unlike sessionStartReq, this takes no null address: hostAddress16 must point at 16 readable
// bytes. The file name goes last because it is padded.
Frame firmUpdateReq(u64 ownWorkgroupId, const u8* hostAddress16, u16 tftpPort, const QByteArray& fileName)
{
    PayloadWriter payload;
    payload.u64v(ownWorkgroupId);
    payload.bytes(hostAddress16, 16);
    payload.u16v(tftpPort);
    payload.zeros(2);
    payload.text(fileName.constData(), static_cast<size_t>(fileName.size()));
    return payload.frame(kClassFirmware, 0);
}

Frame firmUpdateCancelReq(u64 ownWorkgroupId)
{
    return idOnly(kClassFirmware, 2, ownWorkgroupId);
}

Frame hardwareSetupReq(u64 ownWorkgroupId, const QByteArray& latin1Text, bool versionRequest)
{
    PayloadWriter payload;
    payload.u64v(ownWorkgroupId);
    payload.text(latin1Text.constData(), static_cast<size_t>(latin1Text.size()));
    return payload.frame(kClassFirmware, versionRequest ? 6 : 4);
}

// The model's name is used for both the opening and the closing tag, with the fixed attribute
// block and the model's own XML between them.
QByteArray firmVersionText(ModelInfoList* catalogue, u16 modelCode)
{
    ModelInfo* model = catalogue == nullptr ? nullptr : catalogue->modelInfo(modelCode);
    const QByteArray name = model == nullptr ? QByteArray() : QByteArray(model->name());
    const QByteArray body = model == nullptr ? QByteArray() : model->modelXML(QString()).toLatin1();
    return "<" + name + ">" +
           "<attribute><format_version><version value=\"1.00\" /></format_version><firmware_version /></attribute>" +
           body + "</" + name + ">";
}

// Class and command are stored in out before the length check, so they are set for an ignored
// frame too. Fields that a message does not carry keep what out held before; pass a fresh Reply
// for each frame.
ReplyKind decodeReply(const unsigned char* frame, size_t length, Reply& out)
{
    if (frame == nullptr || length < 5 || std::memcmp(frame, "SWMP", 4) != 0)
        return ReplyKind::NotSession;
    const KLIB::ByteReader reader(frame, length);
    out.messageClass = reader.peekU8(16);
    out.command = reader.peekU8(17);
    const size_t needed = bytesRead(out.messageClass, out.command);
    // A frame shorter than the last byte its message reads is not acted on.
    if (needed == 0 || length < needed)
        return ReplyKind::Ignored;
    using KLIB::ByteOrder;
    // These two connect replies have their status behind other payload fields; the remaining
    // messages are read at the start of the payload, offset 20.
    const bool statusAt28 = out.messageClass == 1 && (out.command == 1 || out.command == 5);
    out.status = reader.peekU16(ByteOrder::Big, statusAt28 ? 28 : 20);
    if (out.messageClass == 1 && out.command == 10) {
        KLIB::ByteReader id(frame + 24, 8);
        out.id = id.readU64BE();
    } else if ((out.messageClass == 2 && out.command == 2) || (out.messageClass == 3 && out.command == 8)) {
        KLIB::ByteReader id(frame + 20, 8);
        out.id = id.readU64BE();
        out.errorFlags = reader.peekU32(ByteOrder::Big, 32);
    }
    // Four single-byte fields come first, then a text from byte 28, cut to kStatusTextMax: 300
    // bytes without a zero give 255.
    if (out.messageClass == 3 && out.command == 1) {
        out.infoA = reader.peekU8(22);
        out.infoB = reader.peekU8(24);
        out.progress = reader.peekU8(26);
        out.infoC = reader.peekU8(27);
        out.text = textFrom(frame, length, 28, kStatusTextMax);
    } else if (out.messageClass == 3 && (out.command == 5 || out.command == 7)) {
        // Passing the frame length as the limit means no cut, as the text cannot be longer than
        // the frame.
        out.text = textFrom(frame, length, 24, length);
    }
    return ReplyKind::Known;
}

} // namespace WorkgroupMessages
