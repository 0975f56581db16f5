// Device properties: reading them (with the manual unicast receive port range), their getters,
// the setters within their version gates, and the property-set reply that may ask the device to
// reload its transmit or receive configuration.
#include "routing/src/nr_device_properties.h"

#include "common/orvik_version.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstring>
#include <initializer_list>

namespace {

// Property keys as they travel in the messages. The same constants are used to build the query and
// the set messages, to decode the query reply and to select the field in applyValue. A key that is
// sent but has no case in applyValue, such as kTxErrorLatency, leaves the cached values untouched
// when the set reply arrives.
enum : uint16_t {
    kTxStaticLatency = 0x8204,
    kTxErrorLatency = 0x8205,
    kTxFpp = 0x0210,
    kTxFppSuggested = 0x0211,
    kRxLatency = 0x8301,
    kRxLatencyMax = 0x8302,
    kRxLatencyMin = 0x8306,
    kRxLatencyNetwork = 0x8304,
    kRxFpp = 0x0310,
    kRxFppMin = 0x0311,
    kRxFlowDefaultSlots = 0x0303,
    kClockSubdomain = 0x8021,
    kNetworkLoopback = 0x00F0,
    kNbcpAdvertScope = 0x0022,
    kTxAdvertScope = 0x0201,
    kAes67McastPrefix = 0x8060,
};

// Masks tested against the device's writable word, and for the AES67 prefix also against its
// readable word. They are bit positions and unrelated to the property keys above.
enum : uint32_t {
    kBitTxFppSuggested = 1u << 3,
    kBitNbcpScope = 1u << 13,
    kBitTxScope = 1u << 14,
    kBitAes67Prefix = 1u << 15,
};

const uint16_t kQueryKeys[] = {kTxAdvertScope,   kTxStaticLatency,  kTxErrorLatency,     kTxFpp,
                               kTxFppSuggested,  kRxLatency,        kRxLatencyMax,       kRxLatencyMin,
                               kRxFpp,           kRxFppMin,         kRxFlowDefaultSlots, kClockSubdomain,
                               kNetworkLoopback, kAes67McastPrefix, kNbcpAdvertScope};

bool isActive(const nr_device* device)
{
    return device->state == NR_DEVICE_STATE_ACTIVE;
}

// Gate shared by most getters: outside the ACTIVE state the caller gets 0 even though the cached
// value is still stored in the device.
uint32_t activeValue(const nr_device* device, uint32_t value)
{
    return isActive(device) ? value : 0;
}

// Builder handed to nr_device_send_request for the properties query. One key that cannot be
// allocated fails the whole message, so a shortened query is never reported as built.
bool buildQuery(ngcp_packet_buf* buf, const void*)
{
    ngcp_props_query_init(buf);
    for (uint16_t key : kQueryKeys) {
        if (!ngcp_props_query_alloc(buf, key))
            return false;
    }
    return true;
}

// A property message of up to five entries; u32 values go as 4-byte data.
struct PropertyEntry {
    uint16_t key;
    uint32_t value;
};
// Entries collected by a setter before the message is built. add does no bounds check, so a setter
// may add at most five; nr_device_set_unicast_performance_us reaches exactly five when the
// suggested fpp is writable and the router version is below 3. Enlarge the array before adding a
// sixth.
struct PropertyBody {
    unsigned count = 0;
    PropertyEntry entries[5];
    void add(uint16_t key, uint32_t value) { entries[count++] = PropertyEntry{key, value}; }
};

// Turns a PropertyBody into a property-set message. The entry count is written first, so it has to
// equal the number of entries allocated in the loop. The argument must point to a PropertyBody,
// since it arrives untyped.
bool buildProperties(ngcp_packet_buf* buf, const void* argument)
{
    const auto* body = static_cast<const PropertyBody*>(argument);
    ngcp_props_init(buf, body->count);
    for (unsigned i = 0; i < body->count; ++i) {
        const PropertyEntry& entry = body->entries[i];
        // The key itself decides the encoding: with the data flag the value is written as four
        // bytes outside the entry, without it the value is cut to 16 bits and stored in the entry.
        // nr_device_handle_property_set tests the same flag when decoding, so both places must
        // change together.
        if (entry.key & NGCP_PROP_KEY_HAS_DATA) {
            uint8_t data[4];
            ngcp_put_u32(data, entry.value);
            if (!ngcp_props_alloc_data(buf, entry.key, sizeof data, NGCP_OFFSET_ALIGN_32, data))
                return false;
        } else if (!ngcp_props_alloc_value(buf, entry.key, static_cast<uint16_t>(entry.value))) {
            return false;
        }
    }
    return true;
}

// Common exit of the setters. The body is a local variable of the caller and only its address is
// passed on, so buildProperties has to run before nr_device_send_request returns. The code stays
// with the request and is read back by nr_device_handle_property_set, where a nonzero code permits
// the reload messages.
zup_error_t sendProperties(nr_device* device, nr_device_request_fn callback, nr_request_id* id, uint32_t code,
                           const PropertyBody& body)
{
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_PROPERTIES_SET, code, buildProperties, &body);
}

// Strictly above the limit: a device at exactly CRCP_VERSION_NODE_QUERY_MAXIMA is refused by the
// performance setters, although its port range is still read, because that test only excludes
// lower versions.
bool aboveMaxima(const nr_device* device)
{
    return nr_device_get_request_version(device) > CRCP_VERSION_NODE_QUERY_MAXIMA;
}

// The version is packed as 8, 8 and 16 bits, so one integer comparison orders it: 2.9.5 becomes
// 0x02090005 and is below 0x03000000, while 3.0.0 is equal to it and is not.
bool routerBelow3(const nr_device* device)
{
    return orvik_version_to_uint32_8_8_16(&device->router_version) < 0x03000000u;
}

// Gives 0 when four aligned bytes cannot be had for the key, so callers cannot tell an unreadable
// property from one whose value is 0.
uint32_t readU32(const ngcp_packet* reply, uint16_t key)
{
    const uint8_t* data = ngcp_prop_data(reply, ngcp_props_by_key(reply, key), NGCP_OFFSET_ALIGN_32, 4);
    return data ? ngcp_get_u32(data) : 0;
}

// Like readU32, but for values held in the entry itself; a missing key reads as 0.
uint16_t readU16(const ngcp_packet* reply, uint16_t key)
{
    const ngcp_prop* entry = ngcp_props_by_key(reply, key);
    return entry ? ngcp_prop_valint(entry) : 0;
}

} // namespace

// ---- Reading -------------------------------------------------------------------------------------

zup_error_t nr_device_update_properties(nr_device* device, nr_device_request_fn callback, nr_request_id* id)
{
    // The id is cleared before the stale check so that success with a null id tells the caller
    // that nothing was sent and the callback will not be used for this call.
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    if (!nr_device_is_component_stale(device, NR_DEVICE_COMPONENT_PROPERTIES))
        return ZUP_ERR_SUCCESS;
    return nr_device_send_request(device, callback, id, CRCP_OPCODE_PROPERTIES_GET, 0, buildQuery, nullptr);
}

// First step of the refresh. It builds a complete new set of values, stores it only if it differs,
// then either finishes or continues with the port range under the same request id, which
// nr_device_handle_port_range completes.
void nr_device_handle_property_query(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    nr_device_properties values{};
    // The readable and writable masks are not part of this reply. Without carrying them over, the
    // comparison below would report a change and the assignment would wipe them.
    values.readable = device->properties.readable;
    values.writable = device->properties.writable;
    // With any other status the values stay 0, so apart from the two masks the cached properties
    // are replaced by zeros.
    if (response->status_code == NGCP_STATUS_SUCCESS) {
        values.tx_fpp = readU16(reply, kTxFpp);
        values.tx_fpp_suggested = readU16(reply, kTxFppSuggested);
        values.rx_fpp = readU16(reply, kRxFpp);
        values.rx_fpp_min = readU16(reply, kRxFppMin);
        values.rx_flow_default_slots = readU16(reply, kRxFlowDefaultSlots);
        values.network_loopback = readU16(reply, kNetworkLoopback);
        values.nbcp_advert_scope = readU16(reply, kNbcpAdvertScope);
        values.tx_advert_scope = readU16(reply, kTxAdvertScope);
        values.tx_latency_ns = readU32(reply, kTxStaticLatency);
        values.tx_latency_min_ns = readU32(reply, kTxErrorLatency);
        values.rx_latency_ns = readU32(reply, kRxLatency);
        values.rx_latency_max_ns = readU32(reply, kRxLatencyMax);
        values.rx_latency_min_ns = readU32(reply, kRxLatencyMin);
        values.rx_latency_network_ns = readU32(reply, kRxLatencyNetwork);
        values.aes67_mcast_prefix = readU32(reply, kAes67McastPrefix);
        const uint8_t* name = ngcp_prop_data(reply, ngcp_props_by_key(reply, kClockSubdomain), NGCP_OFFSET_ALIGN_8, 1);
        if (name) {
            // Up to 16 bytes, and never past the packet's end.
            const size_t room = ngcp_size(reply) - static_cast<size_t>(name - ngcp_bytes(reply));
            // One byte of the array is held back. As values started out zeroed, the byte after the
            // last copied character is 0 and the name is terminated even when the device sends no
            // terminator. With 5 bytes left in the packet, at most 5 are copied.
            const size_t limit =
                room < sizeof values.clock_subdomain_name - 1 ? room : sizeof values.clock_subdomain_name - 1;
            for (size_t i = 0; i < limit && name[i]; ++i)
                values.clock_subdomain_name[i] = static_cast<char>(name[i]);
        }
    }
    // Comparing whole structures keeps a refresh that brought nothing new from raising a change
    // event.
    if (std::memcmp(&values, &device->properties, sizeof values) != 0) {
        device->properties = values;
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_PROPERTIES);
    }
    // Below this version the port range is not requested, so the refresh ends here. Otherwise the
    // component stays stale until the second reply has been handled.
    if (nr_device_get_request_version(device) < CRCP_VERSION_NODE_QUERY_MAXIMA) {
        nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_PROPERTIES);
        nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
        return;
    }
    const zup_error_t result =
        nr_device_send_continuation(device, response->id, CRCP_OPCODE_RX_PORT_RANGE, nullptr, nullptr);
    // Only a failed send is completed here; after a successful one the request must stay open for
    // the port range reply. The new properties are already stored, but the stale mark remains, so
    // a later update asks again.
    if (result != ZUP_ERR_SUCCESS)
        nr_device_complete(device, response->id, result);
}

// Second and last step of the refresh; on its successful paths it clears the stale mark and
// completes the request begun by nr_device_update_properties.
void nr_device_handle_port_range(const nr_device_response* response)
{
    nr_device* device = response->device;
    if (response->status_code == NGCP_STATUS_SUCCESS) {
        const uint16_t minimum = crcp_rx_port_range_static_min(response->reply);
        const uint16_t maximum = crcp_rx_port_range_static_max(response->reply);
        if (minimum != device->unicast_port_min || maximum != device->unicast_port_max) {
            device->unicast_port_min = minimum;
            device->unicast_port_max = maximum;
            nr_device_fire_changes(device, NR_DEVICE_CHANGE_PROPERTIES);
        }
    } else if ((response->status & 0x0FF0) == 0x0030) {
        device->unicast_port_min = 0;
        device->unicast_port_max = 0;
    } else {
        // Other failures keep the previous range and leave the stale mark in place, so the next
        // update repeats both queries.
        nr_device_complete(device, response->id, ngcp_status_to_zup_error(response->status));
        return;
    }
    nr_device_clear_component_stale(device, NR_DEVICE_COMPONENT_PROPERTIES);
    nr_device_complete(device, response->id, ZUP_ERR_SUCCESS);
}

// ---- Getters -------------------------------------------------------------------------------------

uint32_t nr_device_get_tx_latency_us(const nr_device* device)
{
    // Latencies are cached in nanoseconds and the division truncates: 1500 ns is reported as 1 us,
    // and 999 ns as 0. The other microsecond getters behave alike.
    return activeValue(device, device->properties.tx_latency_ns / 1000);
}

uint32_t nr_device_get_tx_latency_min_us(const nr_device* device)
{
    return activeValue(device, device->properties.tx_latency_min_ns / 1000);
}

uint16_t nr_device_get_tx_fpp(const nr_device* device)
{
    return static_cast<uint16_t>(activeValue(device, device->properties.tx_fpp));
}

uint16_t nr_device_get_tx_fpp_suggested(const nr_device* device)
{
    return static_cast<uint16_t>(activeValue(device, device->properties.tx_fpp_suggested));
}

uint32_t nr_device_get_rx_latency_us(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_ns / 1000);
}

uint32_t nr_device_get_rx_latency_max_us(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_max_ns / 1000);
}

uint32_t nr_device_get_rx_latency_max_ns(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_max_ns);
}

uint32_t nr_device_get_rx_latency_min_us(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_min_ns / 1000);
}

uint32_t nr_device_get_rx_latency_min_ns(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_min_ns);
}

uint32_t nr_device_get_rx_latency_network_us(const nr_device* device)
{
    return activeValue(device, device->properties.rx_latency_network_ns / 1000);
}

uint16_t nr_device_get_rx_fpp(const nr_device* device)
{
    return static_cast<uint16_t>(activeValue(device, device->properties.rx_fpp));
}

uint16_t nr_device_get_rx_fpp_min(const nr_device* device)
{
    return static_cast<uint16_t>(activeValue(device, device->properties.rx_fpp_min));
}

uint16_t nr_device_get_rx_flow_default_slots(const nr_device* device)
{
    return static_cast<uint16_t>(activeValue(device, device->properties.rx_flow_default_slots));
}

// The pointer leads into the device's own storage. Callers must not free it, and its text may
// change with the next property reply, so copy it if it has to last. An empty name is reported as
// null.
const char* nr_device_get_clock_subdomain_name(const nr_device* device)
{
    return isActive(device) && device->properties.clock_subdomain_name[0] ? device->properties.clock_subdomain_name
                                                                          : nullptr;
}

uint32_t nr_device_get_network_loopback(const nr_device* device)
{
    return device->properties.network_loopback;
}

int nr_device_has_network_loopback(const nr_device* device)
{
    return (device->properties.writable & (1u << 12)) ? 1 : 0;
}

uint32_t nr_device_get_nbcp_advert_scope(const nr_device* device)
{
    return activeValue(device, device->properties.nbcp_advert_scope);
}

uint32_t nr_device_get_tx_advert_scope(const nr_device* device)
{
    return activeValue(device, device->properties.tx_advert_scope);
}

// Support is tested before the state, so an inactive device that cannot report the prefix gives
// NOTSUPPORTED rather than INVALIDPARAMETER. Only the upper half is returned: a cached 0xEF450102
// comes back as 0xEF450000.
zup_error_t nr_device_get_aes67_mcast_prefix(const nr_device* device, uint32_t* prefix)
{
    if (!(device->properties.readable & kBitAes67Prefix))
        return ZUP_ERR_NOTSUPPORTED;
    if (!isActive(device) || !prefix)
        return ZUP_ERR_INVALIDPARAMETER;
    *prefix = device->properties.aes67_mcast_prefix & 0xFFFF0000u;
    return ZUP_ERR_SUCCESS;
}

// Both scopes have to be writable, so a device that allows only one of them is refused, even if
// the caller wants to set just that one.
int nr_device_can_set_advert_scope(const nr_device* device)
{
    const uint32_t both = kBitNbcpScope | kBitTxScope;
    return isActive(device) && (device->properties.writable & both) == both ? 1 : 0;
}

int nr_device_can_set_unicast_performance(const nr_device* device)
{
    if (!aboveMaxima(device))
        return 0;
    // A property blocks the call only when the device can report it but not change it. Bits
    // missing from the readable mask are passed over, so a device with none of these four readable
    // still yields 1.
    for (unsigned bit : {1u, 3u, 4u, 8u}) {
        const uint32_t mask = 1u << bit;
        if ((device->properties.readable & mask) && !(device->properties.writable & mask))
            return 0;
    }
    return 1;
}

// Either output may be null when the caller needs only one limit. Success does not imply a usable
// range, since both limits are 0 after a device answered without one.
zup_error_t nr_device_get_manual_unicast_receive_port_range(const nr_device* device, uint16_t* minimum,
                                                            uint16_t* maximum)
{
    if (!isActive(device))
        return ZUP_ERR_INVALIDSTATE;
    if (nr_device_get_request_version(device) < CRCP_VERSION_NODE_QUERY_MAXIMA)
        return ZUP_ERR_VERSION;
    if (minimum)
        *minimum = device->unicast_port_min;
    if (maximum)
        *maximum = device->unicast_port_max;
    return ZUP_ERR_SUCCESS;
}

// Both ends are included and the device state is not consulted. While both limits are 0, port 0 is
// the only one accepted.
int nr_device_is_valid_manual_unicast_port(const nr_device* device, uint16_t port)
{
    return port >= device->unicast_port_min && port <= device->unicast_port_max ? 1 : 0;
}

int nr_device_will_reconfigure_self(const nr_device*)
{
    return 0;
}

// ---- Setters -------------------------------------------------------------------------------------

zup_error_t nr_device_set_tx_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                            nr_device_request_fn callback, nr_request_id* id)
{
    if (!aboveMaxima(device))
        return ZUP_ERR_VERSION;
    PropertyBody body;
    // Microseconds become nanoseconds in 32 bits, so the largest latency that fits is 4294967 us.
    // The same limit applies to the other setters that take microseconds.
    body.add(kTxStaticLatency, latency_us * 1000);
    body.add(kTxFpp, fpp);
    return sendProperties(device, callback, id, 1, body);
}

zup_error_t nr_device_set_rx_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                            nr_device_request_fn callback, nr_request_id* id)
{
    if (!aboveMaxima(device))
        return ZUP_ERR_VERSION;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG,
            "%s(%s): setting rx performance properties to: latency=%uus fpp=%u\n", "nr_device_set_rx_performance_us",
            nr_device_log_name(device), latency_us, fpp);
    PropertyBody body;
    body.add(kRxLatency, latency_us * 1000);
    body.add(kRxFpp, fpp);
    if (routerBelow3(device))
        body.add(kRxLatencyNetwork, 1);
    return sendProperties(device, callback, id, 1, body);
}

// Sets the transmit and receive sides in a single message: 1000 us goes out as 1000000 ns under
// both latency keys. The cache is not touched here; it follows when the reply is handled.
zup_error_t nr_device_set_unicast_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                                 nr_device_request_fn callback, nr_request_id* id)
{
    if (!aboveMaxima(device))
        return ZUP_ERR_VERSION;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG,
            "%s(%s): setting unicast performance properties to: latency=%uus fpp=%u\n",
            "nr_device_set_unicast_performance_us", nr_device_log_name(device), latency_us, fpp);
    PropertyBody first;
    first.add(kTxErrorLatency, latency_us * 1000);
    // The suggested fpp is included only where the device lets it be written; the remaining values
    // are sent either way, so success does not show that this one was part of the message.
    if (device->properties.writable & kBitTxFppSuggested)
        first.add(kTxFppSuggested, fpp);
    first.add(kRxLatency, latency_us * 1000);
    first.add(kRxFpp, fpp);
    if (routerBelow3(device))
        first.add(kRxLatencyNetwork, 1000);
    return sendProperties(device, callback, id, 1, first);
}

zup_error_t nr_device_set_rx_flow_default_slots(nr_device* device, uint16_t slots, nr_device_request_fn callback,
                                                nr_request_id* id)
{
    if (!aboveMaxima(device))
        return ZUP_ERR_VERSION;
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s(%s): setting rx default slots=%u\n",
            "nr_device_set_rx_flow_default_slots", nr_device_log_name(device), slots);
    PropertyBody body;
    body.add(kRxFlowDefaultSlots, slots);
    return sendProperties(device, callback, id, 1, body);
}

namespace {

// Shared path of the setters that leave the reload to the caller. The version matters only when a
// reload is asked for: at request version 0x2600 a call with reload gives ZUP_ERR_VERSION, while
// the same call without it is sent with code 0.
zup_error_t setSingle(nr_device* device, uint16_t key, uint32_t value, int reload, nr_device_request_fn callback,
                      nr_request_id* id)
{
    if (reload && nr_device_get_request_version(device) < 0x2601)
        return ZUP_ERR_VERSION;
    PropertyBody body;
    body.add(key, value);
    return sendProperties(device, callback, id, reload ? 1 : 0, body);
}

} // namespace

zup_error_t nr_device_set_rx_latency(nr_device* device, uint32_t latency_us, int reload, nr_device_request_fn callback,
                                     nr_request_id* id)
{
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: setting device %s latency to %uus\n",
            "nr_device_set_rx_latency", nr_device_log_name(device), latency_us);
    return setSingle(device, kRxLatency, latency_us * 1000, reload, callback, id);
}

zup_error_t nr_device_set_rx_latency_network_us(nr_device* device, uint32_t latency_us, int reload,
                                                nr_device_request_fn callback, nr_request_id* id)
{
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: setting device %s network latency to %uus\n",
            "nr_device_set_rx_latency_network_us", nr_device_log_name(device), latency_us);
    return setSingle(device, kRxLatencyNetwork, latency_us * 1000, reload, callback, id);
}

zup_error_t nr_device_set_rx_fpp(nr_device* device, uint16_t fpp, int reload, nr_device_request_fn callback,
                                 nr_request_id* id)
{
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: setting device %s rx fpp to %u\n", "nr_device_set_rx_fpp",
            nr_device_log_name(device), fpp);
    return setSingle(device, kRxFpp, fpp, reload, callback, id);
}

zup_error_t nr_device_set_advert_scope(nr_device* device, const uint32_t* nbcp_scope, const uint32_t* tx_scope,
                                       nr_device_request_fn callback, nr_request_id* id)
{
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s(%s): setting advert scope (%p/%u,%p/%u)\n",
            "nr_device_set_advert_scope", nr_device_log_name(device), static_cast<const void*>(nbcp_scope),
            nbcp_scope ? *nbcp_scope : 0, static_cast<const void*>(tx_scope), tx_scope ? *tx_scope : 0);
    // A scope that is missing or above 3 is dropped rather than rejected. With 2 and 7 given, only
    // the first is sent and the call can still succeed; the error comes only when neither is
    // usable.
    const bool nbcp = nbcp_scope && *nbcp_scope < 4;
    const bool tx = tx_scope && *tx_scope < 4;
    if (!nbcp && !tx)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!nr_device_can_set_advert_scope(device))
        return ZUP_ERR_NOTSUPPORTED;
    PropertyBody body;
    if (nbcp)
        body.add(kNbcpAdvertScope, *nbcp_scope);
    if (tx)
        body.add(kTxAdvertScope, *tx_scope);
    return sendProperties(device, callback, id, 0, body);
}

zup_error_t nr_device_set_network_loopback(nr_device* device, int on, nr_device_request_fn callback, nr_request_id* id)
{
    zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: setting device %s network loopback to %s\n",
            "nr_device_set_network_loopback", nr_device_log_name(device), on ? "true" : "false");
    PropertyBody body;
    body.add(kNetworkLoopback, on ? 1 : 0);
    return sendProperties(device, callback, id, 0, body);
}

// Unlike the other setters, this one updates the cache as soon as the request is sent. If the
// reply then carries an error entry for the key, the handler marks the properties stale, so the
// next update fetches the device's own value.
zup_error_t nr_device_set_aes67_mcast_prefix(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                             uint32_t prefix)
{
    if (!(device->properties.writable & kBitAes67Prefix))
        return ZUP_ERR_NOTSUPPORTED;
    // The test fixes seven bits of the first byte and leaves one free, so only 0xEF (239) and 0xFF
    // (255) pass; 0xE0 (224) is refused.
    if ((prefix & 0xEF000000u) != 0xEF000000u)
        return ZUP_ERR_INVALIDDATA;
    PropertyBody body;
    body.add(kAes67McastPrefix, prefix);
    const zup_error_t result = sendProperties(device, callback, id, 0, body);
    // A prefix that never left keeps the previous one.
    if (result == ZUP_ERR_SUCCESS)
        device->properties.aes67_mcast_prefix = prefix;
    return result;
}

// ---- The set reply -------------------------------------------------------------------------------

namespace {

// What one set reply amounted to, gathered over all entries so that events and reload messages go
// out once per reply instead of once per property. The changed marks mean a cached value is now
// different; the reread marks mean the reply held 0 where a real value was needed.
struct SetMarks {
    bool txChanged = false;
    bool rxChanged = false;
    bool otherChanged = false;
    bool txReread = false;
    bool rxReread = false;
};

// Stores a value and raises the mark only on a real difference; it never lowers the mark, so
// several fields can share one. Comparing after the cast matters for narrow fields: a value too
// wide for the field would otherwise look changed every time.
template <typename T>
void take(T& field, uint32_t value, bool& changed)
{
    if (field != static_cast<T>(value)) {
        field = static_cast<T>(value);
        changed = true;
    }
}

// Moves one accepted value into the cache. For scopes and loopback 0 is an ordinary value and is
// stored; for the latencies, fpp values, slots and prefix it keeps the old value and normally asks
// for a new read.
void applyValue(nr_device* device, uint16_t key, uint32_t value, SetMarks& marks)
{
    nr_device_properties& p = device->properties;
    switch (key) {
    case kNbcpAdvertScope:
        take(p.nbcp_advert_scope, value, marks.otherChanged);
        break;
    case kTxAdvertScope:
        take(p.tx_advert_scope, value, marks.otherChanged);
        break;
    case kNetworkLoopback:
        take(p.network_loopback, value ? 1u : 0u, marks.otherChanged);
        break;
    case kTxFpp:
    case kTxFppSuggested:
        if (!value)
            marks.txReread = true;
        else
            take(key == kTxFpp ? p.tx_fpp : p.tx_fpp_suggested, value, marks.txChanged);
        break;
    case kTxStaticLatency:
        if (!value)
            marks.txReread = true;
        else
            take(p.tx_latency_ns, value, marks.txChanged);
        break;
    case kRxLatency:
        if (!value) {
            marks.rxReread = true;
        } else {
            take(p.rx_latency_ns, value, marks.rxChanged);
            // The receive latency is also kept as the transmit minimum. One receive entry can
            // therefore set both marks and lead to a transmit reload as well as a receive one.
            take(p.tx_latency_min_ns, value, marks.txChanged);
        }
        break;
    case kRxLatencyNetwork:
        if (!value)
            marks.rxReread = true;
        else
            take(p.rx_latency_network_ns, value, marks.rxChanged);
        break;
    case kAes67McastPrefix:
        if (!value)
            marks.rxReread = true;
        else
            take(p.aes67_mcast_prefix, value, marks.rxChanged);
        break;
    case kRxFlowDefaultSlots:
    case kRxFpp:
        if (!value)
            marks.rxReread = true;
        else
            take(key == kRxFpp ? p.rx_fpp : p.rx_flow_default_slots, value, marks.rxChanged);
        break;
    case kRxFppMin:
        if (value)
            take(p.rx_fpp_min, value, marks.rxChanged);
        else if (device->protocol_version >= 0x2603)
            marks.rxReread = true;
        break;
    default:
        break;
    }
}

// The first reply entry with the key, or an error entry (key 0, 1 or 2) naming it.
const ngcp_prop* findReplyEntry(const ngcp_packet* reply, uint16_t key, bool* error)
{
    const unsigned count = ngcp_array_msg_count(reply);
    for (unsigned i = 0; i < count; ++i) {
        const ngcp_prop* entry = ngcp_props_at_index(reply, i);
        if (!entry)
            break;
        const uint16_t replyKey = ngcp_prop_key(entry);
        if (replyKey == key) {
            *error = false;
            return entry;
        }
        // In an error entry the value holds the key it concerns: an entry with key 2 and value
        // 0x8301 reports a failure for the receive latency. The scan stops at the first match of
        // either kind, so the order within the reply decides.
        if (replyKey <= 2 && ngcp_prop_valint(entry) == key) {
            *error = true;
            return entry;
        }
    }
    *error = false;
    return nullptr;
}

// The value of a data key: 0 when unreadable; false for a missing offset.
bool dataValue(const ngcp_packet* packet, const ngcp_prop* entry, uint32_t* value)
{
    // A missing offset is an error for the caller, whereas an offset that leads to no readable
    // bytes gives 0, which applyValue turns into a reread for the latencies and the prefix.
    if (ngcp_prop_offset(entry) == 0)
        return false;
    const uint8_t* data = ngcp_prop_data(packet, entry, NGCP_OFFSET_ALIGN_32, 4);
    *value = data ? ngcp_get_u32(data) : 0;
    return true;
}

} // namespace

// Walks the properties of the original request and settles each against the reply, then updates
// the stale mark, raises at most one change event, sends the permitted reload messages and
// completes the request. One failed property does not stop the others from being applied.
void nr_device_handle_property_set(const nr_device_response* response)
{
    nr_device* device = response->device;
    const ngcp_packet* reply = response->reply;
    // Code and packet are looked up by request id: the code tells whether a reload was wanted, and
    // the packet tells which properties were asked for and with what values.
    const uint32_t code = nr_devices_get_request_code(device->devices, response->id);
    ngcp_packet_buf* buf = nr_devices_get_request_packet(device->devices, response->id);
    if (!buf) {
        nr_device_complete(device, response->id, ZUP_ERR_INVALIDPARAMETER);
        return;
    }
    // The request's entries, read before any reload message rebuilds the buffer.
    const ngcp_packet* request = ngcp_packet_from_buf(buf);
    zup_error_t result = ZUP_ERR_SUCCESS;
    SetMarks marks;
    const unsigned count = ngcp_array_msg_count(request);
    for (unsigned i = 0; i < count; ++i) {
        const ngcp_prop* asked = ngcp_props_at_index(request, i);
        if (!asked)
            break;
        const uint16_t key = ngcp_prop_key(asked);
        bool error = false;
        const ngcp_prop* answered = findReplyEntry(reply, key, &error);
        if (error) {
            // The first failure determines the final result; later ones do not replace it. The
            // stale mark is set because the cached value may no longer match the device.
            if (result == ZUP_ERR_SUCCESS)
                result = ZUP_ERR_INVALIDDATA;
            nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_PROPERTIES);
            continue;
        }
        // A key the reply does not mention counts as accepted with the requested value. If fpp 16
        // was asked for and the reply has no entry for it, 16 is cached. Packet and entry are
        // switched together because a data offset is only meaningful within its own packet.
        const ngcp_packet* source = answered ? reply : request;
        const ngcp_prop* entry = answered ? answered : asked;
        uint32_t value = 0;
        if (key & NGCP_PROP_KEY_HAS_DATA) {
            if (!dataValue(source, entry, &value)) {
                if (result == ZUP_ERR_SUCCESS)
                    result = ZUP_ERR_INVALIDDATA;
                continue;
            }
        } else {
            value = ngcp_prop_valint(entry);
        }
        applyValue(device, key, value, marks);
    }
    // Only the mark is set here; the values are fetched by the next nr_device_update_properties
    // call.
    if (marks.txReread || marks.rxReread)
        nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_PROPERTIES);
    if (marks.txChanged || marks.rxChanged || marks.otherChanged)
        nr_device_fire_changes(device, NR_DEVICE_CHANGE_PROPERTIES);
    const crcp_util_range all{1, 0};
    // A transmit reload needs a value that really changed, a nonzero request code and a device
    // that is not local. Setting the value already cached sends no reload.
    if (marks.txChanged && code && !device->local) {
        const zup_error_t sent =
            nr_device_send_continuation(device, response->id, CRCP_OPCODE_CONFIG_RELOAD, nr_device_body_range, &all);
        if (sent != ZUP_ERR_SUCCESS && result == ZUP_ERR_SUCCESS)
            result = sent;
    }
    // The receive side is independent of the transmit side and has no exception for local devices,
    // so one reply can send both messages. A failed send is reported only if no earlier error is
    // held.
    if (marks.rxChanged && code) {
        const zup_error_t sent = nr_device_send_continuation(device, response->id, CRCP_OPCODE_RX_PROPERTIES_CHANGED,
                                                             nr_device_body_range, &all);
        if (sent != ZUP_ERR_SUCCESS && result == ZUP_ERR_SUCCESS)
            result = sent;
    }
    nr_device_complete(device, response->id, result);
}
