// The local socket API with its task: requests, completions by callback, deletion, limits.
#include "VsockTestSupport.h"

#include "vsock/vsock_wrap.h"
#include "vsock/vsock_wrapped.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vsocktest;

namespace {

// Drives the wrapped socket calls against plain sockets of the test's own and checks the status
// each call returns and the events that reach the recordEvent callback. createSocket supplies the
// layer's sockets; its result is a slot id, counted up from 0, or an error code. A call that
// answers kPending is finished later by an event, so a test waits in EventLog for that socket and
// event kind before it reads the result or the buffer. FakeSystem bends the system calls or holds
// the task back where the real timing would be left to chance.
s32 createSocket(s32 type, u16 port)
{
    const VSOCK_SOCK_CREATE c = createRecord(type, port);
    const VSOCK_SOCK_OPT o = callbackOption(recordEvent);
    return vsock_wrappedSocketCreateSock(&c, &o);
}

// Uses plain TEST rather than a fixture because it starts and ends the layer itself and needs to
// find it stopped.
TEST(VsockLayerLifecycle, OperationsBeforeStartAndAfterEndAreRefused)
{
    ASSERT_TRUE(ensureTaskLayer());
    const VSOCK_SOCK_CREATE c = createRecord(VSOCK_TYPE_UDP, 0);
    const VSOCK_SOCK_OPT o = callbackOption(recordEvent);
    // The records are valid, and the null pointer given to GetDnsServAddr is accepted once the
    // layer runs, so kObj here speaks of the layer's state and not of the arguments.
    EXPECT_EQ(kObj, vsock_wrappedSocketCreateSock(&c, &o));
    EXPECT_EQ(kObj, vsock_wrappedSocketDeleteSock(0));
    EXPECT_EQ(kObj, vsock_wrappedSocketGetDnsServAddr(nullptr));
    ASSERT_EQ(0, vsock_wrappedSocketInitModule());
    EXPECT_EQ(0, vsock_wrappedSocketInitModule()) << "a second start returns at once";
    const s32 id = vsock_wrappedSocketCreateSock(&c, &o);
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, vsock_wrappedSocketGetDnsServAddr(nullptr));
    ASSERT_EQ(0, vsock_wrappedSocketEndModule());
    EXPECT_EQ(kObj, vsock_wrappedSocketCreateSock(&c, &o));
    EXPECT_EQ(kObj, vsock_wrappedSocketDeleteSock(id));
    // The layer starts again with the table it had.
    ASSERT_EQ(0, vsock_wrappedSocketInitModule());
    // Ending the layer does not free its sockets: the id from before the end still answers 0.
    // Deleting it matters for the same reason, as slot 0 would otherwise stay taken in the table
    // that outlives the end.
    EXPECT_EQ(0, vsock_wrappedSocketGetSockStatus(id));
    EXPECT_EQ(0, vsock_wrappedSocketDeleteSock(id));
    ASSERT_EQ(0, vsock_wrappedSocketEndModule());
}

// Tests on this fixture call the API without starting it and count on the first created id being
// 0, so each has to begin with a running layer and an empty table.
class VsockLayer : public RunningLayer {};

TEST_F(VsockLayer, CreationChecksItsRecords)
{
    VSOCK_SOCK_CREATE c = createRecord(VSOCK_TYPE_UDP, 0);
    VSOCK_SOCK_OPT o = callbackOption(recordEvent);
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(nullptr, &o));
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, nullptr));
    // One thing is spoiled at a time and the record rebuilt before the next check, so each kParam
    // has a single cause. Here the callback is still set and only the flags are gone.
    o.flags = 0;
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, &o));
    // The opposite case: the option record is built as usual but names no function to call.
    o = callbackOption(nullptr);
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, &o));
    o = callbackOption(recordEvent);
    c.type = 3;
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, &o));
    c = createRecord(VSOCK_TYPE_UDP, 0);
    c.local.addr.family = NETC_AF_NONE;
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, &o));
    // A refused creation gives its slot back.
    c = createRecord(VSOCK_TYPE_UDP, 0);
    c.local.addr.family = NETC_AF_INET6;
    EXPECT_EQ(kParam, vsock_wrappedSocketCreateSock(&c, &o));
    EXPECT_EQ(0, createSocket(VSOCK_TYPE_UDP, 0));
}

TEST_F(VsockLayer, The33rdOpenSocketFindsNoDescriptor)
{
    // Ids are handed out in ascending order, so i is also the id expected from each creation.
    for (int i = 0; i < VSOCK_DESCRIPTOR_COUNT; ++i)
        ASSERT_EQ(i, createSocket(VSOCK_TYPE_UDP, 0));
    EXPECT_EQ(kNoRes, createSocket(VSOCK_TYPE_UDP, 0));
    // Freeing a slot in the middle shows two things at once: the delete gives its descriptor back,
    // and the search for a free slot starts at the bottom again.
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(5));
    EXPECT_EQ(5, createSocket(VSOCK_TYPE_UDP, 0)) << "the freed slot is the lowest";
}

TEST_F(VsockLayer, ActiveChecksComeAfterTheRunningCheck)
{
    // Ids end at 63, so 64 fails the range check. Id 3 is in range but was never created, which
    // gives kNotActive instead.
    EXPECT_EQ(kParam, vsock_wrappedSocketDeleteSock(64));
    EXPECT_EQ(kNotActive, vsock_wrappedSocketDeleteSock(3));
    EXPECT_EQ(kNotActive, vsock_wrappedSocketRecvTcp(3, nullptr, 0, -1));
    // The order of checks differs between calls. For the same unused id, the null argument is
    // noticed first here, while RecvTcp above reports the inactive socket despite its null buffer.
    EXPECT_EQ(kParam, vsock_wrappedSocketGetSockOption(3, nullptr));
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 0);
    // The socket is active now, and its type is checked before the null buffer and the null
    // endpoint: the answer is kObj, not kParam.
    EXPECT_EQ(kObj, vsock_wrappedSocketRecvTcp(udp, nullptr, 0, -1)) << "not a TCP socket";
    EXPECT_EQ(kObj, vsock_wrappedSocketConnect(udp, nullptr, -1));
}

TEST_F(VsockLayer, ConnectionsAreAcceptedIntoSlotsFromTheTop)
{
    const s32 listener = createSocket(VSOCK_TYPE_TCP_LISTEN, 42001);
    ASSERT_EQ(0, listener);
    VSOCK_ENDPOINT peer{};
    // peer is filled in when the accept completes, so it has to stay alive while the request is
    // pending and is read only after the event.
    ASSERT_EQ(kPending, vsock_wrappedSocketAccept(listener, &peer, -1));
    PlainSocket first = PlainSocket::tcpConnect(42001);
    ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT));
    // The result of an accept event is the id of the new connection, not a plain status. With the
    // listener in slot 0, the first connection gets 63 and the next 62.
    EXPECT_EQ(63, EventLog::instance().of(listener, VSOCK_EVENT_ACCEPT)[0].result);
    EXPECT_EQ(NETC_AF_INET, peer.addr.family);
    EXPECT_NE(0, peer.port);

    ASSERT_EQ(kPending, vsock_wrappedSocketAccept(listener, &peer, -1));
    PlainSocket second = PlainSocket::tcpConnect(42001);
    // The first accept event is still in the log, so the wait is for two events and the new one is
    // at index 1.
    ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT, 2));
    EXPECT_EQ(62, EventLog::instance().of(listener, VSOCK_EVENT_ACCEPT)[1].result);
    // Created sockets still start at the bottom.
    EXPECT_EQ(1, createSocket(VSOCK_TYPE_UDP, 0));

    // A listener with live connections cannot go.
    EXPECT_EQ(kObj, vsock_wrappedSocketDeleteSock(listener));
    // A refused delete leaves the listener active. It can go only once both 63 and 62 are deleted,
    // as one remaining connection is enough to hold it.
    EXPECT_EQ(0, vsock_wrappedSocketGetSockStatus(listener));
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(63));
    EXPECT_EQ(kObj, vsock_wrappedSocketDeleteSock(listener));
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(62));
    EXPECT_EQ(0, vsock_wrappedSocketDeleteSock(listener));
}

// Holds one accepted connection of the layer and the test's own far end.
class VsockConnected : public VsockLayer {
protected:
    // The base SetUp comes first because creating a socket needs the running layer. The accept is
    // pending before the far end connects, and the connection's id is known only from the accept
    // event. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        VsockLayer::SetUp();
        listener = createSocket(VSOCK_TYPE_TCP_LISTEN, 42002);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(kPending, vsock_wrappedSocketAccept(listener, &peer, -1));
        far = PlainSocket::tcpConnect(42002);
        ASSERT_GE(far.fd(), 0);
        ASSERT_TRUE(EventLog::instance().waitFor(listener, VSOCK_EVENT_ACCEPT));
        connection = EventLog::instance().of(listener, VSOCK_EVENT_ACCEPT)[0].result;
        ASSERT_GE(connection, 0);
    }
    // Slot 0 is a real id, so -1 stands for no socket yet.
    s32 listener = -1;
    s32 connection = -1;
    // A member rather than a local of SetUp, as the layer writes to it through the pointer given
    // to the accept.
    VSOCK_ENDPOINT peer{};
    PlainSocket far;
};

TEST_F(VsockConnected, ReceiveCompletesWithTheBytesAndThenThePeerClose)
{
    char buffer[64];
    ASSERT_EQ(kPending, vsock_wrappedSocketRecvTcp(connection, buffer, sizeof(buffer), -1));
    ASSERT_EQ(5, ::send(far.fd(), "hello", 5, 0));
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_RECV_TCP));
    EXPECT_EQ(5, EventLog::instance().of(connection, VSOCK_EVENT_RECV_TCP)[0].result);
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
    // Each receive request completes once, so seeing the close takes a second one.
    ASSERT_EQ(kPending, vsock_wrappedSocketRecvTcp(connection, buffer, sizeof(buffer), -1));
    far.reset();
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_RECV_TCP, 2));
    // A result of 0 marks the end of the stream and is told apart from errors, which are negative.
    EXPECT_EQ(0, EventLog::instance().of(connection, VSOCK_EVENT_RECV_TCP)[1].result);
}

TEST_F(VsockConnected, DeletingCompletesAPendingReceiveInTheDeletingThread)
{
    char buffer[16];
    ASSERT_EQ(kPending, vsock_wrappedSocketRecvTcp(connection, buffer, sizeof(buffer), -1));
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(connection));
    // The log is read without waiting: the event must be there already, since the callback runs
    // inside the delete call. A callback that needs a non-recursive lock held around the delete
    // would therefore block its own thread.
    const auto events = EventLog::instance().of(connection, VSOCK_EVENT_RECV_TCP);
    ASSERT_EQ(1u, events.size()) << "reported before the delete returned";
    EXPECT_EQ(kNotActive, events[0].result);
    EXPECT_EQ(std::this_thread::get_id(), events[0].thread);
    EXPECT_EQ(kNotActive, vsock_wrappedSocketGetSockStatus(connection));
}

TEST_F(VsockConnected, BlockedSendFinishesInTheTaskWithTheFullCount)
{
    // Far more than the socket buffers hold: the first attempt takes a part, the task the rest
    // once the far end reads.
    std::string data(8 * 1024 * 1024, '\0');
    // The i * 31 term alone repeats every 256 bytes, as 256 * 31 is a multiple of 256. The second
    // term moves the pattern on by one every 4096 bytes: byte 0 is 0, byte 1 is 31, byte 4096 is
    // 1. A lost or swapped block thus shows in the final comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + i / 4096);
    ASSERT_EQ(kPending, vsock_wrappedSocketSendTcp(connection, data.data(), static_cast<int>(data.size()), -1));
    // A stream send made while another is pending also answers kPending, yet its bytes are not
    // taken. The single event and the exact match of the received data below prove that "other"
    // never went out.
    EXPECT_EQ(kPending, vsock_wrappedSocketSendTcp(connection, "other", 5, -1)) << "one send at a time";
    std::string received;
    std::vector<char> chunk(65536);
    // The far end has to be drained before waiting for the event, because the send cannot finish
    // while the socket buffers are full.
    while (received.size() < data.size()) {
        const ssize_t n = ::recv(far.fd(), chunk.data(), chunk.size(), 0);
        ASSERT_GT(n, 0);
        received.append(chunk.data(), static_cast<size_t>(n));
    }
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_SEND_TCP));
    const auto events = EventLog::instance().of(connection, VSOCK_EVENT_SEND_TCP);
    ASSERT_EQ(1u, events.size());
    // The count covers the whole request, including the part taken by the first attempt in the
    // calling thread, not just what the task sent.
    EXPECT_EQ(static_cast<s32>(data.size()), events[0].result);
    EXPECT_NE(std::this_thread::get_id(), events[0].thread);
    EXPECT_TRUE(received == data);
}

TEST_F(VsockConnected, SendThatWouldBlockAtFirstIsSentByTheTask)
{
    // Only the first attempt is turned away, so the task's own attempt goes through and reports
    // all 6 bytes.
    FakeSystem::sendWouldBlock(1);
    ASSERT_EQ(kPending, vsock_wrappedSocketSendTcp(connection, "abcdef", 6, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_SEND_TCP));
    EXPECT_EQ(6, EventLog::instance().of(connection, VSOCK_EVENT_SEND_TCP)[0].result);
    char buffer[6];
    ASSERT_EQ(6, ::recv(far.fd(), buffer, 6, MSG_WAITALL));
    EXPECT_EQ(0, std::memcmp(buffer, "abcdef", 6));
}

TEST_F(VsockConnected, SendThatTakesNothingCompletesWithZero)
{
    // The high count keeps the fake in force for the task's attempts as well. A send that takes no
    // bytes ends the request with 0 instead of being tried again without end.
    FakeSystem::sendTakesNothing(1000);
    ASSERT_EQ(kPending, vsock_wrappedSocketSendTcp(connection, "abc", 3, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_SEND_TCP));
    EXPECT_EQ(0, EventLog::instance().of(connection, VSOCK_EVENT_SEND_TCP)[0].result);
    // Needed before the next send, which would otherwise meet the same fake and take nothing.
    FakeSystem::restore();
    // The request is over: the next send is a new one.
    ASSERT_EQ(kPending, vsock_wrappedSocketSendTcp(connection, "xyz", 3, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(connection, VSOCK_EVENT_SEND_TCP, 2));
    EXPECT_EQ(3, EventLog::instance().of(connection, VSOCK_EVENT_SEND_TCP)[1].result);
}

TEST_F(VsockConnected, ResetPeerGivesAFailedSendNotASignal)
{
    // Writing to a reset connection can raise SIGPIPE, which by default ends the process; reaching
    // the checks below shows that the layer's sends do not let that happen.
    far.resetConnection();
    s32 result = 0;
    // The reset may not have arrived when the first send is made, so sends are repeated until one
    // fails. The failure may come back from the call itself or in the event, and both paths end in
    // result.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Clearing the log for each attempt makes the wait and index 0 refer to this send and
            // not to an earlier successful one.
            EventLog::instance().clear();
            const s32 status = vsock_wrappedSocketSendTcp(connection, "ping", 4, -1);
            if (status != kPending) {
                result = status;
                return true;
            }
            if (!EventLog::instance().waitFor(connection, VSOCK_EVENT_SEND_TCP))
                return false;
            result = EventLog::instance().of(connection, VSOCK_EVENT_SEND_TCP)[0].result;
            return result < 0;
        },
        10000, 2));
    EXPECT_EQ(kObj, result);
}

TEST_F(VsockLayer, ConnectInProgressReportsTheOutcome)
{
    PlainSocket server = PlainSocket::tcpListener(42003);
    const s32 client = createSocket(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT to = loopback(42003);
    ASSERT_EQ(kPending, vsock_wrappedSocketConnect(client, &to, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(client, VSOCK_EVENT_CONNECT));
    EXPECT_EQ(0, EventLog::instance().of(client, VSOCK_EVENT_CONNECT)[0].result);
    // Once connected, a repeated connect answers 0 directly instead of kPending, and no new
    // request starts.
    EXPECT_EQ(0, vsock_wrappedSocketConnect(client, &to, -1)) << "the latched result";
}

TEST_F(VsockLayer, RefusedConnectReportsAFailure)
{
    const s32 client = createSocket(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT nobody = loopback(42004);
    // The call itself still answers kPending though nothing listens on the port; the refusal
    // arrives only as the event's result.
    ASSERT_EQ(kPending, vsock_wrappedSocketConnect(client, &nobody, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(client, VSOCK_EVENT_CONNECT));
    EXPECT_EQ(kObj, EventLog::instance().of(client, VSOCK_EVENT_CONNECT)[0].result);
}

TEST_F(VsockLayer, ExceptionOnAConnectingSocketReportsTheFailure)
{
    // Makes the outcome of the connect show up as an exception on the descriptor instead of write
    // readiness. The owner must see the same kObj event as for an ordinary refusal.
    FakeSystem::writeReadinessAsException();
    const s32 client = createSocket(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT nobody = loopback(42005);
    ASSERT_EQ(kPending, vsock_wrappedSocketConnect(client, &nobody, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(client, VSOCK_EVENT_CONNECT));
    EXPECT_EQ(kObj, EventLog::instance().of(client, VSOCK_EVENT_CONNECT)[0].result);
}

TEST_F(VsockLayer, ConnectThatSucceedsAtOnceReportsNoEvent)
{
    // Set before the connect so that it finishes within the call. The return value 0 is then the
    // whole report, and an added event would tell the owner twice.
    FakeSystem::connectAtOnce();
    PlainSocket server = PlainSocket::tcpListener(42006);
    const s32 client = createSocket(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT to = loopback(42006);
    ASSERT_EQ(0, vsock_wrappedSocketConnect(client, &to, -1));
    // A send passes through the task and shows that it has looked at the socket since.
    ASSERT_EQ(kPending, vsock_wrappedSocketSendTcp(client, "x", 1, -1));
    ASSERT_TRUE(EventLog::instance().waitFor(client, VSOCK_EVENT_SEND_TCP));
    EXPECT_TRUE(EventLog::instance().of(client, VSOCK_EVENT_CONNECT).empty());
}

TEST_F(VsockLayer, DeletingAConnectingClientReportsTheCut)
{
    // With a listening server the connect could succeed before the delete and report 0. The closed
    // gate holds the task back, so the request is still pending when the socket goes.
    FakeSystem::closeSelectGate();
    PlainSocket server = PlainSocket::tcpListener(42007);
    const s32 client = createSocket(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT to = loopback(42007);
    ASSERT_EQ(kPending, vsock_wrappedSocketConnect(client, &to, -1));
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(client));
    const auto events = EventLog::instance().of(client, VSOCK_EVENT_CONNECT);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(kNotActive, events[0].result);
}

// The socket task may be waiting on a socket's descriptor when the socket is deleted; the delete
// must still have let go of the port when it returns: a listener refuses the next connection,
// a datagram port can be bound again. Repeated, as the task is not always in its wait.
TEST_F(VsockLayer, DeletedListenerRefusesTheNextConnection)
{
    for (int round = 0; round < 200; ++round) {
        // The same port is used in every round, so creation also fails if the previous round's
        // socket still holds it.
        const s32 listener = createSocket(VSOCK_TYPE_TCP_LISTEN, 42030);
        ASSERT_GE(listener, 0) << "round " << round;
        VSOCK_ENDPOINT peer{};
        ASSERT_EQ(kPending, vsock_wrappedSocketAccept(listener, &peer, -1));
        // Time for the task to take the pending accept into its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(listener));
        // A negative descriptor means that the connect was refused. A listener kept alive by the
        // task's wait would still let it through.
        ASSERT_LT(PlainSocket::tcpConnect(42030).fd(), 0) << "connected after the delete, round " << round;
    }
}

TEST_F(VsockLayer, DeletedDatagramSocketFreesItsPort)
{
    for (int round = 0; round < 200; ++round) {
        const s32 udp = createSocket(VSOCK_TYPE_UDP, 42031);
        ASSERT_GE(udp, 0) << "round " << round;
        // No receive has to be requested first: the task watches a datagram socket from its
        // creation, so this pause is enough for it to enter its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(udp));
        // The plain socket is a temporary that lives only for this statement, which leaves the
        // port free for the next round.
        ASSERT_GE(PlainSocket::udp(42031).fd(), 0) << "port still bound after the delete, round " << round;
    }
}

// The socket task takes the table lock for each socket while it builds its wait sets, and a
// delete holds that lock: the delete must not wait for the end of a wait that the task cannot
// reach before the lock is let go. Kept busy with wake-ups, the task is nearly always building.
TEST_F(VsockLayer, DeleteReturnsAtOnceWhileTheTaskBuildsItsWaitSets)
{
    // More open sockets mean more lock turns each time the wait sets are built, which makes it
    // likelier that a delete falls in the middle of the building.
    std::vector<s32> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(createSocket(VSOCK_TYPE_UDP, 0));
        ASSERT_GE(others.back(), 0);
    }
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        while (!stop.load()) {
            vsock_socketApiWrapperSetEvent(0);
            std::this_thread::yield();
        }
    });
    // The worst round is kept, since an average over 20 rounds could hide a single delete that
    // stalled.
    long slowest = 0;
    for (int round = 0; round < 20; ++round) {
        const s32 udp = createSocket(VSOCK_TYPE_UDP, 0);
        ASSERT_GE(udp, 0) << "round " << round;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(0, vsock_wrappedSocketDeleteSock(udp));
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
        slowest = std::max(slowest, ms);
    }
    // Must come before the join, as the waker loops until it sees the flag.
    stop.store(true);
    waker.join();
    EXPECT_LT(slowest, 1000) << "a delete waited for the socket task until it gave up";
}

TEST_F(VsockLayer, DatagramsAreQueuedUntilTakenAndAFullQueueDropsTheNext)
{
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42008);
    ASSERT_GE(udp, 0);
    PlainSocket sender = PlainSocket::udp(42009);
    std::string big(2048, 'b');
    for (int i = 0; i < 4; ++i) {
        // The first byte numbers the datagrams from '0' to '3', so the reads below can tell which
        // were kept and in what order.
        big[0] = static_cast<char>('0' + i);
        ASSERT_EQ(2048, sender.sendTo(42008, big.data(), big.size()));
        // Waiting for each event before the next send ties event i to datagram i, so index 3 is
        // surely the one that found the queue full.
        ASSERT_TRUE(EventLog::instance().waitFor(udp, VSOCK_EVENT_RECV_UDP, static_cast<size_t>(i + 1)));
    }
    const auto events = EventLog::instance().of(udp, VSOCK_EVENT_RECV_UDP);
    EXPECT_EQ(2048, events[0].result);
    EXPECT_EQ(2048, events[2].result);
    // Without an owner's queue, three datagrams of 2048 bytes fit and the fourth does not. The
    // drop is not silent: it comes as a receive event with kNoRes in place of the size.
    EXPECT_EQ(kNoRes, events[3].result);

    char small[100];
    VSOCK_ENDPOINT from{};
    // A buffer that is too small takes nothing from the queue: the loop below still reads datagram
    // '0' first and whole.
    EXPECT_EQ(kBufSize, vsock_wrappedSocketRecvUdp(udp, small, sizeof(small), &from));
    std::string out(2048, '\0');
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(2048, vsock_wrappedSocketRecvUdp(udp, &out[0], 2048, &from));
        EXPECT_EQ('0' + i, out[0]);
        EXPECT_EQ(42009, from.port);
    }
    // Only three come out, so the dropped datagram is gone for good and is not delivered once
    // there is room.
    EXPECT_EQ(kNoData, vsock_wrappedSocketRecvUdp(udp, &out[0], 2048, &from));
}

TEST_F(VsockLayer, DatagramSocketWithTheOwnersQueueTakesABurst)
{
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42008);
    ASSERT_GE(udp, 0);
    // Static because the layer uses this memory while the socket is open, and the socket is still
    // open when the test body returns. The size passed counts u32 elements: 16384 of them are
    // 65536 bytes, enough for the 20 * 2048 = 40960 bytes sent below, which 16384 bytes could not
    // hold.
    static u32 queue[16384];
    EXPECT_EQ(kParam, vsock_wrappedSocketSetUdpReceiveQueue(udp, nullptr, 16384));
    ASSERT_EQ(0, vsock_wrappedSocketSetUdpReceiveQueue(udp, queue, 16384));
    PlainSocket sender = PlainSocket::udp(42009);
    std::string big(2048, 'b');
    for (int i = 0; i < 20; ++i) {
        big[0] = static_cast<char>('A' + i);
        ASSERT_EQ(2048, sender.sendTo(42008, big.data(), big.size()));
    }
    ASSERT_TRUE(EventLog::instance().waitFor(udp, VSOCK_EVENT_RECV_UDP, 20));
    // The burst is sent without pauses, and every event must carry the full size; a kNoRes here
    // would mean a datagram dropped for want of room.
    for (const auto& event : EventLog::instance().of(udp, VSOCK_EVENT_RECV_UDP))
        EXPECT_EQ(2048, event.result);
    std::string out(2048, '\0');
    VSOCK_ENDPOINT from{};
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(2048, vsock_wrappedSocketRecvUdp(udp, &out[0], 2048, &from));
        EXPECT_EQ('A' + i, out[0]);
    }
    EXPECT_EQ(kNoData, vsock_wrappedSocketRecvUdp(udp, &out[0], 2048, &from));
    const s32 tcp = createSocket(VSOCK_TYPE_TCP_LISTEN, 42010);
    ASSERT_GE(tcp, 0);
    // The queue and its size were accepted above, so the refusal is due to the socket's type.
    EXPECT_EQ(kObj, vsock_wrappedSocketSetUdpReceiveQueue(tcp, queue, 16384));
}

TEST_F(VsockLayer, EmptyDatagramIsNeitherQueuedNorReported)
{
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42010);
    PlainSocket sender = PlainSocket::udp(42011);
    // The empty datagram goes first, so the event for "abc" shows that the task is past it; a
    // single event and a single readable datagram then prove that it left no trace.
    ASSERT_EQ(0, sender.sendTo(42010, "", 0));
    ASSERT_EQ(3, sender.sendTo(42010, "abc", 3));
    ASSERT_TRUE(EventLog::instance().waitFor(udp, VSOCK_EVENT_RECV_UDP));
    const auto events = EventLog::instance().of(udp, VSOCK_EVENT_RECV_UDP);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(3, events[0].result);
    char buffer[8];
    VSOCK_ENDPOINT from{};
    EXPECT_EQ(3, vsock_wrappedSocketRecvUdp(udp, buffer, sizeof(buffer), &from));
    EXPECT_EQ(kNoData, vsock_wrappedSocketRecvUdp(udp, buffer, sizeof(buffer), &from));
}

TEST_F(VsockLayer, OneDatagramSendAtATime)
{
    // The closed gate keeps "one" waiting in the layer, so the second send is certain to find the
    // socket busy.
    FakeSystem::closeSelectGate();
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42012);
    PlainSocket receiver = PlainSocket::udp(42013);
    const VSOCK_ENDPOINT to = loopback(42013);
    EXPECT_EQ(kParam, vsock_wrappedSocketSendUdp(udp, nullptr, 3, &to, -1));
    ASSERT_EQ(kPending, vsock_wrappedSocketSendUdp(udp, "one", 3, &to, -1));
    // A busy datagram socket refuses with kObj, unlike a stream send, which answers kPending in
    // the same situation.
    EXPECT_EQ(kObj, vsock_wrappedSocketSendUdp(udp, "two", 3, &to, -1));
    FakeSystem::openSelectGate();
    ASSERT_TRUE(EventLog::instance().waitFor(udp, VSOCK_EVENT_SEND_UDP));
    EXPECT_EQ(3, EventLog::instance().of(udp, VSOCK_EVENT_SEND_UDP)[0].result);
    char buffer[8];
    ASSERT_EQ(3, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
    EXPECT_EQ(0, std::memcmp(buffer, "one", 3));
}

// The owner's thread hands the datagram to the system itself: the count comes back at once and
// no completion event follows; a datagram still queued for the task keeps the socket busy.
TEST_F(VsockLayer, DatagramSentAtOnceAnswersItsCountWithoutAnEvent)
{
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42018);
    PlainSocket receiver = PlainSocket::udp(42019);
    const VSOCK_ENDPOINT to = loopback(42019);
    EXPECT_EQ(kParam, vsock_wrappedSocketSendUdpAtOnce(udp, nullptr, 3, &to));
    EXPECT_EQ(kParam, vsock_wrappedSocketSendUdpAtOnce(udp, "one", 3, nullptr));
    // The slot after the only socket was never created, so the id is in range but not active.
    EXPECT_EQ(kNotActive, vsock_wrappedSocketSendUdpAtOnce(udp + 1, "one", 3, &to));
    ASSERT_EQ(3, vsock_wrappedSocketSendUdpAtOnce(udp, "one", 3, &to));
    char buffer[8];
    ASSERT_EQ(3, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
    EXPECT_EQ(0, std::memcmp(buffer, "one", 3));

    FakeSystem::closeSelectGate();
    ASSERT_EQ(kPending, vsock_wrappedSocketSendUdp(udp, "two", 3, &to, -1));
    // Sending "three" now would let it overtake "two", which is still queued; the call refuses
    // instead of waiting.
    EXPECT_EQ(kObj, vsock_wrappedSocketSendUdpAtOnce(udp, "three", 5, &to));
    FakeSystem::openSelectGate();
    ASSERT_TRUE(EventLog::instance().waitFor(udp, VSOCK_EVENT_SEND_UDP));
    // One event in total: neither the earlier send at once nor the refused one left an entry.
    ASSERT_EQ(1u, EventLog::instance().of(udp, VSOCK_EVENT_SEND_UDP).size()) << "the queued datagram only";
    ASSERT_EQ(3, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
    EXPECT_EQ(0, std::memcmp(buffer, "two", 3));
    // The completed request frees the socket, so the datagram refused before now goes out and its
    // 5 bytes are the return value.
    EXPECT_EQ(5, vsock_wrappedSocketSendUdpAtOnce(udp, "three", 5, &to));
}

TEST_F(VsockLayer, DeletingADatagramSocketCutsItsRequestsShort)
{
    FakeSystem::closeSelectGate();
    const s32 udp = createSocket(VSOCK_TYPE_UDP, 42014);
    const VSOCK_ENDPOINT to = loopback(42015);
    ASSERT_EQ(kPending, vsock_wrappedSocketSendUdp(udp, "one", 3, &to, -1));
    ASSERT_EQ(0, vsock_wrappedSocketDeleteSock(udp));
    ASSERT_EQ(1u, EventLog::instance().of(udp, VSOCK_EVENT_SEND_UDP).size());
    EXPECT_EQ(kNotActive, EventLog::instance().of(udp, VSOCK_EVENT_SEND_UDP)[0].result);
    // A receive event arrives although no receive was requested, as a datagram socket is always
    // listening. An owner's callback must therefore expect kNotActive here on every delete,
    // besides the one for a pending send.
    ASSERT_EQ(1u, EventLog::instance().of(udp, VSOCK_EVENT_RECV_UDP).size());
    EXPECT_EQ(kNotActive, EventLog::instance().of(udp, VSOCK_EVENT_RECV_UDP)[0].result);
}

TEST_F(VsockLayer, MulticastReachesEveryDatagramSocket)
{
    netc_addr group{};
    group.family = NETC_AF_INET;
    // The other bytes stay zero from the initialiser, so the group is 239.0.0.7.
    group.addr[0] = 239;
    group.addr[3] = 7;
    EXPECT_EQ(kObj, vsock_wrappedSocketDelMulticastAddr(0, &group)) << "no datagram socket yet";
    // The two calls differ with no datagram socket open: adding a group succeeds, while removing
    // one is an error.
    EXPECT_EQ(0, vsock_wrappedSocketAddMulticastAddr(0, &group));
    ASSERT_GE(createSocket(VSOCK_TYPE_UDP, 42016), 0);
    ASSERT_GE(createSocket(VSOCK_TYPE_UDP, 42017), 0);
    EXPECT_EQ(0, vsock_wrappedSocketAddMulticastAddr(0, &group));
    EXPECT_EQ(0, vsock_wrappedSocketDelMulticastAddr(0, &group));
}

TEST_F(VsockLayer, LocalAddressesOfLoopback)
{
    VSOCK_ADDRUNIT records[4];
    EXPECT_GE(vsock_wrappedSocketGetLocalAddr(0, NETC_AF_INET, records, 4), 1);
    // On success the call returns the number of records filled in. This code has its top bit set
    // and so is negative as s32, which keeps it apart from any count.
    EXPECT_EQ(static_cast<s32>(0xFACE0002u), vsock_wrappedSocketGetLocalAddr(1, NETC_AF_INET, records, 4));
}

} // namespace
