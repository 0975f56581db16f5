#include "vcom/VComTcpClientSocket.h"

#include "ui/fwupdate_ui/ScpDevice_fwUpdate.h"

#include "scp/client/ScpClient.h"

#include "KLIB/klib_status.h"

ScpDevice_fwUpdate::ScpDevice_fwUpdate(uint id, const QString& rackAddress, ushort port, const QString& hostAddress,
                                       QObject* parent)
    : QObject(parent), m_sink(nullptr), m_socket(new VCOM::VComTcpClientSocket()), m_id(id), m_port(port),
      m_client(nullptr), m_state(STATE_IDLE)
{
    // A text that does not parse leaves the address zero, which no connection reaches.
    (void)m_rackAddress.set(NETC_AF_INET, rackAddress.toLatin1().constData());
    (void)m_hostAddress.set(NETC_AF_INET, hostAddress.toLatin1().constData());
    connect(&m_parameter, &ScpParameter_fwUpdate::receiveFWUpdateMode, this, &ScpDevice_fwUpdate::receiveFWUpdateMode);
    connect(&m_parameter, &ScpParameter_fwUpdate::receiveFWUpdateProgress, this,
            &ScpDevice_fwUpdate::receiveFWUpdateProgress);
    m_deviceReporter.setIDevInfo(this);
}

ScpDevice_fwUpdate::~ScpDevice_fwUpdate()
{
    if (m_client != nullptr)
        (void)m_client->stop();   // a client not started answers kWrongState: nothing to stop
    (void)m_socket->disconnect(); // best effort: an idle socket has nothing to close
    if (m_client != nullptr)
        SCP::destroyScpClient(m_client);
    m_client = nullptr;
}

s32 ScpDevice_fwUpdate::initialize(VCOM::IVComWakeupFunction* sink)
{
    if (sink == nullptr)
        return KLIB_E_FAIL_S32;
    m_sink = sink;
    if (m_client != nullptr)
        return 0;
    m_client = SCP::createScpClient(SCP::getScpHeapId());
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    // A fresh client: initialize refuses only a second call or a missing socket.
    (void)m_client->initialize(nullptr, *m_socket, this, m_deviceReporter, m_parameter, m_meterReporter);
    return 0;
}

s32 ScpDevice_fwUpdate::connectNetwork()
{
    if (m_client == nullptr || m_sink == nullptr || m_socket->isConnected() || m_state != STATE_IDLE)
        return KLIB_E_FAIL_S32;
    const u32 started = m_socket->start(0, *m_sink);
    if (klib_failed(started))
        return static_cast<s32>(started);
    const u32 connecting = m_socket->connect(m_hostAddress, m_rackAddress, m_port);
    if (klib_failed(connecting))
        return static_cast<s32>(connecting);
    const u32 result = m_client->start(&m_negoSeq);
    if (klib_failed(result))
        return static_cast<s32>(result);
    m_state = STATE_NEGOTIATING;
    return static_cast<s32>(result);
}

s32 ScpDevice_fwUpdate::disconnectNetwork()
{
    if (m_client != nullptr)
        (void)m_client->stop(); // a client not started answers kWrongState: nothing to stop
    if (m_state == STATE_IDLE) {
        // Nothing is open, so nothing will report a disconnection that would end state 4.
        (void)m_socket->disconnect(); // best effort: an idle socket has nothing to close
        return 0;
    }
    m_state = STATE_DISCONNECTING;
    return static_cast<s32>(m_socket->disconnect());
}

s32 ScpDevice_fwUpdate::stopScp()
{
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(m_client->stop());
}

s32 ScpDevice_fwUpdate::runCallback()
{
    return static_cast<s32>(m_socket->runCallback(*this));
}

s32 ScpDevice_fwUpdate::checkKeepAliveTimer()
{
    if (m_client == nullptr || m_state < STATE_NEGOTIATING || m_state > STATE_ASSOCIATED)
        return 0;
    return static_cast<s32>(m_client->onTimer());
}

s32 ScpDevice_fwUpdate::connectSocket()
{
    return static_cast<s32>(m_socket->connect(m_hostAddress, m_rackAddress, m_port));
}

s32 ScpDevice_fwUpdate::disconnectSocket(bool stopSocket)
{
    if (m_client != nullptr)
        (void)m_client->stop();   // a client not started answers kWrongState: nothing to stop
    (void)m_socket->disconnect(); // best effort: an idle socket has nothing to close
    if (stopSocket)
        (void)m_socket->stop(); // only drops its owner: cannot fail
    return 0;
}

s32 ScpDevice_fwUpdate::sendUpdateMode(bool on)
{
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(m_client->sendSET(ScpParameter_fwUpdate::kUpdateModeIndex, 0, 0, on ? 1 : 0));
}

s32 ScpDevice_fwUpdate::sendGetUpdateMode()
{
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(m_client->sendGET(ScpParameter_fwUpdate::kUpdateModeIndex, 0, 0));
}

s32 ScpDevice_fwUpdate::setDeviceInfo(const QString& key, const QString& value)
{
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        m_info.insert(key, value);
    }
    if (key == QLatin1String("runmode"))
        emit receiveFWUpdatemodeChanged(value == QLatin1String("update"));
    return 0;
}

s32 ScpDevice_fwUpdate::getDeviceInfo(const QString& key, QString& value)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    const auto found = m_info.constFind(key);
    if (found != m_info.constEnd())
        value = found.value();
    return 0;
}

void ScpDevice_fwUpdate::connectionEnded()
{
    m_state = STATE_IDLE;
    emit disconnected(m_id);
}

u32 ScpDevice_fwUpdate::onConnected(u32 userId, s8 session)
{
    if (m_client != nullptr)
        m_client->onConnected(userId, session);
    emit connected(m_id);
    return 0;
}

u32 ScpDevice_fwUpdate::onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason)
{
    if (m_client != nullptr)
        m_client->onConnectionFailed(userId, session, reason);
    connectionEnded();
    return 0;
}

u32 ScpDevice_fwUpdate::onDisconnected(u32 userId, s8 session)
{
    if (m_client != nullptr)
        m_client->onDisconnected(userId, session);
    connectionEnded();
    return 0;
}

u32 ScpDevice_fwUpdate::onAccepted(u32 userId, s8 session, s8 childSession)
{
    return m_client != nullptr ? m_client->onAccepted(userId, session, childSession) : 0;
}

u32 ScpDevice_fwUpdate::onReceived(u32 userId, s8 session)
{
    return m_client != nullptr ? m_client->onReceived(userId, session) : 0;
}

u32 ScpDevice_fwUpdate::onSent(u32 userId, s8 session)
{
    return m_client != nullptr ? m_client->onSent(userId, session) : 0;
}

u32 ScpDevice_fwUpdate::onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason)
{
    return m_client != nullptr ? m_client->onCommunicationFailed(userId, session, reason) : 0;
}

u32 ScpDevice_fwUpdate::onNegotiated(SCP::IScpClient& client)
{
    if (m_state != STATE_NEGOTIATING)
        return KLIB_E_FAIL;
    if (!m_deviceReporter.isServerReady()) {
        (void)client.stop(); // a client not started answers kWrongState: nothing to stop
        m_state = STATE_DISCONNECTING;
        (void)m_socket->disconnect(); // best effort: an idle socket has nothing to close
        return 0;
    }
    m_state = STATE_ASSOCIATING;
    // Called on negotiation: associate refuses only a client that is not negotiated.
    (void)client.associate(true, &m_assoSeq);
    return 0;
}

u32 ScpDevice_fwUpdate::onAssociated(SCP::IScpClient&)
{
    m_state = STATE_ASSOCIATED;
    emit associated(m_id);
    return 0;
}
