/*
 * Carries the choice of host network interfaces from the list the platform reports to a
 * configuration of at most two slots, and checks that choice. Data runs one way: the host's list
 * is filtered into options, adding by MAC address copies an option into the next configuration
 * slot, and validation compares the slots with the options and the service's limit. The records
 * hold their data by value, so pointers handed out by the accessors point into the record passed
 * in and last no longer than it does. The log functions print the same records line by line.
 */
#include "cmm/cmm_records.h"

#include "env/zup_interface_list.h"
#include "platform/zup_profile.h"
#include "platform/zup_string.h"

#include <cstdlib>
#include <cstring>

// The extern declarations in the header give this constant and the name table external linkage; a
// namespace-scope const defined without them would be private to this file.
const cmm_interface k_cmm_interface_zero = {};

// Indexed by configuration slot, so the order must match cmm_config: 0 is the primary, 1 the
// secondary.
const char* const CMM_INTERFACE_NAMES[CMM_MAX_CONFIG] = {"Primary", "Secondary"};

const wchar_t* cmm_interface_get_name(const cmm_interface* interface)
{
    return interface ? interface->name : nullptr;
}

const uint8_t* cmm_interface_get_mac_address(const cmm_interface* interface)
{
    return interface ? interface->mac_address : nullptr;
}

// Two null pointers are equal, a null and a record are not. The name comparison stops at the
// terminator, so characters stored after it make no difference.
int cmm_interface_equals(const cmm_interface* a, const cmm_interface* b)
{
    if (!a || !b)
        return !a && !b;
    return std::memcmp(a->mac_address, b->mac_address, CMM_MAC_ADDRESS_SIZE) == 0 &&
           std::wcsncmp(a->name, b->name, CMM_INTERFACE_NAME_SIZE) == 0;
}

// Either a name or a nonzero MAC address is enough to count as configured, since equality with the
// zero record needs both to match.
int cmm_interface_is_configured(const cmm_interface* interface)
{
    return !cmm_interface_equals(interface, &k_cmm_interface_zero);
}

const char* cmm_process_get_name(const cmm_process* process)
{
    return process ? process->name : nullptr;
}

uint32_t cmm_process_get_id(const cmm_process* process)
{
    return process ? process->id : 0;
}

uint32_t cmm_process_is_locking_configuration(const cmm_process* process)
{
    return process ? process->locking_configuration : 0;
}

int cmm_process_equals(const cmm_process* a, const cmm_process* b)
{
    if (!a || !b)
        return !a && !b;
    return std::strncmp(a->name, b->name, CMM_PROCESS_NAME_SIZE) == 0 && a->id == b->id &&
           a->locking_configuration == b->locking_configuration;
}

// With a null info the caller's version keeps its old value, so it should be initialised before
// the call.
void cmm_info_get_version(const cmm_info* info, orvik_version* version)
{
    if (info && version)
        *version = info->version;
}

// The 0 for a null info makes cmm_config_validate refuse every configuration, because a nonzero
// count exceeds it and an empty one matches no option.
uint16_t cmm_info_max_orvik_networks(const cmm_info* info)
{
    return info ? info->max_orvik_networks : 0;
}

uint16_t cmm_options_num_interfaces(const cmm_options* options)
{
    return options ? options->count : 0;
}

// The index is held against both the count and the array size, so a count above 16 in a record
// filled elsewhere cannot lead past the array.
const cmm_interface* cmm_options_interface_at_index(const cmm_options* options, size_t i)
{
    if (!options || i >= options->count || i >= CMM_MAX_OPTIONS)
        return nullptr;
    return &options->interfaces[i];
}

const cmm_interface* cmm_options_interface_with_name(const cmm_options* options, const wchar_t* name)
{
    if (!options || !name)
        return nullptr;
    for (size_t i = 0; i < options->count && i < CMM_MAX_OPTIONS; ++i) {
        if (std::wcsncmp(options->interfaces[i].name, name, CMM_INTERFACE_NAME_SIZE) == 0)
            return &options->interfaces[i];
    }
    return nullptr;
}

// The first match wins. mac must point to 6 readable bytes, and the result stays meaningful until
// the options are next updated, which zeroes and refills them in place.
const cmm_interface* cmm_options_interface_with_mac_address(const cmm_options* options, const uint8_t* mac)
{
    if (!options || !mac)
        return nullptr;
    for (size_t i = 0; i < options->count && i < CMM_MAX_OPTIONS; ++i) {
        if (std::memcmp(options->interfaces[i].mac_address, mac, CMM_MAC_ADDRESS_SIZE) == 0)
            return &options->interfaces[i];
    }
    return nullptr;
}

// Loopback is refused by flag or by kind, and multicast is required before the kind is considered:
// an Ethernet port without multicast fails even though wired ports need no permission.
static bool interface_qualifies(const zup_interface* interface, int allow_wireless)
{
    if (interface->loopback || interface->media == ZUP_INTERFACE_MEDIA_LOOPBACK || !interface->multicast)
        return false;
    if (interface->media == ZUP_INTERFACE_MEDIA_ETHERNET)
        return true;
    if (interface->media == ZUP_INTERFACE_MEDIA_WIRELESS)
        return allow_wireless != 0;
#if !ZUP_REFLASHER_BUILD
    if (interface->media == ZUP_INTERFACE_MEDIA_OTHER)
        return allow_wireless != 0;
#endif
    return false;
}

// Rebuilds the options from scratch. They are zeroed before the host is asked, so a failed listing
// leaves an empty set rather than the previous one.
zup_error_t cmm_options_update_interfaces(cmm_options* options, int allow_wireless)
{
    if (!options)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(options, 0, sizeof *options);
    zup_interface* interfaces = nullptr;
    size_t count = 0;
    zup_error_t error = zup_interface_list(&interfaces, &count);
    if (error)
        return error;
    // Stops at 16 accepted interfaces; refused ones take no place, so the options stay packed and
    // in the host's order.
    for (size_t i = 0; i < count && options->count < CMM_MAX_OPTIONS; ++i) {
        if (!interface_qualifies(&interfaces[i], allow_wireless))
            continue;
        cmm_interface* taken = &options->interfaces[options->count++];
        zup_wcslcpy_from_str(taken->name, interfaces[i].name, CMM_INTERFACE_NAME_SIZE);
        std::memcpy(taken->mac_address, interfaces[i].hardware_address, CMM_MAC_ADDRESS_SIZE);
    }
    zup_interface_list_free(interfaces);
    return ZUP_ERR_SUCCESS;
}

// calloc gives a count of 0 and two zero slots, or null when memory runs out. The result belongs
// to the caller and must go back through cmm_config_delete, which matches it with free.
cmm_config* cmm_config_new()
{
    return static_cast<cmm_config*>(std::calloc(1, sizeof(cmm_config)));
}

void cmm_config_delete(cmm_config* config)
{
    std::free(config);
}

// Just the count goes back to 0. The slots keep their bytes, hidden from the index and MAC
// lookups, until the next additions overwrite them.
void cmm_config_reset(cmm_config* config)
{
    if (config)
        config->count = 0;
}

uint16_t cmm_config_num_interfaces(const cmm_config* config)
{
    return config ? config->count : 0;
}

const cmm_interface* cmm_config_interface_at_index(const cmm_config* config, size_t i)
{
    if (!config || i >= config->count || i >= CMM_MAX_CONFIG)
        return nullptr;
    return &config->interfaces[i];
}

const cmm_interface* cmm_config_interface_with_mac_address(const cmm_config* config, const uint8_t* mac)
{
    if (!config || !mac)
        return nullptr;
    for (size_t i = 0; i < config->count && i < CMM_MAX_CONFIG; ++i) {
        if (std::memcmp(config->interfaces[i].mac_address, mac, CMM_MAC_ADDRESS_SIZE) == 0)
            return &config->interfaces[i];
    }
    return nullptr;
}

// Fills the next free slot, so the first call sets the primary and the second the secondary. The
// entry is copied whole from the options, which may be updated afterwards without changing the
// configuration. A full configuration gives INVALIDPARAMETER, a MAC address not among the options
// INVALIDDATA. Duplicates are left for cmm_config_validate to refuse.
zup_error_t cmm_config_add_interface(cmm_config* config, const cmm_options* options, const uint8_t* mac)
{
    if (!config || !options || !mac || config->count >= CMM_MAX_CONFIG)
        return ZUP_ERR_INVALIDPARAMETER;
    const cmm_interface* option = cmm_options_interface_with_mac_address(options, mac);
    if (!option)
        return ZUP_ERR_INVALIDDATA;
    config->interfaces[config->count++] = *option;
    return ZUP_ERR_SUCCESS;
}

// Uses up a slot without an interface. Called before cmm_config_add_interface, it leaves the
// primary empty and puts the real interface in the secondary.
zup_error_t cmm_config_add_null_interface(cmm_config* config)
{
    if (!config || config->count >= CMM_MAX_CONFIG)
        return ZUP_ERR_INVALIDPARAMETER;
    config->interfaces[config->count++] = k_cmm_interface_zero;
    return ZUP_ERR_SUCCESS;
}

int cmm_config_equals(const cmm_config* a, const cmm_config* b)
{
    if (!a || !b)
        return !a && !b;
    if (a->count != b->count)
        return 0;
    return cmm_interface_equals(&a->interfaces[0], &b->interfaces[0]) &&
           cmm_interface_equals(&a->interfaces[1], &b->interfaces[1]);
}

int cmm_config_validate(const cmm_config* config, const cmm_info* info, const cmm_options* options)
{
    if (!config || !options)
        return 0;
    // Also keeps the loops below inside the slot array. With a service maximum of 1, a count of 2
    // is refused here.
    if (config->count > CMM_MAX_CONFIG || config->count > cmm_info_max_orvik_networks(info))
        return 0;
    int found = 0;
    for (size_t i = 0; i < config->count; ++i) {
        const cmm_interface* slot = &config->interfaces[i];
        // Unconfigured slots are not looked up, so they add nothing to found. A configured slot
        // missing from the options is tolerated as long as the other one is found.
        if (cmm_interface_is_configured(slot)) {
            for (size_t j = 0; j < options->count && j < CMM_MAX_OPTIONS; ++j) {
                if (cmm_interface_equals(slot, &options->interfaces[j])) {
                    ++found;
                    break;
                }
            }
        }
        // Compares each slot with the earlier ones, so slot 1 is held against slot 0. Two
        // unconfigured slots also count as a repeat.
        for (size_t j = 0; j < i; ++j) {
            if (cmm_interface_equals(slot, &config->interfaces[j]))
                return 0;
        }
    }
    return found > 0;
}

uint16_t cmm_state_get_system_status(const cmm_state* state)
{
    return state ? state->system_status : 0;
}

const char* cmm_state_get_orvik_device_name(const cmm_state* state)
{
    return state ? state->orvik_device_name : nullptr;
}

// Gives null while the status is Unknown, so callers can tell a configuration not yet known from
// an empty one.
const cmm_config* cmm_state_get_current_config(const cmm_state* state)
{
    if (!state || state->system_status == CMM_SYSTEM_STATUS_UNKNOWN)
        return nullptr;
    return &state->current_config;
}

const cmm_config* cmm_state_get_pending_config(const cmm_state* state)
{
    if (!state || state->system_status != CMM_SYSTEM_STATUS_CHANGING)
        return nullptr;
    return &state->pending_config;
}

uint16_t cmm_state_num_processes(const cmm_state* state)
{
    return state ? state->num_processes : 0;
}

const cmm_process* cmm_state_process_at_index(const cmm_state* state, size_t i)
{
    if (!state || i >= state->num_processes || i >= CMM_MAX_PROCESSES)
        return nullptr;
    return &state->processes[i];
}

const char* cmm_system_status_to_string(uint16_t status)
{
    switch (status) {
    case CMM_SYSTEM_STATUS_UNKNOWN:
        return "Unknown";
    case CMM_SYSTEM_STATUS_READY:
        return "Ready";
    case CMM_SYSTEM_STATUS_CHANGING:
        return "Changing";
    case CMM_SYSTEM_STATUS_INVALID_CONFIG:
        return "Invalid Config";
    case CMM_SYSTEM_STATUS_OPTIONS_CHANGED:
        return "Options Changed";
    default:
        return "???";
    }
}

namespace {

// Builds the caller's prefix plus two blanks in a fixed buffer, for lines nested one level deeper.
// The cast null pointer ends the variable argument list.
struct DeeperPrefix {
    char text[256];
    explicit DeeperPrefix(const char* prefix)
    {
        text[0] = '\0';
        zup_strl_concat(text, sizeof text, prefix, "  ", static_cast<const char*>(nullptr));
    }
};

void log_interfaces(zup_log_t* log, int level, const cmm_interface* interfaces, size_t count, const char* prefix)
{
    for (size_t i = 0; i < count; ++i) {
        // Every character as four hex digits at most, blank-separated.
        char name[CMM_INTERFACE_NAME_SIZE * 5 + 1];
        zup_wchar_print_to_ascii_or_hex(interfaces[i].name, name, sizeof name);
        const uint8_t* mac = interfaces[i].mac_address;
        // The index is cast because %d takes an int, while size_t is wider on 64-bit platforms.
        zup_log(log, level, "%sInterface %d: %s (%02x:%02x:%02x:%02x:%02x:%02x)\n", prefix, static_cast<int>(i), name,
                mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
}

} // namespace

void cmm_log_options(zup_log_t* log, int level, const cmm_options* options, const char* prefix)
{
    if (!options)
        return;
    size_t count = options->count < CMM_MAX_OPTIONS ? options->count : CMM_MAX_OPTIONS;
    log_interfaces(log, level, options->interfaces, count, prefix ? prefix : "");
}

void cmm_log_config(zup_log_t* log, int level, const cmm_config* config, const char* prefix)
{
    if (!config)
        return;
    size_t count = config->count < CMM_MAX_CONFIG ? config->count : CMM_MAX_CONFIG;
    log_interfaces(log, level, config->interfaces, count, prefix ? prefix : "");
}

void cmm_log_system_config(zup_log_t* log, int level, const cmm_system_config* system_config, const char* prefix)
{
    if (!system_config)
        return;
    if (!prefix)
        prefix = "";
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_CONFIG) {
        zup_log(log, level, "%sConfig:\n", prefix);
        // The temporary prefix object lives until the end of this full expression, so its text is
        // valid throughout the call.
        cmm_log_config(log, level, system_config->config, DeeperPrefix(prefix).text);
    }
    if (system_config->valid & CMM_SYSTEM_CONFIG_VALID_LOCK)
        zup_log(log, level, "%sLock: %s\n", prefix, system_config->lock ? "true" : "false");
}

void cmm_log_state(zup_log_t* log, int level, const cmm_state* state, const char* prefix)
{
    if (!state)
        return;
    if (!prefix)
        prefix = "";
    DeeperPrefix deeper(prefix);
    zup_log(log, level, "%sSystem status: %s\n", prefix, cmm_system_status_to_string(state->system_status));
    // The precision limits reading to 31 characters, so a device name without a terminator does
    // not run into the fields after it.
    zup_log(log, level, "%sDevice Name: %.*s\n", prefix, CMM_DEVICE_NAME_SIZE - 1, state->orvik_device_name);
    zup_log(log, level, "%sCurrent config:\n", prefix);
    // The getter returns null for an Unknown status and cmm_log_config then prints nothing, which
    // leaves the heading alone. The pending configuration below works the same way whenever the
    // status is not Changing.
    cmm_log_config(log, level, cmm_state_get_current_config(state), deeper.text);
    zup_log(log, level, "%sPending config:\n", prefix);
    cmm_log_config(log, level, cmm_state_get_pending_config(state), deeper.text);
    zup_log(log, level, "%sProcesses:\n", prefix);
    for (size_t i = 0; i < state->num_processes && i < CMM_MAX_PROCESSES; ++i) {
        const cmm_process* process = &state->processes[i];
        zup_log(log, level, "%s  %d: %.*s %d %s\n", prefix, static_cast<int>(i), CMM_PROCESS_NAME_SIZE - 1,
                process->name, static_cast<int>(process->id), process->locking_configuration ? "true" : "false");
    }
}
