#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include "fwupdate/tftpkovar/Sender.h"
#include "fwupdate/tftpkovar/TftpKovarPacket.h"
#include "fwupdate/tftpengine/TftpWire.h"
#include "KLIB/kbytes.h"
#include "unpack/Decompress.h"
#include "unpack/ZipReader.h"

#include <QFile>
#include <QStringList>
#include <QUdpSocket>

#include <algorithm>
#include <iterator>

namespace {

constexpr quint16 kTftpPort = 69;
constexpr quint16 kFirstSparePort = 50111;
constexpr quint16 kLastSparePort = 60999;

// The same host whatever the form (an IPv4 address or its IPv6 mapping) and the scope.
bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    if (a.isNull() || b.isNull())
        return false;
    const Q_IPV6ADDR first = a.toIPv6Address();
    const Q_IPV6ADDR second = b.toIPv6Address();
    return std::equal(std::begin(first.c), std::end(first.c), std::begin(second.c));
}

} // namespace

TFTPServer_Kovar::TFTPServer_Kovar(QObject* parent) : QObject(parent) {}

TFTPServer_Kovar::~TFTPServer_Kovar()
{
    close();
}

bool TFTPServer_Kovar::initSocket(const QHostAddress& address, unsigned int value)
{
    m_value = value;
    if (m_socket)
        return true;
    m_socket = new QUdpSocket(this);
    bool bound = m_socket->bind(address, kTftpPort);
    for (quint16 port = kFirstSparePort; !bound && port <= kLastSparePort; ++port)
        bound = m_socket->bind(address, port);
    if (!bound) {
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &TFTPServer_Kovar::readPendingDatagrams);
    m_port = m_socket->localPort();
    return true;
}

bool TFTPServer_Kovar::open(const QString& filePath, QIODevice::OpenMode, const QString& folder,
                            const QString& packagePath)
{
    if (!QFile::exists(filePath))
        return false;
    m_filePath = filePath;
    m_folder = folder;
    m_packagePath = packagePath;
    m_uploads = 0;
    m_uploadBytes = 0;
    return true;
}

void TFTPServer_Kovar::setUploadLimits(int files, qint64 bytes)
{
    m_uploadLimit = files;
    m_uploadByteLimit = bytes;
}

bool TFTPServer_Kovar::takeUploadBytes(qint64 length)
{
    if (length > m_uploadByteLimit - m_uploadBytes)
        return false;
    m_uploadBytes += length;
    return true;
}

bool TFTPServer_Kovar::unzip(const QString& name, QString* extractedPath)
{
    if (m_packagePath.isEmpty())
        return false;
    Decompress decompress;
    QStringList written;
    if (!decompress.Unzip(m_packagePath, m_folder, written, name) || written.isEmpty())
        return false;
    // The file written comes last, after any bundle folders met on the way.
    if (extractedPath)
        *extractedPath = written.last();
    return true;
}

bool TFTPServer_Kovar::packageHoldsFile(const QString& name) const
{
    if (m_packagePath.isEmpty())
        return false;
    ZipReader zip(m_packagePath);
    bool readable = false;
    const bool holds = zip.holdsFileEntry(name, &readable);
    return holds || !readable;
}

qint32 TFTPServer_Kovar::startTransfer(const QByteArray& datagram, Sender& sender)
{
    using namespace TftpKovarPacket;
    TftpEngine::Request request;
    const TftpEngine::RequestStatus status =
        TftpEngine::parseRequest(reinterpret_cast<const u8*>(datagram.constData()), static_cast<u32>(datagram.size()),
                                 TftpEngine::kovarRequestRules(), request);
    if (status == TftpEngine::RequestStatus::Malformed)
        return kErrorIllegal;
    if (request.opcode != kReadRequest && request.opcode != kWriteRequest) {
        // Only a request starts a transfer; the first block of an upload that was never asked
        // for finds no file open for writing.
        KLIB::ByteReader packet(datagram.constData(), static_cast<size_t>(datagram.size()));
        packet.skip(2);
        const u16 block = packet.readU16BE();
        const bool firstBlock = request.opcode == kData && packet.ok() && block == 1;
        return firstBlock ? kErrorWrite : kErrorIllegal;
    }
    if (status == TftpEngine::RequestStatus::EmptyName)
        return kErrorNameOrRead;
    if (status == TftpEngine::RequestStatus::UnknownMode)
        return kErrorMode;
    const bool upload = request.opcode == kWriteRequest;
    if (upload && m_uploads >= m_uploadLimit)
        return kErrorWrite;
    const QString name = QString::fromLatin1(request.name.data(), static_cast<int>(request.name.size()));
    // Uploads create new files only: an upload never replaces what is in the folder. Files are
    // opened as binary in every mode; netascii is translated by the transfer.
    const QIODevice::OpenMode openMode = upload ? (QIODevice::WriteOnly | QIODevice::NewOnly) : QIODevice::ReadOnly;
    if (!sender.open(name, openMode))
        return kErrorCannotOpen;
    if (upload)
        ++m_uploads;
    return sender.start(upload, request.mode != TftpEngine::Mode::Octet);
}

void TFTPServer_Kovar::readPendingDatagrams()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(qMax<qint64>(m_socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
        QHostAddress client;
        quint16 clientPort = 0;
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size(), &client, &clientPort);
        if (got < 0)
            break;
        datagram.resize(static_cast<int>(got));
        receiveRequest(datagram, client, clientPort);
    }
}

void TFTPServer_Kovar::receiveRequest(const QByteArray& datagram, const QHostAddress& client, quint16 port)
{
    if (!sameHost(client, m_rack))
        return;
    // A client may ask again from the same port as soon as it has acknowledged the last block;
    // that ACK may still wait on the transfer's socket and ends the transfer.
    if (Sender* running = m_senders.find(client, port))
        running->readPendingDatagrams();
    if (m_senders.isExist(client, port) || m_senders.count() >= kMaxTransfers)
        return;
    // An ERROR is never answered, here neither.
    if (datagram.size() >= 2 && datagram[0] == '\0' && datagram[1] == static_cast<char>(TftpKovarPacket::kError))
        return;
    auto* sender = new Sender(this, client, port);
    const qint32 result = startTransfer(datagram, *sender);
    if (result != 0) {
        sender->sendError(result);
        delete sender;
    } else {
        m_senders.set(client, port, sender);
    }
}

void TFTPServer_Kovar::closePort(const QHostAddress& client, unsigned short port)
{
    m_senders.remove(client, port);
}

void TFTPServer_Kovar::close()
{
    m_senders.removeAll();
    delete m_socket;
    m_socket = nullptr;
}
