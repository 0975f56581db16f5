/*
 * Runs the simulated rack on one thread that owns the socket, the SCP server and the fault state.
 * start() launches that thread and waits for the outcome of setUp(); run() then sleeps until a
 * socket wakeup, a queued job, a stop request or the next tick. Socket events arrive through the
 * callbacks here, which keep the connection count and pass them to the server, while its replies
 * can be delayed or held on the way out. Other threads reach the rack's state through call(), and
 * share the log, the open count and the run flags under lock.
 */
#include "SimRackCore.h"

#include "SimRackAnnouncer.h"

#include <cstdio>

namespace simrack {
namespace {

const u32 kUserId = 1;

// The top bit marks a failure: 0x80000008 is one, 0 is not.
bool failed(u32 status)
{
    return (status & 0x80000000u) != 0;
}

// The four numbers of a dotted IPv4 text; false when it is none.
bool octetsOf(const std::string& address, u32 octets[4])
{
    char rest = 0;
    return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &octets[0], &octets[1], &octets[2], &octets[3], &rest) == 4 &&
           octets[0] < 256 && octets[1] < 256 && octets[2] < 256 && octets[3] < 256;
}

} // namespace

// The model is kept by reference and must outlive the core; the config is copied.
SimRack::Core::Core(const SimRackConfig& config, const Model& model)
    : parameter(model.family), meter(model.family), device(model, config.unitId), m_config(config), m_model(model),
      m_connectionOfChild(config.connections, 0), m_childOpen(config.connections, false)
{
    // The rack's own network settings: its listening address and mask.
    u32 octets[4] = {};
    u32 maskOctets[4] = {};
    if (octetsOf(config.address, octets) && octetsOf(config.netmask, maskOctets)) {
        const int address = parameter.find("IO:Current/Dev/IPAddress");
        const int mask = parameter.find("IO:Current/Dev/SubnetMask");
        for (u32 i = 0; i < 4; ++i) {
            KVariant value;
            value.setInt32(static_cast<int>(octets[i]));
            parameter.setValue(kRackSession, static_cast<u32>(address), i, 0, value);
            value.setInt32(static_cast<int>(maskOctets[i]));
            parameter.setValue(kRackSession, static_cast<u32>(mask), i, 0, value);
        }
    }
    const int updateMode = parameter.find(kUpdateModeAddress);
    // The hook only notes the wanted mode: any nonzero value gives updateRunmode, 0 gives
    // "normal". Writes to other parameters leave it alone.
    parameter.setWriteHook([this, updateMode](u32 index, u32, s32 stored) {
        if (static_cast<int>(index) == updateMode)
            m_pendingRunmode = stored != 0 ? updateRunmode : "normal";
    });
}

// The thread must be joined before the members it uses go away; destroying a joinable std::thread
// would also end the program.
SimRack::Core::~Core()
{
    stop();
}

bool SimRack::Core::start(std::string& why)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (m_running) {
            why = "the rack runs already";
            return false;
        }
    }
    u32 octets[4] = {};
    // Only the rack's own socket needs an address to listen on, so a socket supplied by the config
    // skips this check.
    if (m_config.socket == nullptr && (!octetsOf(m_config.address, octets) || !octetsOf(m_config.netmask, octets))) {
        why = "not an IPv4 address and mask: " + m_config.address + " " + m_config.netmask;
        return false;
    }
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    if (m_thread.joinable())
        m_thread.join();
    std::promise<std::string> ready;
    std::future<std::string> result = ready.get_future();
    {
        // An earlier stop() leaves m_stopping set, which would end the new loop after one round.
        // m_running is set before the thread exists, so call() queues its jobs from here on.
        std::lock_guard<std::mutex> guard(lock);
        m_stopping = false;
        m_running = true;
    }
    m_thread = std::thread(&Core::run, this, &ready);
    // Blocks until the thread has finished setUp(); an empty text means success.
    why = result.get();
    if (!why.empty()) {
        m_thread.join();
        return false;
    }
    return true;
}

// Can be called repeatedly or before any start(), as there is then nothing to join. It must not
// come from the rack's own thread, which cannot join itself.
void SimRack::Core::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        m_stopping = true;
        changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SimRack::Core::call(const std::function<void()>& job)
{
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The rack's thread runs its job directly, since it would otherwise wait for itself. The
        // lock stays held during the job here, so a job run this way must not take it again.
        if (!m_running || std::this_thread::get_id() == m_thread.get_id()) {
            job();
            return;
        }
        // Capturing by reference works because the caller stays in this function until done is
        // set.
        m_jobs.push_back([&job, &done] {
            job();
            done.set_value();
        });
        changed.notify_all();
    }
    done.get_future().wait();
}

void SimRack::Core::run(std::promise<std::string>* ready)
{
    std::string why;
    if (!setUp(why)) {
        tearDown();
        std::lock_guard<std::mutex> guard(lock);
        m_running = false;
        ready->set_value(why);
        return;
    }
    ready->set_value("");
    const auto period = std::chrono::milliseconds(m_config.timerMs);
    Clock::time_point next = Clock::now() + period;
    bool stopping = false;
    // A stop request still lets the current round finish, so jobs taken in that round run before
    // tearDown().
    while (!stopping) {
        std::deque<std::function<void()>> jobs;
        bool woken = false;
        {
            // Flags and jobs are taken under the lock but handled after it is released, so
            // callbacks and jobs can lock it themselves. The predicate also catches a wakeup that
            // came before the wait began.
            std::unique_lock<std::mutex> guard(lock);
            changed.wait_until(guard, next, [this] { return m_woken || !m_jobs.empty() || m_stopping; });
            stopping = m_stopping;
            woken = m_woken;
            m_woken = false;
            jobs.swap(m_jobs);
        }
        if (woken)
            (void)m_socket->runCallback(*this); // failures reach this owner as events
        for (const auto& job : jobs)
            job();
        if (Clock::now() >= next) {
            (void)m_server->onTimer(); // the server's timer answers 0
            tick();
            // Counted from now, so missed ticks are not made up: with a period of 100 ms, a job of
            // 350 ms is followed by one tick, and the next is due 100 ms after it.
            next = Clock::now() + period;
        }
    }
    tearDown();
    // Jobs that came in meanwhile run on the caller's side from now on; finish those queued.
    std::deque<std::function<void()>> late;
    {
        std::lock_guard<std::mutex> guard(lock);
        m_running = false;
        late.swap(m_jobs);
    }
    for (const auto& job : late)
        job();
}

// Builds from the socket outwards: proxy, server, callbacks, then listening. On false the parts
// made so far remain, and run() has tearDown() remove them.
bool SimRack::Core::setUp(std::string& why)
{
    if (m_config.socket != nullptr) {
        m_socket = m_config.socket;
    } else {
        m_ownSocket.reset(new VCOM::VComTcpServerSocket(m_config.connections));
        m_socket = m_ownSocket.get();
    }
    m_proxy.reset(new SimSocketProxy(*m_socket, *this));
    m_server = SCP::createScpServer(0);
    if (m_server == nullptr) {
        why = "no memory for the server";
        return false;
    }
    if (m_server->initialize(nullptr, *m_proxy, device, parameter, meter) != 0) {
        why = "the server's sessions cannot be made";
        return false;
    }
    // This object becomes the socket's owner before listen(), so the first accepted connection
    // already has a receiver.
    if (m_socket->start(kUserId, *this) != 0) {
        why = "the listening socket cannot be started";
        return false;
    }
    // A supplied socket is neither put into listening nor announced here.
    if (!m_ownSocket)
        return true;
    const VCOM::VComSocketAddress local(NETC_AF_INET, m_config.address.c_str());
    const u32 status = m_ownSocket->listen(local, m_config.port);
    if (failed(status)) {
        char text[96];
        std::snprintf(text, sizeof(text), "cannot listen on %s:%u (status 0x%08X)", m_config.address.c_str(),
                      m_config.port, status);
        why = text;
        return false;
    }
    // Announced only once listening has succeeded, so that nobody is pointed to a port that is not
    // open.
    if (m_config.announce) {
        m_announcer.reset(new SimRackAnnouncer());
        if (!m_announcer->start(m_config, m_model, why))
            return false;
    }
    return true;
}

// Also works after a setUp() that failed halfway, hence the null checks. Connections are ended
// while server and proxy still exist, because the disconnection callbacks use both; the proxy then
// goes before the socket it refers to.
void SimRack::Core::tearDown()
{
    if (m_announcer)
        m_announcer->stop();
    m_announcer.reset();
    if (m_socket != nullptr) {
        // The connections close as their disconnection is delivered.
        (void)m_socket->disconnect();       // best effort: stopping either way
        (void)m_socket->runCallback(*this); // delivers the disconnections
    }
    if (m_server != nullptr)
        (void)SCP::destroyScpServer(m_server); // stopping: the server made by start goes back to its heap
    m_server = nullptr;
    // Changes made while the rack is stopped have no server to tell.
    parameter.initialize(nullptr);
    device.initialize(nullptr);
    m_proxy.reset();
    if (m_socket != nullptr)
        (void)m_socket->stop(); // only drops its owner
    m_socket = nullptr;
    m_ownSocket.reset();
    m_delayed.clear();
    m_held.clear();
    // Resets the count even if some disconnection was not delivered, and wakes threads waiting on
    // changed.
    std::lock_guard<std::mutex> guard(lock);
    open = 0;
    std::fill(m_childOpen.begin(), m_childOpen.end(), false);
    changed.notify_all();
}

VCOM::IVCom* SimRack::Core::connection(int child) const
{
    if (m_socket == nullptr || child < 1 || child > capacity())
        return nullptr;
    return m_socket->getSession(static_cast<s8>(child));
}

// Arrivals reported while reading was off were swallowed by onReceived(), so each existing
// connection is reported to the server once more, whether or not data waits.
void SimRack::Core::resumeReading()
{
    for (int child = 1; child <= capacity(); ++child) {
        if (m_server != nullptr && connection(child) != nullptr)
            m_server->onReceived(kUserId, static_cast<s8>(child));
    }
}

void SimRack::Core::sendHeldReplies()
{
    while (!holdingReplies && !m_held.empty()) {
        const HeldReply& next = m_held.front();
        VCOM::IVCom* target = connection(next.child);
        // A child number is reused, a connection number is not: a reply kept for connection 4 on
        // child 2 is discarded once child 2 carries connection 5.
        if (target != nullptr && m_connectionOfChild[next.child - 1] == next.connection) {
            // Later replies wait behind this one until the connection has room for it.
            if (target->getRemainSendBuff() < next.bytes.size())
                return;
            u32 sent = 0; // room was checked above; a reply lost to a closing socket is the rack's loss
            (void)target->send(reinterpret_cast<const u8*>(next.bytes.data()), static_cast<u32>(next.bytes.size()),
                               sent);
        }
        m_held.pop_front();
    }
}

void SimRack::Core::tick()
{
    sendHeldReplies();
    const Clock::time_point now = Clock::now();
    // Delays differ from reply to reply, so the list is not sorted by due time and is searched to
    // the end. A due reply is removed even when its connection is gone or has no room, unlike a
    // held one.
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        VCOM::IVCom* target = connection(it->child);
        if (target != nullptr && m_connectionOfChild[it->child - 1] == it->connection &&
            target->getRemainSendBuff() >= it->bytes.size()) {
            u32 sent = 0; // room was checked above; a reply lost to a closing socket is the rack's loss
            (void)target->send(reinterpret_cast<const u8*>(it->bytes.data()), static_cast<u32>(it->bytes.size()), sent);
        }
        it = m_delayed.erase(it);
    }
    if (!m_pendingRunmode.empty()) {
        device.setStatus("runmode", m_pendingRunmode, runmodeNotified);
        m_pendingRunmode.clear();
    }
    if (floodPerTick == 0)
        return;
    const std::string line = floodLine + "\n";
    // Each connection gets at most floodPerTick lines, fewer once its send buffer has no room for
    // a whole line.
    for (int child = 1; child <= capacity(); ++child) {
        VCOM::IVCom* target = connection(child);
        for (u32 i = 0; target != nullptr && i < floodPerTick && target->getRemainSendBuff() >= line.size(); ++i) {
            u32 sent = 0; // a flood line the socket refuses is dropped, like on a real rack
            (void)target->send(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()), sent);
        }
    }
}

void SimRack::Core::lineReceived(s8 child, const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock);
    // Connection numbers start at 1, so 0 marks a line whose child is out of range.
    log.push_back(ReceivedLine{childInRange(child) ? m_connectionOfChild[child - 1] : 0, child, line});
    changed.notify_all();
}

bool SimRack::Core::replyRule(const std::string& request, ReplyRule& acting)
{
    return takeRule(rules, request, acting);
}

// The reply leaves on the first tick at or after its due time, so timerMs sets how precise the
// delay is.
void SimRack::Core::delayReply(s8 child, const std::string& bytes, u32 delayMs)
{
    if (childInRange(child))
        m_delayed.push_back(DelayedReply{m_connectionOfChild[child - 1], child, bytes,
                                         Clock::now() + std::chrono::milliseconds(delayMs)});
}

bool SimRack::Core::holdReply(s8 child, const std::string& bytes)
{
    // Once kept, a connection's replies stay in order: those after a kept one are kept too.
    if (!childInRange(child) || (!holdingReplies && m_held.empty()))
        return false;
    m_held.push_back(HeldReply{m_connectionOfChild[child - 1], child, bytes});
    return true;
}

u32 SimRack::Core::onConnected(u32 userId, s8 session)
{
    return m_server->onConnected(userId, session);
}

// Clears the proxy's state for the child and counts the connection out. The m_childOpen flag keeps
// open from dropping twice when both a failure and a disconnection are reported for one
// connection.
void SimRack::Core::connectionEnded(s8 child)
{
    if (!childInRange(child))
        return;
    m_proxy->resetChild(child);
    std::lock_guard<std::mutex> guard(lock);
    if (m_childOpen[child - 1]) {
        m_childOpen[child - 1] = false;
        --open;
    }
    changed.notify_all();
}

u32 SimRack::Core::onConnectionFailed(u32 userId, s8 child, VCOM::ConnectionError reason)
{
    connectionEnded(child);
    return m_server->onConnectionFailed(userId, child, reason);
}

u32 SimRack::Core::onDisconnected(u32 userId, s8 child)
{
    connectionEnded(child);
    return m_server->onDisconnected(userId, child);
}

u32 SimRack::Core::onAccepted(u32 userId, s8 listener, s8 child)
{
    if (childInRange(child)) {
        // The proxy is reset and the new number assigned before the server hears of the
        // connection, so whatever the server reads or sends in response already belongs to it.
        m_proxy->resetChild(child);
        std::lock_guard<std::mutex> guard(lock);
        m_connectionOfChild[child - 1] = ++m_lastConnection;
        // A child accepted again without a reported end is still counted once.
        if (!m_childOpen[child - 1]) {
            m_childOpen[child - 1] = true;
            ++open;
        }
        changed.notify_all();
    }
    return m_server->onAccepted(userId, listener, child);
}

u32 SimRack::Core::onReceived(u32 userId, s8 child)
{
    // A rack that does not read does not tell the server of arrivals either: each one would be an
    // empty read, and the server takes every read as a sign of life.
    if (!reading)
        return 0;
    return m_server->onReceived(userId, child);
}

u32 SimRack::Core::onSent(u32 userId, s8 session)
{
    return m_server->onSent(userId, session);
}

u32 SimRack::Core::onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason)
{
    return m_server->onCommunicationFailed(userId, session, reason);
}

// Only sets a flag; run() then calls runCallback(), which keeps socket events on the rack's
// thread.
u32 SimRack::Core::wakeup(u16, VCOM::IVCom&)
{
    std::lock_guard<std::mutex> guard(lock);
    m_woken = true;
    changed.notify_all();
    return 0;
}

} // namespace simrack
