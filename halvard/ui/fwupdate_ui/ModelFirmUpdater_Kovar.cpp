/*
 * Updates Kovar racks through one manager and one loaded package for all rows. initialize makes
 * the manager and loads the package, and the later calls are passed to that manager until reset
 * deletes it. The manager calls back in two ways: its reports are queued and reach the dialog
 * later, while its questions about device names go straight to the dialog and are answered within
 * the call. To compare versions, the rack's text is rewritten to the package's form and both are
 * compared as numbers.
 */
#include "ui/fwupdate_ui/ModelFirmUpdater_Kovar.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "fwupdate/kovar/FirmwareUpdateManager_Kovar.h"

#include <QRegularExpression>
#include <QStringList>

#include <new>
#include <string>

namespace {

void logKovarRow(const char* text, unsigned row)
{
    const std::string line = text + std::to_string(row);
    hlvdLogger_addLog(line.c_str());
}

// Two decimal numbers joined by a point.
bool splitVersion(const QString& text, qulonglong& major, qulonglong& minor)
{
    // At most nine digits per part keeps the conversion to a number from overflowing. Leading
    // zeros do not count, so "1.05" gives 1 and 5.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    major = match.captured(1).toULongLong();
    minor = match.captured(2).toULongLong();
    return true;
}

// The sign is seen from the file's side: rack 5 and file 6 give 1.
int compareNumbers(qulonglong rack, qulonglong file)
{
    return rack < file ? 1 : (rack > file ? -1 : 0);
}

} // namespace

ModelFirmUpdater_Kovar::ModelFirmUpdater_Kovar(QObject* parent) : QObject(parent) {}

ModelFirmUpdater_Kovar::~ModelFirmUpdater_Kovar()
{
    // The manager calls back into this object, so it is deleted before the members are gone.
    delete m_manager;
}

QString ModelFirmUpdater_Kovar::changeVersionDispFormatFromModelToFile(const QString& modelVersion)
{
    // The first group gives back digits until two remain for the second, so "V1234a" becomes
    // "12.34". At least three digits are needed: "V05a" does not match and gives an empty text.
    static const QRegularExpression form(QStringLiteral("^V([0-9]+)([0-9]{2})a$"));
    const QRegularExpressionMatch match = form.match(modelVersion);
    if (!match.hasMatch())
        return QString();
    return match.captured(1) + QLatin1Char('.') + match.captured(2);
}

int ModelFirmUpdater_Kovar::compareModelVersionToFileVersion(const QString& modelVersion, const QString& fileVersion)
{
    qulonglong rackMajor = 0;
    qulonglong rackMinor = 0;
    qulonglong fileMajor = 0;
    qulonglong fileMinor = 0;
    if (!splitVersion(modelVersion, rackMajor, rackMinor) || !splitVersion(fileVersion, fileMajor, fileMinor))
        return -1;
    // The minor parts count only when the major parts are equal: rack 1.99 against file 2.00 gives
    // 1, rack 1.10 against file 1.09 gives -1.
    const int byMajor = compareNumbers(rackMajor, fileMajor);
    return byMajor != 0 ? byMajor : compareNumbers(rackMinor, fileMinor);
}

// Rack "V105a" becomes "1.05", and against package "1.06" the result is 1. A rack text of another
// form becomes empty, fails to split and gives -1.
int ModelFirmUpdater_Kovar::fileIsNewer(const QString& rackVersionText, const QString& packageVersion)
{
    return compareModelVersionToFileVersion(changeVersionDispFormatFromModelToFile(rackVersionText), packageVersion);
}

s32 ModelFirmUpdater_Kovar::initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath,
                                       u32 /*modelType*/, const QString& fileVersion)
{
    m_ui = ui;
    m_ownAddress = ownAddress;
    m_filePath = filePath;
    m_fileVersion = fileVersion;
    // Connected first: the manager's own report of a package it cannot unpack reaches the dialog.
    connect(this, &ModelFirmUpdater_Kovar::signalMfuAppCallback_devID, this,
            &ModelFirmUpdater_Kovar::slotMfuAppCallback_devID,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    delete m_manager;
    m_manager = new (std::nothrow) FirmwareUpdateManager_Kovar();
    s32 status = KLIB_E_FAIL_S32;
    if (m_manager != nullptr) {
        static_cast<void>(m_manager->setInterface(this));
        // Lets appCallback_devID recognise an error that the manager reports from inside
        // loadUpdateFile. The second flag is cleared so that a report from an earlier load does
        // not hide this one's failure.
        m_loading = true;
        m_loadErrorReported = false;
        status = m_manager->loadUpdateFile(filePath) ? 0 : KLIB_E_FAIL_S32;
        m_loading = false;
    }
    // Sends the error only when the manager has not, so a failed load is not reported twice. It
    // also covers a failed allocation. As the signal is queued, the dialog hears of it after
    // initialize has returned.
    if (status < 0 && !m_loadErrorReported)
        emit signalMfuAppCallback_devID(MFU_KOVAR_CALLBACK_ERROR, 0);
    return status;
}

// Setup is started for the manager as a whole, so row and address are not used, and the result is
// 0 even without a manager.
s32 ModelFirmUpdater_Kovar::startSetupModule_model(u32 /*row*/, const char* /*rackAddress*/)
{
    if (m_manager != nullptr)
        static_cast<void>(m_manager->startSetup());
    return 0;
}

QString ModelFirmUpdater_Kovar::getModelVersion(u8 row)
{
    if (m_manager == nullptr)
        return QString();
    char version[16] = {};
    if (m_manager->getModelVersion(row, version, sizeof version) < 0)
        return QString();
    return QString::fromUtf8(version);
}

int ModelFirmUpdater_Kovar::getFileIsNewer(u8 row)
{
    if (m_manager == nullptr)
        return -1;
    // Zeroed, so if no version is written the text is empty, the comparison cannot split it and
    // the answer is -1.
    char packageVersion[9] = {};
    static_cast<void>(m_manager->getFileVersion(packageVersion));
    return fileIsNewer(getModelVersion(row), QString::fromUtf8(packageVersion));
}

s32 ModelFirmUpdater_Kovar::startUpdate(u8 row)
{
    return m_manager != nullptr ? m_manager->connectToDevicesForUpdate(row) : 0;
}

// Pointers taken earlier from manager() are invalid after this. Reports already queued still reach
// the dialog.
s32 ModelFirmUpdater_Kovar::reset()
{
    delete m_manager;
    m_manager = nullptr;
    return 0;
}

// Without a manager, percent is left unchanged and the call fails.
s32 ModelFirmUpdater_Kovar::getProgressValue(int& percent)
{
    return m_manager != nullptr ? m_manager->getProgressValue(percent) : KLIB_E_FAIL_S32;
}

s32 ModelFirmUpdater_Kovar::onFinishedAnalyzing()
{
    return m_manager != nullptr ? m_manager->onFinishedAnalyzing() : KLIB_E_FAIL_S32;
}

s32 ModelFirmUpdater_Kovar::appCallback_devID(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row)
{
    // The flag only holds back initialize's own report; the manager's report is still sent on
    // below.
    if (m_loading && kind == MFU_KOVAR_CALLBACK_ERROR && row == 0)
        m_loadErrorReported = true;
    emit signalMfuAppCallback_devID(kind, row);
    return 0;
}

s32 ModelFirmUpdater_Kovar::modelMfuGetDevNameFunc(u8 row, char* name, u32 size)
{
    // The dialog is asked only when there is a buffer with room for at least the terminator.
    if (m_ui == nullptr || name == nullptr || size == 0)
        return KLIB_E_FAIL_S32;
    return m_ui->getDeviceName(row, name, size);
}

bool ModelFirmUpdater_Kovar::modelMfuGetDevIDFunc(const char* name, u8& row)
{
    // The tests run left to right, so row stays unchanged when the dialog or the name is null.
    return m_ui != nullptr && name != nullptr && m_ui->isModelAnalyzing(name, row);
}

void ModelFirmUpdater_Kovar::reportToDialog(MODEL_UI_CALLBACK_TYPE kind, u8 row)
{
    if (m_ui != nullptr)
        static_cast<void>(m_ui->modelUICallbackFunc(kind, row));
}

void ModelFirmUpdater_Kovar::slotMfuAppCallback_devID(uint kind, uint row)
{
    const u8 dialogRow = static_cast<u8>(row);
    switch (kind) {
    case MFU_KOVAR_CALLBACK_WAITING_START:
        logKovarRow("Kovar MFU_CALLBACK_WAITING_START : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_WAITING_START, dialogRow);
        break;
    // Only the fact of progress is passed on; the dialog fetches the percentage through
    // getProgressValue.
    case MFU_KOVAR_CALLBACK_PROGRESS:
        logKovarRow("Kovar MFU_CALLBACK_PROGRESS : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_PROGRESS, dialogRow);
        break;
    case MFU_KOVAR_CALLBACK_FINISH:
        logKovarRow("Kovar MFU_CALLBACK_FINISH : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_FINISH, dialogRow);
        break;
    case MFU_KOVAR_CALLBACK_ERROR:
        logKovarRow("Kovar MFU_CALLBACK_ERROR : index ", row);
        reportToDialog(MODEL_UI_CALLBACK_ERROR, dialogRow);
        break;
    default:
        break;
    }
}
