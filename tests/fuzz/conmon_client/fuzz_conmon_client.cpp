// Feeds arbitrary datagrams to a client as if they came from its host service: validation, the
// matching of responses to handles, the Connect response, subscription lists and events. The
// client keeps its tables within their sizes and never reads past the datagram.
#include "conmonclient/conmon_client_private.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Fixture {
    Fixture()
    {
        zup_log_t* log = zup_log_new();
        zup_log_set_all_thresholds(log, ZUP_LOGLEVEL_NONE);
        if (zup_env_setup_local(&env, log, nullptr) != ZUP_ERR_SUCCESS ||
            conmon_client_new(env, &client, "fuzz") != ZUP_ERR_SUCCESS)
            std::abort();
    }
    zup_env* env = nullptr;
    conmon_client* client = nullptr;
};

void monitoring(conmon_client*, conmon_channel_type, uint16_t, const conmon_message_head* head, const uint8_t*)
{
    volatile uint16_t size = conmon_message_head_get_size(head);
    (void)size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    conmon_client* client = fixture.client;
    // A connected client with a pending request of every kind and callbacks for every type.
    if (!client->handles)
        client->handles = static_cast<conmon_client_request_handle*>(
            std::calloc(client->request_limit, sizeof(conmon_client_request_handle)));
    client->state = CONMON_CLIENT_CONNECTED;
    client->tx_metering = 1;
    for (uint16_t type = 1; type < CONMON_NUM_CHANNEL_TYPES; ++type)
        for (uint16_t direction = 0; direction < 2; ++direction)
            client->monitoring_callbacks[type][direction] = monitoring;
    if (size < CONMON_IPC_HEAD_SIZE || size > sizeof client->received)
        return 0;
    const uint16_t seqnum = static_cast<uint16_t>(data[4] | data[5] << 8);
    const uint16_t opcode = static_cast<uint16_t>(data[6] | data[7] << 8);
    conmon_client_request_handle* handle = &client->handles[0];
    if (!handle->active) {
        handle->active = 1;
        ++client->requests_in_use;
    }
    handle->seqnum = seqnum;
    handle->opcode = opcode;
    handle->callback = nullptr;
    // Exactly the datagram: the tail of the buffer is poisoned by being left from the last input.
    std::memcpy(client->received, data, size);
    (void)conmon_client_process_message(client, size);
    if (client->requests_in_use > client->request_limit)
        std::abort();
    return 0;
}
