/*
 * Carries out rack updates by passing per-row calls to a single engine that this object owns.
 * initialize must come first: it stores the archive's details and makes the engine.
 * startSetupModule_model then registers a row and gets it ready, and startUpdate starts it. After
 * reset, calls that need the engine return failure or an empty default until initialize runs
 * again. Engine reports reach the dialog through the signal queue, but a failed setup is reported
 * directly, before the call returns.
 */
#include "ui/fwupdate_ui/ModelFirmUpdater.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "fwupdate/mfu/FirmwareUpdateManager.h"

#include <QByteArray>
#include <new>
#include <string>

namespace {

// The log lines end with the row's number.
void logRow(const char* text, unsigned row)
{
    const std::string line = text + std::to_string(row);
    hlvdLogger_addLog(line.c_str());
}

} // namespace

ModelFirmUpdater::ModelFirmUpdater(QObject* parent) : QObject(parent) {}

ModelFirmUpdater::~ModelFirmUpdater()
{
    // The engine holds a pointer to this object as its callback, so it must end while the object
    // is still whole.
    delete m_engine;
}

// Type 6 falls to unknown here because the factory gives it to the Kovar updater.
MFU_DEVICE_TYPE ModelFirmUpdater::fileDeviceTypeOfModel(u32 modelType)
{
    switch (modelType) {
    case 1:
    case 2:
    case 3:
    case 4:
        return MFU_DEVICE_TYPE_H_SERIES;
    case 5:
        return MFU_DEVICE_TYPE_STROM_A;
    case 7:
        return MFU_DEVICE_TYPE_ILMAR_A;
    case 8:
    case 9:
        return MFU_DEVICE_TYPE_TARN_2;
    default:
        return MFU_DEVICE_TYPE_UNKNOWN;
    }
}

// "1.05a" becomes "1.05". m_fileVersion keeps the full text, and only the copy handed to the
// engine is shortened.
QString ModelFirmUpdater::sequenceFileVersion(const QString& fileVersion)
{
    return fileVersion.endsWith(QLatin1Char('a')) ? fileVersion.left(fileVersion.size() - 1) : fileVersion;
}

s32 ModelFirmUpdater::initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath,
                                 u32 modelType, const QString& fileVersion)
{
    m_ui = ui;
    m_ownAddress = ownAddress;
    m_filePath = filePath;
    m_fileVersion = fileVersion;
    m_fileDeviceType = fileDeviceTypeOfModel(modelType);
    // The engine's task is the process's one: the old engine ends before a new one starts.
    delete m_engine;
    // A failed allocation still lets initialize return 0. It shows up later, when recreateDevice
    // fails for the row and the dialog gets an error.
    m_engine = new (std::nothrow) FirmwareUpdateManager();
    if (m_engine != nullptr) {
        (void)m_engine->setInterface(this);
    }
    // The queued type moves the slot off the engine's task to this object's thread. The unique
    // type matters when initialize runs again: a second connection would deliver every report
    // twice.
    connect(this, &ModelFirmUpdater::signalMfuAppCallback, this, &ModelFirmUpdater::slotMfuAppCallback,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    return 0;
}

// Removes the row's device before adding it, so setup can be repeated for a row. The result of the
// removal is ignored, and a first setup goes on in the same way.
s32 ModelFirmUpdater::recreateDevice(u8 row, const char* rackAddress)
{
    if (m_engine == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    (void)m_engine->removeDevice(row);
    // These arrays own the bytes passed to addDevice, so the pointers are good only until this
    // method returns.
    const QByteArray own = m_ownAddress.toUtf8();
    const QByteArray path = m_filePath.toUtf8();
    const QByteArray version = sequenceFileVersion(m_fileVersion).toUtf8();
    const s32 added = m_engine->addDevice(row, own.constData(), rackAddress != nullptr ? rackAddress : "",
                                          path.constData(), m_fileDeviceType, version.constData());
    if (added < 0) {
        logRow("!!! Mfu addDevice Err ", row);
    }
    return added;
}

s32 ModelFirmUpdater::startSetupModule_model(u32 row, const char* rackAddress)
{
    // Rows past the engine's table are refused before they could be taken for another row.
    const u8 engineRow = row <= MFU_ROW_MAX ? static_cast<u8>(row) : 0;
    // A plain cast would turn row 256 into row 0 and replace that row's device.
    const s32 recreated = row <= MFU_ROW_MAX ? recreateDevice(engineRow, rackAddress) : KLIB_E_FAIL_S32;
    if (recreated < 0) {
        logRow("!!! Mfu recreateDevice Err ", row);
        // The dialog's callback takes an 8-bit row, so a failure for a larger one is only logged.
        if (row <= 0xFF) {
            reportToDialog(MODEL_UI_CALLBACK_ERROR, static_cast<u8>(row));
        }
        return recreated;
    }
    logRow("Mfu getReady ", row);
    // m_engine cannot be null here, since recreateDevice fails without an engine.
    const s32 ready = m_engine->getReady(engineRow);
    if (ready < 0) {
        logRow("!!! Mfu getReady Err ", row);
        reportToDialog(MODEL_UI_CALLBACK_ERROR, engineRow);
        return ready;
    }
    return 0;
}

QString ModelFirmUpdater::getModelVersion(u8 row)
{
    if (m_engine == nullptr) {
        return QString();
    }
    char version[17] = {};
    if (m_engine->getVersion(row, version, sizeof version) < 0) {
        return QString();
    }
    return QString::fromUtf8(version);
}

int ModelFirmUpdater::getFileIsNewer(u8 row)
{
    return m_engine != nullptr ? m_engine->getFileIsNewer(row) : -1;
}

s32 ModelFirmUpdater::startUpdate(u8 row)
{
    return m_engine != nullptr ? m_engine->startUpdate(row) : KLIB_E_FAIL_S32;
}

// The stored dialog and the signal connection stay, so reports queued before the reset still reach
// the dialog.
s32 ModelFirmUpdater::reset()
{
    delete m_engine;
    m_engine = nullptr;
    return 0;
}

// percent is left untouched, so the caller must set it beforehand. This updater sends the dialog
// no progress reports either.
s32 ModelFirmUpdater::getProgressValue(int&)
{
    return 0;
}

s32 ModelFirmUpdater::onFinishedAnalyzing()
{
    return 0;
}

s32 ModelFirmUpdater::appCallback(MFU_APPCALLBACK_TYPE kind, u8 row)
{
    emit signalMfuAppCallback(kind, row);
    return 0;
}

void ModelFirmUpdater::reportToDialog(MODEL_UI_CALLBACK_TYPE kind, u8 row)
{
    if (m_ui != nullptr) {
        (void)m_ui->modelUICallbackFunc(kind, row);
    }
}

void ModelFirmUpdater::slotMfuAppCallback(uint kind, uint row)
{
    // Loses nothing, because appCallback received the row as a u8.
    const u8 dialogRow = static_cast<u8>(row);
    switch (kind) {
    case MFU_CALLBACK_ERROR:
        logRow("MFU_CALLBACK_ERROR : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_ERROR, dialogRow);
        break;
    case MFU_CALLBACK_FINISH:
        logRow("MFU_CALLBACK_FINISH : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_FINISH, dialogRow);
        break;
    case MFU_CALLBACK_WAITING_START:
        logRow("MFU_CALLBACK_WAITING_START : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_WAITING_START, dialogRow);
        break;
    default:
        break;
    }
}
