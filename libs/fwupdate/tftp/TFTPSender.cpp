/*
 * Sends one file to one client through its own UDP socket. Configure opens the socket and the
 * file, startTransfer has the engine produce the first block, and from then on datagrams
 * (execLoop) and ticks (reSend) are fed to the engine, whose answers carryOut puts on the wire.
 * m_state follows the engine and decides whether ACKs are read and deadlines checked. Outcomes
 * reach the server through childCallback or a return value, and the server may retire the sender
 * inside such a call.
 */
#include "fwupdate/tftp/TFTPSender.h"

#include "AppLog/hlvdLogger.h"

#include <cstring>

namespace {
// The socket layer's longest datagram: whatever is queued can be taken, and a stranger's large
// datagram cannot end the transfer.
const u32 RECEIVE_BUFFER = 2048;

// Set on the "TFTP" task while it hands a datagram to the socket: the send's completion is
// latched then, and the task's next pass delivers it without a wake-up of its own.
thread_local bool tl_sendingOnTask = false;

u32 nowMs()
{
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

// The transfer's client and the source of each datagram both pass through here, so the same host
// and port give the same bytes: the family in byte 0, the four address bytes in 1 to 4.
TftpEngine::Endpoint endpointOf(const VCOM::VComSocketAddress& address, u16 port)
{
    netc_addr raw;
    std::memset(&raw, 0, sizeof raw);
    address.get(raw);
    TftpEngine::Endpoint point;
    point.address[0] = static_cast<u8>(raw.family);
    std::memcpy(point.address.data() + 1, raw.addr, 4);
    point.port = port;
    return point;
}

const char* errorLogLine(TFTP::ERR error)
{
    switch (error) {
    case TFTP::ERR_FILE_NOT_FOUND:
        return "[ERROR] TFTP: sendError ERR_FILE_NOT_FOUND";
    case TFTP::ERR_FILE_ALREADY_EXIST:
        return "[ERROR] TFTP : sendError ERR_FILE_ALREADY_EXIST";
    case TFTP::ERR_FILE_ACCESS:
        return "[ERROR] TFTP : sendError ERR_FILE_ACCESS";
    case TFTP::ERR_DISK_FULL:
        return "[ERROR] TFTP : sendError ERR_DISK_FULL";
    case TFTP::ERR_UNKNOWN_COMMAND:
        return "[ERROR] TFTP : sendError ERR_UNKNOWN_COMMAND";
    case TFTP::ERR_TIMEOUT:
        return "[ERROR] TFTP : send ERR_TIMEOUT";
    case TFTP::ERR_CLIENT_ERROR:
        return "[ERROR] TFTP : Received ERROR from the client";
    default:
        return nullptr;
    }
}
} // namespace

// The transfer's file as the engine reads it: the fsw handle the sender opened.
class TFTPSender::File : public TftpEngine::TransferFile {
public:
    explicit File(TFTPSender& sender) : m_sender(sender) {}
    bool read(u8* buffer, u32 size, u32& got) override
    {
        got = 0;
        return m_sender.m_fileOpen && fsw_read(buffer, &got, size, &m_sender.m_file) >= 0;
    }
    bool write(const u8*, u32) override { return false; }
    // Closed when the sender is retired, as before the engine: nothing to do at the last block.
    void complete() override {}
    void abandon() override {}

private:
    TFTPSender& m_sender;
};

TFTPSender::TFTPSender()
    : m_server(nullptr), m_state(STATE_IDLE), m_error(TFTP::ERR_NONE), m_type(TFTP::TYPE_NONE), m_index(0xFFFF),
      m_userId(0), m_localPort(0), m_clientPort(0), m_mode(TFTP::FILEMODE_OTHER), m_file(FSW_INVALID_HANDLE),
      m_fileOpen(false), m_bytesSent(0), m_deferredLength(0), m_receiveDescriptor(-1), m_fileAccess(new File(*this))
{
    std::memset(m_deferred, 0, sizeof m_deferred);
    // A block goes out from this task as its ACK is read there (see openSocket): no thread
    // switch per block.
    m_socket.setSendAtOnce(true);
}

TFTPSender::~TFTPSender()
{
    closeFile();
}

// Runs from retire and again from the destructor; m_fileOpen makes the second call do nothing.
void TFTPSender::closeFile()
{
    // The file was only read: a failed close loses nothing.
    if (m_fileOpen)
        (void)fsw_close(&m_file);
    m_fileOpen = false;
    m_file = FSW_INVALID_HANDLE;
}

// Both checks come before the first assignment, so a call on a sender already in use leaves its
// client and transfer as they were. The callers rely on these two codes meaning that nothing was
// changed.
s32 TFTPSender::configureCommon(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId, TFTP::TYPE type,
                                const VCOM::VComSocketAddress& local, unsigned short localPort,
                                const VCOM::VComSocketAddress& client, unsigned short clientPort, TFTP::FILEMODE mode)
{
    if (server == nullptr)
        return TFTP::ERR_BAD_ARGUMENT;
    if (m_state != STATE_IDLE)
        return TFTP::ERR_WRONG_STATE;
    m_server = server;
    m_index = index;
    m_userId = userId;
    m_type = type;
    m_local = local;
    m_localPort = localPort;
    m_client = client;
    m_clientPort = clientPort;
    m_mode = mode;
    m_transfer.reset(
        new TftpEngine::Transfer(TftpEngine::moduleTransferRules(), endpointOf(client, clientPort), *m_fileAccess));
    return openSocket();
}

// Binds the local port, then points the socket at the client; nothing is sent yet. A failed
// receiveAtOnce is no error: m_receiveDescriptor stays -1 and the ACKs come through onReceived.
TFTP::ERR TFTPSender::openSocket()
{
    if (klib_failed(m_socket.start(m_userId, *this))) {
        hlvdLogger_addLog("[ERROR] TFTP : UDP start failed");
        return TFTP::ERR_SOCKET;
    }
    if (klib_failed(m_socket.listen(m_local, m_localPort))) {
        hlvdLogger_addLog("[ERROR] TFTP : UDP listen failed");
        return TFTP::ERR_SOCKET;
    }
    if (klib_failed(m_socket.sendTo(m_client, m_clientPort))) {
        hlvdLogger_addLog("[ERROR] TFTP : UDP setup failed");
        return TFTP::ERR_SOCKET;
    }
    // The ACKs are read on the "TFTP" task, which waits on the socket; without that the socket
    // task goes on reading them and wakes the task for each.
    if (!klib_failed(m_socket.receiveAtOnce()))
        m_receiveDescriptor = m_socket.receiveDescriptor();
    return TFTP::ERR_NONE;
}

// m_state is left at STATE_IDLE, so ticks and datagrams do nothing to a sender whose configuration
// failed; the server only has to release it.
s32 TFTPSender::failConfiguration(TFTP::ERR error)
{
    (void)sendError(error); // the client is told if it can be; the failure stands either way
    m_error = error;
    return error;
}

s32 TFTPSender::Configure(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId, TFTP::TYPE type,
                          VCOM::VComSocketAddress local, unsigned short localPort, VCOM::VComSocketAddress client,
                          unsigned short clientPort, const char* path, TFTP::FILEMODE mode)
{
    if (path == nullptr)
        return TFTP::ERR_BAD_ARGUMENT;
    const s32 result = configureCommon(server, index, userId, type, local, localPort, client, clientPort, mode);
    // No ERROR packet for these two: with ERR_WRONG_STATE the socket may serve a transfer already
    // set up, whose client must not be told of a failure.
    if (result == TFTP::ERR_BAD_ARGUMENT || result == TFTP::ERR_WRONG_STATE)
        return result;
    if (result != TFTP::ERR_NONE)
        return failConfiguration(static_cast<TFTP::ERR>(result));
    // The file comes after the socket, so that a missing file can still be answered with an ERROR
    // packet.
    if (fsw_open(&m_file, path, FSW_OPEN_READ) < 0) {
        m_file = FSW_INVALID_HANDLE;
        return failConfiguration(TFTP::ERR_FILE_NOT_FOUND);
    }
    m_fileOpen = true;
    m_state = STATE_CONFIGURED;
    return TFTP::ERR_NONE;
}

// Leaves the sender in STATE_IDLE with no file open. The result is an error even when the refusal
// went out well, and that makes execMessage release the sender.
s32 TFTPSender::ConfigureRefused(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId,
                                 VCOM::VComSocketAddress local, unsigned short localPort,
                                 VCOM::VComSocketAddress client, unsigned short clientPort, TFTP::ERR reason)
{
    const s32 result = configureCommon(server, index, userId, TFTP::TYPE_READ, local, localPort, client, clientPort,
                                       TFTP::FILEMODE_OTHER);
    if (result == TFTP::ERR_BAD_ARGUMENT || result == TFTP::ERR_WRONG_STATE)
        return result;
    return failConfiguration(result != TFTP::ERR_NONE ? static_cast<TFTP::ERR>(result) : reason);
}

// Works once per sender, as the engine's transfer must still be idle. A failure is only returned:
// execMessage reports a non-zero result itself, and a callback from here would tell the owner
// twice.
s32 TFTPSender::startTransfer()
{
    if (m_state != STATE_CONFIGURED || !m_transfer || m_transfer->state() != TftpEngine::State::Idle) {
        m_error = TFTP::ERR_WRONG_STATE;
        return m_error;
    }
    const TftpEngine::Step step = m_transfer->startDownload(nowMs());
    if (!carryOut(step))
        return m_error;
    if (step.failed) {
        m_error = errorOf(m_transfer->fault());
        hlvdLogger_addLog(errorLogLine(m_error));
        return m_error;
    }
    return TFTP::ERR_NONE;
}

TFTP::ERR TFTPSender::errorOf(TftpEngine::Fault fault) const
{
    switch (fault) {
    case TftpEngine::Fault::ReadFailed:
        return TFTP::ERR_FILE_ACCESS;
    case TftpEngine::Fault::UnexpectedPacket:
        return TFTP::ERR_UNKNOWN_COMMAND;
    case TftpEngine::Fault::TimedOut:
        return TFTP::ERR_TIMEOUT;
    case TftpEngine::Fault::SendFailed:
        return TFTP::ERR_SOCKET;
    case TftpEngine::Fault::PeerError:
        return TFTP::ERR_CLIENT_ERROR;
    default:
        return m_error;
    }
}

// Only a running download and a time-out change m_state. After another end it keeps its value
// until the server's callback retires the sender.
void TFTPSender::followState()
{
    if (!m_transfer)
        return;
    if (m_transfer->state() == TftpEngine::State::Downloading)
        m_state = m_transfer->finalBlockSent() ? STATE_WAIT_LAST_ACK : STATE_WAIT_ACK;
    else if (m_transfer->state() == TftpEngine::State::Failed && m_transfer->fault() == TftpEngine::Fault::TimedOut)
        m_state = STATE_TIMED_OUT;
}

bool TFTPSender::carryOut(const TftpEngine::Step& step)
{
    // Counted before the owner hears of the block.
    m_bytesSent.fetch_add(step.firstDataBytes);
    // The state moves before the sends and callbacks, so that the server, when told of the final
    // block, already finds STATE_WAIT_LAST_ACK.
    followState();
    for (const std::vector<u8>& datagram : step.datagrams) {
        if (!transmit(datagram.data(), static_cast<u32>(datagram.size()))) {
            hlvdLogger_addLog("[ERROR] TFTP : UDP send failed.");
            m_transfer->abandon(TftpEngine::Fault::SendFailed);
            m_error = TFTP::ERR_SOCKET;
            return false;
        }
    }
    for (u32 i = 0; i < step.dataPackets; ++i)
        childCallback(TFTP::CHILD_CALLBACK_DATA_SENT);
    return true;
}

// The result doubles as the callback type: runRegularCallback hands it to the server's
// childCallback, so a failure is not called back from here.
s32 TFTPSender::reSend()
{
    if ((m_state != STATE_WAIT_ACK && m_state != STATE_WAIT_LAST_ACK) || !m_transfer)
        return 0;
    const TftpEngine::Step step = m_transfer->tick(nowMs());
    if (step.datagrams.empty() && !step.failed)
        return 0;
    if (step.failed) {
        m_error = TFTP::ERR_TIMEOUT;
        hlvdLogger_addLog(errorLogLine(m_error));
        (void)carryOut(step); // the transfer has failed already; this only sends its last words
        m_state = STATE_TIMED_OUT;
        return TFTP::CHILD_CALLBACK_FAILED;
    }
    return carryOut(step) ? TFTP::CHILD_CALLBACK_RETRANSMITTED : TFTP::CHILD_CALLBACK_FAILED;
}

// Changes neither m_state nor m_error. An error without a packet counts as success, and so does a
// packet kept in m_deferred because the socket is busy.
s32 TFTPSender::sendError(TFTP::ERR error)
{
    u8 packet[TFTP::ERROR_PACKET_MAX];
    const u32 length = TFTP::buildErrorPacket(error, packet);
    if (length == 0)
        return 0;
    hlvdLogger_addLog(errorLogLine(error));
    if (!transmit(packet, length)) {
        hlvdLogger_addLog("[ERROR] TFTP : UDP send failed.");
        return TFTP::ERR_SOCKET;
    }
    return 0;
}

// True means sent or kept, false that the socket refused the datagram. Only one is kept: while
// m_deferred is filled, a new datagram skips the socket and replaces the old one. length must be
// at most PACKET_SIZE, 4 + 512 = 516 bytes, the room in m_deferred.
bool TFTPSender::transmit(const u8* data, u32 length)
{
    if (m_deferredLength == 0) {
        u32 sent = 0;
        tl_sendingOnTask = true;
        const u32 status = m_socket.send(data, length, sent);
        tl_sendingOnTask = false;
        if (!klib_failed(status))
            return true;
        if (status != VCOM::VCOM_E_SENDFULL) // not merely the previous datagram still with the socket layer
            return false;
    }
    // The completion of the previous datagram has not been delivered yet (it may come in the same
    // pass as the ACK that asks for this one): send this one from onSent.
    std::memcpy(m_deferred, data, length);
    m_deferredLength = length;
    return true;
}

// The server holds on to a retired sender while this is true, within a grace time, so that a last
// ERROR packet can leave.
bool TFTPSender::sendInFlight()
{
    return m_deferredLength != 0 || m_socket.getRemainSendBuff() == 0;
}

bool TFTPSender::fromClient(const VCOM::VComSocketAddress& address, u16 port) const
{
    netc_addr from;
    netc_addr client;
    address.get(from);
    m_client.get(client);
    return from.family == client.family && std::memcmp(from.addr, client.addr, 4) == 0 && port == m_clientPort;
}

bool TFTPSender::isSame(VCOM::VComSocketAddress& address, unsigned short& port)
{
    return fromClient(address, port);
}

s32 TFTPSender::failTransfer(TFTP::ERR error)
{
    (void)sendError(error); // the client is told if it can be; the failure stands either way
    if (m_transfer)
        m_transfer->abandon(TftpEngine::Fault::UnexpectedPacket);
    // Recorded before the callback, in which the server reads error() from this sender.
    m_error = error;
    childCallback(TFTP::CHILD_CALLBACK_FAILED);
    return static_cast<s32>(static_cast<u32>(error) | KLIB_E_FAIL);
}

// Reads until the socket is empty or the sender stops waiting. During the callbacks the server
// only retires the sender and deletes it later, so members may still be used after them; the loop
// condition then sees the new state.
s32 TFTPSender::execLoop()
{
    if (m_state != STATE_WAIT_ACK && m_state != STATE_WAIT_LAST_ACK)
        return failTransfer(TFTP::ERR_WRONG_STATE);
    // Every queued datagram is read: one wake-up may stand for several arrivals.
    while (m_state == STATE_WAIT_ACK || m_state == STATE_WAIT_LAST_ACK) {
        u8 datagram[RECEIVE_BUFFER];
        u32 got = 0;
        if (klib_failed(m_socket.receive(datagram, sizeof datagram, got))) {
            hlvdLogger_addLog("[ERROR] TFTP : UDP receive failed");
            hlvdLogger_addLog("[ERROR] TFTP : Received message is not the expected one!");
            return failTransfer(TFTP::ERR_UNKNOWN_COMMAND);
        }
        if (got == 0)
            break;
        VCOM::VComSocketAddress source;
        u16 sourcePort = 0;
        m_socket.receiveFrom(source, sourcePort);
        const bool client = fromClient(source, sourcePort);
        u16 block = 0;
        // client, ack and block only choose the log lines; the engine gets the raw datagram with
        // its source and decides for itself. With block 7 out, an ACK of 6 gets the mismatch line,
        // while an ACK of 5 bytes counts as unexpected, since parseAck takes exactly 4.
        const bool ack = TFTP::parseAck(datagram, got, &block);
        // A client's ERROR ends the transfer, with its own log line below.
        const bool clientError = client && got >= 2 && datagram[0] == 0 && datagram[1] == TftpEngine::kError;
        if (client && !ack && !clientError)
            hlvdLogger_addLog("[ERROR] TFTP : Received message is not the expected one!");
        else if (client && ack && block != m_transfer->lastBlock())
            hlvdLogger_addLog("[WARRNING] TFTP: Received message Last Blok does not match. wait for next packet.");
        const TftpEngine::Step step = m_transfer->receive(endpointOf(source, sourcePort), datagram, got, nowMs());
        if (!carryOut(step)) {
            childCallback(TFTP::CHILD_CALLBACK_FAILED);
            return static_cast<s32>(static_cast<u32>(m_error) | KLIB_E_FAIL);
        }
        if (step.failed) {
            m_error = errorOf(m_transfer->fault());
            hlvdLogger_addLog(errorLogLine(m_error));
            childCallback(TFTP::CHILD_CALLBACK_FAILED);
            return static_cast<s32>(static_cast<u32>(m_error) | KLIB_E_FAIL);
        }
        if (step.finished) {
            childCallback(TFTP::CHILD_CALLBACK_FINISHED);
            break;
        }
    }
    return 0;
}

s32 TFTPSender::terminateSession()
{
    childCallback(TFTP::CHILD_CALLBACK_FINISHED);
    return 0;
}

// Leaves m_deferred and the socket alone, so a last ERROR packet still waiting goes out through
// onSent. The object lives on until the server deletes it.
void TFTPSender::retire()
{
    m_state = STATE_RETIRED;
    if (m_transfer)
        m_transfer->abandon(TftpEngine::Fault::None);
    closeFile();
}

// Events come first, so that the previous datagram's completion is delivered before an ACK asks
// for the next block. Without a receive descriptor the ACKs are handled by onReceived inside
// runCallback.
s32 TFTPSender::runUdpCallback()
{
    s32 result = static_cast<s32>(m_socket.runCallback(*this));
    if (m_receiveDescriptor >= 0 && (m_state == STATE_WAIT_ACK || m_state == STATE_WAIT_LAST_ACK))
        result |= execLoop();
    return result;
}

int TFTPSender::receiveDescriptor() const
{
    return m_state == STATE_WAIT_ACK || m_state == STATE_WAIT_LAST_ACK ? m_receiveDescriptor : -1;
}

s32 TFTPSender::childCallback(TFTP::CHILD_CALLBACK_TYPE type)
{
    return m_server != nullptr ? m_server->childCallback(m_index, type) : 0;
}

// The flag is per thread: only a wake-up raised inside this thread's own send is dropped, and one
// from another thread still reaches the server.
u32 TFTPSender::wakeup(u16, VCOM::IVCom&)
{
    if (tl_sendingOnTask)
        return 0;
    return m_server != nullptr ? static_cast<u32>(m_server->tskWakeup()) : 0;
}

u32 TFTPSender::onConnected(u32, s8)
{
    return VCOM::VCOM_E_FAIL;
}

u32 TFTPSender::onConnectionFailed(u32, s8, VCOM::ConnectionError)
{
    return VCOM::VCOM_E_FAIL;
}

u32 TFTPSender::onDisconnected(u32, s8)
{
    return VCOM::VCOM_E_FAIL;
}

u32 TFTPSender::onAccepted(u32, s8, s8)
{
    return 0;
}

// Late datagrams are ignored here, because execLoop treats a call outside the two waiting states
// as a failed transfer.
u32 TFTPSender::onReceived(u32, s8)
{
    if (m_state != STATE_WAIT_ACK && m_state != STATE_WAIT_LAST_ACK)
        return 0;
    return static_cast<u32>(execLoop());
}

u32 TFTPSender::onSent(u32, s8)
{
    if (m_deferredLength != 0) {
        u32 sent = 0;
        const u32 status = m_socket.send(m_deferred, m_deferredLength, sent);
        // On VCOM_E_SENDFULL the datagram is kept for the next completion; any other outcome
        // empties the slot. A refused block is only logged, as the engine takes it for sent and
        // repeats it at its deadline.
        if (status != VCOM::VCOM_E_SENDFULL)
            m_deferredLength = 0;
        if (klib_failed(status) && status != VCOM::VCOM_E_SENDFULL)
            hlvdLogger_addLog("[ERROR] TFTP : UDP send failed.");
    }
    return 0;
}

// Does not end the transfer; if the client is really gone, the time-out in reSend does.
u32 TFTPSender::onCommunicationFailed(u32, s8, VCOM::CommError)
{
    return 0;
}
