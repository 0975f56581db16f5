// Batches: many subscriptions, labels or transmit flows applied with as few messages as the
// per-message limits allow, one message at a time on one request. The caller's item array stays
// alive and unchanged until the request completes.
//
// Progress lives on the request: the item array in its batch data, {total, done} in its context.
#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_util.h"

#include <algorithm>
#include <cstring>

namespace {

// Splits a caller's array of subscriptions, labels or transmit flows into protocol messages and
// drives them to completion from the replies. An entry point checks the device and every item
// before anything is allocated, then startBatch builds and sends the first message through
// fillBody. Each matching reply enters nr_device_handle_batch_reply, which sends the next message
// or, once all items have gone out, completes the request. The request code holds the batch kind,
// which selects the fill step, the opcode and the component to mark stale. A list made up only of
// unsubscriptions bypasses this loop and goes out as a single message.
enum BatchKind : uint32_t {
    kBatchSubscribe = 4,
    kBatchTxLabel = 5,
    kBatchRxLabel = 6,
    kBatchTxFlow = 7,
};

// The opcode serves twice: it heads every message of the batch, and a reply must carry it to move
// the batch on. The component is the one marked stale when the last reply arrives.
struct KindInfo {
    uint16_t limit;
    uint16_t opcode;
    uint32_t component;
};

// Unknown kinds fall into the transmit flow case, so a request code read back from a request has
// to pass isBatchKind before it is looked up here.
KindInfo infoOf(uint32_t kind)
{
    switch (kind) {
    case kBatchSubscribe:
        return {16, CRCP_OPCODE_RX_SUBSCRIBE, NR_DEVICE_COMPONENT_RXCHANNELS};
    case kBatchTxLabel:
        return {16, CRCP_OPCODE_TX_LABELS_SET, NR_DEVICE_COMPONENT_TXLABELS};
    case kBatchRxLabel:
        return {32, CRCP_OPCODE_RX_RELABEL, NR_DEVICE_COMPONENT_RXCHANNELS};
    default:
        return {32, CRCP_OPCODE_TX_FLOWS_SET, NR_DEVICE_COMPONENT_TXFLOWS};
    }
}

// The range test relies on the four kind values staying contiguous, with subscribe lowest and
// transmit flow highest.
bool isBatchKind(uint32_t code)
{
    return code >= kBatchSubscribe && code <= kBatchTxFlow;
}

struct Progress {
    uint16_t total;
    // Counts the items already written into messages, so it is also the index of the next item to
    // write.
    uint16_t done;
    const void* items;
};

// Rebuilds the state from the request: the upper 16 bits of the context are the total, the lower
// 16 the done count. A context of 0x00280010 means 40 items with 16 written.
Progress progressOf(nr_device* device, nr_request_id id)
{
    Progress p{};
    const uint32_t context = nr_devices_get_request_context(device->devices, id);
    p.total = static_cast<uint16_t>(context >> 16);
    p.done = static_cast<uint16_t>(context);
    // Copies the pointer itself out of the request's raw batch storage, not the items; the array
    // still belongs to the caller.
    std::memcpy(&p.items, nr_devices_get_batch_data(device->devices, id), sizeof p.items);
    return p;
}

void storeProgress(nr_device* device, nr_request_id id, const Progress& p)
{
    // The cast comes before the shift because a uint16_t would be promoted to signed int, and a
    // total of 0x8000 or more would then reach the sign bit.
    nr_devices_set_request_context(device->devices, id, static_cast<uint32_t>(p.total) << 16 | p.done);
    std::memcpy(nr_devices_get_batch_data(device->devices, id), &p.items, sizeof p.items);
}

bool active(const nr_device* device)
{
    return device->state == NR_DEVICE_STATE_ACTIVE;
}

// ---- Item checks ---------------------------------------------------------------------------------

bool empty(const char* text)
{
    return text[0] == '\0';
}

// Both names empty is an unsubscription and both set is a subscription; one without the other is
// refused. Later code depends on this and tests the channel name alone.
zup_error_t checkSubscription(const nr_device_subscription& item)
{
    if (item.rxchannel_id == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    const bool channel = !empty(item.tx_channel_name);
    const bool device = !empty(item.tx_device_name);
    if (channel != device)
        return ZUP_ERR_INVALIDPARAMETER;
    // A device name of exactly "." is accepted besides the valid labels; the channel name has no
    // such exception.
    if (channel && (!crcp_is_valid_label(item.tx_channel_name) ||
                    !(crcp_is_valid_label(item.tx_device_name) || std::strcmp(item.tx_device_name, ".") == 0)))
        return ZUP_ERR_INVALIDPARAMETER;
    return ZUP_ERR_SUCCESS;
}

// A new label (id 0) must have a name. An existing id with an empty name passes and is later sent
// with a null name.
zup_error_t checkTxLabel(const nr_device_txlabel_item& item)
{
    if (item.label_id == 0 && empty(item.name))
        return ZUP_ERR_INVALIDPARAMETER;
    if (!empty(item.name) && !crcp_is_valid_label(item.name))
        return ZUP_ERR_INVALIDPARAMETER;
    return ZUP_ERR_SUCCESS;
}

// Bad items give INVALIDDATA here, whereas the other item checks give INVALIDPARAMETER.
zup_error_t checkRxLabel(const nr_device_rxlabel_item& item)
{
    if (item.channel_id == 0)
        return ZUP_ERR_INVALIDDATA;
    if (!empty(item.name) && !orvik_name_is_valid_channel_or_label_name(item.name))
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Zero slots asks for deletion, which needs a flow id; id 0 together with slots is let through.
zup_error_t checkTxFlow(const nr_device_txflow_item& item)
{
    return item.flow_id == 0 && item.num_slots == 0 ? ZUP_ERR_INVALIDPARAMETER : ZUP_ERR_SUCCESS;
}

// ---- Fill steps ----------------------------------------------------------------------------------

struct Fill {
    nr_device* device;
    // Points at the caller's working copy. The fill step advances it, and the caller stores it on
    // the request separately.
    Progress* progress;
    uint32_t kind;
    // False for the first message, true for those sent from the reply handler; only the
    // subscription fill treats them differently.
    bool continuation;
};

// Writes up to 16 subscriptions and marks the affected local channels stale as it goes. A record
// that cannot be allocated returns false with the done count unchanged.
bool fillSubscriptions(ngcp_packet_buf* buf, const Fill& fill)
{
    Progress& p = *fill.progress;
    const auto* items = static_cast<const nr_device_subscription*>(p.items);
    // With 40 items the successive calls take 16, 16 and 8, leaving done at 16, 32 and 40.
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned>(16, p.total - p.done));
    crcp_204_rx_sub_req_init(buf, n);
    bool changed = false;
    for (uint16_t i = 0; i < n; ++i) {
        const nr_device_subscription& item = items[p.done + i];
        const bool unsubscribe = empty(item.tx_channel_name);
        if (!crcp_204_rx_sub_req_alloc_str(buf, item.rxchannel_id, unsubscribe ? nullptr : item.tx_channel_name,
                                           unsubscribe ? nullptr : item.tx_device_name))
            return false;
        nr_rxchannel* channel = nr_device_rxchannel_with_id(fill.device, item.rxchannel_id);
        // The record for an id without a local channel is already in the message; only the local
        // marking is skipped. On a RESOLVED device the channels may not be known yet.
        if (!channel)
            continue;
        if (fill.continuation) {
            if (active(fill.device))
                nr_rxchannel_mark_stale(channel);
        } else {
            // The first message uses the inner form and gathers whether anything changed, so that
            // the component is marked once after the loop instead of once per channel.
            changed |= nr_rxchannel_mark_stale_inner(channel, 0) != 0;
        }
    }
    p.done = static_cast<uint16_t>(p.done + n);
    // The items argument is 0 because the loop has already marked the channels concerned; the
    // other channels keep their state.
    if (!fill.continuation && active(fill.device))
        nr_device_mark_component_stale_inner(fill.device, NR_DEVICE_COMPONENT_RXCHANNELS, 0, changed ? 1 : 0);
    return true;
}

// Unlike subscriptions, the whole label component is marked stale for each message, with no
// distinction between first and later ones.
bool fillTxLabels(ngcp_packet_buf* buf, const Fill& fill)
{
    Progress& p = *fill.progress;
    const auto* items = static_cast<const nr_device_txlabel_item*>(p.items);
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned>(16, p.total - p.done));
    crcp_tx_aliases_init(buf, n);
    for (uint16_t i = 0; i < n; ++i) {
        const nr_device_txlabel_item& item = items[p.done + i];
        if (!crcp_tx_aliases_alloc_with_label(buf, item.label_id, item.channel_id,
                                              empty(item.name) ? nullptr : item.name))
            return false;
    }
    p.done = static_cast<uint16_t>(p.done + n);
    // A batch may also run on a RESOLVED device, where this marking is skipped.
    if (active(fill.device))
        nr_device_mark_component_stale(fill.device, NR_DEVICE_COMPONENT_TXLABELS);
    return true;
}

// Takes up to 32 items per message, twice the transmit label count, so 40 items need two messages
// of 32 and 8. An empty name is passed as null, which asks for the default name.
bool fillRxLabels(ngcp_packet_buf* buf, const Fill& fill)
{
    Progress& p = *fill.progress;
    const auto* items = static_cast<const nr_device_rxlabel_item*>(p.items);
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned>(32, p.total - p.done));
    crcp_204_rx_relabel_init(buf, n);
    for (uint16_t i = 0; i < n; ++i) {
        const nr_device_rxlabel_item& item = items[p.done + i];
        if (!crcp_204_rx_relabel_alloc_with_label(buf, item.channel_id, empty(item.name) ? nullptr : item.name))
            return false;
    }
    p.done = static_cast<uint16_t>(p.done + n);
    if (active(fill.device))
        nr_device_mark_component_stale(fill.device, NR_DEVICE_COMPONENT_RXCHANNELS);
    return true;
}

// As many flows as fit, up to 32; a flow that does not fit an empty message cannot go at all.
bool fillTxFlows(ngcp_packet_buf* buf, const Fill& fill)
{
    Progress& p = *fill.progress;
    const auto* items = static_cast<const nr_device_txflow_item*>(p.items);
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned>(32, p.total - p.done));
    crcp_204_tx_bundles_init(buf, n);
    const crcp_channel_format none{};
    uint16_t written = 0;
    while (written < n) {
        const nr_device_txflow_item& item = items[p.done + written];
        // Caps the count at the size of the item's slots array, so the loop below cannot read past
        // it. A count of 0 yields a record without slots, the deletion request.
        const unsigned slots = item.num_slots < 16 ? item.num_slots : 16;
        crcp_204_tx_bundle* record = crcp_204_tx_bundles_alloc(buf, item.flow_id, &none, 0, slots);
        // Running out of room ends this message, not the batch: if 6 of 10 flows fit, done becomes
        // 6 and the next message starts at items[6].
        if (!record)
            break;
        crcp_204_tx_bundle_set_flags(record, 2);
        for (unsigned slot = 0; slot < slots; ++slot)
            crcp_204_tx_bundle_set_chan_id(record, slot, item.slots[slot]);
        ++written;
    }
    // A message without flows must fail, because done would not advance and the reply handler
    // would go on sending the same empty message.
    if (written == 0)
        return false;
    p.done = static_cast<uint16_t>(p.done + written);
    if (active(fill.device))
        nr_device_mark_component_stale(fill.device, NR_DEVICE_COMPONENT_TXFLOWS);
    return true;
}

// The one builder for first and later messages. It takes an untyped argument because
// nr_device_send_continuation calls it through a generic builder pointer; the argument must point
// to a Fill.
bool fillBody(ngcp_packet_buf* buf, const void* argument)
{
    const auto* fill = static_cast<const Fill*>(argument);
    switch (fill->kind) {
    case kBatchSubscribe:
        return fillSubscriptions(buf, *fill);
    case kBatchTxLabel:
        return fillTxLabels(buf, *fill);
    case kBatchRxLabel:
        return fillRxLabels(buf, *fill);
    default:
        return fillTxFlows(buf, *fill);
    }
}

// Every unsubscription in one range message; ids that do not fit make the batch too large.
struct Unsubscribe {
    nr_device* device;
    const nr_device_subscription* items;
    uint16_t count;
};

bool buildUnsubscribeAll(ngcp_packet_buf* buf, const void* argument)
{
    const auto* all = static_cast<const Unsubscribe*>(argument);
    crcp_query_range_init(buf);
    for (uint16_t i = 0; i < all->count; ++i) {
        if (!crcp_query_range_add_id(buf, all->items[i].rxchannel_id))
            return false;
    }
    return true;
}

// Returns the first failing item's error. As it runs over the full array before a request is
// allocated, a bad item at index 20 rejects the batch before items 0 to 15 are sent.
template <typename Item>
zup_error_t checkAll(const Item* items, uint16_t count, zup_error_t (*check)(const Item&))
{
    for (uint16_t i = 0; i < count; ++i) {
        const zup_error_t result = check(items[i]);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

// RESOLVED and ACTIVE are accepted, QUERYING is not. A missing callback or id pointer is reported
// as INVALIDSTATE, while a null device, a zero count or a null array gives INVALIDPARAMETER.
zup_error_t checkCommon(const nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint16_t count,
                        const void* items)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    if ((device->state != NR_DEVICE_STATE_RESOLVED && device->state != NR_DEVICE_STATE_ACTIVE) || !callback || !id)
        return ZUP_ERR_INVALIDSTATE;
    if (count == 0 || !items)
        return ZUP_ERR_INVALIDPARAMETER;
    return ZUP_ERR_SUCCESS;
}

// Allocates, fills the first message, sends; the request carries the rest.
zup_error_t startBatch(nr_device* device, nr_device_request_fn callback, nr_request_id* out, uint32_t kind,
                       uint16_t count, const void* items)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t result = nr_devices_allocate_request(device->devices, device, callback, &id);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    Progress progress{count, 0, items};
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, id);
    nr_device_init_packet(device, buf, infoOf(kind).opcode);
    const Fill fill{device, &progress, kind, false};
    // Filling advances the local progress, so what is stored below already counts the first
    // message.
    if (!fillBody(buf, &fill)) {
        // Cancelling frees the request without its callback, so the caller learns of the failure
        // from the return value alone and the id is never handed out.
        nr_devices_cancel_request(device->devices, id);
        return ZUP_ERR_MSGSIZE;
    }
    // Kind and progress must be on the request before a reply is processed, since the reply
    // handler has nothing else to continue from.
    nr_devices_set_request_code(device->devices, id, kind);
    storeProgress(device, id, progress);
    result = nr_devices_send_message(device->devices, id, buf, device->addresses);
    if (result != ZUP_ERR_SUCCESS) {
        nr_devices_cancel_request(device->devices, id);
        return result;
    }
    *out = id;
    return ZUP_ERR_SUCCESS;
}

} // namespace

// One real subscription among the items is enough to send the whole list through the subscribe
// messages, where unsubscriptions travel as records with null names.
zup_error_t nr_device_batch_subscribe(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                      uint16_t count, const nr_device_subscription* items)
{
    zup_error_t result = checkCommon(device, callback, id, count, items);
    if (result == ZUP_ERR_SUCCESS)
        result = checkAll(items, count, checkSubscription);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    bool allUnsubscribe = true;
    // Testing the channel name is sufficient, as checkSubscription has already ensured that the
    // device name is empty with it.
    for (uint16_t i = 0; i < count && allUnsubscribe; ++i)
        allUnsubscribe = empty(items[i].tx_channel_name);
    if (allUnsubscribe) {
        const Unsubscribe all{device, items, count};
        result = nr_device_send_request(device, callback, id, CRCP_OPCODE_RX_UNSUBSCRIBE, 0, buildUnsubscribeAll, &all);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        for (uint16_t i = 0; i < count; ++i)
            nr_rxchannel_mark_stale_inner(nr_device_rxchannel_with_id(device, items[i].rxchannel_id), 0);
        nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_RXFLOWS);
        return ZUP_ERR_SUCCESS;
    }
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: batch subscribing (%d items)\n",
            "nr_device_batch_subscribe", count);
    return startBatch(device, callback, id, kBatchSubscribe, count, items);
}

zup_error_t nr_device_batch_txlabel(nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint16_t count,
                                    const nr_device_txlabel_item* items)
{
    zup_error_t result = checkCommon(device, callback, id, count, items);
    if (result == ZUP_ERR_SUCCESS)
        result = checkAll(items, count, checkTxLabel);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: batch labelling (%d items)\n", "nr_device_batch_txlabel",
            count);
    return startBatch(device, callback, id, kBatchTxLabel, count, items);
}

zup_error_t nr_device_batch_rxlabel(nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint16_t count,
                                    const nr_device_rxlabel_item* items)
{
    zup_error_t result = checkCommon(device, callback, id, count, items);
    if (result == ZUP_ERR_SUCCESS)
        result = checkAll(items, count, checkRxLabel);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: batch labelling (%d items)\n", "nr_device_batch_rxlabel",
            count);
    return startBatch(device, callback, id, kBatchRxLabel, count, items);
}

// The number of messages depends on flow sizes as well as on the count. If the first flow does not
// fit an empty message the call returns MSGSIZE; a later one that does not fit ends the batch
// through the callback.
zup_error_t nr_device_batch_txflow(nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint16_t count,
                                   const nr_device_txflow_item* items)
{
    zup_error_t result = checkCommon(device, callback, id, count, items);
    if (result == ZUP_ERR_SUCCESS)
        result = checkAll(items, count, checkTxFlow);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: batch flows (%d items)\n", "nr_device_batch_txflow", count);
    return startBatch(device, callback, id, kBatchTxFlow, count, items);
}

// Returns false to leave the reply to other handling, and true once it has been consumed here,
// including when the next message could not be sent.
bool nr_device_handle_batch_reply(const nr_device_response* response)
{
    nr_device* device = response->device;
    const uint32_t kind = nr_devices_get_request_code(device->devices, response->id);
    if (!isBatchKind(kind) || infoOf(kind).opcode != response->opcode)
        return false;
    Progress progress = progressOf(device, response->id);
    // Done counts items sent, so reaching the total means this reply answers the last message. For
    // 40 subscriptions that is the third reply.
    if (progress.done >= progress.total) {
        // The flag set while filling may have been cleared by a read in between, so it is set
        // again. Doing it before completion lets the callback find the component stale and request
        // an update.
        nr_device_mark_component_stale(device, infoOf(kind).component);
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return true;
    }
    const Fill fill{device, &progress, kind, true};
    // The same request id is reused, so the caller's id stays valid for the whole batch. Filling
    // reads the caller's array again, at items[done].
    zup_error_t result = nr_device_send_continuation(device, response->id, infoOf(kind).opcode, fillBody, &fill);
    // The advanced progress is kept only after a successful send. On failure the request completes
    // with that error, and messages sent earlier are not undone.
    if (result == ZUP_ERR_SUCCESS)
        storeProgress(device, response->id, progress);
    else
        nr_device_complete(device, response->id, result);
    return true;
}
