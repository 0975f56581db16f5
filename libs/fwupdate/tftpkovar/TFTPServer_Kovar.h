#pragma once
// TFTP server through which one Kovar rack fetches its update files from the host. Binds UDP
// port 69, or the first free port of 50111 to 60999, serves files from one folder, extracting a
// requested file from the update package when the folder lacks it, and accepts uploads of new
// files. Runs on the event loop of the thread that created it. Requests are read, and each
// transfer is run, by the TFTP engine under the Kovar rules; the server and its senders keep the
// sockets, timers and files.
//
// It answers the rack being updated only (setRack): a datagram from any other address costs one
// read and gets no answer, nor does an ERROR. At most kMaxTransfers transfers run at once; a
// request beyond them is dropped like a lost one (the rack asks again). Uploads are bounded per
// update in number and in bytes: beyond either the rack gets ERROR 3 (allocation exceeded) and
// a partly written file is removed.
#include <QHostAddress>
#include <QIODevice>
#include <QObject>
#include <QString>

#include "fwupdate/tftpkovar/Senders.h"

class QUdpSocket;
class Sender;

class TFTPServer_Kovar : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTransfers = 32;
    static constexpr int kMaxUploads = 16;
    static constexpr qint64 kMaxUploadBytes = 64 * 1024 * 1024;

    explicit TFTPServer_Kovar(QObject* parent = nullptr);
    ~TFTPServer_Kovar() override;

    // Binds the server socket on address; true at once when a socket is already bound. value is
    // kept for the owner (the interface index).
    [[nodiscard]] bool initSocket(const QHostAddress& address, unsigned int value);
    // Serves from folder (ending with "/") and packagePath; false when filePath does not exist.
    // Starts the upload allowance of an update afresh.
    [[nodiscard]] bool open(const QString& filePath, QIODevice::OpenMode mode, const QString& folder,
                            const QString& packagePath);
    // The rack being updated: the only address served (its scope is not compared; the server
    // socket is bound on the rack's link). Until it is set nobody is served.
    void setRack(const QHostAddress& rack) { m_rack = rack; }
    const QHostAddress& rack() const { return m_rack; }
    // The upload allowance of each update (kMaxUploads files, kMaxUploadBytes bytes by default).
    void setUploadLimits(int files, qint64 bytes);
    // Takes length bytes of the allowance for a block being uploaded; false when it is spent.
    [[nodiscard]] bool takeUploadBytes(qint64 length);

    // Extracts the package entry matching name (ignoring case) into the folder; its path goes to
    // extractedPath.
    [[nodiscard]] bool unzip(const QString& name, QString* extractedPath = nullptr);
    // Whether the package holds a file entry named name ignoring case; also true when a package
    // is set but cannot be read, so that uploads never shadow a package file.
    bool packageHoldsFile(const QString& name) const;

    // A new client's first datagram: a request opens its file and starts the sender's transfer.
    // 0, or the ERROR code to refuse it with.
    [[nodiscard]] qint32 startTransfer(const QByteArray& datagram, Sender& sender);
    // One datagram that reached the server socket from client's port.
    void receiveRequest(const QByteArray& datagram, const QHostAddress& client, quint16 port);

    void closePort(const QHostAddress& client, unsigned short port);
    void close();

    quint16 port() const { return m_port; }
    unsigned int value() const { return m_value; }
    const QString& folder() const { return m_folder; }
    const QString& packagePath() const { return m_packagePath; }
    const QString& filePath() const { return m_filePath; }
    const Senders& senders() const { return m_senders; }

public slots:
    void readPendingDatagrams();

private:
    quint16 m_port = 0;
    QUdpSocket* m_socket = nullptr;
    unsigned int m_value = 0;
    Senders m_senders;
    QString m_folder;
    QString m_packagePath;
    QString m_filePath;
    QHostAddress m_rack;
    int m_uploadLimit = kMaxUploads;
    qint64 m_uploadByteLimit = kMaxUploadBytes;
    int m_uploads = 0;        // write requests accepted in this update
    qint64 m_uploadBytes = 0; // bytes taken by them, written or not
};
