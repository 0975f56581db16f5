// Per-flow receive error statistics: the error flags (opcode 0x4000) and the five error fields
// (0x4010 to 0x4013, 0x4020), each read into the arrays the capability query made.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/src/nr_device_errors.h"
#include "routing/src/nr_device_private.h"

namespace {

// Field i's opcode and change bit (fields 2 and 3 swap against their opcodes).
const uint16_t kFieldOpcodes[NR_DEVICE_ERROR_FIELDS] = {0x4010, 0x4011, 0x4013, 0x4012, 0x4020};
// Entry i must describe the same field as kFieldOpcodes[i], because the reply handler finds an
// index by opcode and then uses it here. Opcode 0x4013 sits at index 2, so its reply raises the
// out-of-order change.
const uint32_t kFieldChanges[NR_DEVICE_ERROR_FIELDS] = {
    NR_DEVICE_CHANGE_RXFLOW_EARLY_PACKETS, NR_DEVICE_CHANGE_RXFLOW_LATE_PACKETS,
    NR_DEVICE_CHANGE_RXFLOW_OUT_OF_ORDER_PACKETS, NR_DEVICE_CHANGE_RXFLOW_DROPPED_PACKETS,
    NR_DEVICE_CHANGE_RXFLOW_MAX_LATENCY};

// The argument is the address of the caller's flag parameter, so it is valid only while the update
// call runs. A zero from the init call becomes false, which cancels the request.
bool buildQuery(ngcp_packet_buf* buf, const void* argument)
{
    return crcp_rx_bundles_error_query_init(buf, *static_cast<const uint16_t*>(argument)) != 0;
}

// The data block of an error reply: u16 1 at 14, the flow and interface counts at 16 and 18, and
// at 10 the offset of count x width bytes lying wholly inside the reply.
const uint8_t* dataBlock(const nr_device* device, const ngcp_packet* reply, size_t width, size_t* count)
{
    *count = static_cast<size_t>(device->max_rxflows) * device->num_interfaces;
    // The size must be at least 28 because both handlers later read a pair of u32 values at 20 and
    // 24, the second ending at byte 28. Counts that differ from the device's would not fit the
    // arrays it holds.
    if (crcp_packet_u16(reply, 14) != 1 || crcp_packet_u16(reply, 16) != device->max_rxflows ||
        crcp_packet_u16(reply, 18) != device->num_interfaces || ngcp_size(reply) < 28)
        return nullptr;
    // The offset comes from the reply, so it is checked before it is used as a pointer.
    const size_t at = crcp_packet_u16(reply, 10);
    // The test at > size has to come before the subtraction, which would otherwise wrap around.
    // With 64 flows, 2 interfaces and width 2 the block needs 256 bytes: in a 300-byte reply an
    // offset of 44 just leaves room for it, and 45 is refused.
    if (at < NGCP_HEAD_SIZE || at > ngcp_size(reply) || ngcp_size(reply) - at < *count * width)
        return nullptr;
    return ngcp_bytes(reply) + at;
}

} // namespace

zup_error_t nr_device_update_rxflow_error_flags(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                uint16_t flag)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    if (device->state != NR_DEVICE_STATE_ACTIVE)
        return ZUP_ERR_INVALIDSTATE;
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_RX_FLOW_ERROR_FLAGS, 0, buildQuery, &flag);
}

zup_error_t nr_device_update_rxflow_error_fields(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                 uint32_t field, uint16_t flag)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    if (device->state != NR_DEVICE_STATE_ACTIVE)
        return ZUP_ERR_INVALIDSTATE;
    // This bounds the index into kFieldOpcodes. The state is tested first, so a bad field on an
    // inactive device gives INVALIDSTATE.
    if (field >= NR_DEVICE_ERROR_FIELDS)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_device_send_request(device, callback, id, kFieldOpcodes[field], 0, buildQuery, &flag);
}

uint16_t nr_device_available_rxflow_error_flags(const nr_device* device)
{
    return device->rxflow_error_flags_available;
}

uint16_t nr_device_available_rxflow_error_fields(const nr_device* device)
{
    return device->rxflow_error_fields_available;
}

uint32_t nr_device_rxflow_error_subsecond_range(const nr_device* device)
{
    return device->rxflow_error_subsecond_range;
}

// Lends pointers into the device's own storage instead of copying. The next error flags reply
// overwrites the same array in place, so a caller that needs a stable snapshot must copy it.
// Either output may be null.
zup_error_t nr_device_get_rxflow_error_flags(const nr_device* device, const uint16_t** values, const uint32_t** pair)
{
    if (!device->rxflow_error_flags)
        return ZUP_ERR_NOTSUPPORTED;
    if (values)
        *values = device->rxflow_error_flags;
    if (pair)
        *pair = device->rxflow_error_flags_pair;
    return ZUP_ERR_SUCCESS;
}

// The values are lent from the device while the pair is copied out. After a later reply the lent
// array shows new values, but the caller's pair still holds the old ones.
zup_error_t nr_device_get_rxflow_error_fields(const nr_device* device, uint32_t field, const uint32_t** values,
                                              uint32_t pair[2])
{
    if (field >= NR_DEVICE_ERROR_FIELDS)
        return ZUP_ERR_INVALIDPARAMETER;
    const nr_device_error_field& stored = device->rxflow_error_fields[field];
    if (!stored.values)
        return ZUP_ERR_NOTSUPPORTED;
    if (values)
        *values = stored.values;
    if (pair) {
        pair[0] = stored.first;
        pair[1] = stored.second;
    }
    return ZUP_ERR_SUCCESS;
}

void nr_device_handle_error_flags(const nr_device_response* response)
{
    nr_device* device = response->device;
    // With no array there is nowhere to store the values, so the reply is dropped and the request
    // still ends with success.
    if (!device->rxflow_error_flags) {
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    size_t count = 0;
    const uint8_t* data = dataBlock(device, response->reply, 2, &count);
    // The whole block is checked before the first write, so a malformed reply leaves the stored
    // values and pair as they were.
    if (!data) {
        nr_device_complete(device, response->id, ZUP_ERR_INVALIDDATA);
        return;
    }
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        // The block's offset is not checked for alignment, so values are fetched through the byte
        // getter and not by casting the pointer.
        const uint16_t value = ngcp_get_u16(data + 2 * i);
        changed |= device->rxflow_error_flags[i] != value;
        device->rxflow_error_flags[i] = value;
    }
    // The pair is stored without being compared, so a reply in which only the pair differs raises
    // no change.
    device->rxflow_error_flags_pair[0] = crcp_packet_u32(response->reply, 20);
    device->rxflow_error_flags_pair[1] = crcp_packet_u32(response->reply, 24);
    if (changed)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_RXFLOW_ERROR_FLAGS);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

void nr_device_handle_error_field(const nr_device_response* response)
{
    nr_device* device = response->device;
    unsigned field = 0;
    // Turns the opcode back into a field index; an opcode not in the table ends the loop at
    // NR_DEVICE_ERROR_FIELDS.
    while (field < NR_DEVICE_ERROR_FIELDS && kFieldOpcodes[field] != response->opcode)
        ++field;
    // The index test must stay first, since it keeps the second test from reading past the end of
    // the field array.
    if (field == NR_DEVICE_ERROR_FIELDS || !device->rxflow_error_fields[field].values) {
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    nr_device_error_field& stored = device->rxflow_error_fields[field];
    size_t count = 0;
    const uint8_t* data = dataBlock(device, response->reply, 4, &count);
    if (!data) {
        nr_device_complete(device, response->id, ZUP_ERR_INVALIDDATA);
        return;
    }
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t value = ngcp_get_u32(data + 4 * i);
        changed |= stored.values[i] != value;
        stored.values[i] = value;
    }
    stored.first = crcp_packet_u32(response->reply, 20);
    stored.second = crcp_packet_u32(response->reply, 24);
    // One change covers the whole array, however many values differ, and it is raised before the
    // request completes.
    if (changed)
        nr_device_fire_changes(device, kFieldChanges[field]);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}
