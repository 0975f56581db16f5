// Label requests of a transmit channel: add, replace and remove one label (opcode 0x2011 with one
// entry {label id, channel id, name}). The device applies the reply to its label table.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_util.h"

namespace {

// Label id 0 is sent for a name that has no entry yet; channel id 0 with a null name is sent to
// remove a label. The name is borrowed, so it must stay valid until the request is built.
struct LabelEntry {
    uint16_t label_id;
    uint16_t channel_id;
    const char* name;
};

bool buildEntry(ngcp_packet_buf* buf, const void* argument)
{
    const auto* entry = static_cast<const LabelEntry*>(argument);
    crcp_tx_aliases_init(buf, 1);
    return crcp_tx_aliases_alloc_with_label(buf, entry->label_id, entry->channel_id, entry->name) != nullptr;
}

// The callers pass a temporary entry that ends with their return statement, so buildEntry has to
// run before nr_device_send_request returns.
zup_error_t sendEntry(nr_device* device, nr_device_request_fn callback, nr_request_id* id, const LabelEntry& entry)
{
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_LABELS_SET, 0, buildEntry, &entry);
}

// The channel's usability and the out id; 0 when the request may go on.
zup_error_t startChecks(const nr_txchannel* channel, nr_request_id* id)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    // A channel whose record id is 0 cannot be named in a request.
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    // Cleared before the later checks, so a call that ends without sending leaves the null id and
    // not an old value.
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    return ZUP_ERR_SUCCESS;
}

// 0x150 for this channel's canonical name, 0x151 for another's, else 0.
zup_error_t canonicalClash(const nr_txchannel* channel, const char* name)
{
    const nr_txchannel* owner = nr_device_txchannel_with_name(channel->device, name, NR_TXCHANNEL_NAME_CANONICAL);
    if (!owner)
        return ZUP_ERR_SUCCESS;
    // Both cases refuse the name; the two codes let the caller tell the user which channel has it.
    return owner == channel ? NR_RESULT_LABEL_IS_OWN_CANONICAL_NAME : NR_RESULT_LABEL_IS_OTHER_CANONICAL_NAME;
}

} // namespace

// Adds the name as a label, or with flag 0x1 takes it over from another channel.
zup_error_t nr_txchannel_add_txlabel(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                     const char* name, uint32_t flags)
{
    zup_error_t result = startChecks(channel, id);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!name || !crcp_is_valid_label(name))
        return ZUP_ERR_INVALIDPARAMETER;
    if ((result = canonicalClash(channel, name)) != ZUP_ERR_SUCCESS)
        return result;
    uint16_t existing = 0;
    const nr_txchannel* owner = nr_txlabels_channel_for_name(channel->device, name, &existing);
    // The channel already has the label, so the call succeeds without a request: the out id stays
    // null and the callback is not passed on.
    if (owner == channel)
        return ZUP_ERR_SUCCESS;
    if (owner && !(flags & 0x1))
        return NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL;
    // Taking over reuses the label's id. If label 5 belongs to channel 2, adding it to channel 3
    // with flag 0x1 sends {5, 3, name}; a name not in the table sends {0, 3, name}.
    return sendEntry(channel->device, callback, id,
                     LabelEntry{owner ? existing : uint16_t{0}, channel->record.id, name});
}

// Renames in place by sending the old label's id with the new name.
zup_error_t nr_txchannel_replace_txlabel(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                         const char* old_name, const char* new_name, uint32_t flags)
{
    zup_error_t result = startChecks(channel, id);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!old_name || !new_name || !crcp_is_valid_label(new_name))
        return ZUP_ERR_INVALIDPARAMETER;
    uint16_t oldId = 0;
    // Also refuses an old name that is a label of a different channel, so only this channel's own
    // labels can be replaced.
    if (nr_txlabels_channel_for_name(channel->device, old_name, &oldId) != channel)
        return ZUP_ERR_NOTFOUND;
    if ((result = canonicalClash(channel, new_name)) != ZUP_ERR_SUCCESS)
        return result;
    const nr_txchannel* owner = nr_txlabels_channel_for_name(channel->device, new_name, nullptr);
    // A new name that is already a label of this same channel passes without the flag.
    if (owner && owner != channel && !(flags & 0x1))
        return NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL;
    return sendEntry(channel->device, callback, id, LabelEntry{oldId, channel->record.id, new_name});
}

zup_error_t nr_txchannel_remove_txlabel(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                        const char* name)
{
    zup_error_t result = startChecks(channel, id);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!name || !crcp_is_valid_label(name))
        return ZUP_ERR_INVALIDPARAMETER;
    // Tested before the table lookup, so trying to remove a canonical name gets its own code
    // rather than the one for a missing label.
    if ((result = canonicalClash(channel, name)) != ZUP_ERR_SUCCESS)
        return result;
    uint16_t labelId = 0;
    const nr_txchannel* owner = nr_txlabels_channel_for_name(channel->device, name, &labelId);
    if (!owner)
        return NR_RESULT_LABEL_DOES_NOT_EXIST;
    if (owner != channel)
        return NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL;
    // Only the label id identifies what to remove; the name was needed just to find it.
    return sendEntry(channel->device, callback, id, LabelEntry{labelId, 0, nullptr});
}

// Removes by id alone, without looking in the label table, so it does not check that the label
// exists or which channel has it. Unlike the channel calls, it does not clear the out id first.
zup_error_t nr_device_remove_txlabel_with_id(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                             uint16_t label_id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    return sendEntry(device, callback, id, LabelEntry{label_id, 0, nullptr});
}
