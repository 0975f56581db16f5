// One command's exchange with the rack: chunks sent one frame at a time, each answered before
// the next goes.
#include "worker/Updater.h"

#include "protocol/UpdaterPacket.h"

#include <QNetworkInterface>
#include <QTcpSocket>

namespace {

const int kWriteTimeoutMs = 10000;
// The limit applies to each wait for new bytes, not to a whole reply, so a frame arriving in
// pieces restarts it with every piece.
const int kReplyTimeoutMs = 20000;

} // namespace

void Updater::getMacAddr()
{
    const QString local = m_socket ? m_socket->localAddress().toString() : QString();
    // The hardware address of the interface holding the connection's own address.
    const auto search = [&local]() -> QByteArray {
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& interface : interfaces) {
            const QNetworkInterface::InterfaceFlags flags = interface.flags();
            if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.ip().toString() != local)
                    continue;
                const QStringList parts = interface.hardwareAddress().split(':');
                // An interface whose hardware address does not split into six parts is passed
                // over, and the search goes on.
                if (parts.size() != 6)
                    continue;
                QByteArray mac;
                for (const QString& part : parts) {
                    bool ok = false;
                    const uint value = part.toUInt(&ok, 16);
                    // A part that is not valid hex becomes 0, so the result still has six bytes.
                    mac.append(static_cast<char>(ok ? value : 0));
                }
                return mac;
            }
        }
        return defaultMacAddress;
    };
    // The interfaces are searched before the lock is taken, so readers of the results wait only
    // for the assignment.
    const QByteArray mac = search();
    std::lock_guard<std::mutex> lock(m_handOver);
    m_ownMac = mac;
}

// Stops at the first chunk that fails, with the message already sent by the time it returns false.
// An empty packet sends nothing and counts as success.
bool Updater::execCommandResponce(const QByteArray& packet, quint16 kind, quint16 sendCode, quint16 replyCode)
{
    const int size = packet.size();
    double counted = 0;
    for (int offset = 0; offset < size; offset += UpdaterFrame::kChunkSize) {
        // The last chunk may be shorter: 2500 bytes go as 1024, 1024 and 452.
        const int chunk = qMin(UpdaterFrame::kChunkSize, size - offset);
        if (!sendPacket(packet, static_cast<quint32>(offset),
                        static_cast<quint16>(chunk + UpdaterFrame::kFrameOverhead), kind)) {
            emit sendMessage(sendCode);
            return false;
        }
        // A span of 0 turns progress reports off. Otherwise the packet's share is scaled into the
        // span and added to the base, before the rack has answered: with base 50, span 50 and 2048
        // bytes, the first chunk counts 1051, about 51.3 percent, and reports 75.
        if (m_progressSpan != 0) {
            counted += chunk + 27;
            emit progress(static_cast<uint32_t>(m_progressSpan * (counted / size * 100) / 100 + m_progressBase));
        }
        if (!rcvResponse(replyCode))
            return false;
    }
    return true;
}

// Emits no message itself; the caller turns false into the step's send code.
bool Updater::sendPacket(const QByteArray& packet, quint32 offset, quint16 length, quint16 kind)
{
    if (!m_socket)
        return false;
    const QByteArray frame = UpdaterFrame::makeFrame(packet, offset, length, kind, m_targetMac, m_ownMac);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_socket->write(frame);
    return m_socket->waitForBytesWritten(kWriteTimeoutMs);
}

bool Updater::rcvResponse(quint16 replyCode)
{
    QByteArray frame;
    if (!rcvPacket(frame)) {
        emit sendMessage(replyCode);
        return false;
    }
    switch (UpdaterFrame::classify(frame)) {
    case UpdaterFrame::FrameKind::Refusal:
        emit sendMessage(19);
        return false;
    case UpdaterFrame::FrameKind::Ack:
        return true;
    case UpdaterFrame::FrameKind::Reply:
        break;
    }
    bool ok = false;
    const QByteArray reply = UpdaterFrame::remakePacket(frame, ok);
    // Codes found in the reply go out inside analyzeRcvPacket, ahead of the step's own code. A
    // reply that cannot be rebuilt gives the step's code alone.
    if (!ok || !analyzeRcvPacket(reply)) {
        emit sendMessage(replyCode);
        return false;
    }
    return true;
}

// Bytes beyond the frame taken stay in m_receiveBuffer for the next call.
bool Updater::rcvPacket(QByteArray& frame)
{
    // A frame already buffered behind the last one is taken at once.
    while (!UpdaterFrame::takeFrame(m_receiveBuffer, frame)) {
        if (m_receiveBuffer.size() > UpdaterFrame::kMaxPendingBytes) {
            // Dropping the bytes keeps a stream that never forms a frame from growing without
            // bound or spoiling the next call.
            m_receiveBuffer.clear();
            return false;
        }
        if (!m_socket || !m_socket->waitForReadyRead(kReplyTimeoutMs))
            return false;
        m_receiveBuffer.append(m_socket->readAll());
    }
    return true;
}

bool Updater::analyzeRcvPacket(const QByteArray& packet)
{
    const UpdaterFrame::ReplyAnalysis analysis = UpdaterFrame::analyzeReply(packet);
    for (const quint16 code : analysis.codes)
        emit sendMessage(code);
    if (analysis.storesText) {
        // Taken only after the signals are emitted, and held just for the store.
        std::lock_guard<std::mutex> lock(m_handOver);
        if (analysis.command == 8)
            m_version = analysis.text;
        else if (analysis.command == 9)
            m_deviceName = analysis.text;
    }
    return analysis.success;
}
