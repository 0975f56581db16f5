// The device browse against real mDNS: a private avahi-daemon on each side of a veth pair (the
// test's own network namespace and a peer namespace), a device published on the far side with
// avahi-publish, found, resolved and decoded on the near side, and gone when its publisher ends.
#include "AvahiBrowse.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace {

using browsetest::BrowseAvahi;

TEST_F(BrowseAvahi, PublishedConmonDeviceIsFoundDecodedAndLost)
{
    startBrowse(0x04);
    auto publisher =
        publish({"Rack-1", "_netaudio-cmc._udp", "8800", "id=001dc1fffe0a0b0c", "process=7", "vba=239.1.2.3"});
    ASSERT_TRUE(runUntilEvent("ADDED device Rack-1", 20000));
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse_), "Rack-1");
    ASSERT_NE(nullptr, device);
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    EXPECT_STREQ("001dc1fffe0a0b0c:7", orvik_instance_id_to_string(nb_browse_device_get_instance_id(device), text));
    EXPECT_EQ(inet_addr("239.1.2.3"), nb_browse_device_get_vendor_broadcast_address(device));
    EXPECT_EQ(if_nametoindex("hvmdns0"), nb_browse_interface_index_at_index(browse_, 0));

    publisher.reset();
    EXPECT_TRUE(runUntilEvent("REMOVED device Rack-1", 10000));
}

TEST_F(BrowseAvahi, ChannelAndLabelAdvertisements)
{
    startBrowse(0x02);
    auto channel = publish({"Ch1@Rack-1", "_netaudio-chan._udp", "4321", "id=3", "rate=48000", "enc=24 32", "default"});
    ASSERT_TRUE(runUntilEvent("ADDED channel 3 'Ch1'", 20000));
    auto label = publish({"Vox@Rack-1", "_netaudio-chan._udp", "4321", "id=3", "rate=48000", "enc=24"});
    ASSERT_TRUE(runUntilEvent("ADDED label Vox", 20000));
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse_), "Rack-1");
    ASSERT_NE(nullptr, device);
    nb_browse_channel* ch = nb_browse_device_channel_at_index(device, 0);
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(48000u, nb_browse_channel_get_sample_rate(ch));
    label.reset();
    EXPECT_TRUE(runUntilEvent("REMOVED label Vox", 10000));
}

} // namespace
