#pragma once
// A rack's control-protocol link during a firmware update: one TCP socket to the rack's SCP port
// bound to the host address, the client with the update-time tables, the values the rack reported
// by key, and the connection state:
//   0 idle (the only state connectNetwork starts from), 1 negotiating, 2 associating,
//   3 associated, 4 disconnecting (closed by this side; 0 once the socket reports it).
// Every operation but getDeviceInfo/setDeviceInfo runs under the owning thread's device lock;
// the socket callbacks and the client's reports run on the connection thread.
#include "ui/fwupdate_ui/IScpDeviceInfo.h"
#include "ui/fwupdate_ui/ScpDeviceReporter_fwUpdate.h"
#include "ui/fwupdate_ui/ScpParameter_fwUpdate.h"
#include "ui/fwupdate_ui/ScpUpdateSequences.h"

#include "scp/client/IScpClient.h"
#include "scp/common/ScpMeter.h"
#include "vcom/VComSocketAddress.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

namespace VCOM {
// Held by pointer: its header brings the socket layer's own headers, which cannot follow Qt's.
class VComTcpClientSocket;
} // namespace VCOM

class ScpDevice_fwUpdate : public QObject,
                           public VCOM::IVComCallback,
                           public SCP::IScpSynchronizeObserver,
                           public IScpDeviceInfo {
    Q_OBJECT
public:
    enum State : u32 {
        STATE_IDLE = 0,
        STATE_NEGOTIATING = 1,
        STATE_ASSOCIATING = 2,
        STATE_ASSOCIATED = 3,
        STATE_DISCONNECTING = 4,
    };

    ScpDevice_fwUpdate(uint id, const QString& rackAddress, ushort port, const QString& hostAddress,
                       QObject* parent = nullptr);
    ~ScpDevice_fwUpdate() override;

    [[nodiscard]] s32 initialize(VCOM::IVComWakeupFunction* sink);
    [[nodiscard]] s32 connectNetwork();
    // With no socket open (never connected, or a connect that failed at once) the client stops
    // and the state stays 0: there is no socket to report a disconnection.
    [[nodiscard]] s32 disconnectNetwork();
    [[nodiscard]] s32 stopScp();
    bool isConnected() const { return m_state == STATE_ASSOCIATED; }
    State state() const { return m_state; }
    [[nodiscard]] s32 runCallback();
    [[nodiscard]] s32 checkKeepAliveTimer();
    [[nodiscard]] s32 connectSocket();
    // Always 0.
    s32 disconnectSocket(bool stopSocket);

    // SET / GET of "IO:Current/Dev/HalvardFWUpdateMode" (x 0, y 0).
    [[nodiscard]] s32 sendUpdateMode(bool on);
    [[nodiscard]] s32 sendGetUpdateMode();

    // IScpDeviceInfo (any thread). A "runmode" report also emits receiveFWUpdatemodeChanged.
    // Always 0.
    s32 setDeviceInfo(const QString& key, const QString& value) override;
    [[nodiscard]] s32 getDeviceInfo(const QString& key, QString& value) override;

    // VCOM::IVComCallback
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32 userId, s8 session, s8 childSession) override;
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    // SCP::IScpSynchronizeObserver
    u32 onNegotiated(SCP::IScpClient& client) override;
    u32 onAssociated(SCP::IScpClient& client) override;

signals:
    void connected(uint id);
    void disconnected(uint id);
    void associated(uint id);
    void receiveFWUpdateProgress(uint value);
    void receiveFWUpdatemodeChanged(bool isOn);
    void receiveFWUpdateMode(uint value);

private:
    void connectionEnded();

    VCOM::IVComWakeupFunction* m_sink; // not owned: the thread
    std::unique_ptr<VCOM::VComTcpClientSocket> m_socket;
    VCOM::VComSocketAddress m_rackAddress;
    VCOM::VComSocketAddress m_hostAddress;
    uint m_id;
    ushort m_port;
    SCP::IScpClient* m_client;
    ScpParameter_fwUpdate m_parameter;
    ScpDeviceReporter_fwUpdate m_deviceReporter;
    SCP::ScpMeterReporter m_meterReporter;
    ScpNegoSeq_fwUpdate m_negoSeq;
    ScpAssoSeq_fwUpdate m_assoSeq;
    std::mutex m_infoLock;
    QMap<QString, QString> m_info;
    State m_state;
};
