#include "device/connection/ScpClientThread.h"

#include "device/memory/MemThread.h"

ScpClientThread::ScpClientThread(const QString& rackAddress, u16 port, const QString& localAddress, u32 modelType,
                                 QObject* parent)
    : QThread(parent), m_device(rackAddress, port, localAddress, modelType), m_rackAddress(rackAddress),
      m_localAddress(localAddress), m_port(port), m_initialized(0)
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
        ConnectionLoop::CallerLock lock(m_loop);
        m_device.stopDev();
    }
    {
        ConnectionLoop::CallerLock lock(m_loop);
        m_device.disconnectNetwork();
    }
    m_loop.stop();
    // The device lock is free here, so the thread can finish its pass and end.
    wait();
}

s32 ScpClientThread::connectNetwork()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.connectNetwork();
}

s32 ScpClientThread::disconnectNetwork()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.disconnectNetwork();
}

s32 ScpClientThread::setupScp(IHDev* memory, u32 context)
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.setupScp(memory, context);
}

s32 ScpClientThread::stopScp()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.stopScp();
}

s32 ScpClientThread::stopDev()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.stopDev();
}

bool ScpClientThread::isConnected()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_device.isConnected();
}

s32 ScpClientThread::setWakeupFlag(u32 bits)
{
    m_loop.raise(bits);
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

void ScpClientThread::run()
{
    u32 flags = 0;
    while (m_loop.nextPass(flags)) {
        ConnectionLoop::PassLock lock(m_loop);
        m_device.tick();
        handleFlags(flags);
    }
}
