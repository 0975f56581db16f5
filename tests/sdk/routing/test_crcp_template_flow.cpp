// Receive flow templates made from routing model flows and read back into them.
#include "PacketBuffer.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_rx_template_flow.h"
#include "routing/model/nrm_rxflow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>

namespace {

// Owns one model flow for the length of a test. The flow can hold as many interfaces as the
// constructor is told, and the destructor releases the memory also when an ASSERT leaves the test
// early.
struct FlowMemory {
    explicit FlowMemory(uint16_t interfaces) : memory(nrm_rxflow_memory_new(4, interfaces, 16)) {}
    ~FlowMemory() { nrm_rxflow_memory_delete(memory); }
    // Copying is off because two owners would release the same memory twice.
    FlowMemory(const FlowMemory&) = delete;
    FlowMemory& operator=(const FlowMemory&) = delete;
    // The pointer leads into the owned memory and must not outlive this object.
    nrm_rxflow* flow() { return &memory->flow; }
    nrm_rxflow_memory* memory;
};

// Gives the flow a recognisable value in the fields the tests compare. The caller must have
// created the flow with at least this many interfaces, since the loop writes through the flow's
// interface table without checking.
void fillFlow(nrm_rxflow* flow, uint16_t interfaces)
{
    flow->id = 3;
    flow->config_flags = 0x1;
    flow->manual_flags = 0x60;
    std::strcpy(flow->name, "Flow-A");
    std::strcpy(flow->tx_flow, "Transmitter flow");
    std::strcpy(flow->tx_device, "stagebox");
    flow->format = {48000, 24};
    flow->latency_ns = 1000000;
    flow->unnamed = 0x55;
    flow->status_word = 0x0102;
    flow->status = 1;
    flow->num_slots = 2;
    flow->num_interfaces = interfaces;
    for (uint16_t i = 0; i < interfaces; ++i) {
        // The status alternates 0, 1, 0, 1, so mixing up neighbouring interfaces shows.
        flow->interfaces[i]->status = static_cast<uint8_t>(i % 2);
        if (i != 1)
            zup_sockaddr_init_inet(&flow->interfaces[i]->address, htonl(0x0A000001u + i), 4440);
    }
}

// The head must come before the template header, and both before any template is allocated,
// because templates are appended behind them.
void startCommit(PacketBuffer& buffer)
{
    crcp_msg_head_init(buffer.packet(), 0, CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT);
    crcp_rx_templates_init(buffer.buf());
}

// Writes a flow and its channel list into a packet, finds the template again by iteration and
// reads it into a second flow. Source and target are separate objects, so values that match must
// have travelled through the packet.
TEST(CrcpTemplateFlow, ModelFlowRoundTripsWithItsChannels)
{
    FlowMemory source(2), target(2);
    fillFlow(source.flow(), 2);
    auto channels = std::make_unique<crcp_rx_template_chans>();
    channels->count = 2;
    // The list carries the id of the flow it belongs to, the same 3 that fillFlow sets.
    channels->flow_id = 3;
    channels->entries[0] = crcp_rx_template_chan{5, 0, 0, "Out 1"};
    channels->entries[1] = crcp_rx_template_chan{6, 0, 0, "Out 2"};
    PacketBuffer buffer;
    startCommit(buffer);
    crcp_util_labels labels;
    crcp_util_labels_init(&labels, 64);
    crcp_rx_template* templ = nullptr;
    crcp_rx_template_chans_wire* list = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_alloc_flow_with_chans(buffer.buf(), source.flow(), channels.get(),
                                                                      &templ, &list, &labels));
    ASSERT_NE(nullptr, list);
    // Iteration starts with null and continues with the previous template; null as the result
    // means the end.
    const crcp_rx_template* first = crcp_rx_template_next_flow(buffer.packet(), nullptr);
    // The pointer from the allocation and the one found by iteration are the same address inside
    // the packet, not copies.
    ASSERT_EQ(templ, first);
    EXPECT_EQ(nullptr, crcp_rx_template_next_flow(buffer.packet(), first));

    auto read = std::make_unique<crcp_rx_template_chans>();
    // On entry the count is the room in the entries, on return the number read, so it has to be
    // set before the call.
    read->count = CRCP_RX_TEMPLATE_CHANS_MAX;
    const crcp_rx_template_limits limits{16, 2};
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_read_flow(buffer.packet(), first, target.flow(), &limits, read.get()));
    // The model's own comparison covers the configuration; the id, the status values and the
    // missing address are then checked one by one, without relying on what that comparison
    // includes.
    EXPECT_EQ(1, nrm_rxflow_equal_config(source.flow(), target.flow()));
    EXPECT_EQ(3, target.flow()->id);
    EXPECT_EQ(1, nrm_rxflow_status_on_interface(target.flow(), 1));
    EXPECT_EQ(0x0102, target.flow()->status_word);
    EXPECT_TRUE(zup_sockaddr_is_null(&target.flow()->interfaces[1]->address));
    EXPECT_EQ(2u, read->count);
    EXPECT_EQ(3, read->flow_id);
    EXPECT_STREQ("Out 2", read->entries[1].tx_channel_name);
}

// A flow without interfaces and without channels: no interface block, an empty list read back.
TEST(CrcpTemplateFlow, BareFlow)
{
    // The source is used as it was created, with nothing but a name. Null for the label table and
    // for the limits must be accepted as well.
    FlowMemory source(1), target(1);
    std::strcpy(source.flow()->name, "bare");
    PacketBuffer buffer;
    startCommit(buffer);
    crcp_rx_template* templ = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_alloc_flow(buffer.buf(), source.flow(), &templ, nullptr));
    // Offset 0 means there is no interface block.
    EXPECT_EQ(0, ngcp_get_raw16(templ->interfaces));
    auto read = std::make_unique<crcp_rx_template_chans>();
    // Stale values are put in on purpose: the zeros expected below prove that the reader writes
    // both fields even when the template has no channels.
    read->count = 5;
    read->flow_id = 9;
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_read_flow(buffer.packet(), templ, target.flow(), nullptr, read.get()));
    EXPECT_EQ(0u, read->count);
    EXPECT_EQ(0, read->flow_id);
    EXPECT_STREQ("bare", target.flow()->name);
}

// An allocation that fails halfway has to be undone completely. After "Flow-A" five bytes are
// left, 71 to 75, too few for "stagebox" (9 with its NUL) or "Transmitter flow" (17).
TEST(CrcpTemplateFlow, SecondNameWithoutRoomLeavesPacketAndLabelTableAsBefore)
{
    FlowMemory source(1);
    fillFlow(source.flow(), 0);
    // Head and template header 18, the template 20..63, "Flow-A" 64..70: the next name does not fit.
    PacketBuffer buffer(76);
    startCommit(buffer);
    crcp_util_labels labels;
    crcp_util_labels_init(&labels, 64);
    // "x" and its NUL take bytes 18 and 19, which places the template at 20. It also leaves an
    // entry in the label table, so the rollback must return to the earlier count and not simply
    // empty the table.
    ASSERT_EQ(crcp_util_add_label(buffer.buf(), &labels, "x", nullptr), 1);
    const std::vector<uint8_t> before = buffer.contents();
    const uint32_t countBefore = labels.count;
    crcp_rx_template* templ = nullptr;
    EXPECT_EQ(ZUP_ERR_NOMEMORY, crcp_rx_template_alloc_flow(buffer.buf(), source.flow(), &templ, &labels));
    EXPECT_EQ(before, buffer.contents());
    EXPECT_EQ(countBefore, labels.count);
    // The abandoned template must not be reachable by iteration either.
    EXPECT_EQ(nullptr, crcp_rx_template_next_flow(buffer.packet(), nullptr));
}

// filled is the smallest of the limit, the room in the target and the four entries in the packet.
// Limit 8 with room 3 gives 3.
struct LimitCase {
    uint32_t limit;
    uint16_t room;
    uint16_t filled;
};

// Stays in the same namespace as LimitCase, where googletest looks for it.
void PrintTo(const LimitCase& row, std::ostream* out)
{
    *out << "limit " << row.limit << " room " << row.room;
}

class CrcpTemplateInterfaces : public ::testing::TestWithParam<LimitCase> {};

// Four interface entries are read up to the limit and the flow's own table.
TEST_P(CrcpTemplateInterfaces, FillUpToTheLimit)
{
    // The packet offers four interfaces in all rows; only the target's room and the limit vary.
    FlowMemory source(4), target(GetParam().room);
    fillFlow(source.flow(), 4);
    PacketBuffer buffer;
    startCommit(buffer);
    crcp_rx_template* templ = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_alloc_flow(buffer.buf(), source.flow(), &templ, nullptr));
    const crcp_rx_template_limits limits{16, GetParam().limit};
    // Entries beyond the limit or the room are dropped without an error, so the caller learns of
    // it from num_interfaces alone.
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_read_flow(buffer.packet(), templ, target.flow(), &limits, nullptr));
    EXPECT_EQ(GetParam().filled, target.flow()->num_interfaces);
    // Entries are taken from the front, so the first address is right even for limit 1.
    EXPECT_EQ(htonl(0x0A000001u), zup_sockaddr_host_inet(&target.flow()->interfaces[0]->address));
}

// The rows cover a limit below the room, a limit equal to it, a limit above both, a target smaller
// than the packet's list, and a single interface.
INSTANTIATE_TEST_SUITE_P(Limits, CrcpTemplateInterfaces,
                         ::testing::Values(LimitCase{2, 4, 2}, LimitCase{4, 4, 4}, LimitCase{8, 4, 4},
                                           LimitCase{8, 3, 3}, LimitCase{1, 4, 1}));

// One two-byte field of a good template and the bad value that replaces it.
struct BadOffsetCase {
    const char* what;
    size_t field; // offset of the raw field inside the template
    uint16_t value;
};

void PrintTo(const BadOffsetCase& row, std::ostream* out)
{
    *out << row.what;
}

class CrcpTemplateBadOffsets : public ::testing::TestWithParam<BadOffsetCase> {};

// The packet is built correctly first and then damaged in one place, so the error can be traced to
// that field. The reader must answer with an error code instead of following the offset.
TEST_P(CrcpTemplateBadOffsets, AreInvalidData)
{
    FlowMemory source(2), target(2);
    fillFlow(source.flow(), 2);
    auto channels = std::make_unique<crcp_rx_template_chans>();
    channels->count = 1;
    channels->entries[0] = crcp_rx_template_chan{1, 0, 0, "Out"};
    PacketBuffer buffer;
    startCommit(buffer);
    crcp_rx_template* templ = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, crcp_rx_template_alloc_flow_with_chans(buffer.buf(), source.flow(), channels.get(),
                                                                      &templ, nullptr, nullptr));
    // The cast to bytes matters: field is a byte offset, and adding it to templ itself would step
    // over whole templates.
    ngcp_put_u16(reinterpret_cast<uint8_t*>(templ) + GetParam().field, GetParam().value);
    auto read = std::make_unique<crcp_rx_template_chans>();
    // There is room for more entries than the single one stored, so a lack of space cannot be the
    // reason for the refusal.
    read->count = 4;
    const crcp_rx_template_limits limits{16, 2};
    EXPECT_EQ(ZUP_ERR_INVALIDDATA,
              crcp_rx_template_read_flow(buffer.packet(), templ, target.flow(), &limits, read.get()))
        << GetParam().what;
}

// 0xFFF0 is 65520, far past the end of this small packet, while 4 points back into the 10-byte
// message head. The template is 44 bytes long, so 42 is its last two-byte field.
INSTANTIATE_TEST_SUITE_P(Offsets, CrcpTemplateBadOffsets,
                         ::testing::Values(BadOffsetCase{"interface block past the end", 42, 0xFFF0},
                                           BadOffsetCase{"interface block inside the header", 42, 4},
                                           BadOffsetCase{"channel list past the end", 6, 0xFFF0}));

} // namespace
