#pragma once
// Inside the routing device: logging, change collection and the request pattern shared by the
// device's operations and its channel objects.
//
// A request is built whole or not sent: a body builder answers false when the message could not
// hold everything asked of it, and the request is then cancelled with MSGSIZE (no message leaves
// cut short).
#include "env/zup_log.h"
#include "routing/src/nr_device.h"
#include "routing/src/nr_devices.h"

zup_log_t* nr_device_log(const nr_device* device);
const char* nr_device_log_name(const nr_device* device);
void nr_device_start_collecting(nr_device* device);
void nr_device_stop_collecting(nr_device* device);
// A zeroed record with its addresses object, not linked into the set.
zup_error_t nr_device_allocate(nr_devices* devices, uint32_t address_count, nr_device** device);
// Frees what the record owns and the record (not unlinked here).
void nr_device_free(nr_device* device);

// The label table (max_txlabels entries) and its stale walk; defined with the transmit labels.
void nr_txlabels_delete(nr_device* device);
int nr_txlabels_mark_stale_inner(nr_device* device);

using nr_device_body_fn = bool (*)(ngcp_packet_buf* buf, const void* argument);

// The request pattern: allocate a slot, write the head and the body, set the request code, send
// to every address. A body that cannot be built whole cancels the request: MSGSIZE. A send error
// cancels it and is returned. On success *id (when given) is the request.
[[nodiscard]] zup_error_t nr_device_send_request(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                 uint16_t opcode, uint32_t code, nr_device_body_fn body,
                                                 const void* argument);
// The same with a builder that names its own failure (returned after the request is cancelled).
using nr_device_build_fn = zup_error_t (*)(ngcp_packet_buf* buf, const void* argument);
[[nodiscard]] zup_error_t nr_device_send_built_request(nr_device* device, nr_device_request_fn callback,
                                                       nr_request_id* id, uint16_t opcode, uint32_t code,
                                                       nr_device_build_fn build, const void* argument);
// A continuation on the request's own slot and buffer (a new seqnum). A body that cannot be built
// whole gives MSGSIZE; the caller completes the request with any error.
[[nodiscard]] zup_error_t nr_device_send_continuation(nr_device* device, nr_request_id id, uint16_t opcode,
                                                      nr_device_body_fn body, const void* argument);
// A query range body {start, end}; the argument is a crcp_util_range.
bool nr_device_body_range(ngcp_packet_buf* buf, const void* argument);
// A query range holding one id; the argument is a uint16_t.
bool nr_device_body_single_id(ngcp_packet_buf* buf, const void* argument);

void nr_device_complete(nr_device* device, nr_request_id id, uint32_t result);
// ERROR with the result and action, then the request completes with the result.
void nr_device_fail_request(nr_device* device, nr_request_id id, zup_error_t result, const char* action);

// Reply context of one dispatched reply.
struct nr_device_response {
    nr_device* device;
    nr_request_id id;
    const ngcp_packet* reply;
    uint16_t status;
    uint16_t status_code; // status & 0x0FFF
    uint16_t status_kind; // status & 0xF000
    uint16_t opcode;
};

inline bool nr_response_more_follow(const nr_device_response* response)
{
    return (response->status & NGCP_STATUS_WARNING) && response->status_code == 0x0112;
}

// Capability query and component reads.
void nr_device_handle_node_query(const nr_device_response* response, bool no_routing);
void nr_device_handle_prop_avail(const nr_device_response* response);
void nr_device_handle_names(const nr_device_response* response);
void nr_device_handle_txchannels(const nr_device_response* response);
void nr_device_handle_reflevels(const nr_device_response* response);
void nr_device_handle_rxchannels(const nr_device_response* response);
void nr_device_handle_txlabels(const nr_device_response* response);
void nr_device_handle_property_query(const nr_device_response* response);
void nr_device_handle_property_set(const nr_device_response* response);
void nr_device_handle_port_range(const nr_device_response* response);
void nr_device_handle_lockdown(const nr_device_response* response);
void nr_device_handle_reload(const nr_device_response* response);
void nr_device_handle_txchannel_flags(const nr_device_response* response);
void nr_device_handle_txlabel_single(const nr_device_response* response);
// What reading and changing a flow table share in both directions.
struct nr_device_flow_kind {
    uint32_t component;    // TXFLOWS or RXFLOWS
    uint16_t query_opcode; // 0x2200 or 0x3200
    bool (*present)(const nr_device* device);
    void (*clear)(nr_device* device);
};
// Reads the table again when it is stale (emptied once the query is sent); 0 with nothing to send.
zup_error_t nr_device_update_flows(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                   const nr_device_flow_kind& kind);
// A single flow change (not a batch): the mapped status is recorded and the flows read again on
// the same request.
void nr_device_handle_flow_change(const nr_device_response* response, const nr_device_flow_kind& kind);
zup_error_t nr_device_update_txflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
void nr_device_handle_txflows(const nr_device_response* response);
// A single flow change (not a batch): the mapped status is recorded and the flows read again.
void nr_device_handle_txflow_change(const nr_device_response* response);
zup_error_t nr_device_update_rxflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
void nr_device_handle_rxflows(const nr_device_response* response);
void nr_device_handle_rxflow_templates(const nr_device_response* response);
// A single receive flow change: as for transmit flows.
void nr_device_handle_rxflow_change(const nr_device_response* response);
// A template commit: the mapped status is recorded and the reply's templates applied.
void nr_device_handle_rxflow_template_commit(const nr_device_response* response);
void nr_device_handle_error_flags(const nr_device_response* response);
void nr_device_handle_error_field(const nr_device_response* response);
// A reply to a batch message: sends the next one or completes; false when the request is no batch.
bool nr_device_handle_batch_reply(const nr_device_response* response);
