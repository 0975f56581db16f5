/*
 * Serves the control protocol to several connections of one socket. Received bytes pass from
 * serveChild through decodeHeld and run into the session's decoder; a completed line with tokens
 * reaches answerLine, which finds the command, executes it and sends a reply or an error. Socket
 * callbacks number children from 1, while sessions and held input are indexed from 0. When the
 * send buffer cannot take a full reply, decoding pauses and onSent resumes it. The sessions share
 * one output buffer, so each answer is built and handed to the socket before the next.
 */
#include "scp/server/ScpServer.h"

#include "scp/common/ScpText.h"
#include "scp/common/ScpTimer.h"
#include "scp/server/ScpServerCommandFactory.h"
#include "scp/server/ScpServerError.h"

#include "KLIB/knew.h"
#include "KLIB/klib_status.h"

namespace SCP {
IScpServer* createScpServer(KLIB::HeapId heap)
{
    // Must come before the construction: the constructor takes the heap for m_output from
    // getScpHeapId.
    setScpHeapId(heap);
    return KLIB::KNew<ScpServer>(heap, "ScpServer", 1);
}

u32 destroyScpServer(IScpServer* server)
{
    return KLIB::KDelete(static_cast<ScpServer*>(server));
}

ScpServer::ScpServer()
    : m_owner(nullptr), m_taskId(0), m_socket(nullptr), m_device(nullptr), m_parameter(nullptr), m_meter(nullptr),
      m_sessions(nullptr), m_sessionCount(0), m_held(nullptr), m_output(kOutputSize, getScpHeapId())
{
    ScpGetTaskId(&m_taskId);
}

ScpServer::~ScpServer()
{
    if (m_sessions != nullptr)
        KLIB::KDelete(m_sessions);
    if (m_held != nullptr)
        KLIB::KDelete(m_held);
}

u32 ScpServer::initialize(ScpServerOwnerFunction owner, VCOM::IVCom& socket, ScpDeviceController& device,
                          ScpParameter& parameter, ScpMeter& meter)
{
    // Existing sessions mark a server that is already set up, so a second call is refused before
    // it changes any pointer or table.
    if (m_sessions != nullptr)
        return ScpServerStatus::NoSessions;
    m_owner = owner;
    m_socket = &socket;
    m_device = &device;
    m_parameter = &parameter;
    m_meter = &meter;
    device.initialize(this);
    parameter.initialize(this);
    meter.initialize();

    const u32 capacity = socket.capacityOfConnection();
    m_sessions = KLIB::KNew<ScpSessionData>(getScpHeapId(), "ScpServer::m_pChildSessionData", capacity);
    if (m_sessions == nullptr)
        return ScpServerStatus::NoSessions;
    m_held = KLIB::KNew<HeldInput>(getScpHeapId(), "ScpServer::m_pReceiveBuff", capacity);
    if (m_held == nullptr) {
        // Undoes the first allocation, so the destructor finds nothing to delete twice and
        // initialize can be tried again. m_sessionCount is still 0 at this point.
        KLIB::KDelete(m_sessions);
        m_sessions = nullptr;
        return ScpServerStatus::NoSessions;
    }
    m_sessionCount = capacity;
    const u32 meterCount = meter.getAddressNum();
    // A session whose set-up failed has no decoder and never answers a connection (addChildSession).
    for (u32 i = 0; i < m_sessionCount; ++i)
        (void)m_sessions[i].initialize(meterCount);
    return 0;
}

u32 ScpServer::onConnected(u32, s8)
{
    return 0;
}

u32 ScpServer::onConnectionFailed(u32, s8 child, VCOM::ConnectionError)
{
    // Child 3 is m_sessions[2]. An end reported for a session that is already stopped changes
    // nothing.
    if (childInRange(child) && m_sessions[child - 1].isEnabled())
        (void)deleteChildSession(child); // in range and enabled: it stops
    return 0;
}

u32 ScpServer::onDisconnected(u32, s8 child)
{
    if (childInRange(child) && m_sessions[child - 1].isEnabled())
        (void)deleteChildSession(child); // in range and enabled: it stops
    return 0;
}

u32 ScpServer::onAccepted(u32, s8, s8 child)
{
    if (m_socket == nullptr || m_parameter == nullptr)
        return KLIB_E_FAIL;
    // A session without a decoder stays disabled and never answers that connection.
    if (childInRange(child) && !m_sessions[child - 1].isEnabled())
        (void)addChildSession(child);
    return 0;
}

u32 ScpServer::onSent(u32, s8 child)
{
    // A completed send made room: a session that stopped reading goes on.
    if (childInRange(child) && m_held != nullptr && m_held[child - 1].waiting)
        return serveChild(child);
    return 0;
}

u32 ScpServer::onCommunicationFailed(u32, s8, VCOM::CommError)
{
    return 0;
}

u32 ScpServer::addChildSession(s8 child)
{
    if (!childInRange(child))
        return 5;
    ScpSessionData& session = m_sessions[child - 1];
    if (session.isEnabled())
        return ScpServerStatus::AlreadyEnabled;
    // deleteChildSession clears these too; doing it again before start means a new connection
    // begins without meter subscriptions or held bytes, however the slot was left.
    dropSubscriptions(session);
    forgetHeld(static_cast<u8>(child - 1));
    // A fresh decoder: nothing of the previous connection's half line reaches this one. A
    // session whose setup failed has none and stays unusable.
    if (session.decoderPtr() != nullptr) {
        session.changeScpFormat(SCP_FORMAT_JSON);
        // The second change leaves the session in raw format, whatever the previous connection had
        // selected.
        session.changeScpFormat(SCP_FORMAT_RAW);
    }
    return session.start();
}

u32 ScpServer::deleteChildSession(s8 child)
{
    if (!childInRange(child) || !m_sessions[child - 1].isEnabled())
        return 5;
    ScpSessionData& session = m_sessions[child - 1];
    session.stop();
    dropSubscriptions(session);
    forgetHeld(static_cast<u8>(child - 1));
    return 0;
}

void ScpServer::forgetHeld(u8 session)
{
    if (m_held == nullptr || session >= m_sessionCount)
        return;
    m_held[session].offset = 0;
    m_held[session].length = 0;
    m_held[session].waiting = false;
}

void ScpServer::dropSubscriptions(ScpSessionData& session)
{
    for (u32 index = 0; index < session.getMeterCapacity(); ++index)
        (void)session.setMeterStop(index); // every index below the capacity
}

ScpSessionData* ScpServer::getChildSessionData(s8 child)
{
    return childInRange(child) ? &m_sessions[child - 1] : nullptr;
}

ScpSessionData* ScpServer::getChildSessionData(u8 session)
{
    return session < m_sessionCount ? &m_sessions[session] : nullptr;
}

u32 ScpServer::onReceived(u32, s8 child)
{
    if (m_socket == nullptr || m_parameter == nullptr)
        return KLIB_E_FAIL;
    if (child <= 0)
        return 0;
    return serveChild(child);
}

// Called both for new data and after a completed send. It finishes the held bytes first, then
// reads until the socket has no more, a read fails or a reply lacks room.
u32 ScpServer::serveChild(s8 child)
{
    VCOM::IVCom* socket = m_socket->getSession(child);
    if (socket == nullptr || m_held == nullptr || !childInRange(child))
        return KLIB_E_FAIL;
    const u8 session = static_cast<u8>(child - 1);
    HeldInput& held = m_held[session];
    // Reading now would overwrite held.bytes, so while older input still waits for room nothing is
    // taken from the socket.
    if (!decodeHeld(session))
        return 0;
    for (;;) {
        u32 got = 0;
        const u32 status = socket->receive(held.bytes, kReceiveBufferSize, got);
        if (klib_failed(status))
            return KLIB_E_FAIL;
        // Every read counts as a sign of life, whatever it holds.
        if (got > 0)
            (void)m_sessions[session].setKeepAliveTimerReset(); // nothing to restart without keep-alive
        held.offset = 0;
        held.length = got;
        // A status that is neither 0 nor a failure leads to another read, provided this one
        // brought bytes and all of them were dealt with.
        if (!decodeHeld(session) || status == 0 || got == 0)
            return 0;
    }
}

// Returns false only when it pauses for lack of room, keeping offset and length for the next call.
// True means the buffer is free again, even if its rest was dropped.
bool ScpServer::decodeHeld(u8 session)
{
    HeldInput& held = m_held[session];
    while (held.offset < held.length) {
        // Asked before each run, since one run can produce one answer. With three lines held and
        // room for one reply, the first is answered, offset stays at the second and waiting lets
        // onSent continue there.
        if (!roomForReply(session)) {
            held.waiting = true;
            return false;
        }
        u32 used = 0;
        const u32 result = run(session, held.bytes + held.offset, held.length - held.offset, used);
        held.offset += used;
        // The rest of this read is dropped.
        if (result == ScpDecodeResult::Stopped || used == 0)
            break;
    }
    held.offset = 0;
    held.length = 0;
    held.waiting = false;
    return true;
}

bool ScpServer::roomForReply(u8 session) const
{
    const VCOM::IVCom* child = childSocket(session);
    // A child without a socket counts as having room, so its input is not held back. The threshold
    // is the full output size because the length of the answer is not known before decoding.
    return child == nullptr || child->getRemainSendBuff() >= kOutputSize;
}

u32 ScpServer::run(u8 session, const u8* bytes, u32 length, u32& used)
{
    used = 0;
    if (bytes == nullptr)
        return 2;
    if (length == 0)
        return 0;
    if (m_socket == nullptr || session >= m_sessionCount || !m_sessions[session].isEnabled())
        return 5;
    ScpAbstractDecoder* decoder = m_sessions[session].decoderPtr();
    if (decoder == nullptr)
        return 2;
    const u32 result = decoder->decode(bytes, length, used);
    if (result != ScpDecodeResult::Complete)
        return result;
    // A line without tokens gets no answer, but the decoder must still be cleared for the next
    // line.
    if (decoder->getDataTable().size() == 0) {
        decoder->clearAll();
        return 0;
    }
    return answerLine(session, *decoder);
}

const IScpServerCommandFactory* ScpServer::findFactory(const KString& word, ScpFormat format) const
{
    // The first match wins, so table order matters if two names compare equal.
    for (const IScpServerCommandFactory* factory : pCommandFactoryTable) {
        // A JSON value keeps its quotes; a raw token is compared whole.
        const bool match = format == SCP_FORMAT_RAW ? word.compare(factory->getCommandName(), KLIB::kCompareIgnoreCase)
                                                    : scpEqualsWord(word, factory->getCommandName(), true);
        if (match)
            return factory;
    }
    return nullptr;
}

u32 ScpServer::answerLine(u8 session, ScpAbstractDecoder& decoder)
{
    ScpSessionData& data = m_sessions[session];
    ScpUnicodeStringTable& keys = decoder.getKeyTable();
    const ScpUnicodeStringTable& tokens = decoder.getDataTable();
    const ScpFormat lineFormat = data.getScpFormat();
    // A raw line names its command in the first token, a JSON line in the value stored at the
    // position of the "command" key. Without a word the status stays UnknownCommand.
    const KString* word = lineFormat == SCP_FORMAT_RAW ? tokens.at(0) : tokens.at(keys.findPos("command"));
    const IScpServerCommandFactory* factory = word != nullptr ? findFactory(*word, lineFormat) : nullptr;

    s32 status = scpStatus(ScpError::UnknownCommand);
    if (factory != nullptr) {
        ScpServerCommand* command = factory->create();
        // Stays in force if create returns null; otherwise receive overwrites it.
        status = scpStatus(ScpError::InternalError);
        if (command != nullptr) {
            ScpInfoAccessor accessor(*m_device, *m_parameter, *m_meter, data);
            // The command may replace the session's decoder (a format change): keys and tokens
            // are not looked at after this.
            status = command->receive(session, keys, tokens, accessor);
            if (status >= 0) {
                // Only 0, 1 and 2 are passed on as additional info; a status of 5 becomes 0 and
                // still counts as success.
                const auto info = static_cast<ScpServerCommand::AdditionalInfo>(status <= 2 ? status : 0);
                // Format and encoding are read again rather than taken from lineFormat, so a
                // command that changes them is answered in the new form.
                const u32 reply = command->makeReply(data.getScpFormat(), data.getEncoding(), m_output, info);
                if (klib_failed(reply))
                    status = scpStatus(reply);
            }
            (void)factory->destroy(command); // a command made by create goes back to its heap
        }
    }

    u32 result = 0;
    if (status >= 0) {
        const SendOutcome outcome = sendOutput(session);
        // NO_ROOM counts as success like SENT; every other outcome becomes SendFailed.
        result = outcome == SENT || outcome == NO_ROOM ? 0 : ScpServerStatus::SendFailed;
    } else {
        if (ScpServerError::makeError(data.getScpFormat(), data.getEncoding(), m_output, static_cast<u32>(status)) == 0)
            sendOutput(session);
        // Returned whether or not the error text could be built and sent.
        result = ScpServerStatus::AnsweredWithError;
    }
    // Fetched anew from the session, because the command may have replaced the decoder that the
    // parameter refers to.
    if (data.decoderPtr() != nullptr)
        data.decoderPtr()->clearAll();
    return result;
}

} // namespace SCP
