// The tree's arrays: finding, creating, growing and removing nodes.
#include "browse/nb_browse_tree_private.h"

#include <cstdlib>
#include <cstring>

namespace nbtree {

namespace {

// Without a configuration there is one slot. The clamp keeps a larger num_interfaces from indexing
// past network[1].
uint32_t slots(const nb_browse_network* root)
{
    if (!root->config)
        return 1;
    return root->config->num_interfaces < NB_BROWSE_MAX_INTERFACES ? root->config->num_interfaces
                                                                   : NB_BROWSE_MAX_INTERFACES;
}

// An index at or beyond the slots in use means localhost: with two interfaces, 0 and 1 are
// networks and 2 is localhost; with one, 1 is already localhost.
uint32_t* mask_of(const nb_browse_network* root, nb_interface_browse_types* types, uint32_t network)
{
    return network < slots(root) ? &types->network[network] : &types->localhost;
}

void recompute(nb_interface_browse_types* types)
{
    // Written out for two networks, so a larger NB_BROWSE_MAX_INTERFACES needs another term here.
    types->total = types->network[0] | types->network[1] | types->localhost;
}

// Makes room for one more pointer in a sorted array, doubling it when full.
template <typename T>
bool grow(T*** array, uint32_t count, uint32_t* capacity)
{
    if (count < *capacity)
        return true;
    // Capacities run 1, 2, 4, 8 from an empty array.
    const uint32_t wanted = *capacity ? *capacity * 2 : 1;
    auto* grown = static_cast<T**>(calloc(wanted, sizeof(T*)));
    // The old array and its capacity are untouched at this point, so a failed growth loses
    // nothing.
    if (!grown)
        return false;
    if (count)
        memcpy(grown, *array, count * sizeof(T*));
    free(*array);
    *array = grown;
    *capacity = wanted;
    return true;
}

// Needs a free slot, which the callers get from grow first. With 3 entries and at = 1, two
// pointers move up and the new one takes index 1.
template <typename T>
void insert_at(T** array, uint32_t* count, uint32_t at, T* node)
{
    memmove(array + at + 1, array + at, (*count - at) * sizeof(T*));
    array[at] = node;
    ++*count;
}

// Closes the gap so that the sort order holds, and keeps the capacity. The node itself is not
// freed, and one that is not in the array changes nothing.
template <typename T>
void erase(T** array, uint32_t* count, const T* node)
{
    for (uint32_t i = 0; i < *count; ++i) {
        if (array[i] == node) {
            memmove(array + i, array + i + 1, (*count - i - 1) * sizeof(T*));
            --*count;
            return;
        }
    }
}

// Frees the labels with the channel and reports nothing; removals that need events go through the
// functions below.
void free_channel(nb_browse_channel* channel)
{
    for (uint32_t i = 0; i < channel->num_labels; ++i)
        free(channel->labels[i]);
    free(channel->labels);
    free(channel);
}

} // namespace

// Also takes a device that still has channels, as when the whole tree is cleared. The context
// pointer is left to whoever set it.
void free_device(nb_browse_device* device)
{
    for (uint32_t i = 0; i < device->num_channels; ++i)
        free_channel(device->channels[i]);
    free(device->channels);
    free(device);
}

// Returns a negative, zero or positive number like strcmp, with A to Z folded to lower case: "Amp"
// equals "amp", and "amp" comes before "amp2" because the terminator is the smaller byte.
int compare_names(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Read as unsigned, so that bytes above 127, as in UTF-8 names, sort after ASCII whatever
        // the sign of char.
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || !ca)
            return ca - cb;
    }
}

// Cuts a source that is too long at size - 1 bytes, and gives an empty string for a null one. The
// size must be at least 1.
void copy_name(char* destination, size_t size, const char* source)
{
    const size_t n = source ? strnlen(source, size - 1) : 0;
    if (n)
        memcpy(destination, source, n);
    destination[n] = '\0';
}

// True only when the bit is new on this network. If 0x01 is set on network 0 and then on network
// 1, both calls return true though total stays 0x01 after the second.
bool types_add(const nb_browse_network* root, nb_interface_browse_types* types, uint32_t network, uint32_t bit)
{
    uint32_t* mask = mask_of(root, types, network);
    if (*mask & bit)
        return false;
    *mask |= bit;
    recompute(types);
    return true;
}

bool types_remove(const nb_browse_network* root, nb_interface_browse_types* types, uint32_t network, uint32_t bit)
{
    uint32_t* mask = mask_of(root, types, network);
    if (!(*mask & bit))
        return false;
    *mask &= ~bit;
    // Rebuilt from all masks instead of clearing the bit, since another network may still hold it.
    recompute(types);
    return true;
}

void report(const nb_browse_network* root, uint32_t type, void* node, int change)
{
    if (!root->node_changed)
        return;
    const nb_browse_node record{type, node};
    root->node_changed(root->browse, &record, change);
}

// Raises the flag and never lowers it, so one flag can gather several calls if the caller starts
// it at 0. Null is accepted.
void set_flag(int* changed)
{
    if (changed)
        *changed = 1;
}

nb_browse_device* find_device(const nb_browse_network* root, const char* name)
{
    // A null name ends the loop before the first comparison and gives null.
    for (uint32_t i = 0; name && i < root->num_devices; ++i)
        if (compare_names(root->devices[i]->name, name) == 0)
            return root->devices[i];
    return nullptr;
}

// Finds or creates a device; on creation the caller still has to add a browse type and send the
// event. With "amp" and "mixer" present, "Desk" stops the search at index 1 and is inserted there.
zup_error_t get_device(nb_browse_network* root, const char* name, nb_browse_device** device, bool* created)
{
    *created = false;
    if (!name)
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t at = 0;
    for (; at < root->num_devices; ++at) {
        const int order = compare_names(root->devices[at]->name, name);
        if (order == 0) {
            *device = root->devices[at];
            return ZUP_ERR_SUCCESS;
        }
        if (order > 0)
            break;
    }
    // The longest accepted name has 31 bytes, leaving one for the terminator. Refusing longer ones
    // keeps copy_name from cutting two names down to the same one.
    if (strnlen(name, NB_BROWSE_NAME_SIZE) >= NB_BROWSE_NAME_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    // Growing comes before the allocations: if one of those fails, the tree only has a spare slot
    // more.
    if (!grow(&root->devices, root->num_devices, &root->device_capacity))
        return ZUP_ERR_NOMEMORY;
    auto* made = static_cast<nb_browse_device*>(calloc(1, sizeof(nb_browse_device)));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    // Reserves channel slots just when channels are browsed; otherwise the array stays null until
    // grow makes one.
    if (root->browse_types & NB_BROWSE_TYPE_MEDIA_CHANNEL) {
        made->channels = static_cast<nb_browse_channel**>(calloc(2, sizeof(nb_browse_channel*)));
        if (!made->channels) {
            free(made);
            return ZUP_ERR_NOMEMORY;
        }
        made->channel_capacity = 2;
    }
    made->network = root;
    copy_name(made->name, sizeof made->name, name);
    insert_at(root->devices, &root->num_devices, at, made);
    *device = made;
    *created = true;
    return ZUP_ERR_SUCCESS;
}

// The id alone identifies a channel within its device. The formats are taken only when it is
// created, so an existing channel keeps its own whatever is passed.
zup_error_t get_channel(nb_browse_device* device, uint16_t id, const orvik_formats* formats,
                        nb_browse_channel** channel, bool* created)
{
    *created = false;
    uint32_t at = 0;
    for (; at < device->num_channels; ++at) {
        if (device->channels[at]->id == id) {
            *channel = device->channels[at];
            return ZUP_ERR_SUCCESS;
        }
        if (device->channels[at]->id > id)
            break;
    }
    if (!grow(&device->channels, device->num_channels, &device->channel_capacity))
        return ZUP_ERR_NOMEMORY;
    auto* made = static_cast<nb_browse_channel*>(calloc(1, sizeof(nb_browse_channel)));
    if (made)
        made->labels = static_cast<nb_browse_label**>(calloc(1, sizeof(nb_browse_label*)));
    // Either allocation may have failed; free accepts null, so one line covers both cases.
    if (!made || !made->labels) {
        free(made);
        return ZUP_ERR_NOMEMORY;
    }
    made->label_capacity = 1;
    made->device = device;
    made->id = id;
    if (formats)
        made->formats = *formats;
    (void)orvik_formats_get_legacy_encodings(&made->formats, &made->legacy_encodings);
    insert_at(device->channels, &device->num_channels, at, made);
    *channel = made;
    *created = true;
    return ZUP_ERR_SUCCESS;
}

// Labels are compared byte by byte, unlike device names: "Left" and "left" are two labels, the
// first sorting ahead because 'L' is the smaller byte.
zup_error_t get_label(nb_browse_channel* channel, const char* name, nb_browse_label** label, bool* created)
{
    *created = false;
    if (!channel || !name || strnlen(name, NB_BROWSE_NAME_SIZE) >= NB_BROWSE_NAME_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t at = 0;
    for (; at < channel->num_labels; ++at) {
        const int order = strcmp(channel->labels[at]->name, name);
        if (order == 0) {
            *label = channel->labels[at];
            return ZUP_ERR_SUCCESS;
        }
        if (order > 0)
            break;
    }
    if (!grow(&channel->labels, channel->num_labels, &channel->label_capacity))
        return ZUP_ERR_NOMEMORY;
    auto* made = static_cast<nb_browse_label*>(calloc(1, sizeof(nb_browse_label)));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->channel = channel;
    copy_name(made->name, sizeof made->name, name);
    insert_at(channel->labels, &channel->num_labels, at, made);
    *label = made;
    *created = true;
    return ZUP_ERR_SUCCESS;
}

// Any browse type on any network, or any channel, keeps the device. After true the pointer must
// not be used again.
bool remove_device_if_empty(nb_browse_device* device)
{
    if (device->types.total || device->num_channels)
        return false;
    nb_browse_network* root = device->network;
    // Taken out of the array before the event, so a callback that walks the tree no longer meets
    // the device, though the one it is given is still intact.
    erase(root->devices, &root->num_devices, device);
    report(root, NB_BROWSE_NODE_DEVICE, device, NB_BROWSE_NODE_REMOVED);
    free_device(device);
    return true;
}

// Does not go on to the device, which may now be empty too; a caller that wants to check it must
// fetch the device pointer before this call.
bool remove_channel_if_empty(nb_browse_channel* channel)
{
    if (channel->types.total || channel->num_labels)
        return false;
    nb_browse_device* device = channel->device;
    erase(device->channels, &device->num_channels, channel);
    report(device->network, NB_BROWSE_NODE_CHANNEL, channel, NB_BROWSE_NODE_REMOVED);
    free_channel(channel);
    return true;
}

// Removes the label without looking at its types, so the caller decides when the last one is gone.
void remove_label(nb_browse_label* label)
{
    nb_browse_channel* channel = label->channel;
    erase(channel->labels, &channel->num_labels, label);
    report(channel->device->network, NB_BROWSE_NODE_LABEL, label, NB_BROWSE_NODE_REMOVED);
    free(label);
}

} // namespace nbtree

nb_browse_network* nb_browse_network_new(nb_browse* browse, uint32_t browse_types)
{
    auto* root = static_cast<nb_browse_network*>(calloc(1, sizeof(nb_browse_network)));
    if (!root)
        return nullptr;
    // Allocated at once, so the array is not null for the whole life of the root.
    root->devices = static_cast<nb_browse_device**>(calloc(8, sizeof(nb_browse_device*)));
    if (!root->devices) {
        free(root);
        return nullptr;
    }
    root->device_capacity = 8;
    root->browse = browse;
    root->browse_types = browse_types;
    return root;
}

void nb_browse_network_set_config(nb_browse_network* root, const nb_browse_config* config)
{
    if (root)
        root->config = config;
}

// Drops all devices without events but keeps the array and its capacity, so the root can be filled
// again.
void nb_browse_network_clear(nb_browse_network* root)
{
    if (!root)
        return;
    for (uint32_t i = 0; i < root->num_devices; ++i)
        nbtree::free_device(root->devices[i]);
    root->num_devices = 0;
}

// The configuration and the browse belong to others and are not freed.
void nb_browse_network_delete(nb_browse_network* root)
{
    if (!root)
        return;
    nb_browse_network_clear(root);
    free(root->devices);
    free(root);
}

void nb_browse_network_set_node_changed_callback(nb_browse_network* root, nb_browse_node_changed_fn fn)
{
    if (root)
        root->node_changed = fn;
}
