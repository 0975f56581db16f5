// Subscribe and Unsubscribe requests, subscription lists (Subscribe response, Subscriptions
// Changed) and the legacy metering-addresses event.
#include "conmon/conmon_ipc_private.h"

#include "conmon/conmon_text_buffer.h"

using namespace conmon_ipc_detail;

namespace {

// The fixed fields ahead of the entries are channel type at 10, direction at 12, entry count at 14
// and address total at 16.
constexpr size_t kLegacyEntriesAt = 20;
// An entry holds the instance id at 0, its own address count at 10 and, at 12, the message offset
// of its first address.
constexpr size_t kLegacyEntrySize = 16;
// A 32-bit address and a 16-bit port fill six bytes; the stride of 8 leaves two over.
constexpr size_t kLegacyAddressSize = 8;
// Count and valid take 4 bytes and an endpoint takes 8, so 4 + 2 * 8 = 20 has room for two
// endpoints.
constexpr size_t kEndpointsSize = 20;

// Subscription-record flags on the wire.
constexpr uint16_t kHasInstanceId = 0x0001;
// Written only from version 1.1 on, because older records end before the endpoint block at 52.
constexpr uint16_t kHasAddresses = 0x0002;

// From 1.1 the port sits at 12, so the name starts at 14 instead of 12. The writer and the reader
// below both use this function, but subscribe() in the validator spells out the same 14 and 12 and
// has to change with it.
size_t nameOffset(uint16_t version)
{
    return atLeast(version, CONMON_IPC_VERSION_1_1) ? 14 : 12;
}

// Builds both request kinds, which differ only in opcode. The port is dropped without notice below
// version 1.1, where the layout has no field for it.
void writeSubscribe(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode, conmon_channel_type channel_type,
                    const char* device_name, uint16_t port)
{
    conmon_ipc_init_request(msg, version, seqnum, opcode);
    const size_t at = nameOffset(version);
    // The cap leaves room for the terminator within CONMON_DEVICE_NAME_SIZE, the span in which
    // readers look for it; a longer name is cut. A null name counts as length 0. For a 5-character
    // name at version 1.1 the terminator ends the text at 20 and the message size is 10 + 14 + 5 +
    // 1 = 30.
    const size_t length = device_name ? strnlen(device_name, CONMON_DEVICE_NAME_SIZE - 1) : 0;
    // Ten bytes beyond the end of the name, as the service expects.
    sizeMessage(msg, CONMON_IPC_HEAD_SIZE + at + length + 1);
    // The view is made from msg without a length argument, so the size is set before it is taken.
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, channel_type);
    if (atLeast(version, CONMON_IPC_VERSION_1_1))
        zup_bytes_put_u16_host(&out, 12, port);
    writeText(&out, at, length + 1, device_name);
}

// Reads the block that writeEndpoints lays out: count, valid, then endpoints 8 bytes apart. Within
// a record at offset 0 the block starts at 52, so endpoint 1 has its address at 64 and its port at
// 68.
void readEndpoints(const zup_bytes* in, size_t offset, conmon_endpoint_addresses* addresses)
{
    *addresses = conmon_endpoint_addresses{};
    addresses->count = zup_bytes_u16_host(in, offset);
    addresses->valid = zup_bytes_u16_host(in, offset + 2);
    // The loop runs to CONMON_MAX_ENDPOINTS and not to the received count, so the sender's count
    // does not decide how far the array is written.
    for (size_t i = 0; i < CONMON_MAX_ENDPOINTS; ++i) {
        addresses->addresses[i].address = zup_bytes_u32_host(in, offset + 4 + 8 * i);
        addresses->addresses[i].port = zup_bytes_u16_host(in, offset + 8 + 8 * i);
    }
}

void writeEndpoints(const zup_bytes_out* out, size_t offset, const conmon_endpoint_addresses* addresses)
{
    // Clears the two spare bytes behind each port, which the writes below do not touch.
    zup_bytes_fill(out, offset, 0, kEndpointsSize);
    zup_bytes_put_u16_host(out, offset, addresses->count);
    zup_bytes_put_u16_host(out, offset + 2, addresses->valid);
    for (size_t i = 0; i < CONMON_MAX_ENDPOINTS; ++i) {
        zup_bytes_put_u32_host(out, offset + 4 + 8 * i, addresses->addresses[i].address);
        zup_bytes_put_u16_host(out, offset + 8 + 8 * i, addresses->addresses[i].port);
    }
}

// Limits the count to what the array can hold. The sizing pass and the writing pass of the legacy
// writer both go through this function; if they counted differently, the offsets and the message
// size would disagree.
uint16_t legacyAddressCount(const conmon_ipc_legacy_subscription_address* info)
{
    return info->addresses.count < CONMON_MAX_ENDPOINTS ? info->addresses.count : CONMON_MAX_ENDPOINTS;
}

} // namespace

// Writes one record in the layout of the given version. The common part runs up to rxstatus at 46,
// 1.1 adds port and endpoints, and 1.3 fills the two connection bytes.
// conmon_ipc_read_subscription_change uses the same offsets, so both must change together.
void conmon_ipc_detail::writeSubscriptionRecord(const zup_bytes_out* out, size_t offset, uint16_t version,
                                                const conmon_client_subscription* subscription)
{
    const bool withId = subscription->valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID;
    const bool extended = atLeast(version, CONMON_IPC_VERSION_1_1);
    // Below 1.1 the flag stays clear even if the subscription has addresses, so a record never
    // announces a block it lacks. With id and addresses both valid the flags are 0x0003 at 1.1 but
    // 0x0001 before it.
    const bool withAddresses = extended && (subscription->valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES);
    // Zeroing the whole record first makes skipped fields go out as 0 and keeps old buffer
    // contents off the wire.
    zup_bytes_fill(out, offset, 0, recordSize(version));
    zup_bytes_put_u16_host(out, offset,
                           static_cast<uint16_t>((withId ? kHasInstanceId : 0) | (withAddresses ? kHasAddresses : 0)));
    zup_bytes_put_u16_host(out, offset + 2, subscription->channel_type);
    writeText(out, offset + 4, CONMON_DEVICE_NAME_SIZE, subscription->device_name);
    if (withId)
        writeInstanceId(out, offset + 36, &subscription->instance_id);
    zup_bytes_put_u16_host(out, offset + 46, subscription->rxstatus);
    if (!extended)
        return;
    zup_bytes_put_u16_host(out, offset + 48, subscription->port);
    // At 1.1 and 1.2 these two bytes exist but stay zero from the fill above.
    if (atLeast(version, CONMON_IPC_VERSION_1_3)) {
        zup_bytes_put_u8(out, offset + 50, static_cast<uint8_t>(subscription->connections_available));
        zup_bytes_put_u8(out, offset + 51, static_cast<uint8_t>(subscription->connections_active));
    }
    if (withAddresses)
        writeEndpoints(out, offset + 52, &subscription->addresses);
}

void conmon_ipc_write_subscribe_request(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                        conmon_channel_type channel_type, const char* device_name, uint16_t port)
{
    writeSubscribe(msg, version, seqnum, CONMON_IPC_OPCODE_SUBSCRIBE, channel_type, device_name, port);
}

void conmon_ipc_write_unsubscribe_request(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                          conmon_channel_type channel_type, const char* device_name, uint16_t port)
{
    writeSubscribe(msg, version, seqnum, CONMON_IPC_OPCODE_UNSUBSCRIBE, channel_type, device_name, port);
}

// The device name is not copied: it points into msg and is valid only as long as that buffer is.
// It is null when no terminator is found within CONMON_DEVICE_NAME_SIZE bytes, so callers must
// test it before use.
void conmon_ipc_read_subscribe_request(const uint8_t* msg, conmon_client_rx_subscription_id* id)
{
    const zup_bytes in = view(msg);
    const uint16_t version = conmon_ipc_get_version(msg);
    const size_t at = nameOffset(version);
    id->channel_type = zup_bytes_u16_host(&in, 10);
    // Below 1.1 offset 12 already holds the start of the name, so the port is reported as 0
    // instead of being read.
    id->port = atLeast(version, CONMON_IPC_VERSION_1_1) ? zup_bytes_u16_host(&in, 12) : 0;
    id->device_name =
        zup_bytes_find_nul(&in, at, CONMON_DEVICE_NAME_SIZE) >= 0 ? reinterpret_cast<const char*>(msg + at) : nullptr;
}

// Either result pointer may be null. The count is at 10 in both layouts, while a direction exists
// only from 1.1; older lists are reported as receive lists.
void conmon_ipc_read_subscription_changes(const uint8_t* msg, uint16_t* direction, uint16_t* count)
{
    const zup_bytes in = view(msg);
    const bool extended = atLeast(conmon_ipc_get_version(msg), CONMON_IPC_VERSION_1_1);
    if (direction)
        *direction = extended ? zup_bytes_u16_host(&in, 12) : static_cast<uint16_t>(CONMON_CHANNEL_DIRECTION_RX);
    if (count)
        *count = zup_bytes_u16_host(&in, 10);
}

zup_error_t conmon_ipc_read_subscription_change(const uint8_t* msg, uint16_t index,
                                                conmon_client_subscription* subscription)
{
    // Clearing comes before the index test, so a caller that gets INVALIDPARAMETER holds an empty
    // subscription and not an earlier one.
    conmon_client_subscription_clear(subscription);
    const zup_bytes in = view(msg);
    const uint16_t version = conmon_ipc_get_version(msg);
    // This compares with the count in the message only. Whether that many records fit in the
    // message is what conmon_ipc_validate_subscriptions tests.
    if (index >= zup_bytes_u16_host(&in, 10))
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t at = listHead(version) + recordSize(version) * index;
    const bool extended = atLeast(version, CONMON_IPC_VERSION_1_1);
    const uint16_t flags = zup_bytes_u16_host(&in, at);
    // The id is handed this buffer by pointer, so it has to stay in scope until the subscription
    // has been initialised from the id.
    char name[CONMON_DEVICE_NAME_SIZE];
    readText(&in, at + 4, CONMON_DEVICE_NAME_SIZE, name);
    conmon_client_rx_subscription_id id;
    conmon_client_rx_subscription_id_initialise(&id, zup_bytes_u16_host(&in, at + 2), name,
                                                extended ? zup_bytes_u16_host(&in, at + 48) : 0);
    conmon_client_subscription_initialise_rx(subscription, &id, zup_bytes_u16_host(&in, at + 46));
    if (flags & kHasInstanceId) {
        orvik_instance_id instance;
        readInstanceId(&in, at + 36, &instance);
        conmon_client_subscription_set_instance_id(subscription, &instance);
    }
    // Records below 1.1 stop after rxstatus. Reading on would take bytes that belong to the next
    // record, so an address flag is ignored here too.
    if (!extended)
        return ZUP_ERR_SUCCESS;
    if (flags & kHasAddresses) {
        conmon_endpoint_addresses addresses;
        readEndpoints(&in, at + 52, &addresses);
        conmon_client_subscription_set_addresses(subscription, &addresses);
    }
    // Senders at 1.1 and 1.2 leave these bytes zero, so they are not passed on as real connection
    // counts.
    if (atLeast(version, CONMON_IPC_VERSION_1_3)) {
        conmon_client_subscription_set_connections_active(subscription, zup_bytes_u8(&in, at + 51));
        conmon_client_subscription_set_connections_available(subscription, zup_bytes_u8(&in, at + 50));
    }
    return ZUP_ERR_SUCCESS;
}

// Takes the version from the message head, so msg must already be initialised and sized for the
// record. The index is not checked against the count.
void conmon_ipc_write_subscription(uint8_t* msg, uint16_t index, const conmon_client_subscription* subscription)
{
    const uint16_t version = conmon_ipc_get_version(msg);
    const zup_bytes_out out = writable(msg);
    writeSubscriptionRecord(&out, listHead(version) + recordSize(version) * index, version, subscription);
}

// The answer is a subscription list with exactly one record, so the list reader above can read it
// with index 0.
void conmon_ipc_write_subscribe_response(uint8_t* msg, const uint8_t* request,
                                         const conmon_client_subscription* subscription)
{
    conmon_ipc_init_response(msg, request);
    // Read back after the init, because the layout has to follow the version the response really
    // carries.
    const uint16_t version = conmon_ipc_get_version(msg);
    sizeMessage(msg, listHead(version) + recordSize(version));
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, 1);
    if (atLeast(version, CONMON_IPC_VERSION_1_1))
        zup_bytes_put_u16_host(&out, 12, CONMON_CHANNEL_DIRECTION_RX);
    conmon_ipc_write_subscription(msg, 0, subscription);
}

zup_error_t conmon_ipc_write_subscriptions_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t direction,
                                                   uint16_t count, const conmon_client_subscription* const* records)
{
    // The size must be computed for the version that ends up in the head, since
    // conmon_ipc_write_subscription reads it from there to place the records.
    const uint16_t sent = lowerVersion(version);
    const size_t size = listHead(sent) + recordSize(sent) * count;
    // Tested before the first write, so msg is untouched when NOBUFS is returned.
    if (size > CONMON_IPC_MAX_MESSAGE_SIZE)
        return ZUP_ERR_NOBUFS;
    conmon_ipc_init_event(msg, version, seqnum, CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED);
    sizeMessage(msg, size);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, count);
    if (atLeast(sent, CONMON_IPC_VERSION_1_1))
        zup_bytes_put_u16_host(&out, 12, direction);
    for (uint16_t i = 0; i < count; ++i)
        conmon_ipc_write_subscription(msg, i, records[i]);
    return ZUP_ERR_SUCCESS;
}

// Fills the body only; the caller must have written the head. The entries come first and all
// addresses follow behind them, with each entry giving the offset of its own run. Returns the
// message size, or 0 with nothing written if the message would be too large.
uint16_t conmon_ipc_legacy_write_subscription_addresses(uint8_t* msg, conmon_channel_type channel_type,
                                                        uint16_t direction, uint16_t count,
                                                        const conmon_ipc_legacy_subscription_address* const* infos)
{
    // The first pass only counts addresses, because the total fixes the size. Two entries with one
    // and two addresses need 20 + 2 * 16 + 3 * 8 = 76 bytes.
    size_t addresses = 0;
    for (uint16_t i = 0; i < count; ++i)
        addresses += legacyAddressCount(infos[i]);
    const size_t size = kLegacyEntriesAt + kLegacyEntrySize * count + kLegacyAddressSize * addresses;
    if (size > CONMON_IPC_MAX_MESSAGE_SIZE)
        return 0;
    sizeMessage(msg, size);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, channel_type);
    zup_bytes_put_u16_host(&out, 12, direction);
    zup_bytes_put_u16_host(&out, 14, count);
    // The 16-bit casts here and below come after the size check, which bounds the address total
    // and the offsets.
    zup_bytes_put_u16_host(&out, 16, static_cast<uint16_t>(addresses));
    // Runs on through all entries without a reset. With two entries holding one and two addresses,
    // it starts at 52, the second entry records 60, and it ends at 76, the message size.
    size_t next = kLegacyEntriesAt + kLegacyEntrySize * count;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kLegacyEntriesAt + kLegacyEntrySize * i;
        const uint16_t own = legacyAddressCount(infos[i]);
        writeInstanceId(&out, entry, &infos[i]->instance_id);
        zup_bytes_put_u16_host(&out, entry + 10, own);
        zup_bytes_put_u16_host(&out, entry + 12, static_cast<uint16_t>(next));
        for (uint16_t a = 0; a < own; ++a, next += kLegacyAddressSize) {
            zup_bytes_put_u32_host(&out, next, infos[i]->addresses.addresses[a].address);
            zup_bytes_put_u16_host(&out, next + 4, infos[i]->addresses.addresses[a].port);
        }
    }
    return static_cast<uint16_t>(size);
}

// The head is initialised before the body is sized, so unlike
// conmon_ipc_write_subscriptions_changed a NOBUFS result leaves msg already changed.
zup_error_t conmon_ipc_legacy_write_metering_addresses(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                       uint16_t direction, uint16_t count,
                                                       const conmon_ipc_legacy_subscription_address* const* infos)
{
    conmon_ipc_init_event(msg, version, seqnum, CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES);
    return conmon_ipc_legacy_write_subscription_addresses(msg, CONMON_CHANNEL_TYPE_METERING, direction, count, infos) >
                   0
               ? ZUP_ERR_SUCCESS
               : ZUP_ERR_NOBUFS;
}

// All four results are required, in contrast to conmon_ipc_read_subscription_changes, where null
// is accepted.
void conmon_ipc_legacy_read_subscription_counts(const uint8_t* msg, conmon_channel_type* channel_type,
                                                uint16_t* direction, uint16_t* num_subscriptions,
                                                uint16_t* num_addresses)
{
    const zup_bytes in = view(msg);
    *channel_type = zup_bytes_u16_host(&in, 10);
    *direction = zup_bytes_u16_host(&in, 12);
    *num_subscriptions = zup_bytes_u16_host(&in, 14);
    *num_addresses = zup_bytes_u16_host(&in, 16);
}

// Follows the offset stored in the entry instead of assuming that address runs lie in entry order.
// The result is cleared first, so it is empty when the index is refused.
zup_error_t conmon_ipc_legacy_read_subscription_address(const uint8_t* msg, uint16_t index,
                                                        conmon_ipc_legacy_subscription_address* out)
{
    *out = conmon_ipc_legacy_subscription_address{};
    const zup_bytes in = view(msg);
    if (index >= zup_bytes_u16_host(&in, 14))
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t entry = kLegacyEntriesAt + kLegacyEntrySize * index;
    readInstanceId(&in, entry, &out->instance_id);
    const uint16_t count = zup_bytes_u16_host(&in, entry + 10);
    const size_t first = zup_bytes_u16_host(&in, entry + 12);
    // The count is capped to the array but not reduced for addresses that cannot be read; the
    // valid bits tell which slots were filled.
    out->addresses.count = count < CONMON_MAX_ENDPOINTS ? count : CONMON_MAX_ENDPOINTS;
    for (uint16_t i = 0; i < out->addresses.count; ++i) {
        const size_t at = first + kLegacyAddressSize * i;
        // The offset comes from the sender, so each 8-byte address is checked against the message.
        // If only the second of two lies outside, the count is 2 and valid is 1; with both inside
        // valid is 3.
        if (!zup_bytes_has(&in, at, kLegacyAddressSize))
            continue; // an address entry outside the message stays invalid
        out->addresses.addresses[i].address = zup_bytes_u32_host(&in, at);
        out->addresses.addresses[i].port = zup_bytes_u16_host(&in, at + 4);
        out->addresses.valid = static_cast<uint16_t>(out->addresses.valid | 1u << i);
    }
    return ZUP_ERR_SUCCESS;
}

// Appends one line per entry, starting with its zero-based position in infos. With a count of 0 no
// line is added.
char* conmon_subscription_infos_to_string(uint16_t count, const conmon_ipc_legacy_subscription_address* const* infos,
                                          char* buffer, size_t size)
{
    ConmonTextBuffer out(buffer, size);
    for (uint16_t i = 0; i < count; ++i) {
        char id[CONMON_INSTANCE_ID_STRING_SIZE];
        char addresses[64];
        out.append("  %d: %s %s\n", i, conmon_instance_id_to_string(&infos[i]->instance_id, id),
                   conmon_endpoint_addresses_to_string(&infos[i]->addresses, addresses, sizeof addresses));
    }
    return buffer;
}
