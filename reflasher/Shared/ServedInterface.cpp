/*
 * Walks from the client to its system state, current configuration and interface 0, giving up at
 * the first null, then looks the name found there up among the host's interfaces.
 */
#include "Shared/ServedInterface.h"

#include "cmm/cmm_client.h"
#include "cmm/cmm_records.h"
#include "env/zup_interface_list.h"
#include "platform/zup_string.h"

bool served_interface_name(const cmm_client* client, char* name, size_t size)
{
    if (client == nullptr || name == nullptr || size == 0)
        return false;
    const cmm_state* state = cmm_client_get_system_state(client);
    const cmm_config* current = state != nullptr ? cmm_state_get_current_config(state) : nullptr;
    const cmm_interface* primary = current != nullptr ? cmm_config_interface_at_index(current, 0) : nullptr;
    const wchar_t* wide = primary != nullptr ? cmm_interface_get_name(primary) : nullptr;
    if (wide == nullptr)
        return false;
    (void)zup_strlcpy_from_wchar(name, wide, size);
    // A name that converts to nothing counts as no interface, so true means the buffer holds at
    // least one character.
    return name[0] != '\0';
}

bool served_interface(const cmm_client* client, zup_interface* interface)
{
    char name[64] = {};
    return served_interface_name(client, name, sizeof(name)) &&
           zup_interface_get_by_name(interface, name) == ZUP_ERR_SUCCESS;
}
