/*
 * Runs one rack connection on a thread of its own while other code controls it through this
 * object. Calls that open, close or command the link take the loop's caller lock, and run takes
 * its pass lock before working on the same link. Socket events only raise a flag, and the next
 * pass runs the link's callbacks. The constructor wires the link's signals to this object's own
 * and starts the thread last; the destructor closes the link, then stops the thread.
 */
#include "ui/fwupdate_ui/ScpClientThread_fwUpdate.h"

#include "KLIB/klib_status.h"
#include "KLIB/oswrap_timer.h"

namespace {

const u32 kKeepAlivePollMs = 100;

u32 nowMs()
{
    // Starts at 0 so that a failed read does not return an undefined value.
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

} // namespace

ScpClientThread_fwUpdate::ScpClientThread_fwUpdate(uint id, const QString& rackAddress, ushort port,
                                                   const QString& hostAddress, QObject* parent)
    : QThread(parent), m_link(id, rackAddress, port, hostAddress)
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
    (void)m_link.initialize(this); // a link without a client refuses every connect, which the row's timer reports
    start();
}

ScpClientThread_fwUpdate::~ScpClientThread_fwUpdate()
{
    {
        ConnectionLoop::CallerLock lock(m_loop);
        (void)m_link.disconnectNetwork(); // close-down: the socket goes with the link either way
    }
    // The caller lock is released before this point, because run may need the loop once more to
    // finish its pass, and waiting with the lock held could block both threads. wait must finish
    // before m_link and m_loop are destroyed, since run uses both.
    m_loop.stop();
    wait();
}

s32 ScpClientThread_fwUpdate::connectNetwork()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.connectNetwork();
}

s32 ScpClientThread_fwUpdate::disconnectNetwork()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.disconnectNetwork();
}

s32 ScpClientThread_fwUpdate::closeForRetry(bool* reported)
{
    ConnectionLoop::CallerLock lock(m_loop);
    // Read before the disconnect and under the same lock, as closing changes the state. reported
    // becomes true only when the link was open and the close did not fail; a link already idle
    // gives false.
    const bool open = m_link.state() != ScpDevice_fwUpdate::STATE_IDLE;
    const s32 result = m_link.disconnectNetwork();
    if (reported != nullptr)
        *reported = open && !klib_failed(result);
    return result;
}

s32 ScpClientThread_fwUpdate::stopScp()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.stopScp();
}

bool ScpClientThread_fwUpdate::isConnected()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.isConnected();
}

s32 ScpClientThread_fwUpdate::sendUpdateMode(bool on)
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.sendUpdateMode(on);
}

s32 ScpClientThread_fwUpdate::sendGetUpdateMode()
{
    ConnectionLoop::CallerLock lock(m_loop);
    return m_link.sendGetUpdateMode();
}

s32 ScpClientThread_fwUpdate::getDeviceInfo(const QString& key, QString& value)
{
    return m_link.getDeviceInfo(key, value);
}

s32 ScpClientThread_fwUpdate::setWakeupFlag(u32 flags)
{
    m_loop.raise(flags);
    return 0;
}

u32 ScpClientThread_fwUpdate::wakeup(u16, VCOM::IVCom&)
{
    // The link's callbacks are left to run, so they do not execute inside the socket's
    // notification.
    setWakeupFlag(kFlagSocketEvent);
    return 0;
}

void ScpClientThread_fwUpdate::run()
{
    u32 lastKeepAliveMs = nowMs();
    u32 flags = 0;
    while (m_loop.nextPass(flags)) {
        ConnectionLoop::PassLock lock(m_loop);
        const u32 now = nowMs();
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x60 is 112
        // ms, which is over 100, so the poll runs.
        if (now - lastKeepAliveMs > kKeepAlivePollMs) {
            (void)m_link.checkKeepAliveTimer(); // the next poll tries again; a dead link ends through its own events
            lastKeepAliveMs = now;
        }
        if (flags & kFlagSocketEvent)
            (void)m_link.runCallback(); // the socket's failures reach the link through its events
    }
}
