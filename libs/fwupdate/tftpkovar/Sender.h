#pragma once
// One transfer of the Kovar TFTP server: a socket connected to the client (its ephemeral port is
// the transfer's identifier), the file being sent or received, and the timer, driving a transfer
// of the TFTP engine (blocks, acknowledgements, retransmission of the last packet every second
// until the client answers, at most 10 times) with the client's datagrams and the time.
#include "fwupdate/tftpengine/TftpNetascii.h"
#include "fwupdate/tftpengine/TftpTransfer.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>

#include <memory>

class QTimer;
class QUdpSocket;
class TFTPServer_Kovar;

class Sender : public QObject {
    Q_OBJECT
public:
    Sender(TFTPServer_Kovar* server, const QHostAddress& client, unsigned short port);
    ~Sender() override;

    // Opens the folder's file for a request. Reads find the file ignoring letter case or extract
    // it from the package (removed again once sent); writes create a new file only, never one
    // whose name a folder file or a package entry has in any letter case.
    [[nodiscard]] bool open(const QString& name, QIODevice::OpenMode mode);
    // Starts the transfer on the opened file: block 1 of a download, or the ACK of block 0 of an
    // upload; a netascii transfer translates line ends both ways, an octet one goes byte for byte.
    // 0, or the ERROR code to refuse the request with (sent by the server).
    [[nodiscard]] qint32 start(bool upload, bool netascii);

    // Sends an ERROR packet once (for a request that is refused).
    void sendError(qint32 code);

    bool isOpen() const { return m_file.isOpen(); }
    quint16 lastBlock() const { return m_transfer ? m_transfer->lastBlock() : 0; }
    const QHostAddress& client() const { return m_client; }
    unsigned short port() const { return m_port; }

    // Called when the transfer is removed: no more packets, and a file that was extracted for it
    // or only partly uploaded is removed.
    void retire();

public slots:
    // The retransmission timer ran out (or a test says so): the last packet again, or, after the
    // last retransmission, the end of the transfer. False once the transfer is over.
    [[nodiscard]] bool resend();
    // Reads and answers every datagram waiting on the socket (a client's last ACK may wait
    // there when its next request reaches the server).
    void readPendingDatagrams();

private slots:
    void datagramArrived();

private:
    class File;
    // Sends what the engine answered, sets the timer to its deadline and ends a transfer that
    // is over; false when it is.
    [[nodiscard]] bool carryOut(const TftpEngine::Step& step);
    // One datagram from the socket, answered; false when none could be read or the transfer is over.
    [[nodiscard]] bool readDatagram();
    void releaseFile();

    TFTPServer_Kovar* m_server;
    QUdpSocket* m_socket;
    QHostAddress m_client;
    quint16 m_port;
    TftpEngine::Endpoint m_endpoint; // the client as the engine knows it
    QByteArray m_datagram;           // takes any datagram whole, so an oversized one reaches the engine as sent
    QTimer* m_timer;
    QFile m_file;
    bool m_extracted = false;
    bool m_uploading = false;
    bool m_retired = false;
    std::unique_ptr<File> m_fileAccess;
    std::unique_ptr<TftpEngine::NetasciiFile> m_netascii; // over m_fileAccess, for netascii transfers
    std::unique_ptr<TftpEngine::Transfer> m_transfer;
};
