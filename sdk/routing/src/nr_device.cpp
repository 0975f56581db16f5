// The routing device record: creation and close, names, state and change reporting, the
// resolution's sockets and the completion of matched replies.
#include "routing/src/nr_device.h"

#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

zup_log_t* logOf(const nr_device* device)
{
    return device->env ? zup_env_get_log(device->env) : nullptr;
}

void startCollecting(nr_device* device)
{
    device->collecting = 1;
    device->pending_changes = 0;
}

void stopCollecting(nr_device* device)
{
    device->collecting = 0;
    const uint32_t changes = device->pending_changes;
    device->pending_changes = 0;
    if (changes && device->changed_callback)
        device->changed_callback(device, changes);
}

bool portMatches(const nr_device* device, const zup_sockaddr* source)
{
    const uint16_t port = source ? zup_sockaddr_port(source) : 0;
    const uint32_t count = nr_device_addresses_num_addresses(device->addresses);
    for (uint32_t i = 0; i < count; ++i) {
        const zup_sockaddr* address = nr_device_addresses_address_at_index(device->addresses, i);
        if (address && zup_sockaddr_port(address) == port)
            return true;
    }
    return false;
}

const char* textOrNull(const char* text)
{
    return text[0] ? text : nullptr;
}

} // namespace

zup_error_t nr_device_new_record(nr_devices* devices, uint32_t address_count, const char* connect_name, nr_device** out)
{
    if (!devices || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = nullptr;
    auto* device = static_cast<nr_device*>(std::calloc(1, sizeof(nr_device)));
    if (!device)
        return ZUP_ERR_NOMEMORY;
    device->addresses = nr_device_addresses_new(device, address_count);
    if (!device->addresses) {
        std::free(device);
        return address_count == 0 || address_count > NR_DEVICE_ADDRESSES_MAX ? ZUP_ERR_INVALIDPARAMETER
                                                                             : ZUP_ERR_NOMEMORY;
    }
    device->devices = devices;
    device->env = nr_devices_get_env(devices);
    zup_list_node_init(&device->node, device);
    device->protocol_version = k_crcp_version_curr;
    device->state = NR_DEVICE_STATE_RESOLVED;
    if (connect_name)
        std::snprintf(device->connect_name, sizeof device->connect_name, "%s", connect_name);
    nr_devices_on_device_created(devices, device);
    *out = device;
    return ZUP_ERR_SUCCESS;
}

void nr_device_close(nr_device* device)
{
    if (!device)
        return;
    nr_devices_on_device_deleting(device->devices, device);
    nr_device_addresses_delete(device->addresses);
    std::free(device);
}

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

nr_device_addresses* nr_device_get_sockaddrs(const nr_device* device)
{
    return device->addresses;
}

uint32_t nr_device_get_state(const nr_device* device)
{
    return device->state;
}

void nr_device_set_changed_callback(nr_device* device, nr_device_changed_fn callback)
{
    device->changed_callback = callback;
}

void nr_device_set_state(nr_device* device, uint32_t state, zup_error_t error, const char* action)
{
    if (device->state == state)
        return;
    const char* name = nr_device_get_name(device);
    zup_log(logOf(device), ZUP_LOGLEVEL_DEBUG, "%s(%s): Setting state to %s (was %s)\n", "nr_device_set_state",
            name ? name : "", nr_device_state_to_string(state), nr_device_state_to_string(device->state));
    device->state = state;
    device->error = error;
    std::snprintf(device->action, sizeof device->action, "%s", action ? action : "");
    nr_device_fire_changes(device, NR_DEVICE_CHANGE_STATE);
}

void nr_device_fire_changes(nr_device* device, uint32_t changes)
{
    if (device->collecting) {
        device->pending_changes |= changes;
        return;
    }
    if (device->changed_callback)
        device->changed_callback(device, changes);
}

zup_error_t nr_device_get_sockets(nr_device* device, orvik_sockets* sockets)
{
    return nr_device_addresses_get_sockets(device->addresses, sockets);
}

zup_error_t nr_device_process_sockets(nr_device* device, orvik_sockets* ready)
{
    startCollecting(device);
    int obtained = 0;
    const zup_error_t result = nr_device_addresses_process_sockets(device->addresses, ready, &obtained);
    if (obtained) {
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_ADDRESSES);
        if (device->state == NR_DEVICE_STATE_RESOLVING &&
            nr_device_addresses_num_valid_addresses(device->addresses) > 0)
            nr_device_set_state(device, NR_DEVICE_STATE_RESOLVED, ZUP_ERR_SUCCESS, nullptr);
    }
    stopCollecting(device);
    return result;
}

void nr_device_handle_response(nr_device* device, nr_request_id id, const zup_sockaddr* source,
                               const ngcp_packet* reply)
{
    if (!portMatches(device, source)) {
        zup_log(logOf(device), ZUP_LOGLEVEL_ERROR, "%s: Message source port does not match any known addresses!\n",
                "nr_device_handle_response");
        nr_devices_complete_request(device->devices, id, ZUP_ERR_ADDRNOTAVAIL);
        nr_device_set_state(device, NR_DEVICE_STATE_ERROR, ZUP_ERR_INVALIDDATA,
                            "Invalid source port in recved message");
        return;
    }
    startCollecting(device);
    const uint16_t status = ngcp_status(reply);
    const bool success = (status & 0x0FFF) == NGCP_STATUS_SUCCESS || (status & NGCP_STATUS_WARNING);
    nr_devices_complete_request(device->devices, id, success ? ZUP_ERR_SUCCESS : ngcp_status_to_zup_error(status));
    stopCollecting(device);
}
