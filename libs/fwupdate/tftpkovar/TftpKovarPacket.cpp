#include "fwupdate/tftpkovar/TftpKovarPacket.h"

#include "fwupdate/tftpengine/TftpWire.h"

// The Kovar server's view of the packets: the transfer engine's, under the Kovar server's rules.
namespace TftpKovarPacket {
namespace {

QByteArray bytesOf(const std::vector<u8>& packet)
{
    return QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
}

int modeIndex(TftpEngine::Mode mode)
{
    switch (mode) {
    case TftpEngine::Mode::Netascii:
        return kModeNetascii;
    case TftpEngine::Mode::Octet:
        return kModeOctet;
    case TftpEngine::Mode::Mail:
        return kModeMail;
    default:
        return -1;
    }
}

} // namespace

Request parseRequest(const QByteArray& body)
{
    // The engine reads whole datagrams: the body goes behind a read request's opcode.
    QByteArray datagram(2, '\0');
    datagram[1] = static_cast<char>(kReadRequest);
    datagram.append(body);
    TftpEngine::Request parsed;
    const TftpEngine::RequestStatus status =
        TftpEngine::parseRequest(reinterpret_cast<const u8*>(datagram.constData()), static_cast<u32>(datagram.size()),
                                 TftpEngine::kovarRequestRules(), parsed);
    Request request;
    request.name = QString::fromLatin1(parsed.name.data(), static_cast<int>(parsed.name.size()));
    request.mode = modeIndex(parsed.mode);
    if (status == TftpEngine::RequestStatus::EmptyName)
        request.error = kErrorNameOrRead;
    else if (status != TftpEngine::RequestStatus::Ok)
        request.error = kErrorMode;
    return request;
}

bool isServableName(const QString& name)
{
    const QByteArray bytes = name.toLatin1();
    // A character beyond Latin-1 cannot have come from a request, nor name a served file.
    if (QString::fromLatin1(bytes) != name)
        return false;
    return TftpEngine::isConfinedName(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                                      TftpEngine::kovarRequestRules());
}

QByteArray ack(quint16 block)
{
    return bytesOf(TftpEngine::ackPacket(block, TftpEngine::kovarWireForm()));
}

QByteArray error(qint32 code)
{
    return bytesOf(TftpEngine::errorPacket(static_cast<u16>(code), TftpEngine::kovarWireForm()));
}

QByteArray dataHeader(quint16 block)
{
    return bytesOf(TftpEngine::dataPacket(block, nullptr, 0));
}

} // namespace TftpKovarPacket
