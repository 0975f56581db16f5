#include "device/connection/ScpDevice.h"

#include "device/rackinterface/IHDev.h"
#include "device/scpfamily/ScpDevFactory.h"
#include "scp/client/ScpClient.h"

#include "KLIB/knew.h"
#include "KLIB/klib_status.h"
#include "KLIB/oswrap_timer.h"

namespace {

const char kConnectionState[] = "/DevState/devstate:0/ConnectionState:0";
const char kConnectReq[] = "/DevState/devstate:0/ConnectReq:0";
const char kDisconnectReq[] = "/DevState/devstate:0/DisconnectReq:0";
const u32 kMeterIndex = 0;
const u32 kMeterInterval = 40;

int mirroredState(ScpDevice::EScpServerControlState state)
{
    switch (state) {
    case ScpDevice::STATE_IDLE:
        return 0;
    case ScpDevice::STATE_CONNECTING:
    case ScpDevice::STATE_ASSOCIATING:
        return 1;
    case ScpDevice::STATE_CONNECTED:
        return 2;
    case ScpDevice::STATE_DISCONNECTING:
        return 3;
    }
    return 0;
}

u32 nowMs()
{
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

template <class T>
void release(T*& object)
{
    if (object != nullptr)
        KLIB::KDelete(object);
    object = nullptr;
}

} // namespace

ScpDevice::ScpDevice(const QString& rackAddress, u16 port, const QString& localAddress, u32 modelType, QObject* parent)
    : ScpDevice(std::make_unique<VCOM::VComTcpClientSocket>(), rackAddress, port, localAddress, modelType, parent)
{
}

ScpDevice::ScpDevice(std::unique_ptr<VCOM::VComTcpClientSocket> socket, const QString& rackAddress, u16 port,
                     const QString& localAddress, u32 modelType, QObject* parent)
    : ScpDevice(*socket, *socket, rackAddress, port, localAddress, modelType, parent)
{
    m_ownSocket = std::move(socket);
}

ScpDevice::ScpDevice(VCOM::IVCom& socket, VCOM::IVComConnector& connector, const QString& rackAddress, u16 port,
                     const QString& localAddress, u32 modelType, QObject* parent)
    : QObject(parent), m_wakeup(nullptr), m_socket(socket), m_connector(connector), m_port(port), m_memory(nullptr),
      m_modelType(modelType), m_context(0), m_client(nullptr),
      m_parameter(ScpDevFactory::createScpParameter(modelType)),
      m_deviceReporter(ScpDevFactory::createDeviceReporter(modelType)),
      m_meterReporter(ScpDevFactory::createMeterReporter(modelType)),
      m_negoSeq(ScpDevFactory::createNegoSeq(modelType)), m_assoSeq(ScpDevFactory::createAssoSeq(modelType)),
      m_state(STATE_IDLE), m_requestWaker(nullptr), m_socketUp(false), m_replyWatch(kReplyLimitMs),
      m_watchedNego(m_replyWatch), m_watchedAsso(m_replyWatch), m_lastKeepAlivePollMs(nowMs()),
      m_lastMeterRestartMs(m_lastKeepAlivePollMs)
{
    // A text that does not parse leaves the address zero, which no connection reaches.
    (void)m_rackAddress.set(NETC_AF_INET, rackAddress.toLatin1().constData());
    (void)m_localAddress.set(NETC_AF_INET, localAddress.toLatin1().constData());
}

ScpDevice::~ScpDevice()
{
    if (m_client != nullptr)
        (void)m_client->stop();  // a client not started answers kWrongState: nothing to stop
    (void)m_socket.disconnect(); // best effort: an idle socket has nothing to close
    if (m_client != nullptr)
        SCP::destroyScpClient(m_client);
    m_client = nullptr;
    (void)setDevState(STATE_IDLE); // the state is kept here; its mirror in the memory goes with the memory
    destroyFamilyObjects();
}

void ScpDevice::destroyFamilyObjects()
{
    release(m_parameter);
    release(m_deviceReporter);
    release(m_meterReporter);
    release(m_negoSeq);
    release(m_assoSeq);
}

bool ScpDevice::hasFamilyObjects() const
{
    return m_parameter != nullptr && m_deviceReporter != nullptr && m_meterReporter != nullptr;
}

s32 ScpDevice::initialize(VCOM::IVComWakeupFunction* wakeup)
{
    if (wakeup == nullptr || !hasFamilyObjects() || m_negoSeq == nullptr || m_assoSeq == nullptr || m_client != nullptr)
        return KLIB_E_FAIL_S32;
    m_wakeup = wakeup;
    m_client = SCP::createScpClient(SCP::getScpHeapId());
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    m_deviceReporter->initialize();
    m_parameter->initialize(m_client);
    m_meterReporter->initialize();
    // A fresh client: initialize refuses only a second call or a missing socket.
    (void)m_client->initialize(nullptr, m_socket, this, *m_deviceReporter, *m_parameter, *m_meterReporter);
    return 0;
}

s32 ScpDevice::setDevState(EScpServerControlState state)
{
    m_state = state;
    if (m_memory == nullptr)
        return KLIB_E_FAIL_S32;
    return m_memory->setParam(QString::fromLatin1(kConnectionState), KVariant(mirroredState(state)), m_context);
}

s32 ScpDevice::setupScp(IHDev* memory, u32 context)
{
    if (!hasFamilyObjects())
        return KLIB_E_FAIL_S32;
    m_memory = memory;
    m_context = context;
    m_parameter->setup(memory, context);
    m_deviceReporter->setup(memory, context);
    if (memory == nullptr) {
        (void)m_meterReporter->setup(nullptr); // always 0
        return 0;
    }
    (void)m_meterReporter->setup(memory->getMeters()); // always 0 in every family
    if (memory->registerObserver(QString::fromLatin1(kConnectReq), *this, 1, &ScpDevice::memParamChanged) < 0)
        return KLIB_E_FAIL_S32;
    return memory->registerObserver(QString::fromLatin1(kDisconnectReq), *this, 1, &ScpDevice::memParamChanged) < 0
               ? KLIB_E_FAIL_S32
               : 0;
}

s32 ScpDevice::connectNetwork()
{
    if (m_client == nullptr || m_wakeup == nullptr || m_socket.isConnected() || m_state != STATE_IDLE)
        return KLIB_E_FAIL_S32;
    const u32 started = m_socket.start(0, *m_wakeup);
    if (klib_failed(started))
        return static_cast<s32>(started);
    const u32 connecting = m_connector.connect(m_localAddress, m_rackAddress, m_port);
    if (klib_failed(connecting))
        return static_cast<s32>(connecting);
    m_watchedNego.reset(m_negoSeq);
    const u32 result = m_client->start(&m_watchedNego);
    // The client's answer to a start while started (kWrongState) counts as started.
    if (!klib_failed(result) || result == SCP::IScpClient::kWrongState) {
        m_replyWatch.start();
        (void)setDevState(STATE_CONNECTING); // the state is kept here; the memory's mirror is for display only
    }
    return static_cast<s32>(result);
}

void ScpDevice::resetConnectionMemory()
{
    if (m_memory != nullptr) {
        (void)m_meterReporter->resetMeters(); // a family without meters or connection parameters has nothing to reset
        (void)m_parameter->resetConnectionParams();
    }
    m_parameter->clearPending();
}

void ScpDevice::endConnection()
{
    if (!hasFamilyObjects())
        return;
    m_replyWatch.stop();
    if (m_client != nullptr)
        (void)m_client->stop(); // a client not started answers kWrongState: nothing to stop
    resetConnectionMemory();
    (void)setDevState(STATE_DISCONNECTING); // the state is kept here; the memory's mirror is for display only
    (void)m_socket.disconnect();            // best effort: an idle socket has nothing to close
}

s32 ScpDevice::disconnectNetwork()
{
    if (!hasFamilyObjects())
        return KLIB_E_FAIL_S32;
    const bool idle = m_state == STATE_IDLE;
    m_replyWatch.stop();
    if (m_client != nullptr)
        (void)m_client->stop(); // a client not started answers kWrongState: nothing to stop
    resetConnectionMemory();
    (void)setDevState(STATE_DISCONNECTING); // the state is kept here; the memory's mirror is for display only
    const s32 result = static_cast<s32>(m_socket.disconnect());
    // An idle connection has no socket to close, so no disconnect event will ever come to end
    // the disconnecting state; without this it would refuse every later connect request.
    if (idle)
        (void)setDevState(STATE_IDLE); // the state is kept here; the memory's mirror is for display only
    return result;
}

s32 ScpDevice::stopScp()
{
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(m_client->stop());
}

s32 ScpDevice::stopDev()
{
    if (!hasFamilyObjects())
        return KLIB_E_FAIL_S32;
    m_replyWatch.stop();
    if (m_memory != nullptr) {
        // a family without meters, connection parameters or reports has nothing to reset
        (void)m_meterReporter->resetMeters();
        (void)m_parameter->resetConnectionParams();
        (void)m_deviceReporter->resetDevInfo();
    }
    if (m_client != nullptr)
        (void)m_client->stop();            // a client not started answers kWrongState: nothing to stop
    (void)m_meterReporter->setup(nullptr); // always 0
    m_parameter->clearPending();
    return 0;
}

bool ScpDevice::isConnected() const
{
    return m_state == STATE_CONNECTED;
}

s32 ScpDevice::runCallback()
{
    return static_cast<s32>(m_socket.runCallback(*this));
}

s32 ScpDevice::checkDirty()
{
    if (m_parameter == nullptr)
        return KLIB_E_FAIL_S32;
    return m_parameter->checkDirty();
}

s32 ScpDevice::sendMeterStart()
{
    if (m_state != STATE_CONNECTED || m_client == nullptr)
        return 0;
    return static_cast<s32>(m_client->sendMTRSTART(kMeterIndex, kMeterInterval));
}

s32 ScpDevice::sendMeterStop()
{
    if (m_client == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(m_client->sendMTRSTOP(kMeterIndex));
}

s32 ScpDevice::checkKeepAliveTimer()
{
    if (m_state < STATE_CONNECTING || m_state > STATE_CONNECTED || m_client == nullptr)
        return 0;
    const u32 result = m_client->onTimer();
    if (m_replyWatch.expired()) {
        endConnection();
        return static_cast<s32>(result);
    }
    m_parameter->retryPending();
    return static_cast<s32>(result);
}

void ScpDevice::tick()
{
    const u32 now = nowMs();
    if (now - m_lastKeepAlivePollMs > kKeepAlivePollMs) {
        (void)checkKeepAliveTimer(); // the next poll tries again; a dead link ends through the reply watch
        m_lastKeepAlivePollMs = now;
    }
    if (now - m_lastMeterRestartMs > kMeterRestartMs) {
        (void)sendMeterStart(); // the next restart period tries again
        m_lastMeterRestartMs = now;
    }
}

s32 ScpDevice::connectSocket()
{
    return static_cast<s32>(m_connector.connect(m_localAddress, m_rackAddress, m_port));
}

s32 ScpDevice::disconnectSocket(bool stopSocket)
{
    if (m_client != nullptr)
        (void)m_client->stop();  // a client not started answers kWrongState: nothing to stop
    (void)m_socket.disconnect(); // best effort: an idle socket has nothing to close
    if (stopSocket)
        (void)m_socket.stop(); // only drops its owner: cannot fail
    return 0;
}

s32 ScpDevice::memParamChanged()
{
    if (m_requestWaker != nullptr) {
        m_requestWaker->raiseRequest();
        return 0;
    }
    return handleRequests();
}

s32 ScpDevice::handleRequests()
{
    if (m_memory == nullptr)
        return KLIB_E_FAIL_S32;
    KVariant value;
    if (m_state == STATE_IDLE) {
        if (m_memory->getParam(QString::fromLatin1(kConnectReq), value) >= 0 && value.toInt32() == 1)
            (void)connectNetwork(); // a refused connect leaves the state idle, which the panel shows
    } else if (m_state != STATE_DISCONNECTING) {
        // While associating too: a rack that never answers must not hold the connection.
        if (m_memory->getParam(QString::fromLatin1(kDisconnectReq), value) >= 0 && value.toInt32() == 1)
            endConnection();
    }
    // a request that cannot be cleared is only read again at the next change
    (void)m_memory->setParam(QString::fromLatin1(kConnectReq), KVariant(0), m_context);
    (void)m_memory->setParam(QString::fromLatin1(kDisconnectReq), KVariant(0), m_context);
    return 0;
}

void ScpDevice::connectionLost()
{
    m_replyWatch.stop();
    const bool wasUp = m_socketUp;
    m_socketUp = false;
    if (hasFamilyObjects()) {
        if (wasUp && m_state >= STATE_CONNECTING && m_state <= STATE_CONNECTED) {
            resetConnectionMemory();
            (void)setDevState(STATE_DISCONNECTING); // the state is kept here; the memory's mirror is for display only
        }
        m_parameter->clearPending();
    }
    (void)setDevState(STATE_IDLE); // the state is kept here; the memory's mirror is for display only
    emit disconnected();
}

u32 ScpDevice::onConnected(u32 userId, s8 session)
{
    m_socketUp = true;
    if (m_client != nullptr)
        m_client->onConnected(userId, session);
    emit connected();
    return 0;
}

u32 ScpDevice::onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason)
{
    if (m_client != nullptr)
        m_client->onConnectionFailed(userId, session, reason);
    connectionLost();
    return 0;
}

u32 ScpDevice::onDisconnected(u32 userId, s8 session)
{
    if (m_client != nullptr)
        m_client->onDisconnected(userId, session);
    connectionLost();
    return 0;
}

u32 ScpDevice::onAccepted(u32 userId, s8 session, s8 childSession)
{
    return m_client != nullptr ? m_client->onAccepted(userId, session, childSession) : 0;
}

u32 ScpDevice::onReceived(u32 userId, s8 session)
{
    return m_client != nullptr ? m_client->onReceived(userId, session) : 0;
}

u32 ScpDevice::onSent(u32 userId, s8 session)
{
    if (m_client == nullptr)
        return 0;
    const u32 result = m_client->onSent(userId, session);
    if (m_state >= STATE_CONNECTING && m_state <= STATE_CONNECTED)
        m_parameter->retryPending();
    return result;
}

u32 ScpDevice::onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason)
{
    return m_client != nullptr ? m_client->onCommunicationFailed(userId, session, reason) : 0;
}

u32 ScpDevice::onNegotiated(SCP::IScpClient& client)
{
    if (m_state != STATE_CONNECTING)
        return KLIB_E_FAIL;
    if (!m_deviceReporter->isServerReady()) {
        endConnection();
        return 0;
    }
    // Associating before the association starts, so that one that ends at once is connected;
    // an edit left over from before must not override what the rack reports.
    m_state = STATE_ASSOCIATING;
    m_parameter->clearPending();
    m_watchedAsso.reset(m_assoSeq);
    m_replyWatch.start();
    // Called on negotiation: associate refuses only a client that is not negotiated.
    (void)client.associate(true, &m_watchedAsso);
    return 0;
}

u32 ScpDevice::onAssociated(SCP::IScpClient&)
{
    if (m_state != STATE_ASSOCIATING)
        return 0;
    m_replyWatch.stop();
    if (m_parameter->needsSetMuteOff())
        (void)m_parameter->setMuteOff(); // a family without the mute parameter has nothing to release
    (void)setDevState(STATE_CONNECTED);  // the state is kept here; the memory's mirror is for display only
    return 0;
}
