#include "fwupdate/tftpkovar/Opcode.h"

#include "fwupdate/tftpkovar/Sender.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"
#include "fwupdate/tftpkovar/TftpKovarPacket.h"

using namespace TftpKovarPacket;

Opcode::Opcode(TFTPServer_Kovar* server) : QObject(server), m_server(server) {}

qint32 Opcode::process(QByteArray&, Sender&)
{
    return kErrorIllegal;
}

qint32 Opcode::process(const QString&, int, Sender&)
{
    return kErrorIllegal;
}

qint32 OpcodeReadReq::process(QByteArray& packet, Sender& sender)
{
    // A request belongs on the server port; on a running transfer it would start another file.
    if (!sender.claimRequest())
        return kErrorIllegal;
    const Request request = parseRequest(packet);
    if (request.error != 0)
        return request.error;
    return process(request.name, request.mode, sender);
}

qint32 OpcodeReadReq::process(const QString& name, int mode, Sender& sender)
{
    if (!sender.open(name, QIODevice::ReadOnly))
        return kErrorCannotOpen;
    sender.setNetascii(mode != kModeOctet);
    sender.setLastBlock(0);
    QByteArray ackOfBlockZero(2, '\0');
    return m_server->handler(kAck)->process(ackOfBlockZero, sender);
}

qint32 OpcodeWriteReq::process(const QString& name, int mode, Sender& sender)
{
    // New files only: an upload never replaces what is in the folder.
    if (!sender.open(name, QIODevice::WriteOnly | QIODevice::NewOnly))
        return kErrorCannotOpen;
    sender.setNetascii(mode != kModeOctet);
    sender.sendAck(0);
    return 0;
}

qint32 OpcodeData::process(QByteArray& packet, Sender& sender)
{
    quint16 block = 0;
    if (!readU16(packet, &block))
        return kErrorIllegal;
    // Compared without wrapping: uploads end at block 65535.
    if (static_cast<int>(block) != static_cast<int>(sender.lastBlock()) + 1)
        return kErrorIllegal;
    if (!sender.isWritable())
        return kErrorWrite;
    if (!sender.writeData(packet.mid(2)))
        return kErrorWrite;
    sender.sendAck(block);
    return 0;
}

qint32 OpcodeAck::process(QByteArray& packet, Sender& sender)
{
    quint16 block = 0;
    if (!readU16(packet, &block))
        return kErrorIllegal;
    // A duplicate ACK is ignored: answering it with the next block again would send every later
    // block twice (the Sorcerer's Apprentice fault). Only the retransmission timer resends.
    if (block != sender.lastBlock())
        return 0;
    if (!sender.isOpen()) {
        m_server->closePort(sender.client(), sender.port());
        return 0;
    }
    const quint16 next = static_cast<quint16>(block + 1);
    QByteArray data = dataHeader(next);
    data.resize(4 + kBlockSize);
    const qint64 got = sender.readData(data.data() + 4, kBlockSize);
    if (got < 0)
        return kErrorNameOrRead;
    data.resize(4 + static_cast<int>(got));
    sender.setLastBlock(next);
    sender.output(data);
    return 0;
}
