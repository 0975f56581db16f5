#pragma once
// The thread of one rack's update-time control link. It sleeps on its wake flags (at most 50 ms),
// runs the link's socket events when woken and checks the keep-alive every 100 ms. The link is
// used under the device lock only (ConnectionLoop, as the main connection's thread): the thread
// takes it for one pass at a time and lets waiting callers in between passes, also while socket
// events keep coming, so a rack that floods lines cannot hold off the GUI thread's calls. The
// object and the link belong to the GUI thread; the link's signals, emitted on this thread, reach
// the row queued, relayed by this object.
#include "ui/fwupdate_ui/ScpDevice_fwUpdate.h"

#include "device/connection/ConnectionLoop.h"

#include <QThread>

class ScpClientThread_fwUpdate : public QThread, public VCOM::IVComWakeupFunction {
    Q_OBJECT
public:
    enum : u32 {
        kFlagSocketEvent = 0x02,
    };

    ScpClientThread_fwUpdate(uint id, const QString& rackAddress, ushort port, const QString& hostAddress,
                             QObject* parent = nullptr);
    // Closes the link, ends the thread and waits for it.
    ~ScpClientThread_fwUpdate() override;

    [[nodiscard]] s32 connectNetwork();
    [[nodiscard]] s32 disconnectNetwork();
    // disconnectNetwork; *reported tells whether the disconnected signal will follow (only a link
    // with a socket open whose close succeeded reports one).
    [[nodiscard]] s32 closeForRetry(bool* reported);
    [[nodiscard]] s32 stopScp();
    bool isConnected();
    [[nodiscard]] virtual s32 sendUpdateMode(bool on);
    [[nodiscard]] virtual s32 sendGetUpdateMode();
    // Without the device lock: the values have a lock of their own.
    [[nodiscard]] s32 getDeviceInfo(const QString& key, QString& value);

    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;
    // Any other bit is cleared unread.
    // Always 0.
    s32 setWakeupFlag(u32 flags);

signals:
    void connected(uint id);
    void disconnected(uint id);
    void associated(uint id);
    void receiveFWUpdateProgress(uint value);
    void receiveFWUpdateMode(uint value);
    void receiveFWUpdatemodeChanged(bool isOn);

protected:
    void run() override;

private:
    ConnectionLoop m_loop;
    ScpDevice_fwUpdate m_link;
};
