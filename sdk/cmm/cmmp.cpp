/*
 * Converts the conmon manager's records to and from the heap of an ngcp2 message. A record is an
 * array of 16-bit slots: small numbers sit in the slot itself, while strings, 32-bit ids, MAC
 * addresses and nested records lie elsewhere in the heap and the slot holds their offset. Writers
 * allocate the array first, then write the fields and put their offsets in. Info, options and
 * state are read back from offset 0, so each must be the first thing written to its message. Slot
 * numbers form the message format and must agree between each writer and its reader.
 */
#include "cmm/cmmp.h"

#include <cstdio>
#include <cstring>

namespace {

// Writing: the slot array first, its fields after it.
struct Slots {
    ngcp2_heap_array handle{};
    // Const because the handle itself stays the same; the value goes into the message heap it
    // refers to.
    void put(uint16_t i, uint16_t value) const { ngcp2_heap_array_put16(&handle, i, value); }
};

zup_error_t open_record(ngcp2_message* message, uint16_t slots, Slots* record)
{
    return ngcp2_heap_alloc_array16(message, slots, &record->handle);
}

// Reading: the stored slots of a record, the first `capacity` of them copied (the rest zero).
struct ReadSlots {
    uint16_t stored = 0;
    // Five slots suit the widest record, the state. read_record must not be given a larger
    // capacity, and a sixth slot in a record means enlarging this array.
    uint16_t value[5] = {};
};

zup_error_t read_record(const ngcp2_message* message, uint16_t offset, uint16_t capacity, ReadSlots* record)
{
    // Goes in as the room available and comes back as the stored slot count, which the readers
    // test to learn which fields are present.
    record->stored = capacity;
    zup_error_t error = ngcp2_heap_read_array16(message, offset, &record->stored, record->value);
    return error;
}

// A list of record offsets, read one by one by `read_one`.
template <typename Record, typename ReadOne>
zup_error_t read_list(const ngcp2_message* message, uint16_t offset, uint16_t* count, Record* records, ReadOne read_one)
{
    // count works both ways: the room in records on entry, the length of the stored list on
    // success. After an error it still holds the caller's value.
    if (!count)
        return ZUP_ERR_INVALIDPARAMETER;
    ngcp2_heap_const_array list{};
    zup_error_t error = ngcp2_heap_get_array16(message, offset, &list);
    if (error)
        return error;
    // Reads no more than the caller has room for, yet reports the full length afterwards. With
    // room for 2 and 3 stored, two records are filled and *count becomes 3, which is why callers
    // cut it back with counted.
    uint16_t wanted = *count < list.count16 ? *count : list.count16;
    for (uint16_t i = 0; i < wanted; ++i) {
        // A null records pointer turns the call into a query for the length.
        if (!records)
            break;
        error = read_one(message, ngcp2_heap_array_item16(&list, i), &records[i]);
        if (error)
            return error;
    }
    *count = list.count16;
    return ZUP_ERR_SUCCESS;
}

// Writes an array of n slots, then each record, putting the record's offset in its slot. An empty
// list is still written as an array of 0 slots, and its records pointer may be null. On failure
// *offset is not set, and what was already written stays in the message.
template <typename Record, typename WriteOne>
zup_error_t write_list(ngcp2_message* message, uint16_t n, const Record* records, uint16_t* offset, WriteOne write_one)
{
    if (!message || (n && !records))
        return ZUP_ERR_INVALIDPARAMETER;
    Slots list;
    zup_error_t error = open_record(message, n, &list);
    for (uint16_t i = 0; !error && i < n; ++i) {
        uint16_t at = 0;
        error = write_one(message, &records[i], &at);
        if (!error)
            list.put(i, at);
    }
    if (!error && offset)
        *offset = list.handle.offset;
    return error;
}

// Limits a count to the array behind it: counted(20, 16) gives 16, counted(3, 16) gives 3.
uint16_t counted(uint16_t count, uint16_t capacity)
{
    return count < capacity ? count : capacity;
}

} // namespace

// Slot 0 holds the offset of the name, slot 1 the offset of the id, slot 2 the lock flag itself.
zup_error_t cmmp_write_process(ngcp2_message* message, const cmm_process* process, uint16_t* offset)
{
    if (!message || !process)
        return ZUP_ERR_INVALIDPARAMETER;
    char name[CMM_PROCESS_NAME_SIZE];
    std::memcpy(name, process->name, sizeof name);
    // Ends the copy by force, so a name filling all 64 bytes is sent as its first 63 characters
    // instead of being read past its end.
    name[sizeof name - 1] = '\0';
    Slots record;
    zup_error_t error = open_record(message, 3, &record);
    uint16_t at = 0;
    if (!error)
        error = ngcp2_heap_write_str(message, name, &at);
    if (error)
        return error;
    record.put(0, at);
    // The id has 32 bits and does not fit a slot, so it is written to the heap and slot 1 gets its
    // offset.
    error = ngcp2_heap_write_uint32(message, process->id, &at);
    if (error)
        return error;
    record.put(1, at);
    // Reduced to 0 or 1 before it is stored: a value such as 0x10000 would turn into 0 if merely
    // cut to 16 bits.
    record.put(2, process->locking_configuration ? 1 : 0);
    if (offset)
        *offset = record.handle.offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_write_processes(ngcp2_message* message, uint16_t n, const cmm_process* processes, uint16_t* offset)
{
    return write_list(message, n, processes, offset, cmmp_write_process);
}

// Slot 0 holds the offset of the name, slot 1 the offset of the MAC address.
zup_error_t cmmp_write_interface(ngcp2_message* message, const cmm_interface* interface, uint16_t* offset)
{
    if (!message || !interface)
        return ZUP_ERR_INVALIDPARAMETER;
    wchar_t name[CMM_INTERFACE_NAME_SIZE];
    // The copy is sized in bytes, while the terminator below is placed by character index; the two
    // differ because wchar_t is wider than a byte.
    std::memcpy(name, interface->name, sizeof name);
    name[CMM_INTERFACE_NAME_SIZE - 1] = L'\0';
    Slots record;
    zup_error_t error = open_record(message, 2, &record);
    uint16_t at = 0;
    if (!error)
        error = ngcp2_heap_write_wcs32(message, name, &at);
    if (error)
        return error;
    record.put(0, at);
    // Written with a fixed size, so the reader has to ask for the same 6 bytes.
    error = ngcp2_heap_write_fixed_raw(message, CMM_MAC_ADDRESS_SIZE, interface->mac_address, &at);
    if (error)
        return error;
    record.put(1, at);
    if (offset)
        *offset = record.handle.offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_write_interfaces(ngcp2_message* message, uint16_t n, const cmm_interface* interfaces, uint16_t* offset)
{
    return write_list(message, n, interfaces, offset, cmmp_write_interface);
}

// The four values fit their slots directly, so this record refers to nothing else in the heap.
zup_error_t cmmp_write_info(ngcp2_message* message, const cmm_info* info)
{
    if (!message || !info)
        return ZUP_ERR_INVALIDPARAMETER;
    Slots record;
    zup_error_t error = open_record(message, 4, &record);
    if (error)
        return error;
    record.put(0, info->version.major);
    record.put(1, info->version.minor);
    record.put(2, info->version.bugfix);
    record.put(3, info->max_orvik_networks);
    return ZUP_ERR_SUCCESS;
}

// A record of one slot: the offset of an interface list.
static zup_error_t write_interface_list_record(ngcp2_message* message, uint16_t n, const cmm_interface* interfaces,
                                               uint16_t* offset)
{
    Slots record;
    // The one-slot record is allocated before the list it points to. For the options this puts the
    // record itself, not the list, at the start of the heap, where cmmp_read_options looks.
    zup_error_t error = open_record(message, 1, &record);
    uint16_t at = 0;
    if (!error)
        error = cmmp_write_interfaces(message, n, interfaces, &at);
    if (error)
        return error;
    record.put(0, at);
    if (offset)
        *offset = record.handle.offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_write_options(ngcp2_message* message, const cmm_options* options)
{
    if (!message || !options)
        return ZUP_ERR_INVALIDPARAMETER;
    return write_interface_list_record(message, counted(options->count, CMM_MAX_OPTIONS), options->interfaces, nullptr);
}

// version decides how many slots the peer gets: a two-interface configuration is sent with just
// its primary for 0x1000, and with both for 0x1001.
zup_error_t cmmp_write_config(ngcp2_message* message, const cmm_config* config, uint16_t* offset, uint16_t version)
{
    if (!message || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    // The first protocol version knew only a primary interface.
    uint16_t n = counted(config->count, version > 0x1000 ? CMM_MAX_CONFIG : 1);
    return write_interface_list_record(message, n, config->interfaces, offset);
}

zup_error_t cmmp_write_system_config(ngcp2_message* message, const cmm_system_config* system_config, uint16_t* offset)
{
    if (!message || !system_config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Checked before anything is allocated, so a flagged but missing configuration leaves the
    // message as it was.
    if ((system_config->valid & CMM_SYSTEM_CONFIG_VALID_CONFIG) && !system_config->config)
        return ZUP_ERR_INVALIDPARAMETER;
    Slots record;
    zup_error_t error = open_record(message, 3, &record);
    if (error)
        return error;
    record.put(0, system_config->valid);
    // Fields not flagged as valid are sent as 0. The configuration is written after this record,
    // so a real one has a nonzero offset and 0 can mean none.
    record.put(1, 0);
    record.put(2, 0);
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_CONFIG) {
        uint16_t at = 0;
        // Written for the current protocol version, as this function takes no version from its
        // caller, unlike cmmp_write_state.
        error = cmmp_write_config(message, system_config->config, &at, CMMP_VERSION);
        if (error)
            return error;
        record.put(1, at);
    }
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_LOCK) {
        uint16_t lock = system_config->lock ? 1 : 0;
        std::fprintf(stderr, "writing lock value %d\n", lock);
        record.put(2, lock);
    }
    if (offset)
        *offset = record.handle.offset;
    return ZUP_ERR_SUCCESS;
}

// Slots in order: status, device name, current configuration, pending configuration, process list.
// The last four are offsets.
zup_error_t cmmp_write_state(ngcp2_message* message, const cmm_state* state, uint16_t version)
{
    if (!message || !state)
        return ZUP_ERR_INVALIDPARAMETER;
    char name[CMM_DEVICE_NAME_SIZE];
    std::memcpy(name, state->orvik_device_name, sizeof name);
    name[sizeof name - 1] = '\0';
    Slots record;
    zup_error_t error = open_record(message, 5, &record);
    if (error)
        return error;
    record.put(0, state->system_status);
    // Stays 0 unless the status is Changing, which tells the reader that there is no pending
    // configuration. Offset 0 is free for this use because the state record itself lies there.
    record.put(3, 0);
    uint16_t at = 0;
    error = ngcp2_heap_write_str(message, name, &at);
    if (error)
        return error;
    record.put(1, at);
    error = cmmp_write_config(message, &state->current_config, &at, version);
    if (error)
        return error;
    record.put(2, at);
    if (state->system_status == CMM_SYSTEM_STATUS_CHANGING) {
        error = cmmp_write_config(message, &state->pending_config, &at, version);
        if (error)
            return error;
        record.put(3, at);
    }
    // The count is limited to 16 before the array is walked, so a larger num_processes does not
    // read past processes.
    error = cmmp_write_processes(message, counted(state->num_processes, CMM_MAX_PROCESSES), state->processes, &at);
    if (error)
        return error;
    record.put(4, at);
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_read_process(const ngcp2_message* message, uint16_t offset, cmm_process* process)
{
    if (!process)
        return ZUP_ERR_INVALIDPARAMETER;
    // Zeroed first because a shorter record is accepted: with two slots stored, the name and id
    // are read and the lock flag stays 0.
    std::memset(process, 0, sizeof *process);
    ReadSlots record;
    zup_error_t error = read_record(message, offset, 3, &record);
    if (error)
        return error;
    if (record.stored >= 1) {
        size_t size = sizeof process->name;
        error = ngcp2_heap_read_str(message, record.value[0], process->name, &size);
        if (error)
            return error;
    }
    if (record.stored >= 2) {
        error = ngcp2_heap_read_uint32(message, record.value[1], &process->id);
        if (error)
            return error;
    }
    if (record.stored >= 3)
        process->locking_configuration = record.value[2] != 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_read_interface(const ngcp2_message* message, uint16_t offset, cmm_interface* interface)
{
    if (!interface)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(interface, 0, sizeof *interface);
    ReadSlots record;
    zup_error_t error = read_record(message, offset, 2, &record);
    if (error)
        return error;
    if (record.stored >= 1) {
        // Counted in wide characters, unlike the process name's size, which is in bytes.
        size_t count = CMM_INTERFACE_NAME_SIZE;
        error = ngcp2_heap_read_wcs32(message, record.value[0], interface->name, &count);
        if (error)
            return error;
    }
    if (record.stored >= 2)
        return ngcp2_heap_read_fixed_raw(message, record.value[1], CMM_MAC_ADDRESS_SIZE, interface->mac_address);
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_read_processes(const ngcp2_message* message, uint16_t offset, uint16_t* count, cmm_process* processes)
{
    return read_list(message, offset, count, processes, cmmp_read_process);
}

zup_error_t cmmp_read_interfaces(const ngcp2_message* message, uint16_t offset, uint16_t* count,
                                 cmm_interface* interfaces)
{
    return read_list(message, offset, count, interfaces, cmmp_read_interface);
}

zup_error_t cmmp_read_info(const ngcp2_message* message, cmm_info* info)
{
    if (!info)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(info, 0, sizeof *info);
    ReadSlots record;
    zup_error_t error = read_record(message, 0, 4, &record);
    if (error)
        return error;
    // Info needs its four slots complete, whereas processes and interfaces may come with fewer.
    if (record.stored < 4)
        return ZUP_ERR_NODATA;
    // Major and minor travel in 16-bit slots but keep their low 8 bits here: 0x0102 becomes 2.
    info->version.major = static_cast<uint8_t>(record.value[0]);
    info->version.minor = static_cast<uint8_t>(record.value[1]);
    info->version.bugfix = record.value[2];
    info->max_orvik_networks = record.value[3];
    return ZUP_ERR_SUCCESS;
}

// The interface list a one-slot record points to, cut to capacity.
static zup_error_t read_interface_list_record(const ngcp2_message* message, uint16_t offset, uint16_t capacity,
                                              uint16_t* count, cmm_interface* interfaces)
{
    ReadSlots record;
    zup_error_t error = read_record(message, offset, 1, &record);
    if (error)
        return error;
    if (record.stored < 1)
        return ZUP_ERR_NODATA;
    // Set to the capacity on entry, then to the full length of the stored list. The caller's count
    // is written after success and cut to the capacity, so it never exceeds the entries filled; on
    // error it keeps the 0 from the caller's memset.
    uint16_t stored = capacity;
    error = cmmp_read_interfaces(message, record.value[0], &stored, interfaces);
    if (error)
        return error;
    *count = counted(stored, capacity);
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_read_options(const ngcp2_message* message, cmm_options* options)
{
    if (!options)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(options, 0, sizeof *options);
    return read_interface_list_record(message, 0, CMM_MAX_OPTIONS, &options->count, options->interfaces);
}

zup_error_t cmmp_read_config(const ngcp2_message* message, uint16_t offset, cmm_config* config)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(config, 0, sizeof *config);
    return read_interface_list_record(message, offset, CMM_MAX_CONFIG, &config->count, config->interfaces);
}

// config must point to the caller's storage on entry, since the configuration is read into it.
zup_error_t cmmp_read_system_config(const ngcp2_message* message, uint16_t offset, cmm_system_config* system_config)
{
    if (!system_config || !system_config->config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Cleared before the record is read, so an unreadable or short record leaves no field marked
    // as valid.
    system_config->valid = 0;
    std::memset(system_config->config, 0, sizeof *system_config->config);
    ReadSlots record;
    zup_error_t error = read_record(message, offset, 3, &record);
    if (error)
        return error;
    if (record.stored < 3)
        return ZUP_ERR_NODATA;
    system_config->valid = record.value[0];
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_CONFIG) {
        // A flagged configuration with offset 0 is reported by setting the pointer to null. The
        // caller's storage is not freed, so a caller that owns it must keep its own pointer.
        if (record.value[1] == 0)
            system_config->config = nullptr;
        else if ((error = cmmp_read_config(message, record.value[1], system_config->config)) != 0)
            return error;
    }
    // Without the flag, lock keeps whatever value the caller had in it.
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_LOCK)
        system_config->lock = record.value[2] != 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmmp_read_state(const ngcp2_message* message, cmm_state* state)
{
    if (!state)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(state, 0, sizeof *state);
    ReadSlots record;
    zup_error_t error = read_record(message, 0, 5, &record);
    if (error)
        return error;
    if (record.stored < 5)
        return ZUP_ERR_NODATA;
    state->system_status = record.value[0];
    size_t size = sizeof state->orvik_device_name;
    error = ngcp2_heap_read_str(message, record.value[1], state->orvik_device_name, &size);
    if (!error)
        error = cmmp_read_config(message, record.value[2], &state->current_config);
    // Slot 3 decides this, not the status: 0 leaves the pending configuration zeroed.
    if (!error && record.value[3] != 0)
        error = cmmp_read_config(message, record.value[3], &state->pending_config);
    if (error)
        return error;
    uint16_t count = CMM_MAX_PROCESSES;
    error = cmmp_read_processes(message, record.value[4], &count, state->processes);
    if (error)
        return error;
    // Set last, so an error in any earlier field leaves the process count at 0. A sender listing
    // 20 processes gives 16 here.
    state->num_processes = counted(count, CMM_MAX_PROCESSES);
    return ZUP_ERR_SUCCESS;
}

const char* cmmp_status_to_string(uint16_t status)
{
    switch (status) {
    case CMMP_STATUS_INVALID_API:
        return "Invalid API";
    case CMMP_STATUS_INVALID_DATA:
        return "Invalid Data";
    case CMMP_STATUS_INVALID_STATE:
        return "Invalid State";
    case CMMP_STATUS_SYSTEM_ERROR:
        return "System error";
    default:
        return ngcp2_status_to_string(status);
    }
}

// Two statuses share INVALIDDATA, so the error alone does not tell them apart;
// cmmp_status_to_string does. Codes not handled here go to the general ngcp2 mapping, and a new
// status needs a case in both functions.
zup_error_t cmmp_status_to_error(uint16_t status)
{
    switch (status) {
    case CMMP_STATUS_INVALID_API:
    case CMMP_STATUS_INVALID_DATA:
        return ZUP_ERR_INVALIDDATA;
    case CMMP_STATUS_INVALID_STATE:
        return ZUP_ERR_INVALIDSTATE;
    case CMMP_STATUS_SYSTEM_ERROR:
        return ZUP_ERR_SYSTEM;
    default:
        return ngcp2_status_to_error(status);
    }
}
