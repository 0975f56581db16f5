// The update run and the engines' reports: the rack updater's (GUI thread) and the module
// updater's (re-posted from its threads), cancelling and the end of a run.
#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include "ui/fwupdate_ui/DeviceObject.h"

#include <QMessageBox>
#include <cstring>

namespace {

const char* const kNfuErrorNames[] = {
    "INITIALIZE",   "DEVICE_LIST",   "ETHER_IF_LIST", "ORVIK_IF", "ETHER_IF", "GET_DEVICE",   "DEVICE_STATUS",
    "START_UPDATE", "UPDATE_STATUS", "TYPE_REBOOT",   "TFTP",     "SET_FILE", "SET_ORVIK_IF",
};

const size_t kLabelBytes = 32;

} // namespace

bool FirmUpdateUI::isRunning(const DeviceObject* row, Half half) const
{
    return row != nullptr && m_running.half == half && m_running.id == static_cast<s32>(row->getID());
}

// ---- Rack updater (GUI thread) ----

s32 FirmUpdateUI::modelUICallbackFunc(MODEL_UI_CALLBACK_TYPE kind, u8 id)
{
    DeviceObject* row = findRowById(id);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    switch (kind) {
    case MODEL_UI_CALLBACK_WAITING_START: {
        if (m_state != UPDATE_UI_DEVICE_ANALYZING)
            return KLIB_E_FAIL_S32;
        const QString version = convertDispModelVerFromDeviceVer(m_rackUpdater->getModelVersion(id));
        // the row logs a state change it refuses
        (void)row->dispVersionInfo_model(version, m_rackUpdater->getFileIsNewer(id));
        (void)row->finishedAnalyzing_model(true); // fails only without the row's widgets, which then show nothing
        finishAnalysisIfReady();
        return 0;
    }
    case MODEL_UI_CALLBACK_PROGRESS: {
        int percent = 0;
        (void)m_rackUpdater->getProgressValue(percent); // percent stays 0 when there is none
        return row->dispWriteProgress_model(percent);
    }
    case MODEL_UI_CALLBACK_FINISH:
        return updateEnd_model(row, true);
    case MODEL_UI_CALLBACK_ERROR:
        return deviceErr_model(row);
    default:
        return KLIB_E_FAIL_S32;
    }
}

s32 FirmUpdateUI::getDeviceName(u8 id, char* buffer, u32 size)
{
    const DeviceObject* row = findRowById(id);
    if (row == nullptr || buffer == nullptr || size == 0)
        return KLIB_E_FAIL_S32;
    const QByteArray name = row->getDeviceName().toUtf8();
    if (name.isEmpty())
        return KLIB_E_FAIL_S32;
    // Never past the caller's buffer: a longer name is cut and still terminated.
    const size_t length = std::min(static_cast<size_t>(name.size()), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.constData(), length);
    buffer[length] = '\0';
    return 0;
}

bool FirmUpdateUI::isModelAnalyzing(const char* name, u8& id)
{
    if (name == nullptr)
        return false;
    const DeviceObject* row = findRowByName(QString::fromUtf8(name));
    if (row == nullptr)
        return false;
    id = static_cast<u8>(row->getID());
    return row->getDeviceState_model() == DeviceObject::DEVICESTATE_ANALYZING;
}

// ---- Module updater (its threads: re-post only) ----

QString FirmUpdateUI::targetLabel()
{
    char label[kLabelBytes + 1] = {};
    if (!m_moduleUpdater || !m_moduleUpdater->getTargetDeviceLabel(label, kLabelBytes))
        return QString();
    label[kLabelBytes] = '\0';
    return QString::fromUtf8(label);
}

bool FirmUpdateUI::NfuAppCallbackFunc(NFU_CALLBACK_TYPE kind)
{
    emit signalNfuAppCallback(kind, targetLabel());
    return true;
}

bool FirmUpdateUI::NfuAppErrorCallbackFunc(nfu_error_t* error)
{
    if (error == nullptr)
        return false;
    emit signalNfuAppErrorCallback(error->kind, targetLabel());
    return true;
}

bool FirmUpdateUI::NfuAppErrorCallbackFuncWithDeviceLabel(nfu_error_t* error, const char* label)
{
    if (error == nullptr || label == nullptr)
        return false;
    char target[kLabelBytes + 1] = {};
    if (m_moduleUpdater && m_moduleUpdater->getTargetDeviceLabel(target, kLabelBytes) &&
        std::strncmp(target, label, kLabelBytes) == 0) {
        target[kLabelBytes] = '\0';
        emit signalNfuAppErrorCallback(error->kind, QString::fromUtf8(target));
    }
    return true;
}

bool FirmUpdateUI::NfuSendDataCallbackFunc(unsigned short transferId, NFU_SEND_CALLBACK_TYPE kind)
{
    emit signalNfuSendDataCallback(transferId, kind, targetLabel());
    return true;
}

kerr_t FirmUpdateUI::receiveNfuAppCallback(uint kind, QString label)
{
    DeviceObject* labelled = label.isEmpty() ? nullptr : findRowByName(label);
    if (!label.isEmpty() && labelled == nullptr)
        return KLIB_E_FAIL_S32;
    switch (kind) {
    case NfuCallback_DEVICE_LIST: {
        if (m_state != UPDATE_UI_DEVICE_ANALYZING)
            return KLIB_E_FAIL_S32;
        log("got NfuCallback_DEVICE_LIST");
        for (DeviceObject* row : QVector<DeviceObject*>(m_rows)) {
            if (row->getDeviceState_orvik() == DeviceObject::DEVICESTATE_DISCONNECTED)
                continue;
            row->setFoundByNfa(true);
            const kerr_t result = setupOrvikDeviceListInfo(row);
            if (klib_failed(result) && (static_cast<u32>(result) & 0xffffu) == 1u)
                showMessage(MsgOrvikInterfaceSettingError);
        }
        const kerr_t started = startDeviceSetup_model_all();
        if (klib_failed(started))
            return started;
        if ((started & 0xff) == 0) {
            setUpdateUIState(UPDATE_UI_READY);
            (void)tryUpdateReady(); // it only enables the update button when a row is ready
        }
        return 0;
    }
    case NfuCallback_UPDATE_STATUS:
        return labelled != nullptr ? handleModuleStatus(labelled) : KLIB_E_FAIL_S32;
    case NfuCallback_ORVIK_IF:
        m_form.m_btnFileSelect->setEnabled(true);
        return 0;
    default:
        return 0;
    }
}

kerr_t FirmUpdateUI::handleModuleStatus(DeviceObject* row)
{
    const bool positionValid = m_updatingPosition >= 0 && m_updatingPosition < m_rows.size();
    switch (m_moduleUpdater->getTargetDeviceUpdateState()) {
    case NfuUpdate_FINISHED:
        if (positionValid)
            row->stopNfaCallbackTimer();
        return updateEnd_orvik(row, true);
    case NfuUpdate_WRITING:
        row->startNfaCallbackTimer(kModuleWatchdogMs);
        // the row logs a state change it refuses
        (void)row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_WRITING);
        return row->setOrvikProgressValue(m_moduleUpdater->getWriteProgress());
    case NfuUpdate_NONE:
    case NfuUpdate_DOWNLOADING:
        // A module that stops while fetching the file must not leave the row transferring for ever.
        keepModuleWatchdog(row);
        return row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_TRANSFERRING);
    default:
        return 0;
    }
}

void FirmUpdateUI::keepModuleWatchdog(DeviceObject* row)
{
    if (isRunning(row, Half::Orvik))
        row->startNfaCallbackTimer(kModuleWatchdogMs);
}

kerr_t FirmUpdateUI::receiveNfuAppErrorCallback(uint kind, QString label)
{
    if (kind == 0)
        return 0;
    if (kind >= 1 && kind <= 13)
        log("[ERROR] NfuAppErrorCallback : %s", kNfuErrorNames[kind - 1]);
    if (label.isEmpty())
        return deviceErr_orvikAll();
    DeviceObject* row = findRowByName(label);
    if (row == nullptr || row->isUpdateFailed_orvik())
        return 0;
    return deviceErr_orvik(row);
}

kerr_t FirmUpdateUI::receiveNfuSendDataCallback(uint transferId, uint kind, QString label)
{
    const int id = static_cast<int>(transferId);
    switch (kind) {
    case NfuSend_STARTED:
        log("NfuSendCallback : Start Sending : id=%d\n", id);
        return 0;
    case NfuSend_FINISHED:
        log("NfuSendCallback : Finish Sending : id=%d\n", id);
        return 0;
    case NfuSend_RETRANSMITTED:
        log("NfuSendCallback : Resend : id=%d\n", id);
        return 0;
    case NfuSend_FAILED: {
        log("[ERROR] NfuSendCallback : Send Error! : id=%d\n", id);
        DeviceObject* row = findRowByName(label);
        return row != nullptr ? deviceErr_orvik(row) : KLIB_E_FAIL_S32;
    }
    case NfuSend_DATA_SENT:
        // A module fetching the file reports no status meanwhile: each block is its sign of life.
        keepModuleWatchdog(findRowByName(label));
        emit signalOrvikTransferProgressValue(static_cast<int>(m_moduleUpdater->getCommedSize(transferId)));
        return 0;
    default:
        return 0;
    }
}

kerr_t FirmUpdateUI::orvikTransferProgressValueChanged(int value)
{
    // The row at the updating position: the row whose module is being sent.
    if (m_updatingPosition < 0 || m_updatingPosition >= m_rows.size())
        return KLIB_E_FAIL_S32;
    return m_rows[m_updatingPosition]->setOrvikProgressValue(static_cast<uint>(value));
}

kerr_t FirmUpdateUI::onTimerOrvikUpdateFailed(uint32_t id)
{
    DeviceObject* row = findRowById(id);
    return row != nullptr ? deviceErr_orvik(row) : KLIB_E_FAIL_S32;
}

// ---- The run ----

kerr_t FirmUpdateUI::startFirmUpdate()
{
    setUpdateUIState(UPDATE_UI_UPDATING);
    m_updatingPosition = -1;
    m_running = Running();
    m_cancelRequested = false;
    updateCancelButton();
    for (DeviceObject* row : m_rows) {
        (void)row->startGlobalUpdate_model(); // a row that is not ready takes no part
        (void)row->startGlobalUpdate_orvik(); // a row that is not ready takes no part
    }
    return findNextUpdate();
}

kerr_t FirmUpdateUI::findNextUpdate()
{
    m_running = Running();
    for (int position = 0; position < m_rows.size(); ++position) {
        if (m_rows[position]->isWaiting_model()) {
            m_updatingPosition = position;
            return updateStart_model(m_rows[position]);
        }
        if (m_rows[position]->isWaiting_orvik()) {
            m_updatingPosition = position;
            return updateStart_orvik(m_rows[position]);
        }
    }
    return updateEndAll();
}

kerr_t FirmUpdateUI::updateStart_model(DeviceObject* row)
{
    m_running = Running{static_cast<s32>(row->getID()), Half::Model};
    const s32 result = m_rackUpdater ? m_rackUpdater->startUpdate(static_cast<u8>(row->getID())) : KLIB_E_FAIL_S32;
    if (klib_failed(result)) {
        log("!!! Mfu startUpdate Err");
        return deviceErr_model(row);
    }
    log("======= updateStarted Model %d ======", static_cast<int>(row->getID()));
    return 0;
}

kerr_t FirmUpdateUI::updateStart_orvik(DeviceObject* row)
{
    m_running = Running{static_cast<s32>(row->getID()), Half::Orvik};
    const QByteArray name = row->getDeviceName().toUtf8();
    if (klib_failed(m_moduleUpdater->setTargetDevice(name.constData()))) {
        log("!!! Nfu setTargetDevice Err");
        log("[ERROR] Device Error : ORVIK");
        return deviceErr_orvik(row);
    }
    if (m_moduleUpdater->reqStartUpdateTargetDevice() < 0) {
        log("!!! Nfu reqStartUpdate Err");
        log("[ERROR] Device Error : ORVIK");
        return deviceErr_orvik(row);
    }
    log("======= updateStarted Orvik %d ======", static_cast<int>(row->getID()));
    return 0;
}

kerr_t FirmUpdateUI::updateEnd_model(DeviceObject* row, bool ok)
{
    if (!isRunning(row, Half::Model)) {
        // Not the half under way: a failure marks it, nothing starts.
        if (!ok && row->getDeviceState_model() == DeviceObject::DEVICESTATE_UPDATING)
            // the row logs a state change it refuses
            (void)row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_FAILED);
        return KLIB_E_FAIL_S32;
    }
    m_running = Running();
    // the row logs a state change it refuses
    (void)row->setUpdatingState_model(ok ? DeviceObject::UPDATINGSTATE_FINISHED : DeviceObject::UPDATINGSTATE_FAILED);
    return findNextUpdate();
}

kerr_t FirmUpdateUI::updateEnd_orvik(DeviceObject* row, bool ok)
{
    if (!isRunning(row, Half::Orvik)) {
        if (!ok && row->getDeviceState_orvik() == DeviceObject::DEVICESTATE_UPDATING && !row->isUpdateFailed_orvik() &&
            !row->isSuccess_orvik())
            // the row logs a state change it refuses
            (void)row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_FAILED);
        return KLIB_E_FAIL_S32;
    }
    m_running = Running();
    row->stopNfaCallbackTimer();
    if (!ok && m_moduleUpdater) {
        // What the summary reports must be what happens: a module failed here fetches no more.
        const QByteArray name = row->getDeviceName().toUtf8();
        if (klib_failed(m_moduleUpdater->giveUpUpdate(name.constData())))
            log("!!! Nfu giveUpUpdate Err");
    }
    // the row logs a state change it refuses
    (void)row->setUpdatingState_orvik(ok ? DeviceObject::UPDATINGSTATE_FINISHED : DeviceObject::UPDATINGSTATE_FAILED);
    return findNextUpdate();
}

kerr_t FirmUpdateUI::updateEndAll()
{
    log("======= updateEnd All ======");
    m_updatingPosition = -1;
    m_running = Running();
    showRunSummary();
    for (DeviceObject* row : m_rows) {
        if (row->isUpdateFailed_model() && !m_modelFailedList.contains(row->getServiceName()))
            m_modelFailedList.append(row->getServiceName());
        if (row->isUpdateFailed_orvik() && !m_moduleFailedList.contains(row->getServiceName()))
            m_moduleFailedList.append(row->getServiceName());
        (void)row->endGlobalUpdate_model(); // fails only without the row's widgets, which then show nothing
        (void)row->endGlobalUpdate_orvik(); // fails only without the row's widgets, which then show nothing
    }
    setUpdateUIState(UPDATE_UI_READY);
    return tryUpdateReady();
}

void FirmUpdateUI::showRunSummary()
{
    // The halves of this run are still updating; each ended finished, cancelled or failed.
    QStringList updated;
    QStringList cancelled;
    QStringList failed;
    const auto sortHalf = [&](DeviceObject::DEVICESTATE device, DeviceObject::UPDATINGSTATE updating,
                              const QString& name) {
        if (device != DeviceObject::DEVICESTATE_UPDATING)
            return;
        if (updating == DeviceObject::UPDATINGSTATE_FINISHED)
            updated.append(name);
        else if (updating == DeviceObject::UPDATINGSTATE_CANCELED)
            cancelled.append(name);
        else if (updating == DeviceObject::UPDATINGSTATE_FAILED)
            failed.append(name);
    };
    for (const DeviceObject* row : m_rows) {
        sortHalf(row->getDeviceState_model(), row->getUpdatingState_model(),
                 row->getDeviceName() + QStringLiteral(" (Model)"));
        sortHalf(row->getDeviceState_orvik(), row->getUpdatingState_orvik(),
                 row->getDeviceName() + QStringLiteral(" (Orvik)"));
    }
    if (cancelled.isEmpty()) {
        showMessage(hasUpdateFailedDevice() ? MsgUpdateFailed : MsgUpdateFinished);
        return;
    }
    (void)displayMessageBox(cancelSummary(updated, cancelled, failed));
}

kerr_t FirmUpdateUI::cancelUpdate()
{
    if (m_state != UPDATE_UI_UPDATING)
        return KLIB_E_FAIL_S32;
    if (showMessage(MsgCancelConfirmation) != QMessageBox::Yes)
        return 0;
    m_cancelRequested = true;
    updateCancelButton();
    for (DeviceObject* row : m_rows) {
        (void)row->cancelUpdate_model(); // the row logs a state change it refuses
        (void)row->cancelUpdate_orvik(); // the row logs a state change it refuses
    }
    return 0;
}
