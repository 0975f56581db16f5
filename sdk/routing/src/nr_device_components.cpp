// Reading stale components: transmit and receive channels (with the transmit reference levels)
// and transmit labels, page by page on one request while the device warns that more follow.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_util.h"

namespace {

// Returns the id at which the next channel query should start, or 0 when no transmit channel is
// stale. Callers test for 0, so a stale channel must never yield it.
uint16_t firstStaleTx(const nr_device* device)
{
    for (uint16_t i = 0; i < device->num_txchannels; ++i) {
        if (nr_txchannel_is_stale(device->txchannels[i])) {
            const uint16_t id = nr_txchannel_get_id(device->txchannels[i]);
            // A channel whose id still reads 0 would look like "nothing stale", so the query
            // starts at channel 1 instead.
            return id ? id : 1;
        }
    }
    return 0;
}

// The receive counterpart of firstStaleTx, with the same meaning of 0 and the same fallback to 1.
uint16_t firstStaleRx(const nr_device* device)
{
    for (uint16_t i = 0; i < device->num_rxchannels; ++i) {
        if (nr_rxchannel_is_stale(device->rxchannels[i])) {
            const uint16_t id = nr_rxchannel_get_id(device->rxchannels[i]);
            return id ? id : 1;
        }
    }
    return 0;
}

// Label query: every stale label from `from` on, consecutive ids merged. What does not fit is
// left out (and stays stale for the next read); false only when not even one id fits.
struct LabelQuery {
    // Borrowed; the struct is only an argument carrier that lives on the caller's stack for one
    // send.
    const nr_device* device;
    // A 1-based label id. It must not be 0, since the builder subtracts 1 and a uint16_t would
    // wrap to 65535.
    uint16_t from;
};

bool buildLabelQuery(ngcp_packet_buf* buf, const void* argument)
{
    const auto* query = static_cast<const LabelQuery*>(argument);
    const nr_device* device = query->device;
    crcp_query_range_init(buf);
    bool any = false;
    // Label id 1 sits in slot 0, so a query from label 5 begins at slot 4.
    for (uint16_t i = static_cast<uint16_t>(query->from - 1); i < device->max_txlabels; ++i) {
        if (!device->txlabels[i].stale)
            continue;
        // A full packet ends the loop but keeps the ids already added, which still make a valid
        // query.
        if (!crcp_query_range_add_id(buf, device->txlabels[i].id))
            break;
        any = true;
    }
    return any;
}

// Finds the first stale label at or after a 1-based id and returns 0 when there is none or the
// label table does not exist. As in buildLabelQuery, the start must be at least 1.
uint16_t firstStaleLabel(const nr_device* device, uint16_t from)
{
    for (uint16_t i = static_cast<uint16_t>(from - 1); device->txlabels && i < device->max_txlabels; ++i) {
        if (device->txlabels[i].stale)
            return device->txlabels[i].id;
    }
    return 0;
}

zup_error_t sendRangeQuery(nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint16_t opcode,
                           uint16_t start)
{
    // End 0 leaves the range open, so one query asks for the first stale channel and those after
    // it, including any that are already fresh.
    const crcp_util_range range{start, 0};
    return nr_device_send_request(device, callback, id, opcode, 0, nr_device_body_range, &range);
}

// Success does not always mean that a request is under way. With no channels or nothing stale,
// nothing is sent, the id stays null and no reply will follow.
zup_error_t updateTxChannels(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (device->num_txchannels == 0)
        return ZUP_ERR_SUCCESS;
    const uint16_t start = firstStaleTx(device);
    if (!start) {
        // No single channel is stale any more, so the mark on the component as a whole can go too.
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXCHANNELS);
        return ZUP_ERR_SUCCESS;
    }
    return sendRangeQuery(device, callback, id, CRCP_OPCODE_TX_CHANNELS, start);
}

// Follows the same steps as updateTxChannels, for receive channels.
zup_error_t updateRxChannels(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (device->num_rxchannels == 0)
        return ZUP_ERR_SUCCESS;
    const uint16_t start = firstStaleRx(device);
    if (!start) {
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_RXCHANNELS);
        return ZUP_ERR_SUCCESS;
    }
    return sendRangeQuery(device, callback, id, CRCP_OPCODE_RX_CHANNELS, start);
}

zup_error_t updateTxLabels(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    // Labels look at the component mark before their own stale flags, so a stale label is not read
    // while the component counts as fresh.
    if (!nr_device_is_component_stale(device, NR_DEVICE_COMPONENT_TXLABELS))
        return ZUP_ERR_SUCCESS;
    // A device without transmit channels is treated as having no labels to read, which ends in the
    // branch that clears the mark.
    const uint16_t first = device->num_txchannels ? firstStaleLabel(device, 1) : 0;
    if (!first) {
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXLABELS);
        return ZUP_ERR_SUCCESS;
    }
    // The query is on the stack, so buildLabelQuery has to use it before this function returns.
    const LabelQuery query{device, first};
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_LABELS, 0, buildLabelQuery, &query);
}

// Sends the next page under the same request id. If that fails, no further reply will come to
// finish the request, so it is completed here with the send error.
void sendContinuationOrComplete(nr_device* device, nr_request_id id, uint16_t opcode, uint16_t start)
{
    const crcp_util_range range{start, 0};
    const zup_error_t result = nr_device_send_continuation(device, id, opcode, nr_device_body_range, &range);
    if (result != ZUP_ERR_SUCCESS)
        nr_device_complete(device, id, result);
}

} // namespace

// Starts a read of one component on an ACTIVE device. The reply handlers below carry on with the
// channel and label reads and finish them.
zup_error_t nr_device_update_component(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                       uint32_t component)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    if (device->state != NR_DEVICE_STATE_ACTIVE)
        return ZUP_ERR_INVALIDSTATE;
    // Cleared up front, so that after a success the caller can tell a request in flight from a
    // component that needed no query.
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    switch (component) {
    case NR_DEVICE_COMPONENT_TXCHANNELS:
        return updateTxChannels(device, callback, id);
    case NR_DEVICE_COMPONENT_RXCHANNELS:
        return updateRxChannels(device, callback, id);
    case NR_DEVICE_COMPONENT_TXLABELS:
        return updateTxLabels(device, callback, id);
    case NR_DEVICE_COMPONENT_TXFLOWS:
        return nr_device_update_txflows(device, callback, id);
    case NR_DEVICE_COMPONENT_RXFLOWS:
        return nr_device_update_rxflows(device, callback, id);
    case NR_DEVICE_COMPONENT_PROPERTIES:
        return nr_device_update_properties(device, callback, id);
    default:
        return ZUP_ERR_INVALIDPARAMETER;
    }
}

// Handles one page of transmit channels. Each entry updates its channel; then the same request
// either asks for the next page, moves on to the reference levels, or completes. The component
// mark is cleared only at the very end of that chain.
void nr_device_handle_txchannels(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    int changed = 0;
    const unsigned count = ngcp_array_msg_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_204_tx_channel* entry = crcp_204_tx_channels_at_index(reply, i);
        zup_error_t result = ZUP_ERR_INVALIDDATA;
        if (entry) {
            const uint16_t channelId = crcp_204_tx_channel_id(entry);
            // An id beyond the known channel count means the device no longer matches what was
            // learned about it, so the request fails with CAPABILITIES_CHANGED rather than a plain
            // data error.
            if (channelId == 0 || channelId > device->num_txchannels) {
                // Earlier entries of this page are already stored, so their change event must go
                // out before leaving early.
                if (changed)
                    nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXCHANNELS);
                nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED,
                                       "TxChannelQuery: invalid ID");
                return;
            }
            result = nr_txchannel_update(device->txchannels[channelId - 1], entry, reply, &changed);
        }
        if (result != ZUP_ERR_SUCCESS) {
            if (changed)
                nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXCHANNELS);
            // The component keeps its stale mark on this path, so a later update can try again.
            nr_device_complete(device, response->id, result);
            return;
        }
    }
    if (changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXCHANNELS);
    const uint16_t stale = firstStaleTx(device);
    // Both conditions are needed. The warning alone could repeat a query with nothing left to
    // read, and stale channels alone do not show that another page exists. If channel 17 is the
    // first still stale, the next query starts at 17.
    if (nr_response_more_follow(response) && stale) {
        sendContinuationOrComplete(device, response->id, CRCP_OPCODE_TX_CHANNELS, stale);
        return;
    }
    if (!nr_device_has_signal_reference_levels(device)) {
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXCHANNELS);
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    // The levels come from a separate query on the same request, starting at channel 1.
    // nr_device_handle_reflevels then clears the mark and completes.
    sendContinuationOrComplete(device, response->id, CRCP_OPCODE_TX_DBU, 1);
}

// Last step of a transmit channel read. One entry can give a level to a whole span of channels:
// first 1, last 8 writes the same level to slots 0 to 7.
void nr_device_handle_reflevels(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    bool changed = false;
    const unsigned count = crcp_tx_channel_dbu_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_tx_channel_dbu* entry = crcp_tx_channel_dbu_at_index(reply, i);
        if (!entry)
            break;
        uint16_t first = crcp_tx_channel_dbu_first(entry);
        uint16_t last = crcp_tx_channel_dbu_last(entry);
        // A span that does not fit the device's channels is skipped without failing the request.
        if (!nr_check_crcp_range(&first, &last, device->num_txchannels))
            continue;
        const int16_t level = crcp_tx_channel_dbu_level(entry);
        for (uint32_t channelId = first; channelId <= last; ++channelId) {
            nr_txchannel* channel = device->txchannels[channelId - 1];
            // Comparing first keeps a reply that repeats the known levels from firing a change
            // event.
            if (channel->record.signal_reference_level != level) {
                channel->record.signal_reference_level = level;
                changed = true;
            }
        }
    }
    if (changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXCHANNELS);
    nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXCHANNELS);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

// The receive version of nr_device_handle_txchannels, with the same page logic and error paths.
// There is no level query after it, so the last page clears the mark and completes directly.
void nr_device_handle_rxchannels(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    int changed = 0;
    const unsigned count = ngcp_array_msg_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_204_rx_channel* entry = crcp_204_rx_channels_at_index(reply, i);
        zup_error_t result = ZUP_ERR_INVALIDDATA;
        if (entry) {
            const uint16_t channelId = crcp_204_rx_channel_id(entry);
            if (channelId == 0 || channelId > device->num_rxchannels) {
                // As for transmit channels, updates already made from this page are announced
                // before the request fails.
                if (changed)
                    nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
                nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED,
                                       "RxChannelQuery: invalid ID");
                return;
            }
            result = nr_rxchannel_update(device->rxchannels[channelId - 1], entry, reply, &changed);
        }
        if (result != ZUP_ERR_SUCCESS) {
            if (changed)
                nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
            nr_device_complete(device, response->id, result);
            return;
        }
    }
    if (changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
    const uint16_t stale = firstStaleRx(device);
    if (nr_response_more_follow(response) && stale) {
        sendContinuationOrComplete(device, response->id, CRCP_OPCODE_RX_CHANNELS, stale);
        return;
    }
    nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_RXCHANNELS);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

namespace {

// The ranges of the label query that was sent (still in the request's buffer), read before any
// continuation rebuilds that buffer.
struct SentRanges {
    // Number of valid entries in ranges; the rest of the array is not initialised and must not be
    // read.
    unsigned count = 0;
    // The size must match the limit of 255 in readSentRanges.
    crcp_util_range ranges[255];
};

// Leaves the count at 0 when the request has no packet, and the caller then walks no labels at
// all.
void readSentRanges(nr_device* device, nr_request_id id, SentRanges& sent)
{
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, id);
    if (!buf)
        return;
    const ngcp_packet* request = ngcp_packet_from_buf(buf);
    const unsigned count = crcp_query_range_count(request);
    for (unsigned i = 0; i < count && sent.count < 255; ++i) {
        const crcp_range* range = crcp_query_range_at_index(request, i);
        if (!range)
            break;
        // The values are copied out rather than pointed to, because the packet they come from is
        // reused.
        sent.ranges[sent.count++] = crcp_util_range{crcp_range_start(range), crcp_range_end(range)};
    }
}

// Looks at the whole table from label 1, not just the ids of the last query.
bool anyLabelStale(const nr_device* device)
{
    return firstStaleLabel(device, 1) != 0;
}

} // namespace

void nr_device_handle_txlabels(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    if (!device->txlabels) {
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    SentRanges sent;
    // The reply lists only labels that exist, so the ranges asked for are needed to tell which
    // ones are missing.
    readSentRanges(device, response->id, sent);
    nr_txlabel_changed changed{0, 0};
    const unsigned entries = ngcp_array_msg_count(reply);
    unsigned next = 0;
    const crcp_tx_alias* entry = entries ? crcp_tx_aliases_at_index(reply, 0) : nullptr;
    // The first entry is checked here and each later one as it is fetched, so an id past the label
    // table ends the read.
    if (entry && crcp_tx_alias_id(entry) > device->max_txlabels) {
        nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED,
                               "TxLabelQuery: invalid ID in response");
        return;
    }
    // Walks the requested ids and the reply entries in step, which relies on both being in the
    // same ascending order. If 3 to 6 were asked for and only 4 came back on a final page, label 4
    // is stored and 3, 5 and 6 are emptied.
    for (unsigned r = 0; r < sent.count; ++r) {
        uint16_t start = sent.ranges[r].start;
        uint16_t end = sent.ranges[r].end;
        if (start == 0 && end == 0)
            continue;
        // A single id may be written with start 0, so {0, 9} is read as 9 to 9.
        if (start == 0)
            start = end;
        if (end > device->max_txlabels)
            end = device->max_txlabels;
        // The wider counter lets the loop end even when the last id is 65535.
        for (uint32_t labelId = start; labelId <= end; ++labelId) {
            if (entry && crcp_tx_alias_id(entry) == labelId) {
                nr_txlabel_set(device, static_cast<uint16_t>(labelId), crcp_tx_alias_channel_id(entry),
                               crcp_tx_alias_label(entry, reply), &changed);
                ++next;
                entry = next < entries ? crcp_tx_aliases_at_index(reply, next) : nullptr;
                if (entry && crcp_tx_alias_id(entry) > device->max_txlabels) {
                    nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED,
                                           "TxLabelQuery: invalid ID in response");
                    return;
                }
                // The page is used up but more will follow, so the ids after this one are unknown,
                // not absent. The walk must stop here, or the else branch would empty labels that
                // the next page brings.
                if (!entry && nr_response_more_follow(response)) {
                    if (changed.changed)
                        nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXLABELS);
                    // Earlier ids of this walk have been dealt with, so the search resumes at the
                    // label just stored.
                    const uint16_t from = firstStaleLabel(device, static_cast<uint16_t>(labelId));
                    if (!from) {
                        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXLABELS);
                        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
                        return;
                    }
                    const LabelQuery query{device, from};
                    // This rebuilds the request's packet with the labels still stale, and the next
                    // reply will be matched against those new ranges.
                    const zup_error_t result = nr_device_send_continuation(device, response->id, CRCP_OPCODE_TX_LABELS,
                                                                           buildLabelQuery, &query);
                    if (result != ZUP_ERR_SUCCESS)
                        nr_device_complete(device, response->id, result);
                    return;
                }
            } else {
                // The device was asked about this label and did not return it, so it is stored as
                // having no channel and no text.
                nr_txlabel_set(device, static_cast<uint16_t>(labelId), 0, nullptr, &changed);
            }
        }
    }
    // Labels a full query could not name stay stale for the next read.
    if (!anyLabelStale(device))
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_TXLABELS);
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_TXLABELS);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}
