#include "device/connection/ScpClientThread.h"

#include "device/memory/MemThread.h"

#include <chrono>

namespace {

const std::chrono::milliseconds kWait(50);
// A caller waiting for the device lock gets it within these many yields of the thread.
const int kMaxYields = 1000;

} // namespace

ScpClientThread::CallerLock::CallerLock(ScpClientThread& thread) : m_thread(thread)
{
    m_thread.m_callersWaiting.fetch_add(1);
    m_thread.m_deviceLock.lock();
    m_thread.m_callersWaiting.fetch_sub(1);
}

ScpClientThread::CallerLock::~CallerLock()
{
    m_thread.m_deviceLock.unlock();
}

ScpClientThread::ScpClientThread(const QString& rackAddress, u16 port, const QString& localAddress, u32 modelType,
                                 QObject* parent)
    : QThread(parent), m_stop(false), m_wakeFlags(0), m_callersWaiting(0),
      m_device(rackAddress, port, localAddress, modelType), m_rackAddress(rackAddress), m_localAddress(localAddress),
      m_port(port), m_initialized(0)
{
    connect(&m_device, &ScpDevice::connected, this, &ScpClientThread::connected);
    connect(&m_device, &ScpDevice::disconnected, this, &ScpClientThread::disconnected);
    m_device.setRequestWaker(this);
    // Made whole before the thread can touch it.
    m_initialized = m_device.initialize(this);
    MemGlobalThread::registerObserver(this);
    start();
}

ScpClientThread::~ScpClientThread()
{
    MemGlobalThread::unregisterObserver(this);
    {
        CallerLock lock(*this);
        m_device.stopDev();
    }
    {
        CallerLock lock(*this);
        m_device.disconnectNetwork();
    }
    {
        std::lock_guard<std::mutex> flags(m_flagLock);
        m_stop = true;
    }
    m_condition.notify_all();
    // The device lock is free here, so the thread can finish its pass and end.
    wait();
}

s32 ScpClientThread::connectNetwork()
{
    CallerLock lock(*this);
    return m_device.connectNetwork();
}

s32 ScpClientThread::disconnectNetwork()
{
    CallerLock lock(*this);
    return m_device.disconnectNetwork();
}

s32 ScpClientThread::setupScp(IHDev* memory, u32 context)
{
    CallerLock lock(*this);
    return m_device.setupScp(memory, context);
}

s32 ScpClientThread::stopScp()
{
    CallerLock lock(*this);
    return m_device.stopScp();
}

s32 ScpClientThread::stopDev()
{
    CallerLock lock(*this);
    return m_device.stopDev();
}

bool ScpClientThread::isConnected()
{
    CallerLock lock(*this);
    return m_device.isConnected();
}

s32 ScpClientThread::setWakeupFlag(u32 bits)
{
    {
        std::lock_guard<std::mutex> flags(m_flagLock);
        m_wakeFlags |= bits;
    }
    m_condition.notify_all();
    return 0;
}

u32 ScpClientThread::wakeup(u16, VCOM::IVCom&)
{
    setWakeupFlag(kFlagSocketEvent);
    return 0;
}

void ScpClientThread::raiseRequest()
{
    setWakeupFlag(kFlagRequest);
}

s32 ScpClientThread::slotMemChanged()
{
    return setWakeupFlag(kFlagMemoryChanged);
}

void ScpClientThread::handleFlags(u32 flags)
{
    if (flags & kFlagSocketEvent)
        m_device.runCallback();
    if (flags & kFlagMemoryChanged)
        m_device.checkDirty();
    if (flags & kFlagRequest)
        m_device.handleRequests();
    if (flags & kFlagMeterStart)
        m_device.sendMeterStart();
    if (flags & kFlagMeterStop)
        m_device.sendMeterStop();
}

void ScpClientThread::letCallersIn()
{
    for (int i = 0; i < kMaxYields && m_callersWaiting.load() > 0; ++i)
        QThread::yieldCurrentThread();
}

void ScpClientThread::run()
{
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
            m_device.tick();
            handleFlags(flags);
        }
        letCallersIn();
    }
}
