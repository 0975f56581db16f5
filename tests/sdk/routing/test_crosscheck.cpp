// The python3 codec (tests/peers/crcp/crcp_codec.py, written from the message tables) and the
// SDK's builders and readers agree byte for byte, both ways: each case is built by both into
// zeroed buffers and the bytes compared; the codec then reads those bytes and compares its
// fields with what the SDK's readers give (through the harness, and once through the harness
// program), for sound and damaged packets.
#include "CrcpHarness.h"
#include "PacketBuffer.h"
#include "TestProcess.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The path is built from the source directory, not from the directory the test runs in.
const std::string CODEC = std::string(HALVARD_SOURCE_DIR) + "/tests/peers/crcp/crcp_codec.py";

// Runs the codec once with these arguments and returns what it printed. A failed run gives "exit
// N: " with the output and the error text, which can equal neither a hex dump nor "ok", so callers
// need just one comparison and the failure message shows the cause.
std::string codec(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {testsupport::python3(), CODEC};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ProcessResult result = testsupport::runProcess(argv);
    std::string out = result.out;
    // The printed line ends in a newline, on some platforms with a carriage return, which would
    // break the comparison with the hex dump.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return result.exitCode == 0 ? out : "exit " + std::to_string(result.exitCode) + ": " + out + result.err;
}

// The init runs first so that fields other than rate and encoding have defined values before the
// format goes into a packet.
crcp_channel_format shortFormat(uint32_t rate, uint16_t encoding)
{
    crcp_channel_format format;
    crcp_channel_format_init(&format);
    crcp_channel_format_set_rate(&format, rate);
    crcp_channel_format_set_encoding(&format, encoding);
    return format;
}

// This uses EXPECT because googletest's ASSERT macros can only be used in functions returning
// void. A text that does not parse is recorded as a failure and the test goes on.
crcp_sockaddr inet(const char* text, uint16_t port)
{
    crcp_sockaddr address;
    EXPECT_EQ(crcp_sockaddr_init_inet_str(&address, text, port), 1);
    return address;
}

using BuildFn = std::function<void(PacketBuffer&)>;

// One message described twice: as JSON for the codec and as SDK calls in build. The two must be
// changed together, down to the order in which strings and blocks are stored, since the bytes are
// compared.
struct CrossCase {
    // Also becomes part of the test name, so it must be unique and made of letters and digits.
    const char* name;
    // Selects the message type in the codec, in the harness function and in the harness program,
    // so all three must know the word.
    const char* kind;
    const char* params;
    BuildFn build;
};

// Prints the name alone; the builder is a function object with nothing readable to show.
void PrintTo(const CrossCase& row, std::ostream* out)
{
    *out << row.name;
}

// Mirrors NODE_QUERY_PARAMS value for value. The status 1 set in the head is not among those
// parameters, so the codec has to write it on its own for the bytes to agree.
void nodeQuery(PacketBuffer& b, uint16_t version)
{
    crcp_msg_head_init_vers(b.packet(), version, 0, CRCP_OPCODE_ROUTER_QUERY);
    ngcp_set_status(b.packet(), 1);
    crcp_node_query_response_init(b.buf(), 64, 32, 128, 8, 16, 4, 8, 256, 4, 2, 0x0A0B, 0x01020304);
    ngcp_put_u16(b.bytes() + 36, 7);
    ngcp_put_u16(b.bytes() + 38, 0x1F);
}

// The arguments of nodeQuery in decimal, because JSON has no hexadecimal numbers: 2571 is 0x0A0B,
// 16909060 is 0x01020304 and 31 is 0x1F. The version is pasted in as text, so it must be a decimal
// literal too, such as 9727 for 0x25FF.
#define NODE_QUERY_PARAMS(v)                                                                                           \
    "{\"version\":" #v ",\"flags\":2571,\"tx_channels\":64,\"rx_channels\":32,\"tx_aliases\":128,\"tx_slots\":8,"      \
    "\"rx_slots\":16,\"tx_max_bundles\":4,\"rx_max_bundles\":8,\"tx_max_aliases\":256,"                                \
    "\"tx_max_channel_aliases\":4,\"interfaces\":2,\"status\":16909060,\"error_flags\":7,\"error_fields\":31}"

// Several rows reserve more capacity than they fill, so both sides must also agree on how unused
// entries look.
const CrossCase CASES[] = {
    {"properties", "properties",
     R"({"capacity":3,"entries":[{"key":1,"value":48000},{"key":32770,"data":"01020304","align":2},)"
     R"({"key":32771,"data":"6c6f6f7000"}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_PROPERTIES_SET);
         ngcp_props_init(b.buf(), 3);
         ngcp_props_alloc_value(b.buf(), 1, 48000);
         // Key 0x8002 is 32770 in the JSON. Its four bytes are stored with 32-bit alignment, so
         // any padding before them has to match as well.
         ngcp_props_alloc_data(b.buf(), 0x8002, 4, NGCP_OFFSET_ALIGN_32, "\x01\x02\x03\x04");
         // Length 5 includes the NUL of "loop", which is the trailing 00 in the JSON data.
         ngcp_props_alloc_data(b.buf(), 0x8003, 5, NGCP_OFFSET_ALIGN_8, "loop");
     }},
    {"propertyQuery", "property_query", R"({"keys":[1,32770,12]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_PROPERTIES_GET);
         ngcp_props_query_init(b.buf());
         for (uint16_t key : {1, 0x8002, 12})
             ngcp_props_query_alloc(b.buf(), key);
     }},
    {"queryRange", "query_range", R"({"ranges":[[3,5],[0,9]],"opcode":12288})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_CHANNELS);
         crcp_query_range_init(b.buf());
         // Consecutive ids are folded into one range: 3, 4 and 5 become [3,5]. The lone 9 starts a
         // new entry, stored as [0,9].
         for (uint16_t id : {3, 4, 5, 9})
             (void)crcp_query_range_add_id(b.buf(), id);
     }},
    {"txChannels", "tx_channels",
     R"({"capacity":3,"entries":[{"id":1,"flags":2,"name":"Out 1","format":{"rate":48000,"encodings":[24,256],)"
     R"("native":24,"pcm_native":24,"pcm_map":4}},{"id":2,"flags":14,"name":"Out 2","format":{"rate":96000,)"
     R"("encodings":[32]}}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_TX_CHANNELS);
         crcp_204_tx_channels_init(b.buf(), 3);
         crcp_channel_format* f = nullptr;
         // The format is allocated before the channel entry, which refers to it by the returned
         // offset. The name is stored later, while the arguments of the entry's allocation are
         // evaluated, so the packet holds the format first and then the name.
         uint16_t format = crcp_channel_format_avail_alloc(b.buf(), &f, 2);
         crcp_channel_format_set_rate(f, 48000);
         crcp_channel_format_avail_add_encoding(f, 24);
         crcp_channel_format_avail_add_encoding(f, 256);
         crcp_channel_format_avail_set_native_encoding(f, 24);
         crcp_channel_format_avail_set_pcm(f, 24, 4);
         crcp_204_tx_channels_alloc(b.buf(), 1, 2, format, ngcp_store_string(b.buf(), "Out 1"));
         // f is pointed at the second format here. This one has a single encoding and no native
         // encoding, which the JSON expresses by leaving those keys out.
         format = crcp_channel_format_avail_alloc(b.buf(), &f, 1);
         crcp_channel_format_set_rate(f, 96000);
         crcp_channel_format_avail_add_encoding(f, 32);
         crcp_204_tx_channels_alloc(b.buf(), 2, 14, format, ngcp_store_string(b.buf(), "Out 2"));
     }},
    {"txAliases", "tx_aliases",
     R"({"capacity":3,"entries":[{"id":7,"channel":0,"label":"gone"},{"id":8,"channel":3,"label":"Vox"}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_TX_LABELS_SET);
         crcp_tx_aliases_init(b.buf(), 3);
         // Channel 0 is kept in the entry as it is, together with its label.
         crcp_tx_aliases_alloc_with_label(b.buf(), 7, 0, "gone");
         crcp_tx_aliases_alloc_with_label(b.buf(), 8, 3, "Vox");
     }},
    {"referenceLevels", "dbu", R"({"entries":[{"first":1,"last":8,"level":0},{"first":9,"last":9,"level":-6}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_TX_DBU_SET);
         crcp_tx_channel_dbu_init(b.buf());
         // The second call continues the first with the same level, so 1 to 4 and 5 to 8 become
         // one entry, 1 to 8. Channel 9 has another level and gets its own.
         crcp_tx_channel_dbu_append(b.buf(), 1, 4, 0);
         crcp_tx_channel_dbu_append(b.buf(), 5, 8, 0);
         crcp_tx_channel_dbu_append(b.buf(), 9, 9, -6);
     }},
    {"rxChannels", "rx_channels",
     R"({"capacity":2,"entries":[{"id":1,"flags":256,"status":9,"name":"In 1","sub_channel":"Out 3",)"
     R"("sub_device":".","supported":5,"active":1,"conn":[[2,3],[0,1]],"physical":17,"dbu":-10},)"
     R"({"id":2,"flags":16,"status":0,"supported":0,"active":0}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_CHANNELS);
         crcp_204_rx_channels_init(b.buf(), 2);
         crcp_204_rx_channel* e = crcp_204_rx_channels_alloc(b.buf(), 1);
         crcp_204_rx_channel_set_flags(e, 256);
         crcp_204_rx_channel_set_status(e, 9);
         // The strings are stored in the order name, channel, device, though the setter below
         // takes them in another order. Changing this order would move the bytes.
         uint16_t name = ngcp_store_string(b.buf(), "In 1");
         uint16_t channel = ngcp_store_string(b.buf(), "Out 3");
         uint16_t device = ngcp_store_string(b.buf(), ".");
         crcp_204_rx_channel_set_offsets(e, 0, channel, device, name);
         crcp_204_rx_channel_set_connections(e, 5, 1);
         // The calls take each pair the other way round from the JSON: [2,3] there is 3, 2 here.
         // The order of the two calls matches the order of the list.
         crcp_204_rx_channel_set_connection_status_for_intf(e, b.buf(), 3, 2);
         crcp_204_rx_channel_set_connection_status_for_intf(e, b.buf(), 1, 0);
         crcp_rx_channel_set_physical_id(e, b.buf(), 17);
         crcp_rx_channel_set_dbu(e, b.buf(), -10);
         // The second entry gets flags and nothing else, so it checks that absent strings and
         // connection data look the same on both sides.
         crcp_204_rx_channel* second = crcp_204_rx_channels_alloc(b.buf(), 2);
         crcp_204_rx_channel_set_flags(second, 16);
     }},
    {"subscriptions", "subscriptions",
     R"({"capacity":4,"entries":[{"id":1,"channel":"Out 1","device":"."},{"id":2,"channel":"Out 2","device":"."},)"
     R"({"id":3,"channel":"out 1","device":"desk"},{"id":4}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_SUBSCRIBE);
         crcp_204_rx_sub_req_init(b.buf(), 4);
         crcp_204_rx_sub_req_alloc_str(b.buf(), 1, "Out 1", ".");
         crcp_204_rx_sub_req_alloc_str(b.buf(), 2, "Out 2", ".");
         // "out 1" differs from the first entry's "Out 1" only in case, so the bytes agree only if
         // both builders treat case alike when storing strings. The repeated "." likewise tests
         // how equal strings are stored.
         crcp_204_rx_sub_req_alloc_str(b.buf(), 3, "out 1", "desk");
         // Null for channel and device gives an entry with just its id, as in the JSON.
         crcp_204_rx_sub_req_alloc_str(b.buf(), 4, nullptr, nullptr);
     }},
    {"relabel", "relabel", R"({"capacity":2,"entries":[{"id":3,"name":"Vox"},{"id":4}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_RELABEL);
         crcp_204_rx_relabel_init(b.buf(), 2);
         crcp_204_rx_relabel_alloc_with_label(b.buf(), 3, "Vox");
         crcp_204_rx_relabel_alloc_with_label(b.buf(), 4, nullptr);
     }},
    {"nodeQuery25FF", "node_query", NODE_QUERY_PARAMS(9727), [](PacketBuffer& b) { nodeQuery(b, 0x25FF); }},
    {"nodeQuery2600", "node_query", NODE_QUERY_PARAMS(9728), [](PacketBuffer& b) { nodeQuery(b, 0x2600); }},
    {"nodeQuery2703", "node_query", NODE_QUERY_PARAMS(9987), [](PacketBuffer& b) { nodeQuery(b, 0x2703); }},
    {"nodeQuery2711", "node_query", NODE_QUERY_PARAMS(10001), [](PacketBuffer& b) { nodeQuery(b, 0x2711); }},
    {"nodeRelabel31", "node_relabel", R"({"name":"abcdefghijklmnopqrstuvwxyz01234"})",
     [](PacketBuffer& b) {
         // The name has 31 characters, the longest that the relabel request accepts.
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_NODE_RELABEL);
         (void)crcp_node_relabel_req_init(b.buf(), "abcdefghijklmnopqrstuvwxyz01234");
     }},
    {"identityAllAt44", "identity",
     R"({"router":67240192,"second":1,"name":"stagebox-1","default":"=name","advertised":"=name"})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_IDENTITY_QUERY);
         ngcp_set_status(b.packet(), 1);
         crcp_identity_query_response_init(b.buf(), 0x04020100, 1);
         // One variable is passed three times because the builder shares the text when the
         // pointers are equal; "=name" asks the codec for the same sharing. Three equal literals
         // would not be certain to have one address.
         const char* name = "stagebox-1";
         (void)crcp_identity_query_response_set_names(b.buf(), name, name, name);
     }},
    {"identityDistinct", "identity",
     R"({"router":1,"second":2,"name":"box","default":"default-box","advertised":"Box on stage",)"
     R"("domain":"studio","info":"","debug":"dbg"})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_IDENTITY_QUERY);
         ngcp_set_status(b.packet(), 1);
         crcp_identity_query_response_init(b.buf(), 1, 2);
         (void)crcp_identity_query_response_set_names(b.buf(), "box", "default-box", "Box on stage");
         (void)crcp_identity_query_response_set_domain(b.buf(), "studio");
         (void)crcp_identity_query_response_set_info(b.buf(), "");
         (void)crcp_identity_query_response_set_debug(b.buf(), "dbg");
     }},
    {"addressList", "addr_list", R"({"n":3,"addresses":[["10.0.0.1",4440],["192.168.1.20",4441]]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, 0);
         // Room for three addresses with two added leaves one unused offset.
         crcp_addr_query_resp_init(b.buf(), 3);
         // The port is 0 because only the raw address is taken from this value; the real port goes
         // to the add call.
         crcp_sockaddr first = inet("10.0.0.1", 0);
         crcp_sockaddr second = inet("192.168.1.20", 0);
         uint32_t raw = crcp_sockaddr_inaddr_raw(&first);
         crcp_addr_query_resp_inaddr_add(b.buf(), &raw, 4440);
         raw = crcp_sockaddr_inaddr_raw(&second);
         crcp_addr_query_resp_inaddr_add(b.buf(), &raw, 4441);
     }},
    {"reloadDefaults", "reload", R"({"list1":[7,8,9],"list2":[42]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, 0);
         const uint16_t first[3] = {7, 8, 9};
         const uint16_t second[1] = {42};
         (void)crcp_reload_defaults_response_init(b.buf(), 3, first, 1, second);
     }},
    {"softLimits", "soft_limits", R"({"valid":5,"mask":3,"first":100,"second":200,"third":300000})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, 0);
         // Valid 5 marks the first and third limits. The second is still given 200, so both sides
         // must agree on what is written for a limit that is not valid.
         crcp_soft_limits limits{5, 3, 100, 200, 300000};
         crcp_soft_limit_init(b.buf(), &limits);
     }},
    {"errorQuery", "error_query", R"({"flag":1,"opcode":16403})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_FLOW_ERROR_FIELD_3);
         crcp_rx_bundles_error_query_init(b.buf(), 1);
     }},
    {"txFlowTwoAddressesFourChannels", "tx_flows",
     R"({"version":10001,"capacity":2,"flows":[{"id":5,"flags":0,"rate":48000,"encoding":24,)"
     R"("addresses":[["239.1.2.3",5004],null],"channels":[1,2,0,4],"status":{"status":1,"fpp":8,)"
     R"("latency":1000000,"dest":["rx-box","f1"],"label":"label","aes67":{"present":11,"origin":"10.0.0.1",)"
     R"("session":1234605616436508552,"media_clock":480}}},{"id":6,"addresses":[],"channels":[]}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init_vers(b.packet(), 0x2711, 0, CRCP_OPCODE_TX_FLOWS);
         ngcp_set_status(b.packet(), 1);
         crcp_204_tx_bundles_init(b.buf(), 2);
         crcp_channel_format format = shortFormat(48000, 24);
         // The flow has two address slots and only slot 0 is set below, which is the null in the
         // JSON list.
         crcp_204_tx_bundle* r = crcp_204_tx_bundles_alloc(b.buf(), 5, &format, 2, 4);
         crcp_sockaddr address = inet("239.1.2.3", 5004);
         crcp_204_tx_bundle_set_addr(r, b.buf(), 0, &address);
         // The 0 leaves the third slot without a channel, so a gap in the middle of the list is
         // covered.
         const uint16_t channels[4] = {1, 2, 0, 4};
         for (unsigned i = 0; i < 4; ++i)
             crcp_204_tx_bundle_set_chan_id(r, i, channels[i]);
         // These optional values are written one after another, and the codec must place them in
         // the same way.
         crcp_tx_bundle_set_status(r, b.buf(), 1);
         crcp_tx_bundle_set_fpp(r, b.buf(), 8);
         crcp_tx_bundle_set_latency(r, b.buf(), 1000000);
         crcp_tx_bundle_set_dest(r, b.buf(), "rx-box", "f1");
         crcp_tx_bundle_set_flow_label(r, b.buf(), "label");
         // 0x0B has bits 0, 1 and 3 set, for the three values named in the JSON: origin, session
         // and media clock. The fourth member stays 0 and its bit is clear. The session number is
         // the decimal 1234605616436508552.
         crcp_aes67_flow_info info{0x0B, 0, 0x1122334455667788ull, 0, 480};
         // The origin is copied as bytes to keep it in network order.
         std::memcpy(&info.origin, "\x0a\x00\x00\x01", 4);
         crcp_tx_bundle_set_flow_class_aes67(r, b.buf(), &info);
         // A flow without format, addresses and channels must be possible, and is built by passing
         // null and zeros.
         crcp_204_tx_bundles_alloc(b.buf(), 6, nullptr, 0, 0);
     }},
    {"rxFlowThreeMapsOfWidthTwo", "rx_flows",
     R"({"version":9728,"capacity":1,"flows":[{"id":4,"flags":0,"rate":96000,"encoding":32,)"
     R"("addresses":[["239.1.2.3",5004]],"width":2,"maps":[[1],[17,18],[32]],"status":{"subscription":9,)"
     R"("receiving":1,"latency":1000000,"aes67":{"present":3,"origin":"10.0.0.1","session":42}}}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init_vers(b.packet(), 0x2600, 0, CRCP_OPCODE_RX_FLOWS);
         ngcp_set_status(b.packet(), 1);
         crcp_204_rx_bundles_init(b.buf(), 1);
         crcp_channel_format format = shortFormat(96000, 32);
         // One address, three slots and maps of width 2, the same numbers as in the JSON.
         crcp_204_rx_bundle* r = crcp_204_rx_bundles_alloc(b.buf(), 4, &format, 1, 3, 2);
         crcp_sockaddr address = inet("239.1.2.3", 5004);
         crcp_204_rx_bundle_set_addr(r, b.buf(), 0, &address);
         crcp_rx_channel_map_set_has_chan(crcp_204_rx_bundle_chan_map_editable(r, b.buf(), 0), 1);
         crcp_rx_channel_map_set_has_chan(crcp_204_rx_bundle_chan_map_editable(r, b.buf(), 1), 17);
         // This is the second call for slot 1 and must add to its map: the JSON expects 17 and 18
         // there together.
         crcp_rx_channel_map_set_has_chan(crcp_204_rx_bundle_chan_map_editable(r, b.buf(), 1), 18);
         crcp_rx_channel_map_set_has_chan(crcp_204_rx_bundle_chan_map_editable(r, b.buf(), 2), 32);
         crcp_rx_bundle_set_status(r, b.buf(), 9, 1, 1000000);
         // 0x03 announces origin and session only, so unlike the transmit case there is no media
         // clock.
         crcp_aes67_flow_info info{0x03, 0, 42, 0, 0};
         std::memcpy(&info.origin, "\x0a\x00\x00\x01", 4);
         crcp_rx_bundle_set_flow_class_aes67(r, b.buf(), &info);
     }},
    {"templateChannelLists", "template_chans",
     R"({"lists":[{"flow":3,"entries":[{"id":1,"v8":0,"v16":0,"name":"Out 1"},{"id":2,"v8":0,"v16":0,)"
     R"("name":"OUT 1"}]},{"flow":4,"entries":[{"id":5,"v8":0,"v16":0,"name":"Out 2"}]}]})",
     [](PacketBuffer& b) {
         crcp_msg_head_init(b.packet(), 0, CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT);
         crcp_rx_templates_init(b.buf());
         // One label table serves both lists, so a string stored for the first can be found again
         // while the second is written.
         crcp_util_labels labels;
         crcp_util_labels_init(&labels, 64);
         auto channels = std::make_unique<crcp_rx_template_chans>();
         channels->count = 2;
         channels->flow_id = 3;
         channels->entries[0] = crcp_rx_template_chan{1, 0, 0, "Out 1"};
         // "Out 1" and "OUT 1" differ only in case, so both sides must agree on whether they are
         // one label.
         channels->entries[1] = crcp_rx_template_chan{2, 0, 0, "OUT 1"};
         (void)crcp_rx_template_alloc_chans(b.buf(), channels.get(), nullptr, nullptr, &labels);
         // The structure is reused. Lowering the count to 1 keeps the old second entry out of the
         // new list.
         channels->count = 1;
         channels->flow_id = 4;
         channels->entries[0] = crcp_rx_template_chan{5, 0, 0, "Out 2"};
         (void)crcp_rx_template_alloc_chans(b.buf(), channels.get(), nullptr, nullptr, &labels);
     }},
};

class CrcpCrossCheck : public ::testing::TestWithParam<CrossCase> {};

} // namespace

// The SDK builds the packet, the codec builds it from the JSON, and the dumps must match. Then the
// SDK's readers turn the bytes into JSON, which the codec checks against its own reading of the
// same bytes.
TEST_P(CrcpCrossCheck, BuildersAndReadersAgreeWithTheCodec)
{
    const CrossCase& c = GetParam();
    PacketBuffer buffer;
    c.build(buffer);
    std::string built = toHex(buffer.contents());
    // An EXPECT, so the readers are still compared when the builders disagree.
    EXPECT_EQ(codec({"build", c.kind, c.params}), built);
    std::string json = crcpReadAsJson(c.kind, buffer.contents());
    // Nothing below is meaningful without a reading, so the test stops here if the harness returns
    // none for a sound packet.
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(codec({"check", c.kind, built, json}), "ok");
    // The harness as a program gives the same.
    const testsupport::ProcessResult program = testsupport::runProcess({CRCP_CODEC_HARNESS, c.kind, built});
    EXPECT_EQ(program.exitCode, 0) << program.err;
    // The program's output is taken untrimmed, unlike in codec(), so the newline belongs to the
    // expected text.
    EXPECT_EQ(program.out, json + "\n");
    // Damaged: the same packet cut short, every reader refusing or reading zero alike.
    for (size_t cut : {1u, 2u, 5u, 9u}) {
        // A packet shorter than the head has no size field worth testing. The subtraction cannot
        // wrap, because the message has at least its 10-byte head and the largest cut is 9.
        if (buffer.size() - cut < NGCP_HEAD_SIZE)
            continue;
        // A fresh copy for each cut, so the cuts do not add up.
        std::vector<uint8_t> bytes = buffer.contents();
        bytes.resize(bytes.size() - cut);
        // The size field must follow the shortened vector; otherwise it would claim bytes that are
        // no longer in memory.
        ngcp_set_size(ngcp_packet_at(bytes.data()), static_cast<uint16_t>(bytes.size()));
        // An empty reading is not a failure here: a refusal by the SDK is an answer that the codec
        // must share.
        EXPECT_EQ(codec({"check", c.kind, toHex(bytes), crcpReadAsJson(c.kind, bytes)}), "ok") << "cut by " << cut;
    }
}

// The last argument names the tests after their rows; without it they would be numbered, and the
// numbers would shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Messages, CrcpCrossCheck, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CrossCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Every seed of the routing fuzz target, sound and damaged, read as every message kind: the codec
// and the SDK's readers find the same fields (or refuse alike).
TEST(CrcpCrossCheckCorpus, FuzzSeedsReadAlikeAsEveryKind)
{
    const std::string corpus = std::string(HALVARD_SOURCE_DIR) + "/tests/fuzz/routing_messages/corpus";
    // The same kinds that CASES uses, listed by hand, so a new kind must be added here as well.
    const char* kinds[] = {"properties",   "property_query", "query_range",   "tx_channels",   "tx_aliases",
                           "dbu",          "rx_channels",    "subscriptions", "relabel",       "node_query",
                           "node_relabel", "identity",       "addr_list",     "reload",        "soft_limits",
                           "error_query",  "tx_flows",       "rx_flows",      "template_chans"};
    // All readings are collected and sent to a single codec process, since starting one for each
    // seed and kind would be slow.
    std::string lines;
    size_t expected = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(file.path(), std::ios::binary);
        // Stream buffer iterators keep bytes that look like white space. The extra parentheses
        // stop the line from being parsed as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // As the fuzz target takes them: the first byte chose the reader, the size field is the length.
        if (bytes.size() < 1 + NGCP_HEAD_SIZE || bytes.size() - 1 > 0xFFFF)
            continue;
        // Only after the selector byte is gone does the packet start at index 0. The checks above
        // ensure that a full head remains and that the length fits the 16-bit size field.
        bytes.erase(bytes.begin());
        ngcp_set_size(ngcp_packet_at(bytes.data()), static_cast<uint16_t>(bytes.size()));
        for (const char* kind : kinds) {
            // Kind, hex dump and reading are separated by spaces and ended by a newline, so a
            // reading must not contain a line break.
            lines += std::string(kind) + " " + toHex(bytes) + " " + crcpReadAsJson(kind, bytes) + "\n";
            ++expected;
        }
    }
    // Guards against a missing or nearly empty corpus passing unnoticed. With 19 kinds per seed at
    // least six usable seeds are needed: 5 give 95, 6 give 114.
    ASSERT_GT(expected, 100u);
    testsupport::ProcessResult result = testsupport::runProcess({testsupport::python3(), CODEC, "check-lines"}, lines);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The codec reports how many lines it checked, so lines that were lost or merged on the way
    // fail the test too.
    EXPECT_EQ(result.out, "ok " + std::to_string(expected) + "\n");
}
