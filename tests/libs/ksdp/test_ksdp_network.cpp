// The Ksdp service on loopback inside a network namespace of its own: an active line on
// 127.0.0.1/8 announcing to 127.255.255.255, and peers at 127.0.0.2 (the python host of
// ksdp_peer.py, or plain sockets) that answer, stay silent or send rubbish.
#include "KsdpTestKit.h"
#include "ManualClock.h"

#include "KLIB/oswrap_timer.h"
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "TestPaths.h"
#include "UdpPeer.h"
#include "ksdp/ksdp_internal.h"
#include "ksdp/ksdp_packet.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

using namespace ksdptest;
using testsupport::BackgroundProcess;
using testsupport::SteppedClock;
using testsupport::UdpPeer;

namespace {
long long toMs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

class KsdpNetwork : public KsdpServiceTest {
protected:
    void setUpActiveLine() { ASSERT_EQ(ksdp_setup(&active_.record, 1), KSDP_OK); }

    // Starts the python peer and waits until it listens.
    void startPeer(int answers, const std::string& payloadHex = "")
    {
        peer_.reset(new BackgroundProcess(peerCommand(answers, payloadHex)));
        output_.reset(new PeerOutput(*peer_));
        ASSERT_EQ(output_->waitFor("ready", 1, 30000).size(), 1u) << "python peer did not start";
    }

    int hostCount()
    {
        int count = -1;
        EXPECT_EQ(ksdp_getNumOfHost(&count), KSDP_OK);
        return count - 1;
    }

    LineSetup active_{true};
    std::unique_ptr<BackgroundProcess> peer_;
    std::unique_ptr<PeerOutput> output_;
};

// Present hosts whose last packet came at or after the millisecond count since.
u32 hostsHeardSince(u32 since)
{
    KsdpService& service = ksdp_service();
    OswrapSemaphoreHold lock(service.mainSem.load());
    u32 heard = 0;
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = service.hosts.entry(i);
        if (entry.present && static_cast<s32>(entry.timer.start - since) >= 0)
            ++heard;
    }
    return heard;
}
} // namespace

// A full table's worth of racks answers every announcement within a millisecond. Each
// announcement's answers must all be heard: twelve announcements 5 s apart on the service's
// clock (stepped, not waited for), so a rack whose answer went missing once has been silent for
// 10 s at the next step and is reported lost.
TEST_F(KsdpNetwork, HundredTwentyRacksAnsweringAtOnceAreAllHeardAndNeverLost)
{
    const u32 racks = 120;
    BackgroundProcess burst({testsupport::python3(), testsupport::sourcePath("tests/libs/ksdp/ksdp_rack_burst.py"),
                             "--racks", std::to_string(racks)});
    PeerOutput output(burst);
    ASSERT_EQ(output.waitFor("ready", 1, 30000).size(), 1u) << "python racks did not start";
    SteppedClock clock;
    setUpActiveLine();
    const size_t rounds = 13;
    // Announcements answered so far. On a loaded machine the service's own timer may announce
    // once more between two steps; each step must bring at least one.
    size_t seen = 0;
    for (size_t round = 1; round <= rounds; ++round) {
        if (round > 1)
            clock.step(5000);
        u32 since = 0;
        oswrap_Get1msCount(&since);
        const auto answered = output.waitFor("answered", seen + 1, 10000);
        ASSERT_GT(answered.size(), seen) << "no announcement for round " << round;
        seen = answered.size();
        ASSERT_EQ(answered.back()[2], std::to_string(racks));
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (hostsHeardSince(since) < racks && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(hostsHeardSince(since), racks)
            << "answers lost in round " << round << " (burst took " << answered.back()[3] << " us)";
    }
    std::set<std::string> found;
    int lost = 0;
    for (const HostEvent& e : HostEvents::instance().events()) {
        if (e.event == KSDP_HOST_PRESENT)
            found.insert(addressText(e.host.address));
        else
            ++lost;
    }
    EXPECT_EQ(found.size(), racks);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(hostCount(), static_cast<int>(racks));
    burst.closeInput();
}

TEST_F(KsdpNetwork, ActiveLineAnnouncesToTheSubnetBroadcastEveryInterval)
{
    startPeer(0);
    active_.record.group = address("239.192.0.64");
    setUpActiveLine();
    EXPECT_EQ(active_.record.group.addr[0], 0) << "the first setup's group is cleared in the caller's record";

    // A slow look may find a further announcement already.
    const auto packets = output_->waitFor("packet", 3, 15000);
    ASSERT_GE(packets.size(), 3u);
    for (const auto& line : packets) {
        EXPECT_EQ(line[2], "127.0.0.1");
        EXPECT_EQ(line[3], std::to_string(kPort));
        const std::vector<u8> p = fromHex(line[4]);
        ASSERT_EQ(p.size(), 33u + 8 + 3);
        EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "KSDP");
        EXPECT_EQ(p[5], p.size() - 6);
        EXPECT_EQ(p[6], KSDP_FLAGS_ACTIVE);
        EXPECT_EQ(p[7], 4);
        EXPECT_EQ(std::vector<u8>(p.begin() + 8, p.begin() + 12), (std::vector<u8>{127, 0, 0, 1}));
        EXPECT_EQ(p[29], 0x01);
        EXPECT_EQ(std::string(p.begin() + 31, p.begin() + 39), kServiceName);
        EXPECT_EQ(std::vector<u8>(p.end() - 3, p.end()), active_.payload);
    }
    // The peer stamps a packet when it reads it, so a late read shortens the following gap; the
    // line's task only ever announces late. Bounds that tell 3000 ms from 1000 ms or 6000 ms and
    // leave a loaded, sanitized run seconds of slack.
    for (size_t i = 1; i < packets.size(); ++i) {
        const long long gap = std::stoll(packets[i][1]) - std::stoll(packets[i - 1][1]);
        EXPECT_GE(gap, 2500) << "announcement " << i;
        EXPECT_LE(gap, 5500) << "announcement " << i;
    }
}

TEST_F(KsdpNetwork, UnicastAnswerMakesAHostAppearAndSilenceLosesItAfterSixSeconds)
{
    startPeer(1, "0102");
    setUpActiveLine();
    const auto answered = output_->waitFor("answered", 1, 5000);
    ASSERT_EQ(answered.size(), 1u);

    HostEvent present;
    ASSERT_TRUE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 5000, &present));
    EXPECT_EQ(present.host.flags, KSDP_FLAGS_PASSIVE);
    EXPECT_EQ(std::string(present.host.name, present.host.name + present.host.nameLength), kServiceName);
    EXPECT_EQ(present.host.payloadLength, 2);
    EXPECT_EQ(present.host.payload[1], 0x02);
    EXPECT_EQ(addressText(present.host.senderAddress), "127.0.0.2");
    EXPECT_EQ(addressText(present.host.localAddress), "127.0.0.1");
    EXPECT_EQ(hostCount(), 1);
    _KSDP_HOST_INFO info;
    ASSERT_EQ(ksdp_getHostInfo(0, &info), KSDP_OK);
    EXPECT_EQ(addressText(info.address), "127.0.0.2");
    EXPECT_EQ(ksdp_getHostInfo(1, &info), KSDP_E_PARAM);

    // The peer stamps its answer after sending it, so the line may have heard it a little earlier
    // than the stamp; losing the host is only ever late. Bounds that tell a 6000 ms lifetime from
    // a shorter one or from 20 s, with seconds of slack for a loaded, sanitized run.
    const long long lifetimeMs = 6000;
    HostEvent lost;
    ASSERT_TRUE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_LOST, 15000, &lost));
    const long long silentFor = toMs(lost.at) - std::stoll(answered[0][1]);
    EXPECT_GE(silentFor, lifetimeMs - 500);
    EXPECT_LE(silentFor, lifetimeMs + 4000);
    EXPECT_EQ(hostCount(), 0);
    int presentEvents = 0;
    for (const HostEvent& e : HostEvents::instance().events())
        presentEvents += e.event == KSDP_HOST_PRESENT ? 1 : 0;
    EXPECT_EQ(presentEvents, 1);
}

TEST_F(KsdpNetwork, MalformedDatagramsAreDroppedWithoutResettingTheLine)
{
    startPeer(0);
    setUpActiveLine();
    ASSERT_EQ(output_->waitFor("packet", 1, 5000).size(), 1u);

    UdpPeer rogue("127.0.0.2");
    ASSERT_TRUE(rogue.ok());
    std::string wrongLength = answerPacket();
    wrongLength[5] = static_cast<char>(wrongLength[5] + 1);
    std::string namePastEnd = answerPacket("abcdef");
    namePastEnd.resize(34);
    namePastEnd[5] = 28;
    ASSERT_TRUE(rogue.sendTo("127.0.0.1", kPort, wrongLength));
    ASSERT_TRUE(rogue.sendTo("127.0.0.1", kPort, namePastEnd));
    ASSERT_TRUE(rogue.sendTo("127.0.0.1", kPort, std::string(1500, 'K')));
    ASSERT_TRUE(rogue.sendTo("127.0.0.1", kPort, std::string(33, '\0')));

    // A reset line would make a new socket and announce at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(output_->waitFor("packet", 2, 0).size(), 1u) << "the line announced again: it was reset";
    EXPECT_EQ(hostCount(), 0);

    // The socket still hears what follows.
    ASSERT_TRUE(rogue.sendTo("127.0.0.1", kPort, answerPacket()));
    EXPECT_TRUE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 3000));
}

TEST_F(KsdpNetwork, BroadcastsOfOtherHostsAreNotHeardOnlyUnicast)
{
    setUpActiveLine();
    UdpPeer other("127.0.0.2", kPort);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.enableBroadcast());
    ASSERT_TRUE(other.sendTo("127.255.255.255", kPort, answerPacket()));
    EXPECT_FALSE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 700));
    ASSERT_TRUE(other.sendTo("127.0.0.1", kPort, answerPacket()));
    EXPECT_TRUE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 3000));
}

TEST_F(KsdpNetwork, DatagramsFromTheLinesOwnAddressAreIgnored)
{
    setUpActiveLine();
    UdpPeer self("127.0.0.1");
    ASSERT_TRUE(self.sendTo("127.0.0.1", kPort, answerPacket()));
    EXPECT_FALSE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 700));
    EXPECT_EQ(hostCount(), 0);
}

TEST_F(KsdpNetwork, PassiveLineAnswersTheSenderByUnicast)
{
    const u16 passivePort = kPort + 2;
    LineSetup passive(false, passivePort);
    _T_KSDP_NETWORK_SETUP_PROPERTY setups[2] = {active_.record, passive.record};
    ASSERT_EQ(ksdp_setup(setups, 2), KSDP_OK);

    UdpPeer asker("127.0.0.2");
    const std::string question = answerPacket("asker");
    std::string answer;
    std::string from;
    u16 fromPort = 0;
    // The line's socket appears with the task's next periodic step: asked again until then.
    ASSERT_TRUE(asker.ask("127.0.0.1", passivePort, question, &answer, &from, &fromPort, 250));
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, passivePort);
    _KSDP_HOST_INFO host;
    ASSERT_EQ(ksdp_parsePacket(reinterpret_cast<const u8*>(answer.data()), static_cast<u32>(answer.size()), &host),
              KSDP_OK);
    EXPECT_EQ(host.flags, KSDP_FLAGS_PASSIVE);
    EXPECT_EQ(addressText(host.address), "127.0.0.1");
    EXPECT_EQ(std::string(host.name, host.name + host.nameLength), kServiceName);
    EXPECT_TRUE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 3000));
}

TEST_F(KsdpNetwork, NewIntervalTakesEffectFromTheNextAnnouncement)
{
    startPeer(0);
    setUpActiveLine();
    ASSERT_EQ(output_->waitFor("packet", 1, 5000).size(), 1u);
    EXPECT_EQ(ksdp_changeTime(0, 99, 10), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_changeTime(0, 0x10000001, 0x100000), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_changeTime(0, 2000, 1), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_changeTime(2, 500, 10), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_changeTime(1, 500, 10), KSDP_E_STATE);
    ASSERT_EQ(ksdp_changeTime(0, 500, 10), KSDP_OK);
    // Announcements now come every half second: a slow look may find a fifth already.
    const auto packets = output_->waitFor("packet", 4, 12000);
    ASSERT_GE(packets.size(), 4u);
    const long long gap = std::stoll(packets[3][1]) - std::stoll(packets[2][1]);
    EXPECT_LT(gap, 1500);
    // The packet itself is the same.
    EXPECT_EQ(packets[3][4], packets[0][4]);
}

TEST_F(KsdpNetwork, ClearClosesTheLineAndForgetsHostsWithoutLostEvents)
{
    setUpActiveLine();
    UdpPeer other("127.0.0.2");
    ASSERT_TRUE(sendUntilHeard(other, answerPacket()));
    ASSERT_EQ(ksdp_clear(), KSDP_OK);
    EXPECT_EQ(ksdp_clear(), KSDP_E_STATE);
    ASSERT_EQ(setupOnceCleared(&active_.record), KSDP_OK);
    EXPECT_EQ(hostCount(), 0);
    EXPECT_FALSE(HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_LOST, 300));
    // The line opens its port again and hears the host anew.
    const size_t before = HostEvents::instance().events().size();
    bool heardAgain = false;
    for (int attempt = 0; attempt < 20 && !heardAgain; ++attempt) {
        other.sendTo("127.0.0.1", kPort, answerPacket());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        heardAgain = HostEvents::instance().events().size() > before;
    }
    EXPECT_TRUE(heardAgain);
}

namespace {
std::string g_printed;

__attribute__((format(printf, 1, 2))) int printInto(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_printed += text;
    return n;
}
} // namespace

TEST_F(KsdpNetwork, DebugPrintsListHostsAndLines)
{
    setUpActiveLine();
    UdpPeer other("127.0.0.2");
    ASSERT_TRUE(sendUntilHeard(other, answerPacket()));
    g_printed.clear();
    EXPECT_EQ(ksdp_debugPrintHostList(printInto), KSDP_OK);
    EXPECT_EQ(g_printed, " 0:(O) [ SERVICE:        _kpa-scp, CPU IP:127.0.0.2           , "
                         "COM IP:127.0.0.2           , ]\n");
    g_printed.clear();
    EXPECT_EQ(ksdp_debugPrintStatus(printInto), KSDP_OK);
    EXPECT_EQ(g_printed, "[\n< 0:IP:127.0.0.1, ]\n");
}
