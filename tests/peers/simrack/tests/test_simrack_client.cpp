// The control-protocol client of the application against the simulated rack: negotiation,
// association, notifications of the rack's own changes and meter lines reach the client's tables.
#include "SimRackFixture.h"

#include "peers/simrack/SimRackText.h"
#include "scp/client/IScpClient.h"
#include "scp/client/ScpClient.h"
#include "vcom/VComTcpClientSocket.h"
#include "ScpSequenceFakes.h"
#include "VComWakeupLatch.h"
#include "WaitUntil.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace simracktest {
namespace {

using SCP::ScpSequenceItem;

using Wakeup = testsupport::VComWakeupLatch;

// The client's side of a Tarn rack, reduced to what the test looks at: two addresses and every
// value that arrives.
class ClientParameters : public SCP::ScpParameter {
public:
    // The position is the index: 0 is the gain and 1 the mute, as the association items below use
    // them.
    const std::vector<std::string> addresses{"IO:Current/InCh/HAGain", "IO:Current/Dev/MuteOn"};
    std::map<std::pair<u32, u32>, s32> values; // (index, x) -> value

    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override
    {
        for (u32 i = 0; i < addresses.size(); ++i) {
            // Compared without regard to case; index stays untouched when nothing matches.
            if (simrack::lowerCase(addresses[i]) == simrack::lowerCase(simrack::asciiText(address))) {
                index = i;
                return 0;
            }
        }
        return 0x80000005;
    }
    u32 getAddress(SCP::KString& out, u32 index) override
    {
        if (index >= addresses.size())
            return 0x80000005;
        simrack::assignText(out, addresses[index]);
        return 0;
    }
    u32 setValue(u8, u32 index, u32 x, u32, const KVariant& value) override
    {
        // A repeated report overwrites its entry, so the map's size counts distinct pairs of index
        // and x, not reports.
        values[{index, x}] = value.toInt32();
        return 0;
    }
};

// Collects device information and status in one map keyed by tag, so a test can look up either
// kind in the same way.
class ClientDevice : public SCP::ScpDeviceReporter {
public:
    // Mutable because the interface declares the report methods const.
    mutable std::map<std::string, std::string> items;
    u32 reportDeviceInfo(u8, const SCP::KString& value, const SCP::KString& tag) const override
    {
        items[simrack::asciiText(tag)] = simrack::asciiText(value);
        return 0;
    }
    u32 reportDeviceStatus(u8, const SCP::KString& value, const SCP::KString& tag) const override
    {
        items[simrack::asciiText(tag)] = simrack::asciiText(value);
        return 0;
    }
};

// Knows a single meter address, at index 0, and keeps only the latest report of its levels.
class ClientMeters : public SCP::ScpMeterReporter {
public:
    mutable std::vector<u8> last;
    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override
    {
        if (simrack::lowerCase(simrack::asciiText(address)) != "io:current/dev/inputlevel")
            return 0x80000005;
        index = 0;
        return 0;
    }
    u32 getAddress(SCP::KString& out, u32 index) override
    {
        if (index != 0)
            return 0x80000005;
        simrack::assignText(out, "IO:Current/Dev/InputLevel");
        return 0;
    }
    u32 getAddressNum() override { return 1; }
    u32 reportMeters(u8, const u8* bytes, u32 count, u32) const override
    {
        // Replaces the previous report, so last stays empty until the first levels arrive, which
        // is what the test waits for.
        last.assign(bytes, bytes + count);
        return 0;
    }
};

// These ten, two status tags and one keep-alive make the 13 negotiation requests that the test
// counts in the rack's log.
const char* const kInformationTags[] = {"protocolver", "paramsetver", "version",    "productname", "manufacturer",
                                        "category",    "deviceid",    "devicename", "inputport",   "outputport"};

// Joins the real client and socket to the fakes above. Callbacks and timer ticks reach the client
// through pump(), so a test has to pump for whatever it waits for.
class ClientAgainstRack : public RackTest {
protected:
    void SetUp() override
    {
        // The rack has to listen before a test connects to it.
        RackTest::SetUp();
        m_socket.reset(new VCOM::VComTcpClientSocket());
        ASSERT_EQ(m_socket->start(0, m_wakeup), 0u);
        m_client = SCP::createScpClient(0);
        ASSERT_NE(m_client, nullptr);
        ASSERT_EQ(m_client->initialize(nullptr, *m_socket, &m_observer, m_device, m_parameters, m_meters), 0u);
    }
    void TearDown() override
    {
        if (m_client != nullptr)
            (void)m_client->stop(); // a test may have stopped it already
        if (m_socket) {
            (void)m_socket->disconnect(); // tear-down: the rack may have closed it first
            // The condition never holds, so this runs for the full 200 ms and lets the client
            // handle what the disconnect brings.
            pump(200, [] { return false; });
            (void)m_socket->stop(); // tear-down: nothing is left to report to
            m_socket.reset();
        }
        // Comes after the socket is gone, so no callback can be run for a destroyed client.
        SCP::destroyScpClient(m_client);
        RackTest::TearDown();
    }

    // The connection thread's loop, for at most ms or until done holds.
    bool pump(int ms, const std::function<bool()>& done)
    {
        return testsupport::waitUntil(done, ms, [this] {
            m_wakeup.wait(20);
            // Closed sockets answer VCOM_E_STATE: done() decides.
            (void)m_socket->runCallback(*m_client);
            (void)m_client->onTimer(); // ticked as the owner would; its status is not under test here
        });
    }

    bool connect()
    {
        const VCOM::VComSocketAddress loopback(NETC_AF_INET, "127.0.0.1");
        // Only the top bit marks a failure here. Any other status means the attempt is under way,
        // and isConnected() decides whether it succeeded.
        if ((m_socket->connect(loopback, loopback, kScpPort) & 0x80000000u) != 0)
            return false;
        return pump(5000, [this] { return m_socket->isConnected(); });
    }

    // Declared ahead of m_socket, as are the fakes, so that they outlive it: members are destroyed
    // in reverse order.
    Wakeup m_wakeup;
    testsupport::RecordingObserver m_observer;
    ClientParameters m_parameters;
    ClientDevice m_device;
    ClientMeters m_meters;
    std::unique_ptr<VCOM::VComTcpClientSocket> m_socket;
    // Not owned by a smart pointer; TearDown hands it back through destroyScpClient.
    SCP::IScpClient* m_client = nullptr;
};

// Follows one session through its stages: 13 negotiation requests, 33 reads for the association,
// then a value and a meter level changed on the rack's side. Each stage is awaited with pump()
// before its results are checked.
TEST_F(ClientAgainstRack, NegotiatesAssociatesAndFollowsTheRack)
{
    testsupport::ListSequence negotiation;
    for (const char* tag : {"runmode", "error"}) {
        ScpSequenceItem item;
        item.setTexts(ScpSequenceItem::DEVSTATUS, tag, nullptr);
        negotiation.items.push_back(item);
    }
    for (const char* tag : kInformationTags) {
        ScpSequenceItem item;
        item.setTexts(ScpSequenceItem::DEVINFO, tag, nullptr);
        negotiation.items.push_back(item);
    }
    ScpSequenceItem keepAlive;
    keepAlive.setTexts(ScpSequenceItem::SCPMODE, "keepalive", "10000");
    negotiation.items.push_back(keepAlive);
    // The client gets its sequence before the connection exists; the requests can go out only once
    // connect() has succeeded.
    ASSERT_EQ(m_client->start(&negotiation), 0u);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump(10000, [this] { return m_observer.negotiated > 0; }));
    EXPECT_EQ(m_device.items["runmode"], "normal");
    EXPECT_EQ(m_device.items["error"], "nothing");
    EXPECT_EQ(m_device.items["productname"], "Tarn-A");
    EXPECT_EQ(m_device.items["manufacturer"], "Velkor");

    testsupport::ListSequence association;
    // One item for each of the 32 channels of parameter 0, with x as the channel.
    for (u32 x = 0; x < 32; ++x) {
        ScpSequenceItem item;
        item.setNumbers(ScpSequenceItem::PARAMETER, 0, x, 0);
        association.items.push_back(item);
    }
    ScpSequenceItem mute;
    mute.setNumbers(ScpSequenceItem::PARAMETER, 1, 0, 0);
    association.items.push_back(mute);
    ASSERT_EQ(m_client->associate(true, &association), 0u);
    ASSERT_TRUE(pump(10000, [this] { return m_observer.associated > 0; }));
    // 32 gains and one mute; fewer would mean that an answer was lost or stored under the wrong
    // key.
    EXPECT_EQ(m_parameters.values.size(), 33u);
    // The last channel still has the gain the rack starts with. The extra parentheses keep the
    // macro from splitting its arguments at the comma in the braces.
    EXPECT_EQ((m_parameters.values[{0, 31}]), -6);

    const std::vector<simrack::ReceivedLine> log = rack->received();
    // The log must hold each request once and nothing else. Negotiation fills entries 0 to 12,
    // with the keep-alive last, so entry 13 is the first read of the association.
    ASSERT_EQ(log.size(), 13u + 33u);
    EXPECT_EQ(log[0].text, "devstatus runmode");
    EXPECT_EQ(log[12].text, "scpmode keepalive 10000");
    EXPECT_EQ(log[13].text, "get IO:Current/InCh/HAGain 0 0");

    ASSERT_TRUE(rack->setNumber("IO:Current/InCh/HAGain", 7, 24));
    // The client sends no request for this value: it arrives by the rack's own notification.
    // Channel 7 was read before as part of the association, so the wait is for the change to 24.
    EXPECT_TRUE(pump(5000, [this] { return m_parameters.values[{0, 7}] == 24; }));

    // Only one level is given, yet the report checked below carries 32 bytes, with this level in
    // the first.
    ASSERT_TRUE(rack->setMeterLevels("IO:Current/Dev/InputLevel", {0x55}));
    ASSERT_EQ(m_client->sendMTRSTART(0, 40), 0u);
    EXPECT_TRUE(pump(5000, [this] { return !m_meters.last.empty(); }));
    ASSERT_EQ(m_meters.last.size(), 32u);
    EXPECT_EQ(m_meters.last[0], 0x55);
}

} // namespace
} // namespace simracktest
