// The conmon manager part's prints: connection, interface options and the service's state.
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm_private.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"

namespace {

// Writes what the conmon manager client currently knows to the debug output. There are three
// printers, for the connection with the service's version, the interfaces on offer, and the system
// state with its configurations and processes. cmm_cb_event calls the one that fits the change it
// was told of, while nfa_cmm_test_print_info calls them in a row. They read from the client and
// change nothing, and data it does not have yet is left out.
const char* connection_state_name(int state)
{
    switch (state) {
    case 0:
        return "INITIALISED";
    case 1:
        return "CONNECTING";
    case 2:
        return "CONNECTED";
    default:
        return "?";
    }
}

// The name is wide, hence %ls; the MAC prints as six two-digit hex bytes, for example 00:1a:02.
void print_interface(const cmm_interface& interface)
{
    const u8* mac = interface.mac_address;
    nfa_debug_printf(stdout, "[CMM   ]  %ls(%02x:%02x:%02x:%02x:%02x:%02x)\n", interface.name, mac[0], mac[1], mac[2],
                     mac[3], mac[4], mac[5]);
}

// A null configuration prints nothing, so the caller's heading stands alone, as when no change is
// pending.
void print_config(const cmm_config* config)
{
    if (config == nullptr) {
        return;
    }
    for (u16 i = 0; i < cmm_config_num_interfaces(config); ++i) {
        if (const cmm_interface* interface = cmm_config_interface_at_index(config, i)) {
            print_interface(*interface);
        }
    }
}

// The word in brackets tells whether this process holds the configuration lock.
void print_process(const cmm_process& process)
{
    nfa_debug_printf(stdout, "[CMM   ]  %s: %d (%s)\n", process.name, static_cast<int>(process.id),
                     process.locking_configuration != 0 ? "true" : "false");
}

} // namespace

namespace nfa_cmm_detail {

void print_connection(const cmm_client* client)
{
    const int state = cmm_client_get_connection_state(client);
    nfa_debug_printf(stdout, "[CMM   ]Client connection state is now %s\n", connection_state_name(state));
    // Version and network limit are printed only while connected.
    if (state != CMM_CLIENT_CONNECTION_STATE_CONNECTED) {
        return;
    }
    nfa_debug_printf(stdout, "[CMM   ]Info is:\n");
    if (const cmm_info* system = cmm_client_get_system_info(client)) {
        orvik_version version{};
        cmm_info_get_version(system, &version);
        nfa_debug_printf(stdout, "[CMM   ]Version: %u.%u.%u\n", version.major, version.minor, version.bugfix);
        nfa_debug_printf(stdout, "[CMM   ]Max Orvik Networks: %u\n", cmm_info_max_orvik_networks(system));
    }
}

// Lists the options unfiltered, so entries without a name or MAC, which the engine's own list
// drops, show up here.
void print_options(const cmm_client* client)
{
    nfa_debug_printf(stdout, "[CMM   ]Interfaces:\n");
    const cmm_options* options = cmm_client_get_system_options(client);
    if (options == nullptr) {
        return;
    }
    for (u16 i = 0; i < cmm_options_num_interfaces(options); ++i) {
        if (const cmm_interface* interface = cmm_options_interface_at_index(options, i)) {
            print_interface(*interface);
        }
    }
}

void print_state(const cmm_client* client)
{
    const cmm_state* state = cmm_client_get_system_state(client);
    if (state == nullptr) {
        return;
    }
    const u16 status = cmm_state_get_system_status(state);
    nfa_debug_printf(stdout, "[CMM   ]System status: %s (%04x)\n", cmm_system_status_to_string(status), status);
    // The precision caps how many characters are read, so the print stays within the name's array
    // even without a terminator.
    nfa_debug_printf(stdout, "[CMM   ]Orvik device name: %.*s\n", CMM_DEVICE_NAME_SIZE - 1,
                     cmm_state_get_orvik_device_name(state));
    nfa_debug_printf(stdout, "[CMM   ]Current config:\n");
    print_config(cmm_state_get_current_config(state));
    nfa_debug_printf(stdout, "[CMM   ]Pending config:\n");
    print_config(cmm_state_get_pending_config(state));
    nfa_debug_printf(stdout, "[CMM   ]Processes:\n");
    for (u16 i = 0; i < cmm_state_num_processes(state); ++i) {
        if (const cmm_process* process = cmm_state_process_at_index(state, i)) {
            print_process(*process);
        }
    }
}

} // namespace nfa_cmm_detail

// Prints nothing before nfa_cmm_setup or after nfa_cmm_clean, when there is no client, and returns
// 0 either way.
u32 nfa_cmm_test_print_info()
{
    const cmm_client* client = nfa_cmm_detail::info().client;
    if (client != nullptr) {
        nfa_cmm_detail::print_connection(client);
        nfa_cmm_detail::print_options(client);
        nfa_cmm_detail::print_state(client);
    }
    return 0;
}
