/*
 * Carries outgoing traffic from a call or a table callback to the socket. A request passes a gate,
 * is filled into a temporary command, and ends in sendCommand, which encodes it into m_lineBuffer,
 * writes it and queues it for its answer. Notifications and the keep-alive byte skip that queue.
 * The encoded lines share m_lineBuffer, so each must be handed to the socket before the next is
 * built. A refused send goes back to the caller as a status; only the owed rereads are tried again
 * from here, by onTimer.
 */
#include "scp/client/ScpBaseClient.h"

#include "scp/client/ScpClientCommandFactory.h"
#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

// Also the capacity of the value text in sendCurrentSETT, so a change here reaches more than
// addresses.
const u32 kAddressCapacity = 65;
// The keep-alive line: one LF.
const u8 activeSense[] = {0x0A};
// Ratios read for a "setn" of the table's value are at this resolution, whatever the session's.
const u32 kCurrentRatioResolution = 1000;

} // namespace

u32 ScpBaseClient::checkSendable() const
{
    // Tested first because the connection test below dereferences the socket.
    if (m_socket == nullptr)
        return kNotSent;
    if (!m_started || !m_socket->isConnected())
        return kNotConnected;
    return 0;
}

// The gate proves the table non-null before it is dereferenced. Callers stop on any nonzero
// status, so whatever getAddress returns besides 0 ends the send.
u32 ScpBaseClient::prepareParameter(u32 index, KString& address) const
{
    const u32 gate = checkCurrentReadable();
    if (gate != 0)
        return gate;
    return m_parameterTable->getAddress(address, index);
}

u32 ScpBaseClient::prepareMeter(u32 meter, KString& address) const
{
    const u32 gate = checkSendable();
    if (gate != 0)
        return gate;
    if (m_meterReporter == nullptr)
        return kNotSent;
    return m_meterReporter->getAddress(address, meter);
}

// Expects a finished line in m_lineBuffer and a socket already tested for null. The caller passes
// the status to report, so a request fails with kNotSent and a notification with
// kNotificationNotSent.
u32 ScpBaseClient::writeLine(u32 failure)
{
    const u32 length = m_lineBuffer.size();
    // A line cut short would run into the next one at the receiver. With 39 bytes of room a
    // 40-byte line is refused untouched; with exactly 40 it goes out.
    if (m_socket->getRemainSendBuff() < length)
        return failure;
    u32 sent = 0;
    const u32 status = m_socket->send(m_lineBuffer.data(), length, sent);
    return klib_failed(status) ? failure : 0;
}

u32 ScpBaseClient::sendCommand(ScpClientCommand& command, const ScpSentRequest& request)
{
    // Written only when its answer can be placed; the caller sends again later (a change waits
    // in the table, pending), as answers free room.
    if (m_requests.isFull())
        return kNotSent;
    // Format and encoding are taken from the session for each line, so a change of either applies
    // from the next line on.
    if (command.makeCommand(m_sessionData.getScpFormat(), m_sessionData.getEncoding(), m_lineBuffer) != 0)
        return kNotSent;
    const u32 written = writeLine(kNotSent);
    // Queued only once the socket took the line. An unwritten request left waiting would later be
    // taken as the oldest by an "ERROR" meant for another.
    if (written == 0)
        (void)m_requests.push(request); // room was checked above
    return written;
}

// The word comes from the command class itself and is what takeAnswered compares with the reply's.
// The defaults serve commands without a cell; value stays 0 unless the caller has a written
// integer to remember.
template <class Command>
ScpSentRequest ScpBaseClient::requestOf(ScpSentRequest::Kind kind, u32 index, u32 x, u32 y, s32 value)
{
    ScpSentRequest request;
    request.word = Command::commandWord();
    request.kind = kind;
    request.index = index;
    request.x = x;
    request.y = y;
    request.value = value;
    return request;
}

// Bypasses m_lineBuffer and the request queue, and does not ask whether the client is started or
// connected; the caller decides that.
u32 ScpBaseClient::sendToServer(u8, const u8* bytes, u32 length)
{
    if (m_socket == nullptr || bytes == nullptr || m_socket->getRemainSendBuff() < length)
        return kNotSent;
    u32 sent = 0;
    return klib_failed(m_socket->send(bytes, length, sent)) ? kNotSent : 0;
}

// The fill runs before this returns, so the senders' lambdas may capture their arguments by
// reference. Without a cell in the request, its answer is matched by command word alone.
template <class Command, class Fill>
u32 ScpBaseClient::sendFilled(Fill fill)
{
    const u32 gate = checkSendable();
    if (gate != 0)
        return gate;
    Command command;
    fill(command);
    return sendCommand(command, requestOf<Command>());
}

// The address is looked up from request.index, so the cell awaited and the address written cannot
// differ. x and y reach the line through fill instead, so the caller must give both the same pair.
template <class Command, class Fill>
u32 ScpBaseClient::sendForParameter(ScpSentRequest request, Fill fill)
{
    KString address = scpMakeText(kAddressCapacity);
    const u32 prepared = prepareParameter(request.index, address);
    if (prepared != 0)
        return prepared;
    Command command;
    fill(command, address);
    return sendCommand(command, request);
}

// The request does not record the meter: two awaited starts of different meters are told apart
// only by their order.
template <class Command, class Fill>
u32 ScpBaseClient::sendForMeter(u32 meter, Fill fill)
{
    KString address = scpMakeText(kAddressCapacity);
    const u32 prepared = prepareMeter(meter, address);
    if (prepared != 0)
        return prepared;
    Command command;
    fill(command, address);
    return sendCommand(command, requestOf<Command>());
}

u32 ScpBaseClient::sendDEVSTATUS(const char* tag)
{
    return sendFilled<ScpClientCommandDEVSTATUS>([&](ScpClientCommandDEVSTATUS& c) { c.set(tag); });
}

u32 ScpBaseClient::sendDEVINFO(const char* tag)
{
    return sendFilled<ScpClientCommandDEVINFO>([&](ScpClientCommandDEVINFO& c) { c.set(tag); });
}

u32 ScpBaseClient::sendDEVMODE(const char* mode)
{
    return sendFilled<ScpClientCommandDEVMODE>([&](ScpClientCommandDEVMODE& c) { c.set(mode); });
}

u32 ScpBaseClient::sendSCPMODE(const char* key, const char* value)
{
    return sendFilled<ScpClientCommandSCPMODE>([&](ScpClientCommandSCPMODE& c) { c.set(key, value); });
}

u32 ScpBaseClient::sendEVENT(const KString& id, const KString& text)
{
    return sendFilled<ScpClientCommandEVENT>([&](ScpClientCommandEVENT& c) { c.set(id, text); });
}

u32 ScpBaseClient::sendSSCURRENT()
{
    // The fill is empty because this command takes no arguments.
    return sendFilled<ScpClientCommandSSCURRENT>([](ScpClientCommandSSCURRENT&) {});
}

u32 ScpBaseClient::sendPRMNUM()
{
    return sendFilled<ScpClientCommandPRMNUM>([](ScpClientCommandPRMNUM&) {});
}

u32 ScpBaseClient::sendMTRNUM()
{
    return sendFilled<ScpClientCommandMTRNUM>([](ScpClientCommandMTRNUM&) {});
}

u32 ScpBaseClient::sendSSNUM()
{
    return sendFilled<ScpClientCommandSSNUM>([](ScpClientCommandSSNUM&) {});
}

u32 ScpBaseClient::sendSSUPDATE()
{
    return sendFilled<ScpClientCommandSSUPDATE>([](ScpClientCommandSSUPDATE&) {});
}

u32 ScpBaseClient::sendSSRECALL(u32 number)
{
    return sendFilled<ScpClientCommandSSRECALL>([&](ScpClientCommandSSRECALL& c) { c.set(number); });
}

u32 ScpBaseClient::sendPRMINFO(u32 index)
{
    return sendFilled<ScpClientCommandPRMINFO>([&](ScpClientCommandPRMINFO& c) { c.set(index); });
}

u32 ScpBaseClient::sendMTRINFO(u32 index)
{
    return sendFilled<ScpClientCommandMTRINFO>([&](ScpClientCommandMTRINFO& c) { c.set(index); });
}

u32 ScpBaseClient::sendSSINFO(u32 index)
{
    return sendFilled<ScpClientCommandSSINFO>([&](ScpClientCommandSSINFO& c) { c.set(index); });
}

// The cell is given twice: in the request to recognise the reply, and in the fill to write the
// line.
u32 ScpBaseClient::sendGET(u32 index, u32 x, u32 y)
{
    return sendForParameter<ScpClientCommandGET>(
        requestOf<ScpClientCommandGET>(ScpSentRequest::READ, index, x, y),
        [&](ScpClientCommandGET& c, const KString& address) { c.set(address, x, y); });
}

u32 ScpBaseClient::sendGETN(u32 index, u32 x, u32 y)
{
    return sendForParameter<ScpClientCommandGETN>(
        requestOf<ScpClientCommandGETN>(ScpSentRequest::READ, index, x, y),
        [&](ScpClientCommandGETN& c, const KString& address) { c.set(address, x, y); });
}

u32 ScpBaseClient::sendGETT(u32 index, u32 x, u32 y)
{
    return sendForParameter<ScpClientCommandGETT>(
        requestOf<ScpClientCommandGETT>(ScpSentRequest::READ, index, x, y),
        [&](ScpClientCommandGETT& c, const KString& address) { c.set(address, x, y); });
}

// The only sender here that makes a WRITE, the kind whose refusal has the cell read again. The
// value is remembered for that decision: if 5 is refused after the table has moved on to 7, the
// cell is not reread and 7 stands.
u32 ScpBaseClient::sendSET(u32 index, u32 x, u32 y, int value)
{
    KVariant typed;
    typed.setInt32(value);
    return sendForParameter<ScpClientCommandSET>(
        requestOf<ScpClientCommandSET>(ScpSentRequest::WRITE, index, x, y, value),
        [&](ScpClientCommandSET& c, const KString& address) { c.set(address, x, y, typed); });
}

// A CHANGE, not a WRITE: readRefusedCellAgain returns at once for it, so a refusal triggers no
// reread. The ratio is not recorded in the request. sendSETT and sendSETR follow the same rule.
u32 ScpBaseClient::sendSETN(u32 index, u32 x, u32 y, u32 ratio)
{
    return sendForParameter<ScpClientCommandSETN>(
        requestOf<ScpClientCommandSETN>(ScpSentRequest::CHANGE, index, x, y),
        [&](ScpClientCommandSETN& c, const KString& address) { c.set(address, x, y, ratio); });
}

u32 ScpBaseClient::sendSETT(u32 index, u32 x, u32 y, const KString& text)
{
    return sendForParameter<ScpClientCommandSETT>(
        requestOf<ScpClientCommandSETT>(ScpSentRequest::CHANGE, index, x, y),
        [&](ScpClientCommandSETT& c, const KString& address) { c.set(address, x, y, text); });
}

u32 ScpBaseClient::sendSETR(u32 index, u32 x, u32 y, int value)
{
    return sendForParameter<ScpClientCommandSETR>(
        requestOf<ScpClientCommandSETR>(ScpSentRequest::CHANGE, index, x, y),
        [&](ScpClientCommandSETR& c, const KString& address) { c.set(address, x, y, value); });
}

u32 ScpBaseClient::sendMTRSTART(u32 meter, u32 interval)
{
    return sendForMeter<ScpClientCommandMTRSTART>(
        meter, [&](ScpClientCommandMTRSTART& c, const KString& address) { c.set(address, interval); });
}

u32 ScpBaseClient::sendMTRSTOP(u32 meter)
{
    return sendForMeter<ScpClientCommandMTRSTOP>(
        meter, [&](ScpClientCommandMTRSTOP& c, const KString& address) { c.set(address); });
}

// Lets a sender read the table before it calls the plain sender, which then passes the gate again
// on its own.
u32 ScpBaseClient::checkCurrentReadable() const
{
    const u32 gate = checkSendable();
    if (gate != 0)
        return gate;
    return m_parameterTable == nullptr ? kNotSent : 0;
}

u32 ScpBaseClient::sendCurrentSET(u32 index, u32 x, u32 y)
{
    const u32 gate = checkCurrentReadable();
    if (gate != 0)
        return gate;
    KVariant value;
    const u32 read = m_parameterTable->getValue(value, index, x, y);
    // Any nonzero status stops the send and is handed back, so a value that was not read is not
    // sent.
    if (read != 0)
        return read;
    return sendSET(index, x, y, value.toInt32());
}

u32 ScpBaseClient::sendCurrentSETN(u32 index, u32 x, u32 y)
{
    const u32 gate = checkCurrentReadable();
    if (gate != 0)
        return gate;
    u32 ratio = 0;
    const u32 read = m_parameterTable->getRatio(ratio, kCurrentRatioResolution, index, x, y);
    if (read != 0)
        return read;
    return sendSETN(index, x, y, ratio);
}

u32 ScpBaseClient::sendCurrentSETT(u32 index, u32 x, u32 y)
{
    const u32 gate = checkCurrentReadable();
    if (gate != 0)
        return gate;
    KString text = scpMakeText(kAddressCapacity);
    const u32 read = m_parameterTable->getText(text, index, x, y);
    if (read != 0)
        return read;
    return sendSETT(index, x, y, text);
}

u32 ScpBaseClient::sendCurrentSSRECALL()
{
    const u32 gate = checkCurrentReadable();
    if (gate != 0)
        return gate;
    u32 number = 0;
    // Filled by the same call but not consulted: the snapshot is recalled by number whether
    // modified or not.
    bool modified = false;
    const u32 read = m_parameterTable->getCurrentSnapshot(number, modified);
    if (read != 0)
        return read;
    return sendSSRECALL(number);
}

// Sends nothing; it only forwards the cell to the registered callback with the owner's task id.
// Without a callback the change still counts as taken and 0 is returned.
u32 ScpBaseClient::onParameterChanged(u8 session, u32 index, u32 x, u32 y)
{
    if (m_socket == nullptr)
        return kNoSocket;
    if (!m_started)
        return kNotStarted;
    if (m_parameterChangeCallback != nullptr)
        m_parameterChangeCallback(m_ownerTaskId, session, index, x, y);
    return 0;
}

// Session 0 makes the change a "set" request that is awaited and needs a connection. Other
// sessions get a notification, which is not awaited.
u32 ScpBaseClient::onFoundDirty(u8 session, u32 index, u32 x, u32 y)
{
    if (m_socket == nullptr)
        return kNoSocket;
    if (!m_started)
        return kNotStarted;
    if (session != 0)
        return sendDirtyNotification(session, index, x, y);
    if (m_parameterTable == nullptr)
        return kNotSent;
    KVariant value;
    // An unreadable cell ends with 0 and no line, whereas sendCurrentSET returns the read status.
    if (klib_failed(m_parameterTable->getValue(value, index, x, y)))
        return 0;
    // A full request queue comes back from here as kNotSent, so the caller learns that the change
    // has not gone out.
    return sendSET(index, x, y, value.toInt32());
}

u32 ScpBaseClient::sendDirtyNotification(u8, u32 index, u32 x, u32 y)
{
    if (m_parameterTable == nullptr)
        return kNotificationNotSent;
    const ScpFormat format = m_sessionData.getScpFormat();
    const ScpEncoding encoding = m_sessionData.getEncoding();
    u32 built = 0;
    // A fill that fails leaves the previous line's values: nothing is sent then.
    if (m_sessionData.getValueType() == SCP_VALUETYPE_NORMALIZED) {
        const u32 filled = m_setnNotification.set(*m_parameterTable, m_sessionData, index, x, y);
        if (klib_failed(filled))
            return filled;
        built = m_setnNotification.makeNotification(format, encoding, m_lineBuffer);
    } else {
        const u32 filled = m_setNotification.set(*m_parameterTable, index, x, y);
        if (klib_failed(filled))
            return filled;
        built = m_setNotification.makeNotification(format, encoding, m_lineBuffer);
    }
    if (built != 0)
        return kNotificationNotSent;
    return writeLine(kNotificationNotSent);
}

// Passing 0 forces the request path whatever session is given: a call for session 3 sends an
// awaited "set", not a notification.
u32 ScpBaseClient::onFoundDirtyWithTarget(u8, u32 index, u32 x, u32 y)
{
    return onFoundDirty(0, index, x, y);
}

u32 ScpBaseClient::onSnapshotChanged(u32 number, SSChangeReason)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    if (!m_started)
        return kWrongState;
    // The notification object is reused between calls, so the number must be set before the line
    // is built.
    m_ssrecallNotification.set(number);
    if (m_ssrecallNotification.makeNotification(m_sessionData.getScpFormat(), m_sessionData.getEncoding(),
                                                m_lineBuffer) != 0)
        return kNotificationNotSent;
    return writeLine(kNotificationNotSent);
}

u32 ScpBaseClient::onTimer()
{
    if (m_socket == nullptr)
        return kNotInitialized;
    if (!m_started)
        return kWrongState;
    // Comes before the connection test; without a connection each reread is stopped by its own
    // gate and stays owed.
    sendOwedRereads();
    if (!m_socket->isConnected() || !m_sessionData.isKeepAliveTimeout())
        return 0;
    // No room check: the one byte goes out behind whatever is queued, or the send reports why not.
    u32 sent = 0;
    // The timer restarts even when this send fails, so the next attempt waits for another timeout
    // instead of following on the next tick.
    const u32 status = m_socket->send(activeSense, sizeof activeSense, sent);
    (void)m_sessionData.setKeepAliveTimerReset(); // a timeout implies an interval to restart
    return klib_failed(status) ? kNotSent : 0;
}

// The kind is always REREAD, even though the owed entry is the refused WRITE. Were this read
// refused too, readRefusedCellAgain would ignore it, so a refusal cannot set off an endless chain
// of reads.
u32 ScpBaseClient::sendReread(const ScpSentRequest& refused)
{
    return sendForParameter<ScpClientCommandGET>(
        requestOf<ScpClientCommandGET>(ScpSentRequest::REREAD, refused.index, refused.x, refused.y, refused.value),
        [&](ScpClientCommandGET& c, const KString& address) { c.set(address, refused.x, refused.y); });
}

// Compacts the array in place and keeps its order. kept never passes i, so no entry is overwritten
// before it is tried: of three owed, if only the second goes out, entries 0 and 2 end up at 0 and
// 1 and the count becomes 2.
void ScpBaseClient::sendOwedRereads()
{
    u32 kept = 0;
    for (u32 i = 0; i < m_owedRereadCount; ++i) {
        if (klib_failed(sendReread(m_owedRereads[i])))
            m_owedRereads[kept++] = m_owedRereads[i];
    }
    m_owedRereadCount = kept;
}

} // namespace SCP
