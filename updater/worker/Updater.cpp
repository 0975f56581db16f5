/*
 * Carries out one command per run on a thread of its own. run connects to the rack, takes the
 * route and then the control, queries or writes, releases both in reverse order and closes the
 * connection; the outcome leaves by the sendMessage, progress and commandCompleted signals. An
 * update sends the image as one command or, when isFileLerge says so, piece by piece through
 * WriteLargeFile, whose position lives in m_pieceIndex between calls. The setters, the getters and
 * the end of run share the lock m_handOver.
 */
#include "worker/Updater.h"

#include "protocol/UpdaterPacket.h"

#include <QMetaType>
#include <QTcpSocket>

namespace {

const quint32 kFirstPieceLength = 0x10F010;
const quint32 kPieceLength = 0x100000;
// 0x10F010 + 4 * 0x100000: the first piece and the four after it end here.
const quint32 kLastPieceOffset = 0x50F010;
const quint32 kHSecondPieceOffset = 0x18F010;
const quint32 kHWindow = 0x200000;
const quint32 kLargeLimit = 0x1FFFFF;
const qint16 kFinalIndex = -2;
const qint16 kPieceCount = 6;
const double kPiecesPercent = 70.0;

const char kHSeries[] = "H-Series";

bool isHSeriesName(const QString& name)
{
    return name == kHSeries;
}

// Offset and length of piece index on an H-Series rack (the second piece starts at 0x18F010).
void hSeriesPiece(qint16 index, quint32 total, quint32& offset, quint32& length)
{
    if (index == 0)
        offset = 0;
    else if (index == 1)
        offset = kHSecondPieceOffset;
    // The piece has the fixed length while more than 0x200000 bytes lie between offset and total,
    // else it takes all the rest. With a total of 0x20F010 the first piece has 0x10F010 bytes and
    // the second 0x80000.
    length = offset + kHWindow < total ? kFirstPieceLength : total - offset;
}

} // namespace

const QByteArray Updater::defaultMacAddress(6, '\xFF');

Updater::Updater(UPDATE_MODE mode, QObject* parent) : QThread(parent), m_targetMac(defaultMacAddress)
{
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    setUpdateMode(mode);
}

Updater::~Updater()
{
    // Destroying a QThread that still runs ends the program, so this blocks until run is over; a
    // connection attempt alone can take ten seconds.
    wait();
    // The run's last writes (its socket) are seen before the members go.
    std::lock_guard<std::mutex> ended(m_handOver);
}

QString Updater::deviceName() const
{
    std::lock_guard<std::mutex> lock(m_handOver);
    return m_deviceName;
}

QString Updater::versionText() const
{
    std::lock_guard<std::mutex> lock(m_handOver);
    return m_version;
}

QByteArray Updater::ownMacAddress() const
{
    std::lock_guard<std::mutex> lock(m_handOver);
    return m_ownMac;
}

// Sets the item name for writeCommand and the key for getVersion together. Both keys have to keep
// four letters, as analyzeReply skips exactly five bytes in a version reply.
void Updater::setUpdateMode(UPDATE_MODE mode)
{
    std::lock_guard<std::mutex> between(m_handOver);
    if (mode == UPDATE_MODE_BOOT) {
        m_fileItemName = "FIRM:BOOT";
        m_versionKey = "BVER";
    } else if (mode == UPDATE_MODE_PROGRAM) {
        m_fileItemName = "FIRM:PROG";
        m_versionKey = "PVER";
    }
    m_mode = mode;
}

void Updater::setTarget(const QString& address, unsigned port, const QByteArray& mac)
{
    std::lock_guard<std::mutex> between(m_handOver);
    m_address = address;
    // Kept in full beside the 16-bit port, so targetIsUsable can see that 70000 was cut to 4464.
    m_portSetting = port;
    m_port = static_cast<quint16>(port);
    m_targetMac = mac;
}

void Updater::setUpdateFile(UpdateFile* file)
{
    std::lock_guard<std::mutex> between(m_handOver);
    m_file = file;
}

void Updater::execCommand(COMMAND_TYPE command)
{
    std::lock_guard<std::mutex> between(m_handOver);
    m_command = command;
    if (!isRunning())
        start(QThread::HighPriority);
}

void Updater::run()
{
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    m_progressBase = 0;
    m_progressSpan = 0;
    m_receiveBuffer.clear();
    // Cut to 16 bits a port above 65535 would reach another port; a MAC setting of other than six
    // bytes would shift every field of the frame.
    if (!targetIsUsable() || !connectToTarget(m_address, m_port, 10000)) {
        emit sendMessage(1);
    } else {
        if (getRoute() && getControl()) {
            if (m_command == COMMAND_UPDATE)
                execUpdate();
            else
                execConnect();
            // Released whatever the outcome; a failed release has sent its own message.
            (void)releaseControl();
            (void)releaseRoute();
        }
        (void)closeSocket(); // false only without a socket, which connectToTarget made
    }
    // The last touch of this object on the thread: the destructor takes the lock after it.
    std::lock_guard<std::mutex> ending(m_handOver);
    // Frees the socket of a failed connection; after closeSocket there is none left.
    m_socket.reset();
    emit commandCompleted();
}

bool Updater::targetIsUsable() const
{
    return m_portSetting <= 0xFFFF && m_targetMac.size() == 6;
}

bool Updater::connectToTarget(const QString& host, quint16 port, unsigned timeout)
{
    // Made here, on the thread of run, as a QTcpSocket may be used only on the thread it belongs
    // to.
    m_socket.reset(new QTcpSocket);
    m_socket->close();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_socket->waitForConnected(static_cast<int>(timeout));
    getMacAddr();
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool Updater::getRoute()
{
    const QByteArray items = dataTypeUInt8Val(1) + dataTypeString("") + dataTypeString("");
    return execCommandResponce(makeCmdPacket(items, 1, 3, 0x8000, 0, 0), 0, 1, 9);
}

bool Updater::getControl()
{
    return execCommandResponce(makeCmdPacket(dataTypeUInt8Val(1), 2, 1, 0x8000, 0, 2), 0, 2, 10);
}

bool Updater::releaseControl()
{
    return execCommandResponce(makeCmdPacket(dataTypeUInt8Val(0), 4, 1, 0x8000, 0, 2), 0, 3, 12);
}

bool Updater::releaseRoute()
{
    const QByteArray items = dataTypeUInt8Val(0) + dataTypeString("") + dataTypeString("");
    return execCommandResponce(makeCmdPacket(items, 13, 3, 0x8000, 0, 0), 0, 4, 11);
}

bool Updater::getDeviceName()
{
    return execCommandResponce(makeCmdPacket(dataTypeString("DNAME"), 9, 1, 0x8010, 0xF1, 0), 0, 8, 16);
}

bool Updater::getVersion()
{
    return execCommandResponce(makeCmdPacket(dataTypeString(m_versionKey), 8, 1, 0x8010, 0xF1, 0), 0, 7, 15);
}

bool Updater::setDeviceMode(bool update)
{
    return execCommandResponce(makeCmdPacket(dataTypeUInt8Val(update ? 1 : 0), 5, 1, 0x8000, 0, 3), 0, 5, 13);
}

void Updater::execConnect()
{
    // The version is asked for only after the name query succeeded, and 21 goes out only when both
    // did.
    if (getDeviceName() && getVersion())
        emit sendMessage(21);
}

void Updater::execUpdate()
{
    // A partial image must never be reported as written: refuse it before the rack changes mode.
    if (isFileLerge() && lastPieceFallsShort()) {
        emit sendMessage(6);
        return;
    }
    if (!setDeviceMode(true))
        return;
    bool written = false;
    if (isFileLerge()) {
        // WriteLargeFile moves the index on itself, so each update has to start it at 0. A failed
        // piece ends the loop and the rest is not sent.
        m_pieceIndex = 0;
        bool last = false;
        do {
            written = WriteLargeFile(last);
        } while (written && !last);
    } else {
        written = WriteFile();
    }
    if (written) {
        emit progress(100);
        emit sendMessage(22);
    } else {
        emit sendMessage(6);
    }
}

bool Updater::isFileLerge() const
{
    if (m_file == nullptr)
        return false;
    const quint64 size = static_cast<quint64>(m_file->QFile::size());
    quint64 length = m_file->readLength;
    // In program mode a named device other than these three counts with 0x10F010 bytes, below the
    // limit, and so gets a single WriteFile. With no name known, the smaller of read length and
    // file size decides.
    if (m_mode == UPDATE_MODE_PROGRAM && !m_deviceName.isEmpty() && m_deviceName != kHSeries &&
        m_deviceName != "Strom-A" && m_deviceName != "L-Series")
        length = kFirstPieceLength;
    const quint64 effective = length != 0 && length < size ? length : size;
    return static_cast<quint32>(effective) > kLargeLimit;
}

bool Updater::lastPieceFallsShort() const
{
    if (!isHSeriesName(m_deviceName) || m_file == nullptr)
        return false;
    quint32 offset = 0;
    quint32 length = 0;
    // For a length of 0x60F010 the second piece has 0x10F010 bytes from 0x18F010 and ends at
    // 0x29E020, so the update is refused; for 0x30F010 it reaches the end.
    hSeriesPiece(1, m_file->nominalLength, offset, length);
    return offset + length < m_file->nominalLength;
}

bool Updater::WriteFile()
{
    return writeCommand(m_fileItemName, m_file->getData(0, -1));
}

// Sends the piece m_pieceIndex names and moves the index on; last becomes true with the final
// piece, whether or not its write succeeds.
bool Updater::WriteLargeFile(bool& last)
{
    const quint32 total = m_file->nominalLength;
    const bool hSeries = isHSeriesName(m_deviceName);
    if (hSeries) {
        hSeriesPiece(m_pieceIndex, total, m_pieceOffset, m_pieceLength);
    } else if (m_pieceIndex == 0) {
        m_pieceOffset = 0;
        m_pieceLength = kFirstPieceLength;
    } else if (m_pieceIndex >= 1 && m_pieceIndex <= 4) {
        m_pieceOffset = kFirstPieceLength + static_cast<quint32>(m_pieceIndex - 1) * kPieceLength;
        m_pieceLength = kPieceLength;
    } else if (m_pieceIndex == 5 || m_pieceIndex == kPieceCount) {
        m_pieceOffset = kLastPieceOffset;
        // Index 5 comes up only when the fifth piece ended before total, so the subtraction does
        // not wrap.
        m_pieceLength = total - kLastPieceOffset;
        if (m_pieceIndex == kPieceCount)
            m_pieceIndex = kFinalIndex;
    }
    // Scaled to 70 percent for the whole length: with 0x60F010 bytes the second of six pieces
    // starts at about 12.2 and covers about 11.6. execUpdate sends the 100 itself.
    m_progressBase = static_cast<double>(m_pieceOffset) / total * kPiecesPercent;
    m_progressSpan = static_cast<double>(m_pieceLength) / total * kPiecesPercent;

    QString suffix;
    if (m_pieceIndex == kFinalIndex) {
        suffix = "99";
        last = true;
    } else if (hSeries) {
        suffix = m_pieceIndex == 0 ? "00" : "01";
        // Set before the index changes below, or the first piece would count as the last.
        last = m_pieceIndex != 0;
        if (m_pieceIndex == 0)
            m_pieceIndex = 1;
    } else {
        suffix = QStringLiteral("%1").arg(m_pieceIndex, 2, 10, QChar('0'));
        ++m_pieceIndex;
        // The index has already moved on. 0x20F010 bytes end with suffix 01, as 0x10F010 +
        // 0x100000 reaches the total, and 0x60F010 bytes end with 05.
        last = m_pieceIndex >= kPieceCount || m_pieceOffset + m_pieceLength >= total;
    }
    return writeCommand(m_fileItemName + suffix,
                        m_file->getData(static_cast<int>(m_pieceOffset), static_cast<int>(m_pieceLength)));
}

bool Updater::writeCommand(const QString& itemName, const QByteArray& bytes)
{
    // Name first, then data, matching the count of 2. With the name "FIRM:PROG00" the packet is 37
    // bytes longer than the piece: 16 for the name item, 5 before the data and 16 around the
    // items.
    const QByteArray items = dataTypeString(itemName) + dataTypeByteArray(bytes);
    return execCommandResponce(makeCmdPacket(items, 6, 2, 0x8000, 2, 1), 1, 6, 14);
}

bool Updater::closeSocket()
{
    if (!m_socket)
        return false;
    m_socket->close();
    m_socket.reset();
    return true;
}
