/*
 * Takes requests on one UDP port and serves each admitted one through a TFTPSender of its own,
 * kept in a slot of m_children. Datagrams go from copyReceivedMessage into m_requests and from
 * there, one by one, through execMessage. runParentCallback handles the server's socket,
 * runChildCallback the senders' sockets, and runRegularCallback the ticks. Senders report back
 * through childCallback, which passes the news to the owner; an ended one is first retired and
 * later deleted by releaseFinishedSenders. m_childLock covers changes of the slot pointers against
 * getCommedSize.
 */
#include "fwupdate/tftp/TFTPServer.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_cfg.h"
#include "KLIB/klib_printf.h"
#include "KLIB/klib_text.h"
#include "fwupdate/tftp/TFTPPacket.h"
#include "fwupdate/tftp/tftp_task.h"
#include "OSWRAP/oswrap.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <new>

namespace {
const char* const SOURCE_PATH = "fwupdate/tftp/TFTPServer";
const u32 NAME_IN_PATH_LIMIT = 255;
const u32 RECEIVE_BUFFER = 2048; // the socket layer's longest datagram
const u32 kRefusalsLogged = 20;  // refused requests logged by one server

} // namespace

TFTPServer::TFTPServer()
    : m_parent(nullptr), m_admission(nullptr), m_state(STATE_CREATED), m_configured(0), m_taskId(0), m_port(69)
{
    std::memset(m_folder, 0, sizeof m_folder);
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        m_children[i] = nullptr;
        m_releasing[i] = false;
        std::memset(&m_releaseTimer[i], 0, sizeof m_releaseTimer[i]);
    }
    // Done last, since the task is given this object and needs the slots cleared. If it fails,
    // m_taskId stays 0, which the wake-ups and the destructor test for.
    unsigned short id = 0;
    if (tftp_task_startup(this, &id) == 0)
        m_taskId = id;
}

TFTPServer::~TFTPServer()
{
    // A server that never got the task leaves the one serving another server alone.
    if (m_taskId != 0)
        tftpTsk_terminate(nullptr);
    // The senders go only after the task was told to terminate, as its passes work on these slots.
    for (u16 i = 0; i < MAX_CHILDREN; ++i)
        deleteChild(i);
}

// Arguments are checked before the lock and before a member changes, so a bad address leaves the
// earlier setup in force. On success the result is what klib_strncpy returned.
s32 TFTPServer::Configure(const char* address, unsigned short port, const char* folder, TFTPParentCallbackIF* parent)
{
    if (address == nullptr || folder == nullptr)
        return KLIB_E_FAIL_S32;
    VCOM::VComSocketAddress parsed;
    if (klib_failed(parsed.set(NETC_AF_INET, address)))
        return KLIB_E_FAIL_S32;
    TFTPTaskLock lock;
    m_address = parsed;
    m_port = port;
    // The folder has to bring its own trailing separator, because servedPath puts the name
    // directly behind it.
    const u32 copied = klib_strncpy(m_folder, folder, static_cast<int>(FOLDER_LIMIT));
    m_parent = parent;
    m_state = STATE_CONFIGURED;
    m_configured = 1;
    return static_cast<s32>(copied);
}

s32 TFTPServer::Start()
{
    if (m_state != STATE_CONFIGURED)
        return KLIB_E_FAIL_S32;
    // Under the task's semaphore, so that the task sees the socket complete once it is woken.
    TFTPTaskLock lock;
    const u32 result = m_socket.start(0, *this) | m_socket.listen(m_address, m_port);
    // After a failure the state stays STATE_CONFIGURED, so Start may be called again.
    if (!klib_failed(result))
        m_state = STATE_STARTED;
    return static_cast<s32>(result);
}

// The object is not owned and must stay alive while it is set here; nullptr admits every request.
// A change also reaches running transfers, at the next tick, through withdrawUnadmitted.
void TFTPServer::setAdmission(const TFTPAdmissionIF* admission)
{
    TFTPTaskLock lock;
    m_admission = admission;
}

// Holding m_childLock keeps the sender alive during the read: deleteChild has to empty the slot
// under the same lock before it deletes. An empty slot reads as 0.
u32 TFTPServer::getCommedSize(unsigned short childIndex)
{
    if (childIndex >= MAX_CHILDREN)
        return 0;
    std::lock_guard<std::mutex> lock(m_childLock);
    return m_children[childIndex] != nullptr ? m_children[childIndex]->bytesSent() : 0;
}

s32 TFTPServer::deleteChild(unsigned short index)
{
    if (index >= MAX_CHILDREN)
        return 0;
    TFTPSender* sender = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        sender = m_children[index];
        m_children[index] = nullptr;
    }
    // Deleted outside the lock, so that closing the socket and file does not hold up
    // getCommedSize. An empty slot is fine, as deleting nullptr does nothing.
    delete sender;
    m_releasing[index] = false;
    return 0;
}

// Takes the first empty slot and fails when there is none. A slot still being released counts as
// taken, since its sender still holds the local port that goes with the index.
s32 TFTPServer::createSender(unsigned short* index)
{
    if (index == nullptr)
        return KLIB_E_FAIL_S32;
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] != nullptr)
            continue;
        TFTPSender* sender = new (std::nothrow) TFTPSender();
        if (sender == nullptr)
            return KLIB_E_FAIL_S32;
        {
            std::lock_guard<std::mutex> lock(m_childLock);
            m_children[i] = sender;
        }
        m_releasing[i] = false;
        // An empty name marks a sender that withdrawUnadmitted passes over; execMessage fills it
        // in once the file is open.
        m_requested[i].clear();
        *index = i;
        return 0;
    }
    return KLIB_E_FAIL_S32;
}

// Senders being released do not count, so a client may start its next transfer from the same port
// at once.
bool TFTPServer::isRegisteredClient(VCOM::VComSocketAddress& address, unsigned short& port)
{
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] != nullptr && !m_releasing[i] && m_children[i]->isSame(address, port))
            return true;
    }
    return false;
}

s32 TFTPServer::runCallback()
{
    return static_cast<s32>(m_socket.runCallback(*this));
}

u32 TFTPServer::wakeup(u16, VCOM::IVCom&)
{
    // A task that is gone has nothing left to wake; its tick serves the sockets otherwise.
    if (m_taskId != 0)
        (void)oswrap_VsetTfl(m_taskId, TFTP_TASK_EVENT_PARENT);
    return 0;
}

s32 TFTPServer::tskWakeup()
{
    // As in wakeup: the task's tick serves the children when the wake-up is lost.
    if (m_taskId != 0)
        (void)oswrap_VsetTfl(m_taskId, TFTP_TASK_EVENT_CHILD);
    return 0;
}

u32 TFTPServer::onConnected(u32, s8)
{
    return KLIB_E_FAIL;
}

u32 TFTPServer::onConnectionFailed(u32, s8, VCOM::ConnectionError)
{
    return KLIB_E_FAIL;
}

u32 TFTPServer::onDisconnected(u32, s8)
{
    return KLIB_E_FAIL;
}

u32 TFTPServer::onAccepted(u32, s8, s8)
{
    return 0;
}

u32 TFTPServer::onReceived(u32, s8)
{
    return static_cast<u32>(copyReceivedMessage());
}

u32 TFTPServer::onSent(u32, s8)
{
    return 0;
}

u32 TFTPServer::onCommunicationFailed(u32, s8, VCOM::CommError)
{
    return 0;
}

// Empties the socket into the queue. Datagrams taken before a failed receive stay queued, and
// runParentCallback still serves them.
s32 TFTPServer::copyReceivedMessage()
{
    for (;;) {
        u8 datagram[RECEIVE_BUFFER];
        u32 got = 0;
        const u32 status = m_socket.receive(datagram, sizeof datagram, got);
        if (klib_failed(status)) {
            hlvdLogger_addLog("[ERROR] TFTP Server failed in receiving message.");
            return static_cast<s32>(status);
        }
        if (got == 0)
            return 0;
        VCOM::VComSocketAddress source;
        u16 sourcePort = 0;
        m_socket.receiveFrom(source, sourcePort);
        netc_addr address;
        source.get(address);
        // Without room the datagram is dropped; the client asks again.
        (void)m_requests.append(address, sourcePort, datagram, got);
    }
}

s32 TFTPServer::getRequest(TFTP::OPE* kind, TFTP::FILEMODE* mode, char* name, unsigned int nameSize, bool* nameCut,
                           netc_addr* source, u16* sourcePort)
{
    TFTPRequestQueue::Entry entry;
    if (!m_requests.front(&entry))
        return KLIB_E_FAIL_S32;
    TFTP::Request request;
    const s32 parsed = TFTP::parseRequest(entry.data, entry.length, &request);
    if (source != nullptr)
        *source = entry.source;
    if (sourcePort != nullptr)
        *sourcePort = entry.sourcePort;
    // One datagram is one request: options after the mode, and datagrams that are no request,
    // go with it.
    m_requests.removeFront();
    // The entry is gone by now even when it was malformed; otherwise the loop in runParentCallback
    // would meet it again without end.
    if (parsed < 0)
        return parsed;
    if (kind != nullptr)
        *kind = request.kind;
    if (mode != nullptr)
        *mode = request.mode;
    if (name != nullptr && nameSize != 0)
        (void)klib_strcpy_s(name, nameSize, request.name); // a cut name is reported through nameCut
    // Cut by either limit. With a nameSize of 256, a name of 255 characters fits with its
    // terminator, while one of 256, which parseRequest still keeps whole, is reported as cut.
    if (nameCut != nullptr)
        *nameCut = request.nameCut || (name != nullptr && std::strlen(request.name) >= nameSize);
    return parsed;
}

s32 TFTPServer::execMessage()
{
    TFTP::OPE kind = TFTP::OPE_OTHER;
    TFTP::FILEMODE mode = TFTP::FILEMODE_OTHER;
    char name[NAME_IN_PATH_LIMIT + 1];
    bool nameCut = false;
    netc_addr source;
    u16 sourcePort = 0;
    const s32 parsed = getRequest(&kind, &mode, name, sizeof name, &nameCut, &source, &sourcePort);
    if (parsed < 0)
        return KLIB_E_FAIL_S32;
    // Other opcodes are used up without an answer.
    if (kind != TFTP::OPE_READ && kind != TFTP::OPE_WRITE)
        return parsed;

    VCOM::VComSocketAddress client(source);
    unsigned short clientPort = sourcePort;
    // Asked before a slot is taken, so a refused client costs no sender and is answered from the
    // server's own socket.
    if (!admitted(name, nameCut, source)) {
        refuse(client, clientPort);
        return parsed;
    }
    char path[FOLDER_LIMIT + NAME_IN_PATH_LIMIT + 1]; // the longest folder and the longest name
    const bool servable = !nameCut && TFTP::servedPath(m_folder, name, path, sizeof path);

    if (isRegisteredClient(client, clientPort)) {
        // A client may ask again from the same port as soon as it has acknowledged the last
        // block; that ACK may still wait on the transfer's socket and ends the transfer.
        (void)runChildCallback();
        // Still registered means a repeated request for a running transfer. It gets no second
        // sender; the running one's retransmissions serve the client.
        if (isRegisteredClient(client, clientPort))
            return KLIB_E_FAIL_S32;
    }
    unsigned short index = 0;
    if (createSender(&index) != 0)
        return KLIB_E_FAIL_S32;
    TFTPSender* sender = m_children[index];
    // Port and user id follow from the slot: slot 3 uses FIRST_TRANSFER_PORT + 3 and user id 4.
    // The ids start at 1 because the server's own socket is started with 0.
    const unsigned short localPort = static_cast<unsigned short>(FIRST_TRANSFER_PORT + index);
    s32 result = 0;
    bool started = false;
    // Files are served read-only: a write request is answered with an access violation, like a
    // name outside the folder or one too long for a path (never served under its first 255
    // characters).
    if (kind == TFTP::OPE_WRITE || !servable) {
        result = sender->ConfigureRefused(this, index, index + 1u, m_address, localPort, client, clientPort,
                                          TFTP::ERR_FILE_ACCESS);
    } else {
        result = sender->Configure(this, index, index + 1u, TFTP::TYPE_READ, m_address, localPort, client, clientPort,
                                   path, mode);
        if (result == 0) {
            // Kept so that withdrawUnadmitted can ask again while the transfer runs.
            m_requested[index] = name;
            m_requester[index] = source;
            // The owner hears of the transfer before its first block.
            started = true;
            (void)parentCallback(index, TFTP::PARENT_CALLBACK_STARTED);
            result = sender->startTransfer();
        }
    }
    // A refused request or a file that does not open gives the owner FAILED with no STARTED before
    // it.
    if (result != 0)
        return execChildError(index, result);
    return started ? 0 : parentCallback(index, TFTP::PARENT_CALLBACK_STARTED);
}

// Without an admission object everything passes. With one, a cut name is turned down, as the
// decision would be made on only part of it, and so is a source that is not IPv4, since admits
// takes a four-byte address.
bool TFTPServer::admitted(const char* name, bool nameCut, const netc_addr& source)
{
    if (m_admission == nullptr)
        return true;
    if (nameCut || source.family != NETC_AF_INET)
        return false;
    u32 address = 0;
    std::memcpy(&address, source.addr, sizeof address); // network order, as the bytes came
    return m_admission->admits(name, address);
}

void TFTPServer::refuse(const VCOM::VComSocketAddress& client, u16 clientPort)
{
    if (m_refusalsLogged < kRefusalsLogged) {
        netc_addr host;
        client.get(host);
        char line[96];
        klib_snprintf(line, sizeof line, nullptr, "[TFTP SERVER] request of %d.%d.%d.%d refused: not served to it",
                      host.addr[0], host.addr[1], host.addr[2], host.addr[3]);
        hlvdLogger_addLog(line);
        // The 20th refusal writes its own line and then this notice; the counter stays at 20, so
        // later ones are answered but not logged.
        if (++m_refusalsLogged == kRefusalsLogged)
            hlvdLogger_addLog("[TFTP SERVER] further refused requests are not logged");
    }
    u8 packet[TFTP::ERROR_PACKET_MAX];
    const u32 length = TFTP::buildErrorPacket(TFTP::ERR_FILE_ACCESS, packet);
    u32 sent = 0;
    // One answer in flight on this socket: while the last one waits, the client asks again.
    if (!klib_failed(m_socket.sendTo(client, clientPort)))
        (void)m_socket.send(packet, length, sent);
}

// The loop ends because each execMessage takes one entry off the queue, whatever becomes of the
// request.
s32 TFTPServer::runParentCallback()
{
    s32 result = runCallback();
    // Every request that arrived is served now; one wake-up may stand for several datagrams.
    while (!m_requests.empty())
        result |= execMessage();
    releaseFinishedSenders();
    return result;
}

s32 TFTPServer::runChildCallback()
{
    // Every sender gets its events: one whose socket failed must not hold up the others.
    s32 result = 0;
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] != nullptr)
            result |= m_children[i]->runUdpCallback();
    }
    releaseFinishedSenders();
    return result;
}

// Fills the array without gaps, so a position in it says nothing about the child index.
u32 TFTPServer::receiveDescriptors(int* descriptors, u32 capacity)
{
    u32 count = 0;
    for (u16 i = 0; i < MAX_CHILDREN && count < capacity; ++i) {
        const int descriptor = m_children[i] != nullptr && !m_releasing[i] ? m_children[i]->receiveDescriptor() : -1;
        if (descriptor >= 0)
            descriptors[count++] = descriptor;
    }
    return count;
}

s32 TFTPServer::runRegularCallback(unsigned int)
{
    // Comes before the retransmissions, so that a client no longer admitted is not sent its block
    // again.
    withdrawUnadmitted();
    s32 result = 0;
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] != nullptr && !m_releasing[i])
            result |= childCallback(i, static_cast<TFTP::CHILD_CALLBACK_TYPE>(m_children[i]->reSend()));
    }
    releaseFinishedSenders();
    return result;
}

s32 TFTPServer::childCallback(unsigned short index, TFTP::CHILD_CALLBACK_TYPE type)
{
    if (index >= MAX_CHILDREN)
        return 0;
    switch (type) {
    case TFTP::CHILD_CALLBACK_FINISHED:
        // Released before the owner hears of it, so that during the owner's callback the client no
        // longer counts as registered.
        releaseLater(index);
        return parentCallback(index, TFTP::PARENT_CALLBACK_FINISHED);
    case TFTP::CHILD_CALLBACK_RETRANSMITTED:
        return parentCallback(index, TFTP::PARENT_CALLBACK_RETRANSMITTED);
    case TFTP::CHILD_CALLBACK_FAILED:
        if (m_children[index] == nullptr) {
            klib_cfg_dbgbrk(SOURCE_PATH, __LINE__);
            return 0;
        }
        execChildError(index, m_children[index]->error());
        return 0;
    case TFTP::CHILD_CALLBACK_DATA_SENT:
        return parentCallback(index, TFTP::PARENT_CALLBACK_DATA_SENT);
    default:
        return 0;
    }
}

// Shared end of failed transfers and refused requests. The owner is told only that the child
// failed; the error number goes to the log.
s32 TFTPServer::execChildError(unsigned short index, s32 error)
{
    if (error == TFTP::ERR_NONE || error == TFTP::ERR_BAD_ARGUMENT || error == TFTP::ERR_WRONG_STATE || error > 12)
        klib_cfg_dbgbrk(SOURCE_PATH, __LINE__);
    releaseLater(index);
    const s32 result = parentCallback(index, TFTP::PARENT_CALLBACK_FAILED);
    char line[128];
    u32 written = 0;
    klib_snprintf(line, sizeof line, &written, "[TFTP SERVER ERROR] TFTP::ERR = %d", static_cast<int>(error));
    hlvdLogger_addLog(line);
    return result;
}

s32 TFTPServer::parentCallback(unsigned short index, TFTP::PARENT_CALLBACK_TYPE type)
{
    return m_parent != nullptr ? m_parent->parentCallback(index, type) : 0;
}

void TFTPServer::withdrawUnadmitted()
{
    if (m_admission == nullptr)
        return;
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] == nullptr || m_releasing[i] || m_children[i]->retired() || m_requested[i].empty())
            continue;
        if (admitted(m_requested[i].c_str(), false, m_requester[i]))
            continue;
        (void)m_children[i]->sendError(TFTP::ERR_FILE_ACCESS); // the host is told if it can be
        (void)execChildError(i, TFTP::ERR_FILE_ACCESS);
    }
}

// Only retires the sender, because this is often reached from inside it: execLoop calls
// childCallback, which ends up here, and deleting would pull the object away under execLoop. A
// second call for the same slot is ignored, so the grace time is not started anew.
void TFTPServer::releaseLater(unsigned short index)
{
    if (index >= MAX_CHILDREN || m_children[index] == nullptr || m_releasing[index])
        return;
    m_children[index]->retire();
    m_releasing[index] = true;
    oswrap_svcStartOneshotTimerMs(&m_releaseTimer[index], RELEASE_GRACE_MS);
}

// Called at the end of the task's passes, when the senders' own methods have returned. A sender
// goes as soon as its last packet has left; RELEASE_GRACE_MS bounds the wait, so that a stuck
// socket cannot hold its slot and port for good.
void TFTPServer::releaseFinishedSenders()
{
    for (u16 i = 0; i < MAX_CHILDREN; ++i) {
        if (m_children[i] == nullptr || !m_releasing[i])
            continue;
        if (!m_children[i]->sendInFlight() ||
            oswrap_svcCheckOneshotTimerMs(&m_releaseTimer[i]) == OSWRAP_TIMER_TIME_REACHED)
            deleteChild(i);
    }
}
