/*
 * Receives heartbeats on a thread that starts as soon as a Heartbeat is constructed. The thread
 * opens the socket, filters each datagram through accepts and passes the admitted ones through
 * analyze to the document. The document's adapter list is read on that thread too, once for the
 * group joins and again for each datagram that passes the label and sender tests. The destructor
 * stops and joins the thread, so document and adapter list must stay alive until it returns.
 */
#include "workgroup/Heartbeat.h"

#include "workgroup/HeartbeatData.h"
#include "workgroup/NetworkAdapterInfo.h"
#include "workgroup/WorkgroupDocument.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef IPV6_MULTICAST_ALL
#define IPV6_MULTICAST_ALL 29
#endif

namespace {

constexpr int kPassMs = 100;
// A longer datagram is cut to this size by recvfrom and its rest is lost.
constexpr size_t kMaxDatagram = 2048;
// One byte more than the four-byte label, so the comparison in accepts stays inside the received
// data.
constexpr size_t kMinDatagram = 5;

// Owns the receiver's socket and its group memberships for one run.
class HeartbeatSocket {
public:
    // A failed socket or bind leaves the descriptor at -1, which run tests before it receives
    // anything.
    explicit HeartbeatSocket(NetworkAdapterInfo* adapters)
    {
        m_fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        const int on = 1;
        // Both options must be set before bind; they let other sockets on this host that set them
        // too share the port.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Linux delivers every group heard on the port unless told otherwise; hear joined ones only.
        const int off = 0;
        setsockopt(m_fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof off);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(kHeartbeatPort);
        if (bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        const u32 count = adapters == nullptr ? 0 : adapters->getNumOfAdapter();
        for (u32 i = 0; i < count; ++i) {
            const NetworkAdapterInfo::AdapterData* adapter = adapters->getAdapterData(static_cast<int>(i));
            if (adapter == nullptr)
                continue;
            ipv6_mreq join{};
            inet_pton(AF_INET6, "ff02::1", &join.ipv6mr_multiaddr);
            join.ipv6mr_interface = adapter->interfaceIndex;
            // A failed join is not fatal: the other adapters are still heard, and only successful
            // joins are remembered for the destructor to leave.
            if (setsockopt(m_fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof join) == 0)
                m_joined.push_back(join);
        }
        // The receive loop in run relies on this: with an empty queue recvfrom must fail with
        // EAGAIN, not block where the stop flag is not seen.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~HeartbeatSocket()
    {
        if (m_fd < 0)
            return;
        for (const ipv6_mreq& join : m_joined)
            setsockopt(m_fd, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &join, sizeof join);
        close(m_fd);
    }
    HeartbeatSocket(const HeartbeatSocket&) = delete;
    HeartbeatSocket& operator=(const HeartbeatSocket&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::vector<ipv6_mreq> m_joined;
};

} // namespace

UDPThread::UDPThread(Heartbeat* heartbeat) : QThread(heartbeat), m_heartbeat(heartbeat) {}

UDPThread::~UDPThread() = default;

void UDPThread::run()
{
    // Declared before the socket object and therefore destroyed after it, so the socket is already
    // closed when this guard goes.
    ThreadEnd::Guard ended(m_end);
    NetworkAdapterInfo* adapters = m_heartbeat->document()->adapterInfo();
    HeartbeatSocket receiver(adapters);
    if (receiver.fd() < 0)
        return;
    std::vector<u8> datagram(kMaxDatagram);
    while (!m_stop) {
        bool failed = false;
        // Everything that waits is taken before the next wait: a member's heartbeat queued behind
        // others' datagrams must not age while they are read one a pass.
        for (;;) {
            if (m_stop)
                return;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(receiver.fd(), datagram.data(), datagram.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN or EWOULDBLOCK only means the queue is empty, the normal way out of this
                // loop; another error leads to the pause below.
                failed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            // The cast below is valid only for an IPv6 sender, and without an adapter list no
            // datagram can be admitted.
            if (from.ss_family != AF_INET6 || adapters == nullptr)
                continue;
            auto& sender = reinterpret_cast<sockaddr_in6&>(from);
            if (Heartbeat::accepts(datagram.data(), static_cast<size_t>(got), sender.sin6_addr.s6_addr,
                                   sender.sin6_scope_id, *adapters)) {
                m_heartbeat->analyze(datagram.data(), static_cast<int>(got), sender.sin6_addr.s6_addr,
                                     sender.sin6_scope_id);
            }
        }
        if (failed) {
            msleep(kPassMs); // not again at once: the error may stand
            continue;
        }
        pollfd readable{receiver.fd(), POLLIN, 0};
        (void)poll(&readable, 1, kPassMs);
    }
}

Heartbeat::Heartbeat(WorkgroupDocument* doc) : QObject(doc), m_doc(doc)
{
    init();
}

Heartbeat::~Heartbeat()
{
    // The thread uses this object and its document, so it must have ended before either goes.
    // Deleting it here also takes it off the QObject child list, so the base destructor does not
    // delete it again.
    for (UDPThread* thread : m_threads) {
        thread->stop();
        thread->join();
        delete thread;
    }
}

// Called by the constructor; each further call would start one more receiver thread.
void Heartbeat::init()
{
    auto* thread = new UDPThread(this);
    thread->start(QThread::InheritPriority);
    m_threads.push_back(thread);
}

bool Heartbeat::accepts(const u8* data, size_t length, const u8* senderAddress, u32 scopeId,
                        NetworkAdapterInfo& adapters)
{
    if (length < kMinDatagram || std::memcmp(data, WORKGROUP_MANAGEMENT_PACKET_LABEL, 4) != 0)
        return false;
    // The mask keeps the top two bits of the second byte, so fe80 to febf pass (0xbf & 0xc0 is
    // 0x80) and fec0 does not.
    const bool linkLocal = senderAddress != nullptr && senderAddress[0] == 0xfe && (senderAddress[1] & 0xc0) == 0x80;
    if (!linkLocal || scopeId == 0)
        return false;
    // For a link-local sender the scope id is the index of the interface the datagram came in on,
    // so it can be compared with the adapters' indexes directly.
    const u32 count = adapters.getNumOfAdapter();
    for (u32 i = 0; i < count; ++i) {
        const NetworkAdapterInfo::AdapterData* adapter = adapters.getAdapterData(static_cast<int>(i));
        if (adapter != nullptr && adapter->interfaceIndex == scopeId)
            return true;
    }
    return false;
}

// A negative length is refused before the cast to size_t, which would turn it into a huge one. The
// record is a local that ends with this call.
void Heartbeat::analyze(unsigned char* data, int length, unsigned char* senderAddress, unsigned int scopeId)
{
    if (data == nullptr || length < 0)
        return;
    HeartbeatData record;
    decodeHeartbeat(data, static_cast<size_t>(length), senderAddress, scopeId, record);
    m_doc->analyzeHeartbeat(record);
}
