// Opening a routing device: the local routing service (unix path or 127.0.0.1), fixed addresses,
// or a name resolved by DNS-SD on any interface or on up to two given ones.
#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Treats a null pointer and an empty string alike, as no text given.
bool nonEmpty(const char* text)
{
    return text && text[0];
}

// The count is the highest slot used plus one, not the number of slots enabled. Enabling only slot
// 1 gives 2, and slot 0 stays zeroed for the start functions to skip. It never shrinks when a slot
// is cleared.
void growCount(nr_device_open_config* config, uint32_t slot)
{
    if (config->count < slot + 1)
        config->count = slot + 1;
}

} // namespace

// Opens a device whose single address is already known, so it goes straight to RESOLVED without
// any name lookup. The service path and the protocol are dealt with before anything is allocated,
// so those failures leave nothing to undo.
zup_error_t nr_device_open_local_sockaddr(nr_devices* devices, const zup_sockaddr* address, uint16_t version,
                                          nr_device** out)
{
    static const char* const kFunction = "nr_device_open_local_sockaddr";
    // The log is wanted before the arguments are checked, hence the separate test of devices here.
    zup_log_t* log = devices && nr_devices_get_env(devices) ? zup_env_get_log(nr_devices_get_env(devices)) : nullptr;
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: starting\n", kFunction);
    if (!devices || !address || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    // An address of any family other than AF_UNIX is handled as INET.
    const int protocol = zup_sockaddr_family(address) == AF_UNIX ? NR_DEVICES_PROTOCOL_UNIX : NR_DEVICES_PROTOCOL_INET;
    if (protocol == NR_DEVICES_PROTOCOL_UNIX) {
        const char* path = zup_sockaddr_unix_path(address);
        // Any result but success refuses the open and is returned as it is, before the protocol is
        // enabled and with *out untouched.
        const zup_error_t trusted = nr_check_local_service_path(path);
        if (trusted != ZUP_ERR_SUCCESS) {
            char text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: '%s' is not the local routing service's socket: %s\n", kFunction,
                    path ? path : "", nr_error_message(trusted, text));
            return trusted;
        }
    }
    zup_error_t result = nr_devices_enable_protocol(devices, protocol);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: failed to enable protocol %d", kFunction, protocol);
        return result;
    }
    *out = nullptr;
    nr_device* device = nullptr;
    result = nr_device_allocate(devices, 1, &device);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = nr_device_addresses_set_address_at_index(device->addresses, 0, address);
    if (result != ZUP_ERR_SUCCESS) {
        // The device is not yet linked into the set, so freeing it is enough here, with no call to
        // nr_devices_on_device_deleting.
        nr_device_free(device);
        return result;
    }
    device->local = 1;
    // Version 0 means the caller has no preference and selects the current protocol version.
    device->protocol_version = version ? version : static_cast<uint16_t>(k_crcp_version_curr);
    nr_devices_on_device_created(devices, device);
    device->state = NR_DEVICE_STATE_RESOLVED;
    *out = device;
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished\n", kFunction);
    return ZUP_ERR_SUCCESS;
}

// The null path and version 0 select the default socket path and the current version further down.
zup_error_t nr_device_open_local(nr_devices* devices, nr_device** device)
{
    return nr_device_open_path(devices, nullptr, 0, device);
}

zup_error_t nr_device_open_path(nr_devices* devices, const char* path, uint16_t version, nr_device** device)
{
    zup_sockaddr address{};
    const zup_error_t result = zup_sockaddr_init_unix(&address, nonEmpty(path) ? path : k_crcp_default_socket_path);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    return nr_device_open_local_sockaddr(devices, &address, version, device);
}

zup_error_t nr_device_open_local_extended(nr_devices* devices, uint16_t port, uint16_t version, nr_device** device)
{
    zup_sockaddr address{};
    // The host is fixed to IPv4 loopback, so the caller chooses only the port; 0 takes the default
    // one.
    const zup_error_t result = zup_sockaddr_init(&address, AF_INET, "127.0.0.1", port ? port : k_crcp_default_port);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    return nr_device_open_local_sockaddr(devices, &address, version, device);
}

// The arguments are ignored and *device is not written.
zup_error_t nr_device_open_local_on_port(nr_devices*, uint16_t, nr_device**)
{
    return ZUP_ERR_NOTSUPPORTED;
}

// ---- Configuration -------------------------------------------------------------------------------

void nr_device_open_config_init(nr_device_open_config* config, const char* name)
{
    if (!config)
        return;
    // All zero is a meaningful state: with no mode and no count, a named open resolves on any
    // interface.
    std::memset(config, 0, sizeof *config);
    // Only the pointer is kept, so the name must stay valid until the configuration has been used
    // to open a device.
    config->name = name;
}

// When malloc fails, the init call accepts the null pointer and null is returned, so the caller
// must check. A result is released with nr_device_open_config_free.
nr_device_open_config* nr_device_open_config_new(const char* name)
{
    auto* config = static_cast<nr_device_open_config*>(std::malloc(sizeof(nr_device_open_config)));
    nr_device_open_config_init(config, name);
    return config;
}

// The name still belongs to the caller and is not freed; a null configuration is allowed.
void nr_device_open_config_free(nr_device_open_config* config)
{
    std::free(config);
}

// Slots out of range are ignored without an error. Index 0 withdraws the index from the slot but
// leaves mode, count and any interface name set there, so the slot can still be found by name.
void nr_device_open_config_enable_interface_by_index(nr_device_open_config* config, uint32_t slot, uint32_t index)
{
    if (!config || slot >= NR_DEVICE_OPEN_SLOTS)
        return;
    zup_interface_identifier& identifier = config->interfaces[slot];
    if (index == 0) {
        identifier.flags &= ~static_cast<uint32_t>(ZUP_INTERFACE_IDENTIFIER_INDEX);
        identifier.index = 0;
        return;
    }
    config->mode |= NR_DEVICE_OPEN_INTERFACES;
    growCount(config, slot);
    identifier.flags |= ZUP_INTERFACE_IDENTIFIER_INDEX;
    identifier.index = index;
}

void nr_device_open_config_enable_interface_by_name(nr_device_open_config* config, uint32_t slot, const char* name)
{
    if (!config || slot >= NR_DEVICE_OPEN_SLOTS)
        return;
    zup_interface_identifier& identifier = config->interfaces[slot];
    // A null or empty name withdraws only the name; an index set for the same slot stays in force.
    if (!nonEmpty(name)) {
        identifier.flags &= ~static_cast<uint32_t>(ZUP_INTERFACE_IDENTIFIER_NAME);
        identifier.name[0] = '\0';
        return;
    }
    config->mode |= NR_DEVICE_OPEN_INTERFACES;
    growCount(config, slot);
    identifier.flags |= ZUP_INTERFACE_IDENTIFIER_NAME;
    // The limit of 63 includes the terminator, so at most 62 characters of the name are kept.
    std::snprintf(identifier.name, 63, "%s", name);
}

// Address 0 marks a slot as unused and resets its port too. A port of 0 beside a real address is
// stored as it is and replaced by the default when the device is opened.
void nr_device_open_config_enable_address(nr_device_open_config* config, uint32_t slot, uint32_t address, uint16_t port)
{
    if (!config || slot >= NR_DEVICE_OPEN_SLOTS)
        return;
    if (address == 0) {
        config->addresses[slot] = nr_device_open_address{};
        return;
    }
    config->mode |= NR_DEVICE_OPEN_ADDRESSES;
    growCount(config, slot);
    config->addresses[slot].address = address;
    config->addresses[slot].port = port;
}

// ---- Open with a configuration -------------------------------------------------------------------

namespace {

// Each start that worked counts; the last failure is kept for the case that none did.
struct OpenProgress {
    bool started = false;
    zup_error_t lastError = ZUP_ERR_SUCCESS;
};

// Fills the address slots without resolving anything. It returns success in every case; whether
// any slot was usable is told through progress.started, which the caller must check.
zup_error_t startAddresses(nr_device* device, const nr_device_open_config& config, uint32_t count,
                           OpenProgress& progress)
{
    for (uint32_t i = 0; i < count; ++i) {
        const nr_device_open_address& slot = config.addresses[i];
        if (slot.address == 0)
            continue;
        zup_sockaddr address{};
        zup_sockaddr_init_inet(&address, slot.address, slot.port ? slot.port : k_crcp_default_port);
        // The slot number is passed on unchanged, so configuration slot 1 becomes address index 1
        // even when slot 0 is empty.
        if (nr_device_addresses_set_address_at_index(device->addresses, i, &address) == ZUP_ERR_SUCCESS)
            progress.started = true;
    }
    // No lookup will run for fixed addresses, so the version is set here, both names are left
    // empty and the device counts as resolved at once.
    device->protocol_version = k_crcp_version_curr;
    device->advertised_name[0] = '\0';
    device->actual_name[0] = '\0';
    device->state = NR_DEVICE_STATE_RESOLVED;
    return ZUP_ERR_SUCCESS;
}

// Starts one name resolution for each slot that ends up with an interface index. Failure to look
// up the interfaces is returned directly, while failures of single slots go into progress so that
// the other slots still get their try.
zup_error_t startInterfaces(nr_device* device, const nr_device_open_config& config, uint32_t count,
                            OpenProgress& progress)
{
    zup_interface_identifier identifiers[NR_DEVICE_OPEN_SLOTS];
    // The lookup writes to the identifiers it is given and the configuration is const, so it works
    // on a copy.
    std::memcpy(identifiers, config.interfaces, sizeof identifiers);
    const zup_error_t result = zup_interface_get_identifiers(device->env, identifiers, count);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    for (uint32_t i = 0; i < count; ++i) {
        // Slots that were never enabled, or that have no index after the lookup, are passed over.
        // Passing index 0 on would ask for any interface, as the default open does.
        if (!(identifiers[i].flags & ZUP_INTERFACE_IDENTIFIER_INDEX) || identifiers[i].index == 0)
            continue;
        const zup_error_t started =
            nr_device_addresses_resolve_address_at_index(device->addresses, i, identifiers[i].index);
        if (started == ZUP_ERR_SUCCESS)
            progress.started = true;
        else
            progress.lastError = started;
    }
    device->state = NR_DEVICE_STATE_RESOLVING;
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Checks the configuration, creates and links the device, then starts it in one of three ways:
// fixed addresses, given interfaces, or any interface. If both mode bits are set, addresses win.
// The open succeeds when at least one slot started; otherwise the device is unlinked and freed,
// and *out stays null.
zup_error_t nr_device_open_with_config(nr_devices* devices, const nr_device_open_config* config, nr_device** out)
{
    static const char* const kFunction = "nr_device_open_with_config";
    zup_log_t* log = devices && nr_devices_get_env(devices) ? zup_env_get_log(nr_devices_get_env(devices)) : nullptr;
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: starting\n", kFunction);
    if (!devices || !config || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t count = config->count;
    uint32_t mode = config->mode;
    // Without a name there is nothing to resolve, so only a configuration with addresses can go
    // on.
    if (!nonEmpty(config->name)) {
        if (!(mode & NR_DEVICE_OPEN_ADDRESSES) || count == 0)
            return ZUP_ERR_INVALIDPARAMETER;
    } else if (count == 0) {
        // A name with no slot enabled gets one address slot, and clearing the mode leads to the
        // any-interface branch below.
        count = 1;
        mode = 0;
    }
    // The count is a plain field the caller can write, so it is capped before it is used to index
    // the slot arrays.
    if (count > NR_DEVICE_OPEN_SLOTS)
        count = NR_DEVICE_OPEN_SLOTS;
    if (mode & NR_DEVICE_OPEN_ADDRESSES) {
        const zup_error_t enabled = nr_devices_enable_protocol(devices, NR_DEVICES_PROTOCOL_INET);
        if (enabled != ZUP_ERR_SUCCESS)
            return enabled;
    }
    *out = nullptr;
    nr_device* device = nullptr;
    zup_error_t result = nr_device_allocate(devices, count, &device);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // If the name cannot be copied as an advertised name, the text is taken as given, cut to the
    // size of connect_name.
    if (nonEmpty(config->name) && orvik_advertised_name_copy(device->connect_name, config->name) != ZUP_ERR_SUCCESS)
        std::snprintf(device->connect_name, sizeof device->connect_name, "%s", config->name);
    // From here on the set knows the device, so a failure must unlink it before freeing it.
    nr_devices_on_device_created(devices, device);

    OpenProgress progress;
    if (mode & NR_DEVICE_OPEN_ADDRESSES)
        result = startAddresses(device, *config, count, progress);
    else if (mode & NR_DEVICE_OPEN_INTERFACES)
        result = startInterfaces(device, *config, count, progress);
    else {
        // Slot 0 with interface index 0 stands for any interface.
        result = nr_device_addresses_resolve_address_at_index(device->addresses, 0, 0);
        if (result == ZUP_ERR_SUCCESS)
            progress.started = true;
        else
            progress.lastError = result;
        // The failure is already in progress.lastError; resetting the result lets the shared check
        // below decide by progress.started.
        result = ZUP_ERR_SUCCESS;
        device->state = NR_DEVICE_STATE_RESOLVING;
    }
    if (result == ZUP_ERR_SUCCESS && progress.started) {
        *out = device;
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished\n", kFunction);
        return ZUP_ERR_SUCCESS;
    }
    nr_devices_on_device_deleting(devices, device);
    nr_device_free(device);
    // An error that stopped the start as a whole comes first, then the last slot's error. NOTFOUND
    // remains for the case where no slot was usable and no error was noted.
    if (result != ZUP_ERR_SUCCESS)
        return result;
    return progress.lastError != ZUP_ERR_SUCCESS ? progress.lastError : ZUP_ERR_NOTFOUND;
}

zup_error_t nr_device_open_remote(nr_devices* devices, const char* name, nr_device** device)
{
    nr_device_open_config config;
    nr_device_open_config_init(&config, name);
    return nr_device_open_with_config(devices, &config, device);
}

zup_error_t nr_device_open_remote_on_interface(nr_devices* devices, const char* name, uint32_t interface_index,
                                               nr_device** device)
{
    // An interface index of 0 enables no slot, so the count stays 0 and the device is resolved on
    // any interface.
    return nr_device_open_remote_on_interfaces(devices, name, 1, &interface_index, device);
}

// Entries beyond the available slots are ignored. A null array, n of 0 or nothing but zero indexes
// leaves the configuration empty, which opens on any interface.
zup_error_t nr_device_open_remote_on_interfaces(nr_devices* devices, const char* name, uint32_t n,
                                                const uint32_t* interface_indexes, nr_device** device)
{
    nr_device_open_config config;
    nr_device_open_config_init(&config, name);
    for (uint32_t i = 0; interface_indexes && i < n && i < NR_DEVICE_OPEN_SLOTS; ++i)
        nr_device_open_config_enable_interface_by_index(&config, i, interface_indexes[i]);
    return nr_device_open_with_config(devices, &config, device);
}

zup_error_t nr_device_open_remote_on_interfaces_extended(nr_devices* devices, const char* name, uint32_t n,
                                                         const uint32_t* interface_indexes, uint32_t mask,
                                                         nr_device** device)
{
    nr_device_open_config config;
    nr_device_open_config_init(&config, name);
    bool selected = false;
    for (uint32_t i = 0; interface_indexes && i < n && i < NR_DEVICE_OPEN_SLOTS; ++i) {
        // Bit i of the mask selects entry i, and the entry keeps its slot. With n = 2 and mask 2
        // only slot 1 is enabled, slot 0 is skipped and the count is 2.
        if (!(mask & (1u << i)))
            continue;
        nr_device_open_config_enable_interface_by_index(&config, i, interface_indexes[i]);
        selected = true;
    }
    // Unlike the variant without a mask, an empty selection is an error here and does not fall
    // back to any interface.
    if (!selected)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_device_open_with_config(devices, &config, device);
}

zup_error_t nr_device_open_addresses(nr_devices* devices, uint32_t n, const uint32_t* addresses, nr_device** device)
{
    return nr_device_open_addresses_ports(devices, n, addresses, nullptr, device);
}

zup_error_t nr_device_open_addresses_ports(nr_devices* devices, uint32_t n, const uint32_t* addresses,
                                           const uint16_t* ports, nr_device** device)
{
    // Tested here because the loop reads the array directly; ports may be null, and each port is
    // then 0, which selects the default.
    if (!addresses)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device_open_config config;
    nr_device_open_config_init(&config, nullptr);
    for (uint32_t i = 0; i < n && i < NR_DEVICE_OPEN_SLOTS; ++i)
        nr_device_open_config_enable_address(&config, i, addresses[i], ports ? ports[i] : 0);
    // The count is still 0 when n is 0 or the addresses read were all 0. Answering here gives
    // NOTFOUND, where nr_device_open_with_config would answer INVALIDPARAMETER.
    if (config.count == 0)
        return ZUP_ERR_NOTFOUND;
    return nr_device_open_with_config(devices, &config, device);
}
