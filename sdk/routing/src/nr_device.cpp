// The routing device record: creation and close, names, state and change reporting, stale
// components, capability getters and the resolution's sockets.
#include "routing/src/nr_device.h"

#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An empty buffer stands for "no name", so callers get NULL instead of "". The result points into
// the record itself: its text changes when the name is rewritten, and it dies with the record.
const char* textOrNull(const char* text)
{
    return text[0] ? text : nullptr;
}

bool isActive(const nr_device* device)
{
    return device->state == NR_DEVICE_STATE_ACTIVE;
}

// This is a numeric comparison, so it depends on the order of the state constants: every state
// whose value is at or above NR_DEVICE_STATE_RESOLVED passes.
bool atLeastResolved(const nr_device* device)
{
    return device->state >= NR_DEVICE_STATE_RESOLVED;
}

void freeChannels(nr_device* device)
{
    // The array pointer is tested along with the index, so a count that was set before its array
    // exists does no harm here.
    for (uint16_t i = 0; device->txchannels && i < device->num_txchannels; ++i)
        nr_txchannel_delete(device->txchannels[i]);
    for (uint16_t i = 0; device->rxchannels && i < device->num_rxchannels; ++i)
        nr_rxchannel_delete(device->rxchannels[i]);
    std::free(device->txchannels);
    std::free(device->rxchannels);
    // With the pointers cleared, the at_index getters answer NULL even though the channel counts
    // keep their old values.
    device->txchannels = nullptr;
    device->rxchannels = nullptr;
}

} // namespace

zup_log_t* nr_device_log(const nr_device* device)
{
    return device->env ? zup_env_get_log(device->env) : nullptr;
}

// Turns a missing name into "", because the result goes straight to a "%s" in the log calls.
const char* nr_device_log_name(const nr_device* device)
{
    const char* name = nr_device_get_name(device);
    return name ? name : "";
}

// Opens a batch: until nr_device_stop_collecting runs, nr_device_fire_changes only gathers bits.
// The marker is a plain flag and not a depth count, so batches do not nest; an inner start drops
// the bits gathered so far, and the first stop ends the batch.
void nr_device_start_collecting(nr_device* device)
{
    device->collecting = 1;
    device->pending_changes = 0;
}

void nr_device_stop_collecting(nr_device* device)
{
    // The flag is cleared and the bits are taken out before the callback runs. A change fired from
    // inside the callback is therefore reported at once, and is not wiped afterwards. Nothing
    // touches the record after the callback returns.
    device->collecting = 0;
    const uint32_t changes = device->pending_changes;
    device->pending_changes = 0;
    if (changes && device->changed_callback)
        device->changed_callback(device, changes);
}

// Builds a record without announcing it to the device list. The memory is zeroed, so all names are
// empty, there are no channels and no component is stale. On failure *out is left as it was.
zup_error_t nr_device_allocate(nr_devices* devices, uint32_t address_count, nr_device** out)
{
    auto* device = static_cast<nr_device*>(std::calloc(1, sizeof(nr_device)));
    if (!device)
        return ZUP_ERR_NOMEMORY;
    device->addresses = nr_device_addresses_new(device, address_count);
    // nr_device_addresses_new returns NULL both for a bad count and for lack of memory, so the
    // count decides which error is reported: 0 or 3 gives ZUP_ERR_INVALIDPARAMETER, 1 or 2 gives
    // ZUP_ERR_NOMEMORY.
    if (!device->addresses) {
        std::free(device);
        return address_count == 0 || address_count > NR_DEVICE_ADDRESSES_MAX ? ZUP_ERR_INVALIDPARAMETER
                                                                             : ZUP_ERR_NOMEMORY;
    }
    device->devices = devices;
    device->env = nr_devices_get_env(devices);
    zup_list_node_init(&device->node, device);
    // Until another version is stored, nr_device_get_request_version answers with the library's
    // own current version.
    device->protocol_version = k_crcp_version_curr;
    *out = device;
    return ZUP_ERR_SUCCESS;
}

// Releases the record and what it owns without telling the device list; nr_device_close does that
// first. The label and channel helpers take the device itself, so the record has to be freed last.
void nr_device_free(nr_device* device)
{
    std::free(device->rxflow_error_flags);
    // Fields that were never filled hold NULL from the zeroed allocation, which free() accepts.
    for (nr_device_error_field& field : device->rxflow_error_fields)
        std::free(field.values);
    nrm_rxflow_memory_delete(device->rxflow_memory);
    nr_txflows_delete(device->txflows);
    nr_rxflows_delete(device->rxflows);
    freeChannels(device);
    nr_txlabels_delete(device);
    nr_device_addresses_delete(device->addresses);
    std::free(device);
}

zup_error_t nr_device_new_record(nr_devices* devices, uint32_t address_count, const char* connect_name, nr_device** out)
{
    if (!devices || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = nullptr;
    nr_device* device = nullptr;
    const zup_error_t result = nr_device_allocate(devices, address_count, &device);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // The state is assigned directly and not through nr_device_set_state, so creation logs no
    // state change and fires none. The record counts as resolved from the start, even though no
    // address has been set yet.
    device->state = NR_DEVICE_STATE_RESOLVED;
    // A name longer than the buffer is cut to fit and still terminated.
    if (connect_name)
        std::snprintf(device->connect_name, sizeof device->connect_name, "%s", connect_name);
    // Called once the state and the connect name are in place, so the list code is handed a
    // filled-in record.
    nr_devices_on_device_created(devices, device);
    *out = device;
    return ZUP_ERR_SUCCESS;
}

void nr_device_close(nr_device* device)
{
    if (!device)
        return;
    static const char* const kFunction = "nr_device_close";
    // The log is fetched up front because the closing message is written after the record has been
    // freed.
    zup_log_t* log = nr_device_log(device);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: starting, device '%s'\n", kFunction, nr_device_log_name(device));
    // Must come before nr_device_free, while the name, the list node and the channels can still be
    // read.
    nr_devices_on_device_deleting(device->devices, device);
    nr_device_free(device);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished\n", kFunction);
}

// Picks the name to show. A local device has only its actual name; any other takes the first
// non-empty of advertised, actual and connect name. For example, a remote device with connect name
// "a", actual name "b" and no advertised name is called "b". NULL when nothing is set.
const char* nr_device_get_name(const nr_device* device)
{
    if (device->local)
        return textOrNull(device->actual_name);
    if (device->advertised_name[0])
        return device->advertised_name;
    if (device->actual_name[0])
        return device->actual_name;
    return textOrNull(device->connect_name);
}

const char* nr_device_get_actual_name(const nr_device* device)
{
    return textOrNull(device->actual_name);
}

// Falls back to the actual name but, unlike nr_device_get_name, never to the connect name.
const char* nr_device_get_advertised_name(const nr_device* device)
{
    return device->advertised_name[0] ? device->advertised_name : textOrNull(device->actual_name);
}

const char* nr_device_get_connect_name(const nr_device* device)
{
    return textOrNull(device->connect_name);
}

const char* nr_device_get_default_name(const nr_device* device)
{
    return textOrNull(device->default_name);
}

int nr_device_is_local(const nr_device* device)
{
    return device->local ? 1 : 0;
}

int nr_device_is_local_connection(const nr_device* device)
{
    return device->local ? 1 : 0;
}

nr_devices* nr_device_get_devices(const nr_device* device)
{
    return device->devices;
}

zup_env* nr_device_get_env(const nr_device* device)
{
    return device->env;
}

// The node is embedded in the record, so it must be out of every list before the record is freed.
zup_list_node* nr_device_get_list_node(nr_device* device)
{
    return &device->node;
}

void nr_device_set_context(nr_device* device, void* context)
{
    device->context = context;
}

void* nr_device_get_context(const nr_device* device)
{
    return device->context;
}

// NULL turns reporting off. Changes fired outside a batch are then dropped, not kept for a later
// callback; a batch uses whichever callback is set when it stops.
void nr_device_set_changed_callback(nr_device* device, nr_device_changed_fn callback)
{
    device->changed_callback = callback;
}

nr_device_changed_fn nr_device_get_changed_callback(const nr_device* device)
{
    return device->changed_callback;
}

uint32_t nr_device_get_state(const nr_device* device)
{
    return device->state;
}

zup_error_t nr_device_get_error_state_error(const nr_device* device)
{
    return device->error;
}

const char* nr_device_get_error_state_action(const nr_device* device)
{
    return textOrNull(device->action);
}

// The lower of the device's version and the library's own, so a device newer than the library is
// still treated at the library's level.
uint16_t nr_device_get_request_version(const nr_device* device)
{
    return device->protocol_version < k_crcp_version_curr ? device->protocol_version
                                                          : static_cast<uint16_t>(k_crcp_version_curr);
}

// Splits the stored 16-bit version into its three parts. This is the device's full value, without
// the cap that nr_device_get_request_version applies.
zup_error_t nr_device_get_protocol_version(const nr_device* device, orvik_version* version)
{
    if (!version)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!atLeastResolved(device))
        return ZUP_ERR_INVALIDSTATE;
    const uint16_t value = device->protocol_version;
    version->major = static_cast<uint8_t>(ngcp_version_generation(value));
    version->minor = static_cast<uint8_t>(ngcp_version_major(value));
    version->bugfix = static_cast<uint16_t>(ngcp_version_minor(value));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_get_zadu_version(const nr_device* device, uint32_t* version)
{
    if (!version)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!atLeastResolved(device))
        return ZUP_ERR_INVALIDSTATE;
    // Copies the stored bytes unchanged, so router_version need not itself be a uint32_t.
    std::memcpy(version, &device->router_version, sizeof *version);
    return ZUP_ERR_SUCCESS;
}

// Entering the state the device is already in does nothing at all: the error and action recorded
// on first entry stay, and no change fires.
void nr_device_set_state(nr_device* device, uint32_t state, zup_error_t error, const char* action)
{
    if (device->state == state)
        return;
    // Logged before the assignment, since the message also prints the old state.
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s(%s): Setting state to %s (was %s)\n", "nr_device_set_state",
            nr_device_log_name(device), nr_device_state_to_string(state), nr_device_state_to_string(device->state));
    device->state = state;
    device->error = error;
    // A NULL action clears the previous text, so an old action does not outlive the state it
    // belonged to.
    std::snprintf(device->action, sizeof device->action, "%s", action ? action : "");
    // Fired last, so a callback already reads the new state, error and action.
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_STATE);
}

void nr_device_fire_changes(nr_device* device, uint32_t changes)
{
    // Bits are merged, so an address change and a state change in one batch reach the callback as
    // a single call with both bits set.
    if (device->collecting) {
        device->pending_changes |= changes;
        return;
    }
    if (device->changed_callback)
        device->changed_callback(device, changes);
}

zup_error_t nr_device_get_address(const nr_device* device, nr_device_inet_address* address)
{
    if (!device || !address)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!atLeastResolved(device))
        return ZUP_ERR_INVALIDSTATE;
    // A capacity of 1 limits the answer to the first interface. If that entry has no valid IPv4
    // address, the call still succeeds and yields address 0 and port 0.
    uint32_t n = 1;
    return nr_device_get_addresses(device, &n, address);
}

// On entry *n is the room in the array, on return the number of entries the device has. With two
// entries and *n = 1, one is filled and *n becomes 2. A NULL array just asks for the count.
zup_error_t nr_device_get_addresses(const nr_device* device, uint32_t* n, nr_device_inet_address* addresses)
{
    if (!device || !n)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint32_t count = nr_device_addresses_num_addresses(device->addresses);
    for (uint32_t i = 0; addresses && i < count && i < *n; ++i) {
        const zup_sockaddr* address = nr_device_addresses_address_at_index(device->addresses, i);
        // An entry that is not valid or not IPv4 is written as zeros instead of being skipped, so
        // positions keep matching the interface index.
        const bool inet = address && zup_sockaddr_family(address) == AF_INET;
        addresses[i].address = inet ? zup_sockaddr_host_inet(address) : 0;
        addresses[i].port = inet ? zup_sockaddr_port(address) : 0;
    }
    *n = count;
    return ZUP_ERR_SUCCESS;
}

nr_device_addresses* nr_device_get_sockaddrs(const nr_device* device)
{
    return device->addresses;
}

zup_error_t nr_device_get_sockets(nr_device* device, orvik_sockets* sockets)
{
    return nr_device_addresses_get_sockets(device->addresses, sockets);
}

// Runs the socket pass as one batch, so a new address and the move to resolved arrive in one
// callback. Addresses obtained before an error are still reported, and the error is returned
// afterwards.
zup_error_t nr_device_process_sockets(nr_device* device, orvik_sockets* ready)
{
    nr_device_start_collecting(device);
    int obtained = 0;
    const zup_error_t result = nr_device_addresses_process_sockets(device->addresses, ready, &obtained);
    if (obtained) {
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_ADDRESSES);
        // One valid address is enough, even on a device with two interfaces. In any other state a
        // new address is reported without touching the state.
        if (device->state == NR_DEVICE_STATE_RESOLVING &&
            nr_device_addresses_num_valid_addresses(device->addresses) > 0)
            nr_device_set_state(device, NR_DEVICE_STATE_RESOLVED, ZUP_ERR_SUCCESS, nullptr);
    }
    // The callback may run here; only the local result is used after it.
    nr_device_stop_collecting(device);
    return result;
}

// ---- Capabilities ---------------------------------------------------------------------------------

uint16_t nr_device_num_interfaces(const nr_device* device)
{
    // Outside the active state the answer is 0 whatever is stored, so 0 can mean "not known yet"
    // as well as "none". The other count and slot getters below behave alike.
    return isActive(device) ? device->num_interfaces : 0;
}

uint16_t nr_device_num_txchannels(const nr_device* device)
{
    return isActive(device) ? device->num_txchannels : 0;
}

uint16_t nr_device_num_rxchannels(const nr_device* device)
{
    return isActive(device) ? device->num_rxchannels : 0;
}

uint16_t nr_device_get_num_rxchannels(const nr_device* device)
{
    return nr_device_num_rxchannels(device);
}

uint16_t nr_device_max_txflow_slots(const nr_device* device)
{
    return isActive(device) ? device->txflow_slots : 0;
}

uint16_t nr_device_max_rxflow_slots(const nr_device* device)
{
    return isActive(device) ? device->rxflow_slots : 0;
}

namespace {

// Shared checks for the maxima, in order: output pointer, active state, protocol version. On
// failure *value is left unchanged.
zup_error_t versionedMaximum(const nr_device* device, uint16_t stored, uint16_t* value)
{
    if (!value)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    // A device below this version gets ZUP_ERR_VERSION, so callers can tell an unavailable maximum
    // from a real 0.
    if (nr_device_get_request_version(device) < CRCP_VERSION_NODE_QUERY_MAXIMA)
        return ZUP_ERR_VERSION;
    *value = stored;
    return ZUP_ERR_SUCCESS;
}

} // namespace

// The stored field is read before versionedMaximum checks anything, so device must not be NULL;
// the same holds for the next two getters.
zup_error_t nr_device_max_txflows(const nr_device* device, uint16_t* value)
{
    return versionedMaximum(device, device->max_txflows, value);
}

zup_error_t nr_device_max_rxflows(const nr_device* device, uint16_t* value)
{
    return versionedMaximum(device, device->max_rxflows, value);
}

zup_error_t nr_device_max_txlabels(const nr_device* device, uint16_t* value)
{
    return versionedMaximum(device, device->max_txlabels, value);
}

zup_error_t nr_device_get_status_flags(const nr_device* device, uint32_t* flags)
{
    if (!device || !flags)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    *flags = device->status_flags;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_can_rename(const nr_device* device, bool* can)
{
    if (!device || !can)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    *can = (device->capability_flags & NR_DEVICE_CAPABILITY_CAN_RENAME) != 0;
    return ZUP_ERR_SUCCESS;
}

// Reads the flag in any state, unlike nr_device_can_rename, so it gives 0 until the capability
// flags have been filled in.
int nr_device_has_signal_reference_levels(const nr_device* device)
{
    return (device->capability_flags & NR_DEVICE_CAPABILITY_SIGNAL_REFLEVELS) ? 1 : 0;
}

int nr_device_supports_rx_templates(const nr_device* device)
{
    // 0x2700 is the lowest version that passes; 0x26FF does not. The test uses the capped request
    // version, so the library's own version must be high enough too.
    return nr_device_get_request_version(device) > 0x26FF ? 1 : 0;
}

// ---- Channels ------------------------------------------------------------------------------------

nr_txchannel* nr_device_txchannel_at_index(const nr_device* device, uint16_t index)
{
    // Works in any state, unlike nr_device_get_txchannel_by_id, which also requires an active
    // device.
    return device->txchannels && index < device->num_txchannels ? device->txchannels[index] : nullptr;
}

nr_rxchannel* nr_device_rxchannel_at_index(const nr_device* device, uint16_t index)
{
    return device->rxchannels && index < device->num_rxchannels ? device->rxchannels[index] : nullptr;
}

nr_txchannel* nr_device_txchannel_with_id(const nr_device* device, uint16_t id)
{
    // Ids start at 1 and indexes at 0: id 1 is index 0, and id 0 names no channel.
    return id ? nr_device_txchannel_at_index(device, static_cast<uint16_t>(id - 1)) : nullptr;
}

nr_rxchannel* nr_device_rxchannel_with_id(const nr_device* device, uint16_t id)
{
    return id ? nr_device_rxchannel_at_index(device, static_cast<uint16_t>(id - 1)) : nullptr;
}

nr_txchannel* nr_device_get_txchannel_by_id(const nr_device* device, uint16_t id)
{
    return isActive(device) ? nr_device_txchannel_with_id(device, id) : nullptr;
}

nr_rxchannel* nr_device_get_rxchannel(const nr_device* device, uint16_t index)
{
    return isActive(device) ? nr_device_rxchannel_at_index(device, index) : nullptr;
}

// Lends the record's own array, not a copy: the caller must not free it, and it is gone once the
// channels are freed. Either output may be NULL.
zup_error_t nr_device_get_txchannels(const nr_device* device, uint16_t* count, nr_txchannel*** channels)
{
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    if (count)
        *count = device->num_txchannels;
    if (channels)
        *channels = device->txchannels;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_get_rxchannels(const nr_device* device, uint16_t* count, nr_rxchannel*** channels)
{
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    if (count)
        *count = device->num_rxchannels;
    if (channels)
        *channels = device->rxchannels;
    return ZUP_ERR_SUCCESS;
}

// ---- Stale components ----------------------------------------------------------------------------

void nr_device_mark_component_stale(nr_device* device, uint32_t component)
{
    nr_device_mark_component_stale_inner(device, component, 1, 0);
}

// Marks a component, and with mark_items its items too, then fires at most one stale change
// itself. A non-zero changed makes it report even when nothing was newly marked here, for a caller
// that has already altered something.
void nr_device_mark_component_stale_inner(nr_device* device, uint32_t component, int mark_items, int changed)
{
    if (component >= NR_DEVICE_COMPONENT_COUNT)
        return;
    const bool needsTx = component == NR_DEVICE_COMPONENT_TXCHANNELS || component == NR_DEVICE_COMPONENT_TXLABELS ||
                         component == NR_DEVICE_COMPONENT_TXFLOWS;
    const bool needsRx = component == NR_DEVICE_COMPONENT_RXCHANNELS || component == NR_DEVICE_COMPONENT_RXFLOWS;
    // A direction without channels has nothing to go stale. This returns before the report, so
    // even a non-zero changed fires nothing.
    if ((needsTx && device->num_txchannels == 0) || (needsRx && device->num_rxchannels == 0))
        return;
    bool change = false;
    if (!device->stale[component]) {
        device->stale[component] = 1;
        change = true;
    }
    // The items are visited even when the component was already stale, so those marked fresh in
    // the meantime are marked again.
    if (mark_items && isActive(device)) {
        if (component == NR_DEVICE_COMPONENT_TXCHANNELS) {
            // The call stands on the right of |=, so it runs for every channel; a short-circuiting
            // || would stop marking after the first change.
            for (uint16_t i = 0; i < device->num_txchannels; ++i)
                change |= nr_txchannel_mark_stale_inner(device->txchannels[i], 0) != 0;
        } else if (component == NR_DEVICE_COMPONENT_RXCHANNELS) {
            for (uint16_t i = 0; i < device->num_rxchannels; ++i)
                change |= nr_rxchannel_mark_stale_inner(device->rxchannels[i], 0) != 0;
        } else if (component == NR_DEVICE_COMPONENT_TXLABELS) {
            change |= nr_txlabels_mark_stale_inner(device) != 0;
        }
    }
    if (change || changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_STALE);
}

void nr_device_clear_component_stale(nr_device* device, uint32_t component)
{
    // Clearing a component that is not stale is silent, so repeated calls cause no extra
    // callbacks. Only the component's flag is cleared below, not those of its items.
    if (component >= NR_DEVICE_COMPONENT_COUNT || !device->stale[component])
        return;
    device->stale[component] = 0;
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_STALE);
}

int nr_device_is_component_stale(const nr_device* device, uint32_t component)
{
    // An out-of-range component counts as not stale, and the bound is tested before the array is
    // read.
    return component < NR_DEVICE_COMPONENT_COUNT && device->stale[component] ? 1 : 0;
}
