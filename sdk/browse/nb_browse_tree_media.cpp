// Media channels and their labels: additions and the shared removal.
#include "browse/nb_browse_tree_private.h"

#include <cstring>

using namespace nbtree;

namespace {

// The device of a channel or label advertisement; one created here is reported at once.
zup_error_t device_for_media(nb_browse_network* root, const char* device_name, nb_browse_device** device, int* changed)
{
    // Both pointers are checked here on behalf of the two add functions, which test only their own
    // channel or label name before calling.
    if (!root || !device_name)
        return ZUP_ERR_INVALIDPARAMETER;
    bool created = false;
    const zup_error_t found = get_device(root, device_name, device, &created);
    // The device's ADDED report goes out before the caller creates a channel or label under it, so
    // a listener hears of the parent first. A device that was already in the tree is returned
    // without a report.
    if (found == ZUP_ERR_SUCCESS && created) {
        report(root, NB_BROWSE_NODE_DEVICE, *device, NB_BROWSE_NODE_ADDED);
        set_flag(changed);
    }
    return found;
}

} // namespace

// Works from the top down: device, then channel, then the network's type bit on the channel. The
// channel is looked up by its id and not by its name, so the same id on a second network reaches
// the same node and only adds a bit to it.
zup_error_t nb_browse_network_add_media_channel_on_network(nb_browse_network* root, uint32_t network,
                                                           const char* device_name, const char* channel_name,
                                                           uint16_t channel_id, const orvik_formats* formats,
                                                           int* changed)
{
    if (!channel_name)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_device* device = nullptr;
    const zup_error_t found = device_for_media(root, device_name, &device, changed);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    nb_browse_channel* channel = nullptr;
    bool created = false;
    const zup_error_t had = get_channel(device, channel_id, formats, &channel, &created);
    if (had != ZUP_ERR_SUCCESS) {
        // The device may have been created a moment ago just for this channel. Without this step
        // it would stay in the tree with nothing under it.
        if (remove_device_if_empty(device))
            set_flag(changed);
        return had;
    }
    // types_add is true only when the mask changed, so a repeat of the same advertisement on the
    // same network neither stores the name nor reports. A channel already in the tree that gains a
    // network is reported as CHANGED.
    if (types_add(root, &channel->types, network, NB_BROWSE_TYPE_MEDIA_CHANNEL)) {
        copy_name(channel->canonical_name, sizeof channel->canonical_name, channel_name);
        set_flag(changed);
        report(root, NB_BROWSE_NODE_CHANNEL, channel, created ? NB_BROWSE_NODE_ADDED : NB_BROWSE_NODE_CHANGED);
    }
    return ZUP_ERR_SUCCESS;
}

// A label hangs under the channel with the given id, so that channel is created when no channel
// advertisement has come in yet. Such a channel gets no type bit and no canonical name here; both
// come from the channel version of this function.
zup_error_t nb_browse_network_add_media_label_on_network(nb_browse_network* root, uint32_t network,
                                                         const char* device_name, const char* label_name,
                                                         uint16_t channel_id, const orvik_formats* formats,
                                                         int* changed)
{
    if (!label_name)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_device* device = nullptr;
    const zup_error_t found = device_for_media(root, device_name, &device, changed);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    nb_browse_channel* channel = nullptr;
    bool channel_created = false;
    const zup_error_t had = get_channel(device, channel_id, formats, &channel, &channel_created);
    if (had != ZUP_ERR_SUCCESS) {
        set_flag(changed);
        remove_device_if_empty(device);
        return had;
    }
    // Reported before the label is looked up, so the parent is again announced ahead of its child.
    if (channel_created) {
        report(root, NB_BROWSE_NODE_CHANNEL, channel, NB_BROWSE_NODE_ADDED);
        set_flag(changed);
    }
    nb_browse_label* label = nullptr;
    bool created = false;
    const zup_error_t labelled = get_label(channel, label_name, &label, &created);
    if (labelled != ZUP_ERR_SUCCESS) {
        // Undoes from the bottom up: a channel made only for this label is dropped first, and then
        // the device if that left it empty. A channel with other content stays.
        if (remove_channel_if_empty(channel))
            set_flag(changed);
        remove_device_if_empty(device);
        return labelled;
    }
    // As with channels, the type bit decides: a label seen again on the same network is silent,
    // and one seen on a further network is CHANGED.
    if (types_add(root, &label->types, network, NB_BROWSE_TYPE_MEDIA_CHANNEL)) {
        set_flag(changed);
        report(root, NB_BROWSE_NODE_LABEL, label, created ? NB_BROWSE_NODE_ADDED : NB_BROWSE_NODE_CHANGED);
    }
    return ZUP_ERR_SUCCESS;
}

// The caller has only a name, which may belong to a channel or a label, so each channel is tested
// first by its canonical name and then through its labels. The first match ends the search.
zup_error_t nb_browse_network_remove_media_channel_or_label_on_network(nb_browse_network* root, uint32_t network,
                                                                       const char* device_name, const char* name,
                                                                       int* changed)
{
    if (!root || !name)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_device* device = find_device(root, device_name);
    if (!device)
        return NB_BROWSE_NO_SUCH_DEVICE;
    for (uint32_t c = 0; c < device->num_channels; ++c) {
        nb_browse_channel* channel = device->channels[c];
        if (strcmp(channel->canonical_name, name) == 0) {
            (void)types_remove(root, &channel->types, network, NB_BROWSE_TYPE_MEDIA_CHANNEL);
            set_flag(changed);
            // The channel outlives the loss of its bit while it still has content. Once it is
            // removed the pointer must not be used, so the CHANGED report belongs to the other
            // branch only.
            if (remove_channel_if_empty(channel))
                remove_device_if_empty(device);
            else
                report(root, NB_BROWSE_NODE_CHANNEL, channel, NB_BROWSE_NODE_CHANGED);
            return ZUP_ERR_SUCCESS;
        }
        for (uint32_t l = 0; l < channel->num_labels; ++l) {
            nb_browse_label* label = channel->labels[l];
            if (strcmp(label->name, name) != 0)
                continue;
            (void)types_remove(root, &label->types, network, NB_BROWSE_TYPE_MEDIA_CHANNEL);
            set_flag(changed);
            // Another type bit still holds the label, so it stays in the tree.
            if (label->types.total)
                return ZUP_ERR_SUCCESS;
            // Removal runs from label to channel to device, as each parent can become empty only
            // when its child has gone. The return that follows matters too, because the loops'
            // arrays and counts may no longer match what was read before.
            remove_label(label);
            if (remove_channel_if_empty(channel))
                remove_device_if_empty(device);
            return ZUP_ERR_SUCCESS;
        }
    }
    return NB_BROWSE_NO_SUCH_CHANNEL_OR_LABEL;
}
