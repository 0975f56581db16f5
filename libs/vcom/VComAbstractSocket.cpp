/*
 * Keeps what the socket kinds share: the mapper registration, the event latch and the teardown. A
 * completion reaches onReceived or onSent, which note it in m_latch under the shared lock and wake
 * the owner; the owner's runCallback then takes the latch and passes it to the kind's
 * runCallbackSub after that lock is released. Opening creates the layer socket, registers it and
 * only then sets STATE_OPEN. Closing leaves the mapper, deletes the layer socket and ends in
 * reset, which by itself closes nothing.
 */
#include "vcom/VComAbstractSocket.h"

#include "vcom/VComSocketMapper.h"
#include "vcom/VComSupport.h"
#include "vsock/vsock_wrapped.h"
#include "KLIB/klib_status.h"

namespace VCOM {

namespace {

// "SEM_SOCK", shared by every socket object; made by the first one constructed, never deleted.
VsockNamedSemaphore g_socketLock("SEM_SOCK");

void createSocketLock()
{
    if (g_socketLock.ensure() != OSWRAP_E_OK)
        VComDebugOutput("VComAbstractSocket::VComACreSem - failed.\n");
}

VSOCK_ENDPOINT endpointOf(const VComSocketAddress& address, u16 port)
{
    VSOCK_ENDPOINT endpoint{};
    endpoint.port = port;
    address.get(endpoint.addr);
    return endpoint;
}

} // namespace

VComAbstractSocket::VComAbstractSocket(u32 ringCapacity)
    : m_userId(0), m_pWakeup(nullptr), m_ownerTaskId(0), m_mapperSlot(-1), m_socketId(-1), m_socketType(TYPE_NONE),
      m_state(STATE_IDLE), m_receiveRing(ringCapacity, 0), m_sendRing(ringCapacity, 0), m_pendingReceive(0),
      m_sendPending(false), m_latch(), m_destination(), m_destinationPort(0), m_pSendCursor(nullptr), m_sendRemaining(0)
{
    createSocketLock();
    (void)VComGetTaskId(&m_ownerTaskId); // a thread that is no task keeps id 0, which is what is wanted
}

VComAbstractSocket::~VComAbstractSocket()
{
    // A derived destructor may have done this already; after a successful close the id is -1, so
    // the repeat deletes nothing.
    closeForDestruction();
    (void)stop(); // closing down: nothing to report to
}

void VComAbstractSocket::closeForDestruction()
{
    // Leaving the mapper first means no completion reaches this object any more; a dispatch in
    // progress finishes before, as it holds the mapper's lock.
    (void)getSocketMapper()->removeSocket(*this); // a socket never registered is not in it
    m_mapperSlot = -1;
    // The id is kept when the delete fails, so a second call from the base destructor tries again.
    if (getSocketId() >= 0 && vsock_wrappedSocketDeleteSock(getSocketId()) == VSOCK_OK)
        reset();
}

u32 VComAbstractSocket::start(u32 userId, IVComWakeupFunction& wakeup)
{
    // Clears rings and latch first, so that events of an earlier use are not delivered under the
    // new user id.
    reset();
    m_userId = userId;
    setWakeup(&wakeup);
    return 0;
}

u32 VComAbstractSocket::stop()
{
    reset();
    m_userId = 0;
    setWakeup(nullptr);
    return 0;
}

void VComAbstractSocket::setWakeup(IVComWakeupFunction* wakeup)
{
    // latch calls the sink while holding this same lock, so once the pointer is replaced here no
    // latch is still inside the old sink.
    VComLock lock(*this);
    m_pWakeup = wakeup;
}

u32 VComAbstractSocket::getUserId() const
{
    return m_userId;
}

u32 VComAbstractSocket::numOfConnection() const
{
    return m_state == STATE_OPEN ? 1 : 0;
}

u32 VComAbstractSocket::capacityOfConnection() const
{
    return 1;
}

IVCom* VComAbstractSocket::getSession(s8)
{
    return this;
}

u32 VComAbstractSocket::getRemainSendBuff() const
{
    // Counts the ring alone: bytes already moved from it into a send chunk no longer take up space
    // here.
    return m_sendRing.freeSpace();
}

bool VComAbstractSocket::isConnected() const
{
    return m_state == STATE_OPEN;
}

u32 VComAbstractSocket::disconnect()
{
    // Takes the same path as a disconnection from the socket layer. In the TCP kind this only
    // latches the event, and the socket is closed by the next runCallback.
    return onDisconnected(0);
}

u32 VComAbstractSocket::runCallback(IVComCallback& callback)
{
    // A successful close resets the slot to -1, so a late wake-up handled after it ends here.
    if (m_mapperSlot < 0)
        return VCOM_E_STATE;
    // Working on a copy lets the callback call send or receive, which take the lock again; what
    // they latch waits for the next runCallback.
    VComSocketCallbackParam record = takeLatch();
    return runCallbackSub(callback, 0, record);
}

VComSocketCallbackParam VComAbstractSocket::takeLatch()
{
    VComLock lock(*this);
    // Copy and clear need one hold of the lock: a completion latched between them would be wiped
    // without being delivered.
    const VComSocketCallbackParam record = m_latch;
    m_latch = VComSocketCallbackParam();
    return record;
}

u32 VComAbstractSocket::onConnected(int)
{
    return VCOM_E_UNSUPPORTED;
}

u32 VComAbstractSocket::onAccepted(int, int)
{
    return VCOM_E_UNSUPPORTED;
}

u32 VComAbstractSocket::onReceived(int result)
{
    // Event bits add up until the owner takes the latch, but receiveResult holds the last result
    // only, so a kind must not have two receives completing before a delivery.
    latch([result](VComSocketCallbackParam& l) {
        l.events |= VCOM_EVENT_RECEIVED;
        l.receiveResult = result;
    });
    return 0;
}

u32 VComAbstractSocket::onSent(int result)
{
    // The cursor moves under the same lock that sets the event, so an owner that sees
    // VCOM_EVENT_SENT also sees the matching remainder: 4000 sent of 10000 leaves 6000.
    latch([this, result](VComSocketCallbackParam& l) {
        advanceSendCursor(result);
        l.events |= VCOM_EVENT_SENT;
        l.sendResult = result;
    });
    return 0;
}

void VComAbstractSocket::deliverPeerClosed(IVComCallback& callback, s8 session)
{
    VComDebugOutput("[%d][%d]OnDisconnected\n", m_userId, session);
    // Told before the close because runDisconnect clears the rings: during this call the state is
    // still open and unread bytes can be fetched.
    callback.onDisconnected(m_userId, session);
    (void)runDisconnect(); // the owner was told already; a socket that stays open goes with the object
}

void VComAbstractSocket::deliverReceiveFailure(IVComCallback& callback, s8 session, s32 result)
{
    if (result == VSOCK_E_OBJ)
        VComDebugOutput("[%d][%d]OnConnectionFailed - [errCode = VSOCK_E_OBJ]\n", m_userId, session);
    else
        VComDebugOutput("[%d][%d]OnConnectionFailed - [errCode = 0x%08X]\n", m_userId, session, result);
    callback.onConnectionFailed(m_userId, session, CONNECTION_ERROR_SOCKET);
    (void)runDisconnect(); // the owner was told already; a socket that stays open goes with the object
}

u32 VComAbstractSocket::openBoundSocket(s32 type, const VComSocketAddress& local, u16 port)
{
    const s32 id = createLayerSocket(type, local, port);
    m_socketType = TYPE_UDP_OR_LISTENER;
    if (id < 0)
        return errorOccurred(SOCK_ERR_CREATE, id);
    const u32 registered = registerSocket(id);
    // registerSocket has closed the socket again by now, so only the type is left to undo.
    if (registered != 0) {
        m_socketType = TYPE_NONE;
        return registered;
    }
    m_state = STATE_OPEN;
    return 0;
}

u32 VComAbstractSocket::getDestination(VComSocketAddress& address, u16& port)
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    // Address and port are copied in one hold of the lock, so they belong together.
    VComLock lock(*this);
    address = m_destination;
    port = m_destinationPort;
    return 0;
}

// Drops undelivered events and queued bytes as well, but keeps the user id and the wake-up sink,
// so a socket closed by runDisconnect can still wake its owner.
u32 VComAbstractSocket::reset()
{
    m_mapperSlot = -1;
    m_socketId.store(-1);
    m_socketType = TYPE_NONE;
    m_state = STATE_IDLE;
    m_receiveRing.clear();
    m_sendRing.clear();
    m_pendingReceive = 0;
    m_sendPending = false;
    // The latch and the send cursor are also changed by completions in the socket task, hence the
    // lock from here on.
    VComLock lock(*this);
    m_latch = VComSocketCallbackParam();
    m_destination.initialize();
    m_destinationPort = 0;
    m_pSendCursor = nullptr;
    m_sendRemaining = 0;
    return 0;
}

u32 VComAbstractSocket::runDisconnect()
{
    VComSocketMapper* mapper = getSocketMapper();
    // Out of the mapper before the socket id is given back, so a newer socket that gets the same
    // id is never mistaken for this one.
    (void)mapper->removeSocket(*this); // a socket never registered is not in it
    const s32 code = vsock_wrappedSocketDeleteSock(getSocketId());
    if (code == VSOCK_OK) {
        reset();
        return 0;
    }
    // The layer socket still exists, so it goes back into the mapper to keep its completions
    // routed here. With no free slot m_mapperSlot becomes -1 and runCallback refuses.
    const u32 slot = mapper->addSocket(*this);
    m_mapperSlot = slot == KLIB_E_FAIL ? -1 : static_cast<s32>(slot);
    return errorOccurred(SOCK_ERR_CREATE, code);
}

// Turns a socket-layer code into a status. The kind matters for VSOCK_E_NORES alone, which on a
// datagram receive means an overflowed queue. VSOCK_E_PENDING and VSOCK_E_NODATA are not failures.
u32 VComAbstractSocket::errorOccurred(SockErrType kind, int code)
{
    switch (code) {
    case VSOCK_OK:
        return 0;
    case VSOCK_E_PARAM:
        return VCOM_E_PARAM;
    case VSOCK_E_NOTACTIVE:
        return VCOM_E_STATE;
    case VSOCK_E_OBJ:
        return VCOM_E_OBJ;
    case VSOCK_E_NORES:
        return kind == SOCK_ERR_RECEIVE_UDP ? VCOM_E_OVERRUN : VCOM_E_NORES;
    case VSOCK_E_PENDING:
        return VCOM_PENDING;
    case VSOCK_E_TIMEOUT:
        return VCOM_E_TIMEOUT;
    case VSOCK_E_BUFSIZE:
        return VCOM_E_SOCKET;
    case VSOCK_E_NODATA:
        return 0;
    default:
        return VCOM_E_SOCKET;
    }
}

u32 VComAbstractSocket::notify()
{
    if (m_pWakeup == nullptr)
        return VCOM_E_STATE;
    // The task id was taken in the constructor, so it names the constructing task whichever thread
    // latches.
    return m_pWakeup->wakeup(m_ownerTaskId, *this);
}

VSOCK_CALLBACK VComAbstractSocket::getVSockCallback()
{
    return vsockCallback;
}

u32 VComAbstractSocket::enterCriticalSection()
{
    if (g_socketLock.id() == 0) {
        VComDebugOutput("VComAbstractSocket::enterCriticalSection - failed.\n");
        return VCOM_E_STATE;
    }
    // One semaphore serves all socket objects, so time spent holding it delays latching on the
    // others too.
    VComWaiSem(g_socketLock.id());
    return 0;
}

u32 VComAbstractSocket::leaveCriticalSection()
{
    if (g_socketLock.id() == 0) {
        VComDebugOutput("VComAbstractSocket::leaveCriticalSection - failed.\n");
        return VCOM_E_STATE;
    }
    VComSigSem(g_socketLock.id());
    return 0;
}

s32 VComAbstractSocket::createLayerSocket(s32 type, const VComSocketAddress& local, u16 port)
{
    VSOCK_SOCK_CREATE create{};
    create.type = type;
    create.local = endpointOf(local, port);
    VSOCK_SOCK_OPT option{};
    option.flags = VSOCK_OPT_CALLBACK;
    option.callback = getVSockCallback();
    return vsock_wrappedSocketCreateSock(&create, &option);
}

u32 VComAbstractSocket::registerSocket(int socketId)
{
    // The id is in place before the mapper can route a completion by it.
    m_socketId.store(socketId);
    const u32 slot = getSocketMapper()->addSocket(*this);
    if (slot == KLIB_E_FAIL) {
        (void)vsock_wrappedSocketDeleteSock(socketId); // just made, never used: nothing to report
        // Cleared so that closeForDestruction does not delete the same id a second time, when the
        // layer may have given it to another socket.
        m_socketId.store(-1);
        return VCOM_E_NORES;
    }
    m_mapperSlot = static_cast<s32>(slot);
    return 0;
}

void VComAbstractSocket::advanceSendCursor(int result)
{
    // A failed send moved nothing, and there is no cursor before the first chunk or after a reset.
    if (result < 0 || m_pSendCursor == nullptr)
        return;
    // Capped because m_sendRemaining is unsigned: with 6000 left, a result of 7000 would otherwise
    // wrap it and push the cursor past the chunk.
    const u32 count = static_cast<u32>(result) < m_sendRemaining ? static_cast<u32>(result) : m_sendRemaining;
    m_pSendCursor += count;
    m_sendRemaining -= count;
}

u32 VComAbstractSocket::sendRemaining(const u8** cursor)
{
    // Cursor and remainder are read together, as a completion changes both.
    VComLock lock(*this);
    *cursor = m_pSendCursor;
    return m_sendRemaining;
}

} // namespace VCOM
