#include "device/discovery/KsdpHDiscovery.h"

#include "device/discovery/KsdpSubscribeTask.h"
#include "device/discovery/ScpRecorder.h"

#include <chrono>
#include <thread>

namespace {

// The library's task closes the lines within one pass of its loop.
constexpr int kClearWaitMs = 1000;

} // namespace

KsdpHDiscovery::KsdpHDiscovery(QObject* parent) : QObject(parent)
{
    // The registry first, so that it is made on this (the GUI) thread and connected before the
    // subscriber can report a host.
    ScpRecorder* recorder = getStaticScpRecorder();
    connect(recorder, &ScpRecorder::foundDev, this, &KsdpHDiscovery::foundServSlot);
    connect(recorder, &ScpRecorder::lostDev, this, &KsdpHDiscovery::lostServSlot);
    // A library that did not start refuses every set-up: startBrowse reports that.
    (void)ksdp_startup();
    KsdpSubscribeTask::startup();
}

KsdpHDiscovery::~KsdpHDiscovery()
{
    KsdpSubscribeTask::cleanup();
    // Closing down: a library that is not running has nothing to clear or end.
    (void)ksdp_clear();
    ScpRecorder* recorder = getStaticScpRecorder();
    (void)recorder->unprepare(); // fails only when no browse ran: nothing to stop
    recorder->clear();
    recorder->clearLocalInterface();
    (void)ksdp_cleanup();
}

s32 KsdpHDiscovery::startBrowse(const QString& mac, const QString& ip, const QString& mask)
{
    T_KSDP_NETWORK_SETUP_PROPERTY setup = {};
    const s32 created = HlvdHostInfo::createKsdpNetworkSetup(mac, ip, mask, setup);
    if (created < 0)
        return created;
    m_setup = setup;
    ScpRecorder* recorder = getStaticScpRecorder();
    // The filter must be in place before the first host event; a set-up the library refuses
    // (one is active already) leaves the running interface's filter as it was.
    const AnnouncementFilter previous = recorder->localFilter();
    recorder->setLocalInterface(mac, ip, mask);
    (void)recorder->prepare(); // fails only while an earlier browse runs: its age timer serves this one
    s32 result = ksdp_setup(&m_setup, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClearWaitMs);
    while (result == KSDP_E_BUSY && m_clearing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = ksdp_setup(&m_setup, 1);
    }
    m_clearing = false;
    if (result < 0)
        recorder->setLocalFilter(previous);
    return result;
}

s32 KsdpHDiscovery::stopBrowse()
{
    m_clearing = ksdp_clear() == KSDP_OK;
    ScpRecorder* recorder = getStaticScpRecorder();
    (void)recorder->unprepare(); // fails only when no browse ran: nothing to stop
    recorder->clear();
    recorder->clearLocalInterface();
    return 0;
}

s32 KsdpHDiscovery::getServInfo(const QString& key, HServInfo& out) const
{
    return getStaticScpRecorder()->getServInfo(key, out);
}

s32 KsdpHDiscovery::getServInfoMap(QMap<QString, HServInfo>& out) const
{
    return getStaticScpRecorder()->getServInfoMap(out);
}

void KsdpHDiscovery::foundServSlot(QString key)
{
    emit foundServSignal(key);
}

void KsdpHDiscovery::lostServSlot(QString key)
{
    emit lostServSignal(key);
}
