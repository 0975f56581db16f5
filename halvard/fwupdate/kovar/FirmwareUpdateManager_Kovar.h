#pragma once
// The Kovar racks' firmware update. The zip package is unpacked into a working folder of its
// own, with the contents list rewritten so the racks do not reboot afterwards. While the dialog
// analyses its rows, every 200 ms each known member's nickname is offered to the updater, and a
// row of that name hears that its rack waits for the start. An update registers the row's
// members (exact nickname, Kovar rack model), waits up to 10 s for them to join, serves them the
// package by TFTP, asks them to update, reports their average progress (each member's taken as at
// most 100) when it rises and ends the row with exactly one finish or error. A member that stops
// answering on its session, or whose session ends, is reported failed by the session itself.
//
// Lives on the GUI thread: the timer, the calls of the updater and the events the workgroup's
// threads post here (update start, statuses, replies).
#include "fwupdate/kovar/MfuInterfaces_Kovar.h"

#include <QMap>
#include <QObject>
#include <QString>

class Heartbeat;
class WorkgroupManagerDoc;

class FirmwareUpdateManager_Kovar : public QObject {
    Q_OBJECT
public:
    static constexpr u16 kKovarRackModel = 83;
    static constexpr int kTickMs = 200;
    static constexpr int kJoinTicks = 50; // 10 s
    static constexpr u32 kDeviceNameSize = 128;

    enum UpdateState { kIdle = 0, kJoining = 1, kUpdating = 2 };

    explicit FirmwareUpdateManager_Kovar(QObject* parent = nullptr);
    ~FirmwareUpdateManager_Kovar() override;

    // Always 0.
    s32 setInterface(MfuAppCallbackIF_Kovar* callback);
    // Unpacks the package; false (and, for a package that cannot be unpacked, an error for row
    // 0) when it has no readable contents list.
    bool loadUpdateFile(const QString& path);
    [[nodiscard]] s32 startSetup();
    // Always 0.
    s32 onFinishedAnalyzing();
    // The version text ("V105a") of the member whose nickname is the row's device name.
    [[nodiscard]] s32 getModelVersion(u8 row, char* text, u32 len);
    // The package version, at most 8 characters, into a buffer of at least 9 bytes.
    [[nodiscard]] s32 getFileVersion(char* text);
    [[nodiscard]] s32 connectToDevicesForUpdate(u8 row);
    // Always 0.
    s32 getProgressValue(int& percent);
    // Each of these always answers 0.
    s32 finishUpdate();
    s32 removeWorkDir();

    // "V" major, minor in two digits, "a", from a firmware version word (major in the top byte).
    static QString versionText(u32 versionWord);

    const QString& workDir() const { return m_workDir; }
    const QString& contentsListPath() const { return m_listPath; }
    const QString& packageModel() const { return m_packageModel; }
    const QString& packageVersion() const { return m_packageVersion; }
    int updateState() const { return m_updateState; }
    // Null until 10 ms after construction.
    WorkgroupManagerDoc* workgroup() const { return m_workgroup; }

public slots:
    void slotInit();
    void slotStartUpdate();

protected:
    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    bool unzipUpdateFile(const QString& path);
    bool failUnzip(bool report);
    void offerNicknames();
    void tickJoining();
    void sendUpdateRequests();
    void handleStatus(u64 deviceId, u8 percent);
    void handleReply(u16 reply, u64 deviceId);
    // The run's one outcome for the current row, then idle.
    void endRun();
    void clearRun();
    void report(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row);
    bool deviceName(u8 row, QByteArray& name);

    WorkgroupManagerDoc* m_workgroup = nullptr; // owned (child)
    Heartbeat* m_heartbeat = nullptr;           // owned
    MfuAppCallbackIF_Kovar* m_callback = nullptr;
    QMap<u64, u8> m_progress;
    int m_updateState = kIdle;
    QString m_workDir;
    QString m_listPath;
    QString m_packagePath;
    QString m_packageModel;
    QString m_packageVersion;
    u8 m_currentRow = 0;
    int m_joinTicks = 0;
    int m_timerId = 0;
    int m_lastProgress = 0;
    bool m_analysing = false;
    // The run begun by the last successful connectToDevicesForUpdate: its outcome is still owed.
    bool m_runOpen = false;
    bool m_anyUpdated = false;
    bool m_anyFailed = false;
};
