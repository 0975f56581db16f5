#pragma once
// The rack updater of the families updated over the rack's text update protocol (all but
// Kovar): one sequence per row on the rack update engine. The engine reports on its own task;
// appCallback only re-posts the report to the GUI thread by a queued signal, where it reaches
// the dialog as kind 1 (waiting for the start), 3 (finished) or 4 (error).
#include "fwupdate/mfu/MfuInterfaces.h"
#include "ui/fwupdate_ui/IModelFirmUpdater.h"

#include <QObject>

class FirmwareUpdateManager;

class ModelFirmUpdater : public QObject, public IModelFirmUpdater, public MfuAppCallbackIF {
    Q_OBJECT
public:
    explicit ModelFirmUpdater(QObject* parent = nullptr);
    ~ModelFirmUpdater() override;

    // The update file's device type for a model type.
    static MFU_DEVICE_TYPE fileDeviceTypeOfModel(u32 modelType);
    // The file version as the sequence compares it: without one trailing lower-case 'a'.
    static QString sequenceFileVersion(const QString& fileVersion);

    // Always 0.
    s32 initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath, u32 modelType,
                   const QString& fileVersion) override;
    [[nodiscard]] s32 startSetupModule_model(u32 row, const char* rackAddress) override;
    QString getModelVersion(u8 row) override;
    int getFileIsNewer(u8 row) override;
    [[nodiscard]] s32 startUpdate(u8 row) override;
    // Always 0.
    s32 reset() override;
    [[nodiscard]] s32 getProgressValue(int& percent) override;
    [[nodiscard]] s32 onFinishedAnalyzing() override;

    // MfuAppCallbackIF (the engine's task).
    // Always 0.
    s32 appCallback(MFU_APPCALLBACK_TYPE kind, u8 row) override;

    bool hasEngine() const { return m_engine != nullptr; }

signals:
    void signalMfuAppCallback(uint kind, uint row);

private slots:
    void slotMfuAppCallback(uint kind, uint row);

private:
    [[nodiscard]] s32 recreateDevice(u8 row, const char* rackAddress);
    void reportToDialog(MODEL_UI_CALLBACK_TYPE kind, u8 row);

    FirmwareUpdateManager* m_engine = nullptr; // owned
    IModelUICallback* m_ui = nullptr;
    MFU_DEVICE_TYPE m_fileDeviceType = MFU_DEVICE_TYPE_UNKNOWN;
    QString m_ownAddress;
    QString m_filePath;
    QString m_fileVersion;
};
