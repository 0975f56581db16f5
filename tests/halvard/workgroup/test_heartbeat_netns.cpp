// Adapters and heartbeats between two network namespaces (WorkgroupNetwork.h). The adapter list is
// held against `ip -j`; python3 plays the member.
#include "HeardHeartbeats.h"
#include "WorkgroupNetwork.h"
#include "QtTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "workgroup/Heartbeat.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

using wgtest::kBridge;
using wgtest::kMemberPort;
using wgtest::run;
using WorkgroupNetwork = wgtest::WorkgroupNetwork;

// mac and index are both zero on a record that is not the first of its interface, or whose link is
// not Ethernet.
struct ExpectedAdapter {
    std::string name;
    std::string addressText;
    u64 mac;
    u32 index;
};

// Parses the short form that ip prints and writes it out again with the project's own formatter,
// so fe80::1 becomes fe80:0000:0000:0000:0000:0000:0000:0001. Text that does not parse gives "?",
// which matches no address and so fails the comparison.
std::string fullText(const std::string& shortened)
{
    u8 bytes[16] = {};
    if (inet_pton(AF_INET6, shortened.c_str(), bytes) != 1)
        return "?";
    return fullAddressText(bytes).toStdString();
}

// What `ip -j` says the adapter list must be: every link-local address but loopback's in
// interface order, the MAC and index of an Ethernet link on the first record of its interface.
std::vector<ExpectedAdapter> adaptersByIp(std::string& why)
{
    std::string addresses;
    std::string links;
    std::string lines;
    std::string macs;
    // Each jq call reads the output of the ip call before it, so the order matters. The first
    // failure skips the rest and returns an empty list, which the caller reports together with
    // why.
    if (!run({"ip", "-j", "-6", "addr", "show", "scope", "link"}, why, &addresses) ||
        !run({"jq", "-r",
              ".[] | select(.ifname != \"lo\") | .ifindex as $i | .ifname as $n | .addr_info[] | "
              "select(.family == \"inet6\" and .scope == \"link\") | \"\\($i) \\($n) \\(.local)\""},
             why, &lines, addresses) ||
        !run({"ip", "-j", "link"}, why, &links) ||
        !run({"jq", "-r", ".[] | select(.link_type == \"ether\") | \"\\(.ifname) \\(.address)\""}, why, &macs, links))
        return {};
    std::map<std::string, u64> macOf;
    std::istringstream macLines(macs);
    std::string name;
    std::string mac;
    // Each hex digit shifts the value by four bits and colons are skipped, so 02:48:57:00:00:00
    // becomes 0x024857000000.
    while (macLines >> name >> mac) {
        u64 value = 0;
        for (char c : mac) {
            if (c != ':')
                value = (value << 4) | static_cast<u64>(std::stoul(std::string(1, c), nullptr, 16));
        }
        macOf[name] = value;
    }
    std::vector<ExpectedAdapter> expected;
    std::istringstream addressLines(lines);
    u32 index = 0;
    std::string address;
    while (addressLines >> index >> name >> address) {
        // An interface with two link-local addresses yields two records, and only the one reported
        // first carries the MAC and index. The search covers the records collected so far, so it
        // has to come before push_back.
        const bool first = std::none_of(expected.begin(), expected.end(),
                                        [&](const ExpectedAdapter& item) { return item.name == name; });
        // count does not insert, so a link without an Ethernet address stays absent from the map.
        const bool ether = macOf.count(name) != 0;
        expected.push_back({name, fullText(address), first && ether ? macOf[name] : 0, first && ether ? index : 0});
    }
    return expected;
}

TEST_F(WorkgroupNetwork, TheAdapterListIsWhatIpReports)
{
    std::string why;
    const std::vector<ExpectedAdapter> expected = adaptersByIp(why);
    // Two empty lists would compare equal, so a failed ip or jq must stop the test here.
    ASSERT_FALSE(expected.empty()) << why;
    NetworkAdapterInfo adapters;
    // The loop indexes both lists by position, which needs equal sizes and also checks the order.
    ASSERT_EQ(adapters.getNumOfAdapter(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const NetworkAdapterInfo::AdapterData* record = adapters.getAdapterData(static_cast<int>(i));
        EXPECT_EQ(record->name, expected[i].name);
        EXPECT_EQ(record->addressText, expected[i].addressText);
        EXPECT_EQ(record->macAddress, expected[i].mac) << record->name;
        EXPECT_EQ(record->interfaceIndex, expected[i].index) << record->name;
    }
    EXPECT_EQ(adapters.getCurrentInterfaceName(), L"hvwgbr");
    EXPECT_TRUE(adapters.init());
    // Looks up a record by MAC, with the cast fixing the argument type to u64. The MAC worked out
    // from that record's link-local address must then be the one it was found by.
    const int veth = adapters.getAdapterDataIndex(static_cast<u64>(0x024857000000ull));
    ASSERT_GE(veth, 0);
    EXPECT_EQ(NetworkAdapterInfo::IPAdrsToMacAdr(adapters.getAdapterData(veth)->linkLocalAddress), 0x024857000000ull);
}

TEST_F(WorkgroupNetwork, HeartbeatsFromTheLinkAreDecodedAndOthersDropped)
{
    NetworkAdapterInfo adapters;
    // Declared ahead of the receiver, which holds a pointer to it, so that it is destroyed later.
    wgtest::HeartbeatRecordingDocument document;
    const std::string script = std::string(HALVARD_SOURCE_DIR) + "/tests/peers/workgroup/heartbeat_member.py";
    {
        Heartbeat receiver(&document);
        // The receiver binds and joins on its own thread: probe until it hears.
        bool heard = false;
        // Up to 50 probes with 200 ms of listening after each, about ten seconds of waiting in
        // all. A probe sent before the receiver has joined is simply lost.
        for (int attempt = 0; attempt < 50 && !heard; ++attempt) {
            testsupport::runProcess(m_member.inside({testsupport::python3(), script, "probe", kMemberPort}), {}, 10000);
            heard = qttest::spinUntil([&] { return !document.heard().empty(); }, 200);
        }
        ASSERT_TRUE(heard);
        // Counted so that the wait below cannot be met by probes alone.
        const size_t probes = document.heard().size();
        const testsupport::ProcessResult sent =
            testsupport::runProcess(m_member.inside({testsupport::python3(), script, "all", kMemberPort}), {}, 10000);
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
        // The heartbeat marked 7 comes after the ones to be dropped. Once it has arrived, the
        // absence of 5 and 6 means that they were refused and are not merely late.
        ASSERT_TRUE(qttest::spinUntil(
            [&] {
                const auto all = document.heard();
                return all.size() > probes && (all.back().deviceId & 0xFF) == 7;
            },
            5000));
    }
    // Taken after the inner scope has ended the receiver, so nothing more is recorded while the
    // list is examined.
    std::vector<wgtest::HeardHeartbeat> heard = document.heard();
    // Probes have the device id 1 exactly. The first real heartbeat also ends in 1 but has a MAC
    // in its upper bytes, so it stays.
    heard.erase(std::remove_if(heard.begin(), heard.end(),
                               [](const wgtest::HeardHeartbeat& item) { return item.deviceId == 1; }),
                heard.end());
    std::vector<int> marks;
    for (const auto& item : heard)
        marks.push_back(static_cast<int>(item.deviceId & 0xFF));
    // 5 (a global sender) and 6 (IPv4) are dropped; the empty datagram did not end reception.
    ASSERT_EQ(marks, (std::vector<int>{1, 2, 3, 4, 7}));

    // The comparison of the marks has proved that there are five entries, which makes the fixed
    // indexes 0 to 3 valid.
    const wgtest::HeardHeartbeat& full = heard[0];
    EXPECT_EQ(full.modelCode, 82);
    EXPECT_EQ(full.protocolVersion, 0x0102);
    EXPECT_EQ(full.auxWord1, 0xA1A2);
    EXPECT_EQ(full.auxLong, 0xB1B2B3B4u);
    EXPECT_EQ(full.macAddress, 0x021122334455ull);
    EXPECT_EQ(full.workgroupId, 0x0000AABBCCDDEEFFull);
    EXPECT_EQ(full.asciiName, QStringLiteral("SIO800"));
    EXPECT_EQ(full.nickname, QStringLiteral("K001-Velkor"));
    EXPECT_EQ(full.status, 0x8003);
    EXPECT_EQ(full.tcpPort, 49999);
    EXPECT_EQ(full.auxWord2, 0xC1C2);
    EXPECT_EQ(full.auxByte, 0xD1);
    EXPECT_EQ(full.auxWord3, 0xE1E2);
    EXPECT_EQ(full.auxId, 0x1122334455667788ull);
    ASSERT_EQ(full.remote.size(), 2u);
    EXPECT_EQ(full.remote[1].sessionStatus, 3);
    EXPECT_EQ(full.remote[1].peerId, 0xBu);
    ASSERT_EQ(full.monitor.size(), 1u);
    EXPECT_EQ(full.monitor[0].sessionInfo, 6);
    EXPECT_EQ(full.monitor[0].peerId, 0xCu);
    // The scope is the index of the local interface that the datagram came in on, so it is looked
    // up at run time.
    EXPECT_EQ(full.scopeId, static_cast<u32>(if_nametoindex("hvwg0")));
    const int veth = adapters.getAdapterDataIndex(static_cast<u64>(0x024857000000ull));
    ASSERT_GE(veth, 0);
    // The member's link-local address, unshortened.
    u8 memberAddress[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x48, 0x57, 0xff, 0xfe, 0x00, 0x00, 0x01};
    EXPECT_EQ(full.sourceAddress, fullAddressText(memberAddress));

    EXPECT_TRUE(heard[1].remote.empty());
    EXPECT_TRUE(heard[1].monitor.empty());
    ASSERT_EQ(heard[2].remote.size(), 1u);
    EXPECT_EQ(heard[2].remote[0].peerId, 0xAu);
    EXPECT_EQ(heard[3].asciiName, QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(heard[3].nickname, QString(32, QLatin1Char('n')));
}

// A member beating through others' traffic (a hundred datagrams before each of its heartbeats:
// rubbish, empty datagrams and a stranger's heartbeats) stays in the found list. The document is
// ticked three times for every beat the member sent, so it would expire after ten beats none of
// which had been heard.
TEST_F(WorkgroupNetwork, MemberBeatingThroughOthersTrafficIsNeverExpired)
{
    const u64 member = 0x0211223344550010ull;
    // 25 beats at three ticks each make 75 ticks, well beyond the 30 that would expire a member
    // not heard at all.
    const int beats = 25;
    const int ticksPerBeat = 3;
    wgtest::HeartbeatRecordingDocument document;
    const std::string script = std::string(HALVARD_SOURCE_DIR) + "/tests/peers/workgroup/heartbeat_member.py";
    const auto listed = [&] {
        const std::vector<WorkgroupMember> found = document.memberList(true);
        return std::any_of(found.begin(), found.end(),
                           [&](const WorkgroupMember& item) { return item.deviceId == member; });
    };
    // The member numbers its beats in auxLong, so the highest value seen tells how far the
    // receiver has got. It is 0 when nothing from this member has been recorded.
    const auto lastBeatHeard = [&] {
        u32 last = 0;
        for (const wgtest::HeardHeartbeat& item : document.heard()) {
            if (item.deviceId == member)
                last = std::max(last, item.auxLong);
        }
        return last;
    };
    // The objects are destroyed in reverse order: first the flooding process, then the receiver,
    // then the document it reports to.
    Heartbeat receiver(&document);
    testsupport::BackgroundProcess flood(
        m_member.inside({testsupport::python3(), script, "flood", kMemberPort, std::to_string(beats), "100"}));
    ASSERT_TRUE(flood.waitForOutput("ready", 10000));
    // The receiver binds and joins on its own thread: a heartbeat may come before.
    for (int attempt = 0; attempt < 50 && !listed(); ++attempt) {
        // The member is prompted again until it is listed, as a heartbeat sent too early is lost.
        ASSERT_TRUE(flood.write("hello\n"));
        qttest::spinUntil(listed, 200);
    }
    ASSERT_TRUE(listed());
    // Must wait until the member is listed, because the loop below also ends as soon as it is not.
    ASSERT_TRUE(flood.write("go\n"));

    int sent = 0;
    std::string output;
    bool done = false;
    const bool ended = qttest::spinUntil(
        [&] {
            // A read may end in the middle of a line, so the text is collected and only complete
            // lines are taken out. From "beat 1\nbea" the first line is handled and "bea" waits
            // for the rest.
            output += flood.readAvailable();
            size_t line = 0;
            while ((line = output.find('\n')) != std::string::npos) {
                const std::string text = output.substr(0, line);
                output.erase(0, line + 1);
                if (text == "done") {
                    done = true;
                } else if (text.rfind("beat ", 0) == 0) {
                    ++sent;
                    // Time is driven by the beats sent and not by a clock, so a slow machine does
                    // not expire the member by itself. The receiver may lag by some beats, as long
                    // as one gets through before the ticks run out.
                    for (int i = 0; i < ticksPerBeat; ++i)
                        document.heartbeatReceiveTimeout();
                    EXPECT_TRUE(listed()) << "expired after beat " << sent << ", last heard " << lastBeatHeard();
                }
            }
            // Stops early on expiry, so the assertions below report the beat at which it happened
            // instead of waiting for the timeout.
            return done || !listed();
        },
        30000);
    ASSERT_TRUE(ended) << "the member sent " << sent << " beats";
    ASSERT_TRUE(listed()) << "expired after beat " << sent << ", last heard " << lastBeatHeard();
    EXPECT_EQ(sent, beats);
    // The last beats may still be queued behind other traffic when "done" is read, so the receiver
    // is given time to reach number 25.
    EXPECT_TRUE(qttest::spinUntil([&] { return lastBeatHeard() == static_cast<u32>(beats); }, 10000))
        << "last heard " << lastBeatHeard();
}

} // namespace
