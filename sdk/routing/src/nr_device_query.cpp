// The capability query (node query, PROP_AVAIL, NAMES on one request) and the NAMES query on its
// own.
#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A request's code tells nr_device_handle_names whether a names reply belongs to the capability
// query or stands alone. The capability step has to stay 0: nr_device_send_built_request stores
// only nonzero codes, and isCapabilityQuery compares with a literal 0.
enum : uint32_t {
    kCodeCapabilityStep = 0,
    kCodeNamesOnly = 1,
};

// Bits of the status word in a node reply. readNode translates them one by one into the device's
// own NR_DEVICE_STATUS flags, so the two sets of values need not agree.
enum : uint32_t {
    kNodeStatusLockdown = 0x2,
    kNodeStatusNoRouting = 0x10000,
    kNodeStatusNameConflict = 0x20000,
};

// Property keys by their bit in the readable and writable masks.
const uint16_t kPropertyKeys[NR_DEVICE_PROPERTY_COUNT] = {
    0x8204, 0x8205, 0x0210, 0x0211, 0x8301, 0x8302, 0x8306, 0x8304,
    0x0310, 0x0311, 0x0303, 0x8021, 0x00F0, 0x0022, 0x0201, 0x8060,
};

// Linear search whose index doubles as the bit number: key 0x0210 sits at index 2, so its mask is
// 1 << 2 = 4. Reordering the table would therefore change the meaning of the stored readable and
// writable masks.
int propertyBit(uint16_t key)
{
    // The table must fill all NR_DEVICE_PROPERTY_COUNT places, and the count must not exceed 32,
    // because the caller shifts a 32-bit one by the result.
    for (int i = 0; i < NR_DEVICE_PROPERTY_COUNT; ++i) {
        if (kPropertyKeys[i] == key)
            return i;
    }
    // The caller has to test for -1 before shifting; nr_device_handle_prop_avail skips such keys.
    return -1;
}

// The advertised name (up to 39 characters) cut to the 31 a device name holds.
void takeAdvertisedAsActual(nr_device* device)
{
    // The limit leaves one byte for the terminator, so a longer name is cut and the write at
    // [length] still falls inside actual_name.
    const size_t length = strnlen(device->advertised_name, sizeof device->actual_name - 1);
    std::memcpy(device->actual_name, device->advertised_name, length);
    device->actual_name[length] = '\0';
}

// Chosen from the capability flags that buildObjects stored, so within a capability query the node
// reply must be processed before this is asked. The reply's opcode later selects the matching
// parser in nr_device_handle_names.
uint16_t namesOpcode(const nr_device* device)
{
    return (device->capability_flags & NR_DEVICE_CAPABILITY_IDENTITY_QUERY) ? CRCP_OPCODE_IDENTITY_QUERY
                                                                            : CRCP_OPCODE_NAMES_QUERY;
}

// The next step of the capability query on the same request, or ACTIVE and completion.
void progress(nr_device* device, nr_request_id id)
{
    // query_steps holds the steps still to be sent. With both bits set, the first call sends
    // PROP_AVAIL, the call made from its reply sends NAMES, and the call made from that reply
    // finds zero and finishes.
    if (device->query_steps) {
        const bool propAvail = (device->query_steps & NR_DEVICE_QUERY_PROP_AVAIL) != 0;
        // The bit is cleared before sending, so the next call moves on to the following step
        // instead of repeating this one.
        device->query_steps &= ~static_cast<uint32_t>(propAvail ? NR_DEVICE_QUERY_PROP_AVAIL : NR_DEVICE_QUERY_NAMES);
        nr_devices_set_request_code(device->devices, id, kCodeCapabilityStep);
        const uint16_t opcode = propAvail ? static_cast<uint16_t>(CRCP_OPCODE_PROPERTIES_AVAIL) : namesOpcode(device);
        // Sending under the same id keeps the caller's single request open across the whole chain.
        // A failed send must end that request here, since no reply will come to do it.
        const zup_error_t result = nr_device_send_continuation(device, id, opcode, nullptr, nullptr);
        if (result != ZUP_ERR_SUCCESS)
            nr_device_fail_request(device, id, result,
                                   propAvail ? "QueryCapabilities: Error sending PROP_AVAIL query"
                                             : "QueryCapabilities: Error sending NAMES query");
        return;
    }
    // ACTIVE has to be set before completing, because nr_device_complete turns the success of a
    // capability query into an error when the device is in another state. A repeated query finds
    // the device ACTIVE already and skips the change.
    if (device->state == NR_DEVICE_STATE_QUERYING)
        nr_device_set_state(device, NR_DEVICE_STATE_ACTIVE, ZUP_ERR_SUCCESS, nullptr);
    nr_device_complete(device, id, ZUP_ERR_SUCCESS);
}

// Decoded values of one node reply, kept apart from the device so that a first query can build
// from them and a later one can compare them with what was built. The zero defaults also describe
// a device without routing.
struct NodeCapabilities {
    uint32_t capability_flags = 0;
    uint32_t status_flags = 0;
    uint16_t interfaces = 0;
    uint16_t txchannels = 0;
    uint16_t rxchannels = 0;
    uint16_t max_txlabels = 0;
    uint16_t max_txflows = 0;
    uint16_t max_rxflows = 0;
    uint16_t txflow_slots = 0;
    uint16_t rxflow_slots = 0;
    uint16_t error_flags = 0;
    uint16_t error_fields = 0;
    // Set on a name conflict, when the advertised name cannot stand in for the actual one and the
    // NAMES step is needed.
    bool names_step = false;
};

// Besides filling the result, this can write the device's actual_name, and does so before the
// caller has compared any capabilities.
NodeCapabilities readNode(nr_device* device, const ngcp_packet* reply)
{
    NodeCapabilities caps;
    caps.capability_flags = crcp_node_query_flags(reply);
    caps.txchannels = crcp_node_query_tx_channels(reply);
    caps.rxchannels = crcp_node_query_rx_channels(reply);
    caps.txflow_slots = crcp_node_query_tx_slots(reply);
    caps.rxflow_slots = crcp_node_query_rx_slots(reply);
    // Older protocol versions carry none of these fields, so they are read only from the version
    // that has them. Otherwise the maxima stay 0, and buildObjects then creates neither labels nor
    // error counter arrays.
    if (nr_device_get_request_version(device) >= CRCP_VERSION_NODE_QUERY_MAXIMA) {
        caps.interfaces = crcp_node_query_intfs(reply);
        caps.max_txlabels = crcp_node_query_tx_max_aliases(reply);
        caps.max_txflows = crcp_node_query_tx_max_bund(reply);
        caps.max_rxflows = crcp_node_query_rx_max_bund(reply);
    }
    // A reply whose own version has no interface count still describes one interface.
    if (caps.interfaces == 0)
        caps.interfaces = 1;
    // When the reply lacks this part both masks stay 0, which buildObjects takes as no error
    // counters available.
    if (crcp_node_query_has_rxflow_errors(reply)) {
        caps.error_flags = crcp_node_query_per_rxflow_error_flags(reply);
        caps.error_fields = crcp_node_query_per_rxflow_error_fields(reply);
    }
    if (crcp_node_query_has_status(reply)) {
        const uint32_t status = crcp_node_query_status(reply);
        if (status & kNodeStatusNoRouting)
            caps.status_flags |= NR_DEVICE_STATUS_NO_ROUTING;
        if (status & kNodeStatusNameConflict) {
            caps.status_flags |= NR_DEVICE_STATUS_NAME_CONFLICT;
            caps.names_step = true;
        } else {
            // With no conflict reported, the device is using the name it advertises, so that name
            // can be taken over before any names reply.
            takeAdvertisedAsActual(device);
        }
        if (status & kNodeStatusLockdown)
            caps.status_flags |= NR_DEVICE_STATUS_LOCKDOWN;
    } else if (caps.txchannels == 0 && caps.rxchannels == 0) {
        // Without a status word, routing is judged by the channel counts: a node with neither
        // transmit nor receive channels is taken as not routing.
        caps.status_flags = NR_DEVICE_STATUS_NO_ROUTING;
    }
    return caps;
}

// The first query builds the objects; what was made before a failure stays with the device.
zup_error_t buildObjects(nr_device* device, const NodeCapabilities& caps)
{
    // The flags go in first; namesOpcode reads capability_flags when progress later sends the
    // NAMES step.
    device->status_flags = caps.status_flags;
    device->capability_flags = caps.capability_flags;
    device->num_interfaces = caps.interfaces;
    if (caps.txchannels) {
        // calloc leaves each slot null until its channel has been created.
        device->txchannels = static_cast<nr_txchannel**>(std::calloc(caps.txchannels, sizeof(nr_txchannel*)));
        if (!device->txchannels)
            return ZUP_ERR_NOMEMORY;
        for (uint16_t i = 0; i < caps.txchannels; ++i) {
            device->txchannels[i] = nr_txchannel_new(device);
            if (!device->txchannels[i])
                return ZUP_ERR_NOMEMORY;
            // Channel ids start at 1, so the channel at index 0 has id 1 and the one at index i
            // has id i + 1.
            device->txchannels[i]->record.id = static_cast<uint16_t>(i + 1);
            // The count grows with each channel created, so it covers only valid pointers. If the
            // third of three allocations fails, it stays at 2 and slots 0 and 1 remain usable.
            device->num_txchannels = static_cast<uint16_t>(i + 1);
        }
    }
    if (caps.rxchannels) {
        device->rxchannels = static_cast<nr_rxchannel**>(std::calloc(caps.rxchannels, sizeof(nr_rxchannel*)));
        if (!device->rxchannels)
            return ZUP_ERR_NOMEMORY;
        // The same pattern as for the transmit channels: ids from 1, and a count that never runs
        // ahead of the objects made.
        for (uint16_t i = 0; i < caps.rxchannels; ++i) {
            device->rxchannels[i] = nr_rxchannel_new(device);
            if (!device->rxchannels[i])
                return ZUP_ERR_NOMEMORY;
            device->rxchannels[i]->record.id = static_cast<uint16_t>(i + 1);
            device->num_rxchannels = static_cast<uint16_t>(i + 1);
        }
    }
    // The limits are stored before nr_txlabels_new is called, because that function is handed
    // nothing but the device.
    device->max_txlabels = caps.max_txlabels;
    device->max_txflows = caps.max_txflows;
    device->max_rxflows = caps.max_rxflows;
    device->txflow_slots = caps.txflow_slots;
    device->rxflow_slots = caps.rxflow_slots;
    if (device->max_txlabels) {
        const zup_error_t result = nr_txlabels_new(device);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    // Flow objects depend on the channel count and not on the slot count: a device without
    // transmit channels keeps a null txflows, and the receive side below follows the same rule.
    if (caps.txchannels) {
        device->txflows = nr_txflows_new(device, nr_devices_get_handles(device->devices), caps.txflow_slots);
        if (!device->txflows)
            return ZUP_ERR_NOMEMORY;
    }
    if (caps.rxchannels) {
        device->rxflows = nr_rxflows_new(device, nr_devices_get_handles(device->devices), caps.rxflow_slots);
        if (!device->rxflows)
            return ZUP_ERR_NOMEMORY;
        // Sized by flow slots, interfaces and receive channels together, so a change in one of
        // these makes the memory unsuitable. sameCapabilities compares all three for that reason.
        device->rxflow_memory = nrm_rxflow_memory_new(caps.rxflow_slots, caps.interfaces, caps.rxchannels);
        if (!device->rxflow_memory)
            return ZUP_ERR_NOMEMORY;
    }
    device->rxflow_error_flags_available = caps.error_flags;
    device->rxflow_error_fields_available = caps.error_fields;
    // One counter per receive flow and interface: 32 flows on 2 interfaces need 64 entries. The
    // cast makes the multiplication run in size_t, not in the narrower type of the operands.
    const size_t entries = static_cast<size_t>(device->max_rxflows) * device->num_interfaces;
    // Zero entries are left out because calloc may return null for a size of zero, which the
    // checks below would report as lack of memory.
    if ((caps.error_flags || caps.error_fields) && entries) {
        if (caps.error_flags) {
            device->rxflow_error_flags = static_cast<uint16_t*>(std::calloc(entries, sizeof(uint16_t)));
            if (!device->rxflow_error_flags)
                return ZUP_ERR_NOMEMORY;
        }
        // Each set bit asks for its own array. A mask of 0x5 allocates fields 0 and 2 and leaves
        // the values pointer of field 1 as it was.
        for (unsigned field = 0; field < NR_DEVICE_ERROR_FIELDS; ++field) {
            if (!(caps.error_fields & (1u << field)))
                continue;
            device->rxflow_error_fields[field].values = static_cast<uint32_t*>(std::calloc(entries, sizeof(uint32_t)));
            if (!device->rxflow_error_fields[field].values)
                return ZUP_ERR_NOMEMORY;
        }
    }
    return ZUP_ERR_SUCCESS;
}

// Compares the flags, counts and limits the device's objects were built from. Status flags are
// left out on purpose: they may change while a device is running, and nr_device_handle_node_query
// updates them in place.
bool sameCapabilities(const nr_device* device, const NodeCapabilities& caps)
{
    return device->capability_flags == caps.capability_flags && device->num_interfaces == caps.interfaces &&
           device->num_txchannels == caps.txchannels && device->num_rxchannels == caps.rxchannels &&
           device->max_txlabels == caps.max_txlabels && device->max_txflows == caps.max_txflows &&
           device->max_rxflows == caps.max_rxflows && device->txflow_slots == caps.txflow_slots &&
           device->rxflow_slots == caps.rxflow_slots;
}

void markAllStale(nr_device* device)
{
    // The loop needs the component constants to be consecutive, with TXCHANNELS first and
    // PROPERTIES last. A component added outside that span would not be marked.
    for (uint32_t component = NR_DEVICE_COMPONENT_TXCHANNELS; component <= NR_DEVICE_COMPONENT_PROPERTIES; ++component)
        nr_device_mark_component_stale(device, component);
}

} // namespace

zup_error_t nr_device_query_capabilities(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    // The comparison relies on the order of the state constants: RESOLVED and whatever follows it
    // pass, whatever precedes it is refused.
    if (device->state < NR_DEVICE_STATE_RESOLVED)
        return ZUP_ERR_INVALIDSTATE;
    // Nothing in the device's state or query_steps is touched until the send has succeeded, so a
    // failed call can simply be repeated.
    const zup_error_t result =
        nr_device_send_request(device, callback, id, CRCP_OPCODE_ROUTER_QUERY, kCodeCapabilityStep, nullptr, nullptr);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    device->query_steps = NR_DEVICE_QUERY_PROP_AVAIL | NR_DEVICE_QUERY_NAMES;
    // QUERYING tells the reply handlers to build and record. A device that is already ACTIVE keeps
    // its state, and the same handlers then only compare against what it has.
    if (device->state == NR_DEVICE_STATE_RESOLVED)
        nr_device_set_state(device, NR_DEVICE_STATE_QUERYING, ZUP_ERR_SUCCESS, nullptr);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_update_name(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    if (device->state < NR_DEVICE_STATE_RESOLVED)
        return ZUP_ERR_INVALIDSTATE;
    // The names-only code makes the reply handler report changes and complete the request, where a
    // capability step would go on to progress.
    return nr_device_send_request(device, callback, id, namesOpcode(device), kCodeNamesOnly, nullptr, nullptr);
}

// Ends in one of three ways: objects built on a first query, an unchanged device confirmed on a
// repeat, or the request failed. With no_routing set the reply body is never read.
void nr_device_handle_node_query(const nr_device_response* response, bool no_routing)
{
    nr_device* device = response->device;
    NodeCapabilities caps;
    if (no_routing) {
        // With no steps left, progress goes straight to completion and asks such a device for
        // neither properties nor names.
        device->query_steps = 0;
        caps.status_flags = NR_DEVICE_STATUS_NO_ROUTING;
    } else {
        caps = readNode(device, response->reply);
        if (caps.names_step)
            device->query_steps |= NR_DEVICE_QUERY_NAMES;
    }
    zup_error_t result = ZUP_ERR_SUCCESS;
    if (device->state == NR_DEVICE_STATE_QUERYING) {
        // A failure here falls through to the common nr_device_fail_request below, which puts the
        // device into the ERROR state.
        result = buildObjects(device, caps);
        if (result == ZUP_ERR_SUCCESS) {
            markAllStale(device);
            progress(device, response->id);
            return;
        }
    } else if (device->state == NR_DEVICE_STATE_ACTIVE) {
        if (sameCapabilities(device, caps)) {
            markAllStale(device);
            if (device->status_flags != caps.status_flags) {
                // A status change alone does not disturb the built objects, so it is stored and
                // announced while the device stays ACTIVE.
                device->status_flags = caps.status_flags;
                nr_device_fire_changes(device, NR_DEVICE_CHANGE_STATUS);
            }
            progress(device, response->id);
            return;
        }
        // The existing channels and flow memory no longer fit what the device reports. They are
        // not rebuilt in place; the query fails and the device goes to ERROR.
        result = NR_RESULT_CAPABILITIES_CHANGED;
    } else {
        // Reached when the state moved on while the query was out, for example through
        // nr_device_reset, which sets ERROR.
        result = ZUP_ERR_INVALIDSTATE;
    }
    nr_device_fail_request(device, response->id, result, "Querying capabilities");
}

void nr_device_handle_prop_avail(const nr_device_response* response)
{
    nr_device* device = response->device;
    // nr_device_handle_response dispatches warnings here too. Their nonzero code means the entries
    // are not to be relied on, so the query fails before reading them.
    if (response->status_code != NGCP_STATUS_SUCCESS) {
        nr_device_fail_request(device, response->id, ngcp_status_to_zup_error(response->status),
                               "QueryCapabilities: Error handling PROP_AVAIL");
        return;
    }
    const ngcp_packet* reply = response->reply;
    // A growing message of {key, value} entries after the head; bounded by the size field.
    const unsigned count = ngcp_array_msg_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const ngcp_prop* entry = ngcp_props_at_index(reply, i);
        if (!entry)
            break;
        const int bit = propertyBit(ngcp_prop_key(entry));
        // Keys outside the table have no bit in the masks and are passed over, so a device may
        // report properties this code does not know.
        if (bit < 0)
            continue;
        const uint16_t value = ngcp_prop_valint(entry);
        const uint32_t mask = 1u << bit;
        // Bit 0 of the value means readable and bit 1 writable. Key 0x0210 has mask 4, so a value
        // of 3 gives 4 for both and a value of 1 gives readable 4, writable 0.
        const uint32_t readable = (value & 0x1) ? mask : 0;
        const uint32_t writable = (value & 0x2) ? mask : 0;
        nr_device_properties& props = device->properties;
        if (device->state == NR_DEVICE_STATE_QUERYING) {
            // The old bit is removed before the new one is merged, so a value of 0 turns the
            // property off. Bits of other properties are untouched.
            props.readable = (props.readable & ~mask) | readable;
            props.writable = (props.writable & ~mask) | writable;
        } else if ((props.readable & mask) != readable || (props.writable & mask) != writable) {
            // Once the device is ACTIVE its property masks are fixed, so a difference in either
            // one fails the query. The return matters: the request has ended and progress must not
            // run on it.
            nr_device_fail_request(device, response->id, NR_RESULT_CAPABILITIES_CHANGED,
                                   "QueryCapabilities: Error updating PROP_AVAIL");
            return;
        }
    }
    progress(device, response->id);
}

namespace {

// Collected NAME and STATUS changes of one NAMES reply.
struct NameChanges {
    // NR_DEVICE_CHANGE bits gathered by the helpers below, so that several changed names lead to a
    // single nr_device_fire_changes call.
    uint32_t mask = 0;
};

void setConflict(nr_device* device, bool conflict, NameChanges& changes)
{
    // The earlier flags are kept for comparison, so setting a conflict that is already set records
    // no status change.
    const uint32_t before = device->status_flags;
    if (conflict)
        device->status_flags |= NR_DEVICE_STATUS_NAME_CONFLICT;
    else
        device->status_flags &= ~NR_DEVICE_STATUS_NAME_CONFLICT;
    if (before != device->status_flags)
        changes.mask |= NR_DEVICE_CHANGE_STATUS;
}

void storeIfDifferent(char* destination, size_t size, const char* text, NameChanges& changes)
{
    char copy[NR_DEVICE_CONNECT_NAME_SIZE];
    // The text is cut to the destination's size before comparing. Otherwise a name too long to fit
    // would differ from its stored, shortened form on each reply and be reported as changed every
    // time. Null counts as an empty string.
    std::snprintf(copy, size < sizeof copy ? size : sizeof copy, "%s", text ? text : "");
    if (std::strcmp(copy, destination) != 0) {
        std::snprintf(destination, size, "%s", copy);
        changes.mask |= NR_DEVICE_CHANGE_NAME;
    }
}

zup_error_t applyPlainName(nr_device* device, const ngcp_packet* reply, NameChanges& changes)
{
    char name[NR_DEVICE_NAME_SIZE] = {};
    const size_t size = ngcp_size(reply);
    const uint8_t* bytes = ngcp_bytes(reply);
    // The name follows the head directly and need not be terminated in the packet. Copying stops
    // at the packet's end, at a zero byte, or one short of the buffer, whose zero fill then
    // provides the terminator.
    for (size_t at = NGCP_HEAD_SIZE, i = 0; at < size && i + 1 < sizeof name && bytes[at]; ++at, ++i)
        name[i] = static_cast<char>(bytes[at]);
    if (std::strcmp(name, device->actual_name) != 0) {
        char copy[NR_DEVICE_NAME_SIZE];
        // The name passes through orvik_name_copy before anything is stored, so a refused name
        // leaves actual_name and the change mask as they were.
        if (orvik_name_copy(copy, name) != ZUP_ERR_SUCCESS)
            return ZUP_ERR_INVALIDDATA;
        std::memcpy(device->actual_name, copy, sizeof copy);
        changes.mask |= NR_DEVICE_CHANGE_NAME;
    }
    // For a remote device the conflict is derived by comparing the two names. A local device keeps
    // its flag as it is.
    if (!device->local)
        setConflict(device, !orvik_name_equals(nr_device_get_advertised_name(device), device->actual_name), changes);
    return ZUP_ERR_SUCCESS;
}

zup_error_t applyIdentity(nr_device* device, const ngcp_packet* reply, NameChanges& changes)
{
    const uint8_t* names = crcp_identity_query_response_names(reply);
    const uint8_t* versions = crcp_identity_query_response_versions(reply);
    // The names block and the name in it are required, and the check comes before any store. The
    // default name, advertised name and versions are optional.
    const char* name = names ? crcp_identity_query_response_name(reply, names) : nullptr;
    if (!name)
        return ZUP_ERR_INVALIDDATA;
    const char* defaultName = crcp_identity_query_response_name_default(reply, names);
    const char* advertised = crcp_identity_query_response_name_advertised(reply, names);
    storeIfDifferent(device->actual_name, sizeof device->actual_name, name, changes);
    storeIfDifferent(device->default_name, sizeof device->default_name, defaultName ? defaultName : name, changes);
    // A separate advertised name counts as a conflict only if it differs under orvik_name_equals.
    // The pointer test settles the case where both refer to the same text in the reply.
    if (advertised && advertised != name && !orvik_name_equals(advertised, name)) {
        storeIfDifferent(device->advertised_name, sizeof device->advertised_name, advertised, changes);
        setConflict(device, true, changes);
    } else {
        device->advertised_name[0] = '\0';
        setConflict(device, false, changes);
    }
    // A reply without a versions block leaves the versions from an earlier reply in place.
    if (versions) {
        const uint32_t router = crcp_identity_query_response_version_router(versions);
        device->router_version.major = static_cast<uint8_t>(router >> 24);
        device->router_version.minor = static_cast<uint8_t>(router >> 16);
        device->router_version.bugfix = static_cast<uint16_t>((router >> 8) & 0xFF);
        device->protocol_version = crcp_identity_query_response_version_crcp_native(versions);
    }
    return ZUP_ERR_SUCCESS;
}

} // namespace

void nr_device_handle_names(const nr_device_response* response)
{
    nr_device* device = response->device;
    zup_error_t result = ngcp_status_to_zup_error(response->status);
    // Names have now been answered for, whichever request asked, so progress will not send that
    // step again.
    device->query_steps &= ~NR_DEVICE_QUERY_NAMES;
    const uint32_t code = nr_devices_get_request_code(device->devices, response->id);
    if (response->status_code == NGCP_STATUS_SUCCESS) {
        NameChanges changes;
        // The parser follows the opcode in the reply, because the two kinds of names reply have
        // different layouts.
        const zup_error_t applied = response->opcode == CRCP_OPCODE_IDENTITY_QUERY
                                        ? applyIdentity(device, response->reply, changes)
                                        : applyPlainName(device, response->reply, changes);
        if (applied != ZUP_ERR_SUCCESS)
            result = applied;
        // Within a capability query the collected changes are not fired; the chain just goes on to
        // its next step.
        if (code == kCodeCapabilityStep && result == ZUP_ERR_SUCCESS) {
            progress(device, response->id);
            return;
        }
        // Changes are announced before the request completes. A reply that could not be applied
        // has an empty mask, since both parsers reject it before recording anything.
        if (code != kCodeCapabilityStep && changes.mask)
            nr_device_fire_changes(device, changes.mask);
        if (code == kCodeCapabilityStep) {
            nr_device_fail_request(device, response->id, result, "QueryCapabilities: Error handling NAMES");
            return;
        }
        nr_device_complete(device, response->id, result);
        return;
    }
    // The mask keeps the middle two hex digits, so codes 0x0030 to 0x003F match. Within a
    // capability query they are not fatal: a remote device takes its advertised name as the actual
    // one and the query continues.
    if ((response->status & 0x0FF0) == 0x0030 && code == kCodeCapabilityStep) {
        if (!device->local)
            takeAdvertisedAsActual(device);
        progress(device, response->id);
        return;
    }
    nr_device_complete(device, response->id, result);
}
