// The session transport against python3 peers on loopback: frames after garbage and refused
// lengths, frames written whole and in order, a refused connect reported at once, and a
// destructor that returns promptly from a peer stalled mid-frame or not reading at all.
#include "QtTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "workgroup/TCPCommunication.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Stands in for a real session and records what the transport reports. Frames and the end of the
// stream come in as direct calls from the receiver, so they are kept under a mutex and read
// through the copying getters. The connect outcome arrives as a Qt event on the session's own
// thread, so a test sees it only while it spins the event loop.
class RecordingSession : public TransportSession {
public:
    void analyze(TCPThreadRx*, unsigned char* frame, int length) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The bytes are copied, so the record does not depend on the receiver's buffer after the
        // call.
        m_frames.emplace_back(frame, frame + length);
    }
    bool event(QEvent* e) override
    {
        // Only the connect outcome is handled here; other events go on to the base class.
        if (e->type() != kSessionConnectEventType)
            return TransportSession::event(e);
        const auto* outcome = static_cast<SessionConnectEvent*>(e);
        connectEvents.push_back({outcome->connected, outcome->kind});
        return true;
    }
    void streamEnded(TCPThreadRx*) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_ends;
        // Notes how many frames had arrived when the end was told, which later shows that the end
        // did not overtake the last frame.
        m_framesAtEnd = m_frames.size();
    }
    std::vector<Bytes> frames()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_frames;
    }
    int ends()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_ends;
    }
    size_t framesAtEnd()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_framesAtEnd;
    }

    std::vector<std::pair<bool, int>> connectEvents; // the session's thread only

private:
    std::mutex m_mutex;
    std::vector<Bytes> m_frames;
    int m_ends = 0;
    size_t m_framesAtEnd = 0;
};

// Builds a frame: four magic bytes, a big-endian length, then the body. The length includes the 8
// header bytes, so a body of 4 bytes gives 12 and an empty one gives 8.
Bytes frameOf(const char* magic, const Bytes& body)
{
    const u32 length = static_cast<u32>(8 + body.size());
    Bytes frame(magic, magic + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<unsigned char>(length >> shift));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes bigEndian32(u32 value)
{
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

class Transport : public testing::Test {
protected:
    void SetUp() override { qttest::ensureApplication(); }

    // Starts the peer; its port, or 0.
    int startPeer(const char* mode)
    {
        const std::string script = std::string(HALVARD_SOURCE_DIR) + "/tests/peers/workgroup/transport_peer.py";
        // Kept in a member so that the peer lives as long as the fixture, not just until its port
        // is known.
        m_peer = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{testsupport::python3(), script, mode});
        std::string printed;
        qttest::spinUntil(
            [&] {
                printed += m_peer->readAvailable();
                // Waits for the line end, because the digits of the port may arrive in pieces.
                return printed.find('\n') != std::string::npos;
            },
            5000);
        // With no output `atoi()` gives 0, which the callers check for before they connect.
        return std::atoi(printed.c_str());
    }

    // Connects a transport to the peer and waits for the outcome.
    std::unique_ptr<TCPCommunication> connectTo(int port)
    {
        // The 2 is the kind, which comes back in the connect event.
        auto transport = std::make_unique<TCPCommunication>(&session, 2);
        EXPECT_TRUE(transport->init(QStringLiteral("::1"), port));
        // Any outcome ends the wait, a failed one too, so the callers look at the event's first
        // field. The list needs no lock, as the events are delivered on this thread.
        EXPECT_TRUE(qttest::spinUntil([&] { return !session.connectEvents.empty(); }, 5000));
        return transport;
    }

    // Milliseconds the destructor took.
    static long long destroyTimed(std::unique_ptr<TCPCommunication>& transport)
    {
        // The pointer is passed by reference, so the destructor runs between the two clock
        // readings and not after the caller's check.
        const auto start = Clock::now();
        transport.reset();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    // The transport reports to this object and must go first. The tests hold their transports in
    // locals, which are destroyed before the fixture.
    RecordingSession session;
    std::unique_ptr<testsupport::BackgroundProcess> m_peer;
};

TEST_F(Transport, FramesArriveAfterGarbageAndRefusedLengthsAndGoOutWhole)
{
    const int port = startPeer("frames");
    ASSERT_GT(port, 0);
    auto transport = connectTo(port);
    ASSERT_EQ(session.connectEvents.size(), 1u);
    EXPECT_TRUE(session.connectEvents[0].first);
    EXPECT_EQ(session.connectEvents[0].second, 2);

    // The "SRCP" bodies hold length values: the largest signed 32-bit number, one above it that
    // would turn negative when signed, 100000, and 4, which is less than the header alone. The
    // final "SRSM" frame shows that the receiver still finds frame starts after all of them.
    const std::vector<Bytes> expected = {
        frameOf("SWMP", {}),
        frameOf("SRCP", bigEndian32(0x7FFFFFFF)),
        frameOf("SRCP", bigEndian32(0x80000000)),
        frameOf("SRCP", bigEndian32(100000)),
        frameOf("SRCP", bigEndian32(4)),
        frameOf("SRSM", {'e', 'n', 'd', '!'}),
    };
    ASSERT_TRUE(qttest::spinUntil([&] { return session.frames().size() >= expected.size(); }, 5000));
    // Compares the whole list, so a frame made up from garbage would fail the test as well.
    EXPECT_EQ(session.frames(), expected);

    // Sent frames come back inside "SRSM" frames, whole and in order.
    Bytes large(60000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>(i * 7);
    const std::vector<Bytes> sent = {frameOf("SWMP", {1, 2, 3, 4}), frameOf("SWMP", large), frameOf("SWMP", {})};
    for (const Bytes& frame : sent)
        EXPECT_TRUE(transport->addCmdQue(frame));
    // The echo of the large frame is 8 + 60008 = 60016 bytes long, so the receiver has to accept
    // that length too.
    ASSERT_TRUE(qttest::spinUntil([&] { return session.frames().size() >= expected.size() + sent.size(); }, 5000));
    const std::vector<Bytes> all = session.frames();
    // The echoes follow the six frames checked above, hence the offset.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(all[expected.size() + i], frameOf("SRSM", sent[i])) << i;
}

TEST_F(Transport, ThePeersEndOfStreamIsToldOnceAfterItsLastFrame)
{
    const int port = startPeer("close");
    ASSERT_GT(port, 0);
    auto transport = connectTo(port);
    ASSERT_TRUE(session.connectEvents[0].first);
    ASSERT_TRUE(qttest::spinUntil([&] { return session.ends() > 0; }, 5000));
    EXPECT_EQ(session.frames(), std::vector<Bytes>{frameOf("SWMP", {'l', 'a', 's', 't'})});
    // One frame had been recorded when the end was told, so the last frame came first.
    EXPECT_EQ(session.framesAtEnd(), 1u);
    // The receiver goes on polling the ended stream until it is stopped: still one report.
    qttest::spinFor(500);
    EXPECT_EQ(session.ends(), 1);
}

TEST_F(Transport, AClosedPortIsReportedUnconnectedAtOnce)
{
    // Finds a port with no listener: binding to port 0 lets the kernel pick a free one,
    // `getsockname()` reads it, and `close()` releases it without `listen()` ever being called.
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(probe);

    TCPCommunication transport(&session, 1);
    const auto start = Clock::now();
    // `init()` returns true although nobody listens there: the outcome comes only with the event.
    ASSERT_TRUE(transport.init(QStringLiteral("::1"), ntohs(address.sin6_port)));
    ASSERT_TRUE(qttest::spinUntil([&] { return !session.connectEvents.empty(); }, 5000));
    // The bound is far below the 5 seconds of the wait, so a refusal that was only noticed by some
    // longer timeout would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(session.connectEvents[0].first);
    EXPECT_EQ(session.connectEvents[0].second, 1);
    // Nothing to send on: the byte form drops the frame, the pointer form says so.
    const Bytes frame = frameOf("SWMP", {});
    EXPECT_TRUE(transport.addCmdQue(frame));
    EXPECT_FALSE(transport.addCmdQue(frame.data(), static_cast<int>(frame.size())));
}

TEST_F(Transport, AnAddressWithoutZoneOrHostIsUnconnected)
{
    TCPCommunication transport(&session, 0);
    // Even an unusable address is accepted by `init()` and reported later as an unconnected event,
    // so callers have a single place to handle failure.
    ASSERT_TRUE(transport.init(QStringLiteral("not an address"), 1));
    ASSERT_TRUE(qttest::spinUntil([&] { return !session.connectEvents.empty(); }, 5000));
    EXPECT_FALSE(session.connectEvents[0].first);
}

TEST_F(Transport, DestroyedPromptlyWithAPeerStalledMidFrame)
{
    const int port = startPeer("stall");
    ASSERT_GT(port, 0);
    auto transport = connectTo(port);
    ASSERT_TRUE(session.connectEvents[0].first);
    // Let the receiver take the 6 bytes and block in the rest of the frame.
    qttest::spinFor(200);
    // The destructor has to end the receiver's blocked read. Waiting for the peer would not help,
    // as the rest of the frame never comes.
    EXPECT_LT(destroyTimed(transport), 1000);
    // Six bytes are less than the 8-byte header, so nothing may have been handed on as a frame.
    EXPECT_TRUE(session.frames().empty());
}

TEST_F(Transport, DestroyedPromptlyWithAPeerThatDoesNotRead)
{
    const int port = startPeer("noread");
    ASSERT_GT(port, 0);
    auto transport = connectTo(port);
    ASSERT_TRUE(session.connectEvents[0].first);
    // The body is 8 bytes short of the limit, so with its header the frame is exactly
    // `kMaxFrameLength` long.
    const Bytes frame = frameOf("SWMP", Bytes(kMaxFrameLength - 8, 0x55));
    // Each call must accept its frame even while the sender is stuck, so queueing does not wait
    // for the peer.
    for (int i = 0; i < 160; ++i)
        ASSERT_TRUE(transport->addCmdQue(frame.data(), static_cast<int>(frame.size())));
    // Let the sender fill the socket buffers and block.
    qttest::spinFor(200);
    // The destructor must not wait until the queued frames are sent, because this peer never takes
    // them.
    EXPECT_LT(destroyTimed(transport), 1000);
}

} // namespace
