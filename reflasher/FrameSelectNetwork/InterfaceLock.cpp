/*
 * Leaves the chosen interface alone when unlocking, since the config is null and its valid bit is
 * unset; a null client is ignored.
 */
#include "FrameSelectNetwork/InterfaceLock.h"

#include "cmm/cmm_client.h"

void releaseInterfaceLock(cmm_client* client)
{
    if (client == nullptr)
        return;
    if (cmm_client_has_active_request(client))
        (void)cmm_client_cancel_active_request(client);
    cmm_system_config request{};
    request.valid = CMM_SYSTEM_CONFIG_VALID_LOCK;
    request.config = nullptr;
    request.lock = 0;
    (void)cmm_client_set_system_config(client, &request);
}
