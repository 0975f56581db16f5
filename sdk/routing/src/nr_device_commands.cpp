// Commands that change a routing device: name, lockdown, store and clear, the reference level of
// every transmit channel, deleting all flows; and the replies to the single changes that the
// channel and label objects send.
#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

namespace {

// Packet builder for a rename, used by both send paths in nr_device_set_name. The argument is the
// name as a C string and must not be null; callers turn a null name into "" first. A false result
// means the body was not written, so the packet must not go out.
bool buildName(ngcp_packet_buf* buf, const void* argument)
{
    return crcp_node_relabel_req_init(buf, static_cast<const char*>(argument)) != 0;
}

// Builds one entry that covers every transmit channel: first id 1 with last id 0, where the 0
// leaves the range open at the top. The argument comes in untyped, so the caller must point it at
// an int16_t. It reports false when the entry cannot be allocated in the packet.
bool buildAllLevels(ngcp_packet_buf* buf, const void* argument)
{
    crcp_tx_channel_dbu_init(buf);
    return crcp_tx_channel_dbu_alloc(buf, 1, 0, *static_cast<const int16_t*>(argument)) != nullptr;
}

// A name change that nothing waits for, from a local buffer.
zup_error_t sendNameWithoutRequest(nr_device* device, const char* name)
{
    // The packet lives on this stack frame, because no request exists that could own a buffer for
    // a later reply.
    ngcp_packet_buf buf{};
    ngcp_packet_buf_init(&buf, NGCP_PACKET_DEFAULT_CAPACITY);
    // The opcode and packet set-up come first; buildName then adds the body to the same buffer.
    nr_device_init_packet(device, &buf, CRCP_OPCODE_NODE_RELABEL);
    if (!buildName(&buf, name))
        return ZUP_ERR_MSGSIZE;
    // The null request id ties the message to no request, so the returned code tells only whether
    // the send worked.
    return nr_devices_send_message(device->devices, ORVIK_NULL_REQUEST_ID, &buf, device->addresses);
}

} // namespace

// Checks the name, then picks one of two paths by the id pointer. With an id the rename is a
// normal request that ends in the callback; without one it goes out once and the callback is
// ignored.
zup_error_t nr_device_set_name(nr_device* device, nr_device_request_fn callback, nr_request_id* id, const char* name)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    // Null and "" skip the validity check on purpose, since both are legal here and are sent as an
    // empty name.
    if (name && name[0] && !orvik_name_is_valid_device_name(name))
        return ZUP_ERR_INVALIDDATA;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: renaming device '%s' to '%s'\n", "nr_device_set_name",
            nr_device_log_name(device), name ? name : "");
    if (!id)
        return sendNameWithoutRequest(device, name ? name : "");
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_NODE_RELABEL, 0, buildName, name ? name : "");
}

// Passes no id pointer, so the rename leaves no request pending on a device that is about to
// close. Any failure, including an invalid name, keeps the device open.
zup_error_t nr_device_close_rename(nr_device* device, const char* name)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_error_t result = nr_device_set_name(device, nullptr, nullptr, name);
    if (result != ZUP_ERR_SUCCESS) {
        nr_device_set_state(device, NR_DEVICE_STATE_ERROR, result, "CloseRename: Error setting name");
        return result;
    }
    // The close has to come after the send, which still needs the device's addresses.
    nr_device_close(device);
    return ZUP_ERR_SUCCESS;
}

// Only sends the command. The lockdown bit in status_flags stays as it was until
// nr_device_handle_lockdown sees a successful reply, so a caller must not read the new state right
// after this returns.
zup_error_t nr_device_set_lockdown(nr_device* device, int set, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: %s lockdown for device %s\n", "nr_device_set_lockdown",
            set ? "setting" : " clearing", nr_device_log_name(device));
    if (!device->local)
        return ZUP_ERR_INVALIDSTATE;
    // The opcode alone carries the command, so there is no body builder and no argument.
    return nr_device_send_request(device, callback, id, set ? CRCP_OPCODE_LOCKDOWN_SET : CRCP_OPCODE_LOCKDOWN_CLEAR, 0,
                                  nullptr, nullptr);
}

zup_error_t nr_device_store_config(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: storing config for device %s\n", "nr_device_store_config",
            nr_device_log_name(device));
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_CONFIG_STORE, 0, nullptr, nullptr);
}

zup_error_t nr_device_clear_config(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: clearing config for device %s\n", "nr_device_clear_config",
            nr_device_log_name(device));
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_CONFIG_CLEAR, 0, nullptr, nullptr);
}

zup_error_t nr_device_set_txchannel_signal_reflevel(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                    int16_t level)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: setting device %s signal reference level to %d\n",
            "nr_device_set_txchannel_signal_reflevel", nr_device_log_name(device), level);
    // The level is passed by address and the parameter dies when this function returns, so the
    // builder has to run inside this call and must not keep the pointer.
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_DBU_SET, 0, buildAllLevels, &level);
}

// Drops the locally held transmit flows as soon as the request has been sent, not when the reply
// arrives. Code that runs between the two already sees them cleared.
zup_error_t nr_device_delete_all_txflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    // Start 1 with end 0 names everything from the first flow on, the same open form that
    // buildAllLevels uses.
    const crcp_util_range all{1, 0};
    const zup_error_t result =
        nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_FLOWS_DELETE_ALL, 0, nr_device_body_range, &all);
    // If the send fails, the device was asked nothing, so the local flows must stay.
    if (result == ZUP_ERR_SUCCESS)
        nr_txflows_clear(device->txflows);
    return result;
}

// Works like nr_device_delete_all_txflows, for receive flows: the local ones are cleared once the
// send succeeds.
zup_error_t nr_device_delete_all_rxflows(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    const crcp_util_range all{1, 0};
    const zup_error_t result =
        nr_device_send_request(device, callback, id, CRCP_OPCODE_RX_FLOWS_DELETE_ALL, 0, nr_device_body_range, &all);
    if (result == ZUP_ERR_SUCCESS)
        nr_rxflows_clear(device->rxflows);
    return result;
}

// ---- Replies -------------------------------------------------------------------------------------

void nr_device_handle_lockdown(const nr_device_response* response)
{
    nr_device* device = response->device;
    if (response->status_code == NGCP_STATUS_SUCCESS) {
        // The old flags are kept so that listeners hear only of real changes. Setting lockdown on
        // a device already marked as locked completes the request but fires no status event.
        const uint32_t before = device->status_flags;
        // The opcode tells which command is being answered; anything other than LOCKDOWN_SET
        // clears the bit.
        if (response->opcode == CRCP_OPCODE_LOCKDOWN_SET)
            device->status_flags |= NR_DEVICE_STATUS_LOCKDOWN;
        else
            device->status_flags &= ~NR_DEVICE_STATUS_LOCKDOWN;
        if (before != device->status_flags)
            nr_device_fire_changes(device, NR_DEVICE_CHANGE_STATUS);
    }
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

void nr_device_handle_reload(const nr_device_response* response)
{
    // Relies on the component constants being consecutive from TXCHANNELS to PROPERTIES. A
    // component added outside that span would not be marked. Nothing is read here;
    // nr_device_update_component does that when it is called.
    for (uint32_t component = NR_DEVICE_COMPONENT_TXCHANNELS; component <= NR_DEVICE_COMPONENT_PROPERTIES; ++component)
        nr_device_mark_component_stale(response->device, component);
    nr_device_complete(response->device, response->id, ZUP_ERR_SUCCESS);
}

// Enable (0x2020/0x2021) and advertise (0x2022/0x2023): the request's ranges name the channels.
void nr_device_handle_txchannel_flags(const nr_device_response* response)
{
    nr_device* device = response->device;
    // The channels are taken from the request that was sent, so its packet must be read before
    // nr_device_complete ends the request.
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, response->id);
    const uint16_t opcode = response->opcode;
    // Four opcodes reduce to a bit and a direction. TX_CHANNELS_DISABLE, for example, gives the
    // ENABLED bit with on = 0, and TX_CHANNELS_ADVERTISE gives the ADVERTISED bit with on = 1.
    const uint16_t bit = (opcode == CRCP_OPCODE_TX_CHANNELS_ENABLE || opcode == CRCP_OPCODE_TX_CHANNELS_DISABLE)
                             ? NR_TXCHANNEL_ENABLED
                             : NR_TXCHANNEL_ADVERTISED;
    const int on = opcode == CRCP_OPCODE_TX_CHANNELS_ENABLE || opcode == CRCP_OPCODE_TX_CHANNELS_ADVERTISE;
    const ngcp_packet* request = buf ? ngcp_packet_from_buf(buf) : nullptr;
    // Without a request packet the count is 0: no flag is touched, but the event still fires and
    // the request still completes.
    const unsigned count = request ? crcp_query_range_count(request) : 0;
    for (unsigned i = 0; i < count; ++i) {
        const crcp_range* range = crcp_query_range_at_index(request, i);
        if (!range)
            break;
        uint16_t first = crcp_range_start(range);
        uint16_t last = crcp_range_end(range);
        // The check gets pointers to local copies, so it can adjust the ends to the device's
        // channel count. A range it rejects is skipped and the remaining ones still apply.
        if (!nr_check_crcp_range(&first, &last, device->num_txchannels))
            continue;
        // Ids count from 1 and the array from 0, so channel 1 is slot 0. The counter is 32 bits
        // wide because a uint16_t could never pass a last id of 65535.
        for (uint32_t channelId = first; channelId <= last; ++channelId)
            nr_txchannel_set_flag_internal(device->txchannels[channelId - 1], bit, on);
    }
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXCHANNELS);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

// A single label add, replace or remove: the request holds one entry {L, C, T}.
void nr_device_handle_txlabel_single(const nr_device_response* response)
{
    nr_device* device = response->device;
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, response->id);
    const ngcp_packet* request = buf ? ngcp_packet_from_buf(buf) : nullptr;
    // Only entry 0 matters, as these commands carry a single label.
    const crcp_tx_alias* asked = request ? crcp_tx_aliases_at_index(request, 0) : nullptr;
    if (!asked) {
        nr_device_complete(device, response->id, ZUP_ERR_INVALIDDATA);
        return;
    }
    const uint16_t labelId = crcp_tx_alias_id(asked);
    const uint16_t channelId = crcp_tx_alias_channel_id(asked);
    const char* text = crcp_tx_alias_label(asked, request);
    nr_txlabel_changed changed{0, 1};
    zup_error_t result = ZUP_ERR_SUCCESS;
    // Text in the request means add or replace, and then the reply must name exactly one label. No
    // text means remove.
    if (text) {
        const crcp_range* range =
            crcp_query_range_count(response->reply) == 1 ? crcp_query_range_at_index(response->reply, 0) : nullptr;
        const uint16_t start = range ? crcp_range_start(range) : 0;
        const uint16_t named = range ? crcp_range_end(range) : 0;
        // The label id may come as {0, 7} or {7, 7}; both give 7. A request with label id 0
        // accepts whatever id the device chose, while a request for label 3 answered with 7 is
        // rejected.
        if (!range || named == 0 || (start != 0 && start != named) || (labelId != 0 && named != labelId)) {
            result = ZUP_ERR_INVALIDDATA;
            // Set by hand, so listeners get a label event even though no label was written here.
            changed.changed = 1;
        } else {
            // If another label already holds this name, it is emptied before the new one is
            // stored, so the name does not end up on two labels.
            const uint16_t other = nr_txlabels_id_for_name(device, text);
            if (other && other != named)
                nr_txlabel_set_inner(device, other, nullptr, nullptr, &changed);
            result = nr_txlabel_set(device, named, channelId, text, &changed);
        }
    } else if (channelId != 0 || labelId == 0) {
        // A removal must carry a label id and channel 0; any other mix without text is invalid.
        result = ZUP_ERR_INVALIDDATA;
        changed.changed = 1;
    } else {
        nr_txlabel_info info{};
        // The info itself is not used. The lookup only makes sure the label exists, and its error
        // becomes the result of the request.
        result = nr_txlabel_get_by_id(device, labelId, &info);
        if (result == ZUP_ERR_SUCCESS)
            result = nr_txlabel_set_inner(device, labelId, nullptr, nullptr, &changed);
    }
    if (changed.changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXLABELS);
    nr_device_complete(device, response->id, result);
}
