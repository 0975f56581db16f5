// The browse tree: what each addition and removal reports, and what stays.
#include "browse/nb_browse_tree.h"

#include "BrowseEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives one browse network per test through its add and remove calls, then compares the change
// events, look-ups and flags with what is expected. Events travel through this global: SetUp
// points it at the fixture's vector, record_event appends one text per callback, and events()
// takes the texts out, so an expectation covers just what happened since the previous take. The
// pointer is set before the callback is registered and stays set until the network is deleted.
std::vector<std::string>* g_events = nullptr;

// Turns the node into text at once instead of keeping its pointer, so a REMOVED line can still be
// compared after the node has left the tree.
void record_event(nb_browse*, const nb_browse_node* node, int change)
{
    g_events->push_back(browsetest::event_text(node, change));
}

// The braces zero the members not set here, so two ids built from the same arguments agree and can
// be compared with an id from the tree.
orvik_instance_id instance(uint8_t last, uint16_t process)
{
    orvik_instance_id id{};
    id.device_id.data[7] = last;
    id.process_id = process;
    return id;
}

class BrowseTree : public testing::Test {
protected:
    void SetUp() override
    {
        g_events = &events_;
        // Two slots make networks 0 and 1 ordinary ones, with mask bits 0x1 and 0x2. The last test
        // lowers this to 1.
        config_.num_interfaces = 2;
        root_ = nb_browse_network_new(nullptr, 0x3f);
        // A fatal failure in SetUp also keeps the test body from running, so no test works on a
        // null network.
        ASSERT_NE(nullptr, root_);
        // The tree gets the address of the member. The last test changes num_interfaces after this
        // call and expects the tree to follow, so config_ has to live as long as root_.
        nb_browse_network_set_config(root_, &config_);
        nb_browse_network_set_node_changed_callback(root_, record_event);
    }
    void TearDown() override
    {
        // Deleted before g_events is cleared: record_event uses the pointer without a check, so a
        // callback during deletion still needs a vector to write to.
        nb_browse_network_delete(root_);
        g_events = nullptr;
    }

    // Takes the events so far.
    std::vector<std::string> events() { return std::exchange(events_, {}); }

    // Process number, host name and broadcast address are fixed, so two calls with equal network,
    // name and id are identical announcements. The status is returned rather than asserted, which
    // lets a test expect a refusal.
    zup_error_t conmon(uint32_t network, const char* name, uint8_t id = 1, int* flag = nullptr)
    {
        const orvik_instance_id iid = instance(id, 7);
        return nb_browse_network_add_conmon_device_on_network(root_, network, name, "host", &iid, nullptr, 0x030201efu,
                                                              nullptr, nullptr, flag);
    }

    nb_browse_config config_{};
    nb_browse_network* root_ = nullptr;
    std::vector<std::string> events_;
};

TEST_F(BrowseTree, NamesDifferingInCaseAreOneDeviceAndRemovalFindsItEitherWay)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1"));
    // Another spelling on another network merges into the existing device, and the first spelling
    // stays in the node and its events.
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(1, "RACK-1"));
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "CHANGED device Rack-1"}), events());
    EXPECT_EQ(1u, nb_browse_network_get_num_devices(root_));
    EXPECT_EQ(nullptr, nb_browse_network_device_with_name(root_, "RACK-1")); // exact look-up
    int flag = 0;
    // Network 1 still sees the device after this removal, so it is only CHANGED; the next one
    // takes the last network and gives REMOVED.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_remove_conmon_device_on_network(root_, 0, "rack-1", &flag));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_remove_conmon_device_on_network(root_, 1, "RACK-1", &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ((std::vector<std::string>{"CHANGED device Rack-1", "REMOVED device Rack-1"}), events());
    EXPECT_EQ(0u, nb_browse_network_get_num_devices(root_));
    EXPECT_EQ(NB_BROWSE_NO_SUCH_DEVICE, nb_browse_network_remove_conmon_device_on_network(root_, 0, "Rack-1", &flag));
}

TEST_F(BrowseTree, DevicesKeepNameOrderIgnoringCaseAndArraysGrow)
{
    const char* names[] = {"delta", "Alpha", "charlie", "Bravo", "echo", "foxtrot", "golf", "hotel", "India", "juliet"};
    for (const char* name : names)
        ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, name));
    ASSERT_EQ(10u, nb_browse_network_get_num_devices(root_));
    // Ten devices leave six places spare: the array grows in steps, not by one place per device.
    EXPECT_EQ(16u, root_->device_capacity);
    EXPECT_STREQ("Alpha", nb_browse_network_device_at_index(root_, 0)->name);
    EXPECT_STREQ("Bravo", nb_browse_network_device_at_index(root_, 1)->name);
    // By byte value the capitals would come first and India would stand at index 2. Ignoring case
    // it follows hotel, at index 8.
    EXPECT_STREQ("India", nb_browse_network_device_at_index(root_, 8)->name);
    EXPECT_EQ(nullptr, nb_browse_network_device_at_index(root_, 10));
}

TEST_F(BrowseTree, ConmonFieldsStayWhileAnotherNetworkSeesTheDevice)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1", 9));
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(1, "Rack-1", 9));
    nb_browse_device* device = nb_browse_network_device_with_name(root_, "Rack-1");
    ASSERT_NE(nullptr, device);
    // Drops the two events of the setup, so the next comparison sees the removal alone.
    events();
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_remove_conmon_device_on_network(root_, 0, "Rack-1", nullptr));
    EXPECT_EQ((std::vector<std::string>{"CHANGED device Rack-1"}), events());
    const orvik_instance_id expected = instance(9, 7);
    ASSERT_NE(nullptr, nb_browse_device_get_instance_id(device));
    EXPECT_EQ(0, memcmp(&expected, nb_browse_device_get_instance_id(device), sizeof expected));
    EXPECT_EQ(0x030201efu, nb_browse_device_get_vendor_broadcast_address(device));
    // The pointer taken before the removal must still be the one found by id: the device was
    // changed in place, not replaced.
    EXPECT_EQ(device, nb_browse_network_device_with_instance_id(root_, &expected));
    // Bit 0 went with network 0, which leaves 1 << 1 for network 1.
    EXPECT_EQ(0x2u, nb_browse_device_get_networks_for_browse_type(device, NB_BROWSE_TYPE_CONMON_DEVICE));
}

TEST_F(BrowseTree, ConmonFieldsClearWhenNoNetworkSeesTheType)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1"));
    // A second type keeps the device in the tree once conmon is gone; otherwise the device would
    // be removed and there would be no fields left to read.
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_safe_mode_device_on_network(root_, 0, "Rack-1", "host", nullptr, nullptr, 3));
    nb_browse_device* device = nb_browse_network_device_with_name(root_, "Rack-1");
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_remove_conmon_device_on_network(root_, 0, "Rack-1", nullptr));
    EXPECT_EQ(0u, device->vendor_broadcast_address);
    EXPECT_EQ(nullptr, nb_browse_device_get_instance_id(device));
    EXPECT_STREQ("host", nb_browse_device_get_default_name(device)); // safe mode still seen
}

TEST_F(BrowseTree, SecondIdenticalResolveAndSafeModeVersionAloneReportNothing)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1"));
    events();
    int flag = 0;
    // Same network, name and id as before, so the flag must keep its 0.
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1", 1, &flag));
    EXPECT_EQ(0, flag);
    const orvik_instance_id safe = instance(5, 0);
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_safe_mode_device_on_network(root_, 0, "Rack-1", "host", &safe, &flag, 1));
    EXPECT_EQ(1, flag);
    events();
    // Reset because the previous call left it at 1, which would hide whether the next call sets
    // it.
    flag = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_safe_mode_device_on_network(root_, 0, "Rack-1", "host", &safe, &flag, 2));
    EXPECT_EQ(0, flag);
    EXPECT_TRUE(events().empty());
    // The version went from 1 to 2 without an event or flag, so a listener has to read it afresh
    // to notice.
    EXPECT_EQ(2, nb_browse_device_get_safe_mode_version(nb_browse_network_device_at_index(root_, 0)));
}

TEST_F(BrowseTree, SafeModeInstanceIdIsNullWhileZero)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_safe_mode_device_on_network(root_, 0, "Rack-1", "host", nullptr, nullptr, 1));
    nb_browse_device* device = nb_browse_network_device_at_index(root_, 0);
    EXPECT_EQ(nullptr, nb_browse_device_get_safe_mode_instance_id(device));
    const orvik_instance_id safe = instance(5, 0);
    // The type is already seen on this network; the second call fills in the id that was missing.
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_safe_mode_device_on_network(root_, 0, "Rack-1", "host", &safe, nullptr, 1));
    EXPECT_NE(nullptr, nb_browse_device_get_safe_mode_instance_id(device));
}

TEST_F(BrowseTree, InstanceIdComesFromViaUntilTheConmonTypeIsSeen)
{
    const orvik_instance_id via = instance(2, 0);
    const orvik_version version{1, 2, 3};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_add_via_device_on_network(root_, 0, "Rack-1", "host", 4440, &via,
                                                                           &version, &version, nullptr));
    nb_browse_device* device = nb_browse_network_device_at_index(root_, 0);
    EXPECT_EQ(0, memcmp(&via, nb_browse_device_get_instance_id(device), sizeof via));
    EXPECT_EQ(4440, nb_browse_device_get_via_port(device));
    // The conmon id, ending in 4 with process 7, now takes precedence over the via id ending in 2,
    // on the same device node.
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1", 4));
    const orvik_instance_id cm = instance(4, 7);
    EXPECT_EQ(0, memcmp(&cm, nb_browse_device_get_instance_id(device), sizeof cm));
}

TEST_F(BrowseTree, LabelBeforeChannelCreatesAnUnnamedChannelThatDefaultNamesLater)
{
    orvik_formats formats{};
    formats.samplerate = 48000;
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_label_on_network(root_, 0, "Rack-1", "Ch1", 3, &formats, nullptr));
    // Parents are reported before children, so a listener knows the device before its channel and
    // the channel before its label.
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "ADDED channel 3 ''", "ADDED label Ch1"}), events());
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_channel_on_network(root_, 0, "Rack-1", "Ch1", 3, &formats, nullptr));
    // Channel 3 exists already, so the default name is put on it and reported as a change instead
    // of a second addition.
    EXPECT_EQ((std::vector<std::string>{"CHANGED channel 3 'Ch1'"}), events());
    nb_browse_device* device = nb_browse_network_device_at_index(root_, 0);
    EXPECT_EQ(nb_browse_device_channel_at_index(device, 0), nb_browse_device_channel_with_name(device, "Ch1", 0x2));
}

TEST_F(BrowseTree, ChannelRemovedWhereNeverSeenStillReportsAChange)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_channel_on_network(root_, 0, "Rack-1", "Ch1", 3, nullptr, nullptr));
    events();
    int flag = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_remove_media_channel_or_label_on_network(root_, 1, "Rack-1", "Ch1", &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ((std::vector<std::string>{"CHANGED channel 3 'Ch1'"}), events());
    EXPECT_EQ(NB_BROWSE_NO_SUCH_CHANNEL_OR_LABEL,
              nb_browse_network_remove_media_channel_or_label_on_network(root_, 0, "Rack-1", "Ch9", &flag));
    // Gone from its network: channel, then the empty device.
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_remove_media_channel_or_label_on_network(root_, 0, "Rack-1", "Ch1", &flag));
    EXPECT_EQ((std::vector<std::string>{"REMOVED channel 3 'Ch1'", "REMOVED device Rack-1"}), events());
}

TEST_F(BrowseTree, LabelStillSeenElsewhereChangesQuietlyThenGoesChildrenFirst)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_label_on_network(root_, 0, "Rack-1", "Vox", 3, nullptr, nullptr));
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_label_on_network(root_, 1, "Rack-1", "Vox", 3, nullptr, nullptr));
    events();
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_remove_media_channel_or_label_on_network(root_, 0, "Rack-1", "Vox", nullptr));
    // Unlike a channel, a label that another network still sees loses one network without an
    // event.
    EXPECT_TRUE(events().empty());
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_remove_media_channel_or_label_on_network(root_, 1, "Rack-1", "Vox", nullptr));
    // The unnamed channel existed only for its label, so it goes with it, and the then empty
    // device follows.
    EXPECT_EQ((std::vector<std::string>{"REMOVED label Vox", "REMOVED channel 3 ''", "REMOVED device Rack-1"}),
              events());
}

TEST_F(BrowseTree, DeviceWithChannelsOutlivesItsLastType)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(0, "Rack-1"));
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_network_add_media_channel_on_network(root_, 0, "Rack-1", "Ch1", 1, nullptr, nullptr));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_network_remove_conmon_device_on_network(root_, 0, "Rack-1", nullptr));
    ASSERT_EQ(1u, nb_browse_network_get_num_devices(root_));
    // The name "host" came with the conmon type and is cleared with it; the channel alone keeps
    // the device listed.
    EXPECT_STREQ("", nb_browse_device_get_default_name(nb_browse_network_device_at_index(root_, 0)));
}

TEST_F(BrowseTree, LongNamesAreRefusedAndLeaveNothingBehind)
{
    // One character over the limit: 31 are accepted at the end of this test.
    const std::string long_name(32, 'n');
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, conmon(0, long_name.c_str()));
    int flag = 0;
    // The label is refused after its device and channel have been created, so both are taken out
    // again in reverse order. The flag is 1 although the call fails, because events were sent.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER,
              nb_browse_network_add_media_label_on_network(root_, 0, "Rack-1", long_name.c_str(), 3, nullptr, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "ADDED channel 3 ''", "REMOVED channel 3 ''",
                                        "REMOVED device Rack-1"}),
              events());
    EXPECT_EQ(0u, nb_browse_network_get_num_devices(root_));
    EXPECT_EQ(ZUP_ERR_SUCCESS, conmon(0, std::string(31, 'n').c_str()));
}

TEST_F(BrowseTree, NetworksBeyondTheSlotsAreTheLocalhostNetwork)
{
    // With one slot, index 1 lies beyond the slots and counts as localhost.
    config_.num_interfaces = 1;
    ASSERT_EQ(ZUP_ERR_SUCCESS, conmon(1, "Rack-1"));
    nb_browse_device* device = nb_browse_network_device_at_index(root_, 0);
    EXPECT_EQ(NB_BROWSE_TYPE_CONMON_DEVICE, nb_browse_device_get_browse_types_on_localhost(device));
    EXPECT_EQ(0u, nb_browse_device_get_browse_types_on_network(device, 1));
    // Localhost has its own bit, 0x4, not the 0x2 that network 1 has when two slots are
    // configured.
    EXPECT_EQ(0x4u, nb_browse_device_get_networks_for_browse_type(device, 0xff));
}

} // namespace
