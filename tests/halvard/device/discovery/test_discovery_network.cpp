// Discovery between two network namespaces joined by a veth pair: racks that answer our
// announcements appear in the registry, a rack whose answers claim another address never does,
// and a rack that falls silent is reported lost about 15 to 16 s later (the discovery library
// forgets it after 6 s, the registry drops it on its tenth tick after that).
// Before any Qt header: the socket layer names a field "slots".
#include "vsock/vsock_wrapped.h"

#include "DeviceTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "OSWRAP/oswrap.h"
#include "device/discovery/KsdpHDiscovery.h"
#include "device/netif/NetworkInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <unistd.h>

namespace {

typedef std::chrono::steady_clock Clock;

const char kOurAddress[] = "10.77.0.1";
const char kRackAddress[] = "10.77.0.2";
const char kMask[] = "255.255.255.0";

bool run(const std::vector<std::string>& argv, std::string& why)
{
    const testsupport::ProcessResult result = testsupport::runProcess(argv, {}, 10000);
    if (result.exitCode != 0)
        why = argv.front() + " " + argv[1] + " failed: " + result.err;
    return result.exitCode == 0;
}

std::string networkNamespaceOf(pid_t pid)
{
    char link[256] = {};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

// The rack's side lives in a network namespace of its own, held by a process that waits on its
// input; a veth pair joins it to ours. Root of a user namespace (the test's own namespace when
// run without root) may do all of this, so no real root is needed where user namespaces are
// allowed.
class DiscoveryNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!makeRackNamespace(why))
            GTEST_SKIP() << "cannot make a second network namespace with a veth pair here (" << why << ")";
        static const bool layers = [] {
            oswrap_init();
            vsock_wrappedSocketInitModule();
            return true;
        }();
        (void)layers;
        devtest::ensureApplication();
    }

    void TearDown() override
    {
        m_responders.clear();
        // The pair goes with the namespace of its other end.
        m_holder.reset();
    }

    bool makeRackNamespace(std::string& why)
    {
        m_holder =
            std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{"unshare", "--net", "cat"});
        const std::string ours = networkNamespaceOf(getpid());
        if (!devtest::spinUntil(
                [&] {
                    const std::string theirs = networkNamespaceOf(m_holder->pid());
                    return !theirs.empty() && theirs != ours;
                },
                5000)) {
            why = "unshare --net: " + m_holder->readAvailable();
            return false;
        }
        m_pid = std::to_string(m_holder->pid());
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "hvrack0", "type", "veth", "peer", "name", "hvrack1", "netns", m_pid},
            {"ip", "addr", "add", std::string(kOurAddress) + "/24", "dev", "hvrack0"},
            {"ip", "link", "set", "hvrack0", "up"},
            {"nsenter", "-t", m_pid, "-n", "ip", "addr", "add", std::string(kRackAddress) + "/24", "dev", "hvrack1"},
            {"nsenter", "-t", m_pid, "-n", "ip", "link", "set", "hvrack1", "up"},
            {"nsenter", "-t", m_pid, "-n", "ip", "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            if (!run(step, why))
                return false;
        }
        return true;
    }

    testsupport::BackgroundProcess& startResponder(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {
            "nsenter",
            "-t",
            m_pid,
            "-n",
            testsupport::python3(),
            testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
            "--address",
            kRackAddress};
        argv.insert(argv.end(), options.begin(), options.end());
        m_responders.push_back(std::make_unique<testsupport::BackgroundProcess>(argv));
        EXPECT_TRUE(m_responders.back()->waitForOutput("READY", 10000));
        return *m_responders.back();
    }

    std::unique_ptr<testsupport::BackgroundProcess> m_holder;
    std::string m_pid;
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> m_responders;
};

TEST_F(DiscoveryNetwork, AnsweringRackAppearsAndIsLostAfterItFallsSilent)
{
    testsupport::BackgroundProcess& rack = startResponder({"--mac", "00:a0:de:11:22:33", "--unit", "K0003"});
    testsupport::BackgroundProcess& liar =
        startResponder({"--announce", "10.77.0.9", "--mac", "00:a0:de:44:55:66", "--unit", "K0004"});

    QStringList found;
    QStringList lost;
    Clock::time_point lostAt;
    KsdpHDiscovery discovery;
    QObject::connect(&discovery, &KsdpHDiscovery::foundServSignal, [&](QString key) { found.append(key); });
    QObject::connect(&discovery, &KsdpHDiscovery::lostServSignal, [&](QString key) {
        lost.append(key);
        lostAt = Clock::now();
    });

    QString mac;
    for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
        if (info.ipv4 == kOurAddress)
            mac = info.mac;
    }
    ASSERT_FALSE(mac.isEmpty());
    // The library becomes ready on its own task a moment after it starts.
    ASSERT_TRUE(devtest::spinUntil([&] { return discovery.startBrowse(mac, kOurAddress, kMask) == 0; }, 5000));

    const QString key = "K0003-00:a0:de:11:22:33";
    ASSERT_TRUE(devtest::spinUntil([&] { return found.contains(key); }, 10000)) << "the rack never appeared";
    HServInfo info;
    ASSERT_EQ(discovery.getServInfo(key, info), 0);
    EXPECT_EQ(info.ipv4, kRackAddress);
    EXPECT_EQ(info.modelName, "Tarn-A");
    EXPECT_EQ(info.unitId, 3);
    EXPECT_EQ(info.port, 49280);

    // Both have answered by now; the one claiming an address it does not send from is no rack.
    ASSERT_TRUE(liar.waitForOutput("ANSWERED", 10000));
    devtest::spinFor(200);
    EXPECT_EQ(found, QStringList{key});

    // Silence right after an answer.
    rack.readAvailable();
    ASSERT_TRUE(devtest::spinUntil([&] { return rack.waitForOutput("ANSWERED", 10); }, 10000));
    rack.write("stop\n");
    liar.write("stop\n");
    const Clock::time_point silentFrom = Clock::now();
    ASSERT_TRUE(devtest::spinUntil([&] { return lost.contains(key); }, 25000)) << "the rack was never lost";
    const double seconds = std::chrono::duration<double>(lostAt - silentFrom).count();
    EXPECT_GE(seconds, 14.5);
    EXPECT_LE(seconds, 20.0);
    EXPECT_NE(discovery.getServInfo(key, info), 0);

    EXPECT_EQ(discovery.stopBrowse(), 0);
}

} // namespace
