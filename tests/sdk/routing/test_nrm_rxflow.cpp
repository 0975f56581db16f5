// Receive flows of the routing model: modes, the masked copy, the filtered comparison, clearing
// and the storage of flows outside a device.
#include "ModelDevice.h"
#include "RowNames.h"

#include <cstring>

namespace {

using modeltest::Device;
using modeltest::inet;

// One row of the mode table: manual goes into manual_flags, the two texts into tx_device and
// tx_flow, slots into num_slots, and mode is the number nrm_rxflow_get_mode must return for them.
struct ModeCase {
    uint32_t manual;
    const char* tx_device;
    const char* tx_flow;
    uint16_t slots;
    int mode;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ModeCase; without it a failing row would be printed as raw bytes.
void PrintTo(const ModeCase& row, std::ostream* out)
{
    *out << "manual " << row.manual << " " << testsupport::rowText(row.tx_device) << " "
         << testsupport::rowText(row.tx_flow) << " slots " << row.slots;
}

class NrmRxflowMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NrmRxflowMode, FirstMatchWins)
{
    Device d;
    nrm_rxflow* flow = d.rxflow(1);
    const ModeCase& c = GetParam();
    flow->manual_flags = c.manual;
    std::strcpy(flow->tx_device, c.tx_device);
    std::strcpy(flow->tx_flow, c.tx_flow);
    flow->num_slots = c.slots;
    EXPECT_EQ(c.mode, nrm_rxflow_get_mode(flow));
    // Only modes 2 and 3 have a template, so the expected answer follows from the mode column and
    // needs no column of its own.
    EXPECT_EQ(c.mode == 2 || c.mode == 3, nrm_rxflow_has_template(flow) != 0);
}

// Overlapping masks show the order of the checks: 0xE0 holds all bits of both 0x60 and 0xA0 and
// gives 2, so 0x60 is matched before 0xA0, and 0x7E0, which holds them too, gives 1. Without
// manual bits, a device and a flow text give 4, and a device with slots but no flow text gives 5.
// A lone 0x20 gives 0 although its texts and slots would otherwise match.
INSTANTIATE_TEST_SUITE_P(Modes, NrmRxflowMode,
                         ::testing::Values(ModeCase{0x7E0, "", "", 0, 1}, ModeCase{0x60, "", "", 0, 2},
                                           ModeCase{0xE0, "", "", 0, 2}, ModeCase{0xA0, "", "", 0, 3},
                                           ModeCase{0, "tx", "f1", 0, 4}, ModeCase{0, "tx", "", 2, 5},
                                           ModeCase{0, "tx", "", 0, 0}, ModeCase{0x20, "tx", "f1", 2, 0},
                                           ModeCase{0, "", "", 2, 0}));

TEST(NrmRxflowCopy, SameFlowClassLeavesTheAes67BlockAlone)
{
    Device a, b;
    nrm_rxflow* dst = a.rxflow(1);
    nrm_rxflow* src = b.rxflow(1);
    // With equal classes the differing session_id is neither copied nor reported; it takes a
    // different class to have the block copied.
    dst->aes67.flow_class = src->aes67.flow_class = 2;
    src->aes67.session_id = 77;
    src->aes67.transmitter_address = 0x0A000001;
    // Starts with bits set, so the zero below proves that the copy overwrites the caller's word
    // instead of adding to it.
    uint32_t changed = 0xFFFF;
    nrm_rxflow_copy_config(dst, src, &changed);
    EXPECT_EQ(0u, changed);
    EXPECT_EQ(0u, dst->aes67.session_id);
    src->aes67.flow_class = 1;
    nrm_rxflow_copy_config(dst, src, &changed);
    EXPECT_EQ(NRM_RXFLOW_CHANGE_AES67, changed);
    EXPECT_EQ(77u, dst->aes67.session_id);
}

TEST(NrmRxflowCopy, EmptyFieldMaskStillMergesManualFlags)
{
    Device a, b;
    nrm_rxflow* dst = a.rxflow(2);
    nrm_rxflow* src = b.rxflow(2);
    dst->manual_flags = 0x0003;
    src->manual_flags = 0x0106;
    std::strcpy(src->name, "changed");
    uint32_t changed = 1, manual = 0;
    // Field mask 0 keeps the name out, while manual mask 0x0007 still applies. The new flags are
    // (0x0003 & ~0x0007) | (0x0106 & 0x0007) = 0x0006, and the reported change is (0x0003 ^
    // 0x0106) & 0x0007 = 0x0005. Source bit 0x0100 lies outside the mask and is not taken over.
    nrm_rxflow_copy_config_masked(dst, src, 0, 0x0007, &changed, &manual);
    EXPECT_EQ(0u, changed);
    EXPECT_EQ(0x0005u, manual);
    EXPECT_EQ(0x0006u, dst->manual_flags);
    EXPECT_STREQ("", dst->name);
}

TEST(NrmRxflowCopy, FieldsSlotsAndAddressesAreCopiedOnceAndReported)
{
    Device a, b;
    nrm_rxflow* dst = a.rxflow(3);
    nrm_rxflow* src = b.rxflow(3);
    std::strcpy(src->name, "Drums");
    src->format = {48000, 24};
    src->num_slots = 2;
    src->num_interfaces = 2;
    // Slot index 1 is still inside the num_slots of 2 set above, so this id has to arrive in the
    // destination and raise the slots bit.
    nrm_idset_add(src->slots[1], 9);
    src->interfaces[0]->address = inet("10.1.2.3", 4321);
    uint32_t changed = 0;
    nrm_rxflow_copy_config(dst, src, &changed);
    EXPECT_EQ(NRM_RXFLOW_CHANGE_NAME | NRM_RXFLOW_CHANGE_FORMAT | NRM_RXFLOW_CHANGE_NUM_SLOTS |
                  NRM_RXFLOW_CHANGE_NUM_INTERFACES | NRM_RXFLOW_CHANGE_SLOTS | NRM_RXFLOW_CHANGE_INTERFACES,
              changed);
    EXPECT_EQ(1, nrm_rxflow_equal_config(dst, src));
    EXPECT_EQ(1, nrm_idset_contains(dst->slots[1], 9));
    // Copying again finds nothing to do: the second interface holds the null address on both sides.
    nrm_rxflow_copy_config(dst, src, &changed);
    EXPECT_EQ(0u, changed);
}

TEST(NrmRxflowEquality, NullAddressesAreEqualInsideTheModel)
{
    Device a, b;
    nrm_rxflow* fa = a.rxflow(1);
    nrm_rxflow* fb = b.rxflow(1);
    fa->num_interfaces = fb->num_interfaces = 1;
    // Both interface addresses are still null here and count as equal, whereas zup_sockaddr_equal
    // returns false for two null addresses.
    EXPECT_EQ(1, nrm_rxflow_equal_config(fa, fb));
    fa->interfaces[0]->address = inet("10.1.2.3", 4321);
    EXPECT_EQ(0, nrm_rxflow_equal_config(fa, fb));
    fb->interfaces[0]->address = inet("10.1.2.3", 4321);
    EXPECT_EQ(1, nrm_rxflow_equal_config(fa, fb));
    fa->aes67.session_id = 5; // not compared
    fa->status = 1;
    EXPECT_EQ(1, nrm_rxflow_equal_config(fa, fb));
    // Unlike session_id and status, this field is part of the compared configuration.
    fa->unnamed = 3;
    EXPECT_EQ(0, nrm_rxflow_equal_config(fa, fb));
}

// One filter with the change bits it must produce. The filter's values are, in order, the bits to
// look at (0 means no restriction), the bits to leave out, and whether to stop at the first
// difference.
struct CompareCase {
    const char* what;
    nrm_rxflow_filter filter;
    uint32_t result;
};

void PrintTo(const CompareCase& row, std::ostream* out)
{
    *out << row.what;
}

class NrmRxflowCompare : public ::testing::TestWithParam<CompareCase> {};

// a marks name, latency and slots by hand, b name and latency (bit 0x200 differs); names and
// latencies differ too.
TEST_P(NrmRxflowCompare, FilteredManualFields)
{
    Device da, db;
    nrm_rxflow* a = da.rxflow(1);
    nrm_rxflow* b = db.rxflow(1);
    a->manual_flags = 0x0212;
    b->manual_flags = 0x0012;
    std::strcpy(a->name, "one");
    std::strcpy(b->name, "two");
    a->latency_ns = 1;
    b->latency_ns = 2;
    const nrm_rxflow_filter& filter = GetParam().filter;
    EXPECT_EQ(GetParam().result, nrm_rxflow_compare_manual_config(a, b, &filter)) << GetParam().what;
}

// Without a filter mask the differences are 0x0200 (manual flags), 0x0010 (latency) and 0x0002
// (name), together 0x0212. Stopping returns 0x0200 alone, so the manual flags are compared before
// the fields. With 0x0200 excluded the stop comes at 0x0002, so the name is compared before the
// latency.
INSTANTIATE_TEST_SUITE_P(Filters, NrmRxflowCompare,
                         ::testing::Values(CompareCase{"stop at the manual flags", {0, 0, 1}, 0x0200},
                                           CompareCase{"every difference", {0, 0, 0}, 0x0212},
                                           CompareCase{"name excluded", {0, 0x0002, 0}, 0x0210},
                                           CompareCase{"only latency", {0x0010, 0, 0}, 0x0010},
                                           CompareCase{"slot bit excluded, stop", {0, 0x0200, 1}, 0x0002}));

TEST(NrmRxflowCompare, NullFilterIsTheDefault)
{
    Device da, db;
    da.rxflow(1)->manual_flags = 0x4;
    db.rxflow(1)->manual_flags = 0x4;
    db.rxflow(1)->format.samplerate = 96000;
    // Both flows mark the same field by hand and only the sample rate differs, so its bit 0x4 is
    // the whole result. The equality call must agree and return 0.
    EXPECT_EQ(0x4u, nrm_rxflow_compare_manual_config(da.rxflow(1), db.rxflow(1), nullptr));
    EXPECT_EQ(0, nrm_rxflow_equal_manual_config(da.rxflow(1), db.rxflow(1)));
}

TEST(NrmRxflowClear, DeviceFlowsKeepTheirSlotSets)
{
    Device d;
    nrm_rxflow* flow = d.rxflow(1);
    flow->num_slots = 2;
    nrm_idset_add(flow->slots[0], 3);
    std::strcpy(flow->name, "gone");
    flow->aes67.flow_class = 2;
    nrm_rxflow_clear_config(flow);
    EXPECT_EQ(0, flow->num_slots);
    EXPECT_STREQ("", flow->name);
    EXPECT_EQ(0, flow->aes67.flow_class);
    // Clearing resets num_slots but leaves the ids of a device's flow in place, so they are still
    // there if the count is raised again.
    EXPECT_EQ(1, nrm_idset_contains(flow->slots[0], 3));
}

TEST(NrmRxflowStatus, CopyAndClear)
{
    Device a, b;
    nrm_rxflow* dst = a.rxflow(1);
    nrm_rxflow* src = b.rxflow(1);
    dst->num_interfaces = src->num_interfaces = 2;
    src->interfaces[1]->status = 1;
    src->status = 1;
    uint32_t changed = 0;
    nrm_rxflow_copy_status(dst, src, &changed);
    // The flow's own status differs as well, yet only the interface bit is reported.
    EXPECT_EQ(NRM_RXFLOW_CHANGE_INTERFACES, changed);
    EXPECT_EQ(1, nrm_rxflow_status_on_interface(dst, 1));
    nrm_rxflow_copy_status(dst, src, &changed);
    EXPECT_EQ(0u, changed);
    dst->status_word = 9;
    nrm_rxflow_clear_status(dst);
    EXPECT_EQ(0, dst->status_word + dst->status + nrm_rxflow_status_on_interface(dst, 1));
}

TEST(NrmRxflowSlots, RemoveChannelExceptOneSlot)
{
    Device d;
    nrm_rxflow* flow = d.rxflow(2);
    flow->num_slots = 3;
    // Fills one slot more than num_slots, so the last check can show that the removal stops at
    // that count.
    for (int i = 0; i < 4; ++i)
        nrm_idset_add(flow->slots[i], 7);
    nrm_rxflow_remove_channel_from_slots_except(flow, 7, 1);
    EXPECT_EQ(0, nrm_idset_contains(flow->slots[0], 7));
    EXPECT_EQ(1, nrm_idset_contains(flow->slots[1], 7));
    EXPECT_EQ(0, nrm_idset_contains(flow->slots[2], 7));
    EXPECT_EQ(1, nrm_idset_contains(flow->slots[3], 7)); // beyond the number of slots
}

TEST(NrmRxflowMemory, BuffersAndTheirLimits)
{
    // A zero in any of the three sizes (slots, interfaces, highest id) gives no storage at all.
    EXPECT_EQ(nullptr, nrm_rxflow_memory_new(0, 2, 8));
    EXPECT_EQ(nullptr, nrm_rxflow_memory_new(4, 0, 8));
    EXPECT_EQ(nullptr, nrm_rxflow_memory_new(4, 2, 0));
    nrm_rxflow_memory* memory = nrm_rxflow_memory_new(4, 2, 20);
    ASSERT_NE(nullptr, memory);
    nrm_rxflow* flow = &memory->flow;
    EXPECT_EQ(4, flow->max_slots);
    EXPECT_EQ(2, flow->max_interfaces);
    // The sets were made for ids up to 20: 20 itself is accepted, 25 is refused with 0.
    EXPECT_EQ(1, nrm_idset_add(flow->slots[3], 20));
    EXPECT_EQ(0, nrm_idset_add(flow->slots[3], 25));
    // Asking again for the present size succeeds and keeps the stored ids. More slots than were
    // made, 5 against 4, is a state error, and 0 is a parameter error.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nrm_rxflow_buffers_update_slots(&memory->buffers, 4, 20));
    EXPECT_EQ(1, nrm_idset_contains(flow->slots[3], 20));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nrm_rxflow_buffers_update_slots(&memory->buffers, 5, 20));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nrm_rxflow_buffers_update_slots(&memory->buffers, 0, 20));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nrm_rxflow_buffers_update_interfaces(&memory->buffers, 2));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nrm_rxflow_buffers_update_interfaces(&memory->buffers, 3));
    flow->num_slots = 2;
    flow->num_interfaces = 1;
    // This address lies beyond num_interfaces, as id 20 in slot 3 lies beyond num_slots. Clearing
    // a flow with its own storage wipes both, whereas a device's flow keeps its slot sets.
    flow->interfaces[1]->address = inet("10.0.0.9", 1);
    nrm_rxflow_clear_config(flow);
    EXPECT_EQ(0, nrm_idset_count(flow->slots[3]));
    EXPECT_TRUE(zup_sockaddr_is_null(&flow->interfaces[1]->address));
    // The flow is part of this storage, so flow must not be used after this call. Both delete
    // functions accept null.
    nrm_rxflow_memory_delete(memory);
    nrm_rxflow_memory_delete(nullptr);
    nrm_rxflow_buffers_delete(nullptr);
}

// A flow of a device and a decoding flow compare their slot sets id by id when the set lengths
// differ.
TEST(NrmRxflowMemory, ComparesWithADeviceFlowOfAnotherSetLength)
{
    Device d;
    nrm_rxflow_memory* memory = nrm_rxflow_memory_new(4, 2, 64);
    ASSERT_NE(nullptr, memory);
    nrm_rxflow* device_flow = d.rxflow(1);
    // Equal slot counts on both sides make the slot contents the only difference, so the copy
    // below reports the slots bit alone.
    device_flow->num_slots = memory->flow.num_slots = 1;
    nrm_idset_add(memory->flow.slots[0], 5);
    EXPECT_EQ(0, nrm_rxflow_equal_config(device_flow, &memory->flow));
    uint32_t changed = 0;
    nrm_rxflow_copy_config(device_flow, &memory->flow, &changed);
    EXPECT_EQ(NRM_RXFLOW_CHANGE_SLOTS, changed);
    EXPECT_EQ(1, nrm_rxflow_equal_config(device_flow, &memory->flow));
    nrm_rxflow_memory_delete(memory);
}

} // namespace
