/*
 * Turns a raw packet into JSON text by calling the library's own accessors, so that tests can
 * compare what the library reads with what they expect. crcpReadAsJson is the way in: it picks a
 * reader by kind, checks the size of the packet, lets the reader build an object and adds the head
 * fields to it. Readers mostly walk records by index and put null where a record or an optional
 * item is missing. They only read the packet and keep nothing between calls.
 */
#include "CrcpHarness.h"

#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

// A JSON value written as text; objects keep the order fields are added in.
class Json {
public:
    static Json number(long long value) { return Json(std::to_string(value)); }
    // Needed for values above the range of long long, which number() would show as negative.
    static Json unsignedNumber(unsigned long long value) { return Json(std::to_string(value)); }
    static Json null() { return Json("null"); }
    static Json text(const char* value)
    {
        if (!value)
            return null();
        std::string out = "\"";
        // Read as unsigned, since a signed char of 0xC3 would be negative, pass the test for
        // control characters and print as more than four hex digits.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value); *c; ++c) {
            if (*c == '"' || *c == '\\') {
                out += '\\';
                out += static_cast<char>(*c);
            } else if (*c < 0x20 || *c >= 0x7F) {
                // An escape is 6 characters plus the terminator, so 8 bytes are enough.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
                out += escaped;
            } else {
                out += static_cast<char>(*c);
            }
        }
        return Json(out + "\"");
    }
    static Json list(const std::vector<Json>& items)
    {
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? "," : "") + items[i].text_;
        return Json(out + "]");
    }
    static Json object() { return Json("{}"); }
    // Works by taking off the closing brace, appending the field and putting the brace back, so it
    // may only be called on an object; on a list or null it would spoil the text. Keys are written
    // without escaping and duplicates are not detected. It returns the object itself so that calls
    // can be chained.
    Json& add(const char* key, const Json& value)
    {
        text_.pop_back();
        // After the brace is gone an empty object is just "{", length 1, and needs no comma.
        // Anything longer already has a field: {"a":1 becomes {"a":1,"b":2}.
        text_ += (text_.size() > 1 ? "," : "") + std::string("\"") + key + "\":" + value.text_ + "}";
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    explicit Json(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

Json num(long long value)
{
    return Json::number(value);
}

Json formatJson(const crcp_channel_format* format)
{
    if (!format)
        return Json::null();
    std::vector<Json> encodings;
    // The number of encodings listed is limited by the capacity, with a capacity of 0 counted as
    // 1. With a count of 5 and a capacity of 4 the list has 4 items while "count" still reports 5,
    // so the two may differ.
    unsigned room = format->capacity ? format->capacity : 1;
    for (unsigned i = 0; i < crcp_channel_format_encoding_count(format) && i < room; ++i)
        encodings.push_back(num(crcp_channel_format_encoding_at_index(format, i)));
    return Json::object()
        .add("rate", num(crcp_channel_format_rate(format)))
        .add("count", num(crcp_channel_format_encoding_count(format)))
        .add("encodings", Json::list(encodings))
        .add("native", num(crcp_channel_format_native_encoding(format)))
        .add("pcm_native", num(crcp_channel_format_pcm_native(format)))
        .add("pcm_map", num(crcp_channel_format_pcm_map(format)));
}

Json addressJson(const crcp_sockaddr* address)
{
    if (!address)
        return Json::null();
    char text[80];
    // Goes in as the space available, 79 of the 80 bytes, and is passed by address so that the
    // library can change it.
    size_t length = sizeof text - 1;
    crcp_sockaddr_to_string(address, text, &length);
    return Json::text(text);
}

// Gives null when the library found no AES67 data, in which case info is not looked at. Otherwise
// a field is added only if its bit in present is set, so a missing field can be told from one
// whose value is zero.
Json aes67Json(int found, const crcp_aes67_flow_info& info)
{
    if (!found)
        return Json::null();
    Json out = Json::object().add("present", num(info.present));
    if (info.present & CRCP_AES67_ORIGIN) {
        const auto* b = reinterpret_cast<const uint8_t*>(&info.origin);
        char text[20];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        out.add("origin", Json::text(text));
    }
    if (info.present & CRCP_AES67_SESSION_ID)
        out.add("session", Json::unsignedNumber(info.session_id));
    if (info.present & CRCP_AES67_SECOND)
        out.add("second", Json::unsignedNumber(info.second));
    if (info.present & CRCP_AES67_MEDIA_CLOCK_OFFSET)
        out.add("media_clock", num(info.media_clock_offset));
    return out;
}

// Lists the ranges until the accessor returns null and reports the validation result beside them.
// Validation does not gate the list, so a test can see what is read from a packet that fails it.
Json queryRange(const ngcp_packet* p)
{
    std::vector<Json> ranges;
    for (unsigned i = 0;; ++i) {
        const crcp_range* range = crcp_query_range_at_index(p, i);
        if (!range)
            break;
        ranges.push_back(Json::list({num(crcp_range_start(range)), num(crcp_range_end(range))}));
    }
    return Json::object().add("status", num(crcp_query_range_validate(p))).add("ranges", Json::list(ranges));
}

Json txChannels(const ngcp_packet* p)
{
    std::vector<Json> entries;
    // The loop has no limit of its own; it ends when the accessor returns null past the last
    // record. The other index walks in the readers below rely on the same rule.
    for (unsigned i = 0;; ++i) {
        const crcp_204_tx_channel* e = crcp_204_tx_channels_at_index(p, i);
        if (!e)
            break;
        entries.push_back(Json::object()
                              .add("id", num(crcp_204_tx_channel_id(e)))
                              .add("flags", num(crcp_204_tx_channel_flags(e)))
                              .add("name", Json::text(crcp_204_tx_channel_label(e, p)))
                              .add("format", formatJson(crcp_204_tx_channel_format(e, p))));
    }
    return Json::object().add("entries", Json::list(entries));
}

Json txAliases(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const crcp_tx_alias* e = crcp_tx_aliases_at_index(p, i);
        if (!e)
            break;
        entries.push_back(Json::object()
                              .add("id", num(crcp_tx_alias_id(e)))
                              .add("channel", num(crcp_tx_alias_channel_id(e)))
                              .add("label", Json::text(crcp_tx_alias_label(e, p))));
    }
    // The result of validation stands next to the entries and does not suppress them.
    return Json::object().add("valid", num(crcp_tx_aliases_validate(p))).add("entries", Json::list(entries));
}

Json dbu(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const crcp_tx_channel_dbu* e = crcp_tx_channel_dbu_at_index(p, i);
        if (!e)
            break;
        entries.push_back(Json::object()
                              .add("first", num(crcp_tx_channel_dbu_first(e)))
                              .add("last", num(crcp_tx_channel_dbu_last(e)))
                              .add("level", num(crcp_tx_channel_dbu_level(e))));
    }
    return Json::object().add("entries", Json::list(entries));
}

Json rxChannels(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const crcp_204_rx_channel* e = crcp_204_rx_channels_at_index(p, i);
        if (!e)
            break;
        // Stays null when the record carries no connection status at all, which keeps that case
        // apart from a list of zero bytes.
        Json conn = Json::null();
        if (crcp_204_rx_channel_connection_status(e, p)) {
            std::vector<Json> bytes;
            // Runs over the highest number of interfaces the record supports and not over the
            // active ones, so the position in the list is the interface index.
            for (unsigned intf = 0; intf < crcp_rx_channel_connections_supported_max(e); ++intf)
                bytes.push_back(num(crcp_204_rx_channel_connection_status_for_intf(e, p, intf)));
            conn = Json::list(bytes);
        }
        // The optional values are each asked for with a has-call first, and a value that is not
        // there becomes null instead of a number that could be mistaken for real data.
        const uint8_t* extra = crcp_rx_channel_extra(e, p);
        entries.push_back(
            Json::object()
                .add("id", num(crcp_204_rx_channel_id(e)))
                .add("flags", num(crcp_204_rx_channel_flags(e)))
                .add("status", num(crcp_204_rx_channel_status(e)))
                .add("name", Json::text(crcp_204_rx_channel_label(e, p)))
                .add("sub_channel", Json::text(crcp_204_rx_channel_subscribed_channel(e, p)))
                .add("sub_device", Json::text(crcp_204_rx_channel_subscribed_host(e, p)))
                .add("supported", num(crcp_rx_channel_connections_supported(e)))
                .add("active", num(crcp_rx_channel_connections_active(e)))
                .add("conn", conn)
                .add("dbu", crcp_rx_channel_extra_has_dbu(extra) ? num(crcp_rx_channel_extra_dbu(extra)) : Json::null())
                .add("physical", crcp_rx_channel_extra_has_physical_id(extra)
                                     ? num(crcp_rx_channel_extra_physical_id(extra))
                                     : Json::null()));
    }
    return Json::object().add("entries", Json::list(entries));
}

Json subscriptions(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const crcp_204_rx_subscription* e = crcp_204_rx_sub_req_at_index(p, i);
        if (!e)
            break;
        entries.push_back(Json::object()
                              .add("id", num(crcp_204_rx_subscription_id(e)))
                              .add("channel", Json::text(crcp_204_rx_subscription_channel(e, p)))
                              .add("device", Json::text(crcp_204_rx_subscription_host(e, p))));
    }
    return Json::object().add("entries", Json::list(entries));
}

Json relabel(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const crcp_204_rx_relabel* e = crcp_204_rx_relabel_at_index(p, i);
        if (!e)
            break;
        entries.push_back(Json::object()
                              .add("id", num(crcp_204_rx_relabel_id(e)))
                              .add("name", Json::text(crcp_204_rx_relabel_name(e, p))));
    }
    return Json::object().add("entries", Json::list(entries));
}

// Reads fixed fields straight from the packet, with no records to walk and no validation, so each
// value is just what its accessor returns.
Json nodeQuery(const ngcp_packet* p)
{
    return Json::object()
        .add("flags", num(crcp_node_query_flags(p)))
        .add("tx_channels", num(crcp_node_query_tx_channels(p)))
        .add("rx_channels", num(crcp_node_query_rx_channels(p)))
        .add("tx_aliases", num(crcp_node_query_tx_aliases(p)))
        .add("tx_slots", num(crcp_node_query_tx_slots(p)))
        .add("rx_slots", num(crcp_node_query_rx_slots(p)))
        .add("tx_max_bundles", num(crcp_node_query_tx_max_bund(p)))
        .add("rx_max_bundles", num(crcp_node_query_rx_max_bund(p)))
        .add("tx_max_aliases", num(crcp_node_query_tx_max_aliases(p)))
        .add("tx_max_channel_aliases", num(crcp_node_query_tx_max_chan_aliases(p)))
        .add("interfaces", num(crcp_node_query_intfs(p)))
        .add("status", num(crcp_node_query_status(p)))
        .add("error_flags", num(crcp_node_query_per_rxflow_error_flags(p)))
        .add("error_fields", num(crcp_node_query_per_rxflow_error_fields(p)));
}

Json nodeRelabel(const ngcp_packet* p)
{
    return Json::object().add("name", Json::text(crcp_node_relabel_req_label(p)));
}

Json identity(const ngcp_packet* p)
{
    // The names and versions blocks are located once and then handed to the getters that read from
    // them. The length is asked for only when the names block exists; otherwise it is shown as 0.
    const uint8_t* names = crcp_identity_query_response_names(p);
    const uint8_t* versions = crcp_identity_query_response_versions(p);
    return Json::object()
        .add("names_length", num(names ? ngcp_extensible_data_length(names) : 0))
        .add("name", Json::text(crcp_identity_query_response_name(p, names)))
        .add("default", Json::text(crcp_identity_query_response_name_default(p, names)))
        .add("advertised", Json::text(crcp_identity_query_response_name_advertised(p, names)))
        .add("domain", Json::text(crcp_identity_query_response_name_domain(p, names)))
        .add("info", Json::text(crcp_identity_query_response_info(p)))
        .add("debug", Json::text(crcp_identity_query_response_debug(p)))
        .add("router", num(crcp_identity_query_response_version_router(versions)))
        .add("native", num(crcp_identity_query_response_version_crcp_native(versions)));
}

Json addrList(const ngcp_packet* p)
{
    std::vector<Json> addresses;
    // The count comes from the packet and drives the loop. An address that cannot be read turns
    // into null through addressJson, so the list always has as many items as "count" says.
    unsigned count = crcp_addr_query_resp_count(p);
    for (unsigned i = 0; i < count; ++i)
        addresses.push_back(addressJson(crcp_addr_query_resp_addr(p, i)));
    return Json::object().add("count", num(count)).add("addresses", Json::list(addresses));
}

// Parses both value lists in one call. On an error the object holds only the result code, as the
// arrays are not initialised and may not have been filled.
Json reload(const ngcp_packet* p)
{
    // Both counts go in as the room in the arrays and are used afterwards as the number of values
    // delivered, so 255 has to match the array sizes below.
    unsigned count1 = 255;
    unsigned count2 = 255;
    uint16_t values1[255];
    uint16_t values2[255];
    zup_error_t result = crcp_reload_defaults_response_parse(p, &count1, values1, &count2, values2);
    Json out = Json::object().add("result", num(result));
    if (result != ZUP_ERR_SUCCESS)
        return out;
    std::vector<Json> first;
    std::vector<Json> second;
    for (unsigned i = 0; i < count1; ++i)
        first.push_back(num(values1[i]));
    for (unsigned i = 0; i < count2; ++i)
        second.push_back(num(values2[i]));
    return out.add("list1", Json::list(first)).add("list2", Json::list(second));
}

Json softLimits(const ngcp_packet* p)
{
    // Cleared first, and read only if the call reports that it found limits. Otherwise the object
    // has "found" 0 and no further fields.
    crcp_soft_limits limits{};
    if (!crcp_soft_limits_from_packet(p, &limits))
        return Json::object().add("found", num(0));
    return Json::object()
        .add("found", num(1))
        .add("valid", num(limits.valid))
        .add("mask", num(limits.mask))
        .add("first", num(limits.first))
        .add("second", num(limits.second))
        .add("third", num(limits.third));
}

// Reads three 16-bit values directly at the byte offsets 10, 12 and 14 instead of going through a
// record accessor.
Json errorQuery(const ngcp_packet* p)
{
    return Json::object()
        .add("flag", num(crcp_packet_u16(p, 10)))
        .add("one", num(crcp_packet_u16(p, 12)))
        .add("zero", num(crcp_packet_u16(p, 14)));
}

Json txFlows(const ngcp_packet* p)
{
    std::vector<Json> flows;
    // Goes by the count in the packet and not up to the first null. A record that cannot be read
    // is kept as null and the loop moves on, so later flows stay at their own index: with the
    // second of three unreadable, the third is still item 2.
    for (unsigned i = 0; i < crcp_204_tx_bundles_count(p); ++i) {
        const crcp_204_tx_bundle* r = crcp_204_tx_bundles_at_index(p, i);
        if (!r) {
            flows.push_back(Json::null());
            continue;
        }
        std::vector<Json> addresses;
        for (unsigned a = 0; a < crcp_204_tx_bundle_naddr(r); ++a)
            addresses.push_back(addressJson(crcp_204_tx_bundle_addr(r, p, a)));
        std::vector<Json> channels;
        for (unsigned c = 0; c < crcp_204_tx_bundle_nchan(r); ++c)
            channels.push_back(num(crcp_204_tx_bundle_chan_id(r, c)));
        // The status block is optional: the variable stays null unless the record has one, and
        // only then are the status getters called.
        Json status = Json::null();
        if (const uint8_t* block = crcp_tx_bundle_status(r, p)) {
            crcp_aes67_flow_info info{};
            // The return value decides whether info means anything; aes67Json turns 0 into null.
            int found = crcp_tx_bundle_status_aes67(block, p, &info);
            status = Json::object()
                         .add("status", num(crcp_tx_bundle_status_status(block)))
                         .add("fpp", num(crcp_tx_bundle_status_fpp(block)))
                         .add("latency", num(crcp_tx_bundle_status_latency(block)))
                         .add("dest", Json::list({Json::text(crcp_tx_bundle_status_dest_router(block, p)),
                                                  Json::text(crcp_tx_bundle_status_dest_bundle(block, p))}))
                         .add("label", Json::text(crcp_tx_bundle_status_flow_label(block, p)))
                         .add("flow_class", num(crcp_tx_bundle_status_flow_class(block)))
                         .add("aes67", aes67Json(found, info));
        }
        // The rate and the encoding are both read from this one format, which belongs to the whole
        // flow and not to its single channels.
        const crcp_channel_format* format = crcp_204_tx_bundle_format(r);
        flows.push_back(Json::object()
                            .add("id", num(crcp_204_tx_bundle_id(r)))
                            .add("flags", num(crcp_204_tx_bundle_flags(r)))
                            .add("rate", num(crcp_channel_format_rate(format)))
                            .add("encoding", num(crcp_channel_format_encoding(format)))
                            .add("naddr", num(crcp_204_tx_bundle_naddr(r)))
                            .add("nchan", num(crcp_204_tx_bundle_nchan(r)))
                            .add("addresses", Json::list(addresses))
                            .add("channels", Json::list(channels))
                            .add("status", status));
    }
    return Json::object().add("valid", num(crcp_204_tx_bundles_validate(p))).add("flows", Json::list(flows));
}

// Has the same outer shape as txFlows, with unreadable records kept as null, but lists for each
// slot the channels its map selects.
Json rxFlows(const ngcp_packet* p)
{
    std::vector<Json> flows;
    for (unsigned i = 0; i < crcp_204_rx_bundles_count(p); ++i) {
        const crcp_204_rx_bundle* r = crcp_204_rx_bundles_at_index(p, i);
        if (!r) {
            flows.push_back(Json::null());
            continue;
        }
        std::vector<Json> addresses;
        for (unsigned a = 0; a < crcp_204_rx_bundle_naddr(r); ++a)
            addresses.push_back(addressJson(crcp_204_rx_bundle_addr(r, p, a)));
        std::vector<Json> maps;
        unsigned width = crcp_204_rx_bundle_map_width(r);
        for (unsigned s = 0; s < crcp_204_rx_bundle_nchan(r); ++s) {
            const uint8_t* map = crcp_204_rx_bundle_chan_map(r, p, s);
            // A slot without a map gives null, while a map with no bit set gives an empty list, so
            // the two cases stay apart in the output.
            if (!map) {
                maps.push_back(Json::null());
                continue;
            }
            std::vector<Json> channels;
            // Channels are numbered from 1, and the width counts units of 16 channels: a width of
            // 2 covers channels 1 to 32. The upper end is therefore inclusive.
            for (unsigned c = 1; c <= 16 * width; ++c) {
                if (crcp_rx_channel_map_has_chan(map, c))
                    channels.push_back(num(c));
            }
            maps.push_back(Json::list(channels));
        }
        Json status = Json::null();
        if (const crcp_rx_bundle_status_block* block = crcp_rx_bundle_status(r, p)) {
            crcp_aes67_flow_info info{};
            // As for transmit flows, found tells whether info was filled.
            int found = crcp_rx_bundle_status_aes67(block, p, &info);
            status = Json::object()
                         .add("subscription", num(crcp_rx_bundle_status_subscription(block)))
                         .add("receiving", num(crcp_rx_bundle_status_receiving(block)))
                         .add("latency", num(crcp_rx_bundle_status_latency_ns(block)))
                         .add("flow_class", num(crcp_rx_bundle_status_flow_class(block)))
                         .add("aes67", aes67Json(found, info));
        }
        const crcp_channel_format* format = crcp_204_rx_bundle_format(r);
        flows.push_back(Json::object()
                            .add("id", num(crcp_204_rx_bundle_id(r)))
                            .add("flags", num(crcp_204_rx_bundle_flags(r)))
                            .add("rate", num(crcp_channel_format_rate(format)))
                            .add("encoding", num(crcp_channel_format_encoding(format)))
                            .add("naddr", num(crcp_204_rx_bundle_naddr(r)))
                            .add("nslot", num(crcp_204_rx_bundle_nchan(r)))
                            .add("width", num(width))
                            .add("addresses", Json::list(addresses))
                            .add("maps", Json::list(maps))
                            .add("status", status));
    }
    return Json::object().add("valid", num(crcp_204_rx_bundles_validate(p))).add("flows", Json::list(flows));
}

// Walks the channel lists of a template, each found from the one before it, and reads them one
// after another into the same heap block.
Json templateChans(const ngcp_packet* p)
{
    std::vector<Json> lists;
    auto channels = std::make_unique<crcp_rx_template_chans>();
    const crcp_rx_template_chans_wire* list = nullptr;
    // The walk starts from null and is limited to 64 steps, so it ends even if the chain of lists
    // does not. Lists beyond the 64th are left out without a mark in the output.
    for (int step = 0; step < 64; ++step) {
        list = crcp_rx_template_next_chans(p, list);
        if (!list)
            break;
        // The count is the room on the way in and the number of entries on the way out, so it must
        // be set again before each read. Otherwise a list of 3 entries would leave room for only 3
        // in the next one.
        channels->count = CRCP_RX_TEMPLATE_CHANS_MAX;
        if (crcp_rx_template_read_chans(p, list, channels.get()) != ZUP_ERR_SUCCESS) {
            // An unreadable list is marked by a null at the end, and the walk stops there instead
            // of going on from a list that failed.
            lists.push_back(Json::null());
            break;
        }
        std::vector<Json> entries;
        for (uint32_t i = 0; i < channels->count; ++i) {
            const crcp_rx_template_chan& e = channels->entries[i];
            entries.push_back(Json::object()
                                  .add("id", num(e.rx_channel_id))
                                  .add("v8", num(e.value8))
                                  .add("v16", num(e.value16))
                                  .add("name", Json::text(e.tx_channel_name)));
        }
        lists.push_back(Json::object().add("flow", num(channels->flow_id)).add("entries", Json::list(entries)));
    }
    return Json::object().add("lists", Json::list(lists));
}

Json properties(const ngcp_packet* p)
{
    std::vector<Json> entries;
    for (unsigned i = 0;; ++i) {
        const ngcp_prop* e = ngcp_props_at_index(p, i);
        if (!e)
            break;
        Json item = Json::object().add("key", num(ngcp_prop_key(e))).add("value", num(ngcp_prop_valint(e)));
        // Only keys with this bit set refer to data, so "data_at" is missing for the others. It is
        // the distance in bytes from the start of the packet, which stays the same from run to run
        // where a pointer would not, and 0 if the data could not be found.
        if (ngcp_prop_key(e) & NGCP_PROP_KEY_HAS_DATA) {
            const uint8_t* data = ngcp_prop_data(p, e, NGCP_OFFSET_ALIGN_8, 1);
            item.add("data_at", num(data ? data - ngcp_bytes(p) : 0));
        }
        entries.push_back(item);
    }
    return Json::object().add("entries", Json::list(entries));
}

Json propertyQuery(const ngcp_packet* p)
{
    std::vector<Json> keys;
    for (unsigned i = 0; i < ngcp_array_msg_count(p); ++i) {
        // The count in the packet is not relied on alone: the entry is looked up first, and its
        // key is read only if that succeeds. The list ends at the first entry that is missing and
        // can be shorter than the count.
        if (!ngcp_array_msg_entry_at_index(p, i, 2))
            break;
        keys.push_back(num(ngcp_props_query_key_at_index(p, i)));
    }
    return Json::object().add("keys", Json::list(keys));
}

} // namespace

// Returns an empty string for an unknown kind, for input shorter than the head and for a size
// field larger than the input; a size of 40 with 36 bytes given is refused, for example. A size
// below the number of bytes is accepted. On success the text is always an object, so an empty
// result cannot be confused with a packet that has no entries.
std::string crcpReadAsJson(const std::string& kind, const std::vector<uint8_t>& bytes)
{
    // Built once, on the first call. A new reader becomes reachable only by an entry here, under
    // the name its tests pass as kind.
    static const std::map<std::string, std::function<Json(const ngcp_packet*)>> readers = {
        {"properties", properties},
        {"property_query", propertyQuery},
        {"query_range", queryRange},
        {"tx_channels", txChannels},
        {"tx_aliases", txAliases},
        {"dbu", dbu},
        {"rx_channels", rxChannels},
        {"subscriptions", subscriptions},
        {"relabel", relabel},
        {"node_query", nodeQuery},
        {"node_relabel", nodeRelabel},
        {"identity", identity},
        {"addr_list", addrList},
        {"reload", reload},
        {"soft_limits", softLimits},
        {"error_query", errorQuery},
        {"tx_flows", txFlows},
        {"rx_flows", rxFlows},
        {"template_chans", templateChans},
    };
    auto reader = readers.find(kind);
    // Readers take the size field as the packet's end: one beyond the bytes is refused here, as
    // the transport refuses such a datagram.
    if (reader == readers.end() || bytes.size() < NGCP_HEAD_SIZE)
        return "";
    const ngcp_packet* p = ngcp_packet_at(bytes.data());
    // Reads the size field from the head, so it has to come after the check that a whole head is
    // present.
    if (ngcp_size(p) > bytes.size())
        return "";
    Json out = reader->second(p);
    // Appended last, after the reader's own fields. This works only because every reader returns
    // an object, which is what add() needs.
    out.add("head", Json::object()
                        .add("version", num(ngcp_version(p)))
                        .add("size", num(ngcp_size(p)))
                        .add("seqnum", num(ngcp_seqnum(p)))
                        .add("opcode", num(ngcp_opcode(p)))
                        .add("status", num(ngcp_status(p))));
    return out.str();
}
