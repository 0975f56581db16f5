/*
 * Turns requests for the 24 slots, the host interface and the project file into calls on the
 * racks, connections, discovery and file manager that the document owns. Construction only builds
 * these parts and wires the discovery's signals; init must follow to read the preferences and
 * start browsing. Calls on a slot fetch its rack or connection through getRackObject or
 * getCommObject, whose null result covers both a bad slot number and an object that could not be
 * allocated. A connection works on its rack, so wherever both are taken down the connection goes
 * first and the unmount or deletion follows.
 */
#include "device/connection/DevComm.h"

#include "app/HlvdObject.h"

#include "app/DevStateAddresses.h"
#include "app/FileManager.h"
#include "app/HlvdPrefs.h"
#include "app/RackObject.h"

#include "device/discovery/KsdpHDiscovery.h"
#include "rackmodel/ModelTable.h"
#include "device/netif/NetworkInterface.h"

#include <QCoreApplication>
#include <new>

namespace Hlvd {

namespace {

// init reads these two preferences and aboutToQuit writes them back, so a renamed key loses the
// value already stored under the old one.
const QString kPrefMacAddr = QStringLiteral("MACAddr");
const QString kPrefDefaultDir = QStringLiteral("DefaultDir");

} // namespace

HlvdObject::HlvdObject(QObject* parent) : QObject(parent), m_pendingTimer(this)
{
    // Allocation does not throw: a rack that cannot be made leaves a null entry, and calls on that
    // slot then answer KLIB_E_FAIL or model 0.
    for (u32 slot = 0; slot < kNumUnit; ++slot)
        m_racks[slot].reset(new (std::nothrow) RackObject(slot));
    m_discovery.reset(new (std::nothrow) KsdpHDiscovery(this));
    if (m_discovery) {
        // Queued, so the slot runs later from the event loop and not inside the discovery's own
        // emit; the same holds for lost racks, whose handling may delete a connection and wait for
        // its thread.
        connect(m_discovery.get(), &KsdpHDiscovery::foundServSignal, this, &HlvdObject::foundServSlot,
                Qt::QueuedConnection);
        connect(m_discovery.get(), &KsdpHDiscovery::lostServSignal, this, &HlvdObject::lostServSlot,
                Qt::QueuedConnection);
    }
    connect(&m_pendingTimer, &QTimer::timeout, this, &HlvdObject::onPendingTimerTimeout);
    // One timeout per start, and each announcement starts the wait afresh: racks announced at 0 ms
    // and 600 ms are handled together at about 1600 ms.
    m_pendingTimer.setSingleShot(true);
    m_fileManager.reset(new (std::nothrow) FileManager(*this, this));
}

HlvdObject::~HlvdObject()
{
    // The file manager holds a reference to this document and goes while the rest is still whole.
    // Discovery follows, so no rack is announced during the close-down. Connections go before
    // racks because addDevice gave each one a pointer to its rack.
    m_fileManager.reset();
    if (m_discovery) {
        disconnect(m_discovery.get(), nullptr, this, nullptr);
        m_discovery.reset();
    }
    // Close-down: both always answer 0.
    (void)removeAllComm();
    (void)removeAllDev();
}

// Call once the receiver of requestNetworkSetup is connected, or the request for an interface is
// lost. The result is 0 even when no browse starts.
kerr_t HlvdObject::init()
{
    const QString folder = getGlobalPrefs()->getValue(kPrefDefaultDir).toString();
    const QString mac = getGlobalPrefs()->getValue(kPrefMacAddr).toString();
    // A folder that is gone leaves the file manager's own.
    if (m_fileManager)
        (void)m_fileManager->setCurrentWorkingDirectory(folder);
    m_netInfo = NetworkInterface::getNetInfo(mac, QString());
    // An empty mac is the mark for "no interface chosen"; resetObject tests the same field before
    // it browses.
    if (!NetworkInterface::isValidInterface(m_netInfo))
        m_netInfo.mac.clear();
    if (m_netInfo.mac.isEmpty())
        emit requestNetworkSetup(false);
    // A browse that does not start finds no rack; the program still starts and the user can
    // choose the interface again.
    else if (m_discovery)
        (void)m_discovery->startBrowse(m_netInfo.mac, m_netInfo.ipv4, m_netInfo.netmask);
    return 0;
}

QList<HNetInfo> HlvdObject::getNetInfoList() const
{
    return NetworkInterface::getNetInfoList();
}

kerr_t HlvdObject::getNetInfo(HNetInfo& out, const QString& mac, const QString& ip) const
{
    out = NetworkInterface::getNetInfo(mac, ip);
    return 0;
}

kerr_t HlvdObject::getCurrentNetInfo(HNetInfo& out) const
{
    out = m_netInfo;
    return 0;
}

kerr_t HlvdObject::setCurrentNetInfo(const HNetInfo& info, bool confirm)
{
    return setCurrentNetInfo(info.mac, info.ipv4, confirm);
}

kerr_t HlvdObject::setCurrentNetInfo(const QString& mac, const QString& ip, bool confirm)
{
    // Both mac and address must match to skip the reset, so the same adapter with a new address
    // still empties the project and browses again.
    if (m_netInfo.mac == mac && m_netInfo.ipv4 == ip)
        return 0;
    if (confirm && !isAllRackEmpty()) {
        // Answering No gives 0 and goes on to the reset; Cancel or a failed save is negative and
        // returns before m_netInfo changes.
        const kerr_t answer = confirmAndSaveFileForNetworkChange();
        if (answer < 0)
            return answer;
    }
    m_netInfo = NetworkInterface::getNetInfo(mac, ip);
    return resetObject();
}

u32 HlvdObject::getNumUnit() const
{
    return kNumUnit;
}

// Mounting type 3 over type 5 signals (slot, 0) and then (slot, 3), so listeners see the old model
// go before the new one comes. The last signal reads the model back from the rack, so after a
// refusal or failure it reports what is really mounted, not what was asked for.
kerr_t HlvdObject::mount(u32 slot, int modelType)
{
    kerr_t result = KLIB_E_FAIL_S32;
    if (hasTargetDevice(slot)) {
        emitMountChanged(slot);
    } else {
        RackObject* rack = getRackObject(slot);
        if (rack != nullptr && rack->getModelType() != 0) {
            (void)rack->mount(0); // unmounting always answers 0
            emit mountChanged(slot, 0);
        }
        if (rack != nullptr)
            result = rack->mount(modelType);
        emitMountChanged(slot);
    }
    (void)setSlotState(slot); // an empty slot has no memory to hold its state
    return result;
}

int HlvdObject::getMountModelType(u32 slot) const
{
    const RackObject* rack = getRackObject(slot);
    return rack != nullptr ? rack->getModelType() : 0;
}

bool HlvdObject::isConnected(u32 slot) const
{
    DevComm* comm = getCommObject(slot);
    return comm != nullptr && comm->isConnected();
}

kerr_t HlvdObject::setSlotState(u32 slot)
{
    const KVariant value(hasTargetDevice(slot) ? 2 : 1);
    return setParam(slot, kSlotStateAddress, value, kUserContext);
}

kerr_t HlvdObject::setDeviceNum(u32 slot)
{
    // Waiting racks count too: one served and two waiting give 3.
    const KVariant value(static_cast<int>(targetList(slot).size()));
    return setParam(slot, kDeviceNumAddress, value, kUserContext);
}

// True as soon as the slot owns a connection object, even while that is not yet connected;
// isConnected asks the connection itself.
bool HlvdObject::hasTargetDevice(u32 slot) const
{
    return getCommObject(slot) != nullptr;
}

// A negative answer to the prompt returns before the rack's memory is touched. Otherwise the
// result is that of the second write, which only places the request and does not wait for a
// connection.
kerr_t HlvdObject::connectDev(u32 slot, bool confirm)
{
    if (confirm) {
        const kerr_t answer = confirmAndSaveFileForConnectDev();
        if (answer < 0)
            return answer;
    }
    // 0 first: a request that was never reset is seen again.
    (void)setParam(slot, kConnectReqAddress, KVariant(0), kUserContext);
    return setParam(slot, kConnectReqAddress, KVariant(1), kUserContext);
}

kerr_t HlvdObject::disconnectDev(u32 slot)
{
    return setParam(slot, kDisconnectReqAddress, KVariant(1), kUserContext);
}

kerr_t HlvdObject::getDevInfo(u32 slot, HDevInfo& out)
{
    const RackObject* rack = getRackObject(slot);
    return rack != nullptr ? rack->getDevInfo(out) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::setParam(u32 slot, const QString& address, const KVariant& value, u32 context)
{
    RackObject* rack = getRackObject(slot);
    return rack != nullptr ? rack->setParam(address, value, context) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::setParamDirect(u32 slot, const QString& address, const KVariant& value, u32 context)
{
    RackObject* rack = getRackObject(slot);
    return rack != nullptr ? rack->setParamDirect(address, value, context) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::getParam(u32 slot, const QString& address, KVariant& out)
{
    const RackObject* rack = getRackObject(slot);
    return rack != nullptr ? rack->getParam(address, out) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::loadFile(QWidget* parent)
{
    if (!m_fileManager)
        return KLIB_E_FAIL_S32;
    // Edits do not mark the project: any mounted model is offered for saving. The answer is the
    // flag before.
    (void)m_fileManager->setDocumentDirty(!isAllRackEmpty());
    return m_fileManager->loadFile(parent);
}

kerr_t HlvdObject::saveAsFile(QWidget* parent)
{
    return m_fileManager ? m_fileManager->saveAsFile(parent) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::aboutToQuit(QWidget* parent)
{
    // Only the file manager can tell whether unsaved settings may go; without one quitting is
    // refused.
    kerr_t result = KLIB_E_FAIL_S32;
    if (m_fileManager) {
        (void)m_fileManager->setDocumentDirty(!isAllRackEmpty()); // the flag before
        // The working folder is read after this call, since a save made in it can move the folder.
        // It is stored even when the user cancels quitting.
        const bool mayClose = m_fileManager->aboutToClose(parent);
        (void)getGlobalPrefs()->setValue(kPrefDefaultDir, m_fileManager->getCurrentWorkingDirectory()); // always 0
        if (mayClose)
            result = 0;
    }
    (void)getGlobalPrefs()->setValue(kPrefMacAddr, m_netInfo.mac); // always 0
    return result;
}

// Not a plain query: it can show the save prompt, write a project and store preferences.
bool HlvdObject::canQuit()
{
    return aboutToQuit(nullptr) >= 0;
}

kerr_t HlvdObject::quitApp()
{
    if (!canQuit())
        return KLIB_E_FAIL_S32;
    // Only asks the event loop to end; the code after this call still runs, and the document is
    // still alive when it returns.
    QCoreApplication::exit(0);
    return 0;
}

IHDev* HlvdObject::getIHDev(u32 slot) const
{
    return getRackObject(slot);
}

kerr_t HlvdObject::getServInfoMap(QMap<QString, HServInfo>& out) const
{
    return m_discovery ? m_discovery->getServInfoMap(out) : KLIB_E_FAIL_S32;
}

const char* HlvdObject::getModelTypeName(int modelType)
{
    return getMountName(modelType);
}

// Browses on the given interface without making it the current one: m_netInfo stays, and a later
// resetObject goes back to that.
kerr_t HlvdObject::startDiscovery(const HNetInfo& info)
{
    return m_discovery ? m_discovery->startBrowse(info.mac, info.ipv4, info.netmask) : KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::stopDiscovery()
{
    return m_discovery ? m_discovery->stopBrowse() : KLIB_E_FAIL_S32;
}

// The order matters. Browsing stops and the target lists are cleared first, so that no known rack
// can reclaim a slot being emptied. In each slot removeDevice comes before the unmount, because it
// writes the disconnect request into the memory of the mounted model.
kerr_t HlvdObject::resetObject()
{
    // Emptying always answers 0 (stopping, forgetting, removing, unmounting).
    if (m_discovery)
        (void)m_discovery->stopBrowse();
    (void)resetAllTargetDeviceList();
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        (void)removeDevice(slot);
        if (m_racks[slot])
            (void)m_racks[slot]->mount(0);
        emitMountChanged(slot);
    }
    (void)removeAllComm();
    // A browse that does not start finds no rack; the user can choose the interface again.
    if (!m_netInfo.mac.isEmpty() && m_discovery)
        (void)m_discovery->startBrowse(m_netInfo.mac, m_netInfo.ipv4, m_netInfo.netmask);
    return 0;
}

bool HlvdObject::isAllRackEmpty() const
{
    for (const std::unique_ptr<RackObject>& rack : m_racks) {
        if (rack && rack->getModelType() != 0)
            return false;
    }
    return true;
}

kerr_t HlvdObject::resetAllTargetDeviceList()
{
    // The timer may still be running; its handler returns at once when it finds this list empty.
    m_pending.clear();
    for (QStringList& list : m_targets)
        list.clear();
    return 0;
}

kerr_t HlvdObject::unmountAllRackExceptRealDevice()
{
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        if (!hasTargetDevice(slot))
            (void)mount(slot, 0); // unmounting a slot without connection always succeeds
    }
    return 0;
}

// Out of range it answers KLIB_E_FAIL, yet still signals the slot with model 0.
kerr_t HlvdObject::removeDeviceAndUnmount(u32 slot)
{
    if (slot < kNumUnit)
        (void)removeDevice(slot); // always 0
    RackObject* rack = getRackObject(slot);
    const kerr_t result = rack != nullptr ? rack->mount(0) : KLIB_E_FAIL_S32;
    emitMountChanged(slot);
    return result;
}

// Goes straight to the rack: unlike mount, it neither checks for a connection nor unmounts the old
// model first, and it leaves SlotState unwritten.
kerr_t HlvdObject::mountDev(u32 slot, u32 modelType)
{
    RackObject* rack = getRackObject(slot);
    const kerr_t result = rack != nullptr ? rack->mount(static_cast<int>(modelType)) : KLIB_E_FAIL_S32;
    emitMountChanged(slot);
    return result;
}

// Slot 23 is the last valid one; 24 and above give null. The document keeps ownership.
RackObject* HlvdObject::getRackObject(u32 slot) const
{
    return slot < kNumUnit ? m_racks[slot].get() : nullptr;
}

DevComm* HlvdObject::getCommObject(u32 slot) const
{
    return slot < kNumUnit ? m_comms[slot].get() : nullptr;
}

kerr_t HlvdObject::removeAllComm()
{
    for (std::unique_ptr<DevComm>& comm : m_comms)
        comm.reset();
    return 0;
}

kerr_t HlvdObject::removeAllDev()
{
    for (std::unique_ptr<RackObject>& rack : m_racks)
        rack.reset();
    return 0;
}

QStringList HlvdObject::targetList(u32 slot) const
{
    return slot < kNumUnit ? m_targets[slot] : QStringList();
}

void HlvdObject::emitMountChanged(u32 slot)
{
    emit mountChanged(slot, getMountModelType(slot));
}

} // namespace Hlvd
