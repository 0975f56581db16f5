// Node query, node relabel, identity, address list, reload defaults, soft limits and port range.
#include "routing/libs/lib_crcp/crcp_node.h"
#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"

#include <cstring>

namespace {

// Builds and reads the messages that describe or configure a whole node. Fixed fields are read at
// the positions listed here through the bounds-checked packet readers, while texts, lists and
// addresses are reached through stored offsets that the ngcp resolvers check. Builders set the
// message size or allocate an array first, then write fields and append further data, storing its
// offset last. The identity reply has a fixed start: its init must run before the setters, because
// it zeroes the body and places the version table. Node query fields added by later versions are
// read according to the version in the packet's head.
enum : size_t {
    NODE_FLAGS = 10,
    NODE_TX_CHANNELS = 12,
    NODE_RX_CHANNELS = 14,
    NODE_TX_ALIASES = 16,
    NODE_TX_SLOTS = 18,
    NODE_RX_SLOTS = 20,
    NODE_TX_MAX_BUNDLES = 22,
    NODE_RX_MAX_BUNDLES = 24,
    NODE_TX_MAX_ALIASES = 26,
    NODE_TX_MAX_CHANNEL_ALIASES = 28,
    NODE_INTERFACES = 30,
    NODE_STATUS = 32,
    NODE_RXFLOW_ERROR_FLAGS = 36,
    NODE_RXFLOW_ERROR_FIELDS = 38,
    IDENTITY_NAMES_FIELD = 12,
    IDENTITY_VERSIONS_FIELD = 14,
    IDENTITY_INFO_FIELD = 16,
    IDENTITY_DEBUG_FIELD = 18,
    SOFT_LIMITS_BLOCK = 16,
    PORT_MIN = 14,
    PORT_MAX = 16,
};

bool hasMaxima(const ngcp_packet* packet)
{
    // The maxima exist from their version on, whereas the status and flow error tests need a
    // version above theirs: 0x2600 already has maxima, but 0x2702 has no status and 0x2703 does.
    return ngcp_version(packet) >= CRCP_VERSION_NODE_QUERY_MAXIMA;
}

const char* identityText(const ngcp_packet* packet, uint16_t raw)
{
    // The names table is the floor, so a text offset that points into the head or the fixed fields
    // before it is refused.
    return ngcp_offset_resolve_str_len(packet, raw, CRCP_IDENTITY_NAMES_AT, nullptr);
}

const char* namesWord(const ngcp_packet* packet, const uint8_t* names, unsigned index)
{
    if (!names)
        return nullptr;
    // The index counts 16-bit words from the start of the table, so 1 is the offset at byte 2. The
    // value arrives in host order and goes back to stored order for the resolver.
    return identityText(packet, ngcp_host_to_raw(ngcp_extensible_data_value(names, index)));
}

// Null and empty texts both store offset 0, meaning no text. If the packet has no space left, the
// field keeps its former value.
int storeTextAt(ngcp_packet_buf* buf, size_t field, const char* text)
{
    uint16_t raw = 0;
    if (text && *text) {
        raw = ngcp_store_string(buf, text);
        if (!raw)
            return 0;
    }
    ngcp_put_raw16(ngcp_buf_bytes(buf) + field, raw);
    return 1;
}

// A data array of u16 values: resolved and holding its count within the packet.
const uint8_t* valueList(const ngcp_packet* packet, uint16_t raw)
{
    size_t room = 0;
    const uint8_t* array = ngcp_offset_resolve_sized(packet, raw, 0, 0, NGCP_OFFSET_ALIGN_16, 2, &room);
    // Two bytes are enough to read the count; the values are then measured as well. A count of 3
    // needs 2 + 6 = 8 bytes.
    if (!array || 2 + 2 * static_cast<size_t>(ngcp_array_count(array)) > room)
        return nullptr;
    return array;
}

// The count goes in as the room in values and comes out as the number held in the packet. With
// room for 4 and a list of 6, four values are copied and the count becomes 6, which tells the
// caller that some are missing. A null values asks for the count alone.
void copyList(const uint8_t* array, unsigned* count, uint16_t* values)
{
    if (!count)
        return;
    unsigned held = ngcp_array_count(array);
    unsigned copied = held < *count ? held : *count;
    if (values) {
        for (unsigned i = 0; i < copied; ++i)
            values[i] = ngcp_get_u16(array + 2 + 2 * i);
    }
    *count = held;
}

} // namespace

// Writes the body and leaves the head as it is. The order of the parameters differs from that of
// the fields, with flags near the end, and most share one type, so the compiler will not notice
// swapped arguments.
void crcp_node_query_response_init(ngcp_packet_buf* buf, uint16_t tx_channels, uint16_t rx_channels,
                                   uint16_t tx_aliases, uint16_t tx_slots, uint16_t rx_slots, uint16_t max_tx_bundles,
                                   uint16_t max_rx_bundles, uint16_t max_tx_aliases, uint16_t max_channel_aliases,
                                   uint16_t interfaces, uint16_t flags, uint32_t status)
{
    if (!ngcp_set_msg_size(buf, sizeof(crcp_node_query_response)))
        return;
    auto* reply = reinterpret_cast<crcp_node_query_response*>(ngcp_buf_bytes(buf));
    ngcp_put_u16(reply->flags, flags);
    ngcp_put_u16(reply->tx_channels, tx_channels);
    ngcp_put_u16(reply->rx_channels, rx_channels);
    ngcp_put_u16(reply->tx_aliases, tx_aliases);
    ngcp_put_u16(reply->tx_slots, tx_slots);
    ngcp_put_u16(reply->rx_slots, rx_slots);
    ngcp_put_u16(reply->tx_max_bundles, max_tx_bundles);
    ngcp_put_u16(reply->rx_max_bundles, max_rx_bundles);
    ngcp_put_u16(reply->tx_max_aliases, max_tx_aliases);
    ngcp_put_u16(reply->tx_max_channel_aliases, max_channel_aliases);
    ngcp_put_u16(reply->interfaces, interfaces);
    ngcp_put_u32(reply->status, status);
    // The body is not cleared beforehand, so the fields without a parameter are set to 0 by hand.
    ngcp_put_u16(reply->rxflow_error_flags, 0);
    ngcp_put_u16(reply->rxflow_error_fields, 0);
    ngcp_put_u32(reply->reserved, 0);
}

uint16_t crcp_node_query_flags(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_FLAGS);
}
uint16_t crcp_node_query_tx_channels(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_TX_CHANNELS);
}
uint16_t crcp_node_query_rx_channels(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_RX_CHANNELS);
}
uint16_t crcp_node_query_tx_aliases(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_TX_ALIASES);
}
uint16_t crcp_node_query_tx_slots(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_TX_SLOTS);
}
uint16_t crcp_node_query_rx_slots(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, NODE_RX_SLOTS);
}
uint16_t crcp_node_query_tx_max_bund(const ngcp_packet* packet)
{
    // The version decides before the size does: an older reply gives 0 even when it is long enough
    // to have bytes at this position.
    return hasMaxima(packet) ? crcp_packet_u16(packet, NODE_TX_MAX_BUNDLES) : 0;
}
uint16_t crcp_node_query_rx_max_bund(const ngcp_packet* packet)
{
    return hasMaxima(packet) ? crcp_packet_u16(packet, NODE_RX_MAX_BUNDLES) : 0;
}
uint16_t crcp_node_query_tx_max_aliases(const ngcp_packet* packet)
{
    return hasMaxima(packet) ? crcp_packet_u16(packet, NODE_TX_MAX_ALIASES) : 0;
}
uint16_t crcp_node_query_tx_max_chan_aliases(const ngcp_packet* packet)
{
    return hasMaxima(packet) ? crcp_packet_u16(packet, NODE_TX_MAX_CHANNEL_ALIASES) : 0;
}
uint16_t crcp_node_query_intfs(const ngcp_packet* packet)
{
    return hasMaxima(packet) ? crcp_packet_u16(packet, NODE_INTERFACES) : 0;
}

int crcp_node_query_has_status(const ngcp_packet* packet)
{
    return ngcp_version(packet) > CRCP_VERSION_NODE_QUERY_STATUS ? 1 : 0;
}

uint32_t crcp_node_query_status(const ngcp_packet* packet)
{
    // A result of 0 can be a real status or a missing field; crcp_node_query_has_status tells them
    // apart.
    return crcp_node_query_has_status(packet) ? crcp_packet_u32(packet, NODE_STATUS) : 0;
}

int crcp_node_query_has_rxflow_errors(const ngcp_packet* packet)
{
    return ngcp_version(packet) > CRCP_VERSION_NODE_QUERY_RXFLOW_ERRORS ? 1 : 0;
}

uint16_t crcp_node_query_per_rxflow_error_flags(const ngcp_packet* packet)
{
    // As with the status, 0 is also the answer for a version without the field, so the
    // has_rxflow_errors test is needed to tell a reply without errors from one that cannot report
    // them.
    return crcp_node_query_has_rxflow_errors(packet) ? crcp_packet_u16(packet, NODE_RXFLOW_ERROR_FLAGS) : 0;
}

uint16_t crcp_node_query_per_rxflow_error_fields(const ngcp_packet* packet)
{
    return crcp_node_query_has_rxflow_errors(packet) ? crcp_packet_u16(packet, NODE_RXFLOW_ERROR_FIELDS) : 0;
}

int crcp_node_relabel_req_init(ngcp_packet_buf* buf, const char* name)
{
    // A null name is sent as an empty one, so the request still carries a terminator.
    if (!name)
        name = "";
    size_t length = std::strlen(name);
    if (length > CRCP_NODE_NAME_MAX)
        return 0;
    // The name sits directly behind the head with its terminator, so a name of four characters
    // adds 5 bytes. The length test comes first, so a name that is too long leaves the message
    // size unchanged.
    if (!ngcp_set_msg_size(buf, static_cast<uint32_t>(NGCP_HEAD_SIZE + length + 1)))
        return 0;
    std::memcpy(ngcp_buf_bytes(buf) + NGCP_HEAD_SIZE, name, length + 1);
    return 1;
}

const char* crcp_node_relabel_req_label(const ngcp_packet* packet)
{
    // No offset is stored for this text; the head size is put into stored form so that the usual
    // string resolver can check it.
    return ngcp_offset_resolve_str_len(packet, ngcp_host_to_raw(NGCP_HEAD_SIZE), 0, nullptr);
}

void crcp_identity_query_response_init(ngcp_packet_buf* buf, uint32_t router_version, uint16_t second_version)
{
    if (!ngcp_set_msg_size(buf, CRCP_IDENTITY_SIZE))
        return;
    uint8_t* bytes = ngcp_buf_bytes(buf);
    // Zeroed offsets mean absent, so names, info and debug stay unset until their setters run.
    std::memset(bytes + NGCP_HEAD_SIZE, 0, CRCP_IDENTITY_SIZE - NGCP_HEAD_SIZE);
    ngcp_put_u16(bytes + IDENTITY_VERSIONS_FIELD, CRCP_IDENTITY_VERSIONS_AT);
    uint8_t* versions = bytes + CRCP_IDENTITY_VERSIONS_AT;
    versions[0] = 4;
    ngcp_put_u32(versions + 4, router_version);
    ngcp_put_u16(versions + 8, k_crcp_version_curr);
    ngcp_put_u16(versions + 10, second_version);
}

int crcp_identity_query_response_set_names(ngcp_packet_buf* buf, const char* name, const char* default_name,
                                           const char* advertised_name)
{
    // The names table and the name fields have fixed places in the identity body, so init must
    // have sized the message before anything is written there.
    if (ngcp_size(ngcp_packet_from_buf(buf)) < CRCP_IDENTITY_SIZE)
        return 0;
    uint8_t* bytes = ngcp_buf_bytes(buf);
    ngcp_put_u16(bytes + IDENTITY_NAMES_FIELD, CRCP_IDENTITY_NAMES_AT);
    uint8_t* names = bytes + CRCP_IDENTITY_NAMES_AT;
    names[0] = 5;
    names[1] = 0;
    int result = 1;
    char* nameField = reinterpret_cast<char*>(bytes + CRCP_IDENTITY_NAME_AT);
    // A name that cannot be copied turns the result to 0, but the remaining fields are still
    // filled in. After a 0 the packet may therefore hold a partly set table.
    if (orvik_name_copy(nameField, name) != ZUP_ERR_SUCCESS)
        result = 0;
    ngcp_put_u16(names + 2, CRCP_IDENTITY_NAME_AT);
    uint16_t defaultAt = 0;
    // This compares pointers, not texts: passing the same pointer makes both entries share one
    // stored name, while equal text at another address is stored again. A different null pointer
    // leaves the entry at 0.
    if (default_name == name) {
        defaultAt = CRCP_IDENTITY_NAME_AT;
    } else if (default_name) {
        char* defaultField = reinterpret_cast<char*>(bytes + CRCP_IDENTITY_DEFAULT_NAME_AT);
        if (orvik_name_copy(defaultField, default_name) != ZUP_ERR_SUCCESS)
            result = 0;
        defaultAt = CRCP_IDENTITY_DEFAULT_NAME_AT;
    }
    ngcp_put_u16(names + 4, defaultAt);
    uint16_t rawAdvertised = 0;
    if (advertised_name == name) {
        rawAdvertised = ngcp_host_to_raw(CRCP_IDENTITY_NAME_AT);
    } else if (advertised_name) {
        // The advertised name has no fixed field, so it is appended to the packet. The offset
        // returned is already in stored form, hence ngcp_put_raw16 below, whereas the fixed
        // positions above are host values.
        rawAdvertised = ngcp_store_string(buf, advertised_name);
        if (!rawAdvertised)
            result = 0;
    }
    ngcp_put_raw16(names + 6, rawAdvertised);
    return result;
}

int crcp_identity_query_response_set_domain(ngcp_packet_buf* buf, const char* domain)
{
    uint16_t raw = 0;
    if (domain) {
        raw = ngcp_store_string(buf, domain);
        if (!raw)
            return 0;
    }
    // This is word 4 of the names table, which set_names does not touch, so the two setters can
    // run in either order after init. A reader finds the domain only once set_names has stored the
    // table's offset and length.
    ngcp_put_raw16(ngcp_buf_bytes(buf) + CRCP_IDENTITY_NAMES_AT + 8, raw);
    return 1;
}

int crcp_identity_query_response_set_info(ngcp_packet_buf* buf, const char* text)
{
    return storeTextAt(buf, IDENTITY_INFO_FIELD, text);
}

int crcp_identity_query_response_set_debug(ngcp_packet_buf* buf, const char* text)
{
    return storeTextAt(buf, IDENTITY_DEBUG_FIELD, text);
}

const uint8_t* crcp_identity_query_response_names(const ngcp_packet* packet)
{
    uint16_t raw = crcp_packet_raw16(packet, IDENTITY_NAMES_FIELD);
    // Ten bytes cover the table's first word and the four offsets behind it. They must be inside
    // the packet before the table's own length is looked at.
    if (!ngcp_offset_resolve(packet, raw, CRCP_IDENTITY_NAMES_AT, NGCP_OFFSET_ALIGN_16, 10))
        return nullptr;
    return ngcp_extensible_data_resolve(packet, raw, CRCP_IDENTITY_NAMES_AT);
}

const uint8_t* crcp_identity_query_response_versions(const ngcp_packet* packet)
{
    // Twelve bytes reach to the end of the last field at 10, which is why the version getters need
    // no check beyond null.
    return ngcp_offset_resolve(packet, crcp_packet_raw16(packet, IDENTITY_VERSIONS_FIELD), CRCP_IDENTITY_NAMES_AT,
                               NGCP_OFFSET_ALIGN_16, 12);
}

const char* crcp_identity_query_response_name(const ngcp_packet* packet, const uint8_t* names)
{
    return namesWord(packet, names, 1);
}

const char* crcp_identity_query_response_name_default(const ngcp_packet* packet, const uint8_t* names)
{
    return namesWord(packet, names, 2);
}

const char* crcp_identity_query_response_name_advertised(const ngcp_packet* packet, const uint8_t* names)
{
    return namesWord(packet, names, 3);
}

const char* crcp_identity_query_response_name_domain(const ngcp_packet* packet, const uint8_t* names)
{
    // The ten bytes may be present while the table declares fewer words; a table of 4 words ends
    // before the domain, and what follows is not an offset.
    if (!names || ngcp_extensible_data_length(names) < 5)
        return nullptr;
    return namesWord(packet, names, 4);
}

const char* crcp_identity_query_response_info(const ngcp_packet* packet)
{
    return identityText(packet, crcp_packet_raw16(packet, IDENTITY_INFO_FIELD));
}

const char* crcp_identity_query_response_debug(const ngcp_packet* packet)
{
    return identityText(packet, crcp_packet_raw16(packet, IDENTITY_DEBUG_FIELD));
}

uint32_t crcp_identity_query_response_version_router(const uint8_t* versions)
{
    return versions ? ngcp_get_u32(versions + 4) : 0;
}

uint16_t crcp_identity_query_response_version_crcp_native(const uint8_t* versions)
{
    return versions ? ngcp_get_u16(versions + 8) : 0;
}

uint16_t crcp_identity_query_response_version_second(const uint8_t* versions)
{
    return versions ? ngcp_get_u16(versions + 10) : 0;
}

uint16_t crcp_addr_query_resp_init(ngcp_packet_buf* buf, unsigned n)
{
    if (n > CRCP_ADDR_QUERY_MAX)
        return 0;
    uint16_t size = ngcp_set_msg_size(buf, NGCP_HEAD_SIZE + 2 + 2 * n);
    if (!size)
        return 0;
    uint8_t* array = ngcp_buf_bytes(buf) + NGCP_HEAD_SIZE;
    // This also clears the count, so the list starts empty and its capacity is set on its own. Two
    // addresses take 2 + 4 = 6 bytes for the list; the addresses themselves are added behind it
    // later.
    std::memset(array, 0, 2 + 2 * n);
    array[0] = static_cast<uint8_t>(n);
    return size;
}

uint16_t crcp_addr_query_resp_inaddr_add(ngcp_packet_buf* buf, const uint32_t* raw_address, uint16_t port)
{
    // The list must already have been set up by crcp_addr_query_resp_init, as its capacity and
    // count are read from the packet.
    uint8_t* array = ngcp_buf_bytes(buf) + NGCP_HEAD_SIZE;
    if (!raw_address || ngcp_array_count(array) >= ngcp_array_max(array))
        return 0;
    uint8_t* at = nullptr;
    uint16_t raw = ngcp_offset_array_allocate_element(buf, array, CRCP_SOCKADDR_INET_SIZE, NGCP_OFFSET_ALIGN_32, &at);
    if (!raw)
        return 0;
    // The address is built in a local struct, which has room for other kinds too, and just the
    // bytes of an inet address go into the packet.
    crcp_sockaddr address;
    crcp_sockaddr_init_inet(&address, *raw_address, port);
    std::memcpy(at, &address, CRCP_SOCKADDR_INET_SIZE);
    return raw;
}

unsigned crcp_addr_query_resp_count(const ngcp_packet* packet)
{
    const uint8_t* array = ngcp_offset_array_resolve(packet, ngcp_host_to_raw(NGCP_HEAD_SIZE), 0);
    // An empty list and one that does not resolve both give 0.
    return array ? ngcp_array_count(array) : 0;
}

const crcp_sockaddr* crcp_addr_query_resp_addr(const ngcp_packet* packet, unsigned i)
{
    const uint8_t* array = ngcp_offset_array_resolve(packet, ngcp_host_to_raw(NGCP_HEAD_SIZE), 0);
    if (!array || i >= ngcp_array_count(array))
        return nullptr;
    // The floor is the end of the entries, so an address cannot overlap the list that names it.
    // Three entries put it 2 + 6 = 8 bytes behind the head.
    uint16_t lower = static_cast<uint16_t>(NGCP_HEAD_SIZE + 2 + 2 * ngcp_array_count(array));
    return crcp_sockaddr_resolve(packet, ngcp_offset_array_element(array, i), lower);
}

zup_error_t crcp_reload_defaults_response_init(ngcp_packet_buf* buf, unsigned count1, const uint16_t* list1,
                                               unsigned count2, const uint16_t* list2)
{
    uint16_t rawTop = 0;
    // The outer array must be allocated first, straight behind the head, since the parser looks
    // for it there. Its two entries are offsets of the value lists.
    uint8_t* top = ngcp_array_allocate(buf, 2, 2, NGCP_OFFSET_ALIGN_16, &rawTop);
    if (!top)
        return ZUP_ERR_NOBUFS;
    const unsigned counts[2] = {count1, count2};
    const uint16_t* lists[2] = {list1, list2};
    for (int l = 0; l < 2; ++l) {
        uint16_t raw = 0;
        uint8_t* array = ngcp_array_allocate(buf, counts[l], 2, NGCP_OFFSET_ALIGN_16, &raw);
        // A null list fails with the same error as a full packet, even when its count is 0.
        if (!array || !lists[l])
            return ZUP_ERR_NOBUFS;
        for (unsigned i = 0; i < counts[l]; ++i)
            ngcp_put_u16(array + 2 + 2 * i, lists[l][i]);
        array[1] = static_cast<uint8_t>(counts[l]);
        ngcp_put_raw16(top + 2 + 2 * l, raw);
    }
    top[1] = 2;
    return ZUP_ERR_SUCCESS;
}

zup_error_t crcp_reload_defaults_response_parse(const ngcp_packet* packet, unsigned* count1, uint16_t* values1,
                                                unsigned* count2, uint16_t* values2)
{
    if (!packet)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint8_t* top = valueList(packet, ngcp_host_to_raw(NGCP_HEAD_SIZE));
    // More than two lists are accepted, but just the first two are read.
    if (!top || ngcp_array_count(top) < 2)
        return ZUP_ERR_INVALIDDATA;
    const uint8_t* first = valueList(packet, ngcp_get_raw16(top + 2));
    const uint8_t* second = valueList(packet, ngcp_get_raw16(top + 4));
    // Both lists are checked before either is copied, so an error leaves the caller's counts and
    // values untouched.
    if (!first || !second)
        return ZUP_ERR_INVALIDDATA;
    copyList(first, count1, values1);
    copyList(second, count2, values2);
    return ZUP_ERR_SUCCESS;
}

uint16_t crcp_soft_limit_init(ngcp_packet_buf* buf, const crcp_soft_limits* limits)
{
    if (!ngcp_set_msg_size(buf, CRCP_SOFT_LIMITS_SIZE))
        return 0;
    uint8_t* bytes = ngcp_buf_bytes(buf);
    std::memset(bytes + NGCP_HEAD_SIZE, 0, CRCP_SOFT_LIMITS_SIZE - NGCP_HEAD_SIZE);
    // The block is reached through an offset at byte 12 rather than assumed at a fixed place; it
    // lies at 16 to be 4-byte aligned, and the parser follows the offset.
    ngcp_put_u16(bytes + 12, SOFT_LIMITS_BLOCK);
    uint8_t* block = bytes + SOFT_LIMITS_BLOCK;
    // Bits 0, 1 and 2 mark first, second and third as valid; higher bits are dropped, so 0xD is
    // sent as 5. The values are written whatever the bits say, and the parser skips those not
    // marked.
    ngcp_put_u32(block, limits->valid & 7);
    ngcp_put_u32(block + 4, limits->mask & 7);
    ngcp_put_u16(block + 8, limits->first);
    ngcp_put_u16(block + 10, limits->second);
    ngcp_put_u32(block + 12, limits->third);
    return CRCP_SOFT_LIMITS_SIZE;
}

int crcp_soft_limits_from_packet(const ngcp_packet* packet, crcp_soft_limits* limits)
{
    if (!packet || !limits || ngcp_size(packet) <= 14)
        return 0;
    size_t room = 0;
    // Only the valid word is required. The room reported back decides which later fields can be
    // read, so a shorter block is accepted.
    const uint8_t* block =
        ngcp_offset_resolve_sized(packet, crcp_packet_raw16(packet, 12), 14, 0, NGCP_OFFSET_ALIGN_32, 4, &room);
    if (!block)
        return 0;
    *limits = crcp_soft_limits{};
    limits->valid = ngcp_get_u32(block);
    if (room >= 8)
        limits->mask = ngcp_get_u32(block + 4);
    // A value needs both its bit and its bytes, and otherwise stays 0. With valid 7 and a room of
    // 12, first and second are read but third is not, although its bit remains set in the result.
    if ((limits->valid & 0x1) && room >= 10)
        limits->first = ngcp_get_u16(block + 8);
    if ((limits->valid & 0x2) && room >= 12)
        limits->second = ngcp_get_u16(block + 10);
    if ((limits->valid & 0x4) && room >= 16)
        limits->third = ngcp_get_u32(block + 12);
    return 1;
}

uint16_t crcp_rx_port_range_static_min(const ngcp_packet* packet)
{
    // A packet that ends at 16 bytes still holds the minimum, while the maximum behind it reads as
    // 0.
    return crcp_packet_u16(packet, PORT_MIN);
}

uint16_t crcp_rx_port_range_static_max(const ngcp_packet* packet)
{
    return crcp_packet_u16(packet, PORT_MAX);
}
