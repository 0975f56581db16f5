// The device-model client's control-and-monitoring half: the initialisation steps, the vendor
// messages of an update (versions, interfaces, clocking, sample rate) and of an apply config
// (clocking and sample-rate controls), their responses and the status messages that answer them.
#include "routing/devicemodel/ndm_client_private.h"

#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// An update only asks for status and gets 2 seconds per message; a configuration write gets 10.
const zup_utime kUpdateReplyTimeout{2, 0};
const zup_utime kConfigReplyTimeout{10, 0};

ndm_client* clientOf(conmon_client* conmon)
{
    return static_cast<ndm_client*>(conmon_client_context(conmon));
}

// Sends one message to the slot's device and records it as the component's request 0. The expected
// status type is stored with it, so that ndm_client_on_status_message can later pair a status
// message with this request. If the send fails, the table is left unchanged and the error goes
// back to the caller, which decides on the slot's state.
zup_error_t sendVendorMessage(ndm_client_device* slot, uint32_t component, const uint8_t* body, uint16_t size,
                              uint16_t expected, const zup_utime& timeout)
{
    ndm_client* client = slot->client;
    conmon_client_request_handle* handle = ORVIK_NULL_REQUEST_ID;
    const zup_error_t err = conmon_client_send_control_message(client->conmon, ndm_client_on_conmon_response, &handle,
                                                               ndm_client_device_target_name(slot), 0xFFFF,
                                                               CONMON_VENDOR_ID_CORVENTA, body, size, &timeout);
    if (err != ZUP_ERR_SUCCESS) {
        zup_log(ndm_client_log(client), ZUP_LOGLEVEL_ERROR, "%s(%s): component %u not sent: %s\n", __func__, slot->name,
                component, ndm_client_error_text(client, err));
        return err;
    }
    // The handle is what slotResponse searches for. Storing it replaces whatever request the
    // component had before, so one component has at most one vendor message outstanding here.
    slot->conmon_requests[component][0] = {NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE, handle, expected};
    return ZUP_ERR_SUCCESS;
}

void pauseIfAsked(const zup_utime* pause)
{
    if (pause)
        (void)zup_usleep(pause);
}

// The next initialisation request is pending, or (not sent) the client ends in ERROR.
void awaitStep(ndm_client* client, zup_error_t sent, conmon_client_request_handle* next, uint32_t step)
{
    if (sent != ZUP_ERR_SUCCESS) {
        ndm_client_set_state(client, NDM_CLIENT_STATE_ERROR, sent, true);
        return;
    }
    // init_step names the step whose answer is awaited, not the last one finished. It is set
    // together with the handle so that the next response is read against the right step.
    client->pending_request = next;
    client->init_step = step;
}

// The initialisation steps: connected, registered for the status of other devices, and subscribed
// to the status of every device: the service delivers a device's status messages, its answers to
// our controls included, only to a client subscribed to them.
void initialisationResponse(ndm_client* client, conmon_client_request_handle* handle, zup_error_t result)
{
    // Only the answer to the latest step moves the client on; a response with another handle is
    // ignored.
    if (handle != client->pending_request)
        return;
    // Cleared before the next step is sent, so a failed send leaves no old handle behind that a
    // late response could match.
    client->pending_request = ORVIK_NULL_REQUEST_ID;
    if (result != ZUP_ERR_SUCCESS) {
        ndm_client_set_state(client, NDM_CLIENT_STATE_ERROR, result, true);
        return;
    }
    conmon_client_request_handle* next = ORVIK_NULL_REQUEST_ID;
    // Each answer starts the following step: the answer to CONNECT sends the registration, the
    // answer to REGISTER sends the subscription, and the answer to SUBSCRIBE makes the client
    // READY. The first failure on the way ends in ERROR.
    if (client->init_step == NDM_CLIENT_INIT_STEP_CONNECT) {
        // Status messages can arrive from here on, before the client is READY;
        // ndm_client_on_status_message drops them until then.
        const zup_error_t sent = conmon_client_register_monitoring_messages(
            client->conmon, ndm_client_on_conmon_response, &next, CONMON_CHANNEL_TYPE_STATUS,
            CONMON_CHANNEL_DIRECTION_RX, ndm_client_on_status_message);
        awaitStep(client, sent, next, NDM_CLIENT_INIT_STEP_REGISTER);
    } else if (client->init_step == NDM_CLIENT_INIT_STEP_REGISTER) {
        const zup_error_t sent = conmon_client_subscribe_global(client->conmon, ndm_client_on_conmon_response, &next,
                                                                CONMON_CHANNEL_TYPE_STATUS);
        awaitStep(client, sent, next, NDM_CLIENT_INIT_STEP_SUBSCRIBE);
    } else if (client->init_step == NDM_CLIENT_INIT_STEP_SUBSCRIBE) {
        ndm_client_set_state(client, NDM_CLIENT_STATE_READY, ZUP_ERR_SUCCESS, true);
    } else {
        ndm_client_set_state(client, NDM_CLIENT_STATE_ERROR, ZUP_ERR_INVALIDSTATE, true);
    }
}

// A response to a slot's vendor message. A failed control counts as answered (the status message,
// or the next update, tells); one that timed out (the device, or the service, never answered)
// ends the slot in ERROR with TIMEDOUT.
void slotResponse(ndm_client* client, conmon_client_request_handle* handle, zup_error_t result)
{
    for (uint32_t i = 0; i < client->num_slots; ++i) {
        ndm_client_device* slot = &client->slots[i];
        // Only these two states have vendor messages in flight, so a late response for a slot that
        // has since moved to ERROR or been closed changes nothing.
        if (slot->state != NDM_CLIENT_DEVICE_STATE_UPDATING && slot->state != NDM_CLIENT_DEVICE_STATE_CONFIGURING)
            continue;
        for (uint32_t component = 0; component < NDM_CLIENT_CONMON_COMPONENTS; ++component) {
            for (uint32_t r = 0; r < NDM_CLIENT_REQUESTS_PER_COMPONENT; ++r) {
                ndm_client_device_request& request = slot->conmon_requests[component][r];
                if (request.state != NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE || request.id != handle)
                    continue;
                zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: device is %s component is %u request is %u\n",
                        __func__, slot->name, component, r);
                // The handle is finished with this response. Clearing it keeps a later response
                // that carries the same handle value from matching this entry.
                request.id = nullptr;
                // A single timeout fails the slot at once, without waiting for its other requests.
                // Other errors fall through and are handled like a success.
                if (result == ZUP_ERR_TIMEDOUT) {
                    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, ZUP_ERR_TIMEDOUT, true);
                    return;
                }
                ndm_client_device_heard(slot);
                // The two operations end differently. A configuration write is done with its
                // response, so the entry is freed and the slot may be complete. An update has only
                // been accepted so far: the data comes in a status message, and the entry waits
                // for that.
                if (slot->state == NDM_CLIENT_DEVICE_STATE_CONFIGURING) {
                    request.state = NDM_CLIENT_DEVICE_REQUEST_STATE_NONE;
                    zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s(%s): conmon request %u/%u completed\n",
                            __func__, slot->name, component, r);
                    ndm_client_device_check_complete(slot);
                } else {
                    request.state = NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_MESSAGE;
                    zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: finished (awaiting reply)\n", __func__);
                }
                return;
            }
        }
    }
    zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: finised (no suitable clients)\n", __func__);
}

// Finds the slot for a reported device name, ignoring case. The pending name is compared too, so a
// device that has just been renamed by an apply is still found. Unused slots are skipped, since
// their names may be left over from an earlier device.
ndm_client_device* slotNamed(ndm_client* client, const char* name)
{
    for (uint32_t i = 0; i < client->num_slots; ++i) {
        ndm_client_device* slot = &client->slots[i];
        if (slot->state == NDM_CLIENT_DEVICE_STATE_NONE)
            continue;
        if (strncasecmp(slot->name, name, NDM_CLIENT_NAME_SIZE) == 0 ||
            strncasecmp(slot->pending_name, name, NDM_CLIENT_NAME_SIZE) == 0)
            return slot;
    }
    return nullptr;
}

void fillClock(ncm_clock* clock, const uint8_t* body)
{
    // All three fields are claimed as valid first, and the source is withdrawn below if the model
    // cannot hold it.
    clock->valid = NCM_CLOCK_VALID_SOURCE | NCM_CLOCK_VALID_PREFERRED | NCM_CLOCK_VALID_SUBDOMAIN;
    clock->preferred = conmon_corventa_clocking_status_is_clock_preferred(body) ? 1 : 0;
    clock->subdomain = conmon_corventa_clocking_status_get_subdomain(body);
    const uint16_t source = conmon_corventa_clocking_status_get_clock_source(body);
    if (source < NCM_CLOCK_NUM_SOURCES) {
        clock->source = source;
    } else {
        // clock->source keeps its earlier value, but with the bit clear
        // ndm_client_device_send_conmon_config does not write a source back. Applying the model
        // later therefore leaves the device's own choice alone.
        clock->valid &= ~NCM_CLOCK_VALID_SOURCE; // one of the AES inputs: not a source this model holds
    }
}

void fillFormats(ncm_formats* formats, const uint8_t* body)
{
    const uint16_t mode = conmon_corventa_srate_get_mode(body);
    // Modes other than 1 and 2 are stored as 0.
    formats->mode = mode == 1 || mode == 2 ? mode : 0;
    const uint16_t available = conmon_corventa_srate_get_available_count(body);
    // The device may offer more rates than the model has room for; the extra ones are dropped.
    // Entries past num_rates are not cleared, so readers must stop at num_rates.
    formats->num_rates = available < NCM_FORMATS_MAX_RATES ? available : NCM_FORMATS_MAX_RATES;
    for (uint32_t i = 0; i < formats->num_rates; ++i)
        formats->rates[i] = conmon_corventa_srate_get_available(body, static_cast<uint16_t>(i));
    formats->current_rate = conmon_corventa_srate_get_current(body);
    formats->new_rate = conmon_corventa_srate_get_new(body);
}

// Copies a status message into the slot's model. Only clocking and sample rate carry data that is
// kept; versions and interfaces merely complete their requests. A slot without a model is left
// alone.
void fillComponents(ndm_client_device* slot, uint16_t type, const uint8_t* body)
{
    ncm_device* components = slot->model ? ndm_device_get_components(slot->model) : nullptr;
    if (!components)
        return;
    if (type == CONMON_CORVENTA_CLOCKING_STATUS)
        fillClock(ncm_device_get_clock(components), body);
    else if (type == CONMON_CORVENTA_SRATE_STATUS)
        fillFormats(ncm_device_get_formats(components), body);
}

} // namespace

// The client's state decides who gets the response: the initialisation steps before READY, the
// slots after it. In any other state, such as ERROR, the response is dropped.
void ndm_client_on_conmon_response(conmon_client* conmon, conmon_client_request_handle* handle, zup_error_t result)
{
    ndm_client* client = clientOf(conmon);
    if (client->state == NDM_CLIENT_STATE_INITIALISING)
        initialisationResponse(client, handle, result);
    else if (client->state == NDM_CLIENT_STATE_READY)
        slotResponse(client, handle, result);
}

// Takes the status messages of every device on the network and keeps those that answer an open
// request of one of the slots. The filters run from cheap header checks to the name lookup, and
// the body's type is read only after the vendor id has matched, because its layout belongs to that
// vendor.
void ndm_client_on_status_message(conmon_client* conmon, conmon_channel_type channel_type, uint16_t direction,
                                  const conmon_message_head* head, const uint8_t* body)
{
    ndm_client* client = clientOf(conmon);
    zup_log_t* log = ndm_client_log(client);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: starting\n", __func__);
    if (channel_type != CONMON_CHANNEL_TYPE_STATUS) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (ignoring channel_type)\n", __func__);
        return;
    }
    if (direction != CONMON_CHANNEL_DIRECTION_RX) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (ignoring channel direction)\n", __func__);
        return;
    }
    const uint16_t messageClass = conmon_message_head_get_message_class(head);
    if (messageClass != 0xFFFF) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (ignoring message class 0x%04x)\n", __func__, messageClass);
        return;
    }
    if (std::memcmp(conmon_message_head_get_vendor_id(head), CONMON_VENDOR_ID_CORVENTA, 8) != 0) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (ignoring vendor id)\n", __func__);
        return;
    }
    // The slots' requests mean nothing until initialisation has finished.
    if (client->state != NDM_CLIENT_STATE_READY) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (client not ready)\n", __func__);
        return;
    }
    orvik_instance_id sender{};
    conmon_message_head_get_instance_id(head, &sender);
    // The message identifies its sender by instance id, while slots are known by name, so the id
    // has to be translated first. With no known name the message cannot be assigned.
    const char* name = conmon_client_device_name_for_instance_id(conmon, &sender);
    if (!name) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (no device name)\n", __func__);
        return;
    }
    ndm_client_device* slot = slotNamed(client, name);
    if (!slot) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (ignoring device name '%s')\n", __func__, name);
        return;
    }
    const uint16_t type = conmon_corventa_message_get_type(body);
    for (uint32_t component = 0; component < NDM_CLIENT_CONMON_COMPONENTS; ++component) {
        for (uint32_t r = 0; r < NDM_CLIENT_REQUESTS_PER_COMPONENT; ++r) {
            ndm_client_device_request& request = slot->conmon_requests[component][r];
            // Both conditions are needed: the response must already have come, and the type must
            // be the one asked for. Status messages a device sends unasked match nothing and are
            // only logged.
            if (request.state != NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_MESSAGE || request.expected_type != type)
                continue;
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: message is a reply to device '%s' component %u/%u\n", __func__, name,
                    component, r);
            // The entry is cleared and the model filled before the completion check, so that the
            // check no longer sees this request as open and a completed slot already holds the new
            // data.
            request = ndm_client_device_request{};
            fillComponents(slot, type, body);
            ndm_client_device_heard(slot);
            ndm_client_device_check_complete(slot);
            return;
        }
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished (unmatched request for device '%s', zup_type is %d)\n", __func__,
            name, type);
}

// Sends the four vendor messages of an update, each recorded under its own component. It stops at
// the first failure, with the earlier messages already sent and recorded.
zup_error_t ndm_client_device_send_conmon_update(ndm_client_device* slot)
{
    struct Query {
        uint32_t component;
        uint16_t type;
        uint16_t expected;
    };
    // One buffer serves all the messages in turn; each is initialised afresh and its size is read
    // back from the body before sending.
    uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
    for (const Query& query :
         {Query{NDM_CONMON_VERSIONS, CONMON_CORVENTA_VERSIONS_QUERY, CONMON_CORVENTA_VERSIONS_STATUS},
          Query{NDM_CONMON_INTERFACES, CONMON_CORVENTA_INTERFACE_CONTROL, CONMON_CORVENTA_INTERFACE_STATUS}}) {
        conmon_corventa_init_query_message(body, query.type, 0);
        const zup_error_t err =
            sendVendorMessage(slot, query.component, body, conmon_corventa_query_message_get_size(body), query.expected,
                              kUpdateReplyTimeout);
        if (err != ZUP_ERR_SUCCESS)
            return err;
    }
    // No setter is called on this control or on the sample-rate one below, so they change nothing
    // and only prompt the device to report its status.
    conmon_corventa_init_clocking_control(body, 0);
    zup_error_t err =
        sendVendorMessage(slot, NDM_CONMON_CLOCKING, body, conmon_corventa_clocking_control_get_size(body),
                          CONMON_CORVENTA_CLOCKING_STATUS, kUpdateReplyTimeout);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    conmon_corventa_init_srate_control(body, 0);
    return sendVendorMessage(slot, NDM_CONMON_SAMPLE_RATE, body, conmon_corventa_srate_control_get_size(body),
                             CONMON_CORVENTA_SRATE_STATUS, kUpdateReplyTimeout);
}

// Writes clocking and sample rate, the last part of an apply. It returns an error without changing
// the slot's state; ndm_client_device_apply_config does that.
zup_error_t ndm_client_device_send_conmon_config(ndm_client_device* slot, const ncm_device* components,
                                                 const zup_utime* pause)
{
    // Versions and interfaces carry nothing to write.
    pauseIfAsked(pause);
    pauseIfAsked(pause);
    uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
    const ncm_clock* clock = ncm_device_get_clock(components);
    conmon_corventa_init_clocking_control(body, 0);
    // Only fields marked valid are put into the control, so an unknown value is not written over
    // the device's setting. If no bit is set, the message still goes out and is awaited.
    if (clock->valid & NCM_CLOCK_VALID_PREFERRED)
        conmon_corventa_clocking_control_set_preferred(body, clock->preferred != 0);
    if (clock->valid & NCM_CLOCK_VALID_SOURCE) {
        // A source marked valid but out of range means the model is inconsistent. Nothing of the
        // clocking control is sent then, though the routing components have gone out before it.
        if (clock->source >= NCM_CLOCK_NUM_SOURCES)
            return ZUP_ERR_INVALIDDATA;
        conmon_corventa_clocking_control_set_source(body, clock->source);
    }
    if (clock->valid & NCM_CLOCK_VALID_SUBDOMAIN)
        conmon_corventa_clocking_control_set_subdomain(body, clock->subdomain);
    zup_error_t err =
        sendVendorMessage(slot, NDM_CONMON_CLOCKING, body, conmon_corventa_clocking_control_get_size(body),
                          CONMON_CORVENTA_CLOCKING_STATUS, kConfigReplyTimeout);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    pauseIfAsked(pause);
    const ncm_formats* formats = ncm_device_get_formats(components);
    conmon_corventa_init_srate_control(body, 0);
    // The rate to run: one waiting for a reboot, else the current one, else none.
    const uint32_t rate = formats->new_rate ? formats->new_rate : formats->current_rate;
    if (rate)
        conmon_corventa_srate_control_set_rate(body, rate);
    err = sendVendorMessage(slot, NDM_CONMON_SAMPLE_RATE, body, conmon_corventa_srate_control_get_size(body),
                            CONMON_CORVENTA_SRATE_STATUS, kConfigReplyTimeout);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    pauseIfAsked(pause);
    return ZUP_ERR_SUCCESS;
}
