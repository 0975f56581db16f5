// The device browse against real mDNS: a private avahi-daemon on each side of a veth pair (the
// test's own network namespace and a peer namespace), a device published on the far side with
// avahi-publish, found, resolved and decoded on the near side, and gone when its publisher ends.
#include "AvahiSide.h"
#include "browse/nb_browse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <net/if.h>
#include <string>
#include <sys/select.h>
#include <vector>

namespace {

using testsupport::AvahiSide;
using testsupport::BackgroundProcess;
using testsupport::PeerNamespace;

struct Seen {
    std::vector<std::string> events;
};

void on_node(nb_browse* browse, const nb_browse_node* node, int change)
{
    if (node->type != NB_BROWSE_NODE_DEVICE)
        return;
    static const char* const kChanges[] = {"ADDED ", "CHANGED ", "REMOVED "};
    static_cast<Seen*>(nb_browse_get_context(browse))
        ->events.push_back(kChanges[change] +
                           std::string(nb_browse_device_get_name(static_cast<nb_browse_device*>(node->node))));
}

bool contains(const std::vector<std::string>& events, const std::string& event)
{
    for (const std::string& e : events)
        if (e == event)
            return true;
    return false;
}

// Runs the browse from a select() loop of its own until the event is seen or the bound passes.
bool runUntil(nb_browse* browse, const Seen& seen, const std::string& event, int bound_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!contains(seen.events, event)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        orvik_sockets sockets{};
        orvik_sockets_clear(&sockets);
        if (nb_browse_get_sockets(browse, &sockets) != ZUP_ERR_SUCCESS)
            return false;
        timeval wait{0, 100000};
        select(sockets.limit, &sockets.read, nullptr, nullptr, &wait);
        if (nb_browse_process(browse, &sockets, nullptr) != ZUP_ERR_SUCCESS)
            return false;
    }
    return true;
}

TEST(BrowseAvahi, PublishedConmonDeviceIsFoundDecodedAndLost)
{
    std::string why;
    if (!AvahiSide::available(why))
        GTEST_SKIP() << why;
    PeerNamespace peer("10.78.0.1", "10.78.0.2", 24, "hvmdns");
    ASSERT_TRUE(peer.create(why)) << why;
    AvahiSide near("hvnear", nullptr);
    AvahiSide far("hvfar", &peer);
    ASSERT_TRUE(near.start(why)) << why;
    ASSERT_TRUE(far.start(why)) << why;
    // Read once per process, before the first DNS-SD call.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", near.busAddress().c_str(), 1);
    setenv("AVAHI_COMPAT_NOWARN", "1", 1);

    nb_browse* browse = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_new(nullptr, 0x04, &browse));
    Seen seen;
    nb_browse_set_context(browse, &seen);
    nb_browse_set_node_changed_callback(browse, on_node);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse));

    auto publisher =
        std::make_unique<BackgroundProcess>(far.withBus({"avahi-publish", "-s", "Rack-1", "_netaudio-cmc._udp", "8800",
                                                         "id=001dc1fffe0a0b0c", "process=7", "vba=239.1.2.3"}));
    ASSERT_TRUE(runUntil(browse, seen, "ADDED Rack-1", 20000));
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse), "Rack-1");
    ASSERT_NE(nullptr, device);
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    EXPECT_STREQ("001dc1fffe0a0b0c:7", orvik_instance_id_to_string(nb_browse_device_get_instance_id(device), text));
    EXPECT_EQ(inet_addr("239.1.2.3"), nb_browse_device_get_vendor_broadcast_address(device));
    EXPECT_EQ(if_nametoindex("hvmdns0"), nb_browse_interface_index_at_index(browse, 0));

    publisher.reset();
    EXPECT_TRUE(runUntil(browse, seen, "REMOVED Rack-1", 10000));
    nb_browse_delete(browse);
}

} // namespace
