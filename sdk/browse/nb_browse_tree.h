/*
 * Gives a browse its record of the devices, channels and labels it has found, and its callers the
 * means to read it. Ownership runs downwards through arrays of pointers, while each child points
 * back at its parent. A device or channel stays while it has a browse type on some network or
 * still has children. Pointers to nodes hold only until the node is removed or the tree is
 * cleared, and the last case brings no event. AES67 announcements share the callback and its
 * record, but are stored elsewhere.
 */
#pragma once
// The browse tree: a root with its devices in name order (compared without regard to ASCII
// case), each device with its media channels in channel-id order, each channel with its labels
// in byte order of name. Every node keeps the browse types it was seen under on each network.
// The browse's handlers are the only writers; each change is reported at once through the
// node-changed callback (parents before children when nodes come, children before parents when
// they go; a removed node is reported intact and freed afterwards) and raises the caller's
// tree-changed flag. Single-threaded, on the browse's thread.
#include "common/orvik_formats.h"
#include "common/orvik_id.h"
#include "common/orvik_version.h"
#include "platform/zup_error.h"
#include "socket/zup_time.h"

#include <cstdint>

// Only pointers to it are passed here, so its layout is not needed.
struct nb_browse;

// Browse-type bits.
enum : uint32_t {
    // Each type is one bit, so that a mask can hold several: a device seen as media and as control
    // and monitoring has 0x01 | 0x04 = 0x05.
    NB_BROWSE_TYPE_MEDIA_DEVICE = 0x01,
    // When the root has this bit, get_device reserves room for two channels with each new device.
    NB_BROWSE_TYPE_MEDIA_CHANNEL = 0x02,
    NB_BROWSE_TYPE_CONMON_DEVICE = 0x04,
    NB_BROWSE_TYPE_SAFE_MODE = 0x08,
    NB_BROWSE_TYPE_UPGRADE_MODE = 0x10,
    NB_BROWSE_TYPE_VIA_DEVICE = 0x20,
    NB_BROWSE_TYPE_AES67_DEVICE = 0x40,
};

// Sizes the arrays of the configuration and of the browse types. The OR in recompute names both
// entries one by one and has to follow a change here.
#define NB_BROWSE_MAX_INTERFACES 2

// The tree and the SAP part read the browse's configuration in place, so a change takes effect at
// their next call.
struct nb_browse_config {
    // Also decides which network index means localhost: the first index beyond the slots in use.
    // The tree counts values above 2 as 2.
    uint32_t num_interfaces;                              // slots in use: 1 or 2
    // The SAP part looks only at slot 0.
    uint32_t interface_indexes[NB_BROWSE_MAX_INTERFACES]; // 0: the first interface that reaches it
    // A value of 3 enables both slots, 2 only the second.
    uint32_t network_mask;                                // bit n enables slot n
    uint32_t use_localhost;
    zup_utime resolve_timeout;
};

// Tells what the pointer in an nb_browse_node leads to. These are plain numbers, not bits, and
// must not be mixed with the browse-type masks.
enum nb_browse_node_type : uint32_t {
    NB_BROWSE_NODE_DEVICE = 0,
    NB_BROWSE_NODE_CHANNEL = 1,
    NB_BROWSE_NODE_LABEL = 2,
    // Points at an nb_browse_aes67_node, which is kept by the SAP part and cannot be reached from
    // a root.
    NB_BROWSE_NODE_AES67 = 3,
};

// An added or changed SAP announcement is reported once its new contents are in place.
enum nb_browse_node_change : int {
    NB_BROWSE_NODE_ADDED = 0,
    NB_BROWSE_NODE_CHANGED = 1,
    // A tree node has already left its array when this arrives, whereas a SAP announcement is
    // still on its list and still counted. In both cases the memory is freed after the callback
    // returns.
    NB_BROWSE_NODE_REMOVED = 2,
};

// Built on the stack for one callback, so a receiver that needs the values later copies them.
struct nb_browse_node {
    uint32_t type;
    // Untyped because the kinds share no base; check type before casting.
    void* node;
};

// Called synchronously, in the middle of the change that caused it. A receiver must drop its own
// pointers to a removed node before it returns.
typedef void (*nb_browse_node_changed_fn)(nb_browse* browse, const nb_browse_node* node, int change);

// Results of the removals.
enum : zup_error_t {
    // The enumeration is based on zup_error_t, so these values can be returned in place of an
    // ordinary error code and compared with one.
    NB_BROWSE_NO_SUCH_DEVICE = 512,
    NB_BROWSE_NO_SUCH_CHANNEL_OR_LABEL = 513,
};

// Change the masks only through types_add and types_remove, which keep total in step. With 0x03
// and 0x01 on the networks and 0x04 on localhost, total is 0x07; taking 0x01 off the first network
// leaves it at 0x07, because the second still has that bit.
struct nb_interface_browse_types {
    uint32_t total; // OR of the others
    uint32_t network[NB_BROWSE_MAX_INTERFACES];
    // Takes the bits for every network index beyond the slots in use, so with one interface index
    // 1 lands here and network[1] stays unused.
    uint32_t localhost;
};

// Counts the terminator, so a name has at most 31 bytes. get_device and get_label refuse a longer
// one instead of cutting it.
#define NB_BROWSE_NAME_SIZE        32
#define NB_BROWSE_ROUTER_INFO_SIZE 64

struct nb_browse_network;
struct nb_browse_channel;

// Allocated zeroed by get_device, which sets just the parent, the name and perhaps some channel
// room; the other fields read as 0 until a handler fills them in.
struct nb_browse_device {
    // The way from a removed device to the callback, which is stored only in the root.
    nb_browse_network* network;
    // A device with a total of 0 and no channels is one that remove_device_if_empty takes away.
    nb_interface_browse_types types;
    // Belongs to the caller; freeing the device does not free what it points at.
    void* context;
    // The sort key of the root's array. Changing it in place, other than in letter case, would
    // break the order that get_device relies on to place new devices.
    char name[NB_BROWSE_NAME_SIZE];
    char host[NB_BROWSE_NAME_SIZE];
    // Control and monitoring.
    orvik_instance_id instance_id;
    // These ids are apart from the media_ ones below, so a device can hold one set from each kind
    // of announcement.
    orvik_id64 vendor_id;
    uint32_t vendor_broadcast_address; // network order
    orvik_id64 manufacturer_id;
    orvik_id64 model_id;
    // Via.
    uint16_t via_port;
    orvik_instance_id via_instance_id;
    orvik_version via_min_version;
    orvik_version via_curr_version;
    // Media.
    orvik_version crcp_version;
    orvik_version crcp_min_version;
    orvik_version router_version;
    char router_info[NB_BROWSE_ROUTER_INFO_SIZE];
    orvik_id64 media_manufacturer_id;
    orvik_id64 media_model_id;
    // Never above channel_capacity; entries from here up to the capacity are unused.
    uint32_t num_channels;
    uint32_t channel_capacity;
    // Owned, and sorted by rising id without duplicates. Null until the first channel unless media
    // channels are browsed.
    nb_browse_channel** channels;
    // Held apart from instance_id, so one device record has room for both at once.
    orvik_instance_id safe_mode_instance_id;
    uint16_t safe_mode_version;
    orvik_instance_id upgrade_mode_instance_id;
    uint16_t upgrade_mode_version;
};

struct nb_browse_label;

// Kept by its device while it has a browse type or a label; remove_channel_if_empty tests both.
struct nb_browse_channel {
    nb_browse_device* device;
    nb_interface_browse_types types;
    void* context;
    // Empty after get_channel, which takes no name; the channel is known by its id until a name is
    // filled in.
    char canonical_name[NB_BROWSE_NAME_SIZE];
    // The key within the device and the sort key of its array, so it must not change while the
    // channel is in the tree.
    uint16_t id;
    // Copied from the caller when the channel is created, or left zeroed when none are given.
    orvik_formats formats;
    // Derived from formats at creation, so code that changes formats has to derive it again.
    orvik_legacy_encodings legacy_encodings;
    uint32_t num_labels;
    uint32_t label_capacity;
    // Owned, with room for one label from the start; it doubles when full.
    nb_browse_label** labels;
};

// The leaf of the tree. Unlike devices and channels it is removed without a test of its types, so
// the caller checks them first.
struct nb_browse_label {
    // Removal climbs from here through the channel and the device to the root's callback, so all
    // three must still exist when a label goes.
    nb_browse_channel* channel;
    nb_interface_browse_types types;
    void* context;
    // The sort key, compared with regard to case, so names that differ only in case are separate
    // labels of one channel.
    char name[NB_BROWSE_NAME_SIZE];
};

// Owns everything below it, but neither the browse nor the configuration.
struct nb_browse_network {
    // Not used by the tree itself beyond being handed to the callback as its first argument.
    nb_browse* browse;
    // Null until set, which counts as one network.
    const nb_browse_config* config;
    // Set once at creation; get_device uses it to decide on channel room.
    uint32_t browse_types;
    // May be null, and changes then go unreported.
    nb_browse_node_changed_fn node_changed;
    uint32_t num_devices;
    // Starts at 8 and doubles, so the ninth device makes it 16. Clearing the tree does not shrink
    // it.
    uint32_t device_capacity;
    nb_browse_device** devices;
};

// ---- Maintenance ----
// config may be NULL (one network, no localhost); it must outlive the root.
nb_browse_network* nb_browse_network_new(nb_browse* browse, uint32_t browse_types);
// Stores the pointer only. Set it before nodes are added: the number of slots decides which mask
// an index selects, and bits already stored are not moved when it changes.
void nb_browse_network_set_config(nb_browse_network* root, const nb_browse_config* config);
// Sends no events, so anyone holding node pointers or contexts has to let go of them beforehand.
void nb_browse_network_clear(nb_browse_network* root);
// Clears the tree the same silent way, then frees the root; null does nothing.
void nb_browse_network_delete(nb_browse_network* root);
// Affects later changes only; nodes already in the tree are not reported to a new callback.
void nb_browse_network_set_node_changed_callback(nb_browse_network* root, nb_browse_node_changed_fn fn);

// The additions are marked nodiscard because they can fail for want of memory or over a name,
// whereas a removal can only say that there was nothing to remove.
[[nodiscard]] zup_error_t nb_browse_network_add_media_device_on_network(
    nb_browse_network* root, uint32_t network, const char* name, const char* host, const orvik_version* crcp_version,
    const orvik_version* crcp_min_version, const orvik_version* router_version, const char* router_info,
    const orvik_id64* manufacturer_id, const orvik_id64* model_id, int* changed);
[[nodiscard]] zup_error_t nb_browse_network_add_conmon_device_on_network(
    nb_browse_network* root, uint32_t network, const char* name, const char* host, const orvik_instance_id* instance_id,
    const orvik_id64* vendor_id, uint32_t vendor_broadcast_address, const orvik_id64* manufacturer_id,
    const orvik_id64* model_id, int* changed);
[[nodiscard]] zup_error_t nb_browse_network_add_safe_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                            const char* name, const char* host,
                                                                            const orvik_instance_id* instance_id,
                                                                            int* changed, uint16_t version);
[[nodiscard]] zup_error_t nb_browse_network_add_upgrade_mode_device_on_network(nb_browse_network* root,
                                                                               uint32_t network, const char* name,
                                                                               const char* host,
                                                                               const orvik_instance_id* instance_id,
                                                                               int* changed, uint16_t version);
[[nodiscard]] zup_error_t nb_browse_network_add_via_device_on_network(nb_browse_network* root, uint32_t network,
                                                                      const char* name, const char* host, uint16_t port,
                                                                      const orvik_instance_id* instance_id,
                                                                      const orvik_version* min_version,
                                                                      const orvik_version* curr_version, int* changed);
[[nodiscard]] zup_error_t nb_browse_network_add_media_channel_on_network(nb_browse_network* root, uint32_t network,
                                                                         const char* device_name,
                                                                         const char* channel_name, uint16_t channel_id,
                                                                         const orvik_formats* formats, int* changed);
[[nodiscard]] zup_error_t nb_browse_network_add_media_label_on_network(nb_browse_network* root, uint32_t network,
                                                                       const char* device_name, const char* label_name,
                                                                       uint16_t channel_id,
                                                                       const orvik_formats* formats, int* changed);

// 0, or NB_BROWSE_NO_SUCH_DEVICE. The device is found without regard to ASCII case, as
// additions find it, so that a device that left is never kept.
zup_error_t nb_browse_network_remove_media_device_on_network(nb_browse_network* root, uint32_t network,
                                                             const char* name, int* changed);
zup_error_t nb_browse_network_remove_conmon_device_on_network(nb_browse_network* root, uint32_t network,
                                                              const char* name, int* changed);
zup_error_t nb_browse_network_remove_safe_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                 const char* name, int* changed);
zup_error_t nb_browse_network_remove_upgrade_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                    const char* name, int* changed);
zup_error_t nb_browse_network_remove_via_device_on_network(nb_browse_network* root, uint32_t network, const char* name,
                                                           int* changed);
// 0, NB_BROWSE_NO_SUCH_DEVICE or NB_BROWSE_NO_SUCH_CHANNEL_OR_LABEL.
zup_error_t nb_browse_network_remove_media_channel_or_label_on_network(nb_browse_network* root, uint32_t network,
                                                                       const char* device_name, const char* name,
                                                                       int* changed);

// ---- Accessors (NULL for an index out of range) ----
uint32_t nb_browse_network_get_num_devices(const nb_browse_network* root);
// The index is a place in name order, not a lasting handle: with "amp" and "mixer" present,
// "mixer" is at 1 until "desk" arrives, and at 2 afterwards.
nb_browse_device* nb_browse_network_device_at_index(const nb_browse_network* root, uint32_t index);
nb_browse_device* nb_browse_network_device_with_name(const nb_browse_network* root, const char* name);
nb_browse_device* nb_browse_network_device_with_instance_id(const nb_browse_network* root,
                                                            const orvik_instance_id* instance_id);

nb_browse_network* nb_browse_device_get_network(const nb_browse_device* device);
uint32_t nb_browse_device_get_browse_types(const nb_browse_device* device);
uint32_t nb_browse_device_get_browse_types_on_network(const nb_browse_device* device, uint32_t network);
uint32_t nb_browse_device_get_browse_types_on_localhost(const nb_browse_device* device);
uint32_t nb_browse_device_get_networks_for_browse_type(const nb_browse_device* device, uint32_t types);
uint16_t nb_browse_device_get_safe_mode_version(const nb_browse_device* device);
uint16_t nb_browse_device_get_upgrade_mode_version(const nb_browse_device* device);
const orvik_version* nb_browse_device_get_crcp_version(const nb_browse_device* device);
const orvik_version* nb_browse_device_get_crcp_min_version(const nb_browse_device* device);
const orvik_version* nb_browse_device_get_router_version(const nb_browse_device* device);
const char* nb_browse_device_get_router_info(const nb_browse_device* device);
uint32_t nb_browse_device_get_num_channels(const nb_browse_device* device);
const char* nb_browse_device_get_name(const nb_browse_device* device);
const char* nb_browse_device_get_default_name(const nb_browse_device* device);
const orvik_instance_id* nb_browse_device_get_instance_id(const nb_browse_device* device);
const orvik_instance_id* nb_browse_device_get_safe_mode_instance_id(const nb_browse_device* device);
const orvik_id64* nb_browse_device_get_vendor_id(const nb_browse_device* device);
uint32_t nb_browse_device_get_vendor_broadcast_address(const nb_browse_device* device);
const orvik_id64* nb_browse_device_get_manufacturer_id(const nb_browse_device* device);
const orvik_id64* nb_browse_device_get_model_id(const nb_browse_device* device);
uint16_t nb_browse_device_get_via_port(const nb_browse_device* device);
const orvik_version* nb_browse_device_get_via_min_version(const nb_browse_device* device);
const orvik_version* nb_browse_device_get_via_curr_version(const nb_browse_device* device);
// Counts positions, not channel ids: if a device has only the channels 5 and 9, they are at
// indexes 0 and 1.
nb_browse_channel* nb_browse_device_channel_at_index(const nb_browse_device* device, uint32_t index);
// flags bit 0: by canonical name; bit 1: by label.
nb_browse_channel* nb_browse_device_channel_with_name(const nb_browse_device* device, const char* name, uint32_t flags);
void* nb_browse_device_get_context(const nb_browse_device* device);
// The tree never frees the context. Its owner can release it on the removal event, but has to do
// so beforehand when the tree is cleared or deleted, as no event comes then.
void nb_browse_device_set_context(nb_browse_device* device, void* context);

nb_browse_device* nb_browse_channel_get_device(const nb_browse_channel* channel);
uint32_t nb_browse_channel_get_browse_types(const nb_browse_channel* channel);
uint32_t nb_browse_channel_get_browse_types_on_network(const nb_browse_channel* channel, uint32_t network);
uint32_t nb_browse_channel_get_browse_types_on_localhost(const nb_browse_channel* channel);
uint32_t nb_browse_channel_get_networks_for_browse_type(const nb_browse_channel* channel, uint32_t types);
const char* nb_browse_channel_get_canonical_name(const nb_browse_channel* channel);
uint16_t nb_browse_channel_get_id(const nb_browse_channel* channel);
const orvik_formats* nb_browse_channel_get_formats(const nb_browse_channel* channel);
uint32_t nb_browse_channel_get_sample_rate(const nb_browse_channel* channel);
uint16_t nb_browse_channel_get_num_encodings(const nb_browse_channel* channel);
uint16_t nb_browse_channel_encoding_at_index(const nb_browse_channel* channel, uint16_t index);
uint32_t nb_browse_channel_get_num_labels(const nb_browse_channel* channel);
// Positions follow the byte order of the names and shift as labels come and go.
nb_browse_label* nb_browse_channel_label_at_index(const nb_browse_channel* channel, uint32_t index);
void* nb_browse_channel_get_context(const nb_browse_channel* channel);
// As with devices, freeing the channel leaves the context alone.
void nb_browse_channel_set_context(nb_browse_channel* channel, void* context);

nb_browse_channel* nb_browse_label_get_channel(const nb_browse_label* label);
uint32_t nb_browse_label_get_browse_types(const nb_browse_label* label);
uint32_t nb_browse_label_get_browse_types_on_network(const nb_browse_label* label, uint32_t network);
uint32_t nb_browse_label_get_browse_types_on_localhost(const nb_browse_label* label);
uint32_t nb_browse_label_get_networks_for_browse_type(const nb_browse_label* label, uint32_t types);
const char* nb_browse_label_get_name(const nb_browse_label* label);
void* nb_browse_label_get_context(const nb_browse_label* label);
// A label's context likewise outlives the label, and its owner must release it.
void nb_browse_label_set_context(nb_browse_label* label, void* context);
