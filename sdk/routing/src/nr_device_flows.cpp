// The device's transmit flows: reading them page by page, the reply to a single flow change,
// and the lookups that lend flow records through handles.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

namespace {

bool hasTxFlows(const nr_device* device)
{
    return device->txflows != nullptr;
}

void clearTxFlows(nr_device* device)
{
    nr_txflows_clear(device->txflows);
}

// Binds the transmit table to the shared update and change code, which reaches the table only
// through these two functions.
const nr_device_flow_kind kTxFlows{NR_DEVICE_COMPONENT_TXFLOWS, CRCP_OPCODE_TX_FLOWS, hasTxFlows, clearTxFlows};

} // namespace

zup_error_t nr_device_update_flows(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                   const nr_device_flow_kind& kind)
{
    // With no table, or one that is not stale, the call succeeds without sending anything: no
    // request is made and *id is not written here.
    if (!kind.present(device) || !nr_device_is_component_stale(device, kind.component))
        return ZUP_ERR_SUCCESS;
    // Start 1 with end 0 asks for the flows from id 1 onward with no upper limit.
    const crcp_util_range all{1, 0};
    const zup_error_t result =
        nr_device_send_request(device, callback, id, kind.query_opcode, 0, nr_device_body_range, &all);
    // The old flows are dropped only once the query is out, so a failed send leaves them readable.
    if (result == ZUP_ERR_SUCCESS)
        kind.clear(device);
    return result;
}

void nr_device_handle_flow_change(const nr_device_response* response, const nr_device_flow_kind& kind)
{
    nr_device* device = response->device;
    const zup_error_t mapped = ngcp_status_to_zup_error(response->status);
    // The status is recorded now because the request goes on with a new query, and the handler of
    // that query's reply sees only the query's own status.
    if (mapped != ZUP_ERR_SUCCESS)
        nr_devices_set_request_result(device->devices, response->id, mapped);
    // Marked even when the change failed. The mark stays until a full read succeeds, so a failed
    // reread can be made up by a later update.
    nr_device_mark_component_stale(device, kind.component);
    if (!kind.present(device)) {
        nr_device_complete(device, response->id, mapped);
        return;
    }
    kind.clear(device);
    const crcp_util_range all{1, 0};
    // Reuses the request of the change, so the caller's request stays open until the reread ends.
    // If the send fails, no reply will come to end it, and it is completed here.
    const zup_error_t result =
        nr_device_send_continuation(device, response->id, kind.query_opcode, nr_device_body_range, &all);
    if (result != ZUP_ERR_SUCCESS)
        nr_device_complete(device, response->id, result);
}

zup_error_t nr_device_update_txflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    return nr_device_update_flows(device, callback, id, kTxFlows);
}

void nr_device_handle_txflows(const nr_device_response* response)
{
    nr_device* device = response->device;
    if (!device->txflows) {
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    const ngcp_packet* reply = response->reply;
    zup_error_t result = ZUP_ERR_SUCCESS;
    uint16_t highest = 0;
    const unsigned count = crcp_204_tx_bundles_count(reply);
    // Stops at the first flow that cannot be added; that error then skips both the next page and
    // the clearing of the stale mark.
    for (unsigned i = 0; i < count && result == ZUP_ERR_SUCCESS; ++i) {
        const crcp_204_tx_bundle* bundle = crcp_204_tx_bundles_at_index(reply, i);
        if (!bundle)
            continue;
        const uint16_t flowId = crcp_204_tx_bundle_id(bundle);
        if (flowId > device->max_txflows) {
            nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED, "TxFlowQuery: Invalid ID");
            return;
        }
        result = nr_txflows_add_flow_internal(device->txflows, bundle, reply);
        // Tracks the largest id and not the last one, so the next page starts correctly whatever
        // the order within the reply.
        if (flowId > highest)
            highest = flowId;
    }
    // The 0xFFFF limit keeps highest + 1 from wrapping to 0 in 16 bits. At that id nothing can
    // follow, so the read counts as finished.
    if (result == ZUP_ERR_SUCCESS && nr_response_more_follow(response) && highest < 0xFFFF) {
        // If the largest id on this page was 32, the next query asks for {33, 0}.
        const crcp_util_range rest{static_cast<uint16_t>(highest + 1), 0};
        result = nr_device_send_continuation(device, response->id, CRCP_OPCODE_TX_FLOWS, nr_device_body_range, &rest);
        // More pages are on their way, so the change event and the completion wait for the last
        // one.
        if (result == ZUP_ERR_SUCCESS)
            return;
    } else if (result == ZUP_ERR_SUCCESS) {
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXFLOWS);
    }
    // Also reached after an error, because the table was emptied when the read began and may now
    // hold only some of the flows.
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXFLOWS);
    nr_device_complete(device, response->id, result);
}

void nr_device_handle_txflow_change(const nr_device_response* response)
{
    nr_device_handle_flow_change(response, kTxFlows);
}

uint16_t nr_device_num_txflows(const nr_device* device)
{
    return nr_txflows_num_flows(device->txflows);
}

zup_error_t nr_device_txflow_at_index(nr_device* device, uint16_t index, nr_handle** handle)
{
    // The table is absent until the device has one, and that case is answered here before the
    // lookup.
    if (!device->txflows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_txflows_flow_at_index(device->txflows, index, handle);
}

zup_error_t nr_device_txflow_with_id(nr_device* device, uint16_t id, nr_handle** handle)
{
    if (!device->txflows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_txflows_flow_with_id(device->txflows, id, handle);
}
