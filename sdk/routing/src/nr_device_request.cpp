// The routing device's request pattern, ping and reset, and the dispatch of matched replies.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstring>

namespace {

// The sender must be one of the device's addresses as a whole: IPv4 address and port, or the
// unix path. Ports alone would let any host (or an unbound local socket) answer for the device.
bool senderMatches(const nr_device* device, const zup_sockaddr* source)
{
    // A source that is missing or empty can never match, even if the device has no addresses yet.
    if (!source || zup_sockaddr_is_null(source))
        return false;
    const uint32_t count = nr_device_addresses_num_addresses(device->addresses);
    for (uint32_t i = 0; i < count; ++i) {
        const zup_sockaddr* address = nr_device_addresses_address_at_index(device->addresses, i);
        // Families are compared first, since the IPv4 and unix accessors below each apply to one
        // family only.
        if (!address || zup_sockaddr_family(address) != zup_sockaddr_family(source))
            continue;
        if (zup_sockaddr_family(address) == AF_INET) {
            if (zup_sockaddr_host_inet(address) == zup_sockaddr_host_inet(source) &&
                zup_sockaddr_port(address) == zup_sockaddr_port(source))
                return true;
        } else if (zup_sockaddr_family(address) == AF_UNIX) {
            const char* expected = zup_sockaddr_unix_path(address);
            const char* got = zup_sockaddr_unix_path(source);
            // An unbound unix socket has an empty path, so got[0] must be set before the paths are
            // compared. Without that test an empty expected path would match it.
            if (expected && got && got[0] && std::strcmp(expected, got) == 0)
                return true;
        }
    }
    return false;
}

// Ends requests whose reply holds nothing the device has to store.
void completeWithZero(const nr_device_response* response)
{
    nr_device_complete(response->device, response->id, ZUP_ERR_SUCCESS);
}

// Selects by the opcode in the reply. Warnings arrive here as well as plain successes, so a
// handler that needs a clean status has to check status_code itself, as
// nr_device_handle_prop_avail does.
void dispatchSuccess(const nr_device_response* response)
{
    switch (response->opcode) {
    case CRCP_OPCODE_ROUTER_QUERY:
        nr_device_handle_node_query(response, false);
        return;
    case CRCP_OPCODE_NAMES_QUERY:
    case CRCP_OPCODE_IDENTITY_QUERY:
        nr_device_handle_names(response);
        return;
    case CRCP_OPCODE_PROPERTIES_AVAIL:
        nr_device_handle_prop_avail(response);
        return;
    case CRCP_OPCODE_PROPERTIES_GET:
        nr_device_handle_property_query(response);
        return;
    case CRCP_OPCODE_PROPERTIES_SET:
        nr_device_handle_property_set(response);
        return;
    case CRCP_OPCODE_RX_PORT_RANGE:
        nr_device_handle_port_range(response);
        return;
    case CRCP_OPCODE_TX_CHANNELS:
        nr_device_handle_txchannels(response);
        return;
    case CRCP_OPCODE_TX_LABELS:
        nr_device_handle_txlabels(response);
        return;
    // Reading and setting share one handler here, as the lockdown and channel flag opcodes below
    // do for their variants.
    case CRCP_OPCODE_TX_DBU:
    case CRCP_OPCODE_TX_DBU_SET:
        nr_device_handle_reflevels(response);
        return;
    case CRCP_OPCODE_RX_CHANNELS:
        nr_device_handle_rxchannels(response);
        return;
    case CRCP_OPCODE_LOCKDOWN_SET:
    case CRCP_OPCODE_LOCKDOWN_CLEAR:
        nr_device_handle_lockdown(response);
        return;
    case CRCP_OPCODE_CONFIG_RELOAD:
        nr_device_handle_reload(response);
        return;
    case CRCP_OPCODE_TX_CHANNELS_ENABLE:
    case CRCP_OPCODE_TX_CHANNELS_DISABLE:
    case CRCP_OPCODE_TX_CHANNELS_ADVERTISE:
    case CRCP_OPCODE_TX_CHANNELS_UNADVERTISE:
        nr_device_handle_txchannel_flags(response);
        return;
    case CRCP_OPCODE_TX_LABELS_SET:
        // The batch handler is asked first and returns whether the reply was its own. Only a reply
        // it declines goes to the single-change handler, so one reply is not processed twice.
        if (!nr_device_handle_batch_reply(response))
            nr_device_handle_txlabel_single(response);
        return;
    case CRCP_OPCODE_RX_SUBSCRIBE:
    case CRCP_OPCODE_RX_RELABEL:
        if (!nr_device_handle_batch_reply(response))
            completeWithZero(response);
        return;
    case CRCP_OPCODE_TX_FLOWS_SET:
        if (!nr_device_handle_batch_reply(response))
            nr_device_handle_txflow_change(response);
        return;
    case CRCP_OPCODE_TX_FLOWS:
        nr_device_handle_txflows(response);
        return;
    case CRCP_OPCODE_RX_FLOWS:
        nr_device_handle_rxflows(response);
        return;
    case CRCP_OPCODE_RX_FLOWS_SET:
        nr_device_handle_rxflow_change(response);
        return;
    case CRCP_OPCODE_RX_FLOW_TEMPLATES:
        nr_device_handle_rxflow_templates(response);
        return;
    case CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT:
        nr_device_handle_rxflow_template_commit(response);
        return;
    case CRCP_OPCODE_RX_FLOW_ERROR_FLAGS:
        nr_device_handle_error_flags(response);
        return;
    // The handler receives the whole response, whose opcode tells the five error fields apart.
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_0:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_1:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_2:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_3:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_4:
        nr_device_handle_error_field(response);
        return;
    // Ping replies end here: having arrived from the right sender is all they need to show.
    default:
        completeWithZero(response);
        return;
    }
}

} // namespace

// Writes the device's request version into the head. readNode consults the same version to decide
// whether a reply includes the maxima.
void nr_device_init_packet(const nr_device* device, ngcp_packet_buf* buf, uint16_t opcode)
{
    crcp_msg_head_init_vers(ngcp_packet_from_buf(buf), nr_device_get_request_version(device), 0, opcode);
}

// The argument must point to a crcp_util_range and is only read during the call. A false return
// means the range could not be added, which the callers report as ZUP_ERR_MSGSIZE.
bool nr_device_body_range(ngcp_packet_buf* buf, const void* argument)
{
    const auto* range = static_cast<const crcp_util_range*>(argument);
    crcp_query_range_init(buf);
    return crcp_query_range_add_range(buf, range->start, range->end) != 0;
}

// The argument must point to a uint16_t id; passing a range here would compile, since the type is
// erased.
bool nr_device_body_single_id(ngcp_packet_buf* buf, const void* argument)
{
    crcp_query_range_init(buf);
    return crcp_query_range_add_id(buf, *static_cast<const uint16_t*>(argument)) != 0;
}

// Allocates a request, fills its packet, stores the code and sends. Each failure after the
// allocation cancels the request, so the caller has nothing to clean up when an error is returned.
zup_error_t nr_device_send_built_request(nr_device* device, nr_device_request_fn callback, nr_request_id* out,
                                         uint16_t opcode, uint32_t code, nr_device_build_fn build, const void* argument)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t result = nr_devices_allocate_request(device->devices, device, callback, &id);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, id);
    nr_device_init_packet(device, buf, opcode);
    if (build && (result = build(buf, argument)) != ZUP_ERR_SUCCESS) {
        nr_devices_cancel_request(device->devices, id);
        return result;
    }
    // A zero code is not stored, which is why 0 has to mean the capability step and other uses
    // need a nonzero value.
    if (code)
        nr_devices_set_request_code(device->devices, id, code);
    result = nr_devices_send_message(device->devices, id, buf, device->addresses);
    if (result != ZUP_ERR_SUCCESS) {
        nr_devices_cancel_request(device->devices, id);
        return result;
    }
    // The id is handed out only after a successful send, so on failure the caller's variable keeps
    // its old value.
    if (out)
        *out = id;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_send_request(nr_device* device, nr_device_request_fn callback, nr_request_id* out,
                                   uint16_t opcode, uint32_t code, nr_device_body_fn body, const void* argument)
{
    // Carries the body function and its argument through the single pointer a build function
    // receives. It may live on the stack because the build runs before this function returns.
    struct Body {
        nr_device_body_fn body;
        const void* argument;
    };
    const Body whole{body, argument};
    // Turns the body's yes or no into an error code. The lambda captures nothing, which is what
    // lets it convert to a plain function pointer.
    const nr_device_build_fn build = [](ngcp_packet_buf* buf, const void* wrapped) -> zup_error_t {
        const auto* b = static_cast<const Body*>(wrapped);
        return b->body(buf, b->argument) ? ZUP_ERR_SUCCESS : ZUP_ERR_MSGSIZE;
    };
    // Without a body no build function is passed, and the message consists of the head alone.
    return nr_device_send_built_request(device, callback, out, opcode, code, body ? build : nullptr, &whole);
}

// Sends another message under an existing id, reusing that request's packet buffer. Unlike
// nr_device_send_built_request it does not cancel on failure: the request stays open and the
// caller must end it, as progress does through nr_device_fail_request.
zup_error_t nr_device_send_continuation(nr_device* device, nr_request_id id, uint16_t opcode, nr_device_body_fn body,
                                        const void* argument)
{
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, id);
    if (!buf)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device_init_packet(device, buf, opcode);
    if (body && !body(buf, argument))
        return ZUP_ERR_MSGSIZE;
    return nr_devices_send_message(device->devices, id, buf, device->addresses);
}

namespace {

// The node query, PROP_AVAIL, and NAMES sent as a step of the capability query (request code 0).
bool isCapabilityQuery(nr_device* device, nr_request_id id)
{
    // Names queries need the code as well as the opcode, because nr_device_update_name sends the
    // same opcodes with code 1.
    switch (nr_devices_get_request_opcode(device->devices, id)) {
    case CRCP_OPCODE_ROUTER_QUERY:
    case CRCP_OPCODE_PROPERTIES_AVAIL:
        return true;
    case CRCP_OPCODE_NAMES_QUERY:
    case CRCP_OPCODE_IDENTITY_QUERY:
        return nr_devices_get_request_code(device->devices, id) == 0;
    default:
        return false;
    }
}

} // namespace

void nr_device_complete(nr_device* device, nr_request_id id, uint32_t result)
{
    // Success of a capability query tells the caller the device is ACTIVE and its channels exist:
    // a query that ends any other way (a step answered with a warning, a reset meanwhile) failed.
    if (result == ZUP_ERR_SUCCESS && device->state != NR_DEVICE_STATE_ACTIVE && isCapabilityQuery(device, id)) {
        zup_log(nr_device_log(device), ZUP_LOGLEVEL_ERROR, "%s(%s): capability query ended with the device %s\n",
                "nr_device_complete", nr_device_log_name(device), nr_device_state_to_string(device->state));
        // Overwrites the success, so the caller's request ends with an error along with the state
        // change.
        result = ZUP_ERR_INVALIDDATA;
        // A device already in ERROR keeps its state and any error it has. Only an empty error is
        // filled in, as after nr_device_reset, which enters ERROR with ZUP_ERR_SUCCESS.
        if (device->state != NR_DEVICE_STATE_ERROR)
            nr_device_set_state(device, NR_DEVICE_STATE_ERROR, ZUP_ERR_INVALIDDATA, "Querying capabilities");
        else if (device->error == ZUP_ERR_SUCCESS)
            device->error = ZUP_ERR_INVALIDDATA;
    }
    nr_devices_complete_request(device->devices, id, result);
}

void nr_device_fail_request(nr_device* device, nr_request_id id, zup_error_t result, const char* action)
{
    // The state changes before the request completes, so whoever is told of the failure already
    // finds the device in ERROR.
    nr_device_set_state(device, NR_DEVICE_STATE_ERROR, result, action);
    nr_device_complete(device, id, result);
}

zup_error_t nr_device_ping(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: pinging device '%s'\n", "nr_device_ping",
            nr_device_log_name(device));
    // No state is checked, unlike the capability query, and the reply changes nothing in the
    // device beyond completing the request.
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_PING, 0, nullptr, nullptr);
}

zup_error_t nr_device_reset(nr_device* device)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: resetting device '%s'\n", "nr_device_reset",
            nr_device_log_name(device));
    // The message is built in a local buffer and sent with the null request id, so no request is
    // allocated and the caller gets neither an id nor a callback.
    ngcp_packet_buf buf{};
    ngcp_packet_buf_init(&buf, NGCP_HEAD_SIZE);
    nr_device_init_packet(device, &buf, CRCP_OPCODE_CONFIG_CLEAR);
    const zup_error_t result = nr_devices_send_message(device->devices, ORVIK_NULL_REQUEST_ID, &buf, device->addresses);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Done only after a successful send; otherwise the state is left alone. A node query still
    // pending then finds the device neither QUERYING nor ACTIVE and fails with
    // ZUP_ERR_INVALIDSTATE.
    nr_device_set_state(device, NR_DEVICE_STATE_ERROR, ZUP_ERR_SUCCESS, "Device was reset");
    return ZUP_ERR_SUCCESS;
}

int nr_device_is_request_active(nr_device* device, nr_request_id id)
{
    return nr_devices_is_request_active(device->devices, id);
}

zup_error_t nr_device_cancel_request(nr_device* device, nr_request_id id)
{
    return nr_devices_cancel_request(device->devices, id);
}

void nr_device_handle_response(nr_device* device, nr_request_id id, const zup_sockaddr* source,
                               const ngcp_packet* reply)
{
    if (!senderMatches(device, source)) {
        // Dropped: the request stays pending for the device's own reply.
        zup_log(nr_device_log(device), ZUP_LOGLEVEL_ERROR,
                "%s: Message source port does not match any known addresses!\n", "nr_device_handle_response");
        return;
    }
    // Paired with the stop at the end of the function. The branches between them must not return
    // early, or collecting would stay switched on.
    nr_device_start_collecting(device);
    nr_device_response response{};
    // The response lives on this stack frame and points at the caller's packet, so handlers must
    // not keep the pointer after they return.
    response.device = device;
    response.id = id;
    response.reply = reply;
    response.status = ngcp_status(reply);
    // Splits the status into a 12-bit code and the top four bits: 0x1032 gives code 0x0032 and
    // kind 0x1000.
    response.status_code = response.status & 0x0FFF;
    response.status_kind = response.status & 0xF000;
    response.opcode = ngcp_opcode(reply);

    const bool warning = (response.status & NGCP_STATUS_WARNING) != 0;
    if (response.status_code == NGCP_STATUS_SUCCESS || warning) {
        dispatchSuccess(&response);
    } else if (response.opcode == CRCP_OPCODE_ROUTER_QUERY &&
               (response.status == 0x000F || response.status == 0x0601) && ngcp_size(reply) == NGCP_HEAD_SIZE) {
        // This case has to be tested before the general one below, which would otherwise end a
        // 0x000F reply as a plain error. The size check limits it to replies without a body.
        nr_device_handle_node_query(&response, true);
    } else if ((response.status & 0x0F00) == 0 && (response.status & 0x0FF0) != 0x0030) {
        // Codes up to 0x00FF end the request at once, except 0x0030 to 0x003F. So 0x0022 stops
        // here, while 0x0032 and 0x0601 go on to the opcode checks.
        nr_device_complete(device, id, ngcp_status_to_zup_error(response.status));
    } else if (response.opcode == CRCP_OPCODE_NAMES_QUERY) {
        // The names handler sees these failures because it can recover from codes 0x0030 to 0x003F
        // during a capability query.
        nr_device_handle_names(&response);
    } else if (response.opcode == CRCP_OPCODE_PROPERTIES_GET) {
        nr_device_handle_property_query(&response);
    } else if (response.opcode == CRCP_OPCODE_RX_PORT_RANGE) {
        nr_device_handle_port_range(&response);
    } else {
        nr_device_complete(device, id, ngcp_status_to_zup_error(response.status));
    }
    nr_device_stop_collecting(device);
}
