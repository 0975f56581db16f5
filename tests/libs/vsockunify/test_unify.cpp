// The unify layer with a remote-socket server in a process of its own: sockets are made locally
// while the local layer takes them and remotely once it refuses, and every completion reaches the
// owner with the unified socket id.
#include "OSWRAP/oswrap.h"
#include "vsockremote/vsock_remote_client.h"
#include "vsockremote/vsock_remote_link.h"
#include "vsockunify/vsock_unify.h"
#include "vsockunify/vsock_unify_table.h"

#include "TempDir.h"
#include "TestProcess.h"
#include "VsockTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using vsocktest::EventLog;
using vsocktest::PlainSocket;

// These three stay alive for the whole program. The environment below fills them once, and on
// destruction gServer goes before the folder that holds its socket, because globals are destroyed
// in reverse order.
std::unique_ptr<testsupport::TempDir> gFolder;
std::unique_ptr<testsupport::BackgroundProcess> gServer;
// The link's read and write functions get this object by address for as long as the client runs,
// so it cannot be a local of SetUp(). It is -1 until the socket is made.
T_VSOCK_REMOTE_FD_LINK gLink{-1};

// The client's link goes to a server process; the unify layer starts both socket layers.
class UnifyWithRemoteServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(oswrap_init(), 0u);
        gFolder.reset(new testsupport::TempDir);
        const std::string path = gFolder->file("link");
        gServer.reset(new testsupport::BackgroundProcess({REMOTE_SOCKET_SERVER, path}));
        // The server prints this word only after listen() has succeeded, so the connect() below
        // cannot come too early.
        ASSERT_TRUE(gServer->waitForOutput("ready", 10000));
        gLink.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is left over, so the path stays terminated at any
        // length.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(gLink.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The link is connected and handed over before the module starts, because starting the
        // unify layer starts the remote client as well.
        ASSERT_EQ(vsock_remoteClientSetLink(vsock_remoteFdLinkRead, vsock_remoteFdLinkWrite, &gLink), 0);
        ASSERT_EQ(vsock_unifyInitModule(), 0);
        ASSERT_EQ(vsock_unifyInitModule(), 0) << "a second start changes nothing";
    }

    void TearDown() override
    {
        EXPECT_EQ(vsock_unifyEndModule(), 0);
        (void)vsock_remoteClientStopTask(); // the task may have ended with the module
        EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK);
        // The server reads its standard input until it closes; this lets it stop its own layers
        // before stop() is called.
        gServer->closeInput();
        gServer->stop();
        ::close(gLink.fd);
    }
};

// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// owns the object and deletes it.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new UnifyWithRemoteServer);

// Gives every socket the recording callback, so its completions land in EventLog under the id the
// layer reports. Returns that id, or a negative error.
int create(s32 type, u16 port)
{
    const VSOCK_SOCK_CREATE record = vsocktest::createRecord(type, port);
    const VSOCK_SOCK_OPT option = vsocktest::callbackOption(vsocktest::recordEvent);
    return vsock_unifyCreateSock(&record, &option);
}

// Reads the entry under the table's lock. The id is used as an index without a check, so it must
// come from a successful create(); a free entry also gives false.
bool isRemote(int id)
{
    std::lock_guard<std::mutex> guard(gl_unifyTableLock);
    return gl_unifySocket[id].remoteId != -1;
}

// With no event the result is the largest positive value, which no test expects. It would pass a
// check for "not negative", but not the upper bound that the accept test applies next.
s32 lastResult(int id, s32 type)
{
    const auto events = EventLog::instance().of(id, type);
    return events.empty() ? 0x7FFFFFFF : events.back().result;
}

// Needed because the plain socket is bound to port 0 and the system picks the number. The result
// is in host byte order, as the endpoints here use it.
u16 boundPort(const PlainSocket& socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Sends from unified UDP socket `id` to a plain socket, which answers; both completions must
// carry the unified id, and the answer is read through the unify layer.
void exchangeDatagrams(int id)
{
    // A failed ASSERT in this helper ends the helper only; the calling test goes on with its next
    // line.
    PlainSocket plain = PlainSocket::udp(0);
    const u16 port = boundPort(plain);
    const u8 payload[] = {0xC0, 0x01, 0xC1};
    const VSOCK_ENDPOINT to = vsocktest::loopback(port);
    // Pending means that the outcome follows as an event, whose result is the number of bytes
    // sent: 3 for this payload.
    ASSERT_EQ(vsock_unifySendUdp(id, payload, sizeof payload, &to, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_SEND_UDP));
    EXPECT_EQ(lastResult(id, VSOCK_EVENT_SEND_UDP), 3);

    u8 received[16];
    sockaddr_in source{};
    socklen_t length = sizeof source;
    // The source address recorded here is the unified socket's own, so the answer below reaches it
    // without the test knowing its port.
    ASSERT_EQ(::recvfrom(plain.fd(), received, sizeof received, 0, reinterpret_cast<sockaddr*>(&source), &length), 3);
    EXPECT_EQ(std::memcmp(received, payload, 3), 0);
    const char answer[] = "pong";
    ASSERT_EQ(::sendto(plain.fd(), answer, 4, 0, reinterpret_cast<sockaddr*>(&source), length), 4);
    // No receive was armed: the event announces the 4 waiting bytes and vsock_unifyRecvUdp() then
    // fetches them.
    ASSERT_TRUE(EventLog::instance().waitFor(id, VSOCK_EVENT_RECV_UDP));
    EXPECT_EQ(lastResult(id, VSOCK_EVENT_RECV_UDP), 4);
    VSOCK_ENDPOINT from{};
    ASSERT_EQ(vsock_unifyRecvUdp(id, received, sizeof received, &from), 4);
    EXPECT_EQ(std::memcmp(received, answer, 4), 0);
    EXPECT_EQ(from.port, port);
}

// A local listener on `port` with an accept armed; the peer's endpoint goes to `peer`, which
// must outlive the accept.
int armedListener(u16 port, VSOCK_ENDPOINT* peer)
{
    // A failed creation is handed back unarmed for the caller's ASSERT. The check below is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const int listener = create(VSOCK_TYPE_TCP_LISTEN, port);
    if (listener < 0)
        return listener;
    EXPECT_EQ(vsock_unifyAccept(listener, peer, -1), VSOCK_E_PENDING);
    return listener;
}

// Tests put each socket they make into made_. The accept's endpoint is a member, so it still
// exists when TearDown() deletes a listener whose accept may be pending.
class Unify : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int id : made_)
            (void)vsock_unifyDeleteSock(id); // a test may have deleted its socket itself
        // Cleared after the deletions, so that events recorded during them go too and a later test
        // that gets the same id does not find old results.
        EventLog::instance().clear();
    }

    std::vector<int> made_;
    VSOCK_ENDPOINT peer_{};
};

TEST_F(Unify, SocketsAreLocalWhileTheLocalLayerTakesThem)
{
    const int id = create(VSOCK_TYPE_UDP, 0);
    ASSERT_GE(id, 0);
    made_.push_back(id);
    EXPECT_FALSE(isRemote(id));
    exchangeDatagrams(id);
}

TEST_F(Unify, RefusedLocallyTheSocketIsMadeRemotelyAndItsEventsCarryTheUnifiedId)
{
    // Use up the local layer's descriptors.
    int remote = -1;
    // Stops at the first socket that the remote side had to supply; the 40 tries only keep the
    // loop finite.
    for (int i = 0; i < 40 && remote < 0; ++i) {
        const int id = create(VSOCK_TYPE_UDP, 0);
        ASSERT_GE(id, 0);
        made_.push_back(id);
        if (isRemote(id))
            remote = id;
    }
    ASSERT_GE(remote, 0) << "the local layer never refused";
    // The count includes the remote socket, so at least 31 local ones came before it.
    EXPECT_GE(made_.size(), 32u);
    exchangeDatagrams(remote);
    EXPECT_EQ(vsock_unifyDeleteSock(remote), 0);
    EXPECT_EQ(vsock_unifyDeleteSock(remote), VSOCK_E_NOTACTIVE) << "its entry is free again";
}

TEST_F(Unify, AcceptedConnectionGetsAUnifiedIdOfItsOwn)
{
    const u16 port = 40200;
    const int listener = armedListener(port, &peer_);
    ASSERT_GE(listener, 0);
    made_.push_back(listener);
    PlainSocket client = PlainSocket::tcpConnect(port);
    ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT));
    // The event belongs to the listener, but its result is the id of the new connection, or a
    // negative error.
    const int accepted = lastResult(listener, VSOCK_EVENT_ACCEPT);
    ASSERT_GE(accepted, 0);
    ASSERT_LT(accepted, VSOCK_UNIFY_SOCKETS);
    EXPECT_NE(accepted, listener);
    EXPECT_EQ(peer_.addr.addr[0], 127);
    EXPECT_NE(peer_.port, 0);
    // Put in front so that TearDown() deletes the connection before its listener.
    made_.insert(made_.begin(), accepted);

    ASSERT_EQ(::send(client.fd(), "abc", 3, MSG_NOSIGNAL), 3);
    u8 buffer[8];
    // Pending is expected even if the bytes have already arrived. The buffer is filled later, so
    // it has to live until the event.
    ASSERT_EQ(vsock_unifyRecvTcp(accepted, buffer, sizeof buffer, -1), VSOCK_E_PENDING);
    ASSERT_TRUE(EventLog::instance().waitFor(accepted, VSOCK_EVENT_RECV_TCP));
    EXPECT_EQ(lastResult(accepted, VSOCK_EVENT_RECV_TCP), 3);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
}

TEST_F(Unify, FullTableRefusesCreationAndAnAcceptDeliversNoResource)
{
    const u16 port = 40201;
    // Made and armed before the table is filled, since the listener needs an entry of its own.
    const int listener = armedListener(port, &peer_);
    ASSERT_GE(listener, 0);
    made_.push_back(listener);
    std::vector<int> filled;
    {
        std::lock_guard<std::mutex> guard(gl_unifyTableLock);
        for (int i = 0; i < VSOCK_UNIFY_SOCKETS; ++i) {
            // An entry is free only when both ids are -1. The indexes taken are noted, so that
            // only these are released later and the listener's entry is left alone.
            if (gl_unifySocket[i].localId == -1 && gl_unifySocket[i].remoteId == -1) {
                gl_unifySocket[i].remoteId = 1000 + i; // held by nobody: only fills the table
                filled.push_back(i);
            }
        }
    }
    EXPECT_EQ(create(VSOCK_TYPE_UDP, 0), VSOCK_E_NORES);
    PlainSocket client = PlainSocket::tcpConnect(port);
    ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT));
    EXPECT_EQ(lastResult(listener, VSOCK_EVENT_ACCEPT), VSOCK_E_NORES);
    {
        std::lock_guard<std::mutex> guard(gl_unifyTableLock);
        // Without this the invented ids would keep the table full for every later test.
        for (int i : filled)
            gl_unifySocket[i].remoteId = -1;
    }
    // The connection stays open in the local layer; close it there.
    T_VSOCK_SOCKET_MANAGE* local = nullptr;
    ASSERT_EQ(vsock_wrappedSocketGetSocketManage(&local), 0);
    for (int i = local->count - 1; i >= 0; --i) {
        // Only accepted connections are closed here; the listener is still in made_ and is deleted
        // through the unify layer.
        if (local->sockets[i].state == VSOCK_SLOT_IN_USE && local->sockets[i].body.kind == VSOCK_KIND_TCP_ACCEPTED) {
            EXPECT_EQ(vsock_wrappedSocketDeleteSock(i), 0);
        }
    }
}

TEST_F(Unify, IdsAndInterfacesAreChecked)
{
    u8 buffer[4];
    VSOCK_ENDPOINT endpoint{};
    // The table size is the first id out of range. The id one below passes the range check but
    // holds no socket, hence the different error.
    EXPECT_EQ(vsock_unifyRecvUdp(VSOCK_UNIFY_SOCKETS, buffer, 4, &endpoint), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_unifyRecvUdp(-1, buffer, 4, &endpoint), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_unifyRecvUdp(VSOCK_UNIFY_SOCKETS - 1, buffer, 4, &endpoint), VSOCK_E_NOTACTIVE);
    // No socket 0 exists at this point, yet the answer is the parameter error: the arguments are
    // judged before the entry.
    EXPECT_EQ(vsock_unifyGetSockOption(0, nullptr), VSOCK_E_PARAM);
    VSOCK_SOCK_OPT noCallback = vsocktest::callbackOption(nullptr);
    EXPECT_EQ(vsock_unifySetSockOption(0, &noCallback), VSOCK_E_PARAM);
    VSOCK_SOCK_CREATE badFamily = vsocktest::createRecord(VSOCK_TYPE_UDP, 0);
    // The rest of the record is valid, so the family alone causes the refusal.
    badFamily.local.addr.family = 5;
    const VSOCK_SOCK_OPT option = vsocktest::callbackOption(vsocktest::recordEvent);
    EXPECT_EQ(vsock_unifyCreateSock(&badFamily, &option), VSOCK_E_PARAM);

    VSOCK_ADDRUNIT unit{};
    netc_addr group{};
    for (int number : {0, 7, 15, 16, -1}) {
        // The pointers are usable, so the refusal comes from the interface number alone.
        EXPECT_EQ(vsock_unifyGetLocalAddr(number, 4, &unit, 1), VSOCK_E_PARAM);
        EXPECT_EQ(vsock_unifySetLocalAddr(number, &unit), VSOCK_E_PARAM);
        EXPECT_EQ(vsock_unifyAddMulticastAddr(number, &group), VSOCK_E_PARAM);
        EXPECT_EQ(vsock_unifyDelMulticastAddr(number, &group), VSOCK_E_PARAM);
    }
}

TEST_F(Unify, AddressQueriesGoToTheLocalLayerAndDnsToBoth)
{
    netc_addr list[4] = {};
    // The local layer has no DNS servers to give; the remote server does not answer such
    // queries and says so.
    EXPECT_EQ(vsock_unifyGetDnsServAddr(0, list, 4), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySetDnsServAddr(list, 1), 0);
    EXPECT_EQ(vsock_unifyGetDefaultGwAddr(list), 0);
    EXPECT_EQ(vsock_unifySetDefaultGwAddr(list), 0);
    EXPECT_EQ(vsock_unifyRslvHostAddr(), 0);
    EXPECT_EQ(vsock_unifySetStateCallback(), 0);
}

} // namespace
