// Client and server sides over an in-process socket pair: remote UDP and TCP sockets that
// python3 peers on loopback talk to, the frames on the link against an independent python3
// decoder, and the server's handling of requests it must not trust.
#include "HexText.h"
#include "LinkCapture.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"
#include "vsockremote/vsock_remote_client.h"
#include "vsockremote/vsock_remote_server.h"

#include "TestPaths.h"
#include "TestProcess.h"
#include "VsockTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using remotetest::LinkCapture;
using vsocktest::EventLog;

// Each object stands for one end of the socket pair and is handed to its side as the context of
// the read and write functions. The client's capture holds the requests and the server's the
// answers, both from the start of the program, so tests search them by sequence number or content.
std::unique_ptr<LinkCapture> gClientLink;
std::unique_ptr<LinkCapture> gServerLink;

// One client and one server for the whole test program, joined by a socket pair.
class RemotePair : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The order matters. The server has to be running before the client initialises, because
        // that step already sends a request over the link, and the client needs its link before it
        // starts: a later vsock_remoteClientSetLink is refused with VSOCK_E_OBJ.
        ASSERT_EQ(oswrap_init(), 0u);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        gClientLink.reset(new LinkCapture(fds[0]));
        gServerLink.reset(new LinkCapture(fds[1]));
        ASSERT_EQ(vsock_remoteServerStart(LinkCapture::read, LinkCapture::write, gServerLink.get()), 0);
        ASSERT_EQ(vsock_remoteClientSetLink(LinkCapture::read, LinkCapture::write, gClientLink.get()), 0);
        ASSERT_EQ(vsock_remoteClientInitModule(), 0);
    }

    void TearDown() override
    {
        // Both sides are stopped before the descriptors are closed, since their link functions
        // work on those descriptors until then.
        EXPECT_EQ(vsock_remoteClientStopTask(), 0);
        EXPECT_EQ(vsock_remoteServerStop(), 0);
        EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketEndModule());
        EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK);
        ::close(gClientLink->fd());
        ::close(gServerLink->fd());
    }
};

// The initialiser runs before main, which registers the environment ahead of the first test.
// GoogleTest takes ownership of the object and deletes it, so it must not be freed here.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new RemotePair);

std::string script(const char* name)
{
    return testsupport::sourcePath(std::string("tests/libs/vsockremote/") + name);
}

// Starts a python3 peer and reads the port it printed.
u16 startPeer(testsupport::BackgroundProcess& peer)
{
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // Without a port the function ends with 0, which callers have to test before they go on.
    EXPECT_TRUE(peer.waitForOutput("port ", 10000));
    std::istringstream in(peer.readAvailable());
    // Words before "port" are skipped, and the one after it is taken as the number: "port 40000"
    // gives 40000.
    for (std::string word; in >> word;)
        if (word == "port" && in >> word)
            return static_cast<u16>(std::stoi(word));
    return 0;
}

// Waits for a whole line of the peer's output that starts with `prefix`; returns its rest.
std::string peerLine(testsupport::BackgroundProcess& peer, std::string& seen, const std::string& prefix)
{
    std::string line;
    testsupport::waitUntil(
        [&] {
            seen += peer.readAvailable();
            const size_t at = seen.find(prefix);
            // A line counts as complete once its newline has arrived. With "got 01c0" and no
            // newline yet, the search fails and the next poll adds more text to `seen`. That
            // string belongs to the caller so that output read beyond the wanted line is not lost.
            // After a timeout the result is an empty string.
            const size_t end = at == std::string::npos ? at : seen.find('\n', at);
            if (end == std::string::npos)
                return false;
            line = seen.substr(at + prefix.size(), end - at - prefix.size());
            return true;
        },
        10000, 2);
    return line;
}

// Takes the newest event of that type, so a test that repeats an operation has to wait for the new
// event first. 0x7FFFFFFF stands for no event at all and matches none of the exact results
// expected here.
s32 lastResult(int id, s32 type)
{
    const auto events = EventLog::instance().of(id, type);
    return events.empty() ? 0x7FFFFFFF : events.back().result;
}

// Sockets made here report to recordEvent, which is what lets the tests wait on EventLog. The
// result is the socket index used in later calls, or a negative error code.
int createRemote(s32 type, u16 port)
{
    const VSOCK_SOCK_CREATE create = vsocktest::createRecord(type, port);
    const VSOCK_SOCK_OPT option = vsocktest::callbackOption(vsocktest::recordEvent);
    return vsock_remoteClientCreateSock(&create, &option);
}

// Writes a crafted request onto the link towards the server, as the client would.
void injectTowardsServer(const std::vector<u8>& frame)
{
    // The bytes go straight to the descriptor, past LinkCapture::write and the client's own
    // bookkeeping, so the client does not know of the request. MSG_NOSIGNAL turns a closed peer
    // into a failed check instead of a SIGPIPE that would end the program.
    ASSERT_EQ(::send(gClientLink->fd(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

// The answers the server has written for a request sequence number.
std::string serverAnswersTo(u32 sequence)
{
    std::string found;
    // The trailing space ends the number, so a search for seq=1 does not also match seq=10.
    const std::string key = "seq=" + std::to_string(sequence) + " ";
    // The whole capture is decoded anew on every call, which lets callers poll this function until
    // an answer appears. getline removes the semicolon between frames and the loop puts it back,
    // so several answers join into one comparable string.
    std::istringstream frames(remotetest::describeFrames(gServerLink->bytes()));
    for (std::string frame; std::getline(frames, frame, ';');)
        if (frame.compare(0, key.size(), key) == 0)
            found += frame + ";";
    return found;
}

class RemoteSockets : public ::testing::Test {
protected:
    // The log is shared by the whole program and looked up by socket index. An event left over
    // from one test could satisfy a wait in a later test whose socket got the same index.
    void TearDown() override { EventLog::instance().clear(); }
};

TEST_F(RemoteSockets, UdpDatagramsGoOutThroughTheServerAndAnswersComeBack)
{
    testsupport::BackgroundProcess peer({testsupport::python3(), script("peer.py"), "udp", "cafec0dbc1"});
    const u16 port = startPeer(peer);
    ASSERT_NE(port, 0);
    const int id = createRemote(VSOCK_TYPE_UDP, 0);
    ASSERT_GE(id, 0);

    // C0, DB and C1 are placed in the middle of the data, in both directions, to prove that the
    // framing on the link carries them unchanged.
    const u8 payload[] = {0x01, 0xC0, 0xDB, 0xC1, 0x7F};
    const VSOCK_ENDPOINT to = vsocktest::loopback(port);
    // VSOCK_E_PENDING means the request was taken, not that it succeeded. The outcome comes with
    // the event, whose result is the number of bytes sent, here 5.
    ASSERT_EQ(vsock_remoteClientSendUdp(id, payload, sizeof payload, &to, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_SEND_UDP));
    EXPECT_EQ(lastResult(id, VSOCK_EVENT_SEND_UDP), static_cast<s32>(sizeof payload));

    std::string seen;
    const std::string got = peerLine(peer, seen, "got ");
    // The peer's line continues after the hex text, so the compare stops at the first space.
    EXPECT_EQ(got.substr(0, got.find(' ')), "01c0dbc17f");

    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_RECV_UDP));
    EXPECT_EQ(lastResult(id, VSOCK_EVENT_RECV_UDP), 5);
    u8 buffer[64];
    VSOCK_ENDPOINT from{};
    ASSERT_EQ(vsock_remoteClientRecvUdp(id, buffer, sizeof buffer, &from), 5);
    EXPECT_EQ(testsupport::hexText(std::vector<u8>(buffer, buffer + 5)), "cafec0dbc1");
    EXPECT_EQ(from.port, port);
    EXPECT_EQ(from.addr.addr[0], 127);
    // The single datagram was consumed by the call before, so the open socket reports no data.
    // Once the socket is deleted, the same call reports an inactive socket instead; the two cases
    // must stay distinguishable.
    EXPECT_EQ(vsock_remoteClientRecvUdp(id, buffer, sizeof buffer, &from), VSOCK_E_NODATA);
    EXPECT_EQ(vsock_remoteClientDeleteSock(id), 0);
    EXPECT_EQ(vsock_remoteClientRecvUdp(id, buffer, sizeof buffer, &from), VSOCK_E_NOTACTIVE);
}

TEST_F(RemoteSockets, TcpClientConnectsSendsAndReceivesThroughTheServer)
{
    testsupport::BackgroundProcess peer({testsupport::python3(), script("peer.py"), "tcp-echo"});
    const u16 port = startPeer(peer);
    ASSERT_NE(port, 0);
    const int id = createRemote(VSOCK_TYPE_TCP_CLIENT, 0);
    ASSERT_GE(id, 0);
    const VSOCK_ENDPOINT remote = vsocktest::loopback(port);
    ASSERT_EQ(vsock_remoteClientConnect(id, &remote, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_CONNECT));
    EXPECT_EQ(lastResult(id, VSOCK_EVENT_CONNECT), 0);

    // More than one request carries: the completion says how much went.
    std::vector<u8> data(10000);
    // The cast keeps the low byte: i = 37 gives 259, stored as 3. As 7 is odd, the pattern repeats
    // after 256 bytes and no sooner, so a lost or doubled piece shows unless its length is a
    // multiple of 256.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7);
    ASSERT_EQ(vsock_remoteClientSendTcp(id, data.data(), static_cast<int>(data.size()), -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_SEND_TCP));
    const s32 sent = lastResult(id, VSOCK_EVENT_SEND_TCP);
    ASSERT_GT(sent, 0);
    // Of the 10000 bytes offered, fewer than 4096 are taken by one call. The rest is not sent
    // later by itself, so the echo is compared with the first `sent` bytes alone.
    ASSERT_LT(sent, 4096);

    std::vector<u8> echoed;
    // TCP keeps no message boundaries, so the echo may come in pieces. For 4000 bytes at least two
    // receives are needed, since one yields 2048 at most. The limit on rounds ends the test if the
    // echo stays incomplete.
    for (int round = 1; echoed.size() < static_cast<size_t>(sent) && round < 20; ++round) {
        // The buffer is larger than 2048 so that the limit checked below is the server's and not
        // the size offered here.
        u8 buffer[3000];
        ASSERT_EQ(vsock_remoteClientRecvTcp(id, buffer, sizeof buffer, -1), VSOCK_E_PENDING);
        // The log keeps the events of earlier rounds, so round n waits for n of them. Waiting for
        // one would succeed at once in round 2 and read the old result.
        ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_RECV_TCP, static_cast<size_t>(round)));
        const s32 got = lastResult(id, VSOCK_EVENT_RECV_TCP);
        ASSERT_GT(got, 0);
        ASSERT_LE(got, 2048) << "the server receives at most 2048 bytes at a time";
        echoed.insert(echoed.end(), buffer, buffer + got);
    }
    EXPECT_EQ(echoed, std::vector<u8>(data.begin(), data.begin() + sent));
    EXPECT_EQ(vsock_remoteClientDeleteSock(id), 0);
    EXPECT_TRUE(peer.waitForOutput("closed", 10000));
}

TEST_F(RemoteSockets, RemoteListenerAcceptsAConnectionAndTheAcceptedSocketIsUsable)
{
    // The port is fixed because the peer must be told where to connect when it starts.
    const u16 port = 40123;
    const int listener = createRemote(VSOCK_TYPE_TCP_LISTEN, port);
    ASSERT_GE(listener, 0);
    VSOCK_ENDPOINT peerEndpoint{};
    // The accept is posted before the peer starts. peerEndpoint has to stay valid until the event
    // arrives, because it is filled in by the completion and not by this call.
    ASSERT_EQ(vsock_remoteClientAccept(listener, &peerEndpoint, -1), VSOCK_E_PENDING);
    testsupport::BackgroundProcess peer(
        {testsupport::python3(), script("peer.py"), "tcp-connect", std::to_string(port), "68656c6c6f"});
    ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT));
    // The event is filed under the listener, and its result is the index of the new socket. Later
    // calls for the connection use that index.
    const int accepted = lastResult(listener, VSOCK_EVENT_ACCEPT);
    ASSERT_GE(accepted, 0);
    EXPECT_NE(accepted, listener);
    EXPECT_EQ(peerEndpoint.addr.addr[0], 127);
    EXPECT_NE(peerEndpoint.port, 0);

    u8 buffer[64];
    ASSERT_EQ(vsock_remoteClientRecvTcp(accepted, buffer, sizeof buffer, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(accepted, VSOCK_EVENT_RECV_TCP));
    ASSERT_EQ(lastResult(accepted, VSOCK_EVENT_RECV_TCP), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    const char reply[] = "world";
    // No send event is awaited here, as the peer's line proves delivery: 776f726c64 is the hex
    // text of "world".
    ASSERT_EQ(vsock_remoteClientSendTcp(accepted, reply, 5, -1), VSOCK_E_PENDING);
    std::string seen;
    EXPECT_EQ(peerLine(peer, seen, "got "), "776f726c64");

    // The order of deletion is a rule: a listener is refused while a connection it accepted is
    // open, and the refusal leaves it usable, so the same call succeeds after the accepted socket
    // is gone.
    EXPECT_EQ(vsock_remoteClientDeleteSock(listener), VSOCK_E_OBJ) << "it still has an accepted connection";
    EXPECT_EQ(vsock_remoteClientDeleteSock(accepted), 0);
    EXPECT_EQ(vsock_remoteClientDeleteSock(listener), 0);
}

TEST_F(RemoteSockets, FramesOnTheLinkAgreeWithAnIndependentDecoder)
{
    const int id = createRemote(VSOCK_TYPE_UDP, 0);
    ASSERT_GE(id, 0);
    const VSOCK_ENDPOINT to = vsocktest::loopback(9); // discard port: nobody listens
    const u8 payload[] = {0xC0, 0xC1, 0xDB, 0xDC, 0, 1};
    ASSERT_EQ(vsock_remoteClientSendUdp(id, payload, sizeof payload, &to, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_SEND_UDP));
    // A UDP socket cannot be shut down. The refusal leaves the socket in place, as the deletion
    // that follows still succeeds.
    EXPECT_EQ(vsock_remoteClientShutdown(id, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteClientDeleteSock(id), 0);

    // Both captures are copied once, so the two decoders work on the same bytes even if the link
    // carries more traffic meanwhile.
    const std::vector<u8> requests = gClientLink->bytes();
    const std::vector<u8> answers = gServerLink->bytes();
    const auto python =
        testsupport::runProcess({testsupport::python3(), script("vsok_decode.py")},
                                testsupport::hexText(requests) + "\n" + testsupport::hexText(answers) + "\n");
    ASSERT_EQ(python.exitCode, 0) << python.err;
    std::istringstream lines(python.out);
    std::string pythonRequests;
    std::string pythonAnswers;
    std::getline(lines, pythonRequests);
    std::getline(lines, pythonAnswers);
    EXPECT_EQ(pythonRequests, remotetest::describeFrames(requests));
    EXPECT_EQ(pythonAnswers, remotetest::describeFrames(answers));
    // Two decoders that agree on a damaged frame would pass the compares above, so the word for a
    // damaged frame is searched for separately.
    EXPECT_EQ(pythonRequests.find("bad"), std::string::npos);
    EXPECT_EQ(pythonAnswers.find("bad"), std::string::npos);
    // The very first request is initModule without parameters.
    EXPECT_EQ(pythonRequests.rfind("seq=0 cat=01 grp=0 cmd=0 n=0;", 0), 0u) << pythonRequests.substr(0, 80);
    // The datagram travels with its special bytes intact.
    EXPECT_NE(pythonRequests.find(" p=c0c1dbdc0001 "), std::string::npos);
}

TEST_F(RemoteSockets, ServerNeverCallsAFunctionAddressFromTheLink)
{
    // The request itself names the slot to use. Index 50 appears in the frames as 00000032.
    const int index = 50;
    const u16 port = 40124;
    VSOCK_SOCK_CREATE create = vsocktest::createRecord(VSOCK_TYPE_UDP, port);
    VSOCK_SOCK_OPT option{};
    option.flags = VSOCK_OPT_CALLBACK;
    // The server runs in this process, so a call through this made-up address would bring the test
    // program down.
    option.callback = reinterpret_cast<VSOCK_CALLBACK>(static_cast<uintptr_t>(0x4141414141414141ull));
    std::vector<u8> createWire(VSOCK_WIRE_SOCK_CREATE);
    std::vector<u8> optionWire(VSOCK_WIRE_SOCK_OPT);
    vsock_hton_VSOCK_SOCK_CREATE(&create, createWire.data());
    vsock_hton_VSOCK_SOCK_OPT(&option, optionWire.data());
    // The client counts its own requests from 0, so a number this high keeps its answers apart
    // from the injected ones. The frame text shows it in decimal, as 1879048193.
    const u32 sequence = 0x70000001;
    injectTowardsServer(remotetest::requestFrame(sequence, 1, 3, {remotetest::number(index), createWire, optionWire}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return serverAnswersTo(sequence).find("cat=81") != std::string::npos; },
                                       10000, 2));
    // Two frames come back for the request. The first has category 0x01 + 0x40 = 41 and no
    // parameters; the second has 0x01 + 0x80 = 81 and carries the result and the index. For a
    // creation the result is the index, hence 32 twice.
    EXPECT_EQ(serverAnswersTo(sequence),
              "seq=1879048193 cat=41 grp=0 cmd=3 n=0;seq=1879048193 cat=81 grp=0 cmd=3 n=2 p=00000032 p=00000032;");

    T_VSOCK_SOCKET_MANAGE* table = nullptr;
    ASSERT_EQ(vsock_remoteServerGetSocketManage(&table), 0);
    // The table is in use by the running server, so it is read under its lock and released before
    // the datagram is sent.
    ASSERT_EQ(vsock_sockManageLock(table, 0, 1), VSOCK_OK);
    // These checks are EXPECTs on purpose: an ASSERT would leave the test with the table still
    // locked.
    EXPECT_EQ(table->sockets[index].option.callback, nullptr);
    EXPECT_EQ(table->sockets[index].option.flags & VSOCK_OPT_CALLBACK, 0u);
    EXPECT_EQ(vsock_sockManageLock(table, 0, 0), VSOCK_OK);

    // A datagram to that socket goes to the client as a notice; no callback runs on the server.
    vsocktest::PlainSocket sender = vsocktest::PlainSocket::udp(0);
    const u8 datagram[] = {9, 8, 7};
    ASSERT_EQ(sender.sendTo(port, datagram, sizeof datagram), 3);
    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            // The notice carries the index, the data and one more parameter. The search text stops
            // before that last one, so the test does not depend on its content.
            return remotetest::describeFrames(gServerLink->bytes())
                       .find("cat=04 grp=0 cmd=12 n=3 p=00000032 p=090807 ") != std::string::npos;
        },
        10000, 2));
    // The client has no socket of that index and says so.
    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            return remotetest::describeFrames(gClientLink->bytes())
                       .find("cat=84 grp=0 cmd=12 n=2 p=face0002 p=00000032;") != std::string::npos;
        },
        10000, 2));

    // The client has no record of slot 50, so the deletion has to be injected too. Otherwise the
    // socket would stay open on the shared server and disturb later tests.
    const u32 deleteSequence = 0x70000002;
    injectTowardsServer(remotetest::requestFrame(deleteSequence, 1, 4, {remotetest::number(index)}));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return serverAnswersTo(deleteSequence).find("cat=81 grp=0 cmd=4 n=2 p=00000000 ") != std::string::npos; },
        10000, 2));
}

TEST_F(RemoteSockets, IndicesOutsideTheTableAreRefused)
{
    struct Case {
        u32 sequence;
        u8 category;
        u8 command;
        std::vector<std::vector<u8>> params;
    };
    // The index cases take the first value past the table, a negative one and two far beyond it.
    // The last two have a wrong parameter count and a wrong parameter size. The same error,
    // face0001, is expected for the whole list.
    const std::vector<Case> cases = {
        {0x70000010, 1, 4, {remotetest::number(64)}},                                                    // deleteSock
        {0x70000011, 1, 4, {remotetest::number(-1)}},                                                    // deleteSock
        {0x70000012, 2, 11, {remotetest::number(1000), remotetest::number(10), remotetest::number(-1)}}, // recvTcp
        {0x70000013, 1, 3, {remotetest::number(200), std::vector<u8>(36), std::vector<u8>(24)}},         // createSock
        {0x70000014, 1, 0, {remotetest::number(1)}}, // initModule with a parameter
        {0x70000015, 1, 4, {std::vector<u8>{1, 2}}}, // index of two bytes
    };
    // The requests are sent together before the first wait, so the server also has to go on
    // reading and answering after it has refused one.
    for (const Case& c : cases)
        injectTowardsServer(remotetest::requestFrame(c.sequence, c.category, c.command, c.params));
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return serverAnswersTo(c.sequence).find("cat=8") != std::string::npos; }, 10000, 2))
            << std::hex << c.sequence;
        EXPECT_NE(serverAnswersTo(c.sequence).find(" p=face0001"), std::string::npos) << serverAnswersTo(c.sequence);
    }
}

TEST_F(RemoteSockets, SocketQueriesAreAnsweredWithZeroWhateverTheSocket)
{
    // getSockStatus, getSockOption and setSockOption of a slot nobody uses.
    injectTowardsServer(remotetest::requestFrame(0x70000020, 2, 6, {remotetest::number(5)}));
    injectTowardsServer(remotetest::requestFrame(0x70000021, 2, 5, {remotetest::number(6)}));
    injectTowardsServer(remotetest::requestFrame(0x70000022, 1, 5, {remotetest::number(7), std::vector<u8>(24)}));
    for (u32 sequence : {0x70000020u, 0x70000021u, 0x70000022u})
        ASSERT_TRUE(testsupport::waitUntil([&] { return serverAnswersTo(sequence).find("cat=8") != std::string::npos; },
                                           10000, 2));
    // The first parameter is the result, 0, and the second repeats the index asked for. The
    // indices 5, 6 and 7 differ so that each answer can be tied to its own request.
    EXPECT_NE(serverAnswersTo(0x70000020).find("cat=82 grp=0 cmd=6 n=2 p=00000000 p=00000005;"), std::string::npos);
    EXPECT_NE(serverAnswersTo(0x70000021).find("cat=82 grp=0 cmd=5 n=2 p=00000000 p=00000006;"), std::string::npos);
    EXPECT_NE(serverAnswersTo(0x70000022).find("cat=81 grp=0 cmd=5 n=2 p=00000000 p=00000007;"), std::string::npos);
}

TEST_F(RemoteSockets, CommandsTheServerDoesNotCarryOutAreAnsweredWithAnError)
{
    VSOCK_ADDRUNIT unit{};
    unit.family = NETC_AF_INET;
    netc_addr address{};
    address.family = NETC_AF_INET;
    // These calls return the server's verdict directly, so there is no event to wait for.
    EXPECT_EQ(vsock_remoteClientGetLocalAddr(0, 4, &unit, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteClientSetLocalAddr(0, &unit), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteClientGetDnsServAddr(0, &address, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteClientSetDefaultGwAddr(&address), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteClientRslvHostAddr(0, "localhost", &address, 1), VSOCK_E_OBJ);
    // Ending the module this way leaves the link working: the multicast calls below still get
    // their answers, and later tests depend on that.
    EXPECT_EQ(vsock_remoteClientEndModule(), 0);
    EXPECT_EQ(vsock_remoteClientSetStateCallback(nullptr), 0);
    // A multicast change with no UDP socket open on the server: nothing to join, nothing to leave.
    netc_addr group{};
    group.family = NETC_AF_INET;
    group.addr[0] = 239;
    group.addr[3] = 7;
    // With nothing to act on, joining counts as success while leaving is an error. A UDP socket
    // left open by an earlier test would undermine this premise.
    EXPECT_EQ(vsock_remoteClientAddMulticastAddr(0, &group), 0);
    EXPECT_EQ(vsock_remoteClientDelMulticastAddr(0, &group), VSOCK_E_OBJ);
    // Every command buffer came back.
    T_VSOCK_REMOTE_MANAGE* engine = nullptr;
    ASSERT_EQ(vsock_remoteClientGetRemoteManage(0, &engine), 0);
    EXPECT_TRUE(testsupport::waitUntil(
        [engine] {
            // The count starts again at each poll, because a buffer may return to the list shortly
            // after the call that used it. The list is walked under its lock, since the running
            // client may change it at the same time.
            int free = 0;
            EXPECT_EQ(vsock_remoteClientLockFunc(VSOCK_REMOTE_LOCK_FREE_CMD, true), 0);
            for (T_VSOCK_REMOTE_CMD* item = engine->freeCmd.head; item != nullptr; item = item->next)
                ++free;
            EXPECT_EQ(vsock_remoteClientLockFunc(VSOCK_REMOTE_LOCK_FREE_CMD, false), 0);
            return free == VSOCK_REMOTE_BUFFER_COUNT;
        },
        10000, 2));
}

TEST_F(RemoteSockets, ArgumentChecksComeBeforeTheLink)
{
    const VSOCK_SOCK_CREATE create = vsocktest::createRecord(VSOCK_TYPE_UDP, 0);
    VSOCK_SOCK_OPT option = vsocktest::callbackOption(vsocktest::recordEvent);
    EXPECT_EQ(vsock_remoteClientCreateSock(nullptr, &option), VSOCK_E_PARAM);
    VSOCK_SOCK_CREATE badType = create;
    badType.type = 3;
    EXPECT_EQ(vsock_remoteClientCreateSock(&badType, &option), VSOCK_E_PARAM);
    // The callback pointer is still set, yet without its flag the option is refused.
    option.flags = 0;
    EXPECT_EQ(vsock_remoteClientCreateSock(&create, &option), VSOCK_E_PARAM);
    // Slot 63 is the last one: its index is valid and merely unused, while 64 is outside the
    // table. The first check needs slot 63 to be free at this point.
    EXPECT_EQ(vsock_remoteClientDeleteSock(63), VSOCK_E_NOTACTIVE);
    EXPECT_EQ(vsock_remoteClientDeleteSock(64), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_remoteClientSendTcp(3, nullptr, 1, -1), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_remoteClientSetLink(nullptr, nullptr, nullptr), VSOCK_E_OBJ) << "the link is fixed once started";
    T_VSOCK_REMOTE_MANAGE* engine = nullptr;
    EXPECT_EQ(vsock_remoteClientGetRemoteManage(1, &engine), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_remoteClientLockFunc(6, true), VSOCK_E_PARAM);
}

// Does nothing, as the test compares its address and does not expect a call.
void stateCallback(s32) {}

TEST_F(RemoteSockets, ModuleStateCallbackHasOneStore)
{
    // The callback is set through one interface and read through both, then cleared through the
    // other and read through the first. Separate copies would fail one of these checks. The
    // clearing also leaves no callback behind for other tests.
    EXPECT_EQ(_module_setStateCallback(stateCallback), 0);
    EXPECT_EQ(_module_getStateCallback(), stateCallback);
    EXPECT_EQ(vsock_wrappedSocketGetStateCallback(), stateCallback);
    EXPECT_EQ(vsock_wrappedSocketSetStateCallback(nullptr), 0);
    EXPECT_EQ(_module_getStateCallback(), nullptr);
}

} // namespace
