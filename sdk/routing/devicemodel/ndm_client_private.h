#pragma once
// The device-model client's records and the calls its files make of each other.
#include "common/orvik_sockets.h"
#include "conmonclient/conmon_client.h"
#include "eventloop/zup_event_loop.h"
#include "routing/devicemodel/ndm_client.h"
#include "routing/src/nr_device.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_txchannel.h"

#include <cstdint>
#include <cstdio>

#define NDM_CLIENT_NAME_SIZE              32
#define NDM_CLIENT_ERROR_TEXT_SIZE        513
#define NDM_CLIENT_ROUTING_COMPONENTS     7
#define NDM_CLIENT_CONMON_COMPONENTS      4
#define NDM_CLIENT_REQUESTS_PER_COMPONENT 2
// Requests one slot may have in flight on each channel.
#define NDM_CLIENT_CONMON_REQUESTS_PER_SLOT  (NDM_CLIENT_CONMON_COMPONENTS * NDM_CLIENT_REQUESTS_PER_COMPONENT)
#define NDM_CLIENT_ROUTING_REQUESTS_PER_SLOT (NDM_CLIENT_ROUTING_COMPONENTS * NDM_CLIENT_REQUESTS_PER_COMPONENT)
#define NDM_CLIENT_MAX_ROUTING_SOCKETS       128
// What one apply config can carry (the slot's item arrays).
#define NDM_CLIENT_MAX_RX_CHANNELS 128
#define NDM_CLIENT_MAX_TX_LABELS   128
#define NDM_CLIENT_MAX_TX_FLOWS    64
#define NDM_CLIENT_MAX_FLOW_SLOTS  16
// A slot UPDATING or CONFIGURING that hears nothing of its device for this long ends in ERROR
// with TIMEDOUT: beyond the replies' own time-outs (2 s and 10 s for the controls) and the
// transports' bounds (a routing query and its one resend, a control and its answer).
#define NDM_CLIENT_UPDATE_SILENCE_S 10
#define NDM_CLIENT_CONFIG_SILENCE_S 20

// Routing components 0 to 5 are the routing device's; 6 is the device name.
enum : uint32_t {
    NDM_ROUTING_TXCHANNELS = 0,
    NDM_ROUTING_RXCHANNELS = 1,
    NDM_ROUTING_TXLABELS = 2,
    NDM_ROUTING_TXFLOWS = 3,
    NDM_ROUTING_RXFLOWS = 4,
    NDM_ROUTING_PROPERTIES = 5,
    NDM_ROUTING_NAME = 6,
};

enum : uint32_t {
    NDM_CONMON_VERSIONS = 0,
    NDM_CONMON_INTERFACES = 1,
    NDM_CONMON_CLOCKING = 2,
    NDM_CONMON_SAMPLE_RATE = 3,
};

enum ndm_client_device_request_state : uint32_t {
    NDM_CLIENT_DEVICE_REQUEST_STATE_NONE = 0,
    NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE = 1,
    NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_MESSAGE = 2,
};

// A routing request id or a control-and-monitoring request handle; only the latter expects a
// status message type.
struct ndm_client_device_request {
    uint32_t state;
    void* id;
    uint16_t expected_type;
};

struct ndm_client_device {
    ndm_client* client;
    uint32_t state;
    zup_error_t last_error;
    ndm_client_device_state_changed_fn state_changed;
    void* context;
    uint32_t in_callback;
    char name[NDM_CLIENT_NAME_SIZE];
    char pending_name[NDM_CLIENT_NAME_SIZE];
    nr_device* routing;
    ndm_device* model;
    nr_request_id capabilities_request;
    zup_timer_event* capabilities_timer;
    zup_timer_event* silence_timer; // owned; armed while UPDATING or CONFIGURING
    ndm_client_device_request routing_requests[NDM_CLIENT_ROUTING_COMPONENTS][NDM_CLIENT_REQUESTS_PER_COMPONENT];
    ndm_client_device_request conmon_requests[NDM_CLIENT_CONMON_COMPONENTS][NDM_CLIENT_REQUESTS_PER_COMPONENT];
    uint16_t num_txchannels;
    nr_txchannel** txchannels;
    uint16_t num_rxchannels;
    nr_rxchannel** rxchannels;
    // Working arrays: labels read back, and the items of the batches of an apply config (the
    // routing device reads them again for every continuation message of a batch).
    nr_txlabel_info txlabel_infos[NDM_CLIENT_MAX_TX_LABELS];
    nr_device_subscription subscriptions[NDM_CLIENT_MAX_RX_CHANNELS];
    nr_device_txlabel_item txlabel_items[NDM_CLIENT_MAX_TX_LABELS];
    nr_device_rxlabel_item rxlabel_items[NDM_CLIENT_MAX_RX_CHANNELS];
    nr_device_txflow_item txflow_items[NDM_CLIENT_MAX_TX_FLOWS];
};

struct ndm_client {
    uint32_t state;
    uint32_t init_step; // 0 none, 1 connect sent, 2 registration sent, 3 subscription sent
    zup_error_t last_error;
    zup_env* env;
    conmon_client* conmon;
    nr_devices* routing_devices;
    ndm_client_state_changed_fn state_changed;
    void* context;
    orvik_sockets routing_sockets; // registered with the event loop
    uint32_t num_slots;
    ndm_client_device* slots;
    conmon_client_request_handle* pending_request;
    char error_text[NDM_CLIENT_ERROR_TEXT_SIZE];
};

enum : uint32_t {
    NDM_CLIENT_INIT_STEP_NONE = 0,
    NDM_CLIENT_INIT_STEP_CONNECT = 1,
    NDM_CLIENT_INIT_STEP_REGISTER = 2,
    NDM_CLIENT_INIT_STEP_SUBSCRIBE = 3,
};

// A name of at most 31 characters, empty for NULL.
inline void ndm_client_copy_name(char* to, const char* from)
{
    std::snprintf(to, NDM_CLIENT_NAME_SIZE, "%s", from ? from : "");
}

// The slot a routing device belongs to (its context).
inline ndm_client_device* ndm_client_device_of(const nr_device* device)
{
    return static_cast<ndm_client_device*>(nr_device_get_context(device));
}

zup_log_t* ndm_client_log(const ndm_client* client);
const char* ndm_client_error_text(ndm_client* client, zup_error_t error);
// Nothing when the state is the current one; a new state resets the initialisation step.
void ndm_client_set_state(ndm_client* client, uint32_t state, zup_error_t error, bool notify);

// Every change first cancels the slot's requests; entering the current state does nothing.
void ndm_client_device_set_state(ndm_client_device* slot, uint32_t state, zup_error_t error, bool notify);
void ndm_client_device_cancel_requests(ndm_client_device* slot);
uint32_t ndm_client_device_num_active_requests(const ndm_client_device* slot);
// With no request active: CONFIGURING becomes STALE and UPDATING becomes READY (notified).
void ndm_client_device_check_complete(ndm_client_device* slot);
// The slot heard from its device (a reply, a response, a status message): while UPDATING or
// CONFIGURING its silence bound starts again.
void ndm_client_device_heard(ndm_client_device* slot);
// Each slot's silence timer (ERROR with TIMEDOUT when it fires); removed again by the release.
[[nodiscard]] zup_error_t ndm_client_device_alloc_timer(ndm_client_device* slot);
void ndm_client_device_free_timer(ndm_client_device* slot);
// The name control-and-monitoring messages go to: the routing device's, else the slot's.
const char* ndm_client_device_target_name(const ndm_client_device* slot);

// Control-and-monitoring half: the initialisation steps, the four components of an update and of
// an apply config, the responses and the status messages.
void ndm_client_on_conmon_response(conmon_client* conmon, conmon_client_request_handle* handle, zup_error_t result);
void ndm_client_on_status_message(conmon_client* conmon, conmon_channel_type channel_type, uint16_t direction,
                                  const conmon_message_head* head, const uint8_t* body);
[[nodiscard]] zup_error_t ndm_client_device_send_conmon_update(ndm_client_device* slot);

// Routing half: the capability query of a slot whose routing device is RESOLVED (QUERYING, or
// ERROR, notified), and every routing response of a slot's routing device.
void ndm_client_device_start_capability_query(ndm_client_device* slot);
// The capability reply: the slot's channel lists and a model built from the capabilities (STALE,
// or ERROR; notified).
void ndm_client_device_handle_capabilities(ndm_client_device* slot);
// The slot takes the routing device: its context and change callback.
void ndm_client_device_attach(ndm_client_device* slot, nr_device* device);
void ndm_client_on_routing_response(nr_device* device, nr_request_id id, uint32_t result);
[[nodiscard]] zup_error_t ndm_client_device_send_conmon_config(ndm_client_device* slot, const ncm_device* components,
                                                               const zup_utime* pause);
