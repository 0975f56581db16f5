/*
 * Accepts TCP connections and spreads them over a fixed array of child sockets. An accept result
 * is only latched by onAccepted; the owner's next runCallback takes it, starts a free child, posts
 * the next accept and then delivers the events of the children and of the listener. A child counts
 * as in use while its socket id is not negative. Session 0 means the listener, and session n means
 * child n - 1.
 */
#include "vcom/VComTcpServerSocket.h"

#include "KLIB/knew.h"
#include "OSWRAP/oswrap.h"
#include "vcom/VComSocketMapper.h"
#include "vcom/VComSupport.h"
#include "vsock/vsock_wrapped.h"

namespace VCOM {

namespace {

const u32 kFirstBackOffMs = 10;
const u32 kLongestBackOffMs = 100;

} // namespace

// With capacity 0 there is no child array, which is why the methods that use m_pChildren test it
// for NULL first.
VComTcpServerSocket::VComTcpServerSocket(u32 capacity)
    : m_pChildren(capacity > 0 ? KLIB::KNew<VComTcpServerChildSocket>(0, "VComTcpServerSocket::m_pChildren", capacity)
                               : nullptr),
      m_capacity(capacity), m_acceptEndpoint(), m_acceptFailures(0)
{
}

VComTcpServerSocket::~VComTcpServerSocket()
{
    (void)getSocketMapper()->removeSocket(*this); // a socket never registered is not in it
    if (m_pChildren != nullptr)
        KLIB::KDelete(m_pChildren);
}

u32 VComTcpServerSocket::listen(const VComSocketAddress& local, u16 port)
{
    if (m_state != STATE_IDLE)
        return VCOM_E_STATE;
    const u32 opened = openBoundSocket(VSOCK_TYPE_TCP_LISTEN, local, port);
    if (opened != 0)
        return opened;
    return postAccept();
}

u32 VComTcpServerSocket::accept()
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    return postAccept();
}

u32 VComTcpServerSocket::postAccept()
{
    const s32 code = vsock_wrappedSocketAccept(getSocketId(), &m_acceptEndpoint, -1);
    // An accept that completes at once takes the same path as a delayed one: it is latched here
    // and served by the next runCallback.
    if (code >= 0) {
        onAccepted(0, code);
        return 0;
    }
    if (code == VSOCK_E_PENDING) {
        // Makes accept() refuse a second post. The completion itself does not change the state;
        // runCallback sets it back to STATE_OPEN when it takes the result.
        m_state = STATE_WAIT_ACCEPT;
        return VCOM_PENDING;
    }
    return errorOccurred(SOCK_ERR_ACCEPT, code);
}

u32 VComTcpServerSocket::onAccepted(int result, int childSocketId)
{
    if (result < 0) {
        // Nothing to take; the owner posts the accept again from its own thread.
        latch([](VComSocketCallbackParam& l) { l.events |= VCOM_EVENT_ACCEPT_FAILED; });
        return 0;
    }
    // The endpoint is copied into the latch because the next postAccept hands m_acceptEndpoint to
    // the socket layer again.
    latch([this, childSocketId](VComSocketCallbackParam& l) {
        l.events |= VCOM_EVENT_ACCEPTED;
        l.acceptedPeer = m_acceptEndpoint;
        l.acceptedSocketId = childSocketId;
    });
    return 0;
}

u32 VComTcpServerSocket::disconnect()
{
    if (m_pChildren == nullptr)
        return VCOM_E_SOCKET;
    for (u32 i = 0; i < m_capacity; ++i) {
        if (m_pChildren[i].getSocketId() >= 0)
            (void)m_pChildren[i].disconnect(); // best effort: the listener closes below either way
    }
    return VComAbstractTcpSocket::disconnect();
}

u32 VComTcpServerSocket::disconnect(s8 session)
{
    if (m_pChildren == nullptr)
        return VCOM_E_SOCKET;
    if (session == 0)
        return disconnect();
    const u32 child = SessionIdToChildId(session);
    if (child == 0xFFFFFFFFu || m_pChildren[child].getSocketId() < 0)
        return VCOM_E_PARAM;
    return m_pChildren[child].disconnect();
}

u32 VComTcpServerSocket::numOfConnection() const
{
    if (m_pChildren == nullptr)
        return 0;
    u32 count = 0;
    for (u32 i = 0; i < m_capacity; ++i) {
        if (m_pChildren[i].getSocketId() >= 0)
            ++count;
    }
    return count;
}

u32 VComTcpServerSocket::capacityOfConnection() const
{
    return m_capacity;
}

IVCom* VComTcpServerSocket::getSession(s8 session)
{
    if (session == 0)
        return this;
    const u32 child = SessionIdToChildId(session);
    if (child == 0xFFFFFFFFu || m_pChildren[child].getSocketId() < 0)
        return nullptr;
    return &m_pChildren[child];
}

u32 VComTcpServerSocket::getChildDestination(s8 session, VComSocketAddress& address, u16& port) const
{
    // Cleared before the checks, so a refused session leaves a zero address and port rather than
    // old values.
    address.initialize();
    port = 0;
    if (m_pChildren == nullptr)
        return VCOM_E_SOCKET;
    const u32 child = SessionIdToChildId(session);
    if (child == 0xFFFFFFFFu || m_pChildren[child].getSocketId() < 0)
        return VCOM_E_PARAM;
    (void)m_pChildren[child].getDestination(address, port); // an open child: checked above
    return 0;
}

// With capacity 4, session 1 gives child 0 and session 4 gives child 3; 0, 5 and negative sessions
// give 0xFFFFFFFF, which callers must test before indexing.
u32 VComTcpServerSocket::SessionIdToChildId(s8 session) const
{
    if (m_pChildren == nullptr || session < 1 || static_cast<u32>(session) > m_capacity)
        return 0xFFFFFFFFu;
    return static_cast<u32>(session - 1);
}

// Inverse of SessionIdToChildId: child 0 is session 1, and child 126 is session 127, the largest
// number an s8 holds.
u32 VComTcpServerSocket::ChildIdToSessionId(u32 childId) const
{
    return static_cast<u32>(static_cast<s8>((childId & 0xFF) + 1));
}

u32 VComTcpServerSocket::runCallback(IVComCallback& callback)
{
    if (m_pChildren == nullptr)
        return VCOM_E_SOCKET;
    if (m_mapperSlot < 0)
        return VCOM_E_STATE;
    VComSocketCallbackParam record = takeLatch();

    // The latch has room for one accepted socket, so the next accept is posted only after this
    // record was taken; a result arriving earlier would overwrite the socket id.
    bool postAgain = false;
    if (record.events & VCOM_EVENT_ACCEPTED) {
        m_state = STATE_OPEN;
        m_acceptFailures = 0;
        // Runs before the loop over the children, so the connected event that startChild latches
        // is delivered in this same call, right after onAccepted.
        takeConnection(callback, record);
        postAgain = true;
    }
    if (record.events & VCOM_EVENT_ACCEPT_FAILED) {
        m_state = STATE_OPEN;
        backOffAfterAcceptFailure();
        postAgain = true;
    }
    // The state is tested again because the owner's code has run inside onAccepted and may have
    // changed it.
    if (postAgain && m_state == STATE_OPEN)
        (void)postAccept(); // refused at once only for a listener that is gone: nothing more to accept

    u32 result = 0;
    // A failing child does not stop the others: each open one gets its turn, and the failure is
    // only remembered for the return value.
    for (u32 i = 0; i < m_capacity; ++i) {
        if (m_pChildren[i].getSocketId() >= 0 &&
            klib_failed(m_pChildren[i].runCallbackChild(callback, static_cast<s8>(ChildIdToSessionId(i)))))
            result = VCOM_E_FAIL;
    }
    if (klib_failed(runCallbackSub(callback, 0, record)))
        result = VCOM_E_FAIL;
    return result;
}

void VComTcpServerSocket::takeConnection(IVComCallback& callback, const VComSocketCallbackParam& record)
{
    const int socketId = record.acceptedSocketId;
    // This test also guarantees that the search below finds a free child and ends inside the
    // array.
    if (numOfConnection() >= m_capacity) {
        (void)vsock_wrappedSocketDeleteSock(socketId); // refused: closing is all that is left
        VComDebugOutput("[%d][%d]OnRejected - [%d]\n", m_userId, 0, m_capacity);
        return;
    }
    u32 child = 0;
    while (m_pChildren[child].getSocketId() >= 0)
        ++child;
    const VComSocketAddress peer(record.acceptedPeer.addr);
    // Until startChild succeeds no object owns the accepted socket, so a refusal has to close it
    // here.
    if (m_pWakeup == nullptr ||
        m_pChildren[child].startChild(m_userId, *m_pWakeup, socketId, peer, record.acceptedPeer.port) != 0) {
        // No room in the mapper (or no owner to tell): the connection cannot be served.
        (void)vsock_wrappedSocketDeleteSock(socketId); // refused: closing is all that is left
        VComDebugOutput("[%d][%d]OnRejected - [%d]\n", m_userId, 0, m_capacity);
        return;
    }
    const s8 session = static_cast<s8>(ChildIdToSessionId(child));
    char text[50] = "";
    _E_NETC_AF family = NETC_AF_NONE;
    (void)peer.get(family, text, sizeof(text)); // only for the trace: an empty text will do
    VComDebugOutput("[%d][%d]OnAccepted - [%d]\tIP = %s\tPort = %d\n", m_userId, 0, session, text,
                    record.acceptedPeer.port);
    // Told only once the child is started, so getSession(session) already finds the connection
    // from within the callback.
    callback.onAccepted(m_userId, 0, session);
}

void VComTcpServerSocket::backOffAfterAcceptFailure()
{
    // Failures in a row wait 10, 20, 40 and 80 ms; the fifth gives 10 << 4 = 160, cut to 100, and
    // later ones stay there. Limiting the shift to 4 keeps it valid however large the count grows.
    u32 delay = kFirstBackOffMs << (m_acceptFailures < 4 ? m_acceptFailures : 4);
    if (delay > kLongestBackOffMs)
        delay = kLongestBackOffMs;
    ++m_acceptFailures;
    // Blocks the thread that called runCallback, so the children's events wait this long too.
    oswrap_WaiTsk(delay);
}

} // namespace VCOM
