// The TCP server object with its connections: nc clients, plain sockets of the test, and a
// socket layer or mapper that runs out of room.
#include "VComTestOwner.h"
#include "VsockTestSupport.h"

#include "TestProcess.h"
#include "vcom/VComSocketMapper.h"
#include "vcom/VComTcpServerSocket.h"
#include "vcom/VComUdpSocket.h"
#include "vsock/vsock_wrapped.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

using namespace VCOM;
using namespace vcomtest;
using namespace vsocktest;

namespace {

// Runs a real TCP server object on loopback and compares the events its owner records with what
// the clients see. Each fixture test starts from listen(), which builds and starts the server,
// then waits in owner.pump until a condition over the recorded events or a client's state holds.
// Session 0 is the server with its listening socket, and sessions 1 to N are its children, so two
// clients on a server of two become sessions 1 and 2. The later tests use up a shared table first,
// then free room and check that the same server goes on accepting.
const VComSocketAddress kTcpServerLoopback(NETC_AF_INET, "127.0.0.1");

class VComServer : public RunningLayer {
protected:
    void TearDown() override
    {
        // The server must go before the base fixture's teardown, so that its destructor does not
        // run after whatever that teardown ends.
        server.reset();
        RunningLayer::TearDown();
    }
    void listen(u32 capacity, u16 port)
    {
        // reset() deletes the previous server, if there is one, before the new one asks for its
        // port. The test that listens on one port 100 times depends on this.
        server.reset(new VComTcpServerSocket(capacity));
        ASSERT_EQ(0u, server->start(9, owner));
        // The expected result is 1 here, not the 0 that start() gives; any other value ends the
        // helper with a fatal failure.
        ASSERT_EQ(1u, server->listen(kTcpServerLoopback, port));
    }
    // Sessions named by onAccepted so far, in order.
    std::vector<int> acceptedSessions() const
    {
        std::vector<int> sessions;
        for (const OwnerEvent& e : owner.events()) {
            // The new session's number is in detail; the session field of an Accepted event is 0,
            // because the listening side reports it.
            if (e.event == Event::Accepted)
                sessions.push_back(e.detail);
        }
        return sessions;
    }
    bool pumpUntilAccepted(size_t count)
    {
        // At least count, not exactly count: several clients may be accepted before the condition
        // is looked at again.
        return owner.pump(*server, [&] { return acceptedSessions().size() >= count; });
    }

    // Declared before server and so destroyed after it, because the server is started with a
    // reference to this owner.
    Owner owner;
    std::unique_ptr<VComTcpServerSocket> server;
};

// True once the process has ended (reaped here; stop() copes with that).
bool hasEnded(const testsupport::BackgroundProcess& process)
{
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the process runs, its pid in the one call that reaps it,
    // and -1 after that. The result is therefore true only once for a process, and a wait has to
    // stop on it.
    return waitpid(process.pid(), &status, WNOHANG) == process.pid();
}

std::vector<std::string> ncClient(u16 port)
{
    // -d: no standard input, so the client ends when the server closes; -w 5: and when idle 5 s.
    return {"nc", "-d", "-w", "5", "127.0.0.1", std::to_string(port)};
}

TEST_F(VComServer, ThirdNcClientIsClosedWithoutOnAcceptedAndAFreedChildIsReused)
{
    if (!testsupport::haveProgram("nc"))
        GTEST_SKIP() << "nc is needed";
    listen(2, 43201);
    testsupport::BackgroundProcess first(ncClient(43201));
    // The first client must be accepted before the second is started; otherwise the two could
    // arrive in either order and the session numbers would prove nothing about which client has
    // which child.
    ASSERT_TRUE(pumpUntilAccepted(1));
    testsupport::BackgroundProcess second(ncClient(43201));
    ASSERT_TRUE(pumpUntilAccepted(2));
    EXPECT_EQ((std::vector<int>{1, 2}), acceptedSessions());

    testsupport::BackgroundProcess third(ncClient(43201));
    ASSERT_TRUE(owner.pump(*server, [&] { return hasEnded(third); }));
    EXPECT_EQ(2u, acceptedSessions().size()) << "no onAccepted for the third";
    // The first two clients have been idle for longer than the third, so no disconnect so far also
    // indicates that the third ended because the server closed it, not through its own idle limit.
    EXPECT_EQ(0u, owner.count(Event::Disconnected)) << "the first two are still connected";
    EXPECT_EQ(2u, server->numOfConnection());

    // The first two leave after 5 idle seconds; the next client gets the lowest child again.
    ASSERT_TRUE(owner.pump(
        *server, [&] { return owner.count(Event::Disconnected) == 2; }, 20000))
        << describe(owner.events());
    EXPECT_EQ(0u, server->numOfConnection());
    testsupport::BackgroundProcess fourth(ncClient(43201));
    ASSERT_TRUE(pumpUntilAccepted(3));
    // The event record is not cleared between clients, so it now reads 1, 2, 1 and index 2 is the
    // fourth client.
    EXPECT_EQ(1, acceptedSessions()[2]);
}

TEST_F(VComServer, AcceptedSessionConnectsInTheSameRunCallbackAndCarriesData)
{
    listen(2, 43202);
    PlainSocket far = PlainSocket::tcpConnect(43202);
    ASSERT_GE(far.fd(), 0);
    ASSERT_TRUE(pumpUntilAccepted(1));
    // The wait ends once the accept is on record, so a Connected event already standing behind it
    // was delivered in the same round. Accepted comes from session 0, Connected from session 1
    // with the user id 9 that listen() passed to start().
    const auto& events = owner.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Event::Accepted, events[0].event);
    EXPECT_EQ(0, events[0].session);
    EXPECT_EQ(Event::Connected, events[1].event);
    EXPECT_EQ(1, events[1].session);
    EXPECT_EQ(9u, events[1].userId);

    IVCom* session = server->getSession(1);
    ASSERT_NE(nullptr, session);
    VComSocketAddress peer;
    u16 port = 0;
    ASSERT_EQ(0u, server->getChildDestination(1, peer, port));
    EXPECT_NE(0, port);
    // Echo what arrives on session 1.
    std::string received;
    owner.whenReceived = [&](s8 s) {
        if (s != 1)
            return;
        const std::string data = drain(*server->getSession(1));
        // Appended, not assigned, because TCP may deliver the five bytes in more than one piece.
        received += data;
        u32 sent = 0;
        if (!data.empty()) // an echo that does not go out shows in what the far side reads
            (void)server->getSession(1)->send(reinterpret_cast<const u8*>(data.data()), static_cast<u32>(data.size()),
                                              sent);
    };
    ASSERT_EQ(5, ::send(far.fd(), "hello", 5, 0));
    ASSERT_TRUE(owner.pump(*server, [&] { return received == "hello"; }));
    char back[5];
    // The receive timeout turns a missing echo into a failed check after 20 seconds instead of a
    // test that hangs.
    timeval limit{20, 0};
    setsockopt(far.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ASSERT_EQ(5, ::recv(far.fd(), back, 5, MSG_WAITALL));
    EXPECT_EQ(0, std::memcmp(back, "hello", 5));
}

TEST_F(VComServer, SessionsAreNamedOneToN)
{
    listen(2, 43203);
    EXPECT_EQ(server.get(), server->getSession(0));
    EXPECT_EQ(nullptr, server->getSession(1)) << "free child";
    EXPECT_EQ(nullptr, server->getSession(3));
    EXPECT_EQ(nullptr, server->getSession(-1));
    // All bits set is the answer for a session that has no child: 0 is the server itself and 3
    // lies above the capacity of 2. Valid sessions are one higher than their child, so session 2
    // is child 1 and child 0 is session 1.
    EXPECT_EQ(0xFFFFFFFFu, server->SessionIdToChildId(0));
    EXPECT_EQ(0xFFFFFFFFu, server->SessionIdToChildId(3));
    EXPECT_EQ(1u, server->SessionIdToChildId(2));
    EXPECT_EQ(1u, server->ChildIdToSessionId(0));
    EXPECT_EQ(2u, server->capacityOfConnection());
    EXPECT_EQ(VCOM_E_PARAM, server->disconnect(1)) << "free session";
    EXPECT_EQ(VCOM_E_PARAM, server->disconnect(3));
    VComSocketAddress peer;
    // Starts at 7 so that the 0 checked below shows that a refused call still overwrites the port.
    u16 port = 7;
    EXPECT_EQ(VCOM_E_PARAM, server->getChildDestination(1, peer, port));
    EXPECT_EQ(0, port);
}

TEST_F(VComServer, DisconnectingSessionZeroClosesEverything)
{
    listen(2, 43204);
    PlainSocket a = PlainSocket::tcpConnect(43204);
    PlainSocket b = PlainSocket::tcpConnect(43204);
    ASSERT_TRUE(pumpUntilAccepted(2));
    EXPECT_EQ(0u, server->disconnect(0));
    // Three disconnects: one for each of the two children and one for session 0, the listening
    // socket.
    ASSERT_TRUE(owner.pump(*server, [&] { return owner.count(Event::Disconnected) == 3; })) << describe(owner.events());
    EXPECT_EQ(1u, owner.count(Event::Disconnected, 0));
    EXPECT_EQ(0u, server->numOfConnection());
    EXPECT_EQ(VCOM_E_STATE, server->runCallback(owner)) << "the listening socket is closed";
    char byte;
    // A result of 0 from recv is an orderly end of the stream, so both clients were closed
    // properly and not merely forgotten.
    EXPECT_EQ(0, ::recv(a.fd(), &byte, 1, 0));
    EXPECT_EQ(0, ::recv(b.fd(), &byte, 1, 0));
    EXPECT_LT(PlainSocket::tcpConnect(43204).fd(), 0) << "nobody listens any more";
    // It may listen again.
    EXPECT_EQ(1u, server->listen(kTcpServerLoopback, 43204));
}

TEST_F(VComServer, ClosedListenerRefusesTheNextConnectionEveryTime)
{
    for (int round = 0; round < 100; ++round) {
        listen(2, 43210);
        // Time for the socket task to wait on the listener.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(0u, server->disconnect(0));
        // Each round has a new server but the same owner, so the count adds up over the rounds: 1
        // after round 0, 100 after round 99.
        ASSERT_TRUE(owner.pump(*server, [&] { return owner.count(Event::Disconnected) == size_t(round) + 1; }));
        ASSERT_EQ(VCOM_E_STATE, server->runCallback(owner)) << "reported closed, round " << round;
        // The kernel completes connections on a listening descriptor without waiting for accept,
        // so this connect would succeed if the descriptor were still open when the close is
        // reported.
        ASSERT_LT(PlainSocket::tcpConnect(43210).fd(), 0) << "connected after the close, round " << round;
    }
}

TEST_F(VComServer, WithoutChildrenNothingWorks)
{
    // A server without children can be started, but the calls that need a socket give
    // VCOM_E_SOCKET, while the plain queries answer 0 or null.
    VComTcpServerSocket empty(0);
    EXPECT_EQ(VCOM::VCOM_OK, empty.start(1, owner));
    EXPECT_EQ(VCOM_E_SOCKET, empty.runCallback(owner));
    EXPECT_EQ(VCOM_E_SOCKET, empty.disconnect());
    VComSocketAddress peer;
    u16 port = 0;
    EXPECT_EQ(VCOM_E_SOCKET, empty.getChildDestination(1, peer, port));
    EXPECT_EQ(0u, empty.numOfConnection());
    EXPECT_EQ(nullptr, empty.getSession(1));
}

TEST_F(VComServer, FullMapperClosesTheConnectionWithoutOnAccepted)
{
    listen(2, 43205);
    // Fill every other mapper slot with sockets that own no socket-layer socket.
    std::vector<std::unique_ptr<VComUdpSocket>> fillers;
    for (;;) {
        fillers.emplace_back(new VComUdpSocket());
        if (getSocketMapper()->addSocket(*fillers.back()) == VCOM_E_FAIL) {
            // The filler that was refused is dropped, so each one left in the vector holds a slot
            // and the last can be removed below to make room for one connection.
            fillers.pop_back();
            break;
        }
    }
    PlainSocket refused = PlainSocket::tcpConnect(43205);
    timeval limit{20, 0};
    setsockopt(refused.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    char byte;
    std::atomic<bool> closed{false};
    // recv blocks, and the server only gets on while this thread pumps it, so the wait for the
    // close needs a thread of its own. The result crosses over through the atomic flag.
    std::thread watcher([&] { closed = ::recv(refused.fd(), &byte, 1, 0) == 0; });
    ASSERT_TRUE(owner.pump(*server, [&] { return closed.load(); }));
    watcher.join();
    EXPECT_TRUE(acceptedSessions().empty());
    EXPECT_EQ(0u, server->numOfConnection());

    EXPECT_EQ(VCOM::VCOM_OK, getSocketMapper()->removeSocket(*fillers.back()));
    PlainSocket served = PlainSocket::tcpConnect(43205);
    ASSERT_TRUE(pumpUntilAccepted(1)) << "the server goes on accepting";
    // Session 1 again: the connection turned away by the full mapper did not use up a child.
    EXPECT_EQ(1, acceptedSessions()[0]);
    for (auto& filler : fillers)
        (void)getSocketMapper()->removeSocket(*filler); // the last one has left already
}

TEST_F(VComServer, FailedAcceptIsPostedAgainByTheOwner)
{
    listen(2, 43206);
    // Take every descriptor entry of the socket layer, so the next accepted descriptor finds none.
    std::vector<s32> taken;
    const VSOCK_SOCK_CREATE create = createRecord(VSOCK_TYPE_UDP, 0);
    const VSOCK_SOCK_OPT option = callbackOption(recordEvent);
    // Creates sockets until the layer answers with a negative id, so the test need not know how
    // many entries there are.
    for (s32 id; (id = vsock_wrappedSocketCreateSock(&create, &option)) >= 0;)
        taken.push_back(id);
    PlainSocket first = PlainSocket::tcpConnect(43206);
    timeval limit{20, 0};
    setsockopt(first.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    char byte;
    std::atomic<bool> closed{false};
    // Zero or less, because the client may see a reset instead of an orderly end when its
    // connection is dropped.
    std::thread watcher([&] { closed = ::recv(first.fd(), &byte, 1, 0) <= 0; });
    ASSERT_TRUE(owner.pump(*server, [&] { return closed.load(); }));
    watcher.join();
    // The owner's next runCallback posts the accept again; a later client is served.
    for (s32 id : taken)
        EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketDeleteSock(id));
    PlainSocket second = PlainSocket::tcpConnect(43206);
    ASSERT_TRUE(pumpUntilAccepted(1)) << describe(owner.events());
    EXPECT_EQ(1u, server->numOfConnection());
}

} // namespace
