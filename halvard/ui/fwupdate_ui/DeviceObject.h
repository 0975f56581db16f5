#pragma once
// One rack's row in the firmware update dialog. It keeps the rack's identity from discovery, owns
// the rack's update-time control link, runs the update-mode handshake when the dialog asks, and
// shows the rack twice: the rack firmware (the model half) and its network-audio module (the
// module half, "_orvik"), each with a device state, an updating state, a check box, a status text
// and a progress bar with a blinking text over it. The row decides nothing about the order of
// work: the dialog drives it and hears back by signals. Everything runs on the GUI thread.
//
// Until constructDeviceInfoWidgets has built the widgets (the dialog builds them after
// connectedDeviceObj), setting a device state is refused; the version, updating-state, progress,
// blink and box operations keep their values and touch no widget (a failed connect reports a
// device error on a row that has none).
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class ScpClientThread_fwUpdate;

class DeviceObject : public QObject {
    Q_OBJECT
public:
    enum DEVICESTATE {
        DEVICESTATE_NONE = 0,
        DEVICESTATE_DISCONNECTED = 1,
        DEVICESTATE_ANALYZING = 2,
        DEVICESTATE_READY = 3,
        DEVICESTATE_UPDATING = 4,
        DEVICESTATE_UPDATED = 5,
    };
    enum UPDATINGSTATE {
        UPDATINGSTATE_NONE = 0,
        UPDATINGSTATE_WAITING = 1,
        UPDATINGSTATE_CANCELED = 2,
        UPDATINGSTATE_ERASING = 3,
        UPDATINGSTATE_TRANSFERRING = 4,
        UPDATINGSTATE_WRITING = 5,
        UPDATINGSTATE_FINISHED = 6,
        UPDATINGSTATE_FAILED = 7,
        UPDATINGSTATE_COMPLETED = 8,
    };

    static const char modelUpdatableDeviceDisplayName[];
    static const char orvikUpdatableDeviceDisplayName[];
    static const char disconnectedDeviceDisplayName[];
    static const char txtUpdatingStatusWaiting[];
    static const char txtUpdatingStatusUpdating[];
    static const char txtCanceled[];

    // Row geometry inside the dialog's list container.
    static const int kRowHeight = 42;
    static const int kRowWidth = 681;
    static const int kConnectionTimeoutMs = 5000;
    static const int kUpdateModeTimeoutMs = 5000;
    static const int kBlinkMs = 500;
    static const u8 kReconnections = 3;

    DeviceObject(unsigned int id, unsigned int modelType, QObject* parent = nullptr);
    // Deletes the row's widgets, then the link (closing it and joining its thread).
    ~DeviceObject() override;

    // Always 0.
    kerr_t initialize(const QString& key, const QString& modelName, ushort unitId, ushort port,
                      const QString& rackAddress, const QString& hostAddress);
    [[nodiscard]] kerr_t createScpClient();
    [[nodiscard]] kerr_t constructDeviceInfoWidgets(QFrame* container);

    u32 getID() const { return m_id; }
    QString getServiceName() const { return m_key; }
    QString getDeviceName() const { return m_deviceName; }
    ushort getUnitID() const { return m_unitId; }
    QString getIPAddress() const { return m_rackAddress; }
    [[nodiscard]] kerr_t setIPAddress(const QString& address);
    void setKsdpAlive(bool alive) { m_announced = alive; }
    bool isKsdpAlive() const { return m_announced; }
    bool isFoundByNfa() const { return m_foundByNfa; }
    void setFoundByNfa(bool found) { m_foundByNfa = found; }

    // Connection.
    [[nodiscard]] kerr_t connectScp();
    [[nodiscard]] kerr_t disconnectScp();
    bool isConnectedScp() const { return m_connected; }
    [[nodiscard]] kerr_t disconnectDevice();
    bool hasUpdateMode() const;
    bool hasConnection() const { return m_connection != nullptr; }

    // Update mode (sent only while the link is associated).
    [[nodiscard]] kerr_t sendAskUpdatemode();
    [[nodiscard]] kerr_t updateModeOn();
    [[nodiscard]] kerr_t updateModeOff();

    // States of the model half.
    [[nodiscard]] kerr_t setDeviceState_model(DEVICESTATE state);
    DEVICESTATE getDeviceState_model() const { return m_model.device; }
    [[nodiscard]] kerr_t setUpdatingState_model(UPDATINGSTATE state);
    UPDATINGSTATE getUpdatingState_model() const { return m_model.updating; }
    bool isWaiting_model() const { return m_model.updating == UPDATINGSTATE_WAITING; }
    bool isUpdateFailed_model() const { return m_model.updating == UPDATINGSTATE_FAILED; }
    bool isSuccess_model() const { return isSuccess(m_model.updating); }
    // Always 0.
    kerr_t setUpdateCheckbox_model(bool checked);
    bool isUpdateChecked_model() const;
    // States of the module half.
    [[nodiscard]] kerr_t setDeviceState_orvik(DEVICESTATE state);
    DEVICESTATE getDeviceState_orvik() const { return m_orvik.device; }
    [[nodiscard]] kerr_t setUpdatingState_orvik(UPDATINGSTATE state);
    UPDATINGSTATE getUpdatingState_orvik() const { return m_orvik.updating; }
    bool isWaiting_orvik() const { return m_orvik.updating == UPDATINGSTATE_WAITING; }
    bool isUpdateFailed_orvik() const { return m_orvik.updating == UPDATINGSTATE_FAILED; }
    bool isSuccess_orvik() const { return isSuccess(m_orvik.updating); }
    // Always 0.
    kerr_t setUpdateCheckbox_orvik(bool checked);
    bool isUpdateChecked_orvik() const;

    static bool isReady(DEVICESTATE state) { return state == DEVICESTATE_READY || state == DEVICESTATE_UPDATED; }
    static bool isSuccess(UPDATINGSTATE state) { return state == UPDATINGSTATE_FINISHED; }
    bool canStartUpdate() const { return isReady(m_model.device) && isReady(m_orvik.device); }

    // Versions.
    // Always 0.
    kerr_t setFirmVersion_model(const QString& version);
    QString getFirmVersion_model() const { return m_model.version; }
    [[nodiscard]] kerr_t dispVersionInfo_model(const QString& version, int newer);
    // Always 0.
    kerr_t dispVersionError_model();
    [[nodiscard]] kerr_t finishedAnalyzing_model(bool ok);
    // Always 0.
    kerr_t setFirmVersion_orvik(const QString& version);
    QString getFirmVersion_orvik() const { return m_orvik.version; }
    [[nodiscard]] kerr_t dispVersionInfo_orvik(const QString& version, int newer);
    // Always 0.
    kerr_t dispVersionError_orvik();
    [[nodiscard]] kerr_t finishedAnalyzing_orvik(bool ok);

    // Progress.
    // Each of these always answers 0.
    kerr_t dispWriteProgress_model(int percent);
    kerr_t setOrvikProgressMax(uint maximum);
    kerr_t setOrvikProgressValue(uint value);

    // Whole-dialog update.
    [[nodiscard]] kerr_t startGlobalUpdate_model();
    [[nodiscard]] kerr_t cancelUpdate_model();
    [[nodiscard]] kerr_t endGlobalUpdate_model();
    [[nodiscard]] kerr_t startGlobalUpdate_orvik();
    [[nodiscard]] kerr_t cancelUpdate_orvik();
    [[nodiscard]] kerr_t endGlobalUpdate_orvik();

    // Blinking of the text over a half's progress bar.
    // Each of these always answers 0.
    kerr_t updateBlinkStart_model();
    kerr_t updateBlinkStop_model();
    kerr_t updateBlinkStart_orvik();
    kerr_t updateBlinkStop_orvik();

    // Module-engine watchdog.
    // Each of these always answers 0.
    kerr_t startNfaCallbackTimer(uint ms);
    kerr_t stopNfaCallbackTimer();
    bool isNfaCallbackTimerActive() const { return m_nfaWatchdog.isActive(); }

signals:
    void connectedDeviceObj(uint id);
    void disconnectedDeviceObj(uint id);
    void timeoutFWUpdatemodeReceive(uint id);
    void receiveFWUpdatemode(uint id, bool isOn);
    void receiveFWUpdatemodeChanged(uint id, bool isOn);
    void updateStateChanged(int value);
    void orvikUpdateFailedByNfa(uint id);

public slots:
    // Each of these always answers 0.
    kerr_t OnConnectedScp();
    kerr_t OnDisconnectedScp();
    kerr_t OnScpConnectionTimer();
    kerr_t OnReceivedFWUpdatemodeTimer();
    kerr_t OnConnectionAssociated();
    kerr_t dispTransferProgress_model(uint value);
    kerr_t OnTimerUpdateBlink_model();
    kerr_t OnTimerUpdateBlink_orvik();
    kerr_t OnTimerNfaCallbackTimeout();
    [[nodiscard]] kerr_t OnReceiveFWUpdatemodeChanged(bool isOn);
    [[nodiscard]] kerr_t OnReceiveFWUpdatemode(uint value);

private:
    // One half of the row and its widgets (null until built).
    struct Half {
        bool isModel;
        const char* displayName;
        DEVICESTATE device = DEVICESTATE_NONE;
        UPDATINGSTATE updating = UPDATINGSTATE_NONE;
        QString version;
        QTimer blink;
        QLabel* cell = nullptr;
        QCheckBox* box = nullptr;
        QLabel* status = nullptr;
        QLabel* progressCell = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* progressText = nullptr;
        Half(bool model, const char* name) : isModel(model), displayName(name) {}
    };

    bool widgetsBuilt() const { return m_widgetsBuilt && !m_frame.isNull(); }
    void buildHalf(Half& half, int y);
    [[nodiscard]] kerr_t setDeviceState(Half& half, int state);
    [[nodiscard]] kerr_t setUpdatingState(Half& half, int state);
    bool accepts(const Half& half, int state) const;
    // Always 0.
    kerr_t setUpdateCheckbox(Half& half, bool checked);
    bool isUpdateChecked(const Half& half) const;
    [[nodiscard]] kerr_t dispVersionInfo(Half& half, const QString& version, int newer);
    // Always 0.
    kerr_t dispVersionError(Half& half);
    [[nodiscard]] kerr_t finishedAnalyzing(Half& half, bool ok);
    [[nodiscard]] kerr_t startGlobalUpdate(Half& half);
    [[nodiscard]] kerr_t cancelUpdate(Half& half);
    [[nodiscard]] kerr_t endGlobalUpdate(Half& half);
    // Each of these always answers 0.
    kerr_t blinkStart(Half& half);
    kerr_t blinkStop(Half& half);
    void blinkTick(Half& half);
    void showProgress(Half& half, int value);
    [[nodiscard]] kerr_t sendUpdateMode(bool on);
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    u32 m_id;
    u32 m_modelType;
    QPointer<QFrame> m_frame; // the container may delete it first
    bool m_widgetsBuilt = false;
    bool m_connected = false;
    std::unique_ptr<ScpClientThread_fwUpdate> m_connection;
    bool m_foundByNfa = false;
    QString m_deviceName;
    QString m_modelName;
    QString m_key;
    ushort m_unitId = 0;
    ushort m_port = 0;
    QString m_rackAddress;
    QString m_hostAddress;
    QTimer m_connectionTimer;
    u8 m_reconnections = 0;
    QTimer m_updateModeTimer;
    bool m_announced = true;
    QTimer m_nfaWatchdog;
    QLabel* m_nameLabel = nullptr;
    Half m_model;
    Half m_orvik;
};
