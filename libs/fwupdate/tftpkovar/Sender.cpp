#include "fwupdate/tftpkovar/Sender.h"

#include "fwupdate/tftpkovar/CaseInsensitivePath.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"
#include "fwupdate/tftpkovar/TftpKovarPacket.h"

#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int kRetransmitMs = 1000;
constexpr int kMaxRetransmissions = 10;
constexpr int kConnectWaitMs = 30000;

} // namespace

Sender::Sender(TFTPServer_Kovar* server, const QHostAddress& client, unsigned short port)
    : QObject(server), m_server(server), m_socket(new QUdpSocket(this)), m_client(client), m_port(port),
      m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_socket->connectToHost(client, port, QIODevice::ReadWrite);
    m_socket->waitForConnected(kConnectWaitMs);
    connect(m_socket, &QUdpSocket::readyRead, this, &Sender::readPendingDatagrams);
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

bool Sender::output(const char* data, qint64 length)
{
    if (m_retired)
        return false;
    if (m_socket->write(data, length) != length) {
        // Retried like a lost packet, so a transfer whose sends fail still ends.
        m_timer->start(kRetransmitMs);
        return false;
    }
    m_lastPacket = QByteArray(data, static_cast<int>(length));
    m_timer->start(kRetransmitMs);
    return true;
}

void Sender::sendError(qint32 code)
{
    const QByteArray packet = TftpKovarPacket::error(code);
    m_socket->write(packet);
}

bool Sender::sendAck(unsigned short block)
{
    if (!output(TftpKovarPacket::ack(block)))
        return false;
    m_lastBlock = block;
    return true;
}

bool Sender::resend()
{
    m_timer->stop();
    if (m_retired)
        return false;
    if (++m_retransmissions > kMaxRetransmissions) {
        m_server->closePort(m_client, m_port);
        return false;
    }
    if (m_lastPacket.isEmpty()) {
        m_timer->start(kRetransmitMs);
        return true;
    }
    return output(m_lastPacket);
}

void Sender::readPendingDatagrams()
{
    while (!m_retired && m_socket->hasPendingDatagrams()) {
        // The timer runs on: a datagram that sends nothing (a duplicate ACK) must not stop the
        // retransmission of the packet still unanswered; every packet sent restarts it.
        m_retransmissions = 0;
        QByteArray datagram(static_cast<int>(qMax<qint64>(m_socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size());
        if (got < 0)
            break;
        datagram.resize(static_cast<int>(got));
        const qint32 result = m_server->processTheDatagram(datagram, *this);
        if (result != 0)
            output(TftpKovarPacket::error(result));
    }
}

bool Sender::writeData(const QByteArray& data)
{
    if (!isWritable())
        return false;
    const bool last = data.size() < TftpKovarPacket::kBlockSize;
    const QByteArray bytes = m_netascii ? fromNetascii(data, last) : data;
    if (m_file.write(bytes) != bytes.size()) {
        releaseFile();
        return false;
    }
    if (last) {
        m_file.close();
        m_uploading = false;
    }
    return true;
}

qint64 Sender::readData(char* buffer, qint64 max)
{
    if (!m_file.isOpen())
        return 0;
    const qint64 got = m_netascii ? readNetascii(buffer, max) : m_file.read(buffer, max);
    if (got < TftpKovarPacket::kBlockSize) {
        m_file.close();
        if (m_extracted) {
            m_file.remove();
            m_extracted = false;
        }
    }
    return got;
}

qint64 Sender::readNetascii(char* buffer, qint64 max)
{
    qint64 count = 0;
    while (count < max) {
        if (m_carry >= 0) {
            buffer[count++] = static_cast<char>(m_carry);
            m_carry = -1;
            continue;
        }
        char byte = 0;
        if (!m_file.getChar(&byte))
            return m_file.error() == QFileDevice::NoError ? count : -1;
        if (byte == '\n' || byte == '\r') {
            buffer[count++] = '\r';
            m_carry = byte == '\n' ? '\n' : '\0';
        } else {
            buffer[count++] = byte;
        }
    }
    return count;
}

QByteArray Sender::fromNetascii(const QByteArray& data, bool last)
{
    QByteArray bytes;
    bytes.reserve(data.size() + 1);
    for (const char byte : data) {
        if (m_carry == '\r') {
            m_carry = -1;
            if (byte == '\n') {
                bytes += '\n';
                continue;
            }
            bytes += '\r';
            if (byte == '\0')
                continue;
        }
        if (byte == '\r')
            m_carry = '\r';
        else
            bytes += byte;
    }
    if (last && m_carry == '\r') {
        bytes += '\r';
        m_carry = -1;
    }
    return bytes;
}

bool Sender::claimRequest()
{
    const bool first = !m_requestClaimed;
    m_requestClaimed = true;
    return first;
}

void Sender::retire()
{
    m_retired = true;
    m_timer->stop();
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
