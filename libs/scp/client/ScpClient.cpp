/*
 * Wraps the session engine in m_baseClient with a state machine that holds ordinary sends back
 * until the connect negotiation has ended. Socket events, timer ticks and parameter changes go on
 * to the engine, while connects and disconnects also move m_state. The owner calls initialize,
 * then start; the negotiation runs once the client is both started and connected, in whichever
 * order that happens, and associate may follow it. The send methods look at m_state alone, so they
 * close again after a disconnect, stop or stopCommunication.
 */
#include "scp/client/ScpClient.h"

#include "KLIB/knew.h"

namespace SCP {
namespace {

// What the senders answer before the negotiation has ended: nothing was sent.
const u32 kSendersClosed = ScpBaseClient::kNotConnected;

} // namespace

ScpClient::ScpClient()
    : m_started(false), m_connected(false), m_state(STATE_IDLE), m_associationReads(false), m_negotiation(nullptr),
      m_association(nullptr), m_currentItem(0), m_observer(nullptr)
{
}

ScpClient::~ScpClient() {}

u32 ScpClient::initialize(ScpParameterChangeCallback callback, VCOM::IVCom& socket, IScpSynchronizeObserver* observer,
                          ScpDeviceReporter& deviceReporter, ScpParameter& parameterTable,
                          ScpMeterReporter& meterReporter)
{
    // The engine comes first: if it fails, no observer, filter or parameter callback has been
    // registered, so nothing can call into a half-prepared client.
    const u32 result =
        m_baseClient.initialize(callback, socket, observer, deviceReporter, parameterTable, meterReporter);
    if (klib_failed(result))
        return result;
    m_observer = observer;
    m_baseClient.setReceiveFilter(this);
    parameterTable.initialize(this);
    return result;
}

// Keeps the pointer to the sequence, not a copy, so the caller must keep the sequence alive until
// stop has succeeded. If the engine refuses to start, m_started stays false and start can be
// called again.
u32 ScpClient::start(const IScpConnectSequence* negotiation)
{
    if (m_started)
        return kWrongState;
    const u32 result = m_baseClient.start(negotiation);
    if (klib_failed(result))
        return result;
    m_started = true;
    m_negotiation = negotiation;
    m_association = nullptr;
    m_currentItem = 0;
    // The socket may already be up, in which case no further onConnected will come to launch the
    // negotiation. The idle test keeps this path and the one in onConnected from both running it.
    // The fields above must be set before this call, and its status is dropped, so a 0 from start
    // does not mean that the negotiation succeeded.
    if (m_baseClient.isSocketConnected() && m_state == STATE_IDLE)
        runSequence(false, 0, true);
    return result;
}

// Changes nothing when the engine fails to stop. m_connected is left as it was, because the link
// is tracked by the socket events alone: a later onDisconnected must still be accepted.
u32 ScpClient::stop()
{
    if (!m_started)
        return kWrongState;
    const u32 result = m_baseClient.stop();
    if (klib_failed(result))
        return result;
    m_started = false;
    m_currentItem = 0;
    m_negotiation = nullptr;
    m_association = nullptr;
    m_state = STATE_IDLE;
    return result;
}

// Accepted only between the two sequences, so a second call while associating or associated gets
// kWrongState. The 0 only says that the sequence was launched; isAssociated or the observer tells
// how it ended. The association is held by pointer, as in start.
u32 ScpClient::associate(bool reads, const IScpConnectSequence* association)
{
    if (m_state != STATE_NEGOTIATED)
        return kWrongState;
    m_associationReads = reads;
    m_association = association;
    m_currentItem = 0;
    runSequence(true, 0, reads);
    return 0;
}

bool ScpClient::isNegotiated() const
{
    // Relies on the order of the State values: associating (3) and associated (4) also count as
    // negotiated, so the senders stay open during an association. A new state must be numbered
    // with this comparison and sendersOpen in mind.
    return m_state >= STATE_NEGOTIATED;
}

bool ScpClient::isAssociated() const
{
    return m_state == STATE_ASSOCIATED;
}

// Takes no sequence of its own and works with the ones that start and associate have stored.
// Unlike associate, it hands back the status of runSequence.
u32 ScpClient::startCommunication(bool flag, bool association)
{
    if (association) {
        if (m_state > STATE_NEGOTIATED)
            return kWrongState;
        m_associationReads = flag;
        return runSequence(true, 0, flag);
    }
    if (m_state != STATE_IDLE)
        return kWrongState;
    return runSequence(false, 0, flag);
}

u32 ScpClient::stopCommunication()
{
    if (m_state == STATE_IDLE)
        return kWrongState;
    // Only the state is reset. The client stays started and connected and keeps its sequences, so
    // the senders close but startCommunication can run the negotiation again on the same link.
    m_state = STATE_IDLE;
    return 0;
}

u32 ScpClient::onConnected(u32 userId, s8 session)
{
    if (m_connected)
        return kWrongState;
    // The engine has to learn of the connection before the negotiation below tries to send over
    // it.
    const u32 result = m_baseClient.onConnected(userId, session);
    m_connected = true;
    if (m_started && m_state == STATE_IDLE)
        runSequence(false, 0, true);
    return result;
}

u32 ScpClient::onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason)
{
    if (!m_connected)
        return kWrongState;
    const u32 result = m_baseClient.onConnectionFailed(userId, session, reason);
    m_connected = false;
    m_state = STATE_IDLE;
    return result;
}

u32 ScpClient::onDisconnected(u32 userId, s8 session)
{
    if (!m_connected)
        return kWrongState;
    const u32 result = m_baseClient.onDisconnected(userId, session);
    m_connected = false;
    // Closes the senders but keeps m_started and m_negotiation, so the next onConnected negotiates
    // again from item 0. The association is not repeated by itself; the owner has to call
    // associate again.
    m_state = STATE_IDLE;
    return result;
}

u32 ScpClient::onAccepted(u32 userId, s8 session, s8 childSession)
{
    return m_baseClient.onAccepted(userId, session, childSession);
}

u32 ScpClient::onReceived(u32 userId, s8 session)
{
    return m_baseClient.onReceived(userId, session);
}

u32 ScpClient::onSent(u32 userId, s8 session)
{
    return m_baseClient.onSent(userId, session);
}

u32 ScpClient::onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason)
{
    return m_baseClient.onCommunicationFailed(userId, session, reason);
}

u32 ScpClient::onTimer()
{
    return m_baseClient.onTimer();
}

u32 ScpClient::onParameterChanged(u8 session, u32 index, u32 x, u32 y)
{
    return m_baseClient.onParameterChanged(session, index, x, y);
}

u32 ScpClient::onFoundDirty(u8 session, u32 index, u32 x, u32 y)
{
    return m_baseClient.onFoundDirty(session, index, x, y);
}

u32 ScpClient::onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y)
{
    return m_baseClient.onFoundDirtyWithTarget(session, index, x, y);
}

u32 ScpClient::onSnapshotChanged(u32 number, SSChangeReason reason)
{
    return m_baseClient.onSnapshotChanged(number, reason);
}

// Expands to a whole return statement, so it must be the last thing in a sender. The arguments of
// the call are evaluated only when the gate is open. The items of a sequence have to use the
// engine's senders directly, since during the negotiation (state 1) this gate is still shut.
#define SCP_CLIENT_GATED(call) return sendersOpen() ? m_baseClient.call : kSendersClosed

u32 ScpClient::sendDEVSTATUS(const char* tag)
{
    SCP_CLIENT_GATED(sendDEVSTATUS(tag));
}
u32 ScpClient::sendDEVMODE(const char* mode)
{
    SCP_CLIENT_GATED(sendDEVMODE(mode));
}
u32 ScpClient::sendSCPMODE(const char* key, const char* value)
{
    SCP_CLIENT_GATED(sendSCPMODE(key, value));
}
u32 ScpClient::sendGET(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendGET(index, x, y));
}
u32 ScpClient::sendGETN(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendGETN(index, x, y));
}
u32 ScpClient::sendGETT(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendGETT(index, x, y));
}
u32 ScpClient::sendSET(u32 index, u32 x, u32 y, int value)
{
    SCP_CLIENT_GATED(sendSET(index, x, y, value));
}
u32 ScpClient::sendSETN(u32 index, u32 x, u32 y, u32 ratio)
{
    SCP_CLIENT_GATED(sendSETN(index, x, y, ratio));
}
u32 ScpClient::sendSETT(u32 index, u32 x, u32 y, const KString& text)
{
    SCP_CLIENT_GATED(sendSETT(index, x, y, text));
}
u32 ScpClient::sendSETR(u32 index, u32 x, u32 y, int value)
{
    SCP_CLIENT_GATED(sendSETR(index, x, y, value));
}
u32 ScpClient::sendMTRSTART(u32 meter, u32 interval)
{
    SCP_CLIENT_GATED(sendMTRSTART(meter, interval));
}
u32 ScpClient::sendMTRSTOP(u32 meter)
{
    SCP_CLIENT_GATED(sendMTRSTOP(meter));
}
u32 ScpClient::sendSSCURRENT()
{
    SCP_CLIENT_GATED(sendSSCURRENT());
}
u32 ScpClient::sendSSRECALL(u32 number)
{
    SCP_CLIENT_GATED(sendSSRECALL(number));
}
u32 ScpClient::sendDEVINFO(const char* tag)
{
    SCP_CLIENT_GATED(sendDEVINFO(tag));
}
u32 ScpClient::sendPRMNUM()
{
    SCP_CLIENT_GATED(sendPRMNUM());
}
u32 ScpClient::sendPRMINFO(u32 index)
{
    SCP_CLIENT_GATED(sendPRMINFO(index));
}
u32 ScpClient::sendMTRNUM()
{
    SCP_CLIENT_GATED(sendMTRNUM());
}
u32 ScpClient::sendMTRINFO(u32 index)
{
    SCP_CLIENT_GATED(sendMTRINFO(index));
}
u32 ScpClient::sendSSNUM()
{
    SCP_CLIENT_GATED(sendSSNUM());
}
u32 ScpClient::sendSSINFO(u32 index)
{
    SCP_CLIENT_GATED(sendSSINFO(index));
}
u32 ScpClient::sendSSUPDATE()
{
    SCP_CLIENT_GATED(sendSSUPDATE());
}
u32 ScpClient::sendEVENT(const KString& id, const KString& text)
{
    SCP_CLIENT_GATED(sendEVENT(id, text));
}
u32 ScpClient::sendCurrentSET(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendCurrentSET(index, x, y));
}
u32 ScpClient::sendCurrentSETN(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendCurrentSETN(index, x, y));
}
u32 ScpClient::sendCurrentSETT(u32 index, u32 x, u32 y)
{
    SCP_CLIENT_GATED(sendCurrentSETT(index, x, y));
}
u32 ScpClient::sendCurrentSSRECALL()
{
    SCP_CLIENT_GATED(sendCurrentSSRECALL());
}

#undef SCP_CLIENT_GATED

IScpClient* createScpClient(KLIB::HeapId)
{
    return KLIB::KNew<ScpClient>(getScpHeapId(), "ScpClient", 1);
}

void destroyScpClient(IScpClient* client)
{
    // The cast gives null for a null pointer and for any other implementation of IScpClient, and
    // in both cases nothing is released.
    if (ScpClient* made = dynamic_cast<ScpClient*>(client))
        KLIB::KDelete(made);
}

} // namespace SCP
