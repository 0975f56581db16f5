#pragma once
// The updater's worker thread. Each command runs once on the thread: it connects to the rack
// (10 s), takes the route (1) and control (2), then either asks the device name (9, "DNAME") and
// version (8, "PVER" or "BVER") and reports 21, or switches the rack into update mode (5) and
// writes the image (6), then releases control (4) and route (13) and closes the connection.
// Reports go out only by the three signals, queued to the dialog; the dialog reads the device
// name and version directly after message 21, when this thread no longer writes them. Qt's own
// hand-overs (queued signals, QThread::wait) are invisible to ThreadSanitizer, so the run writes
// what the dialog reads, and takes its leave at its end, under a lock of its own that the readers,
// the setters, the next command and the destructor take too.
//
// Images whose effective length passes 0x1FFFFF go in pieces named with a two-digit suffix:
// "00" with the first 0x10F010 bytes, then 1 MiB pieces "01".."05"; an "H-Series" rack takes
// "00" and "01" from offset 0x18F010. A program image whose last piece would stop short of its
// end is not sent at all (message 6).
//
// Every packet goes in chunks of 1024 bytes, one frame each, stop-and-wait: each frame waits up
// to 20 s of silence for the rack's answer. Message codes of failures (texts in the dialog):
//   step            send failed   reply missing/negative
//   connect         1             -
//   route           1             9        control release 3 / 12
//   control         2             10       route release   4 / 11
//   device name     8             16       version         7 / 15
//   update mode     5             13 (20 before it when the result's low 31 bits are 255)
//   write           6, 6          14 (17 before it for 0x8000020A), then 6
// A refused command gives 19 alone; a reply without a result item gives 18 and the step's code.
// A port setting above 65535 or a MAC setting of other than six bytes gives 1 without connecting.
#include "files/UpdateFile.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <mutex>

class QTcpSocket;

enum UPDATE_MODE { UPDATE_MODE_PROGRAM = 0, UPDATE_MODE_BOOT = 1 };
enum COMMAND_TYPE { COMMAND_CONNECT = 1, COMMAND_UPDATE = 2 };

class Updater : public QThread {
    Q_OBJECT
public:
    static const QByteArray defaultMacAddress;

    explicit Updater(UPDATE_MODE mode, QObject* parent = nullptr);
    // Waits for a command still running.
    ~Updater() override;

    void setUpdateMode(UPDATE_MODE mode);
    void setTarget(const QString& address, unsigned port, const QByteArray& mac);
    void setUpdateFile(UpdateFile* file);
    // Stores the command and starts the thread when it is idle.
    void execCommand(COMMAND_TYPE command);

    // As the rack last reported them.
    QString deviceName() const;
    QString versionText() const;
    QByteArray ownMacAddress() const;

signals:
    void progress(uint32_t percent);
    void sendMessage(uint16_t code);
    void commandCompleted();

protected:
    void run() override;

private:
    bool targetIsUsable() const;
    [[nodiscard]] bool connectToTarget(const QString& host, quint16 port, unsigned timeout);
    void getMacAddr();
    [[nodiscard]] bool getRoute();
    [[nodiscard]] bool getControl();
    [[nodiscard]] bool releaseControl();
    [[nodiscard]] bool releaseRoute();
    [[nodiscard]] bool getDeviceName();
    [[nodiscard]] bool getVersion();
    [[nodiscard]] bool setDeviceMode(bool update);
    void execConnect();
    void execUpdate();
    bool isFileLerge() const;
    bool lastPieceFallsShort() const;
    [[nodiscard]] bool WriteFile();
    [[nodiscard]] bool WriteLargeFile(bool& last);
    [[nodiscard]] bool closeSocket();

    // The packet exchange (UpdaterExchange.cpp).
    [[nodiscard]] bool execCommandResponce(const QByteArray& packet, quint16 kind, quint16 sendCode, quint16 replyCode);
    [[nodiscard]] bool sendPacket(const QByteArray& packet, quint32 offset, quint16 length, quint16 kind);
    [[nodiscard]] bool rcvResponse(quint16 replyCode);
    [[nodiscard]] bool rcvPacket(QByteArray& frame);
    [[nodiscard]] bool analyzeRcvPacket(const QByteArray& packet);
    [[nodiscard]] bool writeCommand(const QString& itemName, const QByteArray& bytes);

    mutable std::mutex m_handOver; // the results below, and each run's end
    COMMAND_TYPE m_command = COMMAND_CONNECT;
    UPDATE_MODE m_mode = UPDATE_MODE_PROGRAM;
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_address;
    quint16 m_port = 0;
    unsigned m_portSetting = 0;
    QByteArray m_targetMac;
    QByteArray m_ownMac;
    UpdateFile* m_file = nullptr;
    QString m_deviceName;
    QString m_version;
    qint16 m_pieceIndex = 0;
    quint32 m_pieceOffset = 0;
    quint32 m_pieceLength = 0;
    QString m_fileItemName;
    QString m_versionKey;
    QByteArray m_receiveBuffer;
    double m_progressBase = 0;
    double m_progressSpan = 0;
};
