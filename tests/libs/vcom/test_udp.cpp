// The datagram object on loopback.
#include "VComTestOwner.h"
#include "VsockTestSupport.h"

#include "vcom/VComUdpSocket.h"
#include "vsock/vsock_wrapped.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>

using namespace VCOM;
using namespace vcomtest;
using namespace vsocktest;

namespace {

// Exercises the datagram object on loopback against a second such object or a plain socket. The
// fixture starts the socket with user id 3; a test then opens it with listen(), names a
// destination with sendTo() and hands over one datagram with send(). Normally send() answers 1 and
// the outcome follows as a Sent or CommunicationFailed event while the owner pumps; in the at-once
// mode it answers 0 or an error directly. On the other side receive() takes one datagram, and
// receiveFrom() then tells where it came from.
const VComSocketAddress kUdpLoopback(NETC_AF_INET, "127.0.0.1");

class VComUdp : public RunningLayer {
protected:
    void SetUp() override
    {
        RunningLayer::SetUp();
        // Built here and not as a plain member, so that the socket is created after the base
        // fixture's setup and destroyed before its teardown.
        socket.reset(new VComUdpSocket());
        ASSERT_EQ(0u, socket->start(3, owner));
    }
    void TearDown() override
    {
        socket.reset();
        RunningLayer::TearDown();
    }
    Owner owner;
    std::unique_ptr<VComUdpSocket> socket;
};

TEST_F(VComUdp, DatagramsGoBothWaysWithTheirSource)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43101));
    VComUdpSocket other;
    Owner otherOwner;
    EXPECT_EQ(VCOM::VCOM_OK, other.start(4, otherOwner));
    ASSERT_EQ(0u, other.listen(kUdpLoopback, 43102));
    // Only sets the destination for the sends that follow; nothing goes out until send().
    ASSERT_EQ(0u, socket->sendTo(kUdpLoopback, 43102));
    u32 sent = 0;
    // The 1 means taken over but not yet finished; completion is the Sent event awaited below.
    ASSERT_EQ(1u, socket->send(reinterpret_cast<const u8*>("ping"), 4, sent));
    EXPECT_EQ(4u, sent);
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::Sent) == 1; }));
    // Each object reports to the owner it was started with, so the receiving side needs a pump of
    // its own.
    ASSERT_TRUE(otherOwner.pump(other, [&] { return otherOwner.count(Event::Received) == 1; }));
    u8 buffer[16];
    u32 got = 0;
    ASSERT_EQ(0u, other.receive(buffer, sizeof(buffer), got));
    ASSERT_EQ(4u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "ping", 4));
    VComSocketAddress from;
    u16 port = 0;
    // Asked after receive(), it gives the source of the datagram just taken. The port is 43101
    // because the sender's listen() bound it there.
    other.receiveFrom(from, port);
    EXPECT_EQ(43101, port);
    char text[20];
    _E_NETC_AF family;
    EXPECT_EQ(VCOM::VCOM_OK, from.get(family, text, sizeof(text)));
    EXPECT_STREQ("127.0.0.1", text);
    // An empty queue is not an error: the result is 0 and the length is 0, so callers have to look
    // at got.
    EXPECT_EQ(0u, other.receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(0u, got) << "one datagram per receive";
}

TEST_F(VComUdp, OneDatagramOfAtMost1472BytesAtATime)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43103));
    PlainSocket receiver = PlainSocket::udp(43104);
    ASSERT_EQ(0u, socket->sendTo(kUdpLoopback, 43104));
    std::vector<u8> data(1473, 0x5A);
    // A value other than 0, so that the check below proves that a refused send writes 0 here.
    u32 sent = 9;
    // One byte over the limit refuses the whole datagram; it is not cut to 1472, and the free
    // space stays as it was.
    EXPECT_EQ(VCOM_E_SENDFULL, socket->send(data.data(), 1473, sent));
    EXPECT_EQ(0u, sent);
    EXPECT_EQ(1472u, socket->getRemainSendBuff());
    ASSERT_EQ(1u, socket->send(data.data(), 1472, sent));
    EXPECT_EQ(0u, socket->getRemainSendBuff());
    // Ten bytes would be far below the limit, but only one datagram may be under way. The next is
    // taken after the Sent event of the first.
    EXPECT_EQ(VCOM_E_SENDFULL, socket->send(data.data(), 10, sent)) << "the first is not reported sent yet";
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::Sent) == 1; }));
    EXPECT_EQ(1u, socket->send(data.data(), 10, sent));
    // Larger than the limit, so a datagram of more than 1472 bytes would show in the length
    // received.
    u8 buffer[2000];
    EXPECT_EQ(1472, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
}

TEST_F(VComUdp, NothingWaitingGivesNothingFromNowhere)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43105));
    u8 buffer[8];
    u32 got = 4;
    EXPECT_EQ(0u, socket->receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(0u, got);
    // Address and port start with other values to show that receiveFrom() overwrites both with
    // zeros when no datagram has been taken.
    VComSocketAddress from(NETC_AF_INET, "1.2.3.4");
    u16 port = 9;
    socket->receiveFrom(from, port);
    EXPECT_EQ(0, port);
    netc_addr raw;
    from.get(raw);
    EXPECT_EQ(0, std::memcmp(&raw, &netc_addr_any, sizeof(raw)));
}

TEST_F(VComUdp, ShortBufferLeavesTheDatagramWaiting)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43106));
    PlainSocket sender = PlainSocket::udp(43107);
    ASSERT_EQ(100, sender.sendTo(43106, std::string(100, 'q').data(), 100));
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::Received) == 1; }));
    u8 buffer[100];
    u32 got = 1;
    // Room for 99 of 100 bytes is an error with length 0, and the datagram is kept. A plain recv
    // would cut it to the buffer and lose the rest, so the second call with 100 bytes could not
    // get it whole.
    EXPECT_EQ(VCOM_E_SOCKET, socket->receive(buffer, 99, got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(0u, socket->receive(buffer, 100, got));
    EXPECT_EQ(100u, got);
}

TEST_F(VComUdp, QueueOverflowIsReportedAndTheSocketStaysOpen)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43108));
    PlainSocket sender = PlainSocket::udp(43109);
    const std::string big(2048, 'b');
    // Sent without pumping in between, so all four have to wait in the socket: 4 x 2048 = 8192
    // bytes, which is more than it holds.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(2048, sender.sendTo(43108, big.data(), big.size()));
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::CommunicationFailed) == 1; }));
    const auto& events = owner.events();
    auto failed = std::find_if(events.begin(), events.end(),
                               [](const OwnerEvent& e) { return e.event == Event::CommunicationFailed; });
    EXPECT_EQ(COMM_ERROR_OVERRUN, failed->detail);
    // Checked before the element after the failure is read, since the failure could be the last
    // event on record.
    ASSERT_NE(events.end(), failed + 1);
    EXPECT_EQ(Event::Received, (failed + 1)->event) << "then onReceived";
    u8 buffer[2048];
    u32 got = 0;
    int taken = 0;
    // Both conditions are needed: an empty queue also gives 0, and only the length 0 ends the
    // loop.
    while (socket->receive(buffer, sizeof(buffer), got) == 0 && got > 0)
        ++taken;
    // Three datagrams, 6144 bytes, were kept whole and the fourth was dropped.
    EXPECT_EQ(3, taken);
    EXPECT_TRUE(socket->isConnected());
}

TEST_F(VComUdp, FailedDatagramDoesNotBlockTheNext)
{
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43110));
    // Only loopback exists here: this address has no route.
    ASSERT_EQ(0u, socket->sendTo(VComSocketAddress(NETC_AF_INET, "10.1.2.3"), 43111));
    u32 sent = 0;
    // The send is still accepted with 1 although the address cannot be reached; the failure is
    // only reported later, as an event.
    ASSERT_EQ(1u, socket->send(reinterpret_cast<const u8*>("lost"), 4, sent));
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::CommunicationFailed) == 1; }));
    EXPECT_EQ(COMM_ERROR_SEND, owner.events().back().detail);
    PlainSocket receiver = PlainSocket::udp(43112);
    ASSERT_EQ(0u, socket->sendTo(kUdpLoopback, 43112));
    EXPECT_EQ(1u, socket->send(reinterpret_cast<const u8*>("next"), 4, sent));
    // The count is over the whole test, so exactly one Sent event also means that the lost
    // datagram was never reported as sent.
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::Sent) == 1; }));
}

// Sent from the owner's thread: 0 at once, onSent all the same, and the next datagram may go
// straight away. A datagram the system refuses fails at once and does not block the next.
TEST_F(VComUdp, DatagramSentAtOnceIsReportedSentAndFreesTheSocket)
{
    socket->setSendAtOnce(true);
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43114));
    PlainSocket receiver = PlainSocket::udp(43115);
    ASSERT_EQ(0u, socket->sendTo(kUdpLoopback, 43115));
    u32 sent = 0;
    ASSERT_EQ(0u, socket->send(reinterpret_cast<const u8*>("one"), 3, sent));
    EXPECT_EQ(3u, sent);
    // The whole 1472 bytes are free again without any pumping, which is why the second send can
    // follow directly.
    EXPECT_EQ(1472u, socket->getRemainSendBuff());
    ASSERT_EQ(0u, socket->send(reinterpret_cast<const u8*>("two!"), 4, sent));
    u8 buffer[16];
    // The lengths 3 and 4 show that the two sends stay separate datagrams in their order.
    EXPECT_EQ(3, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
    EXPECT_EQ(4, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
    // Two datagrams went out, yet the wait is for a count of exactly one: sends made before the
    // owner runs may share one report.
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::Sent) == 1; }));

    ASSERT_EQ(0u, socket->sendTo(VComSocketAddress(NETC_AF_INET, "10.1.2.3"), 43116));
    // In this mode the error comes back from send() itself, where the normal mode answers 1. The
    // CommunicationFailed event follows all the same.
    EXPECT_EQ(VCOM_E_SOCKET, socket->send(reinterpret_cast<const u8*>("lost"), 4, sent));
    ASSERT_TRUE(owner.pump(*socket, [&] { return owner.count(Event::CommunicationFailed) == 1; }));
    ASSERT_EQ(0u, socket->sendTo(kUdpLoopback, 43115));
    EXPECT_EQ(0u, socket->send(reinterpret_cast<const u8*>("next"), 4, sent));
    EXPECT_EQ(4, ::recv(receiver.fd(), buffer, sizeof(buffer), 0));
}

// Taken at once: the owner waits on the socket's descriptor and takes the datagram itself.
TEST_F(VComUdp, DatagramReceivedAtOnceByTheOwnerOnItsDescriptor)
{
    // Before listen() there is no open socket to switch over, so the call is refused and the
    // descriptor is -1.
    EXPECT_EQ(VCOM_E_STATE, socket->receiveAtOnce());
    EXPECT_EQ(-1, socket->receiveDescriptor());
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43117));
    ASSERT_EQ(0u, socket->receiveAtOnce());
    const int descriptor = socket->receiveDescriptor();
    ASSERT_GE(descriptor, 0);
    u8 buffer[16];
    u32 got = 9;
    EXPECT_EQ(0u, socket->receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(0u, got);
    PlainSocket sender = PlainSocket::udp(43118);
    ASSERT_EQ(5, sender.sendTo(43117, "hello", 5));
    // No pump here: the owner learns of the datagram from poll on the descriptor and calls
    // receive() directly. The limit of 15000 milliseconds keeps a lost datagram from hanging the
    // test.
    pollfd ready{descriptor, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&ready, 1, 15000));
    ASSERT_EQ(0u, socket->receive(buffer, sizeof(buffer), got));
    ASSERT_EQ(5u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
    VComSocketAddress from;
    u16 port = 0;
    socket->receiveFrom(from, port);
    EXPECT_EQ(43118, port);
    EXPECT_EQ(0u, socket->receive(buffer, sizeof(buffer), got));
    EXPECT_EQ(0u, got) << "one datagram per receive";
}

TEST_F(VComUdp, StateAndResourceFailures)
{
    EXPECT_EQ(VCOM_E_STATE, socket->runCallback(owner)) << "never opened";
    u32 got = 0;
    u8 buffer[4];
    EXPECT_EQ(VCOM_E_STATE, socket->receive(buffer, 4, got));
    EXPECT_EQ(VCOM_E_STATE, socket->sendTo(kUdpLoopback, 1));
    std::vector<s32> taken;
    const VSOCK_SOCK_CREATE create = createRecord(VSOCK_TYPE_UDP, 0);
    const VSOCK_SOCK_OPT option = callbackOption(recordEvent);
    for (s32 id; (id = vsock_wrappedSocketCreateSock(&create, &option)) >= 0;)
        taken.push_back(id);
    EXPECT_EQ(VCOM_E_NORES, socket->listen(kUdpLoopback, 43113));
    // One free entry is enough for the next listen() to succeed, which also shows that the refused
    // one left the object usable.
    EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketDeleteSock(taken.back()));
    // Taken off the list so that the loop at the end does not delete the same id twice.
    taken.pop_back();
    ASSERT_EQ(0u, socket->listen(kUdpLoopback, 43113));
    EXPECT_EQ(VCOM_E_STATE, socket->listen(kUdpLoopback, 43113));
    EXPECT_EQ(0u, socket->disconnect());
    EXPECT_TRUE(socket->isConnected()) << "a datagram socket is closed by its destructor only";
    for (s32 id : taken)
        EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketDeleteSock(id));
}

} // namespace
