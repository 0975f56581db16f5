/*
 * Keeps subscription records in a fixed-size table and compares the identifiers used to find them.
 * Lookups scan the slots for a receive or transmit id, the add functions fill the first free slot,
 * and the setters then change single fields and report whether anything changed. The valid word
 * ties this together: zero marks a slot as free, and its bits tell which optional fields hold
 * data. Records do not move while the table lives, so a pointer handed out keeps naming the same
 * slot, even after that slot is cleared and reused. No function takes a lock, so threads sharing a
 * table must take turns.
 */
#include "conmon/conmon_records.h"

#include "common/orvik_names.h"

#include <cstring>
#include <new>

namespace {

// Adds up to 0x27: type 0x01, name 0x02, port 0x04 and rx status 0x20. The instance id and address
// bits stay off, so those two getters answer null until a setter supplies a value.
constexpr uint32_t kRxFlags = CONMON_SUBSCRIPTION_VALID_CHANNEL_TYPE | CONMON_SUBSCRIPTION_VALID_DEVICE_NAME |
                              CONMON_SUBSCRIPTION_VALID_PORT | CONMON_SUBSCRIPTION_VALID_RXSTATUS;
// Adds up to 0x2D: unlike the receive set, it carries the instance id bit (0x08) in place of the
// device name bit (0x02).
constexpr uint32_t kTxFlags = CONMON_SUBSCRIPTION_VALID_CHANNEL_TYPE | CONMON_SUBSCRIPTION_VALID_PORT |
                              CONMON_SUBSCRIPTION_VALID_INSTANCE_ID | CONMON_SUBSCRIPTION_VALID_RXSTATUS;

// The name as a record holds it: cut to 31 characters, NULL as empty.
void copyName(char (&field)[CONMON_DEVICE_NAME_SIZE], const char* name)
{
    // Zeroing all 32 bytes gives the null case its empty string and also guarantees the
    // terminator, because strncpy adds none when the name fills the 31 bytes it may write.
    std::memset(field, 0, sizeof field);
    if (name)
        std::strncpy(field, name, sizeof field - 1);
}

// Counts beyond the two entries a list holds are read as two.
uint16_t entryCount(const conmon_endpoint_addresses* addresses)
{
    // The result bounds loops over the two-element arrays: a count of 5 gives 2, so only indexes 0
    // and 1 are touched.
    return addresses->count < CONMON_MAX_ENDPOINTS ? addresses->count : CONMON_MAX_ENDPOINTS;
}

// The two values must already be known to differ, because equal ones would also give 1.
int sign(bool less)
{
    return less ? -1 : 1;
}

// Walks the slots in index order and returns the first one that match accepts, or null when none
// does or size is 0. Free slots are offered to match as well, so each predicate has to look at
// valid itself. Among several matching records the lowest index wins.
template <typename Match>
conmon_client_subscription* findFirst(conmon_client_subscriptions* table, Match match)
{
    for (uint16_t i = 0; i < table->size; ++i) {
        if (match(&table->subscriptions[i]))
            return &table->subscriptions[i];
    }
    return nullptr;
}

// A slot emptied by a clear is taken again before higher slots that were never used.
conmon_client_subscription* firstFree(conmon_client_subscriptions* table)
{
    return findFirst(table, [](const conmon_client_subscription* record) { return record->valid == 0; });
}

} // namespace

void conmon_client_subscription_clear(conmon_client_subscription* record)
{
    // One memset both drops the contents and frees the slot, since valid becomes 0. This relies on
    // the record being plain data: a member that owns memory or has a constructor would need
    // different handling.
    std::memset(record, 0, sizeof *record);
}

void conmon_client_subscription_initialise_rx(conmon_client_subscription* record,
                                              const conmon_client_rx_subscription_id* id, uint16_t rxstatus)
{
    // The clear wipes addresses and connection masks that the assignments below do not touch. It
    // also means id->device_name must not point into this record, or the name would be gone before
    // it is copied.
    conmon_client_subscription_clear(record);
    record->valid = kRxFlags;
    record->channel_type = id->channel_type;
    copyName(record->device_name, id->device_name);
    record->port = id->port;
    record->rxstatus = rxstatus;
}

void conmon_client_subscription_initialise_tx(conmon_client_subscription* record,
                                              const conmon_client_tx_subscription_id* id, uint16_t rxstatus)
{
    // After this, device_name stays empty, as a transmit record is identified by its instance id.
    conmon_client_subscription_clear(record);
    record->valid = kTxFlags;
    record->channel_type = id->channel_type;
    record->instance_id = id->instance_id;
    record->port = id->port;
    record->rxstatus = rxstatus;
}

int conmon_client_subscription_matches_rx_ignore_port(const conmon_client_subscription* record,
                                                      const conmon_client_rx_subscription_id* id)
{
    // 0x07 covers the type, name and port bits, and one of them being set is enough, which rules
    // out free slots. The null test stands before the name comparison, so an id without a name
    // matches nothing.
    return (record->valid & 0x07) != 0 && record->channel_type == id->channel_type && id->device_name &&
           orvik_name_equals(record->device_name, id->device_name);
}

int conmon_client_subscription_matches_rx(const conmon_client_subscription* record,
                                          const conmon_client_rx_subscription_id* id)
{
    return conmon_client_subscription_matches_rx_ignore_port(record, id) && record->port == id->port;
}

int conmon_client_subscription_matches_tx(const conmon_client_subscription* record,
                                          const conmon_client_tx_subscription_id* id)
{
    // 0x0D covers the type, port and instance id bits; again a single set bit passes. The type,
    // the instance id and the port must then all be equal.
    return (record->valid & 0x0D) != 0 && record->channel_type == id->channel_type &&
           conmon_instance_id_equals(&record->instance_id, &id->instance_id) && record->port == id->port;
}

conmon_channel_type conmon_client_subscription_get_channel_type(const conmon_client_subscription* record)
{
    return record->channel_type;
}

// The pointer leads into the record, so the text changes when the name is set or the record is
// cleared. Without a name it is an empty string, not null.
const char* conmon_client_subscription_get_device_name(const conmon_client_subscription* record)
{
    return record->device_name;
}

const orvik_instance_id* conmon_client_subscription_get_instance_id(const conmon_client_subscription* record)
{
    // The flag decides, not the content, so a stored id made of zeros is still returned.
    return record->valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID ? &record->instance_id : nullptr;
}

const conmon_endpoint_addresses* conmon_client_subscription_get_addresses(const conmon_client_subscription* record)
{
    return record->valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES ? &record->addresses : nullptr;
}

uint16_t conmon_client_subscription_get_rxstatus(const conmon_client_subscription* record)
{
    return record->rxstatus;
}

uint16_t conmon_client_subscription_get_connections_available(const conmon_client_subscription* record)
{
    return record->connections_available;
}

uint16_t conmon_client_subscription_get_connections_active(const conmon_client_subscription* record)
{
    return record->connections_active;
}

int conmon_client_subscription_set_device_name(conmon_client_subscription* record, const char* name)
{
    const bool had = record->valid & CONMON_SUBSCRIPTION_VALID_DEVICE_NAME;
    // Null and an empty string both mean that the name is withdrawn, which counts as a change only
    // if there was one.
    if (!name || !*name) {
        if (!had)
            return 0;
        record->valid &= ~CONMON_SUBSCRIPTION_VALID_DEVICE_NAME;
        std::memset(record->device_name, 0, sizeof record->device_name);
        return 1;
    }
    char cut[CONMON_DEVICE_NAME_SIZE];
    // Cutting before comparing tests the name as it would be stored. Otherwise a 40-character name
    // would differ from its own 31-character copy and report a change on each call.
    copyName(cut, name);
    if (had && std::strcmp(cut, record->device_name) == 0)
        return 0;
    // Copies all 32 bytes, zero padding included, so no tail of a longer old name remains.
    std::memcpy(record->device_name, cut, sizeof cut);
    record->valid |= CONMON_SUBSCRIPTION_VALID_DEVICE_NAME;
    return 1;
}

int conmon_client_subscription_set_instance_id(conmon_client_subscription* record, const orvik_instance_id* id)
{
    const bool had = record->valid & CONMON_SUBSCRIPTION_VALID_INSTANCE_ID;
    if (!id) {
        if (!had)
            return 0;
        record->valid &= ~CONMON_SUBSCRIPTION_VALID_INSTANCE_ID;
        record->instance_id = orvik_instance_id{};
        return 1;
    }
    // The flag is tested along with the value because a withdrawn id is stored as zeros: setting
    // an id of zeros on a record without one must still count as a change.
    if (had && conmon_instance_id_equals(&record->instance_id, id))
        return 0;
    record->instance_id = *id;
    record->valid |= CONMON_SUBSCRIPTION_VALID_INSTANCE_ID;
    return 1;
}

int conmon_client_subscription_set_addresses(conmon_client_subscription* record,
                                             const conmon_endpoint_addresses* addresses)
{
    const bool had = record->valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES;
    if (!addresses) {
        if (!had)
            return 0;
        record->valid &= ~CONMON_SUBSCRIPTION_VALID_ADDRESSES;
        record->addresses = conmon_endpoint_addresses{};
        return 1;
    }
    // The comparison covers count, valid bits, addresses and ports, so lists that differ only in
    // the unused field count as the same.
    if (had && conmon_endpoint_addresses_compare(&record->addresses, addresses) == 0)
        return 0;
    // Only the list is replaced here. The matching sockaddrs are rebuilt by a separate call to
    // conmon_client_subscription_update_sockaddrs, which has to come afterwards.
    record->addresses = *addresses;
    record->valid |= CONMON_SUBSCRIPTION_VALID_ADDRESSES;
    return 1;
}

int conmon_client_subscription_set_status(conmon_client_subscription* record, uint16_t rxstatus)
{
    // The valid word is left alone, as both initialise functions already set the rx status bit.
    if (record->rxstatus == rxstatus)
        return 0;
    record->rxstatus = rxstatus;
    return 1;
}

int conmon_client_subscription_set_connections_available(conmon_client_subscription* record, uint16_t available)
{
    if (record->connections_available == available)
        return 0;
    record->connections_available = available;
    // A connection that is no longer available cannot stay active: with active at 0x3, changing
    // available from 0x3 to 0x1 leaves active at 0x1. Making it available again does not bring the
    // active bit back.
    record->connections_active = static_cast<uint16_t>(record->connections_active & available);
    return 1;
}

int conmon_client_subscription_set_connections_active(conmon_client_subscription* record, uint16_t active)
{
    if (record->connections_active == active)
        return 0;
    record->connections_active = active;
    return 1;
}

void conmon_client_subscription_update_sockaddrs(conmon_client_subscription* record)
{
    if (!(record->valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES))
        return;
    const uint16_t count = entryCount(&record->addresses);
    for (uint16_t i = 0; i < count; ++i) {
        // Bit i guards entry i. With count 2 and valid 0x2, only sockaddrs[1] is written and
        // sockaddrs[0] keeps what it held.
        if (record->addresses.valid & (1u << i)) {
            const conmon_address& entry = record->addresses.addresses[i];
            (void)zup_sockaddr_init_inet(&record->sockaddrs[i], entry.address, entry.port);
        }
    }
}

void conmon_client_rx_subscription_id_initialise(conmon_client_rx_subscription_id* id, conmon_channel_type channel_type,
                                                 const char* device_name, uint16_t port)
{
    id->channel_type = channel_type;
    id->device_name = device_name;
    id->port = port;
}

conmon_client_subscriptions* conmon_client_subscriptions_new(uint16_t size)
{
    auto* table = new (std::nothrow) conmon_client_subscriptions{};
    if (!table)
        return nullptr;
    // Size 0 still allocates one record, while table->size stays 0 and keeps it out of reach. The
    // empty braces zero the records, which makes each slot start out free.
    table->subscriptions = new (std::nothrow) conmon_client_subscription[size > 0 ? size : 1]{};
    if (!table->subscriptions) {
        delete table;
        return nullptr;
    }
    table->size = size;
    return table;
}

void conmon_client_subscriptions_delete(conmon_client_subscriptions* table)
{
    if (!table)
        return;
    // The array goes first because its pointer is stored in the table. Record pointers obtained
    // earlier are invalid from here on.
    delete[] table->subscriptions;
    delete table;
}

uint16_t conmon_client_subscriptions_size(const conmon_client_subscriptions* table)
{
    return table->size;
}

conmon_client_subscription* conmon_client_subscriptions_subscription_at_index(conmon_client_subscriptions* table,
                                                                              uint16_t index)
{
    return index < table->size ? &table->subscriptions[index] : nullptr;
}

const conmon_client_subscription*
conmon_client_subscriptions_subscription_at_index_const(const conmon_client_subscriptions* table, uint16_t index)
{
    // The range test must come first, since the second test reads the slot.
    if (index >= table->size || table->subscriptions[index].valid == 0)
        return nullptr;
    return &table->subscriptions[index];
}

conmon_client_subscription* conmon_client_subscriptions_get_rx_subscription(conmon_client_subscriptions* table,
                                                                            const conmon_client_rx_subscription_id* id)
{
    return findFirst(table, [id](const conmon_client_subscription* record) {
        return conmon_client_subscription_matches_rx(record, id);
    });
}

conmon_client_subscription*
conmon_client_subscriptions_get_rx_subscription_ignore_port(conmon_client_subscriptions* table,
                                                            const conmon_client_rx_subscription_id* id)
{
    return findFirst(table, [id](const conmon_client_subscription* record) {
        return conmon_client_subscription_matches_rx_ignore_port(record, id);
    });
}

conmon_client_subscription* conmon_client_subscriptions_get_tx_subscription(conmon_client_subscriptions* table,
                                                                            const conmon_client_tx_subscription_id* id)
{
    return findFirst(table, [id](const conmon_client_subscription* record) {
        return conmon_client_subscription_matches_tx(record, id);
    });
}

zup_error_t conmon_client_subscriptions_add_rx_subscription(conmon_client_subscriptions* table,
                                                            const conmon_client_rx_subscription_id* id,
                                                            uint16_t rxstatus, conmon_client_subscription** record)
{
    // No search for an existing match is made: adding the same id twice fills two slots, and
    // lookups then return the one with the lower index.
    conmon_client_subscription* free = firstFree(table);
    if (!free)
        return ZUP_ERR_NOBUFS;
    conmon_client_subscription_initialise_rx(free, id, rxstatus);
    if (record)
        *record = free;
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_client_subscriptions_add_tx_subscription(conmon_client_subscriptions* table,
                                                            const conmon_client_tx_subscription_id* id,
                                                            uint16_t rxstatus, conmon_client_subscription** record)
{
    conmon_client_subscription* free = firstFree(table);
    if (!free)
        return ZUP_ERR_NOBUFS;
    conmon_client_subscription_initialise_tx(free, id, rxstatus);
    if (record)
        *record = free;
    return ZUP_ERR_SUCCESS;
}

void conmon_client_subscriptions_remove_subscription(conmon_client_subscriptions*, conmon_client_subscription* record)
{
    // The slot is cleared in place and its neighbours do not shift, so the table itself is not
    // needed and pointers to other records stay good.
    conmon_client_subscription_clear(record);
}

void conmon_client_subscriptions_clear(conmon_client_subscriptions* table)
{
    for (uint16_t i = 0; i < table->size; ++i)
        conmon_client_subscription_clear(&table->subscriptions[i]);
}

int conmon_vendor_id_equals(const uint8_t* a, const uint8_t* b)
{
    // Both pointers must lead to at least 8 readable bytes.
    return std::memcmp(a, b, 8) == 0;
}

int conmon_instance_id_equals(const orvik_instance_id* a, const orvik_instance_id* b)
{
    return std::memcmp(a->device_id.data, b->device_id.data, sizeof a->device_id.data) == 0 &&
           a->process_id == b->process_id;
}

int conmon_address_compare(const conmon_address* a, const conmon_address* b)
{
    if (a->address != b->address)
        return sign(a->address < b->address);
    if (a->port != b->port)
        return sign(a->port < b->port);
    return 0;
}

int conmon_endpoint_addresses_compare(const conmon_endpoint_addresses* a, const conmon_endpoint_addresses* b)
{
    // Both counts widen to int, so the subtraction cannot wrap: 1 against 2 gives -1. The raw
    // counts are compared, so 3 and 5 differ although only two entries could be read from either
    // list.
    if (a->count != b->count)
        return a->count - b->count;
    const uint16_t count = entryCount(a);
    for (uint16_t i = 0; i < count; ++i) {
        const bool validA = a->valid & (1u << i);
        const bool validB = b->valid & (1u << i);
        // A list whose entry is not valid sorts first: valid 0x1 against 0x3 agrees at index 0 and
        // gives -1 at index 1.
        if (validA != validB)
            return sign(!validA);
        // Runs also when the entry is valid in neither list, so values left in such entries still
        // take part in the order.
        const int entry = conmon_address_compare(&a->addresses[i], &b->addresses[i]);
        if (entry != 0)
            return entry;
    }
    return 0;
}
