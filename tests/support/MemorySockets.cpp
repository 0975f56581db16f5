/*
 * Joins in-memory clients and server children through peer pointers, so that a send puts its bytes
 * straight into the other end's inbox. Shared state sits behind the network's one lock, which is
 * recursive because methods call one another, and the peer's, while holding it. What an owner must
 * hear of is latched as event bits and hinted at by its wakeup; runCallback takes the bits under
 * the lock and calls back after releasing it. A connect finds its child through the network's
 * listener table, and that child's events come out through the server's runCallback. The network
 * must outlive its sockets.
 */
#include "MemorySockets.h"

#include "vcom/VComTypes.h"

#include <algorithm>
#include <cstring>

namespace testsupport {
namespace {

typedef std::lock_guard<std::recursive_mutex> Guard;

// Gives an empty string when the address cannot be turned into text.
std::string dotted(const VCOM::VComSocketAddress& address)
{
    _E_NETC_AF family = NETC_AF_INET;
    char text[64] = {};
    return address.get(family, text, sizeof(text)) == 0 ? std::string(text) : std::string();
}

} // namespace

u32 MemoryStream::start(u32 userId, VCOM::IVComWakeupFunction& wakeup)
{
    Guard guard(m_network.m_lock);
    m_userId = userId;
    m_wakeup = &wakeup;
    return 0;
}

// Unlike disconnect, this drops the stream's own undelivered events, so its owner hears nothing
// more; a joined peer still gets its disconnect event.
u32 MemoryStream::stop()
{
    Guard guard(m_network.m_lock);
    detach();
    m_wakeup = nullptr;
    m_events = 0;
    return 0;
}

u32 MemoryStream::getUserId() const
{
    Guard guard(m_network.m_lock);
    return m_userId;
}

u32 MemoryStream::numOfConnection() const
{
    return isConnected() ? 1 : 0;
}

u32 MemoryStream::getRemainSendBuff() const
{
    Guard guard(m_network.m_lock);
    // 0xFFFFFFFF stands for "not set" in both overrides. A reported room wins over everything,
    // even while not connected; next comes the stream's own room, then the network's.
    if (m_reportedRoom != 0xFFFFFFFFu)
        return m_reportedRoom;
    const u32 room = m_room != 0xFFFFFFFFu ? m_room : m_network.m_room;
    if (!m_connected || m_closing)
        return 0;
    if (m_peer == nullptr) {
        if (!m_sentTakesRoom)
            return room;
        return room > m_sent.size() ? static_cast<u32>(room - m_sent.size()) : 0;
    }
    // The comparison keeps the unsigned subtraction from wrapping, as unread bytes can exceed the
    // room once it is lowered: room 100 with 300 unread gives 0. With room 65536 and 1000 unread
    // it gives 64536.
    return room > m_peer->m_inboxBytes ? static_cast<u32>(room - m_peer->m_inboxBytes) : 0;
}

bool MemoryStream::isConnected() const
{
    Guard guard(m_network.m_lock);
    return m_connected;
}

u32 MemoryStream::receive(u8* buffer, u32 size, u32& got)
{
    Guard guard(m_network.m_lock);
    got = 0;
    if (buffer == nullptr)
        return VCOM::VCOM_E_PARAM;
    // The connection state is not checked, so bytes that arrived before a disconnect can still be
    // read after it. The scripted failure shows only here, once the inbox is empty.
    if (m_inbox.empty())
        return m_receiveFailure;
    if (size == 0)
        return 0;
    std::string& chunk = m_inbox.front();
    // At most one chunk is served per call, and the rest of it stays at the front. A 10-byte chunk
    // read with size 4 comes out as 4, 4 and 2 bytes; the fourth call gets 0.
    got = static_cast<u32>(std::min<size_t>({size, chunk.size(), m_receiveChunk}));
    std::memcpy(buffer, chunk.data(), got);
    chunk.erase(0, got);
    if (chunk.empty())
        m_inbox.pop_front();
    m_inboxBytes -= got;
    // As the TCP socket does: a read that took bytes is followed by one more receive event.
    latch(EVENT_RECEIVED);
    return VCOM::VCOM_RECEIVED_MORE;
}

u32 MemoryStream::send(const u8* data, u32 length, u32& sent)
{
    Guard guard(m_network.m_lock);
    sent = 0;
    // Counted before any check, so refused and failed sends are included.
    ++m_sendCalls;
    if (data == nullptr || length == 0)
        return VCOM::VCOM_E_PARAM;
    // Runs with the network's lock held, so an inspector that waits for another thread using these
    // sockets would block for good.
    if (m_inspector)
        m_inspector(data, length);
    if (m_sendFailure != 0)
        return m_sendFailure;
    if (!m_connected || m_closing)
        return VCOM::VCOM_E_STATE;
    if (m_reportedRoom == 0xFFFFFFFFu && length > getRemainSendBuff())
        return VCOM::VCOM_E_SENDFULL;
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    // Kept even when a peer receives the bytes too, so a test can look at the traffic of a joined
    // pair; it grows until taken or until the next connection resets it.
    m_sent += bytes;
    sent = length;
    if (m_peer != nullptr)
        m_peer->inject(bytes);
    latch(EVENT_SENT);
    return 0;
}

u32 MemoryStream::disconnect()
{
    Guard guard(m_network.m_lock);
    ++m_disconnectCalls;
    const bool wasUp = m_connected || m_peer != nullptr;
    auto& held = m_network.m_held;
    const size_t heldBefore = held.size();
    // A connect still held by the network is cancelled here. It counts as something to end, so the
    // owner gets a disconnect event although it was never connected.
    held.erase(std::remove_if(held.begin(), held.end(), [this](const auto& entry) { return entry.first == this; }),
               held.end());
    if (wasUp || held.size() != heldBefore) {
        // Closing until its event is delivered, as the TCP socket is.
        if (m_peer != nullptr) {
            m_peer->m_connected = false;
            m_peer->m_peer = nullptr;
            m_peer->latch(EVENT_DISCONNECTED);
        }
        m_peer = nullptr;
        // This end still reports itself connected until takeEvents hands out the disconnect event,
        // but sends already fail with VCOM_E_STATE. The peer, by contrast, is down at once. A
        // client that was never up has nothing to close, so the flag stays false.
        m_closing = m_connected;
        latch(EVENT_DISCONNECTED);
    }
    return 0;
}

// Breaks the link from both sides, but only the peer gets an event. The inbox is left alone, so
// what has arrived stays readable.
void MemoryStream::detach()
{
    if (m_peer != nullptr) {
        m_peer->m_connected = false;
        m_peer->m_peer = nullptr;
        m_peer->latch(EVENT_DISCONNECTED);
    }
    m_peer = nullptr;
    m_connected = false;
    m_closing = false;
}

void MemoryStream::reset()
{
    m_inbox.clear();
    m_inboxBytes = 0;
    m_sent.clear();
    m_closing = false;
}

// Bits of the same kind merge: three injects before the next runCallback give one onReceived, so
// the owner has to read until nothing is left.
void MemoryStream::latch(u32 events)
{
    m_events |= events;
    if (m_wakeup != nullptr)
        (void)m_wakeup->wakeup(0, *m_woken); // a hint: the events stay latched
}

u32 MemoryStream::takeEvents()
{
    const u32 events = m_events;
    m_events = 0;
    // The state changes before the callbacks run, so isConnected already answers false inside
    // onDisconnected, and a new connect may be made from there.
    if ((events & EVENT_DISCONNECTED) != 0) {
        m_connected = false;
        m_closing = false;
    }
    return events;
}

// Received comes before disconnected, so an owner can read the last bytes before it hears of the
// end.
void MemoryStream::deliver(u32 events, VCOM::IVComCallback& callback, u32 userId, s8 session)
{
    if ((events & EVENT_CONNECTED) != 0)
        callback.onConnected(userId, session);
    if ((events & EVENT_FAILED) != 0)
        callback.onConnectionFailed(userId, session, VCOM::CONNECTION_ERROR_FAILED);
    if ((events & EVENT_RECEIVED) != 0)
        callback.onReceived(userId, session);
    if ((events & EVENT_SENT) != 0)
        callback.onSent(userId, session);
    if ((events & EVENT_DISCONNECTED) != 0)
        callback.onDisconnected(userId, session);
}

u32 MemoryStream::runCallback(VCOM::IVComCallback& callback)
{
    u32 events = 0;
    u32 userId = 0;
    {
        Guard guard(m_network.m_lock);
        events = takeEvents();
        userId = m_userId;
    }
    // Called without the lock, so a callback may take its owner's locks without deadlocking
    // against a thread that holds one of them and calls a socket. Events latched meanwhile wait
    // for the next runCallback.
    deliver(events, callback, userId, 0);
    return 0;
}

void MemoryStream::setConnected(bool connected)
{
    Guard guard(m_network.m_lock);
    if (!connected)
        detach();
    m_connected = connected;
}

void MemoryStream::inject(const std::string& bytes)
{
    Guard guard(m_network.m_lock);
    // An empty chunk would make receive answer VCOM_RECEIVED_MORE with no bytes taken.
    if (bytes.empty())
        return;
    m_inbox.push_back(bytes);
    m_inboxBytes += bytes.size();
    latch(EVENT_RECEIVED);
}

std::string MemoryStream::sent() const
{
    Guard guard(m_network.m_lock);
    return m_sent;
}

std::string MemoryStream::takeSent()
{
    Guard guard(m_network.m_lock);
    std::string taken;
    taken.swap(m_sent);
    return taken;
}

std::vector<std::string> MemoryStream::takeLines()
{
    Guard guard(m_network.m_lock);
    std::vector<std::string> lines;
    size_t start = 0;
    // The step searches from the start set in the body. With "ab\ncd\ne" sent, the lines are
    // "ab\n" and "cd\n", start ends at 6, and "e" remains for a later call.
    for (size_t end = m_sent.find('\n'); end != std::string::npos; end = m_sent.find('\n', start)) {
        lines.push_back(m_sent.substr(start, end + 1 - start));
        start = end + 1;
    }
    m_sent.erase(0, start);
    return lines;
}

size_t MemoryStream::waiting() const
{
    Guard guard(m_network.m_lock);
    return m_inboxBytes;
}

size_t MemoryStream::waitingChunks() const
{
    Guard guard(m_network.m_lock);
    return m_inbox.size();
}

void MemoryStream::setRoom(u32 bytes)
{
    Guard guard(m_network.m_lock);
    m_room = bytes;
}

void MemoryStream::setSentTakesRoom(bool takes)
{
    Guard guard(m_network.m_lock);
    m_sentTakesRoom = takes;
}

void MemoryStream::setReportedRoom(u32 bytes)
{
    Guard guard(m_network.m_lock);
    m_reportedRoom = bytes;
}

void MemoryStream::setReceiveChunk(u32 bytes)
{
    Guard guard(m_network.m_lock);
    m_receiveChunk = bytes;
}

void MemoryStream::failSends(u32 status)
{
    Guard guard(m_network.m_lock);
    m_sendFailure = status;
}

void MemoryStream::failReceives(u32 status)
{
    Guard guard(m_network.m_lock);
    m_receiveFailure = status;
}

u32 MemoryStream::sendCalls() const
{
    Guard guard(m_network.m_lock);
    return m_sendCalls;
}

void MemoryStream::inspectSends(std::function<void(const u8*, u32)> inspector)
{
    Guard guard(m_network.m_lock);
    m_inspector = std::move(inspector);
}

u32 MemoryStream::disconnectCalls() const
{
    Guard guard(m_network.m_lock);
    return m_disconnectCalls;
}

MemoryClientSocket::~MemoryClientSocket()
{
    // The held list and the peer both keep raw pointers to this client, so both must let go of it
    // before it is gone.
    Guard guard(m_network.m_lock);
    auto& held = m_network.m_held;
    held.erase(std::remove_if(held.begin(), held.end(), [this](const auto& entry) { return entry.first == this; }),
               held.end());
    detach();
}

u32 MemoryClientSocket::connect(const VCOM::VComSocketAddress&, const VCOM::VComSocketAddress& remote, u16 port)
{
    // The local address is ignored. Listeners are looked up by exact text, so listen must have
    // been given the same spelling that the remote address yields.
    return connect(dotted(remote), port);
}

u32 MemoryClientSocket::connect(const std::string& address, u16 port)
{
    Guard guard(m_network.m_lock);
    if (m_connected || m_peer != nullptr)
        return VCOM::VCOM_E_STATE;
    // Leftovers of the previous connection are dropped only now, which leaves them readable
    // between a disconnect and the next connect.
    reset();
    m_network.connectLocked(*this, address, port);
    // The answer is pending even if the connect has already been settled; the owner learns the
    // result from the latched connected or failed event.
    return VCOM::VCOM_PENDING;
}

MemoryServerSocket::MemoryServerSocket(MemoryNetwork& network, u32 capacity) : m_network(network)
{
    for (u32 i = 0; i < capacity; ++i) {
        m_children.push_back(std::make_unique<MemoryStream>(network));
        // A wakeup for a child names the server, because the server's runCallback is what delivers
        // the child's events.
        m_children.back()->m_woken = this;
    }
}

MemoryServerSocket::~MemoryServerSocket()
{
    Guard guard(m_network.m_lock);
    m_network.m_listeners.erase({m_address, m_port});
    for (auto& child : m_children) {
        child->m_wakeup = nullptr;
        // Clears the client's pointer to this child before the child is freed, and tells the
        // client of the disconnect.
        child->detach();
    }
}

u32 MemoryServerSocket::listen(const std::string& address, u16 port)
{
    Guard guard(m_network.m_lock);
    // emplace inserts nothing if the key is taken, so a failed call leaves the present listener,
    // and this server's old address, as they were.
    if (!m_network.m_listeners.emplace(std::make_pair(address, port), this).second)
        return VCOM::VCOM_E_STATE;
    m_network.m_listeners.erase({m_address, m_port});
    // Needed when a server listens again at its former address: the erase above has then just
    // removed the new entry.
    m_network.m_listeners[{address, port}] = this;
    m_address = address;
    m_port = port;
    return 0;
}

u32 MemoryServerSocket::start(u32 userId, VCOM::IVComWakeupFunction& wakeup)
{
    Guard guard(m_network.m_lock);
    m_userId = userId;
    m_wakeup = &wakeup;
    for (auto& child : m_children) {
        child->m_userId = userId;
        child->m_wakeup = &wakeup;
    }
    return 0;
}

u32 MemoryServerSocket::stop()
{
    // Done while the wakeup is still set, so the owner is told of the closing children. Their
    // events stay latched, and a later runCallback still delivers them.
    disconnect();
    Guard guard(m_network.m_lock);
    m_wakeup = nullptr;
    for (auto& child : m_children)
        child->m_wakeup = nullptr;
    return 0;
}

u32 MemoryServerSocket::getUserId() const
{
    Guard guard(m_network.m_lock);
    return m_userId;
}

u32 MemoryServerSocket::numOfConnection() const
{
    Guard guard(m_network.m_lock);
    return static_cast<u32>(
        std::count_if(m_children.begin(), m_children.end(),
                      [](const std::unique_ptr<MemoryStream>& child) { return child->m_connected; }));
}

VCOM::IVCom* MemoryServerSocket::getSession(s8 session)
{
    if (session == 0)
        return this;
    Guard guard(m_network.m_lock);
    // Sessions count from 1 and the vector from 0, so session 1 is m_children[0]. The range is
    // checked first, before the index is used.
    if (session < 0 || static_cast<size_t>(session) > m_children.size() || !m_children[session - 1]->m_connected)
        return nullptr;
    return m_children[session - 1].get();
}

bool MemoryServerSocket::isConnected() const
{
    Guard guard(m_network.m_lock);
    // The entry is compared with this server because, after a disconnect, another one may listen
    // at the same address.
    return m_network.m_listeners.count({m_address, m_port}) != 0 &&
           m_network.m_listeners.at({m_address, m_port}) == this;
}

u32 MemoryServerSocket::receive(u8*, u32, u32& got)
{
    got = 0;
    return VCOM::VCOM_E_UNSUPPORTED;
}

u32 MemoryServerSocket::send(const u8*, u32, u32& sent)
{
    sent = 0;
    return VCOM::VCOM_E_UNSUPPORTED;
}

u32 MemoryServerSocket::disconnect()
{
    Guard guard(m_network.m_lock);
    const auto found = m_network.m_listeners.find({m_address, m_port});
    if (found != m_network.m_listeners.end() && found->second == this)
        m_network.m_listeners.erase(found);
    for (auto& child : m_children)
        child->disconnect();
    return 0;
}

void MemoryServerSocket::openChild(s8 session)
{
    Guard guard(m_network.m_lock);
    MemoryStream& opened = child(session);
    // A client still joined to the child gets its disconnect event before the child is reused.
    opened.detach();
    opened.reset();
    opened.m_connected = true;
}

void MemoryServerSocket::closeChild(s8 session)
{
    Guard guard(m_network.m_lock);
    child(session).detach();
}

s8 MemoryServerSocket::accept(MemoryStream& client)
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        MemoryStream& child = *m_children[i];
        // A child with undelivered events is not free: an old disconnect event, taken later, would
        // mark the new connection as down and be reported under its number.
        if (child.m_connected || child.m_peer != nullptr || child.m_events != 0)
            continue;
        child.reset();
        child.m_connected = true;
        child.m_peer = &client;
        client.m_peer = &child;
        const s8 session = static_cast<s8>(i + 1);
        m_accepted.push_back(session);
        if (m_wakeup != nullptr)
            (void)m_wakeup->wakeup(0, *this); // a hint: the accepted session stays listed
        return session;
    }
    // No child is free; connectLocked turns this into a failed connect.
    return 0;
}

u32 MemoryServerSocket::runCallback(VCOM::IVComCallback& callback)
{
    std::vector<s8> accepted;
    std::vector<u32> events(m_children.size(), 0);
    u32 userId = 0;
    {
        Guard guard(m_network.m_lock);
        // Accepts and events are taken under one lock, so they form one consistent snapshot of the
        // server.
        accepted.swap(m_accepted);
        for (size_t i = 0; i < m_children.size(); ++i)
            events[i] = m_children[i]->takeEvents();
        userId = m_userId;
    }
    // Accepts go first, so an owner knows a session before its events arrive. If the client has
    // already left, onAccepted and onDisconnected come in the same pass, and getSession gives NULL
    // in both.
    for (s8 session : accepted)
        callback.onAccepted(userId, 0, session);
    for (size_t i = 0; i < events.size(); ++i)
        MemoryStream::deliver(events[i], callback, userId, static_cast<s8>(i + 1));
    return 0;
}

void MemoryNetwork::setRoom(u32 bytes)
{
    Guard guard(m_lock);
    // Looked up at every room check, so it also applies to streams already connected, unless they
    // have a room of their own.
    m_room = bytes;
}

void MemoryNetwork::holdConnects(bool hold)
{
    Guard guard(m_lock);
    m_hold = hold;
    if (hold)
        return;
    // Taken out before the loop, because connectLocked calls wakeups, and a connect or disconnect
    // made from one would change the list while it is walked.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& entry : held)
        connectLocked(*entry.first, entry.second.first, entry.second.second);
}

void MemoryNetwork::refuseConnects(bool refuse)
{
    Guard guard(m_lock);
    m_refuse = refuse;
}

u32 MemoryNetwork::connectAttempts() const
{
    Guard guard(m_lock);
    return m_attempts;
}

void MemoryNetwork::connectLocked(MemoryClientSocket& client, const std::string& address, u16 port)
{
    // A held connect counts when it is made and again when it is released.
    ++m_attempts;
    if (m_hold) {
        m_held.push_back({&client, {address, port}});
        return;
    }
    const auto found = m_listeners.find({address, port});
    // The order matters: accept joins a child as a side effect, so it may run only once refusal
    // and a missing listener are ruled out.
    if (m_refuse || found == m_listeners.end() || found->second->accept(client) == 0) {
        client.latch(MemoryStream::EVENT_FAILED);
        return;
    }
    client.m_connected = true;
    client.latch(MemoryStream::EVENT_CONNECTED);
}

bool MemoryNetwork::hasEvents(VCOM::IVCom& socket)
{
    Guard guard(m_lock);
    if (auto* stream = dynamic_cast<MemoryStream*>(&socket))
        return stream->m_events != 0;
    if (auto* server = dynamic_cast<MemoryServerSocket*>(&socket)) {
        if (!server->m_accepted.empty())
            return true;
        for (const auto& child : server->m_children) {
            if (child->m_events != 0)
                return true;
        }
    }
    // A socket of another type counts as idle, so pump never runs its callback.
    return false;
}

int MemoryNetwork::pump(const std::vector<std::pair<VCOM::IVCom*, VCOM::IVComCallback*>>& owners, int rounds)
{
    int worked = 0;
    for (int round = 0; round < rounds; ++round) {
        bool any = false;
        for (const auto& owner : owners) {
            if (hasEvents(*owner.first)) {
                any = true;
                (void)owner.first->runCallback(*owner.second); // the owner hears of failures itself
            }
        }
        // A read that took bytes latches one more receive event, so a single injected chunk, read
        // whole, takes two working passes: the read and the empty one. The third finds nothing and
        // ends the loop with 2. A result equal to rounds means events may still be left.
        if (!any)
            break;
        ++worked;
    }
    return worked;
}

} // namespace testsupport
