// The device browse against real mDNS: a private avahi-daemon on each side of a veth pair (the
// test's own network namespace and a peer namespace), a device published on the far side with
// avahi-publish, found, resolved and decoded on the near side, and gone when its publisher ends.
#include "AvahiSide.h"
#include "BrowseEvents.h"
#include "browse/nb_browse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <memory>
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
    static_cast<Seen*>(nb_browse_get_context(browse))->events.push_back(browsetest::event_text(node, change));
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

// Both sides' daemons, the veth between them and a browse on the near side.
class BrowseAvahi : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!AvahiSide::available(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peer_.create(why)) << why;
        ASSERT_TRUE(near_.start(why)) << why;
        ASSERT_TRUE(far_.start(why)) << why;
        // Read once per process, before the first DNS-SD call.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    }
    void TearDown() override { nb_browse_delete(browse_); }

    void startBrowse(uint32_t types)
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_new(nullptr, types, &browse_));
        nb_browse_set_context(browse_, &seen_);
        nb_browse_set_node_changed_callback(browse_, on_node);
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse_));
    }

    std::unique_ptr<BackgroundProcess> publish(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"avahi-publish", "-s"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<BackgroundProcess>(far_.withBus(argv));
    }

    PeerNamespace peer_{"10.78.0.1", "10.78.0.2", 24, "hvmdns"};
    AvahiSide near_{"hvnear", nullptr};
    AvahiSide far_{"hvfar", &peer_};
    nb_browse* browse_ = nullptr;
    Seen seen_;
};

TEST_F(BrowseAvahi, PublishedConmonDeviceIsFoundDecodedAndLost)
{
    startBrowse(0x04);
    auto publisher =
        publish({"Rack-1", "_netaudio-cmc._udp", "8800", "id=001dc1fffe0a0b0c", "process=7", "vba=239.1.2.3"});
    ASSERT_TRUE(runUntil(browse_, seen_, "ADDED device Rack-1", 20000));
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse_), "Rack-1");
    ASSERT_NE(nullptr, device);
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    EXPECT_STREQ("001dc1fffe0a0b0c:7", orvik_instance_id_to_string(nb_browse_device_get_instance_id(device), text));
    EXPECT_EQ(inet_addr("239.1.2.3"), nb_browse_device_get_vendor_broadcast_address(device));
    EXPECT_EQ(if_nametoindex("hvmdns0"), nb_browse_interface_index_at_index(browse_, 0));

    publisher.reset();
    EXPECT_TRUE(runUntil(browse_, seen_, "REMOVED device Rack-1", 10000));
}

TEST_F(BrowseAvahi, ChannelAndLabelAdvertisements)
{
    startBrowse(0x02);
    auto channel = publish({"Ch1@Rack-1", "_netaudio-chan._udp", "4321", "id=3", "rate=48000", "enc=24 32", "default"});
    ASSERT_TRUE(runUntil(browse_, seen_, "ADDED channel 3 'Ch1'", 20000));
    auto label = publish({"Vox@Rack-1", "_netaudio-chan._udp", "4321", "id=3", "rate=48000", "enc=24"});
    ASSERT_TRUE(runUntil(browse_, seen_, "ADDED label Vox", 20000));
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse_), "Rack-1");
    ASSERT_NE(nullptr, device);
    nb_browse_channel* ch = nb_browse_device_channel_at_index(device, 0);
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(48000u, nb_browse_channel_get_sample_rate(ch));
    label.reset();
    EXPECT_TRUE(runUntil(browse_, seen_, "REMOVED label Vox", 10000));
}

} // namespace
