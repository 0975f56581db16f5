#pragma once
// One transfer of the Kovar TFTP server: a socket connected to the client (its ephemeral port is
// the transfer's identifier), the file being sent or received, and retransmission of the last
// packet every second until the client answers, at most 10 times.
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>

class QTimer;
class QUdpSocket;
class TFTPServer_Kovar;

class Sender : public QObject {
    Q_OBJECT
public:
    Sender(TFTPServer_Kovar* server, const QHostAddress& client, unsigned short port);
    ~Sender() override;

    // Opens the folder's file for a request. Reads find the file ignoring letter case or extract
    // it from the package (removed again once sent); writes create a new file only and never one
    // the package holds.
    bool open(const QString& name, QIODevice::OpenMode mode);

    // Sends a packet that is retransmitted until the client answers.
    bool output(const char* data, qint64 length);
    bool output(const QByteArray& packet) { return output(packet.constData(), packet.size()); }
    // Sends an ERROR packet once (for a request that is refused).
    void sendError(qint32 code);
    bool sendAck(unsigned short block);

    // Netascii transfers ("netascii" and "mail"): the file's LF travels as CR LF and its CR as
    // CR NUL, and uploads are turned back the same way. Octet transfers go byte for byte.
    void setNetascii(bool netascii)
    {
        m_netascii = netascii;
        m_carry = -1;
    }

    // Upload data: a short write ends (and removes) the upload; less than a block completes it.
    bool writeData(const QByteArray& data);
    // Download data: less than a block closes the file, removing it when it was extracted.
    qint64 readData(char* buffer, qint64 max);
    bool isOpen() const { return m_file.isOpen(); }
    bool isWritable() const { return m_file.isOpen() && m_file.isWritable(); }

    quint16 lastBlock() const { return m_lastBlock; }
    void setLastBlock(quint16 block) { m_lastBlock = block; }
    const QHostAddress& client() const { return m_client; }
    unsigned short port() const { return m_port; }

    // True for the transfer's first request only.
    bool claimRequest();
    bool hasRequest() const { return m_requestClaimed; }
    // Called when the transfer is removed: no more packets, and a file that was extracted for it
    // or only partly uploaded is removed.
    void retire();

public slots:
    bool resend();
    void readPendingDatagrams();

private:
    void releaseFile();
    qint64 readNetascii(char* buffer, qint64 max);
    QByteArray fromNetascii(const QByteArray& data, bool last);

    TFTPServer_Kovar* m_server;
    QUdpSocket* m_socket;
    QHostAddress m_client;
    quint16 m_port;
    QByteArray m_lastPacket;
    QTimer* m_timer;
    qint8 m_retransmissions = 0;
    quint16 m_lastBlock = 0;
    QFile m_file;
    bool m_extracted = false;
    bool m_uploading = false;
    bool m_requestClaimed = false;
    bool m_retired = false;
    bool m_netascii = false;
    int m_carry = -1; // netascii: the byte still owed to the next block, or a CR awaiting its pair
};
