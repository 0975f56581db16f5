// Sending receive flow changes: a manual configuration as one receive bundle (opcode 0x3201), a
// template as a template message (0x3241), and the deletion of a flow. Nothing leaves cut short:
// a message that cannot be built whole cancels its request and the configuration stays with the
// caller.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_template_flow.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_util.h"

#include <cstring>

// Working areas of the template commit and of the template readers. Per thread: two routing
// clients on two threads (two upgrade threads) must not fill each other's lists.
thread_local crcp_rx_template_chans g_crcp_channels;
thread_local crcp_util_labels g_crcp_labels;

namespace {

// Stands in for port 0 on a multicast interface entry; a port the caller chose is sent unchanged.
constexpr uint16_t kMulticastDefaultPort = 4321;
// Bounds the writes into g_crcp_channels.entries, so it must not exceed the length of that array.
constexpr uint32_t kTemplateChannelLimit = 128;
constexpr uint32_t kTemplateLabels = 64;

// Told apart only by this code: creating, modifying and deleting a flow all use
// CRCP_OPCODE_RX_FLOWS_SET.
enum : uint32_t {
    kCodeNewFlow = 1,
    kCodeModifyFlow = 2,
    kCodeDeleteFlow = 3,
};

// Builder callback for commitBundle; argument is the nr_rxflow_config. It reserves a single record
// sized for the interfaces, slots and channel map, then fills in flags, status, slot maps and
// addresses. An error from here makes the send fail, so the configuration is not discarded.
zup_error_t buildBundle(ngcp_packet_buf* buf, const void* argument)
{
    const auto* config = static_cast<const nr_rxflow_config*>(argument);
    const nr_device* device = config->device;
    const nrm_rxflow& flow = config->flow;
    crcp_channel_format format;
    crcp_channel_format_init(&format);
    // A zero sample rate or encoding means none was chosen, and the value from
    // crcp_channel_format_init stays.
    if (flow.format.samplerate)
        crcp_channel_format_set_rate(&format, flow.format.samplerate);
    if (flow.format.encoding)
        crcp_channel_format_set_encoding(&format, flow.format.encoding);
    // Map width in units of 16 channels, rounded up: 64 channels give 79 / 16 = 4, 65 give 80 / 16
    // = 5.
    const uint16_t width = static_cast<uint16_t>((device->num_rxchannels + 15u) / 16u);
    crcp_204_rx_bundles_init(buf, 1);
    crcp_204_rx_bundle* record =
        crcp_204_rx_bundles_alloc(buf, flow.id, &format, flow.num_interfaces, flow.num_slots, width);
    if (!record)
        return ZUP_ERR_MSGSIZE;
    // FLOW_SUB selects 0x200 in place of 0x001, never both. A persistent flow with FLOW_SUB yields
    // 0x202, and one with neither yields 0x001.
    uint16_t flags = (flow.config_flags & NR_RXFLOW_CONFIG_PERSISTENT) ? 0x002 : 0;
    flags |= (flow.config_flags & NR_RXFLOW_CONFIG_FLOW_SUB) ? 0x200 : 0x001;
    crcp_204_rx_bundle_set_flags(record, flags);
    // A channel edit carries just the slot maps; its configuration was made without latency or
    // AES67 data, so neither may be written here.
    if (config->modify != NR_RXFLOW_MODIFY_CHANNELS) {
        if (!crcp_rx_bundle_set_status(record, buf, 0, 0, flow.latency_ns))
            return ZUP_ERR_NOMEMORY;
        if (flow.aes67.flow_class == 2) {
            crcp_aes67_flow_info info{};
            info.present = 0x0B;
            info.origin = flow.aes67.transmitter_address;
            info.session_id = flow.aes67.session_id;
            info.media_clock_offset = flow.aes67.media_clock_offset;
            if (!crcp_rx_bundle_set_flow_class_aes67(record, buf, &info))
                return ZUP_ERR_NOMEMORY;
        }
    }
    // Channel ids start at 1, so the inner loop runs from 1 up to and including num_rxchannels.
    for (uint16_t slot = 0; slot < flow.num_slots; ++slot) {
        uint8_t* map = crcp_204_rx_bundle_chan_map_editable(record, buf, slot);
        if (!map)
            return ZUP_ERR_MSGSIZE;
        for (uint16_t c = 1; c <= device->num_rxchannels; ++c)
            if (nrm_idset_contains(flow.slots[slot], c))
                crcp_rx_channel_map_set_has_chan(map, c);
    }
    // Channel edits are made with zero interfaces and finish here; otherwise the entry count below
    // would turn them into INVALIDDATA.
    if (flow.num_interfaces == 0)
        return ZUP_ERR_SUCCESS;
    unsigned entries = 0;
    for (uint16_t i = 0; i < flow.num_interfaces; ++i) {
        const zup_sockaddr& entry = flow.interfaces[i]->address;
        const uint32_t address = zup_sockaddr_family(&entry) == AF_INET ? zup_sockaddr_host_inet(&entry) : 0;
        uint16_t port = zup_sockaddr_family(&entry) == AF_INET ? zup_sockaddr_port(&entry) : 0;
        // An entry with neither address nor port was not configured and is skipped. Address 0 with
        // a port is kept: that is how nr_rxflow_config_set_address stores a unicast port.
        if (address == 0 && port == 0)
            continue;
        if (zup_inaddr_is_multicast(address) && port == 0)
            port = kMulticastDefaultPort;
        crcp_sockaddr wire{};
        crcp_sockaddr_init_inet(&wire, address, port);
        if (!crcp_204_rx_bundle_set_addr(record, buf, i, &wire))
            return ZUP_ERR_MSGSIZE;
        ++entries;
    }
    // A flow that has interfaces but no usable address on any of them is refused instead of being
    // sent without a destination.
    return entries ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDDATA;
}

// The associations as one channel list in the thread's working area; MSGSIZE past 128 entries (a
// template is sent whole or not at all).
zup_error_t collectChannels(const nr_rxflow_config* config)
{
    crcp_rx_template_chans& list = g_crcp_channels;
    list.count = 0;
    list.flow_id = config->flow.id;
    for (uint16_t a = 0; a < config->num_associations; ++a) {
        const nr_rxflow_association& association = config->associations[a];
        for (uint16_t c = 1; c <= config->device->num_rxchannels; ++c) {
            if (!nrm_idset_contains(&association.channels, c))
                continue;
            // Tested before the write, so the 128th channel is stored and the 129th ends the
            // collection.
            if (list.count == kTemplateChannelLimit)
                return ZUP_ERR_MSGSIZE;
            crcp_rx_template_chan& entry = list.entries[list.count++];
            entry = crcp_rx_template_chan{};
            entry.rx_channel_id = c;
            std::memcpy(entry.tx_channel_name, association.tx_channel_name, sizeof entry.tx_channel_name);
        }
    }
    return ZUP_ERR_SUCCESS;
}

// Builder callback for commitTemplate. It reads the channel list from g_crcp_channels, so
// collectChannels must have run on the same thread first. A new template is sent with its flow
// description, a replacement with the channel list only.
zup_error_t buildTemplate(ngcp_packet_buf* buf, const void* argument)
{
    const auto* config = static_cast<const nr_rxflow_config*>(argument);
    crcp_rx_templates_init(buf);
    // The label area is shared by the whole thread, so it is reset for each message before labels
    // are added.
    crcp_util_labels_init(&g_crcp_labels, kTemplateLabels);
    crcp_rx_template* templ = nullptr;
    crcp_rx_template_chans_wire* list = nullptr;
    if (config->modify == NR_RXFLOW_MODIFY_NEW)
        return crcp_rx_template_alloc_flow_with_chans(buf, &config->flow, &g_crcp_channels, &templ, &list,
                                                      &g_crcp_labels);
    return crcp_rx_template_alloc_chans(buf, &g_crcp_channels, nullptr, &list, &g_crcp_labels);
}

// Deletion is a bundle record with the flow id and nothing else: no format, interfaces, slots or
// map. The argument points at the id itself, not at a configuration.
zup_error_t buildDeletion(ngcp_packet_buf* buf, const void* argument)
{
    crcp_204_rx_bundles_init(buf, 1);
    const uint16_t id = *static_cast<const uint16_t*>(argument);
    return crcp_204_rx_bundles_alloc(buf, id, nullptr, 0, 0, 0) ? ZUP_ERR_SUCCESS : ZUP_ERR_MSGSIZE;
}

zup_error_t commitBundle(nr_rxflow_config* config, nr_device_request_fn callback, nr_request_id* id)
{
    const nrm_rxflow& flow = config->flow;
    // Templates have no bundle form. One arrives here when the device's request version is below
    // 0x2700, and the configuration is freed along with the VERSION result.
    if (config->kind != NR_RXFLOW_CONFIG_MANUAL) {
        nr_rxflow_config_discard(config);
        return ZUP_ERR_VERSION;
    }
    const uint32_t aes67Fields = NR_RXFLOW_MANUAL_MEDIA_CLOCK_OFFSET | NR_RXFLOW_MANUAL_AES67_STREAM_ID;
    // An AES67 flow needs both the media clock offset and the stream id. The flags are tested
    // because 0 may be a real value. This refusal also frees the configuration, so the caller must
    // not touch it afterwards.
    if (flow.aes67.flow_class == 2 && (flow.manual_flags & aes67Fields) != aes67Fields) {
        nr_rxflow_config_discard(config);
        return ZUP_ERR_INVALIDPARAMETER;
    }
    const uint32_t code = config->modify == NR_RXFLOW_MODIFY_NEW ? kCodeNewFlow : kCodeModifyFlow;
    const zup_error_t result =
        nr_device_send_built_request(config->device, callback, id, CRCP_OPCODE_RX_FLOWS_SET, code, buildBundle, config);
    // Freed only after a successful send; after a failed one the caller still owns it and may
    // retry or discard. This relies on the builder having run before the send returns.
    if (result == ZUP_ERR_SUCCESS)
        nr_rxflow_config_discard(config);
    return result;
}

zup_error_t commitTemplate(nr_rxflow_config* config, nr_device_request_fn callback, nr_request_id* id)
{
    // Runs before the send so that an oversized list is refused without creating a request.
    zup_error_t result = collectChannels(config);
    if (result == ZUP_ERR_SUCCESS)
        result = nr_device_send_built_request(config->device, callback, id, CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT, 0,
                                              buildTemplate, config);
    if (result == ZUP_ERR_SUCCESS)
        nr_rxflow_config_discard(config);
    return result;
}

} // namespace

// Picks the message form and hands over ownership: after success the configuration is gone and the
// pointer must not be used again. The request id is cleared first, so early errors leave a null
// id.
zup_error_t nr_rxflow_config_commit(nr_rxflow_config* config, nr_device_request_fn callback, nr_request_id* id)
{
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->kind == 0)
        return ZUP_ERR_INVALIDSTATE;
    // Manual configurations take the bundle path on any version; a template on an older device
    // goes there too, to be turned down with VERSION.
    if (config->kind == NR_RXFLOW_CONFIG_MANUAL || nr_device_get_request_version(config->device) < 0x2700)
        return commitBundle(config, callback, id);
    return commitTemplate(config, callback, id);
}

zup_error_t nr_rxflow_delete(nr_handle** handle, nr_device_request_fn callback, nr_request_id* id)
{
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    if (!handle)
        return NR_RESULT_INVALID_HANDLE;
    const nr_rxflow* record = nr_rxflow_record(*handle);
    if (!record)
        return NR_RESULT_INVALID_HANDLE;
    // Only flows with manual flags can be deleted here; others are refused before a request is
    // built.
    if (record->flow.manual_flags == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    // The id is copied to a local whose address goes to buildDeletion, which has to read it before
    // this function returns.
    const uint16_t flowId = record->flow.id;
    const zup_error_t result = nr_device_send_built_request(record->device, callback, id, CRCP_OPCODE_RX_FLOWS_SET,
                                                            kCodeDeleteFlow, buildDeletion, &flowId);
    // The handle is released on the result of the send, not in the callback. If the send fails,
    // the caller keeps the handle.
    if (result == ZUP_ERR_SUCCESS)
        nr_flow_table_release(handle);
    return result;
}
