// Readers of the tree.
#include "browse/nb_browse_tree_private.h"

#include <cstring>

namespace {

// An index past the array answers 0, the same as a network where nothing is seen, so callers need
// no bounds check of their own. Devices, channels and labels all keep the same kind of types
// record, which is why one helper serves the three sets of readers.
uint32_t on_network(const nb_interface_browse_types* types, uint32_t network)
{
    return network < NB_BROWSE_MAX_INTERFACES ? types->network[network] : 0;
}

// Answers the reverse question: which places see at least one of the types in the mask. Bit 0x1
// stands for network 0, 0x2 for network 1 and 0x4 for localhost. If network[1] and localhost
// overlap the mask but network[0] does not, the result is 0x2 | 0x4 = 0x6. A mask of 0 gives 0.
uint32_t networks_for(const nb_interface_browse_types* types, uint32_t mask)
{
    uint32_t networks = 0;
    if (types->network[0] & mask)
        networks |= 0x1;
    if (types->network[1] & mask)
        networks |= 0x2;
    if (types->localhost & mask)
        networks |= 0x4;
    return networks;
}

// Looks at the combined types, so it does not matter which network saw the device. A mask of
// several bits passes when one of them is set.
bool seen_as(const nb_browse_device* device, uint32_t bit)
{
    return (device->types.total & bit) != 0;
}

// Lets an all-zero id read as no id. Additions store zero for an id that was not given, and this
// turns it back into a null pointer for the caller.
const orvik_id64* nonzero(const orvik_id64* id)
{
    return orvik_id64_is_zero(id) ? nullptr : id;
}

} // namespace

uint32_t nb_browse_network_get_num_devices(const nb_browse_network* root)
{
    return root ? root->num_devices : 0;
}

nb_browse_device* nb_browse_network_device_at_index(const nb_browse_network* root, uint32_t index)
{
    // Root is tested before its count is read, so a null root and an index past the end both give
    // null.
    return root && index < root->num_devices ? root->devices[index] : nullptr;
}

nb_browse_device* nb_browse_network_device_with_name(const nb_browse_network* root, const char* name)
{
    // The null tests sit in the loop condition, so a null root or name skips the loop and ends at
    // the null return. The match is exact and case-sensitive.
    for (uint32_t i = 0; root && name && i < root->num_devices; ++i)
        if (strcmp(root->devices[i]->name, name) == 0)
            return root->devices[i];
    return nullptr;
}

// Matches only the id kept for the conmon type. A device seen just as a via device is not found
// here, although nb_browse_device_get_instance_id returns its via id.
nb_browse_device* nb_browse_network_device_with_instance_id(const nb_browse_network* root,
                                                            const orvik_instance_id* instance_id)
{
    for (uint32_t i = 0; root && instance_id && i < root->num_devices; ++i) {
        nb_browse_device* device = root->devices[i];
        // The type is tested before the bytes because removing the conmon type zeroes instance_id;
        // without the test, an all-zero argument would match such devices.
        if (seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE) &&
            memcmp(&device->instance_id, instance_id, sizeof *instance_id) == 0)
            return device;
    }
    return nullptr;
}

// From here on the readers dereference their node without a null test, unlike the lookups above
// that accept a null root.
nb_browse_network* nb_browse_device_get_network(const nb_browse_device* device)
{
    return device->network;
}
uint32_t nb_browse_device_get_browse_types(const nb_browse_device* device)
{
    return device->types.total;
}
uint32_t nb_browse_device_get_browse_types_on_network(const nb_browse_device* device, uint32_t network)
{
    return on_network(&device->types, network);
}
uint32_t nb_browse_device_get_browse_types_on_localhost(const nb_browse_device* device)
{
    return device->types.localhost;
}
uint32_t nb_browse_device_get_networks_for_browse_type(const nb_browse_device* device, uint32_t types)
{
    return networks_for(&device->types, types);
}
uint16_t nb_browse_device_get_safe_mode_version(const nb_browse_device* device)
{
    return device->safe_mode_version;
}
uint16_t nb_browse_device_get_upgrade_mode_version(const nb_browse_device* device)
{
    return device->upgrade_mode_version;
}
// Points into the device rather than at a copy. Later media additions and the removal of the media
// type rewrite the value in place, so copy it if it must stay the same.
const orvik_version* nb_browse_device_get_crcp_version(const nb_browse_device* device)
{
    return &device->crcp_version;
}
const orvik_version* nb_browse_device_get_crcp_min_version(const nb_browse_device* device)
{
    return &device->crcp_min_version;
}
const orvik_version* nb_browse_device_get_router_version(const nb_browse_device* device)
{
    return &device->router_version;
}
const char* nb_browse_device_get_router_info(const nb_browse_device* device)
{
    return device->router_info;
}
uint32_t nb_browse_device_get_num_channels(const nb_browse_device* device)
{
    return device->num_channels;
}
const char* nb_browse_device_get_name(const nb_browse_device* device)
{
    return device->name;
}
// Returns the host label given with the latest addition. It becomes an empty string once the
// device has no browse types left.
const char* nb_browse_device_get_default_name(const nb_browse_device* device)
{
    return device->host;
}

// The conmon id wins over the via id: a device seen as both returns instance_id, and
// via_instance_id shows only once the conmon type is gone. Null means neither type is present.
const orvik_instance_id* nb_browse_device_get_instance_id(const nb_browse_device* device)
{
    if (seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE))
        return &device->instance_id;
    if (seen_as(device, NB_BROWSE_TYPE_VIA_DEVICE))
        return &device->via_instance_id;
    return nullptr;
}

const orvik_instance_id* nb_browse_device_get_safe_mode_instance_id(const nb_browse_device* device)
{
    // Both tests matter. Removing the safe mode type leaves the stored id in place, so the type
    // bit hides it, and an addition without an id stores zeros, which the second test reports as
    // null.
    if (seen_as(device, NB_BROWSE_TYPE_SAFE_MODE) && !orvik_id64_is_zero(&device->safe_mode_instance_id.device_id))
        return &device->safe_mode_instance_id;
    return nullptr;
}

const orvik_id64* nb_browse_device_get_vendor_id(const nb_browse_device* device)
{
    return seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE) ? nonzero(&device->vendor_id) : nullptr;
}

// A result of 0 means either that the device is not seen as a conmon device or that the address
// given was 0.
uint32_t nb_browse_device_get_vendor_broadcast_address(const nb_browse_device* device)
{
    return seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE) ? device->vendor_broadcast_address : 0;
}

const orvik_id64* nb_browse_device_get_manufacturer_id(const nb_browse_device* device)
{
    // A zero conmon id does not end the search but falls through to the media id. With a zero
    // manufacturer_id and a media id of 5, a device seen as both types returns the media id.
    if (seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE) && nonzero(&device->manufacturer_id))
        return &device->manufacturer_id;
    if (seen_as(device, NB_BROWSE_TYPE_MEDIA_DEVICE))
        return nonzero(&device->media_manufacturer_id);
    return nullptr;
}

// Same order of preference as the manufacturer id, but decided separately, so one id may come from
// the conmon fields and the other from the media fields.
const orvik_id64* nb_browse_device_get_model_id(const nb_browse_device* device)
{
    if (seen_as(device, NB_BROWSE_TYPE_CONMON_DEVICE) && nonzero(&device->model_id))
        return &device->model_id;
    if (seen_as(device, NB_BROWSE_TYPE_MEDIA_DEVICE))
        return nonzero(&device->media_model_id);
    return nullptr;
}

uint16_t nb_browse_device_get_via_port(const nb_browse_device* device)
{
    return seen_as(device, NB_BROWSE_TYPE_VIA_DEVICE) ? device->via_port : 0;
}

// Null means the type is absent. A via device added without a version gives a pointer to a zeroed
// version instead.
const orvik_version* nb_browse_device_get_via_min_version(const nb_browse_device* device)
{
    return seen_as(device, NB_BROWSE_TYPE_VIA_DEVICE) ? &device->via_min_version : nullptr;
}

const orvik_version* nb_browse_device_get_via_curr_version(const nb_browse_device* device)
{
    return seen_as(device, NB_BROWSE_TYPE_VIA_DEVICE) ? &device->via_curr_version : nullptr;
}

nb_browse_channel* nb_browse_device_channel_at_index(const nb_browse_device* device, uint32_t index)
{
    return index < device->num_channels ? device->channels[index] : nullptr;
}

// Flag 0x1 searches canonical names and 0x2 searches labels; with neither set nothing matches. The
// first matching channel in index order is returned.
nb_browse_channel* nb_browse_device_channel_with_name(const nb_browse_device* device, const char* name, uint32_t flags)
{
    for (uint32_t c = 0; name && c < device->num_channels; ++c) {
        nb_browse_channel* channel = device->channels[c];
        if ((flags & 0x1) && strcmp(channel->canonical_name, name) == 0)
            return channel;
        // Labels are searched before moving to the next channel. With flags 0x3, a label on
        // channel 0 therefore wins over an equal canonical name on channel 1.
        for (uint32_t l = 0; (flags & 0x2) && l < channel->num_labels; ++l)
            if (strcmp(channel->labels[l]->name, name) == 0)
                return channel;
    }
    return nullptr;
}

void* nb_browse_device_get_context(const nb_browse_device* device)
{
    return device->context;
}
// Only the pointer is replaced. The old context is not released here, so whoever set it must keep
// track of it.
void nb_browse_device_set_context(nb_browse_device* device, void* context)
{
    device->context = context;
}

nb_browse_device* nb_browse_channel_get_device(const nb_browse_channel* channel)
{
    return channel->device;
}
uint32_t nb_browse_channel_get_browse_types(const nb_browse_channel* channel)
{
    return channel->types.total;
}
uint32_t nb_browse_channel_get_browse_types_on_network(const nb_browse_channel* channel, uint32_t network)
{
    return on_network(&channel->types, network);
}
uint32_t nb_browse_channel_get_browse_types_on_localhost(const nb_browse_channel* channel)
{
    return channel->types.localhost;
}
uint32_t nb_browse_channel_get_networks_for_browse_type(const nb_browse_channel* channel, uint32_t types)
{
    return networks_for(&channel->types, types);
}
const char* nb_browse_channel_get_canonical_name(const nb_browse_channel* channel)
{
    return channel->canonical_name;
}
uint16_t nb_browse_channel_get_id(const nb_browse_channel* channel)
{
    return channel->id;
}
const orvik_formats* nb_browse_channel_get_formats(const nb_browse_channel* channel)
{
    return &channel->formats;
}
// Read from the same formats record that nb_browse_channel_get_formats exposes, so the two agree.
uint32_t nb_browse_channel_get_sample_rate(const nb_browse_channel* channel)
{
    return channel->formats.samplerate;
}
uint16_t nb_browse_channel_get_num_encodings(const nb_browse_channel* channel)
{
    return channel->legacy_encodings.count;
}
// Bounded by the legacy encoding list, not by formats. An index at or past the count gives 0, so
// use the count to tell the end of the list from a stored value.
uint16_t nb_browse_channel_encoding_at_index(const nb_browse_channel* channel, uint16_t index)
{
    return index < channel->legacy_encodings.count ? channel->legacy_encodings.encodings[index] : 0;
}
uint32_t nb_browse_channel_get_num_labels(const nb_browse_channel* channel)
{
    return channel->num_labels;
}
nb_browse_label* nb_browse_channel_label_at_index(const nb_browse_channel* channel, uint32_t index)
{
    return index < channel->num_labels ? channel->labels[index] : nullptr;
}
void* nb_browse_channel_get_context(const nb_browse_channel* channel)
{
    return channel->context;
}
// As with devices, the previous pointer is overwritten without being released.
void nb_browse_channel_set_context(nb_browse_channel* channel, void* context)
{
    channel->context = context;
}

nb_browse_channel* nb_browse_label_get_channel(const nb_browse_label* label)
{
    return label->channel;
}
uint32_t nb_browse_label_get_browse_types(const nb_browse_label* label)
{
    return label->types.total;
}
uint32_t nb_browse_label_get_browse_types_on_network(const nb_browse_label* label, uint32_t network)
{
    return on_network(&label->types, network);
}
uint32_t nb_browse_label_get_browse_types_on_localhost(const nb_browse_label* label)
{
    return label->types.localhost;
}
// The mask may combine several types; a network is reported when it sees the label as one of them,
// not necessarily all.
uint32_t nb_browse_label_get_networks_for_browse_type(const nb_browse_label* label, uint32_t types)
{
    return networks_for(&label->types, types);
}
const char* nb_browse_label_get_name(const nb_browse_label* label)
{
    return label->name;
}
void* nb_browse_label_get_context(const nb_browse_label* label)
{
    return label->context;
}
void nb_browse_label_set_context(nb_browse_label* label, void* context)
{
    label->context = context;
}
