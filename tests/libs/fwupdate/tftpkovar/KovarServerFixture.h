#pragma once
// A Kovar TFTP server serving an empty folder and an update package to the rack at the IPv6
// loopback address, with a raw UDP client there for packet-level checks.
#include "TempDir.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include <QByteArray>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Client packets as a TFTP client sends them (ACK in the common 4-byte form).
QByteArray requestPacket(quint16 opcode, const QByteArray& name, const QByteArray& mode = "octet");
QByteArray ackPacket(quint16 block);
QByteArray dataPacket(quint16 block, const QByteArray& data);
// The 6-byte ERROR packet the server sends.
QByteArray serverError(quint8 code);
// A whole file, empty when it cannot be read.
QByteArray fileContent(const std::string& path);

class TftpTestClient {
public:
    struct Datagram {
        bool received = false;
        QByteArray bytes;
        quint16 from = 0;
    };

    // Bound to the rack's address, or to another.
    explicit TftpTestClient(const QHostAddress& address = QHostAddress(QHostAddress::LocalHostIPv6));
    quint16 port() const { return m_socket->localPort(); }
    QHostAddress address() const { return m_socket->localAddress(); }
    void send(quint16 toPort, const QByteArray& packet);
    Datagram receive(int timeoutMs = 10000);
    // The next datagram that is not a copy of earlier (the server's retransmissions of its last
    // packet may come in between on a slow machine), or of any of several earlier packets.
    Datagram receiveAfter(const QByteArray& earlier, int timeoutMs = 10000);
    Datagram receiveAfter(const std::vector<QByteArray>& earlier, int timeoutMs = 10000);

private:
    std::unique_ptr<QUdpSocket> m_socket;
};

class KovarServerTest : public ::testing::Test {
protected:
    void SetUp() override;

    // folder + name, for files the server serves or writes.
    std::string served(const std::string& name) const { return m_folder + name; }
    bool servedExists(const std::string& name) const;
    quint16 serverPort() const { return server->port(); }
    int transfers() const { return server->senders().count(); }
    // Runs events until every transfer has ended.
    bool waitUntilIdle(int timeoutMs = 5000);

    testsupport::TempDir tmp;
    std::string packagePath;
    std::map<std::string, QByteArray> packageFiles; // entry name -> content
    std::unique_ptr<TFTPServer_Kovar> server;

private:
    std::string m_folder;
};
