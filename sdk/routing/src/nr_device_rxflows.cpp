// The device's receive flows and templates: reading them page by page (the flows, then on a device
// that knows templates the templates as a continuation of the same request), the replies to a
// single flow change and to a template commit, and the lookups that lend flow records.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_template_flow.h"
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_util.h"

namespace {

// A reply of at most 1400 bytes holds far fewer records than this; the bound keeps a reply whose
// "next" offsets form a loop from holding the thread.
constexpr unsigned kMaxListedRecords = 64;
// Goes into the shared list's count before each read. After the read the same field says how many
// entries applyChannelList walks, so a short list must not leave its count behind for the next
// one.
constexpr uint32_t kTemplateChannels = 128;

bool hasRxFlows(const nr_device* device)
{
    return device->rxflows != nullptr;
}

void clearRxFlows(nr_device* device)
{
    nr_rxflows_clear(device->rxflows);
}

// The receive side's entry for the shared flow code: the same descriptor serves the query in
// nr_device_update_rxflows and the reply in nr_device_handle_rxflow_change, so both work on one
// component and opcode.
const nr_device_flow_kind kRxFlows{NR_DEVICE_COMPONENT_RXFLOWS, CRCP_OPCODE_RX_FLOWS, hasRxFlows, clearRxFlows};

// Reports the flow change before completing the request, on failure as well as success, because
// records stored before an error are not taken back here.
void finish(nr_device* device, nr_request_id id, uint32_t result)
{
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXFLOWS);
    nr_device_complete(device, id, result);
}

// The subscriptions a channel list sets; without a flow the list names its flow by id.
void applyChannelList(nr_device* device, const nrm_rxflow* flow, const crcp_rx_template_chans& list, int* changed)
{
    if (!flow) {
        const nr_rxflow* record = nr_rxflows_record_with_id(device->rxflows, list.flow_id);
        if (!record) {
            // A list for a flow that is not stored cannot be applied. The channels are marked
            // stale and the request goes on, so this is not an error for the caller.
            nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_RXCHANNELS);
            return;
        }
        flow = &record->flow;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        const crcp_rx_template_chan& entry = list.entries[i];
        nr_rxchannel* channel = nr_device_rxchannel_with_id(device, entry.rx_channel_id);
        if (!channel) {
            // An unknown channel costs only its own entry; the rest of the list is still applied.
            nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_RXCHANNELS);
            continue;
        }
        // The same changed flag is handed through every list of a reply, so the caller can fire
        // one channel event for all of them.
        nr_rxchannel_update_subscription(channel, flow->id, entry.tx_channel_name, flow->tx_device, entry.value8,
                                         changed);
    }
}

// Applies a template reply; false when it completed the request (with an error).
bool applyTemplates(const nr_device_response* response, uint16_t* last_flow_id)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    *last_flow_id = 0;
    nrm_rxflow_memory* memory = device->rxflow_memory;
    // With no flow list or no scratch flow to read into, nothing is applied. The result is still
    // true because the request has not been completed.
    if (!device->rxflows || !memory)
        return true;
    int changed = 0;
    const crcp_rx_template_limits limits{device->num_rxchannels, device->num_interfaces};
    const crcp_rx_template* templ = crcp_rx_template_next_flow(reply, nullptr);
    // Skipped records count towards the bound too, as continue still runs the loop's increment.
    for (unsigned n = 0; templ && n < kMaxListedRecords; ++n, templ = crcp_rx_template_next_flow(reply, templ)) {
        g_crcp_channels.count = kTemplateChannels;
        // A record that cannot be read is passed over and leaves last_flow_id alone, so paging
        // goes by the last template that was read.
        if (crcp_rx_template_read_flow(reply, templ, &memory->flow, &limits, &g_crcp_channels) != ZUP_ERR_SUCCESS)
            continue;
        *last_flow_id = memory->flow.id;
        nr_rxflow* record = nullptr;
        const zup_error_t result = nr_rxflows_add_template_internal(device->rxflows, &memory->flow, &record);
        if (result != ZUP_ERR_SUCCESS) {
            // Templates earlier in this reply may already have changed channels, so their event
            // goes out before the request ends with the error.
            if (changed)
                nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
            finish(device, response->id, result);
            return false;
        }
        // Takes the stored record's flow, not the scratch one, which the next turn of the loop
        // overwrites.
        applyChannelList(device, &record->flow, g_crcp_channels, &changed);
    }
    // The separate channel lists come second: they name their flow by id, so a flow that arrived
    // in this same reply has to be stored first.
    const crcp_rx_template_chans_wire* list = crcp_rx_template_next_chans(reply, nullptr);
    for (unsigned n = 0; list && n < kMaxListedRecords; ++n, list = crcp_rx_template_next_chans(reply, list)) {
        g_crcp_channels.count = kTemplateChannels;
        if (crcp_rx_template_read_chans(reply, list, &g_crcp_channels) == ZUP_ERR_SUCCESS)
            applyChannelList(device, nullptr, g_crcp_channels, &changed);
    }
    if (changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
    return true;
}

// The flows are read: channels marked for losing their flow subscription lose the mark.
void clearFlowSubscriptionMarks(nr_device* device)
{
    // Gathers all cleared marks into one channel event, and fires none if no channel was marked.
    bool any = false;
    for (uint16_t i = 0; i < device->num_rxchannels; ++i) {
        nr_rxchannel* channel = device->rxchannels[i];
        if (channel && nr_rxchannel_get_flowsub_schedule_remove(channel)) {
            nr_rxchannel_set_flowsub_schedule_remove(channel, 0);
            any = true;
        }
    }
    if (any)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
}

} // namespace

// Starts the read. The pages that follow, and the templates after them, are sent as continuations
// under this same request id, so the caller sees a single completion.
zup_error_t nr_device_update_rxflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    return nr_device_update_flows(device, callback, id, kRxFlows);
}

void nr_device_handle_rxflows(const nr_device_response* response)
{
    nr_device* device = response->device;
    // Without a flow list there is nothing to fill: the request succeeds with no change event, and
    // the stale mark is left as it is.
    if (!device->rxflows) {
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    const ngcp_packet* reply = response->reply;
    uint16_t highest = 0;
    const unsigned count = crcp_204_rx_bundles_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_204_rx_bundle* bundle = crcp_204_rx_bundles_at_index(reply, i);
        if (!bundle)
            continue;
        const uint16_t flowId = crcp_204_rx_bundle_id(bundle);
        // An id above max_rxflows contradicts the flow count held for the device, so the whole
        // request fails instead of storing a flow out of range.
        if (flowId > device->max_rxflows) {
            nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED, "RxFlowQuery: Invalid ID");
            return;
        }
        const zup_error_t result = nr_rxflows_add_flow_internal(device->rxflows, bundle, reply);
        if (result != ZUP_ERR_SUCCESS) {
            finish(device, response->id, result);
            return;
        }
        // Keeps the highest id, not the last, so the order within a page does not matter: ids 3,
        // 7, 5 make the next page start at 8.
        if (flowId > highest)
            highest = flowId;
    }
    // The 0xFFFF test keeps highest + 1 from wrapping to 0 in 16 bits, which would start the read
    // over.
    if (nr_response_more_follow(response) && highest < 0xFFFF) {
        const crcp_util_range rest{static_cast<uint16_t>(highest + 1), 0};
        const zup_error_t result =
            nr_device_send_continuation(device, response->id, CRCP_OPCODE_RX_FLOWS, nr_device_body_range, &rest);
        // Once the continuation is sent the request stays open for its reply; only a failed send
        // ends it here.
        if (result != ZUP_ERR_SUCCESS)
            finish(device, response->id, result);
        return;
    }
    // Reached only after the last page, since the branch above returns while more follow.
    clearFlowSubscriptionMarks(device);
    // The component stays stale until the templates are read as well:
    // nr_device_handle_rxflow_templates clears the mark on this path, the lines below on a device
    // without templates.
    if (nr_device_supports_rx_templates(device)) {
        // The templates complete the picture of the flows: read them on the same request.
        const crcp_util_range all{1, 0};
        const zup_error_t result = nr_device_send_continuation(device, response->id, CRCP_OPCODE_RX_FLOW_TEMPLATES,
                                                               nr_device_body_range, &all);
        if (result != ZUP_ERR_SUCCESS)
            finish(device, response->id, result);
        return;
    }
    nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_RXFLOWS);
    finish(device, response->id, ZUP_ERR_SUCCESS);
}

void nr_device_handle_rxflow_templates(const nr_device_response* response)
{
    nr_device* device = response->device;
    uint16_t last = 0;
    // On false applyTemplates has already completed the request, so nothing may be sent or
    // finished under this id any more.
    if (!applyTemplates(response, &last))
        return;
    // The next page begins after the last template read, 12 giving 13, and the test against 0xFFFF
    // again prevents a wrap to 0.
    if (nr_response_more_follow(response) && last < 0xFFFF) {
        const crcp_util_range rest{static_cast<uint16_t>(last + 1), 0};
        const zup_error_t result = nr_device_send_continuation(device, response->id, CRCP_OPCODE_RX_FLOW_TEMPLATES,
                                                               nr_device_body_range, &rest);
        if (result != ZUP_ERR_SUCCESS)
            finish(device, response->id, result);
        return;
    }
    nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_RXFLOWS);
    finish(device, response->id, ZUP_ERR_SUCCESS);
}

void nr_device_handle_rxflow_change(const nr_device_response* response)
{
    nr_device_handle_flow_change(response, kRxFlows);
}

void nr_device_handle_rxflow_template_commit(const nr_device_response* response)
{
    nr_device* device = response->device;
    const zup_error_t mapped = ngcp_status_to_zup_error(response->status);
    // A refused commit is only noted here, so that the templates in the reply are still applied.
    // The noted result later outranks the success passed by finish, because
    // nr_devices_complete_request prefers a stored one.
    if (mapped != ZUP_ERR_SUCCESS)
        nr_devices_set_request_result(device->devices, response->id, mapped);
    uint16_t last = 0;
    if (applyTemplates(response, &last))
        finish(device, response->id, ZUP_ERR_SUCCESS);
}

uint16_t nr_device_num_rxflows(const nr_device* device)
{
    return nr_rxflows_num_flows(device->rxflows);
}

zup_error_t nr_device_rxflow_at_index(nr_device* device, uint16_t index, nr_handle** handle)
{
    // The flow list can be absent, so this and the two lookups below test for it and answer
    // INVALIDPARAMETER without touching the handle.
    if (!device->rxflows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_rxflows_flow_at_index(device->rxflows, index, handle);
}

zup_error_t nr_device_rxflow_with_id(nr_device* device, uint16_t id, nr_handle** handle)
{
    if (!device->rxflows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_rxflows_flow_with_id(device->rxflows, id, handle);
}

zup_error_t nr_device_rxflow_with_channel(nr_device* device, const nr_rxchannel* channel, nr_handle** handle)
{
    if (!device->rxflows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_rxflows_flow_with_channel(device->rxflows, channel, handle);
}

uint32_t nr_device_rxflow_latency_us_for_channel(const nr_device* device, const nr_rxchannel* channel)
{
    return nr_rxflows_latency_us_for_channel(device->rxflows, channel);
}
