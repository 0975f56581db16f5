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
    // without the memory thread (not prepared) the connection only misses change wake-ups
    (void)MemGlobalThread::registerObserver(this);
    start();
}

ScpClientThread::~ScpClientThread()
{
    (void)MemGlobalThread::unregisterObserver(this); // fails only when it was never registered
    {
        ConnectionLoop::CallerLock lock(m_loop);
        (void)m_device.stopDev(); // close-down: a device without its family objects has nothing to stop
    }
    {
        ConnectionLoop::CallerLock lock(m_loop);
        (void)m_device.disconnectNetwork(); // close-down: the socket is dropped with the device either way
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
        (void)m_device.runCallback(); // the socket's failures reach the connection through its events
    if (flags & kFlagMemoryChanged)
        (void)m_device.checkDirty(); // an edit not sent now is sent at the next change or retry
    if (flags & kFlagRequest)
        (void)m_device.handleRequests(); // without a memory there is no request to handle
    if (flags & kFlagMeterStart)
        (void)m_device.sendMeterStart(); // the device restarts meters periodically
    if (flags & kFlagMeterStop)
        (void)m_device.sendMeterStop(); // stopping fails only without a client, when meters are not running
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
