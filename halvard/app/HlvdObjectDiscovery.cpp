// The document's side of discovery: found racks wait for a quiet second, then take the slot of
// their unit id or queue behind the rack that holds it; a lost rack hands its slot on.
#include "device/connection/DevComm.h"

#include "app/HlvdObject.h"

#include "app/DevStateAddresses.h"
#include "app/RackObject.h"

#include "device/discovery/KsdpHDiscovery.h"
#include "rackmodel/ModelTable.h"

#include <QApplication>
#include <new>

namespace Hlvd {

namespace {

constexpr int kQuietMs = 1000;

// The slot of a unit id, or false for ids that name none (0, above 24).
bool slotOfUnit(u16 unitId, u32& slot)
{
    if (unitId == 0 || unitId > HlvdObject::kNumUnit)
        return false;
    slot = unitId - 1u;
    return true;
}

} // namespace

void HlvdObject::addPending(const QString& key)
{
    m_pendingTimer.start(kQuietMs);
    m_pending.append(key);
}

kerr_t HlvdObject::foundServSlot(QString key)
{
    m_pendingTimer.stop();
    addPending(key);
    return 0;
}

kerr_t HlvdObject::lostServSlot(QString key)
{
    (void)doLostDevice(key); // always 0
    m_pending.removeAll(key);
    return 0;
}

kerr_t HlvdObject::onPendingTimerTimeout()
{
    if (m_pending.isEmpty())
        return 0;
    // No rack is assigned under a running dialog, the document's own prompts included.
    if (QApplication::activeModalWidget() != nullptr) {
        m_pendingTimer.start(kQuietMs);
        return 0;
    }
    return doPendingDevices();
}

kerr_t HlvdObject::doPendingDevices()
{
    if (!m_discovery)
        return KLIB_E_FAIL_S32;
    const QStringList batch = m_pending;
    m_pending.clear();

    bool replacesSettings = false;
    for (const QString& key : batch) {
        HServInfo info;
        u32 slot = 0;
        if (m_discovery->getServInfo(key, info) < 0 || !slotOfUnit(info.unitId, slot))
            continue;
        if (getMountModelType(slot) != 0) {
            replacesSettings = true;
            break;
        }
    }
    // It cannot be cancelled: asked until No, or Yes with a successful save.
    if (replacesSettings) {
        while (confirmAndSaveFileForFoundDev() < 0) {
        }
    }
    // A rack that cannot be given its slot (unit id out of range, slot taken, no memory for its
    // model) waits or stays unserved until it is announced again.
    for (const QString& key : batch)
        (void)doFoundDevice(key);
    return 0;
}

kerr_t HlvdObject::doFoundDevice(const QString& key)
{
    HServInfo info;
    u32 slot = 0;
    if (!m_discovery || m_discovery->getServInfo(key, info) < 0 || !slotOfUnit(info.unitId, slot))
        return KLIB_E_FAIL_S32;

    QStringList& targets = m_targets[slot];
    if (!targets.isEmpty()) {
        // The first rack keeps the slot; the others wait their turn.
        if (!targets.contains(key))
            targets.append(key);
        // The slot's mirrors for display: an empty slot has no memory to hold them.
        (void)setDeviceNum(slot);
        (void)setSlotState(slot);
        return KLIB_E_FAIL_S32;
    }
    if (hasTargetDevice(slot))
        return KLIB_E_FAIL_S32;
    for (const std::unique_ptr<DevComm>& comm : m_comms) {
        if (comm && comm->key() == key)
            return KLIB_E_FAIL_S32;
    }
    const kerr_t result = addDevice(slot, info);
    if (result >= 0)
        targets.prepend(key);
    // The slot's mirrors for display: an empty slot has no memory to hold them.
    (void)setDeviceNum(slot);
    (void)setSlotState(slot);
    return result;
}

kerr_t HlvdObject::addDevice(u32 slot, const HServInfo& info)
{
    const int modelType = getModelType(info.modelName.toUtf8().constData());
    if (mount(slot, modelType) < 0)
        return KLIB_E_FAIL_S32;
    RackObject* rack = getRackObject(slot);
    if (rack == nullptr)
        return KLIB_E_FAIL_S32;
    std::unique_ptr<DevComm> comm(new (std::nothrow) DevComm(nullptr, info.key, info.ipv4, info.port, info.modelName,
                                                             static_cast<u32>(modelType), slot, m_netInfo.ipv4));
    if (!comm)
        return KLIB_E_FAIL_S32;
    (void)rack->setDevInfo(info.ipv4, info.port); // the slot has its memory: always 0 here
    if (comm->setupScp(rack, kDeviceContext) < 0)
        return KLIB_E_FAIL_S32;
    // The request that makes the new connection connect.
    // Refused (the memory is connecting already), the connection goes on as it is.
    (void)rack->setParam(kConnectReqAddress, KVariant(1), kUserContext);
    m_comms[slot] = std::move(comm);
    (void)setSlotState(slot); // a display mirror of the slot
    return 0;
}

kerr_t HlvdObject::removeDevice(u32 slot)
{
    // Removal goes on whatever the slot answers: the request, the stop and the state are best
    // effort.
    (void)disconnectDev(slot);
    if (slot < kNumUnit && m_comms[slot]) {
        std::unique_ptr<DevComm> comm = std::move(m_comms[slot]);
        (void)comm->stopDev();
        // Deleting it ends and joins the rack's connection thread.
        comm.reset();
    }
    (void)setSlotState(slot);
    return 0;
}

kerr_t HlvdObject::doLostDevice(const QString& key)
{
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        const int position = m_targets[slot].indexOf(key);
        if (position < 0)
            continue;
        if (position > 0) {
            m_targets[slot].removeAt(position);
        } else {
            QStringList waiting = m_targets[slot];
            m_targets[slot].clear();
            (void)removeDevice(slot); // always 0
            const kerr_t unmounted = m_racks[slot] ? m_racks[slot]->mount(0) : KLIB_E_FAIL_S32;
            emitMountChanged(slot);
            if (unmounted >= 0) {
                // The next rack of this unit id takes the slot after the usual quiet second.
                waiting.removeFirst();
                for (const QString& next : waiting)
                    addPending(next);
            }
        }
        // The slot's mirrors for display: an empty slot has no memory to hold them.
        (void)setDeviceNum(slot);
        (void)setSlotState(slot);
        return 0;
    }
    return 0;
}

} // namespace Hlvd
