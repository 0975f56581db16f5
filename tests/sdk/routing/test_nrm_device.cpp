// The routing model's device: sizes and strides, capabilities, lookups and equality.
#include "ModelDevice.h"

#include <cstring>

namespace {

using modeltest::Device;

// Ties the defaults to sizeof, so a record that grows without its default following is noticed
// here.
TEST(NrmSizes, DefaultsAreThisBuildsRecordSizes)
{
    nrm_struct_sizes sizes;
    nrm_struct_sizes_init_defaults(&sizes);
    EXPECT_EQ(sizeof(nrm_txchannel), sizes.txchannel);
    EXPECT_EQ(sizeof(nrm_txflow), sizes.txflow);
    EXPECT_EQ(sizeof(nrm_rxflow), sizes.rxflow);
    EXPECT_EQ(sizeof(nrm_device), sizes.device);
    EXPECT_EQ(1u, sizes.rxchannel_interface);
}

// The parameter is the position of the size to lower.
class NrmSizeBelowDefault : public ::testing::TestWithParam<int> {};

// Each of the thirteen sizes one below its default is refused, and nothing is made.
TEST_P(NrmSizeBelowDefault, IsRefusedWithInvalidData)
{
    nrm_struct_sizes sizes;
    nrm_struct_sizes_init_defaults(&sizes);
    // Treats the struct as an array of uint32_t, which holds as long as it consists of nothing but
    // thirteen such fields. A new field means raising the 13 in the Range below and in
    // LargerSizesBecomeStrides.
    reinterpret_cast<uint32_t*>(&sizes)[GetParam()] -= 1;
    nrm_device* device = nullptr;
    const nrm_device_config config = modeltest::smallConfig();
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, nrm_device_new(&config, &sizes, &device));
    EXPECT_EQ(nullptr, device);
}

// The upper bound is exclusive, so the positions are 0 to 12.
INSTANTIATE_TEST_SUITE_P(EachSize, NrmSizeBelowDefault, ::testing::Range(0, 13));

TEST(NrmDevice, MissingArgumentsAreInvalidParameters)
{
    nrm_struct_sizes sizes;
    nrm_struct_sizes_init_defaults(&sizes);
    const nrm_device_config config = modeltest::smallConfig();
    nrm_device* device = nullptr;
    // One argument is null in each of these calls, so each check is met on its own.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nrm_device_new(nullptr, &sizes, &device));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nrm_device_new(&config, nullptr, &device));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nrm_device_new(&config, &sizes, nullptr));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nrm_device_update_capabilities(nullptr, &config));
}

// A caller with longer records: every block takes its size as the stride, and the tree validates.
TEST(NrmDevice, LargerSizesBecomeStrides)
{
    nrm_struct_sizes sizes;
    nrm_struct_sizes_init_defaults(&sizes);
    // Adding 24, a multiple of 8, keeps longer records that contain pointers aligned.
    for (int i = 0; i < 13; ++i)
        reinterpret_cast<uint32_t*>(&sizes)[i] += 24;
    Device d(modeltest::smallConfig(), &sizes);
    ASSERT_EQ(ZUP_ERR_SUCCESS, d.result);
    EXPECT_EQ(1, nrm_device_validate_tree(d.device));
    // Byte pointers make the difference below a number of bytes; typed pointers would count in
    // units of sizeof(nrm_txchannel) and miss the added 24.
    const auto* first = reinterpret_cast<const uint8_t*>(nrm_tx_channel_at_index(d.tx(), 0));
    const auto* second = reinterpret_cast<const uint8_t*>(nrm_tx_channel_at_index(d.tx(), 1));
    EXPECT_EQ(sizes.txchannel, static_cast<uint32_t>(second - first));
    // Slot sets over their own runs hold every receive channel id.
    nrm_idset* set = nrm_rxflow_channels_at_slot(d.rxflow(3), 3);
    ASSERT_NE(nullptr, set);
    // Id 12 goes into slot 3 and must not appear in slot 2, which would happen if the two sets
    // shared bytes.
    EXPECT_EQ(1, nrm_idset_add(set, 12));
    EXPECT_EQ(0, nrm_idset_contains(nrm_rxflow_channels_at_slot(d.rxflow(3), 2), 12));
    nrm_flow_interface* entry = nrm_rxflow_address_on_interface(d.rxflow(2), 1);
    ASSERT_NE(nullptr, entry);
    // Writes to the last interface entry of flow 2 and then reads the first one of flow 3. With a
    // wrong stride the two entries could overlap and the status would leak across.
    entry->status = 1;
    EXPECT_EQ(0, nrm_rxflow_status_on_interface(d.rxflow(3), 0));
}

// The configuration given to nrm_device_new sets the maximum, while the current counts stay at
// zero until capabilities are applied. The devices are made by hand here because the Device helper
// already comes with counts in place.
TEST(NrmDevice, ZeroCapabilitiesHideEveryRecord)
{
    nrm_struct_sizes sizes;
    nrm_struct_sizes_init_defaults(&sizes);
    const nrm_device_config config = modeltest::smallConfig();
    nrm_device* a = nullptr;
    nrm_device* b = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nrm_device_new(&config, &sizes, &a));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nrm_device_new(&config, &sizes, &b));
    nrm_device_initialise(a);
    nrm_device_initialise(b);
    nrm_tx* tx = nrm_device_get_tx(a);
    nrm_rx* rx = nrm_device_get_rx(a);
    // Counts are not negative, so a sum of zero means that each one is zero.
    EXPECT_EQ(0, nrm_tx_num_channels(tx) + nrm_tx_num_labels(tx) + nrm_tx_num_flows(tx));
    EXPECT_EQ(0, nrm_rx_num_channels(rx) + nrm_rx_num_flows(rx) + nrm_device_num_interfaces(a));
    EXPECT_EQ(nullptr, nrm_tx_channel_at_index(tx, 0));
    EXPECT_EQ(nullptr, nrm_tx_flow_with_id(tx, 1));
    EXPECT_EQ(nullptr, nrm_rx_channel_with_id(rx, 1));
    EXPECT_EQ(nullptr, nrm_rx_flow_at_index(rx, 0));
    // Devices without visible records are still compared by name, as the change to a single name
    // shows.
    EXPECT_EQ(1, nrm_device_equal_config(a, b));
    std::strcpy(a->name, "Stage");
    EXPECT_EQ(0, nrm_device_equal_config(a, b));
    nrm_device_delete(a);
    nrm_device_delete(b);
}

// An id and whether a device cut down to two transmit channels should find it.
struct IdCase {
    uint16_t id;
    bool found;
};

void PrintTo(const IdCase& row, std::ostream* out)
{
    *out << "id " << row.id;
}

class NrmTxChannelWithId : public ::testing::TestWithParam<IdCase> {};

// The current count bounds lookups, not the maximum.
TEST_P(NrmTxChannelWithId, UsesTheCurrentCount)
{
    Device d;
    // An update carries the complete configuration, so the test starts from the full one and
    // lowers a single count.
    nrm_device_config lower = modeltest::smallConfig();
    lower.tx.channels = 2;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nrm_device_update_capabilities(d.device, &lower));
    nrm_txchannel* channel = nrm_tx_channel_with_id(d.tx(), GetParam().id);
    EXPECT_EQ(GetParam().found, channel != nullptr);
    if (channel) {
        EXPECT_EQ(GetParam().id, nrm_txchannel_get_id(channel));
    }
}

// Ids start at 1, which makes 0 a miss; 2 is the last hit and 3 the first miss above it. Channel 3
// can be found on a device with its full count, as the transmit flow test below relies on.
INSTANTIATE_TEST_SUITE_P(Ids, NrmTxChannelWithId,
                         ::testing::Values(IdCase{0, false}, IdCase{1, true}, IdCase{2, true}, IdCase{3, false},
                                           IdCase{4, false}, IdCase{5, false}));

TEST(NrmDevice, CapabilitiesAboveTheMaximumChangeNothing)
{
    Device d;
    nrm_device_config higher = modeltest::smallConfig();
    // One more than the three receive flows the device was made for. The count read afterwards is
    // still 3, since the refusal comes before any change.
    higher.rx.flows = 4;
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, nrm_device_update_capabilities(d.device, &higher));
    EXPECT_EQ(3, nrm_rx_num_flows(d.rx()));
}

TEST(NrmDevice, LabelNamesIgnoreCaseDeviceNamesDoNot)
{
    Device a, b;
    std::strcpy(nrm_tx_label_at_index(a.tx(), 0)->name, "Vocals");
    std::strcpy(nrm_tx_label_at_index(b.tx(), 0)->name, "VOCALS");
    EXPECT_EQ(1, nrm_device_equal_config(a.device, b.device));
    // Labels are compared with the channel they point to. The two devices own separate channel
    // records, so equality returns once both labels refer to id 2, even though the pointers
    // differ.
    nrm_tx_label_at_index(a.tx(), 0)->channel = nrm_tx_channel_with_id(a.tx(), 2);
    EXPECT_EQ(0, nrm_device_equal_config(a.device, b.device));
    nrm_tx_label_at_index(b.tx(), 0)->channel = nrm_tx_channel_with_id(b.tx(), 2);
    EXPECT_EQ(1, nrm_device_equal_config(a.device, b.device));
    std::strcpy(a.device->name, "stage");
    std::strcpy(b.device->name, "Stage");
    EXPECT_EQ(0, nrm_device_equal_config(a.device, b.device));
    // Two null devices count as equal; a device and null do not.
    EXPECT_EQ(1, nrm_device_equal_config(nullptr, nullptr));
    EXPECT_EQ(0, nrm_device_equal_config(a.device, nullptr));
}

TEST(NrmDevice, TransmitFlowSlotsCompareByChannelId)
{
    Device a, b;
    nrm_txflow* fa = nrm_tx_flow_with_id(a.tx(), 1);
    nrm_txflow* fb = nrm_tx_flow_with_id(b.tx(), 1);
    // Both flows get the same slot count first, so the mismatch that follows comes from slot 1
    // alone.
    fa->num_slots = fb->num_slots = 2;
    fa->slots[1]->channel = nrm_tx_channel_with_id(a.tx(), 3);
    EXPECT_EQ(0, nrm_txflow_equal_config(fa, fb));
    fb->slots[1]->channel = nrm_tx_channel_with_id(b.tx(), 3);
    EXPECT_EQ(1, nrm_txflow_equal_config(fa, fb));
    EXPECT_EQ(nrm_tx_channel_with_id(a.tx(), 3), nrm_txflow_channel_at_slot(fa, 1));
    EXPECT_EQ(nullptr, nrm_txflow_channel_at_slot(fa, 4)); // beyond the table
    fa->latency_ns = 1000;                                 // not compared
    EXPECT_EQ(1, nrm_txflow_equal_config(fa, fb));
    // Flow 1 is the one flow of this device that was given slots, and the one counted as active.
    EXPECT_EQ(1, nrm_tx_num_active_flows(a.tx()));
}

TEST(NrmDevice, TransmitFlowInterfaces)
{
    Device d;
    nrm_txflow* flow = nrm_tx_flow_with_id(d.tx(), 2);
    flow->num_interfaces = 2;
    // A non-zero status makes an interface active. Bit n of the map stands for interface n, so
    // interface 1 on its own gives 0x2.
    nrm_txflow_address_on_interface(flow, 1)->status = 1;
    EXPECT_EQ(1, nrm_txflow_num_active_interfaces(flow));
    EXPECT_EQ(0x2, nrm_txflow_active_interface_map(flow));
    // With two interfaces the valid indexes are 0 and 1.
    EXPECT_EQ(nullptr, nrm_txflow_address_on_interface(flow, 2));
    flow->config_flags = 1;
    flow->flow_class = 1;
    EXPECT_EQ(1, nrm_txflow_can_advertise(flow));
    // A flow without a name answers null, not an empty string, so callers have to check before
    // printing it.
    EXPECT_EQ(nullptr, nrm_txflow_get_name(flow));
}

// A receive channel's stored field bits, the flags of its flow, whether the flow is attached, and
// the bits that should remain. The descriptions contain spaces, so they serve for output and not
// as test names.
struct PersistentCase {
    const char* what;
    uint16_t fields;
    uint32_t manual;
    uint16_t config;
    bool withFlow;
    uint16_t result;
};

void PrintTo(const PersistentCase& row, std::ostream* out)
{
    *out << row.what;
}

class NrmPersistentFields : public ::testing::TestWithParam<PersistentCase> {};

TEST_P(NrmPersistentFields, KeepFlowBitsOnlyForAPersistentTemplate)
{
    Device d;
    const PersistentCase& c = GetParam();
    nrm_rxchannel* channel = nrm_rx_channel_with_id(d.rx(), 1);
    channel->persistent_fields = c.fields;
    nrm_rxflow* flow = d.rxflow(1);
    flow->manual_flags = c.manual;
    flow->config_flags = c.config;
    channel->flow = c.withFlow ? flow : nullptr;
    EXPECT_EQ(c.result, nrm_rxchannel_get_persistent_fields(channel)) << c.what;
}

// Bit 0x20 decides. When it is set and the flow is missing, not persistent or not made from a
// template, the flow bits 0x28 are taken out: 0x2B becomes 0x03 and 0x29 becomes 0x01. Without
// 0x20 the value passes unchanged, so 0x09 keeps its 0x08 even with no flow. The templates 0x60
// and 0xA0 both keep their bits when the low configuration bit is 1.
INSTANTIATE_TEST_SUITE_P(Cases, NrmPersistentFields,
                         ::testing::Values(PersistentCase{"static template, persistent", 0x2B, 0x60, 1, true, 0x2B},
                                           PersistentCase{"dynamic template, persistent", 0x28, 0xA0, 1, true, 0x28},
                                           PersistentCase{"template, not persistent", 0x2B, 0x60, 0, true, 0x03},
                                           PersistentCase{"manual flow", 0x28, 0x780, 1, true, 0x00},
                                           PersistentCase{"no flow", 0x29, 0x60, 1, false, 0x01},
                                           PersistentCase{"no flow bit", 0x09, 0, 0, false, 0x09}));

TEST(NrmDevice, ReceiveChannelFlowIdsCountOnlyWhenPersistent)
{
    Device a, b;
    nrm_rxchannel* ca = nrm_rx_channel_with_id(a.rx(), 4);
    nrm_rxchannel* cb = nrm_rx_channel_with_id(b.rx(), 4);
    ca->flow = a.rxflow(1);
    // One channel has a flow and the other has none, but neither has bit 0x20 set, so the
    // difference does not count yet.
    EXPECT_EQ(1, nrm_rxchannel_equal_config(ca, cb));
    ca->persistent_fields = cb->persistent_fields = 0x20;
    EXPECT_EQ(0, nrm_rxchannel_equal_config(ca, cb));
    // The flows belong to different devices and match by id, not by address; flow 2 in its place
    // makes the channels differ again.
    cb->flow = b.rxflow(1);
    EXPECT_EQ(1, nrm_rxchannel_equal_config(ca, cb));
    cb->flow = b.rxflow(2);
    EXPECT_EQ(0, nrm_rxchannel_equal_config(ca, cb));
}

} // namespace
