// The transmit flow table of a routing device and the accessors of its records through handles.
#include "routing/src/nr_txflow.h"

#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stores the transmit flows of a device in a generic flow table and lends them out through
// handles. A bundle record refreshes the flow with the same id or fills the first unused entry,
// which starts to count only once it is complete. Accessors turn a handle back into its record,
// return NR_RESULT_INVALID_HANDLE when there is none, and skip output pointers that are NULL. Each
// record owns its slot and address arrays, while the channels in the slots are only referenced.
nr_txflow* recordAt(const nr_txflows* flows, uint16_t index)
{
    return static_cast<nr_txflow*>(nr_flow_table_at(&flows->table, index));
}

// Growth step handed to nr_flow_table_make_room: an empty table gets 8 entries, then 16, then 32.
uint16_t nextCapacity(uint16_t capacity)
{
    return static_cast<uint16_t>(capacity > 3 ? capacity * 2 : 8);
}

// The destination must hold NR_DEVICE_NAME_SIZE bytes, because the whole buffer is copied and so
// replaces any longer old name. A NULL source or a name the copy function refuses becomes an empty
// string.
void copyName(char* destination, const char* source)
{
    char copy[NR_DEVICE_NAME_SIZE] = {};
    if (source && orvik_name_copy_with_options(copy, source, 0x2 | 0x4) != ZUP_ERR_SUCCESS)
        copy[0] = '\0';
    std::memcpy(destination, copy, sizeof copy);
}

void readStatus(nr_txflow* record, const crcp_204_tx_bundle* bundle, const ngcp_packet* packet)
{
    const uint8_t* status = crcp_tx_bundle_status(bundle, packet);
    if (!status) {
        // Without a status block the flow is named after its number, so id 7 becomes "7". The id
        // must therefore be stored before this function runs.
        std::snprintf(record->name, sizeof record->name, "%d", record->id);
        record->fpp = 0;
        record->dest_device[0] = '\0';
        record->dest_flow[0] = '\0';
        return;
    }
    copyName(record->name, crcp_tx_bundle_status_flow_label(status, packet));
    copyName(record->dest_device, crcp_tx_bundle_status_dest_router(status, packet));
    copyName(record->dest_flow, crcp_tx_bundle_status_dest_bundle(status, packet));
    record->latency_ns = crcp_tx_bundle_status_latency(status);
    record->fpp = crcp_tx_bundle_status_fpp(status);
    const uint16_t flowClass = crcp_tx_bundle_status_flow_class(status);
    // Cleared first, so that the values stay zero when the flow is of another class or its AES67
    // data cannot be read.
    record->aes67_session_id = 0;
    record->aes67_origin = 0;
    record->aes67_media_clock_offset = 0;
    // The class is renumbered for storage: 3 becomes 2, 1 stays 1, and everything else, such as 2,
    // becomes 0. The AES67 getters test for the stored 2, not for the received 3.
    if (flowClass == 3) {
        record->flow_class = 2;
        crcp_aes67_flow_info info{};
        if (crcp_tx_bundle_status_aes67(status, packet, &info)) {
            record->aes67_session_id = info.session_id;
            record->aes67_origin = info.origin;
            record->aes67_media_clock_offset = info.media_clock_offset;
        }
    } else {
        record->flow_class = flowClass == 1 ? 1 : 0;
    }
}

} // namespace

const nr_txflow* nr_txflow_record(const nr_handle* handle)
{
    return static_cast<const nr_txflow*>(nr_flow_table_record(handle, NR_HANDLE_KIND_TXFLOW));
}

nr_txflows* nr_txflows_new(nr_device* device, nr_handles* handles, uint16_t max_slots)
{
    auto* flows = static_cast<nr_txflows*>(std::calloc(1, sizeof(nr_txflows)));
    if (!flows)
        return nullptr;
    flows->device = device;
    // The table keeps untyped elements of this size, which is what makes the cast in recordAt
    // valid.
    nr_flow_table_init(&flows->table, handles, NR_HANDLE_KIND_TXFLOW, sizeof(nr_txflow));
    // Both the limit for a flow's channel count and the length of each slot array, so it must not
    // change once records exist.
    flows->max_slots = max_slots;
    return flows;
}

void nr_txflows_delete(nr_txflows* flows)
{
    if (!flows)
        return;
    // Runs over the capacity, not the count: an add that failed halfway can leave a slot array in
    // an entry beyond the count. It has to finish before the table is freed, since the array
    // pointers are stored in the table.
    for (uint16_t i = 0; i < flows->table.capacity; ++i) {
        std::free(recordAt(flows, i)->slots);
        std::free(recordAt(flows, i)->addresses);
    }
    nr_flow_table_free(&flows->table);
    std::free(flows);
}

void nr_txflows_clear(nr_txflows* flows)
{
    if (flows)
        nr_flow_table_clear(&flows->table);
}

uint16_t nr_txflows_num_flows(const nr_txflows* flows)
{
    return flows ? flows->table.count : 0;
}

zup_error_t nr_txflows_flow_at_index(nr_txflows* flows, uint16_t index, nr_handle** handle)
{
    if (!flows)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_flow_table_lend(&flows->table, index, handle);
}

zup_error_t nr_txflows_flow_with_id(nr_txflows* flows, uint16_t id, nr_handle** handle)
{
    if (!flows || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    // At most one record matches, because adding a flow reuses the entry with the same id. The
    // search yields an index, which is what lending needs.
    for (uint16_t i = 0; i < flows->table.count; ++i) {
        if (recordAt(flows, i)->id == id)
            return nr_flow_table_lend(&flows->table, i, handle);
    }
    return ZUP_ERR_NOTFOUND;
}

// Adds or refreshes one flow; flows and bundle must not be NULL. Too many channels or a table that
// cannot grow also puts the device in the error state, while a failed slot or address allocation
// is reported only by the return value.
zup_error_t nr_txflows_add_flow_internal(nr_txflows* flows, const crcp_204_tx_bundle* bundle, const ngcp_packet* packet)
{
    nr_device* device = flows->device;
    const uint16_t id = crcp_204_tx_bundle_id(bundle);
    const uint16_t channels = crcp_204_tx_bundle_nchan(bundle);
    // Checked before anything is written, because the slot arrays have max_slots entries: with a
    // maximum of 4, a fifth channel would be stored past the end.
    if (channels > flows->max_slots) {
        nr_device_set_state(device, NR_DEVICE_STATE_ERROR, NR_RESULT_CAPABILITIES_CHANGED,
                            "AddTxFlow: NumSlots > MaxSlots");
        return NR_RESULT_CAPABILITIES_CHANGED;
    }
    nr_txflow* record = nullptr;
    for (uint16_t i = 0; i < flows->table.count && !record; ++i)
        if (recordAt(flows, i)->id == id)
            record = recordAt(flows, i);
    const bool added = record == nullptr;
    if (added) {
        if (nr_flow_table_make_room(&flows->table, nextCapacity) != ZUP_ERR_SUCCESS) {
            nr_device_set_state(device, NR_DEVICE_STATE_ERROR, ZUP_ERR_NOMEMORY, "AddTxFlow: No Memory");
            return ZUP_ERR_NOMEMORY;
        }
        // The entry at index count is the first unused one and can be used only after room was
        // made. Its slots and addresses are not reset here, because arrays left from earlier use
        // are taken over below.
        record = recordAt(flows, flows->table.count);
        record->device = device;
        record->handle = nullptr;
        record->id = id;
    }
    record->flags = crcp_204_tx_bundle_flags(bundle);
    const crcp_channel_format* format = crcp_204_tx_bundle_format(bundle);
    // A bundle without a format stores the rate and encoding of an empty orvik_formats, replacing
    // those of an earlier record.
    orvik_formats formats{};
    if (format)
        nr_read_crcp_channel_formats(format, &formats);
    record->samplerate = formats.samplerate;
    record->encoding = formats.native;
    // Status is read from version 0x2600 on; for lower versions the fields that readStatus fills
    // are not touched.
    if (nr_device_get_request_version(device) > 0x25FF)
        readStatus(record, bundle, packet);
    // Allocated once per entry at full length, so a later refresh with more channels needs no new
    // array. At least one element is requested because calloc may return NULL for zero elements,
    // which would look like a lack of memory.
    if (!record->slots && !(record->slots = static_cast<nr_txchannel**>(
                                std::calloc(flows->max_slots ? flows->max_slots : 1, sizeof(nr_txchannel*)))))
        return ZUP_ERR_NOMEMORY;
    record->num_slots = channels;
    for (uint16_t i = 0; i < channels; ++i)
        record->slots[i] = nr_device_txchannel_with_id(device, crcp_204_tx_bundle_chan_id(bundle, i));
    const uint16_t addresses = crcp_204_tx_bundle_naddr(bundle);
    if (addresses > record->num_addresses) {
        // The new list is allocated before the old one is freed, so a failure keeps the old list
        // and its count together. Growing from 1 to 2 addresses starts with two zeroed entries,
        // and the loop below fills them again from the bundle.
        auto* list = static_cast<nr_txflow_address*>(std::calloc(addresses, sizeof(nr_txflow_address)));
        if (!list)
            return ZUP_ERR_NOMEMORY;
        std::free(record->addresses);
        record->addresses = list;
        record->num_addresses = addresses;
    }
    for (uint16_t i = 0; i < addresses; ++i) {
        const crcp_sockaddr* address = crcp_204_tx_bundle_addr(bundle, packet, i);
        // An entry with no address or another family is not written, so in a new list it stays
        // zero.
        if (address && crcp_sockaddr_family(address) == 2) {
            record->addresses[i].address = crcp_sockaddr_inaddr_raw(address);
            record->addresses[i].port = crcp_sockaddr_port(address);
        }
    }
    // Raised last, so that lookups never see a flow whose setup failed; the next new flow then
    // takes the same entry.
    if (added)
        ++flows->table.count;
    return ZUP_ERR_SUCCESS;
}

// ---- Accessors -----------------------------------------------------------------------------------

#define NR_TXFLOW_RECORD(handle)                                                                                       \
    const nr_txflow* record = nr_txflow_record(handle);                                                                \
    if (!record)                                                                                                       \
    return NR_RESULT_INVALID_HANDLE

zup_error_t nr_txflow_get_id(const nr_handle* handle, uint16_t* id)
{
    NR_TXFLOW_RECORD(handle);
    if (id)
        *id = record->id;
    return ZUP_ERR_SUCCESS;
}

// Hands out a pointer into the record, not a copy. A refresh rewrites the name in place, so
// callers that keep it should copy it.
zup_error_t nr_txflow_get_name(const nr_handle* handle, const char** name)
{
    NR_TXFLOW_RECORD(handle);
    if (name)
        *name = record->name;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_is_manual(const nr_handle* handle, int* manual)
{
    NR_TXFLOW_RECORD(handle);
    // The bit has the opposite sense: flags 0x03 give manual 0 and, in the next accessor,
    // persistent 1.
    if (manual)
        *manual = (record->flags & 0x01) ? 0 : 1;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_is_persistent(const nr_handle* handle, int* persistent)
{
    NR_TXFLOW_RECORD(handle);
    if (persistent)
        *persistent = (record->flags & 0x02) ? 1 : 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_is_advertised(const nr_handle* handle, int* advertised)
{
    NR_TXFLOW_RECORD(handle);
    // Inverted as well: the flow counts as advertised while bit 0x10 is clear.
    if (advertised)
        *advertised = (record->flags & 0x10) ? 0 : 1;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_format(const nr_handle* handle, uint32_t* samplerate, uint16_t* encoding)
{
    NR_TXFLOW_RECORD(handle);
    if (samplerate)
        *samplerate = record->samplerate;
    if (encoding)
        *encoding = record->encoding;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_latency_us(const nr_handle* handle, uint32_t* latency_us)
{
    NR_TXFLOW_RECORD(handle);
    if (latency_us)
        *latency_us = record->latency_ns / 1000;
    // The division drops the remainder: 250999 ns gives 250, and anything below 1000 ns gives 0.
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_fpp(const nr_handle* handle, uint16_t* fpp)
{
    NR_TXFLOW_RECORD(handle);
    if (fpp)
        *fpp = record->fpp;
    return ZUP_ERR_SUCCESS;
}

// Either output may be NULL when only one name is wanted. Both point into the record, and are
// empty strings when the status block was missing.
zup_error_t nr_txflow_get_destination(const nr_handle* handle, const char** device_name, const char** flow_name)
{
    NR_TXFLOW_RECORD(handle);
    if (device_name)
        *device_name = record->dest_device;
    if (flow_name)
        *flow_name = record->dest_flow;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_num_slots(const nr_handle* handle, uint16_t* count)
{
    NR_TXFLOW_RECORD(handle);
    if (count)
        *count = record->num_slots;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_channel_at_slot(const nr_handle* handle, uint16_t slot, nr_txchannel** channel)
{
    NR_TXFLOW_RECORD(handle);
    // Checked even when no output is wanted: with two slots, 0 and 1 are valid and 2 is refused.
    if (slot >= record->num_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel)
        *channel = record->slots[slot];
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_num_interfaces(const nr_handle* handle, uint16_t* count)
{
    NR_TXFLOW_RECORD(handle);
    if (count)
        *count = record->num_addresses;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_address_at_index(const nr_handle* handle, uint16_t index, nr_txflow_address* address)
{
    NR_TXFLOW_RECORD(handle);
    if (index >= record->num_addresses)
        return ZUP_ERR_INVALIDPARAMETER;
    // Copies the structure, so unlike the names the result stays unchanged when the flow is
    // refreshed.
    if (address)
        *address = record->addresses[index];
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_flow_class(const nr_handle* handle, uint16_t* flow_class)
{
    NR_TXFLOW_RECORD(handle);
    if (flow_class)
        *flow_class = record->flow_class;
    return ZUP_ERR_SUCCESS;
}

// This and the two SDP getters succeed for every valid handle; a flow that is not of stored class
// 2 yields 0 instead of an error.
zup_error_t nr_txflow_get_aes67_media_clock_offset(const nr_handle* handle, uint32_t* offset)
{
    NR_TXFLOW_RECORD(handle);
    if (offset)
        *offset = record->flow_class == 2 ? record->aes67_media_clock_offset : 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_aes67_sdp_origin_addr(const nr_handle* handle, uint32_t* address)
{
    NR_TXFLOW_RECORD(handle);
    if (address)
        *address = record->flow_class == 2 ? record->aes67_origin : 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_get_aes67_sdp_session_id(const nr_handle* handle, uint64_t* session_id)
{
    NR_TXFLOW_RECORD(handle);
    if (session_id)
        *session_id = record->flow_class == 2 ? record->aes67_session_id : 0;
    return ZUP_ERR_SUCCESS;
}

#undef NR_TXFLOW_RECORD

// Gives back a handle obtained from nr_txflows_flow_at_index or nr_txflows_flow_with_id.
zup_error_t nr_txflow_release(nr_handle** handle)
{
    return nr_flow_table_release(handle);
}
