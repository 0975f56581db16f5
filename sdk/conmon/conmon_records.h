/*
 * Lays out the plain structs and the C-style functions through which subscriptions are stored and
 * found. A table from conmon_client_subscriptions_new owns its records, and the index, lookup and
 * add functions hand out pointers into it that end with conmon_client_subscriptions_delete. A
 * receive record is identified by channel type, device name and port, a transmit record by channel
 * type, instance id and port. Both kinds share one struct and one table, and the valid bits tell
 * which identifying fields a record carries.
 */
#pragma once
// Records shared by the control-and-monitoring client, its IPC protocol and its channels: channel
// types and directions, endpoint-address lists, the networks record, subscription records and the
// fixed tables that hold them, and the identifier comparisons.
#include "common/orvik_id.h"
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

typedef uint16_t conmon_channel_type;

// The values run from 0 without gaps, which makes CONMON_NUM_CHANNEL_TYPES one past the last. A
// new type must go before it and raise it, and needs an entry in CONMON_CHANNEL_TYPE_STRINGS to
// have a name.
enum : conmon_channel_type {
    CONMON_CHANNEL_TYPE_CONTROL = 0,
    CONMON_CHANNEL_TYPE_METERING = 1,
    CONMON_CHANNEL_TYPE_STATUS = 2,
    CONMON_CHANNEL_TYPE_BROADCAST = 3,
    CONMON_CHANNEL_TYPE_LOCAL = 4,
    CONMON_CHANNEL_TYPE_SERIAL = 5,
    CONMON_CHANNEL_TYPE_KEEPALIVE = 6,
    CONMON_CHANNEL_TYPE_VENDOR_BROADCAST = 7,
    CONMON_CHANNEL_TYPE_MONITORING = 8,
    CONMON_NUM_CHANNEL_TYPES = 9,
};

enum : uint16_t {
    CONMON_CHANNEL_DIRECTION_TX = 0, // the messages this device itself sends
    CONMON_CHANNEL_DIRECTION_RX = 1, // the messages of other devices
};

// Includes the terminator, which leaves 31 characters for the name.
#define CONMON_DEVICE_NAME_SIZE     32
#define CONMON_DNS_DOMAIN_NAME_SIZE 256
#define CONMON_MAX_NETWORKS         2
// Sizes both the address list and the sockaddrs that mirror it in a subscription record. Changing
// it also changes the list size asserted below.
#define CONMON_MAX_ENDPOINTS        2

// rx status values (names in CONMON_RXSTATUS_STRINGS).
enum : uint16_t {
    CONMON_RXSTATUS_NONE = 0,
    CONMON_RXSTATUS_PREPARING = 1,
    CONMON_RXSTATUS_RESOLVED = 2,
    CONMON_RXSTATUS_UNRESOLVED = 0x10,
    CONMON_RXSTATUS_UNICAST = 0x11,
    CONMON_RXSTATUS_MULTICAST = 0x12,
    CONMON_RXSTATUS_COMMS_ERROR = 0x101,
    CONMON_RXSTATUS_NO_CONNECTION = 0x102,
    CONMON_RXSTATUS_INVALID_REPLY = 0x103,
    CONMON_RXSTATUS_TX_NO_CHANNEL = 0x110,
};

// Takes 4 + 2 + 2 = 8 bytes, with the unused field filling the last two. conmon_address_compare
// ignores that field.
struct conmon_address {
    uint32_t address; // IPv4, network order
    uint16_t port;
    uint16_t unused;
};

struct conmon_endpoint_addresses {
    uint16_t count; // at most 2
    uint16_t valid; // bit i: address i is valid
    conmon_address addresses[CONMON_MAX_ENDPOINTS];
};
// Two 16-bit fields and two 8-byte addresses: 2 + 2 + 2 * 8 = 20.
static_assert(sizeof(conmon_endpoint_addresses) == 20, "the wire size of an endpoint-address list");

struct conmon_network {
    char name[64]; // always empty
    uint32_t interface_index;
    uint32_t flags;
    // Zero is printed as down and any other value as up.
    uint32_t link_up;
    uint8_t mac[6];
    uint32_t link_speed;
    uint32_t address; // IPv4 fields in network order
    uint32_t netmask;
    uint32_t gateway;
    uint32_t dns_server;
};

// The array is fixed at two entries, so a reader must cap count before indexing, as
// conmon_networks_to_string does.
struct conmon_networks {
    uint16_t count; // at most 2
    conmon_network networks[CONMON_MAX_NETWORKS];
};

// Valid flags of a subscription record.
enum : uint32_t {
    CONMON_SUBSCRIPTION_VALID_CHANNEL_TYPE = 0x01,
    CONMON_SUBSCRIPTION_VALID_DEVICE_NAME = 0x02,
    CONMON_SUBSCRIPTION_VALID_PORT = 0x04,
    CONMON_SUBSCRIPTION_VALID_INSTANCE_ID = 0x08,
    CONMON_SUBSCRIPTION_VALID_ADDRESSES = 0x10,
    CONMON_SUBSCRIPTION_VALID_RXSTATUS = 0x20,
};

// One record serves both directions. The receive initialiser fills device_name and leaves
// instance_id zero, and the transmit initialiser does the reverse. A setter can add the other
// field later.
struct conmon_client_subscription {
    uint32_t valid; // 0: the record is free
    conmon_channel_type channel_type;
    char device_name[CONMON_DEVICE_NAME_SIZE];
    uint16_t port;
    orvik_instance_id instance_id;
    conmon_endpoint_addresses addresses;
    // Entry i is derived from addresses.addresses[i], and only when
    // conmon_client_subscription_update_sockaddrs is called.
    zup_sockaddr sockaddrs[CONMON_MAX_ENDPOINTS];
    uint16_t rxstatus;
    // A bit mask with the same bit positions as connections_active. Storing a new value here also
    // removes the bits it lacks from connections_active.
    uint16_t connections_available;
    uint16_t connections_active;
};

// Owns the array. The size is the capacity fixed at creation, not the number of records in use;
// those are the slots whose valid is not 0.
struct conmon_client_subscriptions {
    uint16_t size;
    conmon_client_subscription* subscriptions;
};

struct conmon_client_rx_subscription_id {
    conmon_channel_type channel_type;
    // Borrowed: the string must outlive the id. Adding a subscription copies it into the record,
    // so it is not needed after that.
    const char* device_name;
    uint16_t port;
};

// Holds the instance id by value, so unlike the receive id it depends on no outside storage.
struct conmon_client_tx_subscription_id {
    conmon_channel_type channel_type;
    orvik_instance_id instance_id;
    uint16_t port;
};

// Also makes the record available to the add functions again.
void conmon_client_subscription_clear(conmon_client_subscription* record);
void conmon_client_subscription_initialise_rx(conmon_client_subscription* record,
                                              const conmon_client_rx_subscription_id* id, uint16_t rxstatus);
void conmon_client_subscription_initialise_tx(conmon_client_subscription* record,
                                              const conmon_client_tx_subscription_id* id, uint16_t rxstatus);
// The match functions return nonzero on a match and do not accept a null record or id.
int conmon_client_subscription_matches_rx(const conmon_client_subscription* record,
                                          const conmon_client_rx_subscription_id* id);
int conmon_client_subscription_matches_rx_ignore_port(const conmon_client_subscription* record,
                                                      const conmon_client_rx_subscription_id* id);
int conmon_client_subscription_matches_tx(const conmon_client_subscription* record,
                                          const conmon_client_tx_subscription_id* id);
conmon_channel_type conmon_client_subscription_get_channel_type(const conmon_client_subscription* record);
const char* conmon_client_subscription_get_device_name(const conmon_client_subscription* record);
// Null while the record has no instance id. Otherwise the pointer leads into the record and shows
// later changes to it.
const orvik_instance_id* conmon_client_subscription_get_instance_id(const conmon_client_subscription* record);
// Null until a list is set, and null again once it is withdrawn.
const conmon_endpoint_addresses* conmon_client_subscription_get_addresses(const conmon_client_subscription* record);
uint16_t conmon_client_subscription_get_rxstatus(const conmon_client_subscription* record);
uint16_t conmon_client_subscription_get_connections_available(const conmon_client_subscription* record);
uint16_t conmon_client_subscription_get_connections_active(const conmon_client_subscription* record);
// Setters answer 1 when the record changed, 0 when not.
int conmon_client_subscription_set_device_name(conmon_client_subscription* record, const char* name);
// A null id withdraws the stored one: the first such call returns 1, a repeated one 0.
int conmon_client_subscription_set_instance_id(conmon_client_subscription* record, const orvik_instance_id* id);
// The list is copied, and null withdraws it. Call conmon_client_subscription_update_sockaddrs
// after a change to bring the socket addresses in line.
int conmon_client_subscription_set_addresses(conmon_client_subscription* record,
                                             const conmon_endpoint_addresses* addresses);
int conmon_client_subscription_set_status(conmon_client_subscription* record, uint16_t rxstatus);
// The return value speaks for the available mask, though the active mask may shrink in the same
// call.
int conmon_client_subscription_set_connections_available(conmon_client_subscription* record, uint16_t available);
int conmon_client_subscription_set_connections_active(conmon_client_subscription* record, uint16_t active);
// Socket addresses of the valid endpoint addresses; a count above 2 counts as 2.
void conmon_client_subscription_update_sockaddrs(conmon_client_subscription* record);
void conmon_client_rx_subscription_id_initialise(conmon_client_rx_subscription_id* id, conmon_channel_type channel_type,
                                                 const char* device_name, uint16_t port);

// Null when memory runs out. The caller owns the table and releases it with
// conmon_client_subscriptions_delete, which accepts null.
conmon_client_subscriptions* conmon_client_subscriptions_new(uint16_t size);
void conmon_client_subscriptions_delete(conmon_client_subscriptions* table);
uint16_t conmon_client_subscriptions_size(const conmon_client_subscriptions* table);
// Null only when the index is out of range, so the caller must check valid to tell a used slot
// from a free one.
conmon_client_subscription* conmon_client_subscriptions_subscription_at_index(conmon_client_subscriptions* table,
                                                                              uint16_t index);
// Answers null for a free slot too, so a loop up to the size has to skip nulls instead of stopping
// at the first.
const conmon_client_subscription*
conmon_client_subscriptions_subscription_at_index_const(const conmon_client_subscriptions* table, uint16_t index);
conmon_client_subscription* conmon_client_subscriptions_get_rx_subscription(conmon_client_subscriptions* table,
                                                                            const conmon_client_rx_subscription_id* id);
// Does not read id->port. If records differ only in port, the one with the lowest index is
// returned.
conmon_client_subscription*
conmon_client_subscriptions_get_rx_subscription_ignore_port(conmon_client_subscriptions* table,
                                                            const conmon_client_rx_subscription_id* id);
conmon_client_subscription* conmon_client_subscriptions_get_tx_subscription(conmon_client_subscriptions* table,
                                                                            const conmon_client_tx_subscription_id* id);
// NOBUFS (nothing changed) when no record is free.
[[nodiscard]] zup_error_t conmon_client_subscriptions_add_rx_subscription(conmon_client_subscriptions* table,
                                                                          const conmon_client_rx_subscription_id* id,
                                                                          uint16_t rxstatus,
                                                                          conmon_client_subscription** record);
// The record argument may be null when the caller does not need the new slot. On failure the
// pointer it leads to is not written.
[[nodiscard]] zup_error_t conmon_client_subscriptions_add_tx_subscription(conmon_client_subscriptions* table,
                                                                          const conmon_client_tx_subscription_id* id,
                                                                          uint16_t rxstatus,
                                                                          conmon_client_subscription** record);
// The record must not be null. Its pointer stays usable as memory, but a later add may fill the
// slot with another subscription.
void conmon_client_subscriptions_remove_subscription(conmon_client_subscriptions* table,
                                                     conmon_client_subscription* record);
// Frees the slots but keeps the storage and the size.
void conmon_client_subscriptions_clear(conmon_client_subscriptions* table);

int conmon_vendor_id_equals(const uint8_t* a, const uint8_t* b);
int conmon_instance_id_equals(const orvik_instance_id* a, const orvik_instance_id* b);
// Negative, zero or positive in the manner of strcmp, as is the list comparison below.
int conmon_address_compare(const conmon_address* a, const conmon_address* b);
int conmon_endpoint_addresses_compare(const conmon_endpoint_addresses* a, const conmon_endpoint_addresses* b);
