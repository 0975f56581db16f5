#pragma once
// One rack's control-protocol session: a TCP socket to the rack's SCP port, the client, and the
// family's parameter table, reporters and sequences. It runs the connection's state machine and
// mirrors it into "/DevState/devstate:0/ConnectionState:0" (0 idle, 1 connecting, 2 connected,
// 3 disconnecting); connect and disconnect requests come from the same memory.
//
// Every operation but memParamChanged runs under the owning thread's device lock, on the
// connection thread or the GUI thread. A reply awaited while negotiating or associating that does
// not come within the keep-alive period ends the connection as a closing peer does.
//
// The connection is driven by events alone: the socket's (connected, received, sent, closed,
// delivered by runCallback), the requests in memory, and tick(), which reads the KLIB monotonic
// clock for the keep-alive poll, the reply limit and the meter restart. The socket is the TCP
// client socket, or one handed in (any IVCom with a connect), so a test runs the connection
// without the socket layer and moves its time by hand.
#include "device/connection/ReplyWatch.h"

#include "KLIB/ktypes.h"
#include "scp/client/IScpClient.h"
#include "vcom/IVCom.h"
#include "vcom/IVComConnector.h"
#include "vcom/VComSocketAddress.h"
#include "vcom/VComTcpClientSocket.h"

#include <memory>

#include <QObject>
#include <QString>

class IHDev;
class ScpParameter_Hlvd;
class ScpDeviceReporter_Hlvd;
class ScpMeterReporter_Hlvd;
namespace Hlvd {
class NegoSeq;
class AssoSeq;
} // namespace Hlvd

// Where a request noticed on the GUI thread is handed to the connection thread.
class IScpDeviceRequestWaker {
public:
    virtual ~IScpDeviceRequestWaker() {}
    virtual void raiseRequest() = 0;
};

class ScpDevice : public QObject, public VCOM::IVComCallback, public SCP::IScpSynchronizeObserver {
    Q_OBJECT
public:
    enum EScpServerControlState {
        STATE_IDLE = 0,
        STATE_CONNECTING = 1, // socket connecting or negotiating
        STATE_ASSOCIATING = 2,
        STATE_CONNECTED = 3,
        STATE_DISCONNECTING = 4,
    };

    // The limit on an awaited reply: the keep-alive period the client negotiates.
    static constexpr int kReplyLimitMs = 10000;
    // How often tick() polls the keep-alive, and restarts the meters of a connected rack.
    static constexpr u32 kKeepAlivePollMs = 100;
    static constexpr u32 kMeterRestartMs = 8000;

    ScpDevice(const QString& rackAddress, u16 port, const QString& localAddress, u32 modelType,
              QObject* parent = nullptr);
    // On a socket of the caller's (not owned; it outlives the device).
    ScpDevice(VCOM::IVCom& socket, VCOM::IVComConnector& connector, const QString& rackAddress, u16 port,
              const QString& localAddress, u32 modelType, QObject* parent = nullptr);
    ~ScpDevice() override;

    [[nodiscard]] s32 initialize(VCOM::IVComWakeupFunction* wakeup);
    // With a waker, requests are handed to it and carried out by handleRequests.
    void setRequestWaker(IScpDeviceRequestWaker* waker) { m_requestWaker = waker; }
    [[nodiscard]] s32 setupScp(IHDev* memory, u32 context);
    [[nodiscard]] s32 connectNetwork();
    [[nodiscard]] s32 disconnectNetwork();
    [[nodiscard]] s32 stopScp();
    [[nodiscard]] s32 stopDev();
    bool isConnected() const;
    [[nodiscard]] s32 runCallback();
    [[nodiscard]] s32 checkDirty();
    [[nodiscard]] s32 sendMeterStart();
    [[nodiscard]] s32 sendMeterStop();
    // Keep-alive, the reply limit and the resend of pending changes; polled every 100 ms.
    [[nodiscard]] s32 checkKeepAliveTimer();
    // Time as input: what is due by the monotonic clock now (keep-alive poll, meter restart).
    void tick();
    [[nodiscard]] s32 connectSocket();
    // Always 0.
    s32 disconnectSocket(bool stopSocket);
    // The connect and disconnect requests written into memory.
    [[nodiscard]] s32 handleRequests();

    EScpServerControlState state() const { return m_state; }
    [[nodiscard]] s32 setDevState(EScpServerControlState state);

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

public slots:
    [[nodiscard]] s32 memParamChanged();

signals:
    void connected();
    void disconnected();

private:
    ScpDevice(std::unique_ptr<VCOM::VComTcpClientSocket> socket, const QString& rackAddress, u16 port,
              const QString& localAddress, u32 modelType, QObject* parent);
    bool hasFamilyObjects() const;
    // Stops the client, resets the connection's memory, mirrors 3 and closes the socket; the
    // socket's disconnect event then brings state 0.
    void endConnection();
    // What a connection that ended leaves behind: meters and connection values reset, nothing
    // pending.
    void resetConnectionMemory();
    // The socket event that ends a connection: mirror 3 first when it had been up, then 0.
    void connectionLost();
    void destroyFamilyObjects();

    VCOM::IVComWakeupFunction* m_wakeup;
    std::unique_ptr<VCOM::VComTcpClientSocket> m_ownSocket;
    VCOM::IVCom& m_socket;
    VCOM::IVComConnector& m_connector;
    VCOM::VComSocketAddress m_rackAddress;
    VCOM::VComSocketAddress m_localAddress;
    u16 m_port;
    IHDev* m_memory;
    u32 m_modelType;
    u32 m_context;
    SCP::IScpClient* m_client;
    ScpParameter_Hlvd* m_parameter;
    ScpDeviceReporter_Hlvd* m_deviceReporter;
    ScpMeterReporter_Hlvd* m_meterReporter;
    Hlvd::NegoSeq* m_negoSeq;
    Hlvd::AssoSeq* m_assoSeq;
    EScpServerControlState m_state;

    IScpDeviceRequestWaker* m_requestWaker;
    bool m_socketUp;
    ReplyWatch m_replyWatch;
    WatchedSequence m_watchedNego;
    WatchedSequence m_watchedAsso;
    u32 m_lastKeepAlivePollMs;
    u32 m_lastMeterRestartMs;
};
