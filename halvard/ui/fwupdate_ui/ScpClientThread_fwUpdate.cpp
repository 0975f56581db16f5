#include "ui/fwupdate_ui/ScpClientThread_fwUpdate.h"

#include "KLIB/oswrap_timer.h"

#include <chrono>

namespace {

const std::chrono::milliseconds kWait(50);
const u32 kKeepAlivePollMs = 100;
// A caller waiting for the device lock gets it within these many yields of the thread.
const int kMaxYields = 1000;

u32 nowMs()
{
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

} // namespace

ScpClientThread_fwUpdate::CallerLock::CallerLock(ScpClientThread_fwUpdate& thread) : m_thread(thread)
{
    m_thread.m_callersWaiting.fetch_add(1);
    m_thread.m_deviceLock.lock();
    m_thread.m_callersWaiting.fetch_sub(1);
}

ScpClientThread_fwUpdate::CallerLock::~CallerLock()
{
    m_thread.m_deviceLock.unlock();
}

ScpClientThread_fwUpdate::ScpClientThread_fwUpdate(uint id, const QString& rackAddress, ushort port,
                                                   const QString& hostAddress, QObject* parent)
    : QThread(parent), m_stop(false), m_wakeFlags(0), m_callersWaiting(0), m_link(id, rackAddress, port, hostAddress)
{
    connect(&m_link, &ScpDevice_fwUpdate::connected, this, &ScpClientThread_fwUpdate::connected);
    connect(&m_link, &ScpDevice_fwUpdate::disconnected, this, &ScpClientThread_fwUpdate::disconnected);
    connect(&m_link, &ScpDevice_fwUpdate::associated, this, &ScpClientThread_fwUpdate::associated);
    connect(&m_link, &ScpDevice_fwUpdate::receiveFWUpdateProgress, this,
            &ScpClientThread_fwUpdate::receiveFWUpdateProgress);
    connect(&m_link, &ScpDevice_fwUpdate::receiveFWUpdateMode, this, &ScpClientThread_fwUpdate::receiveFWUpdateMode);
    connect(&m_link, &ScpDevice_fwUpdate::receiveFWUpdatemodeChanged, this,
            &ScpClientThread_fwUpdate::receiveFWUpdatemodeChanged);
    // Made whole before the thread can touch it.
    m_link.initialize(this);
    start();
}

ScpClientThread_fwUpdate::~ScpClientThread_fwUpdate()
{
    {
        CallerLock lock(*this);
        m_link.disconnectNetwork();
    }
    {
        std::lock_guard<std::mutex> flags(m_flagLock);
        m_stop = true;
    }
    m_condition.notify_all();
    wait();
}

s32 ScpClientThread_fwUpdate::connectNetwork()
{
    CallerLock lock(*this);
    return m_link.connectNetwork();
}

s32 ScpClientThread_fwUpdate::disconnectNetwork()
{
    CallerLock lock(*this);
    return m_link.disconnectNetwork();
}

s32 ScpClientThread_fwUpdate::stopScp()
{
    CallerLock lock(*this);
    return m_link.stopScp();
}

bool ScpClientThread_fwUpdate::isConnected()
{
    CallerLock lock(*this);
    return m_link.isConnected();
}

s32 ScpClientThread_fwUpdate::sendUpdateMode(bool on)
{
    CallerLock lock(*this);
    return m_link.sendUpdateMode(on);
}

s32 ScpClientThread_fwUpdate::sendGetUpdateMode()
{
    CallerLock lock(*this);
    return m_link.sendGetUpdateMode();
}

s32 ScpClientThread_fwUpdate::getDeviceInfo(const QString& key, QString& value)
{
    return m_link.getDeviceInfo(key, value);
}

s32 ScpClientThread_fwUpdate::setWakeupFlag(u32 flags)
{
    {
        std::lock_guard<std::mutex> guard(m_flagLock);
        m_wakeFlags |= flags;
    }
    m_condition.notify_all();
    return 0;
}

u32 ScpClientThread_fwUpdate::wakeup(u16, VCOM::IVCom&)
{
    setWakeupFlag(kFlagSocketEvent);
    return 0;
}

void ScpClientThread_fwUpdate::letCallersIn()
{
    for (int i = 0; i < kMaxYields && m_callersWaiting.load() > 0; ++i)
        QThread::yieldCurrentThread();
}

void ScpClientThread_fwUpdate::run()
{
    u32 lastKeepAliveMs = nowMs();
    for (;;) {
        u32 flags = 0;
        {
            std::unique_lock<std::mutex> lock(m_flagLock);
            if (!m_stop && m_wakeFlags == 0)
                m_condition.wait_for(lock, kWait);
            if (m_stop)
                return;
            flags = m_wakeFlags;
            m_wakeFlags = 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_deviceLock);
            const u32 now = nowMs();
            if (now - lastKeepAliveMs > kKeepAlivePollMs) {
                m_link.checkKeepAliveTimer();
                lastKeepAliveMs = now;
            }
            if (flags & kFlagSocketEvent)
                m_link.runCallback();
        }
        letCallersIn();
    }
}
