#pragma once
// The modal "Firmware Update" dialog. The main window makes it without parent, hands it the
// document by initialize, runs it with exec and destroys it when exec returns.
//
// It starts the module updater on the document's interface, unpacks the chosen archive, serves
// the module image by TFTP, lists one row per discovered rack of the archive's model (taking
// those racks from the document's own connections), reads each rack's and module's version and
// updates the ticked halves one at a time: row by row in list order, the rack firmware of a row
// before its module. Closing gives the racks back.
//
// Three engines report here: the rack updater through IModelUICallback (GUI thread), the module
// updater through INfuAppCallback (its engine thread: the callbacks only re-post by queued
// signals) and the rows by signals. All state lives on the GUI thread; no lock.
//
// Row identifiers are unique, 0 to kMaxRows - 1: a new row takes the lowest one not in use and
// its place in the list by identifier, so list, display and update order agree with the update
// engine's row numbers. An update run moves on only from the half it started (m_running).
#include "ui/fwupdate_ui/IModelFirmUpdater.h"
#include "ui/fwupdate_ui/NfuModuleIF.h"
#include "fwarchive/FirmUpdateUIFileManager.h"

#include "device/discovery/HServInfo.h"
#include "device/netif/HNetInfo.h"

#include "ui_FirmUpdateUI.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace Hlvd {
class HlvdObject;
}
class DeviceObject;

class FirmUpdateUI : public QDialog, public IModelUICallback, public INfuAppCallback {
    Q_OBJECT
public:
    enum UPDATE_UI_STATE : u32 {
        UPDATE_UI_NOFILE = 0,
        UPDATE_UI_FILE_ANALYZING = 1,
        UPDATE_UI_DEVICE_ANALYZING = 2,
        UPDATE_UI_READY = 3,
        UPDATE_UI_UPDATING = 4,
        NUM_OF_UPDATE_UI_STATE = 5,
    };

    struct MESSAGEBOX {
        u32 kind; // 0 information, 1 warning, 2 critical, 3 question
        QString title;
        QString text;
    };
    // The message records, in the order of the message table.
    enum MessageName : u32 {
        MsgFoundNewDevice,
        MsgUpdateFinished,
        MsgUpdateFailed,
        MsgNfuConmonErr,
        MsgOrvikInterfaceSettingError,
        MsgFileLocationError,
        MsgPermissionError,
        MsgInvalidFile,
        MsgFatalError,
        MsgQuitConfirmation,
        MsgReSelectConfirmation,
        MsgCancelConfirmation,
        MsgCannotExit,
        kMessageCount,
    };
    static const MESSAGEBOX& messageRecord(MessageName name);
    // The summary of a run in which halves were cancelled: what was updated, cancelled and
    // failed, by device name and half.
    static MESSAGEBOX cancelSummary(const QStringList& updated, const QStringList& cancelled,
                                    const QStringList& failed);
    static const QString& fileSelectCaption();

    static const int kMaxRows = 31;
    static const u16 kModuleServerPort = 1999;
    static const uint kModuleWatchdogMs = 30000;

    explicit FirmUpdateUI(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FirmUpdateUI() override;

    [[nodiscard]] kerr_t initialize(Hlvd::HlvdObject* document);
    UPDATE_UI_STATE getUpdateUIState() const { return m_state; }
    void setUpdateUIState(UPDATE_UI_STATE state);
    Hlvd::HlvdObject* document() const { return m_document; }

    // IModelUICallback (GUI thread).
    [[nodiscard]] s32 modelUICallbackFunc(MODEL_UI_CALLBACK_TYPE kind, u8 id) override;
    [[nodiscard]] s32 getDeviceName(u8 id, char* buffer, u32 size) override;
    bool isModelAnalyzing(const char* name, u8& id) override;

    // INfuAppCallback (the module updater's threads).
    bool NfuAppCallbackFunc(NFU_CALLBACK_TYPE kind) override;
    bool NfuAppErrorCallbackFunc(nfu_error_t* error) override;
    bool NfuAppErrorCallbackFuncWithDeviceLabel(nfu_error_t* error, const char* label) override;
    bool NfuSendDataCallbackFunc(unsigned short transferId, NFU_SEND_CALLBACK_TYPE kind) override;

    // Version texts as the dialog shows them.
    static QString convertDispModelVerFromFileVer(const QString& version);
    static QString convertDispModelVerFromDeviceVer(const QString& version);
    static QString convertDispOrvikVerFromDeviceVer(const T_VERSION& software, const T_VERSION& manfSoftware);

    // Rows as the dialog holds them, in list order.
    const QVector<DeviceObject*>& rows() const { return m_rows; }
    DeviceObject* findRowById(u32 id) const;
    const QVector<u16>& releasedUnits() const { return m_releasedUnits; }

signals:
    void signalOrvikTransferProgressValue(int value);
    void signalNfuAppCallback(uint kind, QString label);
    void signalNfuAppErrorCallback(uint kind, QString label);
    void signalNfuSendDataCallback(uint transferId, uint kind, QString label);

public slots:
    [[nodiscard]] kerr_t openFileSelect();
    [[nodiscard]] kerr_t readFile(const QString& path);
    [[nodiscard]] kerr_t startFirmUpdate();
    [[nodiscard]] kerr_t cancelUpdate();
    // Each of these always answers 0.
    kerr_t updateUpdateButton();
    kerr_t onKsdpFoundDevice(QString key);
    [[nodiscard]] kerr_t onKsdpLostDevice(QString key);
    [[nodiscard]] kerr_t onConnectedDeviceObj(uint id);
    [[nodiscard]] kerr_t onDisconnectedDeviceObj(uint id);
    [[nodiscard]] kerr_t onReceiveFWUpdatemode(uint id, bool isOn);
    [[nodiscard]] kerr_t onReceiveFWUpdatemodeChanged(uint id, bool isOn);
    [[nodiscard]] kerr_t onTimeoutFWUpdatemodeReceive(uint id);
    [[nodiscard]] kerr_t onTimerOrvikUpdateFailed(uint32_t id);
    [[nodiscard]] kerr_t orvikTransferProgressValueChanged(int value);
    [[nodiscard]] kerr_t receiveNfuAppCallback(uint kind, QString label);
    [[nodiscard]] kerr_t receiveNfuAppErrorCallback(uint kind, QString label);
    [[nodiscard]] kerr_t receiveNfuSendDataCallback(uint transferId, uint kind, QString label);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The engines, made here so that tests can give scripted ones.
    virtual NfuModuleIF* createModuleUpdater();
    virtual IModelFirmUpdater* createRackUpdater(u32 fileDeviceType);
    // Shows a record modally; the button pressed (only Yes counts as consent for a question).
    int displayMessageBox(const MESSAGEBOX& message);

private:
    // Which half of which row the update run has started and not yet ended.
    enum class Half { None, Model, Orvik };
    struct Running {
        s32 id = -1;
        Half half = Half::None;
    };

    int showMessage(MessageName name) { return displayMessageBox(messageRecord(name)); }
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Module updater and archive.
    [[nodiscard]] kerr_t initNfa();
    // The path field's grey text while "Select" waits for the control-and-monitoring service.
    void showServiceWait(bool waiting);
    [[nodiscard]] kerr_t initTftpServer(const QString& path);
    QString startFolder() const;
    // The file dialog; an empty text when nothing was chosen.
    QString askArchivePath(const QString& startFolder);
    void tearDownRows();

    // Rows.
    [[nodiscard]] kerr_t setupDeviceList();
    [[nodiscard]] kerr_t addAllDeviceObject(u32 fileDeviceType);
    DeviceObject* createNewDeviceObject(u32 id, u32 fileDeviceType, const HServInfo& info);
    DeviceObject* addNewDeviceObject(const HServInfo& info);
    [[nodiscard]] s32 lowestFreeId() const;
    void removeRow(DeviceObject* row, bool later);
    DeviceObject* findRowByKey(const QString& key) const;
    DeviceObject* findRowByName(const QString& name) const;
    int positionOf(const DeviceObject* row) const;
    bool hostInterfaceValid();
    // Connects the rows without a control connection; the rows of `reanalyse` (discovery keys)
    // that have one analyse their rack again, with a new engine row.
    [[nodiscard]] kerr_t connectAllDeviceObj(const QVector<QString>& reanalyse = QVector<QString>());
    [[nodiscard]] kerr_t reanalyseModel(DeviceObject* row);
    [[nodiscard]] kerr_t tryStartSearchingOrvikDevices();
    bool allDevicesAreScpConnected() const;
    [[nodiscard]] kerr_t setupOrvikDeviceListInfo(DeviceObject* row);
    [[nodiscard]] kerr_t startDeviceSetup_model_all();
    [[nodiscard]] kerr_t startGettingModelInfo(DeviceObject* row);
    bool isReadyDevObjects() const;
    void finishAnalysisIfReady();
    HServInfo getHServInfo(const QString& key);
    bool addFoundDevice(const QString& key);
    [[nodiscard]] kerr_t removeLostDevice(const QString& key);
    [[nodiscard]] kerr_t tryUpdateReady();
    [[nodiscard]] kerr_t requestModuleSearch();
    [[nodiscard]] kerr_t connectAllRemoConDevices();
    bool hasUpdateFailedDevice() const;

    // Failures of one half.
    [[nodiscard]] kerr_t deviceErr_model(DeviceObject* row);
    [[nodiscard]] kerr_t deviceErr_orvik(DeviceObject* row);
    [[nodiscard]] kerr_t deviceErr(DeviceObject* row);
    // Always 0.
    kerr_t deviceErr_orvikAll();

    // The update run.
    [[nodiscard]] kerr_t findNextUpdate();
    [[nodiscard]] kerr_t updateStart_model(DeviceObject* row);
    [[nodiscard]] kerr_t updateStart_orvik(DeviceObject* row);
    [[nodiscard]] kerr_t updateEnd_model(DeviceObject* row, bool ok);
    [[nodiscard]] kerr_t updateEnd_orvik(DeviceObject* row, bool ok);
    [[nodiscard]] kerr_t updateEndAll();
    // The success text only when every half of the run finished.
    void showRunSummary();
    bool isRunning(const DeviceObject* row, Half half) const;
    [[nodiscard]] kerr_t handleModuleStatus(DeviceObject* row);
    // (Re)starts the module watchdog of the row whose module update is under way.
    void keepModuleWatchdog(DeviceObject* row);
    QString targetLabel();

    void updateCancelButton();
    void updateSelectButton();

    Ui_FirmUpdateUI m_form;
    UPDATE_UI_STATE m_state = UPDATE_UI_NOFILE;
    u32 m_fileDeviceType = 0;
    Hlvd::HlvdObject* m_document = nullptr; // not owned
    HNetInfo m_netInfo;
    std::unique_ptr<IModelFirmUpdater> m_rackUpdater;
    std::unique_ptr<NfuModuleIF> m_moduleUpdater;
    FirmUpdateUIFileManager m_archive;
    s32 m_updatingPosition = -1;
    bool m_cancelRequested = false;
    bool m_moduleServerReady = false;
    QString m_archivePath;
    QString m_archiveFolder;
    QString m_archiveFileName;
    QString m_modelImagePath;
    QString m_moduleImagePath;
    QString m_archiveRackVersion;
    u32 m_moduleImageSize = 0;
    QVector<QString> m_foundList;
    QVector<QString> m_lostList;
    QVector<QString> m_modelFailedList;
    QVector<QString> m_moduleFailedList;
    QVector<u16> m_releasedUnits;
    QVector<DeviceObject*> m_rows; // owned
    Running m_running;
    bool m_discoveryConnected = false;
};
