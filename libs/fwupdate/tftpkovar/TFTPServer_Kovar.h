#pragma once
// TFTP server through which one Kovar rack fetches its update files from the host. Binds UDP
// port 69, or the first free port of 50111 to 60999, serves files from one folder, extracting a
// requested file from the update package when the folder lacks it, and accepts uploads of new
// files. Runs on the event loop of the thread that created it. Requests are read, and each
// transfer is run, by the TFTP engine under the Kovar rules; the server and its senders keep the
// sockets, timers and files.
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
    explicit TFTPServer_Kovar(QObject* parent = nullptr);
    ~TFTPServer_Kovar() override;

    // Binds the server socket on address; true at once when a socket is already bound. value is
    // kept for the owner (the interface index).
    [[nodiscard]] bool initSocket(const QHostAddress& address, unsigned int value);
    // Serves from folder (ending with "/") and packagePath; false when filePath does not exist.
    [[nodiscard]] bool open(const QString& filePath, QIODevice::OpenMode mode, const QString& folder,
                            const QString& packagePath);

    // Extracts the package entry matching name (ignoring case) into the folder; its path goes to
    // extractedPath.
    [[nodiscard]] bool unzip(const QString& name, QString* extractedPath = nullptr);
    // Whether the package holds a file entry named name ignoring case; also true when a package
    // is set but cannot be read, so that uploads never shadow a package file.
    bool packageHoldsFile(const QString& name) const;

    // A new client's first datagram: a request opens its file and starts the sender's transfer.
    // 0, or the ERROR code to refuse it with.
    [[nodiscard]] qint32 startTransfer(const QByteArray& datagram, Sender& sender);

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
};
