// The client on a real TCP connection: a socat peer logs every line it receives and answers "OK "
// followed by the line. The negotiation lines must arrive byte for byte, and the keep-alive line
// ends at the negotiated period.
#include "ScpClientFixture.h"

#include "OSWRAP/oswrap.h"
#include "vcom/VComTcpClientSocket.h"
#include "ScpSequenceFakes.h"
#include "VComWakeupLatch.h"
#include "vsock/vsock_wrapped.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace scpclienttest;

namespace {

const u16 kScpPort = 49280;

using SCP::ScpSequenceItem;
using testsupport::ListSequence;

using Wakeup = testsupport::VComWakeupLatch;

// The rack connection's negotiation: two status items, ten information items, the keep-alive.
const char* const kInformationTags[] = {"protocolver", "paramsetver", "version",    "productname", "manufacturer",
                                        "category",    "deviceid",    "devicename", "inputport",   "outputport"};

struct PeerLine {
    long ms;
    std::string bytes;
};

std::vector<PeerLine> readPeerLog(const std::string& path)
{
    std::vector<PeerLine> lines;
    std::ifstream in(path);
    PeerLine line;
    std::string hex;
    while (in >> line.ms >> hex) {
        line.bytes.clear();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            line.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        lines.push_back(line);
    }
    return lines;
}

class ClientPeerTest : public ::testing::Test, public SocketTables {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::haveProgram("socat"));
        ASSERT_EQ(oswrap_init(), 0u);
        ASSERT_EQ(vsock_wrappedSocketInitModule(), 0);
        const std::string peer = testsupport::python3() + " -u " +
                                 testsupport::sourcePath("tests/libs/scp/client/scp_echo_peer.py") + " " + logPath();
        m_peer.reset(new testsupport::BackgroundProcess(
            {"socat", "TCP-LISTEN:" + std::to_string(kScpPort) + ",bind=127.0.0.1,reuseaddr", "EXEC:" + peer}));
        m_socket.reset(new VCOM::VComTcpClientSocket());
        ASSERT_EQ(m_socket->start(0, m_wakeup), 0u);
        m_client = SCP::createScpClient(0);
        ASSERT_NE(m_client, nullptr);
        ASSERT_EQ(m_client->initialize(nullptr, *m_socket, &m_observer, device, parameters, meters), 0u);
    }

    void TearDown() override
    {
        if (m_client != nullptr) {
            EXPECT_EQ(m_client->stop(), 0u);
        }
        if (m_socket) {
            (void)m_socket->disconnect(); // tear-down: the peer may have closed it first
            pump(200, [] { return false; });
            EXPECT_EQ(0u, m_socket->stop());
            m_socket.reset();
        }
        SCP::destroyScpClient(m_client);
        m_peer.reset();
        EXPECT_EQ(VSOCK_OK, vsock_wrappedSocketEndModule());
        EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK);
    }

    std::string logPath() const { return m_folder.file("peer.log"); }

    // The connection thread's loop: collect socket events on wake-up, poll the keep-alive every
    // 100 ms; for at most ms, or until done holds.
    void pump(int ms, const std::function<bool()>& done)
    {
        auto nextPoll = std::chrono::steady_clock::now();
        (void)testsupport::waitUntil(done, ms, [&] {
            m_wakeup.wait(20);
            (void)m_socket->runCallback(*m_client); // closed sockets answer VCOM_E_STATE: done() decides
            if (std::chrono::steady_clock::now() >= nextPoll) {
                (void)m_client->onTimer(); // ticked as the owner would; its status is not under test here
                nextPoll += std::chrono::milliseconds(100);
            }
        });
    }

    // Connects to the peer, trying again while socat is not listening yet.
    bool connect()
    {
        const VCOM::VComSocketAddress local(NETC_AF_INET, "127.0.0.1");
        const VCOM::VComSocketAddress remote(NETC_AF_INET, "127.0.0.1");
        for (int attempt = 0; attempt < 100; ++attempt) {
            const u32 started = m_socket->connect(local, remote, kScpPort);
            if (!klib_failed(started)) {
                // Done when connected, or when a failed connect has put the socket back to idle.
                pump(2000, [this] { return m_socket->isConnected() || m_socket->getSocketType() == 0; });
                if (m_socket->isConnected())
                    return true;
            }
            EXPECT_EQ(0u, m_socket->stop());
            EXPECT_EQ(0u, m_socket->start(0, m_wakeup));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    testsupport::TempDir m_folder;
    std::unique_ptr<testsupport::BackgroundProcess> m_peer;
    Wakeup m_wakeup;
    testsupport::RecordingObserver m_observer;
    std::unique_ptr<VCOM::VComTcpClientSocket> m_socket;
    SCP::IScpClient* m_client = nullptr;
};

TEST_F(ClientPeerTest, NegotiationLinesArriveByteForByte)
{
    ListSequence negotiation;
    negotiation.text(ScpSequenceItem::DEVSTATUS, "runmode");
    negotiation.text(ScpSequenceItem::DEVSTATUS, "error");
    for (const char* tag : kInformationTags)
        negotiation.text(ScpSequenceItem::DEVINFO, tag);
    negotiation.text(ScpSequenceItem::SCPMODE, "keepalive", "10000");
    ASSERT_EQ(m_client->start(&negotiation), 0u);
    ASSERT_TRUE(connect());
    pump(10000, [this] { return m_observer.negotiated > 0; });
    ASSERT_EQ(m_observer.negotiated, 1);
    EXPECT_TRUE(m_client->isNegotiated());

    ListSequence association;
    for (u32 x = 0; x < 3; ++x) {
        ScpSequenceItem item;
        item.setNumbers(ScpSequenceItem::PARAMETER, 0, x, 0);
        association.items.push_back(item);
    }
    ASSERT_EQ(m_client->associate(true, &association), 0u);
    pump(10000, [this] { return m_observer.associated > 0; });
    EXPECT_TRUE(m_client->isAssociated());

    std::vector<std::string> expected = {"devstatus runmode\n", "devstatus error\n"};
    for (const char* tag : kInformationTags)
        expected.push_back(std::string("devinfo ") + tag + "\n");
    expected.push_back("scpmode keepalive 10000\n");
    for (u32 x = 0; x < 3; ++x)
        expected.push_back("get InCh/Gain " + std::to_string(x) + " 0\n");
    std::vector<std::string> received;
    for (const PeerLine& line : readPeerLog(logPath()))
        received.push_back(line.bytes);
    EXPECT_EQ(received, expected);
}

TEST_F(ClientPeerTest, KeepAliveLineEndsAtTheNegotiatedPeriod)
{
    ListSequence negotiation;
    negotiation.text(ScpSequenceItem::SCPMODE, "keepalive", "2000");
    ASSERT_EQ(m_client->start(&negotiation), 0u);
    ASSERT_TRUE(connect());
    pump(10000, [this] { return m_observer.negotiated > 0; });
    ASSERT_EQ(m_observer.negotiated, 1);
    pump(6500, [] { return false; });

    std::vector<long> ends;
    for (const PeerLine& line : readPeerLog(logPath())) {
        if (line.bytes == "\n")
            ends.push_back(line.ms);
        else
            EXPECT_EQ(line.bytes, "scpmode keepalive 2000\n");
    }
    // About one every 2000 ms: three in 6.5 s; slow machines only stretch the gaps.
    EXPECT_GE(ends.size(), 2u);
    EXPECT_LE(ends.size(), 4u);
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_GE(ends[i] - ends[i - 1], 1000) << "line ends " << i - 1 << " and " << i;
}

} // namespace
