#include "fwupdate/tftpkovar/Sender.h"

#include "fwupdate/tftpkovar/CaseInsensitivePath.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"
#include "fwupdate/tftpkovar/TftpKovarPacket.h"

#include "KLIB/oswrap_timer.h"

#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int kConnectWaitMs = 30000;
// UDP's length field bounds every datagram.
constexpr int kLargestDatagram = 65536;

u32 nowMs()
{
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

// The client as the engine knows it; the connected socket hears no one else.
TftpEngine::Endpoint endpointOf(const QHostAddress& address, quint16 port)
{
    TftpEngine::Endpoint point;
    const Q_IPV6ADDR ip = address.toIPv6Address();
    for (int i = 0; i < 16; ++i)
        point.address[static_cast<size_t>(i)] = ip.c[i];
    point.port = port;
    return point;
}

} // namespace

// The transfer's file as the engine reads and writes it.
class Sender::File : public TftpEngine::TransferFile {
public:
    explicit File(Sender& sender) : m_sender(sender) {}

    bool read(u8* buffer, u32 size, u32& got) override
    {
        got = 0;
        if (!m_sender.m_file.isOpen())
            return false;
        const qint64 read = m_sender.m_file.read(reinterpret_cast<char*>(buffer), size);
        if (read < 0)
            return false;
        got = static_cast<u32>(read);
        return true;
    }
    // A block beyond the update's upload allowance is a write that failed.
    bool write(const u8* data, u32 length) override
    {
        return m_sender.m_file.isOpen() && m_sender.m_file.isWritable() && m_sender.m_server->takeUploadBytes(length) &&
               m_sender.m_file.write(reinterpret_cast<const char*>(data), length) == static_cast<qint64>(length);
    }
    // The last block is read (an extracted copy goes at once) or written (the upload stays).
    void complete() override
    {
        m_sender.m_file.close();
        if (m_sender.m_extracted) {
            m_sender.m_file.remove();
            m_sender.m_extracted = false;
        }
        m_sender.m_uploading = false;
    }
    void abandon() override { m_sender.releaseFile(); }

private:
    Sender& m_sender;
};

Sender::Sender(TFTPServer_Kovar* server, const QHostAddress& client, unsigned short port)
    : QObject(server), m_server(server), m_socket(new QUdpSocket(this)), m_client(client), m_port(port),
      m_endpoint(endpointOf(client, port)), m_datagram(kLargestDatagram, Qt::Uninitialized), m_timer(new QTimer(this)),
      m_fileAccess(new File(*this))
{
    m_timer->setSingleShot(true);
    m_socket->connectToHost(client, port, QIODevice::ReadWrite);
    m_socket->waitForConnected(kConnectWaitMs);
    connect(m_socket, &QUdpSocket::readyRead, this, &Sender::datagramArrived);
    connect(m_timer, &QTimer::timeout, this, &Sender::resend);
}

Sender::~Sender()
{
    releaseFile();
}

bool Sender::open(const QString& name, QIODevice::OpenMode mode)
{
    releaseFile();
    if (!TftpKovarPacket::isServableName(name))
        return false;
    const QString folder = m_server->folder();
    if (mode & QIODevice::WriteOnly) {
        // Reads find files ignoring letter case: an upload under another case of a served name
        // would take that name's place.
        if (m_server->packageHoldsFile(name) || !findFileIgnoringCase(folder, name).isEmpty())
            return false;
        m_file.setFileName(folder + name);
        m_uploading = m_file.open(mode | QIODevice::NewOnly | QIODevice::Unbuffered);
        return m_uploading;
    }
    QString path = findFileIgnoringCase(folder, name);
    if (path.isEmpty()) {
        path = folder + name;
        QString extractedPath;
        m_extracted = m_server->unzip(name, &extractedPath);
        if (m_extracted)
            path = extractedPath;
    }
    m_file.setFileName(path);
    return m_file.open(mode);
}

qint32 Sender::start(bool upload, bool netascii)
{
    TftpEngine::TransferFile* file = m_fileAccess.get();
    if (netascii) {
        m_netascii.reset(new TftpEngine::NetasciiFile(*m_fileAccess));
        file = m_netascii.get();
    }
    m_transfer.reset(new TftpEngine::Transfer(TftpEngine::kovarTransferRules(), m_endpoint, *file));
    const u32 now = nowMs();
    const TftpEngine::Step step = upload ? m_transfer->startUpload(now) : m_transfer->startDownload(now);
    if (step.failed) {
        // Refused once by the server, from this socket.
        m_transfer->abandon(TftpEngine::Fault::ReadFailed);
        return TftpKovarPacket::kErrorNameOrRead;
    }
    (void)carryOut(step); // a transfer over at once has closed its port already
    return 0;
}

void Sender::sendError(qint32 code)
{
    const QByteArray packet = TftpKovarPacket::error(code);
    m_socket->write(packet);
}

bool Sender::carryOut(const TftpEngine::Step& step)
{
    // A send that fails is retried like a lost packet, so a transfer whose sends fail still ends.
    for (const std::vector<u8>& datagram : step.datagrams)
        m_socket->write(reinterpret_cast<const char*>(datagram.data()), static_cast<qint64>(datagram.size()));
    if (m_transfer->done()) {
        m_timer->stop();
        m_server->closePort(m_client, m_port);
        return false;
    }
    if (m_transfer->hasDeadline()) {
        const s32 left = static_cast<s32>(m_transfer->deadline() - nowMs());
        m_timer->start(left > 0 ? left : 0);
    } else {
        m_timer->stop();
    }
    return true;
}

bool Sender::resend()
{
    m_timer->stop();
    if (m_retired || !m_transfer)
        return false;
    return carryOut(m_transfer->expire(nowMs()));
}

void Sender::readPendingDatagrams()
{
    while (!m_retired && m_socket->hasPendingDatagrams()) {
        if (!readDatagram())
            break;
    }
}

void Sender::datagramArrived()
{
    // Qt has seen a datagram waiting before it signalled; one that waits behind it brings the
    // next signal, so the socket is not asked again here.
    if (!m_retired)
        (void)readDatagram();
}

bool Sender::readDatagram()
{
    // Into the one buffer that takes any datagram whole: no question of its size first.
    const qint64 got = m_socket->readDatagram(m_datagram.data(), m_datagram.size());
    if (got < 0) {
        // The client's host says no one listens on its port any more: the transfer is over.
        if (m_socket->error() == QAbstractSocket::ConnectionRefusedError) {
            m_timer->stop();
            m_server->closePort(m_client, m_port);
        }
        return false;
    }
    if (!m_transfer)
        return true;
    return carryOut(m_transfer->receive(m_endpoint, reinterpret_cast<const u8*>(m_datagram.constData()),
                                        static_cast<u32>(got), nowMs()));
}

void Sender::retire()
{
    m_retired = true;
    m_timer->stop();
    if (m_transfer)
        m_transfer->abandon(TftpEngine::Fault::None);
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->close();
    releaseFile();
}

void Sender::releaseFile()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_extracted || m_uploading)
        m_file.remove();
    m_extracted = false;
    m_uploading = false;
}
