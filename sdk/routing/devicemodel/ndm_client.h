#pragma once
// The device-model client: drives a fixed number of devices through two channels at once, routing
// requests through a routing device set of its own and vendor control-and-monitoring messages
// through its own control-and-monitoring client ("device_model_client"). Each opened device slot
// keeps a device model and moves through discovery, a capability query, reading the device into
// the model (update) and writing a model into the device (apply config).
//
// Single-threaded: every call and callback runs on the thread of the env's event loop, which must
// exist. A state change made by a call of the caller's own is not reported; asynchronous outcomes
// are reported through the state-changed callbacks.
#include "env/zup_env.h"
#include "platform/zup_error.h"
#include "routing/devicemodel/ndm_device.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"

#include <cstdint>

#define NDM_CLIENT_CONMON_NAME "device_model_client"

enum ndm_client_state : uint32_t {
    NDM_CLIENT_STATE_NONE = 0,
    NDM_CLIENT_STATE_ALLOCATED = 1,
    NDM_CLIENT_STATE_INITIALISING = 2,
    NDM_CLIENT_STATE_READY = 3,
    NDM_CLIENT_STATE_ERROR = 4,
};

enum ndm_client_device_state : uint32_t {
    NDM_CLIENT_DEVICE_STATE_NONE = 0,
    NDM_CLIENT_DEVICE_STATE_DISCOVERING = 1,
    NDM_CLIENT_DEVICE_STATE_QUERYING = 2,
    NDM_CLIENT_DEVICE_STATE_STALE = 3,
    NDM_CLIENT_DEVICE_STATE_UPDATING = 4,
    NDM_CLIENT_DEVICE_STATE_READY = 5,
    NDM_CLIENT_DEVICE_STATE_CONFIGURING = 6,
    NDM_CLIENT_DEVICE_STATE_ERROR = 7,
};

struct ndm_client;
struct ndm_client_device;

typedef void (*ndm_client_state_changed_fn)(ndm_client* client);
typedef void (*ndm_client_device_state_changed_fn)(ndm_client_device* slot);

// ---- Client ----
// A client for at most n devices (control-and-monitoring request limit n x 8, routing n x 14).
// Nothing stays allocated on failure.
[[nodiscard]] zup_error_t ndm_client_new(zup_env* env, uint32_t n, ndm_client** client);
void ndm_client_delete(ndm_client* client);
// Only in ALLOCATED (else INVALIDSTATE): connects; READY or ERROR is reported later.
[[nodiscard]] zup_error_t ndm_client_initialise(ndm_client* client);
// Closes every slot, disconnects and returns to ALLOCATED without a callback.
void ndm_client_terminate(ndm_client* client);

ndm_client_state ndm_client_get_state(const ndm_client* client);
zup_error_t ndm_client_get_last_error(const ndm_client* client);
zup_env* ndm_client_get_env(const ndm_client* client);
void ndm_client_set_context(ndm_client* client, void* context);
void* ndm_client_get_context(const ndm_client* client);
void ndm_client_set_state_changed_cb(ndm_client* client, ndm_client_state_changed_fn fn);
const char* ndm_client_state_to_string(uint32_t state);
const char* ndm_client_device_state_to_string(uint32_t state);

// Only when READY (else INVALIDSTATE); NOBUFS when no slot is free. The slot starts DISCOVERING.
[[nodiscard]] zup_error_t ndm_client_open_device(ndm_client* client, const char* name, ndm_client_device** slot);

// ---- Slot ----
// Not from inside the same slot's state-changed callback (INVALIDSTATE there).
zup_error_t ndm_client_device_close(ndm_client_device* slot);
// Only in STALE (else INVALIDSTATE): reads the device into the model; READY is reported.
[[nodiscard]] zup_error_t ndm_client_device_update(ndm_client_device* slot);
// Only in STALE or READY (else INVALIDSTATE): writes the model into the device, sleeping pause
// (when given) after each component; STALE is reported. NOBUFS, before anything is sent and with
// the slot unchanged, for a model the slot's item arrays cannot carry whole.
[[nodiscard]] zup_error_t ndm_client_device_apply_config(ndm_client_device* slot, const ndm_device* model,
                                                         const zup_utime* pause);
// UPDATING, READY, CONFIGURING or ERROR become STALE; STALE stays; INVALIDPARAMETER before STALE.
zup_error_t ndm_client_device_invalidate(ndm_client_device* slot);
[[nodiscard]] zup_error_t ndm_client_device_get_address(const ndm_client_device* slot, zup_sockaddr* address);
[[nodiscard]] zup_error_t ndm_client_device_get_zadu_version(const ndm_client_device* slot, uint32_t* version);

ndm_device* ndm_client_device_get_model(const ndm_client_device* slot);
ndm_client* ndm_client_device_get_client(const ndm_client_device* slot);
const char* ndm_client_device_get_name(const ndm_client_device* slot);
ndm_client_device_state ndm_client_device_get_state(const ndm_client_device* slot);
zup_error_t ndm_client_device_get_last_error(const ndm_client_device* slot);
void ndm_client_device_set_state_changed_cb(ndm_client_device* slot, ndm_client_device_state_changed_fn fn);
void ndm_client_device_set_context(ndm_client_device* slot, void* context);
void* ndm_client_device_get_context(const ndm_client_device* slot);
