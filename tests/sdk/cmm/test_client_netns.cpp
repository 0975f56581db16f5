// The conmon manager client and options in the test program's own network namespace: the
// service on its fixed port 8850 under the name "conmon_cmm", and the options built from lo, two
// veth pairs and a bridge, compared with what `ip` lists.
#include "LogCapture.h"
#include "CmmServicePeer.h"
#include "CmmJson.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "cmm/cmm_client.h"
#include "platform/zup_profile.h"
#include "platform/zup_string.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::runProcess;

bool isRunning(const std::string& name)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    const bool running = ioctl(s, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
    close(s);
    return running;
}

// Two veth pairs and a bridge, once per program; a veth has its carrier a moment after both ends
// are up.
void makeLinks()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    const std::vector<std::vector<std::string>> commands = {
        {"ip", "link", "add", "vx0", "address", "02:00:5e:00:01:01", "type", "veth", "peer", "name", "vy0", "address",
         "02:00:5e:00:01:02"},
        {"ip", "link", "add", "vx1", "address", "02:00:5e:00:01:03", "type", "veth", "peer", "name", "vy1", "address",
         "02:00:5e:00:01:04"},
        {"ip", "link", "add", "br9", "address", "02:00:5e:00:01:05", "type", "bridge"},
        {"ip", "link", "set", "vx0", "up"},
        {"ip", "link", "set", "vy0", "up"},
        {"ip", "link", "set", "vx1", "up"},
        {"ip", "link", "set", "vy1", "up"},
        {"ip", "link", "set", "br9", "up"}};
    for (const auto& command : commands)
        ASSERT_EQ(runProcess(command).exitCode, 0) << command[2] << " " << command[3];
    for (const char* name : {"vx0", "vy0", "vx1", "vy1"}) {
        ASSERT_TRUE(testsupport::waitUntil([name] { return isRunning(name); }, 5000, 10)) << name;
    }
}

struct Link {
    std::string name;
    std::string mac;
    std::string type;
};

// Every link as `ip -j -d link` lists it, in its order.
std::vector<Link> ipLinks()
{
    const std::string json = runProcess({"ip", "-j", "-d", "link", "show"}).out;
    const auto result = runProcess({testsupport::python3(), "-c",
                                    "import json,sys\n"
                                    "for l in json.load(sys.stdin):\n"
                                    "  print(l['ifname'], l.get('address', '-'), "
                                    "l.get('linkinfo', {}).get('info_kind', l.get('link_type')))\n"},
                                   json);
    std::vector<Link> links;
    std::istringstream lines(result.out);
    for (Link link; lines >> link.name >> link.mac >> link.type;)
        links.push_back(link);
    return links;
}

std::string optionsText(const cmm_options& options)
{
    std::string text;
    for (uint16_t i = 0; i < options.count; ++i)
        text += cmmjson::json(options.interfaces[i]);
    return text;
}

std::string expectedText(bool bridgeToo)
{
    std::string text;
    for (const Link& link : ipLinks()) {
        if (link.type == "veth" || (bridgeToo && link.type == "bridge")) {
            cmm_interface record{};
            for (size_t i = 0; i < link.name.size(); ++i)
                record.name[i] = static_cast<wchar_t>(link.name[i]);
            unsigned bytes[6] = {};
            std::sscanf(link.mac.c_str(), "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                        &bytes[5]);
            for (int i = 0; i < 6; ++i)
                record.mac_address[i] = static_cast<uint8_t>(bytes[i]);
            text += cmmjson::json(record);
        }
    }
    return text;
}

TEST(CmmOptionsNetns, VethsInListingOrderNeverLoopbackAndTheBridgeOnlyWhereAllowed)
{
    makeLinks();
    cmm_options options;
    ASSERT_EQ(cmm_options_update_interfaces(&options, 0), 0);
    EXPECT_EQ(options.count, 4);
    EXPECT_EQ(optionsText(options), expectedText(false));
    ASSERT_EQ(cmm_options_update_interfaces(&options, 1), 0);
    // Only the Halvard build takes interfaces of kind 4 (a bridge) when wireless is allowed.
    EXPECT_EQ(optionsText(options), expectedText(ZUP_REFLASHER_BUILD == 0));
    EXPECT_EQ(cmm_options_interface_with_name(&options, L"lo"), nullptr);
}

TEST(CmmClientNetns, ServiceOnItsFixedPortUnderItsOwnName)
{
    makeLinks();
    cmmpeer::CmmServicePeer service(CMM_CLIENT_DEFAULT_PORT, {"--name", "conmon_cmm"});
    ASSERT_TRUE(service.ready());
    EXPECT_EQ(service.port(), CMM_CLIENT_DEFAULT_PORT);
    const auto found = runProcess({"pgrep", "-x", "conmon_cmm"});
    EXPECT_NE(found.out.find(std::to_string(service.process().pid())), std::string::npos) << found.out;

    LogCapture capture;
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_local(&env, capture.log(), nullptr), 0);
    cmm_client* client = cmm_client_new(env);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(cmm_client_init(client, "netns_test"), 0);
    ASSERT_EQ(cmm_client_connect(client), 0);
    ASSERT_FALSE(service.next({"\"send\""}).empty());
    ASSERT_EQ(zup_event_loop_process(env->loop, &ZUP_UTIME_ZERO, nullptr), 0);
    EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_CONNECTION_STATE_CONNECTED);

    // Options read from the namespace reach the client with the names and MACs `ip` shows.
    ASSERT_TRUE(service.command("options netns"));
    ASSERT_TRUE(service.command("push options"));
    ASSERT_FALSE(service.next({"\"send\""}).empty());
    ASSERT_EQ(zup_event_loop_process(env->loop, &ZUP_UTIME_ZERO, nullptr), 0);
    const cmm_options* options = cmm_client_get_system_options(client);
    ASSERT_NE(options, nullptr);
    std::string expected;
    for (const Link& link : ipLinks()) {
        if (link.type != "loopback")
            expected += link.name + " ";
    }
    std::string names;
    for (uint16_t i = 0; i < options->count; ++i) {
        char name[CMM_INTERFACE_NAME_SIZE];
        zup_wchar_print_to_ascii_or_hex(options->interfaces[i].name, name, sizeof name);
        names += std::string(name) + " ";
    }
    EXPECT_EQ(names, expected);

    cmm_client_terminate(client);
    cmm_client_delete(client);
    zup_env_release(env);
}

} // namespace
