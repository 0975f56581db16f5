/*
 * Builds TFTP packets byte by byte, exchanges them over a plain UDP socket, and prepares a running
 * server for each test. SetUp() writes a package, binds the server, names the loopback address as
 * the rack and then opens the package with an empty folder. Client and server meet only through
 * datagrams, so each wait goes through spinUntil(), which lets the server work meanwhile.
 */
#include "KovarServerFixture.h"

#include "PackageTools.h"
#include "QtTestLoop.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

QByteArray bytesOf(size_t size, unsigned seed)
{
    return QByteArray::fromStdString(packagetools::binaryContent(size, seed));
}

QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value >> 8);
    bytes[1] = static_cast<char>(value & 0xFF);
    return bytes;
}

} // namespace

// The name and the mode each end in a zero byte: opcode 1, "a" and "octet" give 2 + 1 + 1 + 5 + 1
// = 10 bytes.
QByteArray requestPacket(quint16 opcode, const QByteArray& name, const QByteArray& mode)
{
    return bigEndian16(opcode) + name + QByteArray(1, '\0') + mode + QByteArray(1, '\0');
}

QByteArray ackPacket(quint16 block)
{
    return bigEndian16(4) + bigEndian16(block);
}

QByteArray dataPacket(quint16 block, const QByteArray& data)
{
    return bigEndian16(3) + bigEndian16(block) + data;
}

// The length 3 is needed because the literal starts with a zero byte. Code 2 gives 0 5 0 2 0 0.
QByteArray serverError(quint8 code)
{
    return QByteArray("\x00\x05\x00", 3) + QByteArray(1, static_cast<char>(code)) + QByteArray(2, '\0');
}

// A missing file and an empty one compare equal here; servedExists() tells them apart.
QByteArray fileContent(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TftpTestClient::TftpTestClient(const QHostAddress& address) : m_socket(new QUdpSocket)
{
    qttest::ensureApplication();
    // Port 0 lets the system pick a free port, which port() then reports. A constructor cannot use
    // ASSERT_TRUE, which returns from the function, so a failed bind is only recorded.
    EXPECT_TRUE(m_socket->bind(address, 0));
}

void TftpTestClient::send(quint16 toPort, const QByteArray& packet)
{
    EXPECT_EQ(m_socket->writeDatagram(packet, QHostAddress::LocalHostIPv6, toPort), packet.size());
}

TftpTestClient::Datagram TftpTestClient::receive(int timeoutMs)
{
    Datagram datagram;
    if (!qttest::spinUntil([&] { return m_socket->hasPendingDatagrams(); }, timeoutMs))
        return datagram;
    // The buffer must have the full size before the read, as readDatagram() discards whatever does
    // not fit.
    datagram.bytes.resize(static_cast<int>(m_socket->pendingDatagramSize()));
    QHostAddress from;
    m_socket->readDatagram(datagram.bytes.data(), datagram.bytes.size(), &from, &datagram.from);
    // Set apart from the bytes, so that an empty datagram is not taken for a timeout.
    datagram.received = true;
    return datagram;
}

TftpTestClient::Datagram TftpTestClient::receiveAfter(const QByteArray& earlier, int timeoutMs)
{
    return receiveAfter(std::vector<QByteArray>{earlier}, timeoutMs);
}

TftpTestClient::Datagram TftpTestClient::receiveAfter(const std::vector<QByteArray>& earlier, int timeoutMs)
{
    Datagram datagram = receive(timeoutMs);
    // Each skipped copy starts a new wait of timeoutMs, so the whole call can last longer than
    // that. A timeout ends the loop with received false.
    while (datagram.received && std::find(earlier.begin(), earlier.end(), datagram.bytes) != earlier.end())
        datagram = receive(timeoutMs);
    return datagram;
}

void KovarServerTest::SetUp()
{
    qttest::ensureApplication();
    // The sizes cover the ends of a transfer in 512-byte blocks: 70000 is 136 full blocks and 368
    // bytes, 512 fills one block exactly, and the empty file has no data at all.
    packageFiles = {
        {"main.bin", bytesOf(70000, 1)}, {"fw/kovar.bin", bytesOf(1500, 2)},     {"exact512.bin", bytesOf(512, 3)},
        {"empty.bin", QByteArray()},     {"updater_contents.xml", "<UPDATER/>"},
    };
    std::vector<std::string> entries{"fw/"};
    int index = 0;
    for (const auto& [name, content] : packageFiles) {
        // Numbered source files avoid the slash in "fw/kovar.bin", which would need a subfolder in
        // the temporary directory.
        const std::string source = tmp.file("content" + std::to_string(index++));
        ASSERT_TRUE(testsupport::writeFile(source, content.toStdString()));
        entries.push_back(name + "=@" + source);
    }
    packagePath = tmp.file("package.zip");
    ASSERT_TRUE(packagetools::makePackage(packagePath, entries));

    // served() simply joins folder and name, so the slash has to be part of m_folder.
    m_folder = tmp.file("serve") + "/";
    std::filesystem::create_directories(m_folder);
    server = std::make_unique<TFTPServer_Kovar>();
    ASSERT_TRUE(server->initSocket(QHostAddress::AnyIPv6, 7));
    server->setRack(QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(server->open(QString::fromStdString(packagePath), QIODevice::ReadOnly, QString::fromStdString(m_folder),
                             QString::fromStdString(packagePath)));
}

bool KovarServerTest::servedExists(const std::string& name) const
{
    return QFileInfo::exists(QString::fromStdString(served(name)));
}

bool KovarServerTest::waitUntilIdle(int timeoutMs)
{
    return qttest::spinUntil([this] { return transfers() == 0; }, timeoutMs);
}
