// Feeds received routing-control packets to every reader and validator. The first input byte
// chooses the reader (so a few targets cover every message kind); the rest is the packet, copied to
// a heap buffer of exactly its length with the size field set to that length, as the transport
// hands a datagram on only when its size field does not pass the bytes received. Under
// AddressSanitizer a read one byte past the packet stops the run at once.
//
// Everything a reader returns is touched, so a pointer that leads outside the packet is read.
#include "env/nt_log.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"
#include "routing/src/nr_util.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Takes the result of the reads below. Volatile accesses may not be dropped, so the compiler has
// to keep the reads whose values are added here; the sum itself has no meaning and may wrap.
volatile uint32_t g_sink;

// Reads length bytes one by one, so that a pointer or length leading out of the packet is really
// followed. Null counts as an absent field, which lets callers pass on a reader's result untested.
void touch(const void* at, size_t length)
{
    if (!at)
        return;
    const auto* bytes = static_cast<const uint8_t*>(at);
    // Summed locally, so the volatile sink is written once per call and not once per byte.
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    g_sink = g_sink + sum;
}

void touchText(const char* text)
{
    // strlen already runs to the terminator, so text that is not ended inside the packet leads the
    // read past the heap buffer. The + 1 takes in the terminator too.
    if (text)
        touch(text, std::strlen(text) + 1);
}

void touchFormat(const crcp_channel_format* format)
{
    if (!format)
        return;
    g_sink = g_sink + crcp_channel_format_rate(format) + crcp_channel_format_native_encoding(format) +
             crcp_channel_format_pcm_native(format) + crcp_channel_format_pcm_map(format);
    // The bound is the count the format itself reports, so a count larger than its data shows as a
    // read too far.
    for (unsigned i = 0; i < crcp_channel_format_encoding_count(format); ++i)
        g_sink = g_sink + crcp_channel_format_encoding_at_index(format, i);
    orvik_formats formats;
    g_sink = g_sink + nr_read_crcp_channel_formats(format, &formats);
}

void touchAddress(const crcp_sockaddr* address)
{
    if (!address)
        return;
    // The length is the one held in the address record, so a record that claims more bytes than
    // the packet has left is read to its claimed end.
    touch(address, address->length);
    char text[64];
    // Goes in by pointer as 63, one less than the array. The text is not read back; the call is
    // made for what it writes.
    size_t length = sizeof text - 1;
    crcp_sockaddr_to_string(address, text, &length);
    g_sink = g_sink + crcp_sockaddr_port(address) + crcp_sockaddr_inaddr_raw(address) +
             static_cast<uint32_t>(crcp_sockaddr_is_multicast(address));
}

// Takes words near the start of the packet as offsets, whatever they were meant to be, and
// resolves each one as text, sized data, an array and an extensible block.
void packetLayer(const ngcp_packet* packet)
{
    size_t size = ngcp_size(packet);
    // at + 2 <= size keeps the whole word inside the packet: with a size of 13, the word at 10 is
    // read (12 <= 13) and the one at 12 is not (14 > 13). The limit of 40 stops after at most 15
    // words, at 10 to 38.
    for (size_t at = 10; at + 2 <= size && at < 40; at += 2) {
        uint16_t raw = ngcp_get_raw16(ngcp_bytes(packet) + at);
        size_t length = 0;
        touchText(ngcp_offset_resolve_str_len(packet, raw, 0, &length));
        touchText(ngcp_get_string(packet, raw, 12, 30, &length));
        size_t available = 0;
        // The 8 given to the resolver is the number of bytes then read, so an accepted offset must
        // have all 8 behind it.
        touch(ngcp_offset_resolve_sized(packet, raw, 0, 0, NGCP_OFFSET_ALIGN_64, 8, &available), 8);
        const uint8_t* array = ngcp_offset_array_resolve(packet, raw, 0);
        if (array) {
            // Both the count and the elements come from the packet, and each element is resolved
            // as an offset in its turn.
            for (unsigned i = 0; i < ngcp_array_count(array); ++i)
                touch(ngcp_offset_resolve(packet, ngcp_offset_array_element(array, i), 0, 0, 1), 1);
        }
        const uint8_t* block = ngcp_extensible_data_resolve(packet, raw, 0);
        if (block) {
            // Indexes 0 to 7 are asked for whatever the block says it holds, so the accessors also
            // meet indexes the block may not have.
            for (unsigned i = 0; i < 8; ++i)
                g_sink = g_sink + ngcp_extensible_data_value(block, i) + ngcp_extensible_data_value_dword(block, i);
            touch(ngcp_extensible_data_offset(block, 1, packet, NGCP_OFFSET_ALIGN_16), 1);
            touch(ngcp_extensible_data_offset_array_index(block, 2, packet, 1, NGCP_OFFSET_ALIGN_32), 1);
        }
    }
}

void properties(const ngcp_packet* packet)
{
    // The walk ends at the first null entry; 256 bounds it if none comes.
    for (unsigned i = 0; i < 256; ++i) {
        const ngcp_prop* entry = ngcp_props_at_index(packet, i);
        if (!entry)
            break;
        touch(ngcp_prop_data(packet, entry, NGCP_OFFSET_ALIGN_32, 4), 4);
        g_sink = g_sink + ngcp_props_query_key_at_index(packet, i);
    }
    // Lookups by a fixed key and a fixed value, apart from the walk by index. If nothing matches
    // and null comes back, touch reads nothing.
    touch(ngcp_props_by_key(packet, 0x8001), 4);
    touch(ngcp_props_by_valint(packet, 1), 4);
}

void channels(const ngcp_packet* packet)
{
    // The verdict only goes into the sink. The walks below run even on a packet the validator
    // refuses, so the accessors have to keep their own bounds.
    g_sink = g_sink + crcp_query_range_validate(packet);
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_range* range = crcp_query_range_at_index(packet, i);
        if (!range)
            break;
        // Starts at 0, so adding it is defined even if the call stores nothing.
        uint32_t out = 0;
        g_sink = g_sink + crcp_util_normalise_range(range, &out, 64) + out;
    }
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_204_tx_channel* entry = crcp_204_tx_channels_at_index(packet, i);
        if (!entry)
            break;
        touchFormat(crcp_204_tx_channel_format(entry, packet));
        touchText(crcp_204_tx_channel_label(entry, packet));
    }
    g_sink = g_sink + static_cast<uint32_t>(crcp_tx_aliases_validate(packet));
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_tx_alias* entry = crcp_tx_aliases_at_index(packet, i);
        if (!entry)
            break;
        touchText(crcp_tx_alias_label(entry, packet));
    }
    for (unsigned i = 0; i < crcp_tx_channel_dbu_count(packet); ++i)
        touch(crcp_tx_channel_dbu_at_index(packet, i), sizeof(crcp_tx_channel_dbu));
}

// Reads the same packet as three kinds of record in turn: channels, subscriptions and relabels.
// Each walk ends at its first null entry or after 256.
void rxChannels(const ngcp_packet* packet)
{
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_204_rx_channel* entry = crcp_204_rx_channels_at_index(packet, i);
        if (!entry)
            break;
        touchFormat(crcp_204_rx_channel_format(entry, packet));
        touchText(crcp_204_rx_channel_label(entry, packet));
        touchText(crcp_204_rx_channel_subscribed_channel(entry, packet));
        touchText(crcp_204_rx_channel_subscribed_host(entry, packet));
        // The number of status bytes read is the one the entry claims to support, so a claim
        // beyond the packet is followed.
        touch(crcp_204_rx_channel_connection_status(entry, packet), crcp_rx_channel_connections_supported_max(entry));
        // Interfaces 0 to 8 are asked for whatever that supported number is, which also tries the
        // accessor beyond it.
        for (unsigned intf = 0; intf < 9; ++intf)
            g_sink = g_sink + crcp_204_rx_channel_connection_status_for_intf(entry, packet, intf);
        const uint8_t* extra = crcp_rx_channel_extra(entry, packet);
        // extra is handed on as returned, without a null test, so these accessors are also run on
        // whatever an entry without the block gives.
        g_sink = g_sink + static_cast<uint32_t>(crcp_rx_channel_extra_dbu(extra)) +
                 crcp_rx_channel_extra_physical_id(extra) + static_cast<uint32_t>(crcp_rx_channel_extra_has_dbu(extra));
    }
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_204_rx_subscription* entry = crcp_204_rx_sub_req_at_index(packet, i);
        if (!entry)
            break;
        touchText(crcp_204_rx_subscription_channel(entry, packet));
        touchText(crcp_204_rx_subscription_host(entry, packet));
    }
    for (unsigned i = 0; i < 256; ++i) {
        const crcp_204_rx_relabel* entry = crcp_204_rx_relabel_at_index(packet, i);
        if (!entry)
            break;
        touchText(crcp_204_rx_relabel_name(entry, packet));
    }
}

void node(const ngcp_packet* packet)
{
    g_sink = g_sink + crcp_node_query_flags(packet) + crcp_node_query_tx_channels(packet) +
             crcp_node_query_rx_channels(packet) + crcp_node_query_tx_aliases(packet) +
             crcp_node_query_tx_slots(packet) + crcp_node_query_rx_slots(packet) + crcp_node_query_tx_max_bund(packet) +
             crcp_node_query_rx_max_bund(packet) + crcp_node_query_tx_max_aliases(packet) +
             crcp_node_query_tx_max_chan_aliases(packet) + crcp_node_query_intfs(packet) +
             crcp_node_query_status(packet) + crcp_node_query_per_rxflow_error_flags(packet) +
             crcp_node_query_per_rxflow_error_fields(packet);
    touchText(crcp_node_relabel_req_label(packet));
    // The names block is looked up once and the pointer is passed to each name reader together
    // with the packet, against which they can check it.
    const uint8_t* names = crcp_identity_query_response_names(packet);
    touchText(crcp_identity_query_response_name(packet, names));
    touchText(crcp_identity_query_response_name_default(packet, names));
    touchText(crcp_identity_query_response_name_advertised(packet, names));
    touchText(crcp_identity_query_response_name_domain(packet, names));
    touchText(crcp_identity_query_response_info(packet));
    touchText(crcp_identity_query_response_debug(packet));
    const uint8_t* versions = crcp_identity_query_response_versions(packet);
    g_sink = g_sink + crcp_identity_query_response_version_router(versions) +
             crcp_identity_query_response_version_crcp_native(versions) +
             crcp_identity_query_response_version_second(versions);
    for (unsigned i = 0; i < crcp_addr_query_resp_count(packet); ++i)
        touchAddress(crcp_addr_query_resp_addr(packet, i));
    // The counts go in as the room of the two arrays, 4 and 300, and must match their sizes. A
    // parser that stores more overruns the stack array or the vector's heap buffer, which
    // AddressSanitizer reports.
    unsigned count1 = 4;
    unsigned count2 = 300;
    uint16_t values1[4];
    std::vector<uint16_t> values2(300);
    g_sink = g_sink + static_cast<uint32_t>(
                          crcp_reload_defaults_response_parse(packet, &count1, values1, &count2, values2.data()));
    // Zeroed first, because third is added whatever status the call returns.
    crcp_soft_limits limits{};
    g_sink = g_sink + static_cast<uint32_t>(crcp_soft_limits_from_packet(packet, &limits)) + limits.third;
    g_sink = g_sink + crcp_rx_port_range_static_min(packet) + crcp_rx_port_range_static_max(packet);
}

// Only the result of the lookup goes into the sink; the callers' info is filled by the reader and
// not looked at.
void aes67(const ngcp_packet* packet, int found)
{
    (void)packet;
    g_sink = g_sink + static_cast<uint32_t>(found);
}

void txFlows(const ngcp_packet* packet)
{
    g_sink = g_sink + static_cast<uint32_t>(crcp_204_tx_bundles_validate(packet));
    for (unsigned i = 0; i < crcp_204_tx_bundles_count(packet); ++i) {
        const crcp_204_tx_bundle* record = crcp_204_tx_bundles_at_index(packet, i);
        // The loop is bounded by the packet's count, so a null record is skipped and the later
        // indexes are still tried, unlike the walks that stop at the first null.
        if (!record)
            continue;
        touchFormat(crcp_204_tx_bundle_format(record));
        for (unsigned a = 0; a < crcp_204_tx_bundle_naddr(record); ++a)
            touchAddress(crcp_204_tx_bundle_addr(record, packet, a));
        // The bound is inclusive: with a count of 2, indexes 0, 1 and 2 are asked for, so the
        // accessor also meets the index equal to the count.
        for (unsigned c = 0; c <= crcp_204_tx_bundle_nchan(record); ++c)
            g_sink = g_sink + crcp_204_tx_bundle_chan_id(record, c);
        const uint8_t* status = crcp_tx_bundle_status(record, packet);
        g_sink = g_sink + crcp_tx_bundle_status_status(status) + crcp_tx_bundle_status_fpp(status) +
                 crcp_tx_bundle_status_latency(status) + crcp_tx_bundle_status_flow_class(status);
        touchText(crcp_tx_bundle_status_flow_label(status, packet));
        touchText(crcp_tx_bundle_status_dest_router(status, packet));
        touchText(crcp_tx_bundle_status_dest_bundle(status, packet));
        crcp_aes67_flow_info info{};
        aes67(packet, crcp_tx_bundle_status_aes67(status, packet, &info));
    }
}

void rxFlows(const ngcp_packet* packet)
{
    // As with the transmit bundles, a refusal here does not stop the reads that follow.
    g_sink = g_sink + static_cast<uint32_t>(crcp_204_rx_bundles_validate(packet));
    for (unsigned i = 0; i < crcp_204_rx_bundles_count(packet); ++i) {
        const crcp_204_rx_bundle* record = crcp_204_rx_bundles_at_index(packet, i);
        if (!record)
            continue;
        touchFormat(crcp_204_rx_bundle_format(record));
        for (unsigned a = 0; a < crcp_204_rx_bundle_naddr(record); ++a)
            touchAddress(crcp_204_rx_bundle_addr(record, packet, a));
        unsigned width = crcp_204_rx_bundle_map_width(record);
        for (unsigned s = 0; s <= crcp_204_rx_bundle_nchan(record); ++s) {
            const uint8_t* map = crcp_204_rx_bundle_chan_map(record, packet, s);
            if (map) {
                // Channels are numbered from 1, 16 for each unit of width: a width of 2 asks about
                // channels 1 to 32, a width of 0 about none.
                for (unsigned c = 1; c <= 16 * width; ++c)
                    g_sink = g_sink + static_cast<uint32_t>(crcp_rx_channel_map_has_chan(map, c));
            }
        }
        const crcp_rx_bundle_status_block* status = crcp_rx_bundle_status(record, packet);
        g_sink = g_sink + crcp_rx_bundle_status_subscription(status) + crcp_rx_bundle_status_receiving(status) +
                 crcp_rx_bundle_status_latency_ns(status) + crcp_rx_bundle_status_flow_class(status);
        crcp_aes67_flow_info info{};
        aes67(packet, crcp_rx_bundle_status_aes67(status, packet, &info));
    }
}

void templates(const ngcp_packet* packet)
{
    // One table serves both walks, so its count has to be set again before each read.
    auto channels = std::make_unique<crcp_rx_template_chans>();
    // A list that leads back into itself is walked a bounded number of times.
    const crcp_rx_template* templ = nullptr;
    for (int step = 0; step < 64; ++step) {
        // Null asks for the first template; after that the previous result is the cursor, so templ
        // must stay as the call returned it.
        templ = crcp_rx_template_next_flow(packet, templ);
        if (!templ)
            break;
        touch(templ, sizeof *templ);
        const crcp_rx_template_chans_wire* list = crcp_rx_template_chans_of(packet, templ);
        if (list) {
            // The count goes in as the room in the table and comes back as the number of entries,
            // so a value left from the last read would shrink the room.
            channels->count = CRCP_RX_TEMPLATE_CHANS_MAX;
            g_sink = g_sink + static_cast<uint32_t>(crcp_rx_template_read_chans(packet, list, channels.get()));
        }
    }
    const crcp_rx_template_chans_wire* list = nullptr;
    for (int step = 0; step < 64; ++step) {
        list = crcp_rx_template_next_chans(packet, list);
        if (!list)
            break;
        // Room for only 3 entries, so that longer lists meet the limit; the walk above offers the
        // full table.
        channels->count = 3;
        g_sink = g_sink + static_cast<uint32_t>(crcp_rx_template_read_chans(packet, list, channels.get()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        nt_logto(0);
        return true;
    }();
    (void)quiet;
    // A packet has its head; the size field can name at most 64 KiB.
    if (size < 1 + NGCP_HEAD_SIZE || size - 1 > 0xFFFF)
        return 0;
    // Exactly the packet's length, without the chooser byte: an input of 101 bytes gives a buffer
    // of 100.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size - 1]);
    std::memcpy(bytes.get(), data + 1, size - 1);
    ngcp_packet* packet = ngcp_packet_at(bytes.get());
    // Must follow the copy, which would overwrite the field with input bytes. The cast loses
    // nothing, as the length was checked against 0xFFFF.
    ngcp_set_size(packet, static_cast<uint16_t>(size - 1));
    // The remainder spreads all byte values over the eight readers: 13 gives 5, the transmit
    // flows. Only 7 reaches the default.
    switch (data[0] % 8) {
    case 0:
        packetLayer(packet);
        break;
    case 1:
        properties(packet);
        break;
    case 2:
        channels(packet);
        break;
    case 3:
        rxChannels(packet);
        break;
    case 4:
        node(packet);
        break;
    case 5:
        txFlows(packet);
        break;
    case 6:
        rxFlows(packet);
        break;
    default:
        templates(packet);
        break;
    }
    return 0;
}
