// The receive flow table of a routing device and the accessors of its records through handles.
#include "routing/src/nr_rxflow.h"

#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_device_errors.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_util.h"

#include <cstdlib>

namespace {

// The table stores entries without a type, and the cast holds because nr_rxflows_new gives it the
// size of nr_rxflow. No range is checked here, so callers keep the index below the count, or below
// the capacity when they look for buffers or fill the next free entry.
nr_rxflow* recordAt(const nr_rxflows* flows, uint16_t index)
{
    return static_cast<nr_rxflow*>(nr_flow_table_at(&flows->table, index));
}

// Growth rule handed to nr_flow_table_make_room: a capacity of 0 or 1 becomes 4, and after that it
// doubles to 8, 16 and so on.
uint16_t nextCapacity(uint16_t capacity)
{
    return static_cast<uint16_t>(capacity <= 1 ? 4 : capacity * 2);
}

// The walk stops at the smaller of the slot count and the slot capacity, so a set that was not
// allocated is not read.
bool feeds(const nrm_rxflow& flow, uint16_t channel_id)
{
    for (uint16_t slot = 0; slot < flow.num_slots && slot < flow.slot_capacity; ++slot)
        if (nrm_idset_contains(flow.slots[slot], channel_id))
            return true;
    return false;
}

// Position of the first flow with the channel in one of its slots, or -1. Channels are matched by
// id, not by pointer. The NULL check matters for the latency lookup, which passes its arguments on
// unchecked.
int indexWithChannel(const nr_rxflows* flows, const nr_rxchannel* channel)
{
    if (!flows || !channel)
        return -1;
    const uint16_t id = nr_rxchannel_get_id(channel);
    for (uint16_t i = 0; i < flows->table.count; ++i)
        if (feeds(recordAt(flows, i)->flow, id))
            return i;
    return -1;
}

// Action texts for the device's error state. The bundle and the template path share checkLimits
// and findOrMake, so each hands in its own set and the state tells which of them failed.
struct Texts {
    const char* flows;
    const char* flow;
    const char* slots;
    const char* interfaces;
};
const Texts kBundleTexts{"AddRxFlow: Allocating Memory For Flows", "AddRxFlow: Allocating Memory For Flow",
                         "AddRxFlow: NumSlots > MaxSlots", "AddRxFlow: NumInterfaces > MaxInterfaces"};
const Texts kTemplateTexts{"AddRxTemplate: Allocating Memory for flows", "AddRxTemplate: Allocating Memory for flow",
                           "AddRxTemplate: NumSlots > MaxSlots", "AddRxTemplate: NumInterfaces > MaxInterfaces"};

// The device state gets NR_RESULT_CAPABILITIES_CHANGED whatever the cause, while the caller gets
// the actual result, for example that of a failed allocation.
zup_error_t fail(nr_device* device, zup_error_t result, const char* action)
{
    nr_device_set_state(device, NR_DEVICE_STATE_ERROR, NR_RESULT_CAPABILITIES_CHANGED, action);
    return result;
}

// Counts beyond the table's limits put the device into ERROR before any record is touched.
zup_error_t checkLimits(nr_rxflows* flows, uint16_t slots, uint16_t interfaces, const Texts& texts)
{
    // A count equal to the limit passes: with max_slots 8, a flow of 8 slots is taken and one of 9
    // is refused. Each record's buffers are allocated for exactly these limits, so this check is
    // what keeps the later indexing of slots and interfaces in bounds.
    if (slots > flows->max_slots)
        return fail(flows->device, NR_RESULT_CAPABILITIES_CHANGED, texts.slots);
    if (interfaces > flows->device->num_interfaces)
        return fail(flows->device, NR_RESULT_CAPABILITIES_CHANGED, texts.interfaces);
    return ZUP_ERR_SUCCESS;
}

// The record with the id, or a cleared one at the count (not yet counted); *added tells which.
zup_error_t findOrMake(nr_rxflows* flows, uint16_t id, const Texts& texts, nr_rxflow** out, bool* added)
{
    nr_device* device = flows->device;
    // The search covers counted records only, so an entry prepared earlier but never counted is
    // not found and is simply used again.
    nr_rxflow* record = nr_rxflows_record_with_id(flows, id);
    *added = record == nullptr;
    if (*added) {
        // Room is made before the entry at the count is touched, since that index may still lie
        // beyond the capacity.
        const zup_error_t grown = nr_flow_table_make_room(&flows->table, nextCapacity);
        if (grown != ZUP_ERR_SUCCESS)
            return fail(device, grown, texts.flows);
        record = recordAt(flows, flows->table.count);
        // Only a new entry gets its device and an empty handle. A record being updated keeps the
        // handle it may have lent out, so its holder goes on to see the refreshed flow.
        record->device = device;
        record->handle = nullptr;
    }
    // Buffers are allocated once per entry and sized for the table's limits rather than for this
    // flow, so a later update with more slots or interfaces fits without a new allocation.
    if (!record->allocated) {
        const zup_error_t made = nrm_rxflow_buffers_alloc(&record->flow, &record->buffers, flows->max_slots,
                                                          device->num_interfaces, device->num_rxchannels);
        if (made != ZUP_ERR_SUCCESS)
            return fail(device, made, texts.flow);
        record->allocated = 1;
    }
    // An existing record is cleared as well, so that fields the new reply leaves out do not keep
    // values from the previous one.
    nrm_rxflow_clear_config(&record->flow);
    nrm_rxflow_clear_status(&record->flow);
    record->flow.id = id;
    *out = record;
    return ZUP_ERR_SUCCESS;
}

// Needs a status block that is present and an interface count within the limits; the caller checks
// both before the call.
void readStatus(nr_rxflow* record, const crcp_204_rx_bundle* bundle, const ngcp_packet* packet, uint16_t interfaces)
{
    nrm_rxflow& flow = record->flow;
    const crcp_rx_bundle_status_block* status = crcp_rx_bundle_status(bundle, packet);
    // One bit per interface, the lowest for interface 0: a value of 2 marks interface 0 as not
    // receiving and interface 1 as receiving.
    const uint16_t receiving = crcp_rx_bundle_status_receiving(status);
    for (uint16_t i = 0; i < interfaces; ++i)
        flow.interfaces[i]->status = (receiving >> i) & 1;
    flow.latency_ns = crcp_rx_bundle_status_latency_ns(status);
    flow.status = static_cast<uint8_t>(crcp_rx_bundle_status_subscription(status));
    const uint16_t flowClass = crcp_rx_bundle_status_flow_class(status);
    // Reset first, because the branches below do not cover every class: a class 3 without readable
    // AES67 details, or an unknown class, keeps these defaults.
    flow.aes67 = nrm_rxflow_aes67{};
    crcp_aes67_flow_info info{};
    // The class in the reply is renumbered for the model: 0 and 1 become 1, and 3 becomes 2 once
    // its AES67 details could be read. The rest of this code tests for the model value 2, not for
    // 3.
    if (flowClass == 0 || flowClass == 1) {
        flow.aes67.flow_class = 1;
    } else if (flowClass == 3 && crcp_rx_bundle_status_aes67(status, packet, &info)) {
        flow.aes67.flow_class = 2;
        flow.aes67.media_clock_offset = info.media_clock_offset;
        flow.aes67.session_id = info.session_id;
        flow.aes67.transmitter_address = info.origin;
    }
}

} // namespace

nr_rxflows* nr_rxflows_new(nr_device* device, nr_handles* handles, uint16_t max_slots)
{
    auto* flows = static_cast<nr_rxflows*>(std::calloc(1, sizeof(nr_rxflows)));
    if (!flows)
        return nullptr;
    flows->device = device;
    // The handle kind and the entry size tie the table to nr_rxflow; recordAt and nr_rxflow_record
    // rely on them for their casts.
    nr_flow_table_init(&flows->table, handles, NR_HANDLE_KIND_RXFLOW, sizeof(nr_rxflow));
    flows->max_slots = max_slots;
    return flows;
}

// Accepts NULL. The loop runs to the capacity, not the count, because entries beyond the count can
// still own buffers; the allocated mark tells which do. The buffers go before the table, since the
// pointers to them are kept in the table's own storage.
void nr_rxflows_delete(nr_rxflows* flows)
{
    if (!flows)
        return;
    for (uint16_t i = 0; i < flows->table.capacity; ++i)
        if (recordAt(flows, i)->allocated)
            nrm_rxflow_buffers_delete(&recordAt(flows, i)->buffers);
    nr_flow_table_free(&flows->table);
    std::free(flows);
}

void nr_rxflows_clear(nr_rxflows* flows)
{
    if (!flows)
        return;
    nr_device* device = flows->device;
    for (uint16_t i = 0; i < flows->table.count; ++i) {
        const nrm_rxflow& flow = recordAt(flows, i)->flow;
        // Only AES67 flows, model class 2, need their channels marked; for other flows the records
        // are dropped without touching a channel.
        if (flow.aes67.flow_class != 2)
            continue;
        // Channel ids start at 1, so the range includes num_rxchannels itself. Each of the
        // device's channels is tested against the slots of the flow.
        for (uint16_t c = 1; c <= device->num_rxchannels; ++c)
            if (feeds(flow, c))
                nr_rxchannel_set_flowsub_schedule_remove(nr_device_rxchannel_with_id(device, c), 1);
    }
    // Comes last because the loop above still reads the slots of the records that are given up
    // here.
    nr_flow_table_clear(&flows->table);
}

uint16_t nr_rxflows_num_flows(const nr_rxflows* flows)
{
    return flows ? flows->table.count : 0;
}

// A linear search by flow id. With NULL flows the loop does not start and the result is NULL. The
// record is returned directly, without taking a handle for it.
nr_rxflow* nr_rxflows_record_with_id(const nr_rxflows* flows, uint16_t id)
{
    for (uint16_t i = 0; flows && i < flows->table.count; ++i)
        if (recordAt(flows, i)->flow.id == id)
            return recordAt(flows, i);
    return nullptr;
}

// The index and the handle pointer are not checked here but left to nr_flow_table_lend.
zup_error_t nr_rxflows_flow_at_index(nr_rxflows* flows, uint16_t index, nr_handle** handle)
{
    if (!flows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_flow_table_lend(&flows->table, index, handle);
}

zup_error_t nr_rxflows_flow_with_id(nr_rxflows* flows, uint16_t id, nr_handle** handle)
{
    if (!flows || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    // Searches by itself instead of calling nr_rxflows_record_with_id, because lending needs the
    // index and not the record.
    for (uint16_t i = 0; i < flows->table.count; ++i)
        if (recordAt(flows, i)->flow.id == id)
            return nr_flow_table_lend(&flows->table, i, handle);
    return ZUP_ERR_NOTFOUND;
}

zup_error_t nr_rxflows_flow_with_channel(nr_rxflows* flows, const nr_rxchannel* channel, nr_handle** handle)
{
    if (!flows || !channel || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    const int index = indexWithChannel(flows, channel);
    if (index < 0)
        return ZUP_ERR_NOTFOUND;
    return nr_flow_table_lend(&flows->table, static_cast<uint16_t>(index), handle);
}

uint32_t nr_rxflows_latency_us_for_channel(const nr_rxflows* flows, const nr_rxchannel* channel)
{
    const int index = indexWithChannel(flows, channel);
    // Whole microseconds, rounded down: 1999 ns gives 1 and 999 ns gives 0. A result of 0 can
    // therefore also mean a very short latency, not just that no flow feeds the channel.
    return index < 0 ? 0 : recordAt(flows, static_cast<uint16_t>(index))->flow.latency_ns / 1000;
}

// Everything that can fail comes before the record is filled. Once findOrMake has succeeded there
// is no error exit, so a counted record is never left half written.
zup_error_t nr_rxflows_add_flow_internal(nr_rxflows* flows, const crcp_204_rx_bundle* bundle, const ngcp_packet* packet)
{
    if (!flows || !bundle || !packet)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device* device = flows->device;
    const uint16_t slots = crcp_204_rx_bundle_nchan(bundle);
    const uint16_t interfaces = crcp_204_rx_bundle_naddr(bundle);
    zup_error_t result = checkLimits(flows, slots, interfaces, kBundleTexts);
    const bool versioned = nr_device_get_request_version(device) >= 0x2600;
    // From this version on, readStatus needs the block, so its absence is found before any record
    // is cleared. Unlike a count beyond the limits, this failure does not put the device into
    // ERROR.
    if (result == ZUP_ERR_SUCCESS && versioned && !crcp_rx_bundle_status(bundle, packet))
        result = ZUP_ERR_INVALIDDATA;
    nr_rxflow* record = nullptr;
    bool added = false;
    if (result == ZUP_ERR_SUCCESS)
        result = findOrMake(flows, crcp_204_rx_bundle_id(bundle), kBundleTexts, &record, &added);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nrm_rxflow& flow = record->flow;
    flow.num_slots = slots;
    flow.num_interfaces = interfaces;
    // Stays at its initial values when the bundle names no format, and these then become the
    // flow's sample rate and encoding.
    orvik_formats formats{};
    if (const crcp_channel_format* format = crcp_204_rx_bundle_format(bundle))
        nr_read_crcp_channel_formats(format, &formats);
    flow.format.samplerate = formats.samplerate;
    flow.format.encoding = formats.native;
    const uint16_t flags = crcp_204_rx_bundle_flags(bundle);
    // Moves two bits of the reply to their places in the model: 0x002 becomes 0x1 and 0x200
    // becomes 0x2, so flags of 0x202 give 3. Other bits are not carried over here.
    flow.config_flags = static_cast<uint16_t>(((flags & 0x002) ? NR_RXFLOW_CONFIG_PERSISTENT : 0) |
                                              ((flags & 0x200) ? NR_RXFLOW_CONFIG_FLOW_SUB : 0));
    if (versioned) {
        // The test is inverted: a set bit 0x001 gives no manual flags, a clear one gives 0x780.
        // The non-zero value also leads to the change notice at the end.
        flow.manual_flags = (flags & 0x001) ? 0 : 0x780;
        // Must run before the slots are read, because the loop over them depends on the flow class
        // set here.
        readStatus(record, bundle, packet, interfaces);
    }
    // The map width counts words of 16 channels. A width of 2 covers 32 channels: a device with 24
    // is read up to channel 24, one with 64 up to channel 32. This keeps the reading inside the
    // map and the ids inside the device's channels.
    const uint16_t width = crcp_204_rx_bundle_map_width(bundle);
    const uint16_t mapped =
        width * 16u < device->num_rxchannels ? static_cast<uint16_t>(width * 16u) : device->num_rxchannels;
    for (uint16_t slot = 0; slot < slots; ++slot) {
        // A slot without a map stays without channels, and the flow is still added.
        const uint8_t* map = crcp_204_rx_bundle_chan_map(bundle, packet, slot);
        for (uint16_t c = 1; map && c <= mapped; ++c) {
            if (!crcp_rx_channel_map_has_chan(map, c))
                continue;
            // The slot set is filled for each flow class, but only AES67 flows also write the slot
            // back to the channel. The number stored there starts at 1, so slot index 0 is kept as
            // 1. If several slots feed one channel, the last one stays.
            nrm_idset_add(flow.slots[slot], c);
            if (flow.aes67.flow_class == 2)
                nr_rxchannel_set_flow_slot_id(nr_device_rxchannel_with_id(device, c), static_cast<uint16_t>(slot + 1));
        }
    }
    // An address that is absent or not IPv4 is stored as a null address. The interface still
    // counts, and nr_rxflow_is_multicast reports NODATA if it is the first one.
    for (uint16_t i = 0; i < interfaces; ++i) {
        const crcp_sockaddr* address = crcp_204_rx_bundle_addr(bundle, packet, i);
        if (address && crcp_sockaddr_family(address) == CRCP_SOCKADDR_FAMILY_INET)
            zup_sockaddr_init_inet(&flow.interfaces[i]->address, crcp_sockaddr_inaddr_raw(address),
                                   crcp_sockaddr_port(address));
        else
            zup_sockaddr_init_null(&flow.interfaces[i]->address);
    }
    // Counting the new record makes it visible to the lookups, so this waits until its slots and
    // addresses are filled in.
    if (added)
        ++flows->table.count;
    if (flow.manual_flags)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXCHANNELS);
    return ZUP_ERR_SUCCESS;
}

// Takes the same route as a bundle, with limits, record, contents and then the count, but copies
// from a flow that has already been read. The output is written on success only and points into
// the table, without a handle being taken.
zup_error_t nr_rxflows_add_template_internal(nr_rxflows* flows, const nrm_rxflow* templ, nr_rxflow** out)
{
    if (!flows || !templ || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_error_t result = checkLimits(flows, templ->num_slots, templ->num_interfaces, kTemplateTexts);
    nr_rxflow* record = nullptr;
    bool added = false;
    if (result == ZUP_ERR_SUCCESS)
        result = findOrMake(flows, templ->id, kTemplateTexts, &record, &added);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nrm_rxflow_copy_config(&record->flow, templ, nullptr);
    nrm_rxflow_copy_status(&record->flow, templ, nullptr);
    // Written again after the copies, so the record is found under the template's id whatever they
    // do to that field.
    record->flow.id = templ->id;
    if (added)
        ++flows->table.count;
    *out = record;
    return ZUP_ERR_SUCCESS;
}

// ---- Accessors -----------------------------------------------------------------------------------

const nr_rxflow* nr_rxflow_record(const nr_handle* handle)
{
    // Passing the kind keeps a handle to some other kind of record from being read as a receive
    // flow.
    return static_cast<const nr_rxflow*>(nr_flow_table_record(handle, NR_HANDLE_KIND_RXFLOW));
}

// Opens an accessor: it declares record and flow in the function's own scope and returns early on
// a bad handle. It therefore fits only functions that return zup_error_t, once each, before flow
// is used.
#define NR_RXFLOW_RECORD(handle)                                                                                       \
    const nr_rxflow* record = nr_rxflow_record(handle);                                                                \
    if (!record)                                                                                                       \
        return NR_RESULT_INVALID_HANDLE;                                                                               \
    const nrm_rxflow& flow = record->flow

namespace {

// Lets callers pass NULL for results they don't want. Both arguments must yield the same type T,
// which is why callers write 0u, uint64_t{0} or a cast instead of a plain 0.
template <typename T>
void put(T* out, T value)
{
    if (out)
        *out = value;
}

// Returns the record's own text and no copy, so a later refresh of the flow can change what the
// caller holds.
const char* textOrNull(const char* text)
{
    return text[0] ? text : nullptr;
}

} // namespace

zup_error_t nr_rxflow_get_id(const nr_handle* handle, uint16_t* id)
{
    NR_RXFLOW_RECORD(handle);
    put(id, flow.id);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_name(const nr_handle* handle, const char** name)
{
    NR_RXFLOW_RECORD(handle);
    put(name, textOrNull(flow.name));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_is_manual(const nr_handle* handle, int* manual)
{
    NR_RXFLOW_RECORD(handle);
    // Manual, multicast template and unicast template are values of one mode, so at most one of
    // the three queries answers 1 for a given flow.
    put(manual, nrm_rxflow_get_mode(&flow) == NRM_RXFLOW_MODE_MANUAL ? 1 : 0);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_is_persistent(const nr_handle* handle, int* persistent)
{
    NR_RXFLOW_RECORD(handle);
    put(persistent, (flow.config_flags & NR_RXFLOW_CONFIG_PERSISTENT) ? 1 : 0);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_is_multicast_template(const nr_handle* handle, int* is_template)
{
    NR_RXFLOW_RECORD(handle);
    put(is_template, nrm_rxflow_get_mode(&flow) == NRM_RXFLOW_MODE_STATIC_TEMPLATE ? 1 : 0);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_is_unicast_template(const nr_handle* handle, int* is_template)
{
    NR_RXFLOW_RECORD(handle);
    put(is_template, nrm_rxflow_get_mode(&flow) == NRM_RXFLOW_MODE_DYNAMIC_TEMPLATE ? 1 : 0);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_is_multicast(const nr_handle* handle, int* multicast)
{
    NR_RXFLOW_RECORD(handle);
    // The first interface decides for the whole flow. On NODATA the output is left untouched.
    if (flow.num_interfaces == 0 || !flow.interfaces || zup_sockaddr_is_null(&flow.interfaces[0]->address))
        return ZUP_ERR_NODATA;
    put(multicast, zup_sockaddr_is_multicast(&flow.interfaces[0]->address) ? 1 : 0);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_format(const nr_handle* handle, uint32_t* samplerate, uint16_t* encoding)
{
    NR_RXFLOW_RECORD(handle);
    put(samplerate, flow.format.samplerate);
    put(encoding, flow.format.encoding);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_tx_device_name(const nr_handle* handle, const char** name)
{
    NR_RXFLOW_RECORD(handle);
    put(name, textOrNull(flow.tx_device));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_tx_flow_name(const nr_handle* handle, const char** name)
{
    NR_RXFLOW_RECORD(handle);
    put(name, textOrNull(flow.tx_flow));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_latency_us(const nr_handle* handle, uint32_t* latency_us)
{
    NR_RXFLOW_RECORD(handle);
    put(latency_us, flow.latency_ns / 1000);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_flow_class(const nr_handle* handle, uint16_t* flow_class)
{
    NR_RXFLOW_RECORD(handle);
    // This is the model's class, so a flow that came as class 3 with its AES67 details reads as 2.
    put(flow_class, flow.aes67.flow_class);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_connections_active(const nr_handle* handle, uint16_t* bits)
{
    NR_RXFLOW_RECORD(handle);
    // Below this version a bundle's status is not read, so the interface states would carry no
    // information.
    if (nr_device_get_request_version(record->device) < 0x2600)
        return ZUP_ERR_VERSION;
    uint16_t active = 0;
    // Interface i sets bit i: interfaces 0 and 1 connected give 3, interface 1 alone gives 2. The
    // result has 16 bits, which caps the loop.
    for (uint16_t i = 0; i < flow.num_interfaces && i < 16; ++i)
        if (flow.interfaces[i]->status == 1)
            active = static_cast<uint16_t>(active | (1u << i));
    put(bits, active);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_num_slots(const nr_handle* handle, uint16_t* count)
{
    NR_RXFLOW_RECORD(handle);
    put(count, flow.num_slots);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_num_slot_channels(const nr_handle* handle, uint16_t slot, uint16_t* count)
{
    NR_RXFLOW_RECORD(handle);
    if (slot >= flow.num_slots || slot >= flow.slot_capacity)
        return ZUP_ERR_INVALIDPARAMETER;
    put(count, nrm_idset_count(flow.slots[slot]));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_slot_channel_at_index(const nr_handle* handle, uint16_t slot, uint16_t index,
                                            nr_rxchannel** channel)
{
    NR_RXFLOW_RECORD(handle);
    // The slot tests come first, so the set is looked at only when the slot exists. The index
    // counts the members of that set and is not a channel id; the member found is the id handed to
    // the device.
    if (slot >= flow.num_slots || slot >= flow.slot_capacity || index >= nrm_idset_count(flow.slots[slot]))
        return ZUP_ERR_INVALIDPARAMETER;
    put(channel, nr_device_rxchannel_with_id(record->device, nrm_idset_get_nth_element(flow.slots[slot], index)));
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_num_interfaces(const nr_handle* handle, uint16_t* count)
{
    NR_RXFLOW_RECORD(handle);
    put(count, flow.num_interfaces);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_address_at_index(const nr_handle* handle, uint16_t index, nr_rxflow_address* address)
{
    NR_RXFLOW_RECORD(handle);
    if (index >= flow.num_interfaces)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_sockaddr& entry = flow.interfaces[index]->address;
    // An address that is not IPv4, including a null one, is reported as address 0 and port 0 with
    // success.
    const bool inet = zup_sockaddr_family(&entry) == AF_INET;
    put(address, nr_rxflow_address{inet ? zup_sockaddr_host_inet(&entry) : 0u,
                                   static_cast<uint16_t>(inet ? zup_sockaddr_port(&entry) : 0)});
    return ZUP_ERR_SUCCESS;
}

namespace {

// The entry of this flow on that interface in the device's error arrays.
zup_error_t errorEntry(const nr_rxflow* record, uint16_t interface_index, size_t* entry)
{
    // The arrays hold one run of max_rxflows entries per interface, and flow ids start at 1. With
    // 32 flows, flow 5 on interface 1 is entry 1 * 32 + 5 - 1 = 36.
    const nr_device* device = record->device;
    if (interface_index >= record->flow.num_interfaces)
        return ZUP_ERR_INVALIDPARAMETER;
    // The flow has this interface, but the device's arrays have no entry for it or for this id, so
    // the answer is NODATA and not a parameter error.
    if (record->flow.id == 0 || record->flow.id > device->max_rxflows || interface_index >= device->num_interfaces)
        return ZUP_ERR_NODATA;
    *entry = size_t{interface_index} * device->max_rxflows + record->flow.id - 1u;
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t nr_rxflow_get_error_flags(const nr_handle* handle, uint16_t interface_index, uint16_t* flags,
                                      uint32_t* pair)
{
    NR_RXFLOW_RECORD(handle);
    (void)flow;
    size_t entry = 0;
    const zup_error_t result = errorEntry(record, interface_index, &entry);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    const uint16_t* values = nullptr;
    const uint32_t* stored = nullptr;
    if (nr_device_get_rxflow_error_flags(record->device, &values, &stored) != ZUP_ERR_SUCCESS || !values)
        return ZUP_ERR_NODATA;
    put(flags, values[entry]);
    // The pair belongs to the whole array, not to this flow. It may be absent even when the flags
    // exist, and then the caller's two entries stay as they were.
    if (pair && stored) {
        pair[0] = stored[0];
        pair[1] = stored[1];
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_error_field_uint32(const nr_handle* handle, uint16_t interface_index, uint32_t field,
                                             uint32_t* value, uint32_t* pair)
{
    NR_RXFLOW_RECORD(handle);
    (void)flow;
    if (field >= NR_DEVICE_ERROR_FIELDS)
        return ZUP_ERR_INVALIDPARAMETER;
    size_t entry = 0;
    const zup_error_t result = errorEntry(record, interface_index, &entry);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    const uint32_t* values = nullptr;
    // Here the device fills a local pair, where the flags query gets a pointer to it. The caller's
    // entries are written only after the whole query has succeeded.
    uint32_t stored[2] = {};
    if (nr_device_get_rxflow_error_fields(record->device, field, &values, stored) != ZUP_ERR_SUCCESS || !values)
        return ZUP_ERR_NODATA;
    put(value, values[entry]);
    if (pair) {
        pair[0] = stored[0];
        pair[1] = stored[1];
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_aes67_media_clock_offset(const nr_handle* handle, uint32_t* offset)
{
    NR_RXFLOW_RECORD(handle);
    // Flows of another class give 0 with success, as do the session id and origin queries below. A
    // caller has to ask for the flow class to tell this from a real 0.
    put(offset, flow.aes67.flow_class == 2 ? flow.aes67.media_clock_offset : 0u);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_aes67_sdp_session_id(const nr_handle* handle, uint64_t* session_id)
{
    NR_RXFLOW_RECORD(handle);
    put(session_id, flow.aes67.flow_class == 2 ? flow.aes67.session_id : uint64_t{0});
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_get_aes67_sdp_origin_addr(const nr_handle* handle, uint32_t* address)
{
    NR_RXFLOW_RECORD(handle);
    put(address, flow.aes67.flow_class == 2 ? flow.aes67.transmitter_address : 0u);
    return ZUP_ERR_SUCCESS;
}

#undef NR_RXFLOW_RECORD

zup_error_t nr_rxflow_release(nr_handle** handle)
{
    return nr_flow_table_release(handle);
}
