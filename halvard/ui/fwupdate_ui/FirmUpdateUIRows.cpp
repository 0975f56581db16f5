// The row list: building it from the discovery table, connecting the rows, reading the racks'
// and modules' versions, and racks found or lost while the dialog is open.
#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include "ui/fwupdate_ui/DeviceObject.h"

#include "app/HlvdObject.h"
#include "device/discovery/KsdpHDiscovery.h"
#include "rackmodel/ModelTable.h"
#include "device/netif/NetworkInterface.h"

#include <QMap>
#include <QMessageBox>
#include <new>

namespace {

bool isDisconnected(DeviceObject::DEVICESTATE state)
{
    return state == DeviceObject::DEVICESTATE_DISCONNECTED;
}

// One disconnected half is enough to treat the row as gone: it is neither waited for nor put into
// analysis.
bool hasDisconnectedHalf(const DeviceObject* row)
{
    return isDisconnected(row->getDeviceState_model()) || isDisconnected(row->getDeviceState_orvik());
}

} // namespace

// Slots receive an identifier and not a pointer, so a signal for a row already removed can end
// here with null. Callers have to test for that.
DeviceObject* FirmUpdateUI::findRowById(u32 id) const
{
    for (DeviceObject* row : m_rows)
        if (row->getID() == id)
            return row;
    return nullptr;
}

DeviceObject* FirmUpdateUI::findRowByKey(const QString& key) const
{
    for (DeviceObject* row : m_rows)
        if (row->getServiceName() == key)
            return row;
    return nullptr;
}

// Gives the first match in list order, which is the row with the lowest identifier if two share a
// name.
DeviceObject* FirmUpdateUI::findRowByName(const QString& name) const
{
    for (DeviceObject* row : m_rows)
        if (row->getDeviceName() == name)
            return row;
    return nullptr;
}

// The cast is only there because the list holds non-const pointers; the row is not changed. A row
// not in the list gives -1.
int FirmUpdateUI::positionOf(const DeviceObject* row) const
{
    return m_rows.indexOf(const_cast<DeviceObject*>(row));
}

// Identifiers of removed rows are used again: with 0, 1 and 3 taken the answer is 2. With all of 0
// to 30 taken it is -1.
s32 FirmUpdateUI::lowestFreeId() const
{
    for (s32 id = 0; id < kMaxRows; ++id)
        if (findRowById(static_cast<u32>(id)) == nullptr)
            return id;
    return -1;
}

// Takes the row out of the list first, which frees its identifier. If the update run was on this
// row, m_running is cleared too, since a new row could take the same identifier and be mistaken
// for the one under way.
void FirmUpdateUI::removeRow(DeviceObject* row, bool later)
{
    m_rows.removeAll(row);
    if (m_running.id == static_cast<s32>(row->getID()))
        m_running = Running();
    // With deleteLater the row lives on until the event loop runs. Without this its signals would
    // still arrive, carrying an identifier that may by then belong to another row.
    disconnect(row, nullptr, this, nullptr);
    // A row removed in answer to its own signal is still inside that emission.
    if (later)
        row->deleteLater();
    else
        delete row;
}

// Builds and connects the rows for the archive just read. openFileSelect must have set
// m_rackUpdater, m_fileDeviceType and the image path before. The analysis itself goes on after the
// return, driven by the rows' signals.
kerr_t FirmUpdateUI::setupDeviceList()
{
    m_updatingPosition = -1;
    m_running = Running();
    s32 result =
        m_rackUpdater->initialize(this, m_netInfo.ipv4, m_modelImagePath, m_fileDeviceType, m_archiveRackVersion);
    if (klib_failed(result))
        return result;
    result = addAllDeviceObject(m_fileDeviceType);
    // Runs even when addAllDeviceObject failed part of the way: the rows made so far are still
    // connected, and the failure is returned at the end.
    if (hostInterfaceValid()) {
        if (!m_rows.isEmpty())
            (void)connectAllDeviceObj();
        else
            setUpdateUIState(UPDATE_UI_READY);
    } else {
        for (DeviceObject* row : QVector<DeviceObject*>(m_rows))
            (void)deviceErr(row); // marking the row is all that is left to do
        setUpdateUIState(UPDATE_UI_READY);
    }
    KsdpHDiscovery* discovery = m_document != nullptr ? m_document->getDiscovery() : nullptr;
    if (discovery != nullptr) {
        // This method runs again for another archive. Without the disconnect a second connection
        // would be added, and one found rack would be reported twice.
        disconnect(discovery, &KsdpHDiscovery::foundServSignal, this, &FirmUpdateUI::onKsdpFoundDevice);
        disconnect(discovery, &KsdpHDiscovery::lostServSignal, this, &FirmUpdateUI::onKsdpLostDevice);
        connect(discovery, &KsdpHDiscovery::foundServSignal, this, &FirmUpdateUI::onKsdpFoundDevice,
                Qt::QueuedConnection);
        connect(discovery, &KsdpHDiscovery::lostServSignal, this, &FirmUpdateUI::onKsdpLostDevice,
                Qt::QueuedConnection);
    }
    return result;
}

// Looks the interface up again by the stored MAC and IPv4 address, so one that has gone or changed
// its address since initialize is noticed before connections are tried.
bool FirmUpdateUI::hostInterfaceValid()
{
    if (m_document == nullptr)
        return false;
    HNetInfo info;
    if (klib_failed(m_document->getNetInfo(info, m_netInfo.mac, m_netInfo.ipv4)))
        return false;
    return NetworkInterface::isValidInterface(info);
}

// Makes a row for a rack in the discovery table if its model name maps to the archive's device
// type. QMap runs in key order, so on an empty list the identifiers 0, 1, 2 follow the sorted
// discovery keys. When no row can be made the loop stops with a failure, and the rows already
// added stay.
kerr_t FirmUpdateUI::addAllDeviceObject(u32 fileDeviceType)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    QMap<QString, HServInfo> table;
    (void)m_document->getServInfoMap(table);
    (void)m_document->getCurrentNetInfo(m_netInfo);
    for (const HServInfo& info : table) {
        const QByteArray model = info.modelName.toUtf8();
        if (static_cast<u32>(Hlvd::getModelType(model.constData())) != fileDeviceType)
            continue;
        if (addNewDeviceObject(info) == nullptr)
            return KLIB_E_FAIL_S32;
    }
    return 0;
}

// Creates the row and wires its signals but does not put it into m_rows; addNewDeviceObject does
// that. The row receives m_netInfo.ipv4 as the host's address, so callers refresh m_netInfo before
// they come here.
DeviceObject* FirmUpdateUI::createNewDeviceObject(u32 id, u32 fileDeviceType, const HServInfo& info)
{
    auto* row = new (std::nothrow) DeviceObject(id, fileDeviceType);
    if (row == nullptr)
        return nullptr;
    row->initialize(info.key, info.modelName, info.unitId, info.port, info.ipv4, m_netInfo.ipv4);
    (void)row->createScpClient(); // a row without a link fails its connect, which marks it in error
    connect(row, &DeviceObject::updateStateChanged, this, &FirmUpdateUI::updateUpdateButton);
    connect(row, &DeviceObject::connectedDeviceObj, this, &FirmUpdateUI::onConnectedDeviceObj);
    connect(row, &DeviceObject::disconnectedDeviceObj, this, &FirmUpdateUI::onDisconnectedDeviceObj);
    connect(row, &DeviceObject::receiveFWUpdatemode, this, &FirmUpdateUI::onReceiveFWUpdatemode);
    connect(row, &DeviceObject::receiveFWUpdatemodeChanged, this, &FirmUpdateUI::onReceiveFWUpdatemodeChanged);
    connect(row, &DeviceObject::timeoutFWUpdatemodeReceive, this, &FirmUpdateUI::onTimeoutFWUpdatemodeReceive);
    connect(row, &DeviceObject::orvikUpdateFailedByNfa, this, &FirmUpdateUI::onTimerOrvikUpdateFailed);
    return row;
}

DeviceObject* FirmUpdateUI::addNewDeviceObject(const HServInfo& info)
{
    const s32 id = lowestFreeId();
    if (id < 0) {
        log("[ERROR] no free row for %s", info.key.toUtf8().constData());
        return nullptr;
    }
    DeviceObject* row = createNewDeviceObject(static_cast<u32>(id), m_fileDeviceType, info);
    if (row == nullptr)
        return nullptr;
    // Finds the first row with a higher identifier and inserts before it. With rows 0, 1 and 3
    // present, a new row 2 goes to position 2 and row 3 moves to position 3.
    int position = 0;
    while (position < m_rows.size() && m_rows[position]->getID() < static_cast<u32>(id))
        ++position;
    m_rows.insert(position, row);
    return row;
}

// Starts a connection or a renewed analysis where one is needed; the outcome arrives later by
// signals. Rows already connected are passed over unless their key is in reanalyse. A row that
// cannot start is marked in error, and the loop goes on with the next.
kerr_t FirmUpdateUI::connectAllDeviceObj(const QVector<QString>& reanalyse)
{
    // Set before the first connection, because onReceiveFWUpdatemodeChanged and
    // finishAnalysisIfReady act only in this state.
    setUpdateUIState(UPDATE_UI_DEVICE_ANALYZING);
    u32 count = 0;
    u32 failures = 0;
    // Works on a copy of the list: marking a row in error can end the analysis and lead to
    // tryUpdateReady, which adds and removes rows, and that must not disturb the iteration.
    for (DeviceObject* row : QVector<DeviceObject*>(m_rows)) {
        if (row->isConnectedScp()) {
            if (!reanalyse.contains(row->getServiceName())) {
                log("SCP connection is already established");
                continue;
            }
            const kerr_t result = reanalyseModel(row);
            if (klib_failed(result))
                failures |= static_cast<u32>(result);
            else
                ++count;
            continue;
        }
        const u16 unit = row->getUnitID();
        // Unit numbers start at 1 while the document counts from 0, so unit 3 is index 2 there and
        // unit 0 has no entry. The document's connection is closed before the row opens its own.
        // The unit is noted once, and only if the disconnect worked, so that
        // connectAllRemoConDevices can give it back.
        if (m_document != nullptr && unit >= 1 && m_document->isConnected(unit - 1u)) {
            if (!klib_failed(m_document->disconnectDev(unit - 1u)) && !m_releasedUnits.contains(unit))
                m_releasedUnits.append(unit);
        }
        const kerr_t result = row->connectScp();
        if (klib_failed(result)) {
            failures |= static_cast<u32>(result);
            (void)deviceErr(row); // marking the row is all that is left to do
        } else {
            ++count;
        }
    }
    // Nothing was started, so no signal would come to end the analysing state. This happens, for
    // instance, when all rows are connected and none has to be analysed again.
    if (count == 0)
        setUpdateUIState(UPDATE_UI_READY);
    // The low byte counts the rows started and the failure codes are ORed over it: three starts
    // without a failure give 3.
    return static_cast<kerr_t>((count & 0xffu) | failures);
}

kerr_t FirmUpdateUI::reanalyseModel(DeviceObject* row)
{
    // The failed attempt's engine row has ended: the rack is asked again from the start, on a
    // new engine row (which closes the old one's connection), as a newly connected rack is.
    log("re-analysing the rack of row %d", static_cast<int>(row->getID()));
    (void)row->setDeviceState_model(DeviceObject::DEVICESTATE_ANALYZING); // fails only without widgets
    // A rack without an update mode is read at once. For the others the question is only the first
    // step: the reading starts in onReceiveFWUpdatemodeChanged when the mode is reported as on.
    if (!row->hasUpdateMode())
        return startGettingModelInfo(row); // a failure marks the row itself
    const kerr_t asked = row->sendAskUpdatemode();
    if (klib_failed(asked))
        (void)deviceErr_model(row); // marking the row is all that is left to do
    return asked;
}

// Gives the connected row its widgets, fits the scroll area to the grown frame and then tries to
// start the module search. The search begins only when no other row is still waiting for its
// connection, so in a group it is the last one to connect that sets it off.
kerr_t FirmUpdateUI::onConnectedDeviceObj(uint id)
{
    DeviceObject* row = findRowById(id);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    log("device is connected : deviceID = %d", static_cast<int>(id));
    (void)row->constructDeviceInfoWidgets(m_form.m_DeviceObjframe); // fails only for a row whose widgets exist already
    // The scroll area measures its widget only when it is set.
    QWidget* content = m_form.m_scrollArea->takeWidget();
    // takeWidget hands the ownership to this method until setWidget returns it, so there must be
    // no way out between the two. The width only grows, while the height follows the frame.
    if (content != nullptr) {
        content->resize(std::max(content->width(), m_form.m_DeviceObjframe->width()),
                        m_form.m_DeviceObjframe->height());
        m_form.m_scrollArea->setWidget(content);
    }
    row->setOrvikProgressMax(m_moduleImageSize);
    return tryStartSearchingOrvikDevices();
}

// Handles both stages of a lost link. While the row still counts as connected it is asked to
// disconnect; once it no longer does, it is removed.
kerr_t FirmUpdateUI::onDisconnectedDeviceObj(uint id)
{
    DeviceObject* row = findRowById(id);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    // The engines report on a half under way themselves: its update ports are not this link.
    if (row->isConnectedScp())
        return row->disconnectDevice();
    removeRow(row, true);
    // The row just removed may have been the last one the others were waiting for, so the search
    // is tried again.
    return tryStartSearchingOrvikDevices();
}

// A row with a disconnected half does not hold up the others, and an empty list counts as
// connected.
bool FirmUpdateUI::allDevicesAreScpConnected() const
{
    for (const DeviceObject* row : m_rows)
        if (!row->isConnectedScp() && !hasDisconnectedHalf(row))
            return false;
    return true;
}

kerr_t FirmUpdateUI::tryStartSearchingOrvikDevices()
{
    // Not an error: some row is still connecting, and its own connected or disconnected signal
    // brings control back here.
    if (!allDevicesAreScpConnected())
        return 0;
    log("All MFU are ready. Start ORVIK search");
    // One search serves all rows. The updater's answers come through queued signals, so the rows
    // below have been put into analysis before an answer is handled.
    if (klib_failed(requestModuleSearch()))
        return KLIB_E_FAIL_S32;
    for (DeviceObject* row : m_rows) {
        if (hasDisconnectedHalf(row))
            continue;
        // One half still at NONE sends both halves into analysis. Rows with neither half at NONE
        // keep their results, so connecting one more rack does not reset them.
        if (row->getDeviceState_model() == DeviceObject::DEVICESTATE_NONE ||
            row->getDeviceState_orvik() == DeviceObject::DEVICESTATE_NONE) {
            // fails only without the row's widgets, which then show nothing
            (void)row->setDeviceState_model(DeviceObject::DEVICESTATE_ANALYZING);
            // fails only without the row's widgets, which then show nothing
            (void)row->setDeviceState_orvik(DeviceObject::DEVICESTATE_ANALYZING);
        }
    }
    return 0;
}

// Asks the module updater for its device list. It needs the server started by initTftpServer. If
// it is not ready or the request fails, the module halves of all rows are marked in error, as no
// answer would come for them.
kerr_t FirmUpdateUI::requestModuleSearch()
{
    if (!m_moduleServerReady || !m_moduleUpdater) {
        log("[ERROR] NFA has not initialized!");
        deviceErr_orvikAll();
        return KLIB_E_FAIL_S32;
    }
    if (klib_failed(m_moduleUpdater->reqDeviceList())) {
        log("[ERROR] Nfu reqDeviceList Error!");
        deviceErr_orvikAll();
        return KLIB_E_FAIL_S32;
    }
    return 0;
}

// Fills in the module half of one row. The device name is the key for the updater's queries, and
// the row must have been reported by the module updater first. The software and manufacturing
// versions must both be readable; if either fails, the half is marked in error and nothing is
// displayed.
kerr_t FirmUpdateUI::setupOrvikDeviceListInfo(DeviceObject* row)
{
    if (!row->isFoundByNfa())
        return KLIB_E_FAIL_S32;
    const QByteArray name = row->getDeviceName().toUtf8().left(255);
    log("setupOrvikList %d : Device Name is %s", static_cast<int>(row->getID()), name.constData());
    T_VERSION software{};
    T_VERSION manfSoftware{};
    u32 result = m_moduleUpdater->getDeviceVersion(name.constData(), &software, VERSIONCAT_ORVIK_SOFTWARE);
    if (!klib_failed(result))
        result = m_moduleUpdater->getDeviceVersion(name.constData(), &manfSoftware, VERSIONCAT_MANF_SOFTWARE);
    if (klib_failed(result)) {
        log("!!! getTargetDeviceVersion Err : id %d", static_cast<int>(row->getID()));
        (void)deviceErr_orvik(row); // marking the row is all that is left to do
        return static_cast<kerr_t>(result | 1u);
    }
    // the row logs a state change it refuses
    (void)row->dispVersionInfo_orvik(convertDispOrvikVerFromDeviceVer(software, manfSoftware),
                                     m_moduleUpdater->getFileVersionIsNewer(name.constData()));
    // Only an update state of 0 lets the module half finish as ready. With another value the
    // versions are still shown, but the half ends in error.
    if (m_moduleUpdater->getDeviceUpdateState(name.constData()) == 0)
        (void)row->finishedAnalyzing_orvik(true); // fails only without the row's widgets, which then show nothing
    else
        (void)deviceErr_orvik(row); // marking the row is all that is left to do
    return 0;
}

// Starts the reading of the racks' versions. Disconnected rack halves are left out, and those
// already READY are not read again. A rack with an update mode is asked for it first, while one
// without goes straight to startGettingModelInfo.
kerr_t FirmUpdateUI::startDeviceSetup_model_all()
{
    u32 count = 0;
    u32 all = 0;
    for (DeviceObject* row : QVector<DeviceObject*>(m_rows)) {
        if (isDisconnected(row->getDeviceState_model()))
            continue;
        kerr_t result = 0;
        if (row->getDeviceState_model() == DeviceObject::DEVICESTATE_READY)
            result = 0;
        else if (row->hasUpdateMode())
            result = row->sendAskUpdatemode();
        else
            result = startGettingModelInfo(row);
        if (!klib_failed(static_cast<kerr_t>(all)))
            ++count;
        all |= static_cast<u32>(result);
    }
    return static_cast<kerr_t>((count & 0xffu) | all);
}

// Has the rack updater read the rack, using the row's identifier as the engine's row number. A
// missing engine counts as a failure. The row is marked in error here, so callers need not do it
// again.
kerr_t FirmUpdateUI::startGettingModelInfo(DeviceObject* row)
{
    const QByteArray address = row->getIPAddress().toUtf8();
    const s32 result =
        m_rackUpdater ? m_rackUpdater->startSetupModule_model(row->getID(), address.constData()) : KLIB_E_FAIL_S32;
    if (klib_failed(result)) {
        log("[ERROR] Mfu startSetup failed: id = %d", static_cast<int>(row->getID()));
        (void)deviceErr_model(row); // marking the row is all that is left to do
    }
    return result;
}

// Takes the answer to sendAskUpdatemode. If the mode is off it is switched on. If it is already on
// it is switched off first; the reported change to off then makes onReceiveFWUpdatemodeChanged
// switch it on, and the change to on starts the reading. Either way the reading follows a fresh
// switch to on.
kerr_t FirmUpdateUI::onReceiveFWUpdatemode(uint id, bool isOn)
{
    DeviceObject* row = findRowById(id);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    if (isOn) {
        log("FirmUpdateUI : onReceiveUpdatemode : ON");
        return row->updateModeOff();
    }
    log("FirmUpdateUI : onReceiveUpdatemode : OFF");
    return row->updateModeOn();
}

kerr_t FirmUpdateUI::onReceiveFWUpdatemodeChanged(uint id, bool isOn)
{
    DeviceObject* row = findRowById(id);
    // Changes outside the analysis are not acted on. Otherwise a mode switched off after the
    // analysis would be answered here by switching it on again.
    if (row == nullptr || m_state != UPDATE_UI_DEVICE_ANALYZING)
        return KLIB_E_FAIL_S32;
    log("received  updatemode(runmode) changed %d", isOn ? 1 : 0);
    return isOn ? startGettingModelInfo(row) : row->updateModeOn();
}

// The awaited update mode did not come. Only the rack half fails, and if this was the last
// analysis outstanding, deviceErr_model also ends the analysing state.
kerr_t FirmUpdateUI::onTimeoutFWUpdatemodeReceive(uint id)
{
    DeviceObject* row = findRowById(id);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    log("!!! Timeout : receive updateMode On");
    return deviceErr_model(row);
}

// Rows without a link are left out, so a rack that failed to connect does not keep the dialog in
// analysis. With no connected row at all the answer is true.
bool FirmUpdateUI::isReadyDevObjects() const
{
    for (const DeviceObject* row : m_rows) {
        if (!row->isConnectedScp())
            continue;
        if (!row->canStartUpdate())
            return false;
    }
    return true;
}

void FirmUpdateUI::finishAnalysisIfReady()
{
    if (m_state != UPDATE_UI_DEVICE_ANALYZING || !isReadyDevObjects())
        return;
    if (m_rackUpdater)
        (void)m_rackUpdater->onFinishedAnalyzing(); // only ends the engine's analysing phase
    // Must come before tryUpdateReady, which does nothing outside READY. That call may lead
    // straight back to DEVICE_ANALYZING when racks were found, or rack halves noted as failed, in
    // the meantime.
    setUpdateUIState(UPDATE_UI_READY);
    (void)tryUpdateReady(); // it only enables the update button when a row is ready
}

// Reads a fresh copy of the discovery table and also refreshes m_netInfo, which a new row takes
// its host address from. A key no longer in the table gives a default entry; addFoundDevice
// recognises it by its empty key.
HServInfo FirmUpdateUI::getHServInfo(const QString& key)
{
    QMap<QString, HServInfo> table;
    if (m_document != nullptr)
        (void)m_document->getServInfoMap(table);
    (void)(m_document != nullptr ? m_document->getCurrentNetInfo(m_netInfo) : 0);
    return table.value(key);
}

// During an analysis or an update the key is only noted, once, and tryUpdateReady deals with it
// later. Without an archive it is dropped, because setupDeviceList reads the whole discovery table
// anyway.
kerr_t FirmUpdateUI::onKsdpFoundDevice(QString key)
{
    switch (m_state) {
    case UPDATE_UI_DEVICE_ANALYZING:
    case UPDATE_UI_UPDATING:
        if (!m_foundList.contains(key))
            m_foundList.append(key);
        return 0;
    case UPDATE_UI_READY:
        if (addFoundDevice(key))
            (void)connectAllDeviceObj();
        return 0;
    default:
        return 0;
    }
}

// Adds a row for a new rack or prepares a known one for another connection. The answer true means
// that the caller still has to call connectAllDeviceObj, which lets tryUpdateReady handle several
// racks in one pass.
bool FirmUpdateUI::addFoundDevice(const QString& key)
{
    const QByteArray keyText = key.toUtf8();
    const HServInfo info = getHServInfo(key);
    bool wantsConnection = false;
    DeviceObject* row = findRowByKey(key);
    if (row != nullptr) {
        log("Device Re-Found : %s", keyText.constData());
        // A row that still has its link only gets its alive flag set. For the others both halves
        // go back to NONE, which makes tryStartSearchingOrvikDevices analyse them again. The
        // address is set before the client is created, since the rack may have come back with
        // another one.
        if (!row->isConnectedScp()) {
            // fails only without the row's widgets, which then show nothing
            (void)row->setDeviceState_model(DeviceObject::DEVICESTATE_NONE);
            // fails only without the row's widgets, which then show nothing
            (void)row->setDeviceState_orvik(DeviceObject::DEVICESTATE_NONE);
            if (klib_failed(row->setIPAddress(info.ipv4)))
                return false;
            (void)row->createScpClient(); // a row without a link fails its connect, which marks it in error
            wantsConnection = true;
        }
    } else {
        log("Device Found New : %s", keyText.constData());
        const QByteArray model = info.modelName.toUtf8();
        // An empty key means the rack has left the discovery table since it was reported. Racks of
        // another device type are passed over without a message.
        if (!info.key.isEmpty() && static_cast<u32>(Hlvd::getModelType(model.constData())) == m_fileDeviceType) {
            showMessage(MsgFoundNewDevice);
            row = addNewDeviceObject(info);
            wantsConnection = row != nullptr;
        }
    }
    if (row != nullptr)
        row->setKsdpAlive(true);
    return wantsConnection;
}

// Counterpart of onKsdpFoundDevice: a loss during an analysis or an update is noted once and
// handled when the dialog is ready again.
kerr_t FirmUpdateUI::onKsdpLostDevice(QString key)
{
    kerr_t result = 0;
    switch (m_state) {
    case UPDATE_UI_DEVICE_ANALYZING:
    case UPDATE_UI_UPDATING:
        if (!m_lostList.contains(key))
            m_lostList.append(key);
        break;
    case UPDATE_UI_READY:
        result = removeLostDevice(key);
        break;
    default:
        break;
    }
    // The row is looked up by key after the switch, because removeLostDevice may have deleted it.
    // A row whose loss was only noted is marked as not alive straight away.
    if (DeviceObject* row = findRowByKey(key))
        row->setKsdpAlive(false);
    return result;
}

kerr_t FirmUpdateUI::removeLostDevice(const QString& key)
{
    // The rack is gone, so tryUpdateReady must not count it among those to analyse or search
    // again.
    m_modelFailedList.removeAll(key);
    m_moduleFailedList.removeAll(key);
    DeviceObject* row = findRowByKey(key);
    if (row == nullptr)
        return KLIB_E_FAIL_S32;
    log("Device Lost : %s", key.toUtf8().constData());
    // Halves shown as updating are failed before the link is closed. If one of them is under way,
    // this goes through updateEnd_model or updateEnd_orvik.
    if (row->getDeviceState_model() == DeviceObject::DEVICESTATE_UPDATING)
        (void)deviceErr_model(row); // marking the row is all that is left to do
    if (row->getDeviceState_orvik() == DeviceObject::DEVICESTATE_UPDATING)
        (void)deviceErr_orvik(row); // marking the row is all that is left to do
    // With the link still open the row stays in the list for now; onDisconnectedDeviceObj removes
    // it once the link is down. Without a link there is no such signal to wait for, so the row is
    // removed here.
    if (row->isConnectedScp())
        return row->disconnectDevice();
    removeRow(row, false);
    return 0;
}

// Works off what was noted while the dialog was busy: lost racks first, then failed halves, then
// found racks. Handling losses first frees their identifiers for the racks found. If a rack was
// added or has to be analysed again, one connectAllDeviceObj pass does both.
kerr_t FirmUpdateUI::tryUpdateReady()
{
    if (m_state != UPDATE_UI_READY)
        return 0;
    // Moved into a local first, so that a key noted during the loop goes into the emptied member
    // and waits for the next time. The lists of failed racks and found racks are treated the same
    // way.
    const QVector<QString> lost = std::move(m_lostList);
    m_lostList.clear();
    for (const QString& key : lost)
        (void)removeLostDevice(key); // a row gone already has nothing to close
    int modelFailed = 0;
    const QVector<QString> modelFailedKeys = std::move(m_modelFailedList);
    m_modelFailedList.clear();
    // Counts only keys that still have a row. If three racks failed and one of them was lost as
    // well, two are left to analyse.
    for (const QString& key : modelFailedKeys)
        if (findRowByKey(key) != nullptr)
            ++modelFailed;
    int moduleFailed = 0;
    for (const QString& key : m_moduleFailedList) {
        if (DeviceObject* row = findRowByKey(key)) {
            // setupOrvikDeviceListInfo refuses the row until this flag is set again, so old search
            // results are not used for it.
            row->setFoundByNfa(false);
            ++moduleFailed;
        }
    }
    m_moduleFailedList.clear();
    int found = 0;
    const QVector<QString> foundKeys = std::move(m_foundList);
    m_foundList.clear();
    for (const QString& key : foundKeys) {
        log("/////////////  try Ready foundDevice : %s  /////////////////", key.toUtf8().constData());
        if (addFoundDevice(key))
            ++found;
    }
    if (found > 0 || modelFailed > 0)
        return connectAllDeviceObj(modelFailedKeys);
    // Only modules failed, so the links to the racks can stay and a new module search is enough.
    if (moduleFailed > 0) {
        log("NO Model. So start from ORVIK search");
        return requestModuleSearch();
    }
    return 0;
}

// Gives the document back the connections taken in connectAllDeviceObj. A unit leaves the list
// only after its connection was made. The first failure ends the loop, and that unit and those
// behind it stay listed for a later call.
kerr_t FirmUpdateUI::connectAllRemoConDevices()
{
    while (!m_releasedUnits.isEmpty()) {
        const u16 unit = m_releasedUnits.front();
        const kerr_t result = m_document != nullptr ? m_document->connectDev(unit - 1u, false) : KLIB_E_FAIL_S32;
        if (klib_failed(result))
            return result;
        m_releasedUnits.removeFirst();
    }
    return 0;
}

// Marks the rack half as failed in the way its present state calls for. A half under way is ended
// through updateEnd_model; that test comes first, because a half merely waiting for its turn is
// also in the UPDATING state and must not end the one that is running. States not listed, such as
// DISCONNECTED, are left as they are.
kerr_t FirmUpdateUI::deviceErr_model(DeviceObject* row)
{
    log("[ERROR] Device Error : MODEL");
    if (isRunning(row, Half::Model))
        return updateEnd_model(row, false);
    switch (row->getDeviceState_model()) {
    case DeviceObject::DEVICESTATE_NONE:
    case DeviceObject::DEVICESTATE_READY:
    case DeviceObject::DEVICESTATE_UPDATED:
        return row->dispVersionError_model();
    case DeviceObject::DEVICESTATE_ANALYZING:
        (void)row->finishedAnalyzing_model(false); // fails only without the row's widgets, which then show nothing
        // The last outstanding analysis may end here.
        finishAnalysisIfReady();
        return 0;
    case DeviceObject::DEVICESTATE_UPDATING:
        // Not under way (waiting): failed, and the half under way goes on.
        return row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_FAILED);
    default:
        return 0;
    }
}

// Module counterpart of deviceErr_model, again with the running half tested first.
kerr_t FirmUpdateUI::deviceErr_orvik(DeviceObject* row)
{
    log("[ERROR] Device Error : ORVIK");
    if (isRunning(row, Half::Orvik))
        return updateEnd_orvik(row, false);
    switch (row->getDeviceState_orvik()) {
    case DeviceObject::DEVICESTATE_NONE:
    case DeviceObject::DEVICESTATE_READY:
    case DeviceObject::DEVICESTATE_UPDATED:
        return row->dispVersionError_orvik();
    case DeviceObject::DEVICESTATE_ANALYZING:
        return row->finishedAnalyzing_orvik(false);
    case DeviceObject::DEVICESTATE_UPDATING:
        // A half that already has its result keeps it, so an error reported for all modules does
        // not turn a finished update into a failed one.
        if (row->isUpdateFailed_orvik() || row->isSuccess_orvik())
            return 0;
        return row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_FAILED);
    default:
        return 0;
    }
}

// Fails both halves. Only the module half's result is returned.
kerr_t FirmUpdateUI::deviceErr(DeviceObject* row)
{
    (void)deviceErr_model(row); // marking the row is all that is left to do
    return deviceErr_orvik(row);
}

kerr_t FirmUpdateUI::deviceErr_orvikAll()
{
    // Uses a copy of the list because ending a running module half goes on into the update run
    // while this loop is still busy.
    for (DeviceObject* row : QVector<DeviceObject*>(m_rows))
        (void)deviceErr_orvik(row); // marking the row is all that is left to do
    return 0;
}
