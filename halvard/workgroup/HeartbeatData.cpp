/*
 * Turns the bytes of one heartbeat into a HeartbeatData record. Numbers at fixed offsets are
 * peeked, ids and texts are read through windows cut to the datagram's length, and the two session
 * lists go through a shared entry reader. The lists must be decoded in order, because the second
 * one starts where the entries taken for the first one end.
 */
#include "workgroup/HeartbeatData.h"

#include "KLIB/kbytes.h"

#include <algorithm>

namespace {

constexpr size_t kNameOffset = 52;
constexpr size_t kNameSize = 16;
constexpr size_t kNicknameOffset = 68;
constexpr size_t kNicknameUnits = 32;
constexpr size_t kRemoteCountOffset = 152;
constexpr size_t kRemoteEntriesOffset = 156;
constexpr size_t kSessionsListedFrom = 168;
constexpr size_t kEntrySize = 12;

// The part of a fixed field that lies inside the datagram.
KLIB::ByteReader fieldAt(const u8* data, size_t length, size_t offset, size_t size)
{
    // This test also keeps length - offset from wrapping below zero. With 60 bytes received, the
    // name field at 52 becomes a window of 8 bytes instead of 16.
    if (offset >= length)
        return KLIB::ByteReader();
    return KLIB::ByteReader(data + offset, std::min(size, length - offset));
}

// Entries of one list: a count byte at countOffset, entries from firstOffset, as many as fit.
std::vector<std::unique_ptr<HeartbeatData::_ActiveRCSInfo>> readEntries(const KLIB::ByteReader& datagram,
                                                                        size_t countOffset, size_t firstOffset)
{
    std::vector<std::unique_ptr<HeartbeatData::_ActiveRCSInfo>> entries;
    const u8 count = datagram.peekU8(countOffset);
    KLIB::ByteReader reader = datagram;
    // A start beyond the end is clamped to the end, where the loop finds no room and the list
    // stays empty.
    if (!reader.seek(std::min(firstOffset, datagram.size())))
        return entries;
    // The count byte is only an upper limit: a count of 5 with 30 bytes left gives two entries.
    for (u8 i = 0; i < count && reader.has(kEntrySize); ++i) {
        auto entry = std::make_unique<HeartbeatData::_ActiveRCSInfo>();
        entry->sessionStatus = reader.readU16BE();
        entry->sessionInfo = reader.readU16BE();
        entry->peerId = reader.readU64BE();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

// Needs 16 readable bytes. Leading zeros are kept and zero groups are not shortened, so the text
// is always 39 characters long.
QString fullAddressText(const u8* address)
{
    QString text;
    for (int group = 0; group < 8; ++group) {
        if (group > 0)
            text += QLatin1Char(':');
        text += QString::asprintf("%02x%02x", address[2 * group], address[2 * group + 1]);
    }
    return text;
}

// Expects a fresh record: without a sender, or in a datagram too short for a list, the matching
// member of out is left as it was.
void decodeHeartbeat(const u8* data, size_t length, const u8* sender, u32 scopeId, HeartbeatData& out)
{
    const KLIB::ByteReader datagram(data, length);
    using KLIB::ByteOrder;
    out.modelCode = datagram.peekU16(ByteOrder::Big, 20);
    out.protocolVersion = datagram.peekU16(ByteOrder::Big, 24);
    out.auxWord1 = datagram.peekU16(ByteOrder::Big, 26);
    out.auxLong = datagram.peekU32(ByteOrder::Big, 28);
    // One 16-byte window read twice in a row, so the order of the two reads decides which id is
    // which.
    KLIB::ByteReader ids = fieldAt(data, length, 36, 16);
    out.deviceId = ids.readU64BE();
    out.workgroupId = ids.readU64BE();
    // For example, 0x0011223344550001 gives 0x001122334455.
    out.macAddress = out.deviceId >> 16;
    out.status = datagram.peekU16(ByteOrder::Big, 132);
    out.tcpPort = datagram.peekU16(ByteOrder::Big, 134);
    out.auxWord2 = datagram.peekU16(ByteOrder::Big, 136);
    out.auxByte = datagram.peekU8(138);
    out.auxWord3 = datagram.peekU16(ByteOrder::Big, 140);
    KLIB::ByteReader auxId = fieldAt(data, length, 144, 8);
    out.auxId = auxId.readU64BE();

    KLIB::ByteReader name = fieldAt(data, length, kNameOffset, kNameSize);
    QByteArray nameBytes;
    // A name that fills all 16 bytes has no zero behind it; the end of the window stops the loop
    // then.
    while (name.has(1)) {
        const u8 byte = name.readU8();
        if (byte == 0)
            break;
        nameBytes.append(static_cast<char>(byte));
    }
    out.asciiName = QString::fromLatin1(nameBytes);

    KLIB::ByteReader nickname = fieldAt(data, length, kNicknameOffset, kNicknameUnits * 2);
    QString units;
    // Units are taken in whole pairs of bytes, so a single byte left by a short datagram is
    // ignored.
    while (nickname.has(2)) {
        const u16 unit = nickname.readU16LE();
        if (unit == 0)
            break;
        units += QChar(unit);
    }
    out.nickname = units;

    out.scopeId = scopeId;
    if (sender != nullptr)
        out.sourceAddress = fullAddressText(sender);

    size_t remoteTaken = 0;
    // 168 is 156 plus one entry of 12 bytes. In a shorter datagram no remote entry is read and
    // remoteTaken stays 0.
    if (length >= kSessionsListedFrom) {
        out.activeRemoteSessions = readEntries(datagram, kRemoteCountOffset, kRemoteEntriesOffset);
        remoteTaken = out.activeRemoteSessions.size();
    }
    // With two remote entries taken, the monitor count is at 156 + 24 = 180 and its entries start
    // at 184, after the count byte and three reserved bytes.
    const size_t monitorCountOffset = kRemoteEntriesOffset + kEntrySize * remoteTaken;
    if (length >= monitorCountOffset + 4)
        out.activeMonitorSessions = readEntries(datagram, monitorCountOffset, monitorCountOffset + 4);
}
