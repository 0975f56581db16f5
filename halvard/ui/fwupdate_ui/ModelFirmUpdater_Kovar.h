#pragma once
// The rack updater of the Kovar family: drives the Kovar update manager (workgroup sessions and
// TFTP) and re-posts its reports to the dialog by a queued signal, with their log lines. The
// manager lives on the GUI thread like this object; the signal still defers each report to a
// later pass of the event loop.
#include "fwupdate/kovar/MfuInterfaces_Kovar.h"
#include "ui/fwupdate_ui/IModelFirmUpdater.h"

#include <QObject>

class FirmwareUpdateManager_Kovar;

class ModelFirmUpdater_Kovar : public QObject, public IModelFirmUpdater, public MfuAppCallbackIF_Kovar {
    Q_OBJECT
public:
    explicit ModelFirmUpdater_Kovar(QObject* parent = nullptr);
    ~ModelFirmUpdater_Kovar() override;

    // "V105a" as "1.05": the first and last characters dropped, the last two digits left the
    // minor part. Empty for a text not of that form.
    static QString changeVersionDispFormatFromModelToFile(const QString& modelVersion);
    // 1 when the file's major.minor is above the rack's, 0 when equal, -1 below; -1 also when
    // either is not two decimal numbers joined by a point.
    static int compareModelVersionToFileVersion(const QString& modelVersion, const QString& fileVersion);
    // The comparison from the rack's version text and the package version.
    static int fileIsNewer(const QString& rackVersionText, const QString& packageVersion);

    [[nodiscard]] s32 initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath,
                                 u32 modelType, const QString& fileVersion) override;
    [[nodiscard]] s32 startSetupModule_model(u32 row, const char* rackAddress) override;
    QString getModelVersion(u8 row) override;
    int getFileIsNewer(u8 row) override;
    [[nodiscard]] s32 startUpdate(u8 row) override;
    // Always 0.
    s32 reset() override;
    [[nodiscard]] s32 getProgressValue(int& percent) override;
    [[nodiscard]] s32 onFinishedAnalyzing() override;

    // MfuAppCallbackIF_Kovar.
    // Always 0.
    s32 appCallback_devID(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row) override;
    [[nodiscard]] s32 modelMfuGetDevNameFunc(u8 row, char* name, u32 size) override;
    bool modelMfuGetDevIDFunc(const char* name, u8& row) override;

    FirmwareUpdateManager_Kovar* manager() const { return m_manager; }

signals:
    void signalMfuAppCallback_devID(uint kind, uint row);

private slots:
    void slotMfuAppCallback_devID(uint kind, uint row);

private:
    void reportToDialog(MODEL_UI_CALLBACK_TYPE kind, u8 row);

    FirmwareUpdateManager_Kovar* m_manager = nullptr; // owned
    IModelUICallback* m_ui = nullptr;
    QString m_ownAddress;
    QString m_filePath;
    QString m_fileVersion;
    // While the package loads: the manager's own error report for row 0 stands for the load's.
    bool m_loading = false;
    bool m_loadErrorReported = false;
};
