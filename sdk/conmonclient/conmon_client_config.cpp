// The client's configuration record: defaults and setters.
#include "conmon_client_private.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

namespace {

// Fills in a conmon_client_config: a new record starts from defaults, and setters then adjust
// single fields. By default the server is the loopback address on CONMON_CLIENT_DEFAULT_PORT, and
// the address setter returns to it when given no address. The channel switches share enable_mask
// and the packet limits share one array, both indexed by channel type. The functions do not check
// the config pointer before writing, so it must be non-null, and the defaults must come before the
// setters.
void set_default_server(conmon_client_config* config)
{
    (void)zup_sockaddr_init_inet(&config->server_address, htonl(INADDR_LOOPBACK), CONMON_CLIENT_DEFAULT_PORT);
}

// Channel types double as bit numbers: for bit 2 the term is 1u << 2 = 4, so a mask of 3 becomes 7
// when on, and 7 goes back to 3 when off.
void set_mask_bit(conmon_client_config* config, unsigned bit, int on)
{
    if (on)
        config->enable_mask |= 1u << bit;
    else
        config->enable_mask &= ~(1u << bit);
}

} // namespace

conmon_client_config* conmon_client_config_new(const char* name)
{
    // Allocated with malloc, so it must be released through conmon_client_config_delete, which
    // uses free.
    auto* config = static_cast<conmon_client_config*>(std::malloc(sizeof(conmon_client_config)));
    return config ? conmon_client_config_init_defaults(config, name) : nullptr;
}

conmon_client_config* conmon_client_config_init_defaults(conmon_client_config* config, const char* name)
{
    // Must come first: it zeroes the fields that get no default below, such as metering_port and
    // the packet limits, and would wipe anything set earlier.
    std::memset(config, 0, sizeof *config);
    if (name) {
        // A longer name is cut to fit, with the last byte kept for the terminator; a null name
        // leaves the field empty.
        std::strncpy(config->name, name, sizeof config->name - 1);
        config->name[sizeof config->name - 1] = '\0';
    }
    config->ipc_version = CONMON_IPC_VERSION_CURRENT;
    config->enable_mask = CONMON_CLIENT_DEFAULT_ENABLE_MASK;
    set_default_server(config);
    return config;
}

void conmon_client_config_delete(conmon_client_config* config)
{
    std::free(config);
}

void conmon_client_config_set_server_address(conmon_client_config* config, const zup_sockaddr* address)
{
    // Replaces the whole address, port included, so a port chosen earlier with
    // conmon_client_config_set_server_port is lost.
    if (address)
        config->server_address = *address;
    else
        set_default_server(config);
}

zup_error_t conmon_client_config_set_server_port(conmon_client_config* config, uint16_t port)
{
    return zup_sockaddr_set_port(&config->server_address, port);
}

zup_error_t conmon_client_config_set_server_unix_path(conmon_client_config* config, const char* path)
{
    (void)config;
    (void)path;
    return ZUP_ERR_NOTSUPPORTED;
}

void conmon_client_config_set_ipc_version(conmon_client_config* config, uint16_t version)
{
    config->ipc_version = version;
}

void conmon_client_config_set_metering_channel_enabled(conmon_client_config* config, int enabled)
{
    set_mask_bit(config, CONMON_CHANNEL_TYPE_METERING, enabled);
}

void conmon_client_config_set_serial_channel_enabled(conmon_client_config* config, int enabled)
{
    set_mask_bit(config, CONMON_CHANNEL_TYPE_SERIAL, enabled);
}

void conmon_client_config_set_vendor_broadcast_channel_enabled(conmon_client_config* config, int enabled)
{
    set_mask_bit(config, CONMON_CHANNEL_TYPE_VENDOR_BROADCAST, enabled);
}

void conmon_client_config_set_metering_channel_port(conmon_client_config* config, uint16_t port)
{
    config->metering_port = port;
}

void conmon_client_config_set_vendor_broadcast_channel_address(conmon_client_config* config, uint32_t address)
{
    config->vendor_broadcast_address = address;
}

void conmon_client_config_allow_metering_channel_init_failure(conmon_client_config* config, int allow)
{
    config->allow_metering_failure = allow ? 1 : 0;
}

void conmon_client_config_set_max_metering_packets_per_process(conmon_client_config* config, uint32_t count)
{
    config->max_packets_per_process[CONMON_CHANNEL_TYPE_METERING] = count;
}

void conmon_client_config_set_max_serial_packets_per_process(conmon_client_config* config, uint32_t count)
{
    config->max_packets_per_process[CONMON_CHANNEL_TYPE_SERIAL] = count;
}

void conmon_client_config_set_max_vendor_broadcast_packets_per_process(conmon_client_config* config, uint32_t count)
{
    config->max_packets_per_process[CONMON_CHANNEL_TYPE_VENDOR_BROADCAST] = count;
}
