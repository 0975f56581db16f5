// The TCP client object against peers on loopback: a socat echo, a python3 peer that resets,
// plain sockets of the test, and the replaceable system calls for what loopback never does.
#include "VComTestOwner.h"
#include "VsockTestSupport.h"

#include "KLIB/kheap.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "vcom/VComSocketMapper.h"
#include "vcom/VComTcpClientSocket.h"
#include "vsock/vsock_wrapped.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace VCOM;
using namespace vcomtest;
using namespace vsocktest;

namespace {

const VComSocketAddress kAnyLocal(NETC_AF_INET, "0.0.0.0");
const VComSocketAddress kLoopback(NETC_AF_INET, "127.0.0.1");

// The seed is fixed, so each run sends the same bytes, and a lost, doubled or swapped block shows
// up in the comparison.
std::string patternData(size_t length)
{
    std::string data(length, '\0');
    u32 state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly: bit 0 merely alternates. Bit 23, the
        // lowest one kept, has a period of 2^24 = 16777216 steps, longer than the 10485760 bytes
        // of the largest test.
        c = static_cast<char>(state >> 23);
    }
    return data;
}

class VComClient : public RunningLayer {
protected:
    // Sockets are made once the task layer runs: the first one creates the shared lock.
    void SetUp() override
    {
        RunningLayer::SetUp();
        client.reset(new VComTcpClientSocket());
    }
    void TearDown() override
    {
        // The client has to go while the layer it was made on still runs.
        client.reset();
        RunningLayer::TearDown();
    }
    // A started client connected to a listener of the test (accepted into `far`).
    void connectTo(u16 port)
    {
        // Listening comes before connect, otherwise the connection would be refused.
        listener = PlainSocket::tcpListener(port);
        ASSERT_GE(listener.fd(), 0);
        ASSERT_EQ(0u, client->start(1, owner));
        // Status 1 means the connect is under way; the result arrives as an event through pump.
        ASSERT_EQ(1u, client->connect(kAnyLocal, kLoopback, port));
        ASSERT_TRUE(owner.pump(*client, [this] { return owner.count(Event::Connected) == 1; }))
            << describe(owner.events());
        far = listener.accept();
        ASSERT_GE(far.fd(), 0);
        // The test's own reads never hang.
        timeval limit{20, 0};
        setsockopt(far.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }

    // Declared before client, so it is destroyed after the client that was started with it.
    Owner owner;
    std::unique_ptr<VComTcpClientSocket> client;
    PlainSocket listener;
    PlainSocket far;
};

TEST_F(VComClient, ConnectionLeavesFromTheLocalAddress)
{
    listener = PlainSocket::tcpListener(43002);
    ASSERT_GE(listener.fd(), 0);
    ASSERT_EQ(0u, client->start(1, owner));
    ASSERT_EQ(1u, client->connect(VComSocketAddress(NETC_AF_INET, "127.0.0.5"), kLoopback, 43002));
    ASSERT_TRUE(owner.pump(*client, [this] { return owner.count(Event::Connected) == 1; })) << describe(owner.events());
    far = listener.accept();
    ASSERT_GE(far.fd(), 0);
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    ASSERT_EQ(getpeername(far.fd(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000005u);
}

TEST_F(VComClient, LocalAddressNoInterfaceHoldsFailsAtOnce)
{
    ASSERT_EQ(0u, client->start(1, owner));
    EXPECT_TRUE(klib_failed(client->connect(VComSocketAddress(NETC_AF_INET, "10.99.0.1"), kLoopback, 43003)));
}

TEST_F(VComClient, TenMegabytesThroughASocatEchoArriveIntact)
{
    if (!testsupport::haveProgram("socat") || !testsupport::haveProgram("md5sum"))
        GTEST_SKIP() << "socat and md5sum are needed";
    // Blocks of one page: socat writes into its own pipe with blocking writes, and a larger block
    // can wait for room that only socat itself would make.
    testsupport::BackgroundProcess echo(
        {"socat", "-b", "4096", "TCP-LISTEN:43001,bind=127.0.0.1,reuseaddr,fork", "PIPE"});
    // This probe takes up one connection of its own. The fork option keeps socat listening
    // afterwards, so the client can still connect.
    ASSERT_TRUE(testsupport::waitUntil([] { return PlainSocket::tcpConnect(43001).fd() >= 0; }, 10000, 2));

    const std::string data = patternData(10 * 1024 * 1024);
    std::string echoed;
    size_t offered = 0;
    // Hands over data until the ring is full and leaves the rest to the next onSent. It is called
    // once by hand after the connect, because without a first send there would be no onSent to
    // continue from.
    auto offer = [&] {
        while (offered < data.size()) {
            u32 sent = 0;
            const u32 chunk = static_cast<u32>(std::min<size_t>(data.size() - offered, 65536));
            const u32 status = client->send(reinterpret_cast<const u8*>(data.data()) + offered, chunk, sent);
            // Added before the status is looked at, because a full ring still reports the part it
            // took. If 15000 of 65536 bytes fit, the next call must start 15000 further on or
            // those bytes would go out twice.
            offered += sent;
            if (status == VCOM_E_SENDFULL || klib_failed(status) || sent == 0)
                return;
        }
    };
    owner.whenSent = [&](s8) { offer(); };
    // Reading inside the callback keeps room in the receive ring; otherwise the echo would back up
    // and sending would stall as well.
    owner.whenReceived = [&](s8) { echoed += drain(*client); };
    ASSERT_EQ(0u, client->start(1, owner));
    ASSERT_EQ(1u, client->connect(kAnyLocal, kLoopback, 43001));
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Connected) == 1; }));
    offer();
    ASSERT_TRUE(owner.pump(
        *client, [&] { return echoed.size() >= data.size(); }, 45000))
        << echoed.size() << " bytes came back; " << describe(owner.events()).substr(0, 300);
    const auto sum = [](const std::string& bytes) { return testsupport::runProcess({"md5sum"}, bytes).out; };
    EXPECT_EQ(sum(data), sum(echoed));
    // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both strings of ten megabytes on
    // a failure.
    EXPECT_TRUE(echoed == data);
    EXPECT_EQ(0u, owner.count(Event::CommunicationFailed));
}

TEST_F(VComClient, PeerResetIsReportedAsAStatusNotASignal)
{
    testsupport::BackgroundProcess peer(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/vcom/reset_peer.py"), "43002"});
    ASSERT_TRUE(peer.waitForOutput("ready", 20000));
    // A broken connection must never raise SIGPIPE in this process.
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(0u, client->start(1, owner));
    ASSERT_EQ(1u, client->connect(kAnyLocal, kLoopback, 43002));
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Connected) == 1; }));
    u32 sent = 0;
    ASSERT_EQ(1u, client->send(reinterpret_cast<const u8*>("x"), 1, sent));
    ASSERT_TRUE(peer.waitForOutput("reset", 20000));
    // Keep writing until the reset shows, by the receive or by a send. Which of them meets the
    // reset first is a race (a send that takes the error leaves the receive an orderly end), so
    // the kind of report is checked with an idle connection below. The sends' statuses are part
    // of that race.
    const std::string block(4096, 'y');
    owner.whenSent = [&](s8) { (void)client->send(reinterpret_cast<const u8*>(block.data()), 4096, sent); };
    (void)client->send(reinterpret_cast<const u8*>(block.data()), 4096, sent);
    // Either event ends the wait, as the race described above allows both.
    ASSERT_TRUE(owner.pump(*client, [&] {
        return owner.count(Event::ConnectionFailed) + owner.count(Event::Disconnected) > 0;
    })) << describe(owner.events());
    // A failed receive has closed the socket already; after a failed send the owner closes it.
    (void)client->disconnect(); // may be closed already, by the failed receive
    // VCOM_E_STATE from runCallback is the sign that the socket is closed. The calls are repeated
    // without waiting for a wake-up, so a close still to be delivered gets its turn.
    EXPECT_TRUE(testsupport::waitUntil([&] { return client->runCallback(owner) == VCOM_E_STATE; }, 10000, 2));
    EXPECT_FALSE(client->isConnected());
}

TEST_F(VComClient, RefusedConnectIsReportedAndClosed)
{
    ASSERT_EQ(0u, client->start(1, owner));
    // The port has no listener, so the connect starts normally and the refusal arrives later as an
    // event.
    ASSERT_EQ(1u, client->connect(kAnyLocal, kLoopback, 43003));
    EXPECT_EQ(VCOM_E_STATE, client->connect(kAnyLocal, kLoopback, 43003)) << "already connecting";
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::ConnectionFailed) == 1; }));
    EXPECT_EQ(CONNECTION_ERROR_FAILED, owner.events().back().detail);
    EXPECT_EQ(0u, owner.count(Event::Connected));
    EXPECT_EQ(VCOM_E_STATE, client->runCallback(owner)) << "out of the mapper";
    EXPECT_EQ(-1, client->getSocketId());
    // A refused connect returns the client to idle without a new stop and start, unlike the failed
    // create in the next test.
    EXPECT_EQ(1u, client->connect(kAnyLocal, kLoopback, 43003)) << "idle again";
}

TEST_F(VComClient, FailedCreateLeavesTheClientConnectingUntilRestarted)
{
    std::vector<s32> taken;
    const VSOCK_SOCK_CREATE create = createRecord(VSOCK_TYPE_UDP, 0);
    const VSOCK_SOCK_OPT option = callbackOption(recordEvent);
    // Uses up the sockets of the layer: UDP sockets are created until the call fails, and the ids
    // are kept so they can be given back.
    for (s32 id; (id = vsock_wrappedSocketCreateSock(&create, &option)) >= 0;)
        taken.push_back(id);
    ASSERT_EQ(0u, client->start(1, owner));
    EXPECT_EQ(VCOM_E_NORES, client->connect(kAnyLocal, kLoopback, 43004));
    // Same call, different answer: the first attempt left the client in its connecting state, so
    // this one is turned away before the lack of sockets matters.
    EXPECT_EQ(VCOM_E_STATE, client->connect(kAnyLocal, kLoopback, 43004));
    for (s32 id : taken)
        EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketDeleteSock(id));
    // Freeing the sockets is not enough; stop followed by start is what brings the client back to
    // idle.
    EXPECT_EQ(0u, client->stop());
    ASSERT_EQ(0u, client->start(1, owner));
    PlainSocket server = PlainSocket::tcpListener(43004);
    EXPECT_EQ(1u, client->connect(kAnyLocal, kLoopback, 43004));
}

TEST_F(VComClient, ConnectThatCompletesAtOnceIsDeliveredAtTheNextRunCallback)
{
    FakeSystem::connectAtOnce();
    PlainSocket server = PlainSocket::tcpListener(43005);
    ASSERT_EQ(0u, client->start(1, owner));
    // Status 0 instead of the usual 1: the connect is complete when the call returns. The client
    // still counts as connected just once runCallback has delivered the event, which the refused
    // send below shows.
    ASSERT_EQ(0u, client->connect(kAnyLocal, kLoopback, 43005));
    u32 sent = 0;
    EXPECT_EQ(VCOM_E_STATE, client->send(reinterpret_cast<const u8*>("a"), 1, sent)) << "not connected yet";
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Connected) == 1; }));
    EXPECT_TRUE(client->isConnected());
    VComSocketAddress peer;
    u16 port = 0;
    ASSERT_EQ(0u, client->getDestination(peer, port));
    EXPECT_EQ(43005, port);
    EXPECT_EQ(1u, client->send(reinterpret_cast<const u8*>("a"), 1, sent));
}

TEST_F(VComClient, SendBeyondTheRingTakesWhatFitsAndTheRestAfterOnSent)
{
    connectTo(43006);
    const std::string data = patternData(20000);
    std::string received(data.size(), '\0');
    // Atomic because the reader thread sets it while the test thread polls it in pump.
    std::atomic<bool> done{false};
    // MSG_WAITALL holds the call until all 20000 bytes are there or the receive timeout set by
    // connectTo ends it.
    std::thread reader([&] {
        ::recv(far.fd(), &received[0], received.size(), MSG_WAITALL);
        done = true;
    });
    u32 sent = 0;
    // The checks are EXPECT until the join: an ASSERT would leave the function, and destroying a
    // thread that is still joinable terminates the program.
    EXPECT_EQ(VCOM_E_SENDFULL, client->send(reinterpret_cast<const u8*>(data.data()), 20000, sent));
    // The empty ring holds 15000 bytes, so 5000 of the 20000 stay with the caller.
    EXPECT_EQ(15000u, sent);
    // 15000 bytes went in and 10000 left as the first chunk, so 5000 remain and 15000 - 5000 =
    // 10000 are free.
    EXPECT_EQ(10000u, client->getRemainSendBuff()) << "one chunk of 10000 left the ring";
    // The other 5000 leave the ring once the first chunk is reported sent.
    EXPECT_TRUE(owner.pump(*client, [&] { return client->getRemainSendBuff() == 15000; }));
    EXPECT_EQ(1u, owner.count(Event::Sent));
    // Continues at offset 15000, where the first send stopped. One onSent has come so far, so the
    // chunk of 5000 is not yet reported and the call answers 0, not the 1 seen on an idle
    // connection.
    EXPECT_EQ(0u, client->send(reinterpret_cast<const u8*>(data.data()) + 15000, 5000, sent));
    EXPECT_EQ(5000u, sent);
    EXPECT_TRUE(owner.pump(*client, [&] { return done.load(); }));
    // The reader writes into received, so the comparison has to wait until the thread has ended.
    reader.join();
    EXPECT_TRUE(received == data);
}

TEST_F(VComClient, ChunkThatDoesNotFitWaitsUntilTheOwnerHasRead)
{
    connectTo(43007);
    const std::string data = patternData(16000);
    ASSERT_EQ(6000, ::send(far.fd(), data.data(), 6000, 0));
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Received) >= 1; }));
    // With 6000 bytes unread, the ring of 15000 has room for 9000, so these 10000 cannot all go
    // in.
    ASSERT_EQ(10000, ::send(far.fd(), data.data() + 6000, 10000, 0));
    // Without reading, more onReceived arrive but the ring never holds more than it can.
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Received) >= 4; }));
    std::string received = drain(*client);
    EXPECT_LE(received.size(), 15000u);
    // Set after the first drain, whose bytes come first in the stream; from here each onReceived
    // appends what has become readable.
    owner.whenReceived = [&](s8) { received += drain(*client); };
    ASSERT_TRUE(owner.pump(*client, [&] { return received.size() >= data.size(); })) << received.size();
    EXPECT_TRUE(received == data);
}

TEST_F(VComClient, ReceiveFromAnEmptyRingOrIntoNothing)
{
    connectTo(43008);
    u8 buffer[8];
    // Starts at a value other than 0 to show that receive resets it.
    u32 got = 5;
    EXPECT_EQ(0u, client->receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(VCOM_E_PARAM, client->receive(nullptr, 8, got));
    ASSERT_EQ(3, ::send(far.fd(), "abc", 3, 0));
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Received) == 1; }));
    // Asking for zero bytes takes nothing from the ring: the next call still finds all three.
    EXPECT_EQ(0u, client->receive(buffer, 0, got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(2u, client->receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(3u, got);
    // Taking bytes brings one more onReceived.
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Received) == 2; }));
}

TEST_F(VComClient, PeerCloseGivesOneDisconnection)
{
    connectTo(43009);
    far.reset();
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Disconnected) == 1; }));
    EXPECT_FALSE(client->isConnected());
    // The close was completed along with the event, so another runCallback finds no open socket
    // and cannot report it twice.
    EXPECT_EQ(VCOM_E_STATE, client->runCallback(owner));
    EXPECT_EQ(1u, owner.count(Event::Disconnected));
    EXPECT_EQ(0u, owner.count(Event::ConnectionFailed));
}

TEST_F(VComClient, PeerResetIsAReceiveFailureNotADisconnection)
{
    connectTo(43013);
    far.resetConnection();
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::ConnectionFailed) == 1; }))
        << describe(owner.events());
    // A reset on an open connection carries a different reason from a refused connect, which gives
    // CONNECTION_ERROR_FAILED.
    EXPECT_EQ(CONNECTION_ERROR_SOCKET, owner.events().back().detail);
    EXPECT_EQ(0u, owner.count(Event::Disconnected)) << describe(owner.events());
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(VCOM_E_STATE, client->runCallback(owner)) << "closed and out of the mapper";
    EXPECT_EQ(1u, owner.count(Event::ConnectionFailed));
}

TEST_F(VComClient, DisconnectClosesAtTheNextRunCallback)
{
    connectTo(43010);
    // This call just requests the close; the connection stays up until pump runs the callback.
    EXPECT_EQ(0u, client->disconnect());
    EXPECT_TRUE(client->isConnected()) << "closed only when delivered";
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Disconnected) == 1; }));
    char byte;
    // A result of 0 is an orderly end of the stream; a reset or the receive timeout would give -1.
    EXPECT_EQ(0, ::recv(far.fd(), &byte, 1, 0)) << "the far end sees the close";
}

TEST_F(VComClient, SendCompletionOfNothingEndsTheConnection)
{
    connectTo(43011);
    FakeSystem::sendTakesNothing(1000);
    u32 sent = 0;
    // The send is accepted all the same, because the bytes go into the ring first; that the system
    // took none of them shows at the completion.
    ASSERT_EQ(1u, client->send(reinterpret_cast<const u8*>("abc"), 3, sent));
    ASSERT_TRUE(owner.pump(*client, [&] { return owner.count(Event::Disconnected) == 1; })) << describe(owner.events());
    EXPECT_EQ(0u, owner.count(Event::CommunicationFailed));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(VCOM_E_STATE, client->runCallback(owner));
    char byte;
    EXPECT_EQ(0, ::recv(far.fd(), &byte, 1, 0));
}

// A heap that refuses everything, for construction without buffers.
class RefusingHeap : public KLIB::IHeapManager {
public:
    const char* getName() const override { return "refusing"; }
    u32 getMaxBlock() const override { return 0; }
    // Returns null instead of throwing, so the constructor runs to its end without its buffers.
    void* allocateMemory(u32, bool, const char*) override { return nullptr; }
    u32 freeMemory(void*, bool) override { return KLIB_E_FAIL; }
    int debugOutput(const char*, ...) override { return 0; }
};

TEST_F(VComClient, WithoutBuffersNothingIsQueued)
{
    RefusingHeap refusing;
    // The heap is exchanged just for the constructor call, where the buffers are requested, and
    // put back before anything else needs memory.
    KLIB::IHeapManager* previous = KLIB::ReplaceHeapManagerForTest(0, &refusing);
    std::unique_ptr<VComTcpClientSocket> bare(new VComTcpClientSocket());
    KLIB::ReplaceHeapManagerForTest(0, previous);
    // The fixture's client becomes the one without buffers, so connectTo and TearDown work on it;
    // the ordinary client is destroyed right after.
    client.swap(bare);
    bare.reset();
    connectTo(43012);
    // No ring means no free room, yet connecting worked, since it does not depend on the buffers.
    EXPECT_EQ(0u, client->getRemainSendBuff());
    // Starts at 7 so that the check for 0 proves the failed send wrote the count.
    u32 sent = 7;
    EXPECT_TRUE(klib_failed(client->send(reinterpret_cast<const u8*>("abc"), 3, sent)));
    EXPECT_EQ(0u, sent);
}

} // namespace
