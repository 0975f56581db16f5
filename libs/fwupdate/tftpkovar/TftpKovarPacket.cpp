#include "fwupdate/tftpkovar/TftpKovarPacket.h"

#include "unpack/ZipEntryName.h"

namespace TftpKovarPacket {
namespace {

QByteArray opcodeAndNumber(quint16 opcode, quint16 number)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(opcode >> 8);
    bytes[1] = static_cast<char>(opcode & 0xFF);
    bytes[2] = static_cast<char>(number >> 8);
    bytes[3] = static_cast<char>(number & 0xFF);
    return bytes;
}

} // namespace

Request parseRequest(const QByteArray& body)
{
    static const char* const modes[] = {"netascii", "octet", "mail"};

    Request request;
    const int nameEnd = body.indexOf('\0');
    const QByteArray name = nameEnd < 0 ? body : body.left(nameEnd);
    request.name = QString::fromLatin1(name);
    if (request.name.isEmpty()) {
        request.error = kErrorNameOrRead;
        return request;
    }
    QByteArray mode;
    if (nameEnd >= 0) {
        const int modeEnd = body.indexOf('\0', nameEnd + 1);
        mode = body.mid(nameEnd + 1, modeEnd < 0 ? -1 : modeEnd - nameEnd - 1);
    }
    for (int i = 0; i < 3; ++i) {
        if (QString::fromLatin1(mode).compare(QLatin1String(modes[i]), Qt::CaseInsensitive) == 0) {
            request.mode = i;
            return request;
        }
    }
    request.error = kErrorMode;
    return request;
}

bool readU16(const QByteArray& bytes, quint16* value)
{
    if (bytes.size() < 2)
        return false;
    *value = static_cast<quint16>((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]));
    return true;
}

bool isServableName(const QString& name)
{
    if (name.isEmpty() || !ZipEntryName::isConfined(name))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            return false;
    }
    return true;
}

QByteArray ack(quint16 block)
{
    QByteArray bytes = opcodeAndNumber(kAck, block);
    bytes.append('\0');
    return bytes;
}

QByteArray error(qint32 code)
{
    QByteArray bytes = opcodeAndNumber(kError, static_cast<quint16>(code));
    bytes.append(2, '\0');
    return bytes;
}

QByteArray dataHeader(quint16 block)
{
    return opcodeAndNumber(kData, block);
}

} // namespace TftpKovarPacket
