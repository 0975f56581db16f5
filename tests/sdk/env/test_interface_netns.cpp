// The interface list, the change watcher and alias addresses against the kernel, in the test
// program's own network namespace: lo, a veth pair va/vb (va addressed, with a labelled alias), a
// bridge and a macvlan on va, compared with what `ip` reports.
#include "env/zup_interface_list.h"
#include "eventloop/zup_event_loop.h"
#include "platform/zup_profile.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::runProcess;

// Gives an empty string on success and otherwise a message with the command and its error output,
// so callers can compare with "". The message reads the first three words, so argv needs at least
// three.
std::string run(const std::vector<std::string>& argv)
{
    const testsupport::ProcessResult result = runProcess(argv, {}, 10000);
    return result.exitCode == 0 ? std::string() : argv[0] + " " + argv[1] + " " + argv[2] + ": " + result.err;
}

// Up with its carrier, asked of the kernel (sysfs may show another namespace).
bool isRunning(const std::string& name)
{
    // The socket is just a handle for the ioctl and is never bound. A name that does not exist
    // makes the ioctl fail, which reads as not running.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    const bool running = ioctl(s, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
    close(s);
    return running;
}

// Gives up after 5 s and then returns false.
bool waitRunning(const std::string& name)
{
    return testsupport::waitUntil([&name] { return isRunning(name); }, 5000, 10);
}

// What `ip` says of one link (tests/sdk/env/link_report.py).
struct IpLink {
    // Fields are read separated by blanks, so a missing value must be written as a mark; "-"
    // stands for no hardware address and no IPv4 address.
    unsigned index = 0;
    std::string mac;
    int up = 0;
    std::string kind;
    std::string firstIpv4;
};

// Both JSON outputs go to the script as one string, and it answers with one line of six fields per
// link. Reading stops at the first line that does not fit this form, and a later link with the
// same name would replace the earlier one.
std::map<std::string, IpLink> linksFromIp()
{
    const std::string links = runProcess({"ip", "-j", "-d", "link", "show"}).out;
    const std::string addresses = runProcess({"ip", "-j", "addr", "show"}).out;
    const testsupport::ProcessResult report = runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/sdk/env/link_report.py")}, links + addresses);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    std::map<std::string, IpLink> all;
    std::istringstream lines(report.out);
    std::string name;
    IpLink link;
    while (lines >> name >> link.index >> link.mac >> link.up >> link.kind >> link.firstIpv4)
        all[name] = link;
    return all;
}

std::string macText(const uint8_t* bytes)
{
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

// Writes the address the way the report from ip does, so the two can be compared as text, "-"
// included.
std::string firstIpv4Text(const zup_interface& record)
{
    if (zup_sockaddr_is_null(&record.address))
        return "-";
    char text[16];
    zup_sockaddr_host_str(&record.address, text, sizeof text);
    const int prefix = __builtin_popcount(zup_sockaddr_host_inet(&record.netmask));
    return std::string(text) + "/" + std::to_string(prefix);
}

// The speed sysfs gives for a link of this namespace: read under `ip netns exec`, which mounts
// the namespace's own sysfs (a private mount of it where no name can be attached).
std::string sysfsSpeed(const std::string& name)
{
    const std::string file = "/sys/class/net/" + name + "/speed";
    // The process id keeps test programs running at the same time from using one name.
    const std::string attached = "sdkenv" + std::to_string(getpid());
    if (runProcess({"ip", "netns", "attach", attached, std::to_string(getpid())}).exitCode == 0) {
        const testsupport::ProcessResult speed = runProcess({"ip", "netns", "exec", attached, "cat", file});
        // Removes just the attached name; the namespace itself lives on, as this process is in it.
        runProcess({"ip", "netns", "delete", attached});
        return speed.out;
    }
    return runProcess({"unshare", "--mount", "sh", "-c", "mount -t sysfs sysfs /sys && cat " + file}).out;
}

// Makes the links once and keeps the first failure as text. Setup failures are not reported as
// test failures: a machine that does not allow the links skips the tests instead. The links are
// shared, so a test that changes one has to put it back.
class HostInterfaces : public testing::Test {
protected:
    // Made once per test program, for every suite.
    static void SetUpTestSuite()
    {
        // GoogleTest calls this for each suite, including those of derived fixtures, and adding
        // the links a second time would fail.
        static bool made = false;
        if (made)
            return;
        made = true;
        // The order matters: va must exist before it gets addresses or carries mv32, and a veth
        // end has no carrier until both ends are up. The plain address goes in before the labelled
        // one, which fixes the order in which the tests expect them.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "va", "type", "veth", "peer", "name", "vb"},
            {"ip", "addr", "add", "10.32.0.1/24", "dev", "va"},
            {"ip", "addr", "add", "10.32.0.9/24", "dev", "va", "label", "va:1"},
            {"ip", "link", "set", "va", "up"},
            {"ip", "link", "set", "vb", "up"},
            {"ip", "link", "add", "br32", "type", "bridge"},
            {"ip", "link", "set", "br32", "up"},
            {"ip", "link", "add", "mv32", "link", "va", "type", "macvlan"},
            {"ip", "link", "set", "mv32", "up"},
        };
        for (const auto& step : steps) {
            failure() = run(step);
            if (!failure().empty())
                return;
        }
        // Carrier can come up a little after the commands return, so it is waited for.
        if (!waitRunning("va") || !waitRunning("mv32"))
            failure() = "va or mv32 has no carrier";
    }

    void SetUp() override
    {
        // The skip leaves just this function; a derived SetUp has to check IsSkipped itself.
        if (!failure().empty())
            GTEST_SKIP() << "cannot make the test links here: " << failure();
    }

    // Holds one text for the base and derived fixtures; returning a reference lets the setup
    // assign to it.
    static std::string& failure()
    {
        static std::string why;
        return why;
    }

    // Copies the records out before the list is freed, so the result can outlive the library's
    // list.
    static std::vector<zup_interface> listAll()
    {
        zup_interface* records = nullptr;
        size_t count = 0;
        EXPECT_EQ(zup_interface_list(&records, &count), ZUP_ERR_SUCCESS);
        std::vector<zup_interface> all(records, records + count);
        zup_interface_list_free(records);
        return all;
    }
};

TEST_F(HostInterfaces, ListAgreesWithIp)
{
    const std::map<std::string, IpLink> fromIp = linksFromIp();
    ASSERT_TRUE(fromIp.count("va") && fromIp.count("mv32")) << "ip reports no test links";
    const std::vector<zup_interface> listed = listAll();
    std::map<std::string, zup_interface> byName;
    for (const zup_interface& record : listed)
        byName[record.name] = record;
    // Every Ethernet-type and loopback link is listed (tunnels such as tunl0 are not).
    for (const auto& [name, link] : fromIp) {
        if (link.mac == "-" || name.rfind("tunl", 0) == 0 || name.rfind("sit", 0) == 0 || name.rfind("gre", 0) == 0 ||
            name.rfind("ip6", 0) == 0)
            continue;
        // An assert, since the lookup below would otherwise insert an empty record for a missing
        // name and spoil the size comparison.
        ASSERT_TRUE(byName.count(name)) << name;
        const zup_interface& record = byName[name];
        EXPECT_EQ(record.index, link.index) << name;
        EXPECT_EQ(macText(record.hardware_address), link.mac) << name;
        EXPECT_EQ(record.up, link.up) << name;
        EXPECT_EQ(firstIpv4Text(record), link.firstIpv4) << name;
    }
    // Equal sizes mean that no name was listed twice. This comes before the lookups below, which
    // would add an entry for a missing name.
    EXPECT_EQ(byName.size(), listed.size());
    EXPECT_EQ(byName["lo"].media, ZUP_INTERFACE_MEDIA_LOOPBACK);
    EXPECT_EQ(byName["lo"].loopback, 1u);
    EXPECT_EQ(byName["va"].media, ZUP_INTERFACE_MEDIA_ETHERNET);
    // The text from sysfs ends in a newline, hence the one added here.
    EXPECT_EQ(std::to_string(byName["va"].link_speed) + "\n", sysfsSpeed("va"));
    EXPECT_EQ(byName["va"].link_speed, 10000u);
    EXPECT_EQ(byName["va"].multicast, 1u);
    EXPECT_EQ(byName["mv32"].media, ZUP_INTERFACE_MEDIA_ETHERNET);
    // The macvlan is expected to show the speed of va, the link it sits on.
    EXPECT_EQ(byName["mv32"].link_speed, 10000u);
    // A bridge counts as neither Ethernet nor loopback here, and its speed is expected to be 0.
    EXPECT_EQ(byName["br32"].media, ZUP_INTERFACE_MEDIA_OTHER);
    EXPECT_EQ(byName["br32"].link_speed, 0u);
}

TEST_F(HostInterfaces, LookupsAndTheLabelledAlias)
{
    zup_interface va{};
    ASSERT_EQ(zup_interface_get_by_name(&va, "va"), ZUP_ERR_SUCCESS);
    zup_interface byMac{};
    // The hardware address has to lead back to va itself, not to the macvlan on top of it, which
    // has an address of its own.
    ASSERT_EQ(zup_interface_get_by_etheraddr(&byMac, va.hardware_address), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(byMac.name, "va");
    zup_interface loopback{};
    ASSERT_EQ(zup_interface_get_loopback(&loopback), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(loopback.name, "lo");
    // The label belongs to an address, not to a link, so it must not be found as an interface.
    EXPECT_EQ(zup_interface_get_by_name(nullptr, "va:1"), ZUP_ERR_NOTFOUND);
    zup_interface_address addresses[4] = {};
    // Goes in as the room in the array and comes back as the number filled: 4 becomes 2, the plain
    // address and the labelled one.
    size_t count = 4;
    ASSERT_EQ(zup_interface_list_all_addresses(&va, &count, addresses), ZUP_ERR_SUCCESS);
    ASSERT_EQ(count, 2u);
    char text[16];
    EXPECT_STREQ(zup_sockaddr_host_str(&addresses[0].address, text, sizeof text), "10.32.0.1");
    EXPECT_STREQ(zup_sockaddr_host_str(&addresses[1].address, text, sizeof text), "10.32.0.9");
}

struct Changes {
    std::vector<uint32_t> masks;
};

// Records the mask for cause 0 and ignores calls with another cause. It reaches the fixture's
// Changes through the user pointer given at registration.
void onChange(int cause, zup_interface_handle* handle, uint32_t mask)
{
    if (cause == 0)
        static_cast<Changes*>(zup_interface_handle_user(handle))->masks.push_back(mask);
}

// Gives each test a loop of its own with a watcher registered on it. Callbacks run while the loop
// is processed, so a test changes a link with ip and then has to call runUntil or drain to see the
// masks.
class InterfaceWatch : public HostInterfaces {
protected:
    void SetUp() override
    {
        HostInterfaces::SetUp();
        // After a skip in the base, handle_ and loop_ stay null and TearDown has nothing to undo.
        if (IsSkipped())
            return;
        ASSERT_EQ(zup_event_loop_new(&loop_), ZUP_ERR_SUCCESS);
        ASSERT_EQ(zup_interface_add_notify(loop_, onChange, &changes_, &handle_), ZUP_ERR_SUCCESS);
        EXPECT_EQ(zup_interface_handle_user(handle_), &changes_);
    }

    // Runs after a skipped or failed SetUp too, hence the null checks. The handle is removed
    // before the loop it was registered on is deleted.
    void TearDown() override
    {
        if (handle_) {
            EXPECT_EQ(zup_interface_handle_remove(handle_), ZUP_ERR_SUCCESS);
        }
        if (loop_) {
            EXPECT_EQ(zup_event_loop_delete(loop_), ZUP_ERR_SUCCESS);
        }
    }

    // Passes of the loop until the condition holds or the limit has passed.
    bool runUntil(int timeoutMs, const std::function<bool()>& done)
    {
        // The third argument is the step between two checks: instead of sleeping, one pass of the
        // loop with a short wait, which is where the callback adds its masks.
        return testsupport::waitUntil(done, timeoutMs, [this] {
            const zup_utime wait{0, 20000};
            EXPECT_EQ(zup_event_loop_process(loop_, &wait, nullptr), ZUP_ERR_SUCCESS);
        });
    }

    // Reads every report already queued.
    void drain()
    {
        // Repeats passes without waiting until one adds no mask, then forgets them, so reports of
        // earlier changes cannot be taken for the change under test.
        size_t seen = changes_.masks.size();
        do {
            seen = changes_.masks.size();
            EXPECT_EQ(zup_event_loop_process(loop_, &ZUP_UTIME_ZERO, nullptr), ZUP_ERR_SUCCESS);
        } while (changes_.masks.size() != seen);
        changes_.masks.clear();
    }

    zup_event_loop* loop_ = nullptr;
    zup_interface_handle* handle_ = nullptr;
    // The watcher holds a pointer to this, so it has to stay in place until the handle is removed.
    Changes changes_;
};

// The index `ip -o monitor link` gives the first line about a link, -1 when none came.
int monitoredIndex(testsupport::BackgroundProcess& monitor, const std::string& name)
{
    // Output can arrive in pieces that split a line, so it is gathered and searched from the start
    // each time.
    std::string seen;
    int index = -1;
    const auto reported = [&] {
        seen += monitor.readAvailable();
        std::istringstream lines(seen);
        std::string line;
        while (std::getline(lines, line)) {
            // A line such as "7: vb@va: ..." is split at the first ": " into the index 7 and the
            // rest, which starts with the name.
            const size_t colon = line.find(": ");
            if (colon == std::string::npos)
                continue;
            const std::string rest = line.substr(colon + 2);
            // The character after the name is checked too, so "vb" does not match a link called
            // "vb2". A veth is shown with "@" and its peer.
            if (rest.rfind(name + ":", 0) == 0 || rest.rfind(name + "@", 0) == 0) {
                index = std::stoi(line.substr(0, colon));
                return true;
            }
        }
        return false;
    };
    (void)testsupport::waitUntil(reported, 5000, 50);
    return index;
}

TEST_F(InterfaceWatch, LinkDownReachesTheCallbackWithinASecondWithTheBitIpMonitorReports)
{
    testsupport::BackgroundProcess monitor({"ip", "-o", "monitor", "link"});
    // The monitor listens once it reports a change of ours (it prints no alias: any vb line will do).
    bool listening = false;
    // A change made before the monitor listens is lost, so it is repeated, up to 20 times with
    // waits of 500 ms. The alias differs on each attempt, so each one is a real change.
    for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
        const std::string alias = "sync" + std::to_string(attempt);
        ASSERT_EQ(run({"ip", "link", "set", "dev", "vb", "alias", alias}), "");
        listening = monitor.waitForOutput(": vb", 500);
    }
    ASSERT_TRUE(listening) << monitor.readAvailable();
    // Drops the lines about the alias changes, so the index is taken from the report of the link
    // going down; drain does the same for the watcher's masks.
    monitor.readAvailable();
    drain();
    ASSERT_EQ(run({"ip", "link", "set", "vb", "down"}), "");
    const bool called = runUntil(1000, [this] { return !changes_.masks.empty(); });
    const int index = monitoredIndex(monitor, "vb");
    ASSERT_TRUE(called) << "no callback within 1 s";
    ASSERT_GT(index, 0);
    // Tests just the bit of vb, since va loses its carrier at the same time and its bit may be in
    // the same mask. An index of 35, for example, would be bit 3.
    EXPECT_NE(changes_.masks[0] & (1u << (index % 32)), 0u) << std::hex << changes_.masks[0] << " " << index;
    // Later tests use the same pair, so the link goes up again and the carrier of va is waited
    // for.
    ASSERT_EQ(run({"ip", "link", "set", "vb", "up"}), "");
    EXPECT_TRUE(waitRunning("va"));
}

TEST_F(InterfaceWatch, VethOfIndex33GivesBit1)
{
    // Fixed indexes make the bits known: 33 % 32 = 1 gives 0x2 and 40 % 32 = 8 gives 0x100.
    ASSERT_EQ(run({"ip", "link", "add", "vx33", "index", "33", "type", "veth", "peer", "name", "vy33", "index", "40"}),
              "");
    // Drops the reports of the two links being made, so the masks that follow come from setting
    // vx33 up.
    drain();
    ASSERT_EQ(run({"ip", "link", "set", "vx33", "up"}), "");
    EXPECT_TRUE(runUntil(1000, [this] { return !changes_.masks.empty(); }));
    ASSERT_FALSE(changes_.masks.empty());
    EXPECT_NE(changes_.masks[0] & 0x2u, 0u) << std::hex << changes_.masks[0];
    for (uint32_t mask : changes_.masks)
        EXPECT_EQ(mask & ~(0x2u | 1u << 8), 0u) << std::hex << mask; // only vx33 and its peer
    // Deleting one end of a veth pair removes its peer as well.
    EXPECT_EQ(run({"ip", "link", "del", "vx33"}), "");
}

TEST_F(InterfaceWatch, AddressChangeNamesTheInterface)
{
    zup_interface vb{};
    ASSERT_EQ(zup_interface_get_by_name(&vb, "vb"), ZUP_ERR_SUCCESS);
    drain();
    ASSERT_EQ(run({"ip", "addr", "add", "10.32.1.2/24", "dev", "vb"}), "");
    EXPECT_TRUE(runUntil(1000, [this] { return !changes_.masks.empty(); }));
    ASSERT_FALSE(changes_.masks.empty());
    // Compared as a whole: an address change on vb must set the bit of vb and no other.
    EXPECT_EQ(changes_.masks[0], 1u << (vb.index % 32));
    EXPECT_EQ(run({"ip", "addr", "del", "10.32.1.2/24", "dev", "vb"}), "");
}

// A plain test without the fixture: it needs no links, so it runs where they cannot be made.
TEST(InterfaceWatchArguments, NullsAreRefused)
{
    zup_interface_handle* handle = nullptr;
    EXPECT_EQ(zup_interface_add_notify(nullptr, onChange, nullptr, &handle), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_add_notify_with_env(nullptr, onChange, nullptr, &handle), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_handle_remove(nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_handle_user(nullptr), nullptr);
}

// Port 0, as an alias has an address and a netmask but no port.
zup_interface_address aliasOf(const char* address, const char* netmask)
{
    zup_interface_address alias{};
    EXPECT_EQ(zup_sockaddr_init(&alias.address, AF_INET, address, 0), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_init(&alias.netmask, AF_INET, netmask, 0), ZUP_ERR_SUCCESS);
    return alias;
}

std::string addressesOfVa()
{
    return runProcess({"ip", "-j", "addr", "show", "dev", "va"}).out;
}

// Goes through the whole life of an alias and compares each step with what ip shows. Adding it
// twice is the kernel's refusal, ZUP_ERR_SYSTEM, while removing one that is gone has its own
// result, ZUP_ERR_ADDRNOTAVAIL.
TEST_F(HostInterfaces, AliasIsAddedAndRemovedThroughTheKernel)
{
    const zup_interface_address alias = aliasOf("10.32.7.7", "255.255.255.0");
    const std::string shown = "\"local\":\"10.32.7.7\",\"prefixlen\":24";
    ASSERT_EQ(zup_interface_add_address("va", &alias), ZUP_ERR_SUCCESS);
    EXPECT_NE(addressesOfVa().find(shown), std::string::npos) << addressesOfVa();
    EXPECT_EQ(zup_interface_add_address("va", &alias), ZUP_ERR_SYSTEM); // already there
    ASSERT_EQ(zup_interface_remove_address("va", &alias.address), ZUP_ERR_SUCCESS);
    EXPECT_EQ(addressesOfVa().find("10.32.7.7"), std::string::npos) << addressesOfVa();
    EXPECT_EQ(zup_interface_remove_address("va", &alias.address), ZUP_ERR_ADDRNOTAVAIL);
    // The interface's own addresses are untouched.
    EXPECT_NE(addressesOfVa().find("10.32.0.9"), std::string::npos);
}

TEST_F(HostInterfaces, AliasArgumentsThatNameNothingOrNoPrefix)
{
    // Set bits after clear ones: no prefix length describes this mask, so it is refused although
    // va exists.
    const zup_interface_address holes = aliasOf("10.32.8.8", "255.0.255.0");
    EXPECT_EQ(zup_interface_add_address("va", &holes), ZUP_ERR_INVALIDPARAMETER);
    const zup_interface_address alias = aliasOf("10.32.8.8", "255.255.0.0");
    EXPECT_EQ(zup_interface_add_address(nullptr, &alias), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_add_address("va", nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_remove_address("va", nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_add_address("nosuch0", &alias), ZUP_ERR_NODEV);
    // 40 characters do not fit an interface name, which has room for 15 and a terminator; the name
    // must be refused, not cut to a shorter one.
    EXPECT_EQ(zup_interface_remove_address(std::string(40, 'v').c_str(), &alias.address), ZUP_ERR_NODEV);
}

TEST_F(HostInterfaces, NameWithShellTextIsNoInterfaceAndRunsNothing)
{
    testsupport::TempDir folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Were the name ever passed to a shell, "touch p" would make its file in the working
    // directory, so that is moved to an empty folder where the file would show.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    const zup_interface_address alias = aliasOf("10.32.9.9", "255.255.255.0");
    EXPECT_EQ(zup_interface_add_address("x;touch p", &alias), ZUP_ERR_NODEV);
    EXPECT_EQ(zup_interface_remove_address("x;touch p", &alias.address), ZUP_ERR_NODEV);
    EXPECT_NE(access("p", F_OK), 0);
    // Goes back before the folder object is destroyed at the end of the test.
    ASSERT_EQ(chdir(previous), 0);
}

// A named namespace of the system's (`ip netns add`), gone with the object.
class NamedNamespace {
public:
    NamedNamespace() : name_("sdkalias" + std::to_string(getpid()))
    {
        // Remembered so that the destructor deletes just a namespace this object made; adding a
        // name that already exists fails.
        made_ = runProcess({"ip", "netns", "add", name_}).exitCode == 0;
    }
    ~NamedNamespace()
    {
        if (made_)
            runProcess({"ip", "netns", "delete", name_});
    }
    // A copy would delete the same namespace a second time.
    NamedNamespace(const NamedNamespace&) = delete;
    NamedNamespace& operator=(const NamedNamespace&) = delete;
    bool made() const { return made_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool made_ = false;
};

std::string probePath()
{
    // The path of the built probe program, given by the build as a macro.
    return ALIAS_PROBE;
}

// Runs the same command twice in a fresh namespace, first as an ordinary user and then as root.
// The second run shows that the command itself is good, so the refusal came from the missing
// rights. The probe prints its result as code and name, and that text is what is compared.
TEST(AliasRights, WithoutRightsOverTheNetworkTheKernelRefuses)
{
    NamedNamespace space;
    if (!space.made())
        GTEST_SKIP() << "ip netns add needs the machine's root";
    const std::vector<std::string> add = {probePath(), "add", "lo", "10.9.9.9", "255.255.255.0"};
    // The namespace is entered first, which needs root, and setpriv then gives up the user, group
    // and extra groups before the probe starts.
    std::vector<std::string> asNobody = {"ip",      "netns",         "exec",          space.name(),
                                         "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    asNobody.insert(asNobody.end(), add.begin(), add.end());
    const testsupport::ProcessResult refused = runProcess(asNobody);
    // The same refusal has a name of its own in a ZUP_REFLASHER_BUILD and is the general system
    // error otherwise.
    EXPECT_EQ(refused.out, ZUP_REFLASHER_BUILD ? "16 ACCES\n" : "2 SYSTEM\n") << refused.err;
    std::vector<std::string> asRoot = {"ip", "netns", "exec", space.name()};
    asRoot.insert(asRoot.end(), add.begin(), add.end());
    EXPECT_EQ(runProcess(asRoot).out, "0 SUCCESS\n");
}

} // namespace
