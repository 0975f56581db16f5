// The service's events, subscription lists, delivery of device messages to the owner's callbacks
// and the lookups between device names and instance ids.
#include "conmon_client_private.h"

#include "common/orvik_names.h"

#include <cstring>

namespace {

// Turns messages from the service and from the channel sockets into updates of the client record
// and calls to the owner's callbacks. conmon_client_handle_event picks a helper by the opcode in
// client->received; the stored networks, names or subscription tables are updated first and the
// owner's callback follows. Device messages arrive either inside such events or through
// conmon_client_channel_message, and both ways end in the same delivery step. The lookups at the
// end search the data these events maintain, so their answers change as events are handled.
void deliver(conmon_client* client, conmon_channel_type type, uint16_t direction, const conmon_message_head* head)
{
    // Both values can come straight from an IPC message and index monitoring_callbacks below, so
    // out-of-range ones are dropped before use.
    if (type >= CONMON_NUM_CHANNEL_TYPES || direction > CONMON_CHANNEL_DIRECTION_RX)
        return;
    const uint8_t* body = head->bytes + CONMON_MESSAGE_HEAD_SIZE;
    if (type == CONMON_CHANNEL_TYPE_CONTROL) {
        if (client->control_callback)
            client->control_callback(client, head, body);
        return;
    }
    if (client->monitoring_callbacks[type][direction])
        client->monitoring_callbacks[type][direction](client, type, direction, head, body);
}

void apply_tx_list(conmon_client* client, uint16_t count)
{
    if (!client->tx_metering)
        return;
    // A TX list replaces the previous one completely, unlike the RX list, which is merged record
    // by record.
    conmon_client_subscriptions_clear(client->tx_subscriptions);
    const uint16_t size = conmon_client_subscriptions_size(client->tx_subscriptions);
    // Stops at the table size: a list of 10 records against a table of 8 would fill indexes 0 to 7
    // and leave the last two out.
    for (uint16_t i = 0; i < count && i < size; ++i) {
        conmon_client_subscription* record =
            conmon_client_subscriptions_subscription_at_index(client->tx_subscriptions, i);
        // A failed read may leave the record half written, so it is cleared; the records before it
        // stay in use.
        if (conmon_ipc_read_subscription_change(client->received, i, record) != ZUP_ERR_SUCCESS) {
            conmon_client_subscription_clear(record);
            break;
        }
        conmon_client_subscription_update_sockaddrs(record);
    }
}

void networks_changed(conmon_client* client)
{
    conmon_networks scratch;
    // The memcmp below compares whole structures, so padding and entries the reader does not fill
    // must start from a known value.
    std::memset(&scratch, 0, sizeof scratch);
    conmon_ipc_read_networks_changed(client->received, &scratch);
    if (scratch.count > CONMON_MAX_NETWORKS)
        scratch.count = CONMON_MAX_NETWORKS;
    if (std::memcmp(&scratch, &client->networks, sizeof scratch) == 0)
        return;
    // The lookup works from the client's own networks, so the new set must be stored before the
    // call.
    client->networks = scratch;
    const zup_error_t result = conmon_client_lookup_interfaces(client);
    if (result != ZUP_ERR_SUCCESS) {
        char error_text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: Error initialising interfaces: %s\n", __func__,
                zup_error_message(result, error_text));
    } else {
        // The channels hear of the change only after a successful lookup, while the owner's
        // callback below runs either way, with the new networks already stored.
        conmon_channels_on_address_change(client->channels);
    }
    if (client->networks_changed)
        client->networks_changed(client);
}

// A name event: the stored name and its callback change only when the name differs.
void name_changed(conmon_client* client, char* stored, size_t size, void (*reader)(const uint8_t*, char*),
                  conmon_client_callback_fn callback)
{
    // Sized for a domain name because this helper reads both kinds of name; size is the length of
    // the stored field and must not exceed this buffer.
    char name[CONMON_DNS_DOMAIN_NAME_SIZE] = {};
    reader(client->received, name);
    // Cuts the name to what the stored field can hold, so the comparison and the copy both work on
    // a terminated string.
    name[size - 1] = '\0';
    if (std::strncmp(name, stored, size) == 0)
        return;
    // Copied before the callback runs, so the owner finds the new name in the client.
    std::memcpy(stored, name, size);
    if (callback)
        callback(client);
}

} // namespace

uint16_t conmon_client_apply_subscriptions(conmon_client* client, const conmon_client_subscription** changed)
{
    uint16_t direction = CONMON_CHANNEL_DIRECTION_RX;
    uint16_t count = 0;
    conmon_ipc_read_subscription_changes(client->received, &direction, &count);
    // A TX list reports no changed records, so subscriptions_changed is not called for it.
    if (direction == CONMON_CHANNEL_DIRECTION_TX) {
        apply_tx_list(client, count);
        return 0;
    }
    uint16_t changed_count = 0;
    for (uint16_t i = 0; i < count; ++i) {
        conmon_client_subscription scratch;
        std::memset(&scratch, 0, sizeof scratch);
        if (conmon_ipc_read_subscription_change(client->received, i, &scratch) != ZUP_ERR_SUCCESS)
            break;
        conmon_client_rx_subscription_id id;
        // The key is built from channel type and device name, so one device can have a separate
        // record for each channel type.
        conmon_client_rx_subscription_id_initialise(&id, scratch.channel_type, scratch.device_name, 0);
        conmon_client_subscription* record =
            conmon_client_subscriptions_get_rx_subscription(client->rx_subscriptions, &id);
        int is_changed = 0;
        if (!record) {
            if (conmon_client_subscriptions_add_rx_subscription(client->rx_subscriptions, &id, scratch.rxstatus,
                                                                &record) != ZUP_ERR_SUCCESS)
                break; // the table is full: this record and the ones after it are not applied
            is_changed = 1;
        }
        const bool has_id = scratch.valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID;
        const bool has_addresses = scratch.valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES;
        // With |= each setter runs whatever the earlier ones answered; a short-circuiting || would
        // leave later fields stale once one had changed. A missing valid bit passes null in place
        // of the value.
        is_changed |= conmon_client_subscription_set_instance_id(record, has_id ? &scratch.instance_id : nullptr);
        is_changed |= conmon_client_subscription_set_addresses(record, has_addresses ? &scratch.addresses : nullptr);
        is_changed |= conmon_client_subscription_set_status(record, scratch.rxstatus);
        is_changed |= conmon_client_subscription_set_connections_available(record, scratch.connections_available);
        is_changed |= conmon_client_subscription_set_connections_active(record, scratch.connections_active);
        if (!is_changed)
            continue;
        // Each record is listed once, so the list never outgrows the table.
        bool listed = false;
        // Covers a message that names the same device twice: if its record is already at
        // changed[0], the second round updates it but adds no entry.
        for (uint16_t k = 0; k < changed_count; ++k)
            listed = listed || changed[k] == record;
        if (!listed && changed_count < CONMON_CLIENT_SUBSCRIPTION_COUNT)
            changed[changed_count++] = record;
    }
    return changed_count;
}

void conmon_client_handle_event(conmon_client* client)
{
    const uint8_t* msg = client->received;
    switch (conmon_ipc_get_opcode(msg)) {
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED:
        networks_changed(client);
        break;
    case CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED:
        name_changed(client, client->device_name, sizeof client->device_name, conmon_ipc_read_orvik_device_name_changed,
                     client->device_name_changed);
        break;
    case CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED:
        name_changed(client, client->dns_domain_name, sizeof client->dns_domain_name,
                     conmon_ipc_read_dns_domain_name_changed, client->dns_domain_name_changed);
        break;
    case CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED: {
        // The array lives in this stack frame, so an owner that needs the list later must copy it
        // during the callback.
        const conmon_client_subscription* changed[CONMON_CLIENT_SUBSCRIPTION_COUNT];
        const uint16_t count = conmon_client_apply_subscriptions(client, changed);
        if (count && client->subscriptions_changed)
            client->subscriptions_changed(client, count, changed);
        break;
    }
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE: {
        conmon_channel_type type = 0;
        uint16_t direction = 0;
        const conmon_message_head* head = nullptr;
        conmon_ipc_read_channel_message(msg, &type, &direction, &head);
        deliver(client, type, direction, head);
        break;
    }
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE: {
        conmon_channel_type type = 0;
        uint16_t direction = 0;
        const char* source = nullptr;
        const conmon_message_head* head = nullptr;
        conmon_ipc_read_named_channel_message(msg, &type, &direction, &source, &head);
        // Lets conmon_client_device_name_for_instance_id find the sender's name in this message
        // while the callback runs. It is cleared afterwards because the next receive overwrites
        // the buffer it points at.
        client->delivering = msg;
        deliver(client, type, direction, head);
        client->delivering = nullptr;
        break;
    }
    default: // Legacy Metering Addresses and anything newer: nothing to do
        break;
    }
}

void conmon_client_channel_message(conmon_channel* channel, const conmon_message* message, void* context)
{
    auto* client = static_cast<conmon_client*>(context);
    orvik_instance_id source;
    conmon_message_head_get_instance_id(&message->head, &source);
    // The channel hands over no direction, so it is worked out from the sender: this client's own
    // instance id means TX, another id means RX. client->instance_id must therefore be current.
    const uint16_t direction = conmon_instance_id_equals(&source, &client->instance_id) ? CONMON_CHANNEL_DIRECTION_TX
                                                                                        : CONMON_CHANNEL_DIRECTION_RX;
    deliver(client, conmon_channel_get_channel_type(channel), direction, &message->head);
}

zup_error_t conmon_client_get_control_messages_cb(const conmon_client* client, conmon_client_control_message_fn* fn)
{
    // On this error fn is left untouched. An unset callback is not an error: null is handed back
    // with success, and a client waiting to reconnect can still be asked.
    if (client->state == CONMON_CLIENT_NO_CONNECTION || client->state == CONMON_CLIENT_CONNECTING)
        return ZUP_ERR_NOTCONN;
    *fn = client->control_callback;
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_client_get_monitoring_messages_cb(const conmon_client* client, conmon_channel_type channel_type,
                                                     uint16_t direction, conmon_client_monitoring_message_fn* fn)
{
    if (client->state == CONMON_CLIENT_NO_CONNECTION || client->state == CONMON_CLIENT_CONNECTING)
        return ZUP_ERR_NOTCONN;
    if (channel_type >= CONMON_NUM_CHANNEL_TYPES || direction > CONMON_CHANNEL_DIRECTION_RX)
        return ZUP_ERR_INVALIDPARAMETER;
    *fn = client->monitoring_callbacks[channel_type][direction];
    return ZUP_ERR_SUCCESS;
}

int conmon_client_is_subscribed_global(const conmon_client* client, conmon_channel_type channel_type)
{
    return channel_type < CONMON_NUM_CHANNEL_TYPES ? client->global_subscriptions[channel_type] : 0;
}

int conmon_client_is_tx_metering_enabled(const conmon_client* client)
{
    return client->tx_metering;
}

const conmon_client_subscription*
conmon_client_get_subscription(conmon_client* client, conmon_channel_type channel_type, const char* device_name)
{
    conmon_client_rx_subscription_id id;
    conmon_client_rx_subscription_id_initialise(&id, channel_type, device_name, 0);
    return conmon_client_subscriptions_get_rx_subscription(client->rx_subscriptions, &id);
}

uint16_t conmon_client_max_subscriptions(const conmon_client* client)
{
    // This is the table's size, not the number of live records. It is 0 without a table, so the
    // lookups can loop up to it with no separate null check.
    return client->rx_subscriptions ? conmon_client_subscriptions_size(client->rx_subscriptions) : 0;
}

const conmon_client_subscription* conmon_client_subscription_at_index(conmon_client* client, uint16_t index)
{
    if (index >= conmon_client_max_subscriptions(client))
        return nullptr;
    const conmon_client_subscription* record =
        conmon_client_subscriptions_subscription_at_index(client->rx_subscriptions, index);
    // Unused slots have valid equal to 0 and come back as null, so a caller walking the indexes
    // should skip nulls rather than stop at the first.
    return record && record->valid ? record : nullptr;
}

const char* conmon_client_device_name_for_instance_id(const conmon_client* client, const orvik_instance_id* id)
{
    if (!id)
        return nullptr;
    if (conmon_instance_id_equals(id, &client->instance_id))
        return client->device_name;
    const uint16_t size = conmon_client_max_subscriptions(client);
    for (uint16_t i = 0; i < size; ++i) {
        const conmon_client_subscription* record =
            conmon_client_subscriptions_subscription_at_index_const(client->rx_subscriptions, i);
        // Only device_id is compared here, not the whole instance id, so a difference elsewhere in
        // the id does not prevent a match.
        if (record && record->valid && (record->valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID) &&
            std::memcmp(&record->instance_id.device_id, &id->device_id, sizeof id->device_id) == 0)
            return record->device_name;
    }
    // Last resort for a sender with no matching record: the named message being delivered carries
    // its own source name, used only if the ids are equal. Use the result within the callback,
    // since it belongs to that message.
    if (client->delivering) {
        conmon_channel_type type = 0;
        uint16_t direction = 0;
        const char* source = nullptr;
        const conmon_message_head* head = nullptr;
        conmon_ipc_read_named_channel_message(client->delivering, &type, &direction, &source, &head);
        orvik_instance_id sender;
        conmon_message_head_get_instance_id(head, &sender);
        if (conmon_instance_id_equals(&sender, id))
            return source;
    }
    return nullptr;
}

const orvik_instance_id* conmon_client_instance_id_for_device_name(const conmon_client* client, const char* name)
{
    // An empty name is turned away first, as it could otherwise match a device_name that has not
    // been filled in.
    if (!name || !name[0])
        return nullptr;
    if (orvik_name_equals(name, client->device_name))
        return &client->instance_id;
    const uint16_t size = conmon_client_max_subscriptions(client);
    for (uint16_t i = 0; i < size; ++i) {
        const conmon_client_subscription* record =
            conmon_client_subscriptions_subscription_at_index_const(client->rx_subscriptions, i);
        // A record without a known instance id is passed over, so a device that is subscribed but
        // not yet resolved gives null.
        if (record && record->valid && (record->valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID) &&
            std::strncmp(record->device_name, name, CONMON_DEVICE_NAME_SIZE) == 0)
            return &record->instance_id;
    }
    return nullptr;
}
