#pragma once
// The thread of one rack connection. It sleeps on its wake flags (at most 50 ms) and wakes for
// socket events, memory changes and connect and disconnect requests; every pass ticks the device
// (keep-alive every 100 ms, meter restart every 8000 ms, by the monotonic clock). All work on the device is done under the device
// lock, which the thread takes for one pass and drops between passes, letting any caller that
// waits for it in first, so calls from the GUI thread never starve. The object and the device
// belong to the GUI thread; the thread runs no event loop.
#include "device/connection/ConnectionLoop.h"
#include "device/connection/ScpDevice.h"

#include <QString>
#include <QThread>

class ScpClientThread : public QThread, public VCOM::IVComWakeupFunction, public IScpDeviceRequestWaker {
    Q_OBJECT
public:
    enum : u32 {
        kFlagSocketEvent = 0x02,
        kFlagMemoryChanged = 0x04,
        kFlagRequest = 0x08, // connect or disconnect request written into memory
        kFlagMeterStart = 0x40,
        kFlagMeterStop = 0x80,
    };

    ScpClientThread(const QString& rackAddress, u16 port, const QString& localAddress, u32 modelType,
                    QObject* parent = nullptr);
    // Stops the device, disconnects it, ends the thread and waits for it.
    ~ScpClientThread() override;

    [[nodiscard]] s32 connectNetwork();
    [[nodiscard]] s32 disconnectNetwork();
    [[nodiscard]] s32 setupScp(IHDev* memory, u32 context);
    [[nodiscard]] s32 stopScp();
    [[nodiscard]] s32 stopDev();
    bool isConnected();

    // Always 0.
    s32 setWakeupFlag(u32 bits);
    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;
    void raiseRequest() override;

    // The result of the device's initialize (made before the thread started).
    [[nodiscard]] s32 initializeResult() const { return m_initialized; }

public slots:
    // Always 0.
    s32 slotMemChanged();

signals:
    void connected();
    void disconnected();

protected:
    void run() override;

private:
    void handleFlags(u32 flags);

    ConnectionLoop m_loop;
    ScpDevice m_device;
    QString m_rackAddress;
    QString m_localAddress;
    u16 m_port;
    s32 m_initialized;
};
