// Transmit flow configurations: made new or from a manual flow, edited, then committed as one
// transmit bundle (opcode 0x2201) or discarded; and the deletion of a manual flow.
#include "common/orvik_version.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Filled in by buildBundle for a multicast address whose port is still 0; a unicast address with
// port 0 goes out as it is.
constexpr uint16_t kMulticastDefaultPort = 4321;

// Shared by new and replacement configurations. Past the pointer check *out is null until the
// configuration is complete, so a failure leaves the caller nothing to free. The zeroed fields
// have meaning later: a zero latency or fpp and an empty name stay out of the bundle, and null
// addresses mean that none are sent.
zup_error_t makeConfig(nr_device* device, uint16_t id, uint16_t num_slots, uint32_t kind, nr_txflow_config** out)
{
    if (!device || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = nullptr;
    if (num_slots == 0 || num_slots > device->txflow_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* config = static_cast<nr_txflow_config*>(std::calloc(1, sizeof(nr_txflow_config)));
    if (!config)
        return ZUP_ERR_NOMEMORY;
    config->slots = static_cast<nr_txchannel**>(std::calloc(num_slots, sizeof(nr_txchannel*)));
    if (!config->slots) {
        std::free(config);
        return ZUP_ERR_NOMEMORY;
    }
    config->kind = kind;
    config->device = device;
    config->id = id;
    config->num_slots = num_slots;
    // Copied from the device because it sizes the address array and bounds every interface index
    // for the life of this configuration.
    config->num_interfaces = device->num_interfaces;
    // A new flow starts persistent and advertised. A replacement keeps flags 0, since the flag
    // setters refuse it, and so sends a flag word of 0.
    config->flags = kind == NR_TXFLOW_CONFIG_NEW ? 0x02 : 0;
    *out = config;
    return ZUP_ERR_SUCCESS;
}

// The flow's format: the configuration's own on a local device or a router of 3.0.0 and later,
// else the first used slot's channel's preferred format, else the device's.
zup_error_t chooseFormat(const nr_txflow_config* config, crcp_channel_format* format)
{
    const nr_device* device = config->device;
    if (device->local || orvik_version_to_uint32_8_8_16(&device->router_version) >= 0x03000000u) {
        crcp_channel_format_init(format);
        crcp_channel_format_set_rate(format, config->samplerate);
        crcp_channel_format_set_encoding(format, config->encoding);
        return ZUP_ERR_SUCCESS;
    }
    // The first used slot decides for the whole flow; channels in later slots are not compared
    // with it.
    for (uint16_t i = 0; i < config->num_slots; ++i)
        if (config->slots[i])
            return nr_txchannel_get_preferred_format(config->slots[i], format);
    // With every slot empty, channel id 1 stands for the device's format. Without that channel the
    // commit fails before anything is sent.
    const nr_txchannel* first = nr_device_txchannel_with_id(device, 1);
    if (!first)
        return ZUP_ERR_INVALIDPARAMETER;
    return nr_txchannel_get_preferred_format(first, format);
}

// What buildBundle receives through the untyped argument. It lives on the stack of
// nr_txflow_config_commit, which frees the configuration after a successful send, so the builder
// has to run before nr_device_send_request returns. The configuration is not const because the
// builder may store a default port in it.
struct CommitBody {
    nr_txflow_config* config;
    crcp_channel_format format;
};

// Writes one bundle for nr_txflow_config_commit. Any step that fails returns false, which gives up
// the whole message, so no partly filled flow is sent.
bool buildBundle(ngcp_packet_buf* buf, const void* argument)
{
    const auto* body = static_cast<const CommitBody*>(argument);
    nr_txflow_config* config = body->config;
    const unsigned addresses = config->addresses ? config->num_interfaces : 0;
    crcp_204_tx_bundles_init(buf, 1);
    // The address and slot counts are fixed here, so the loops below must use these same counts.
    crcp_204_tx_bundle* record =
        crcp_204_tx_bundles_alloc(buf, config->id, &body->format, addresses, config->num_slots);
    if (!record)
        return false;
    // Persistent goes out as 0x02, or as 0x06 when the bundle carries addresses; the not
    // advertised bit keeps its value. A persistent, unadvertised flow with addresses therefore
    // sends 0x16.
    uint16_t flags = 0;
    if (config->flags & 0x02)
        flags |= addresses ? 0x06 : 0x02;
    if (config->flags & 0x10)
        flags |= 0x10;
    crcp_204_tx_bundle_set_flags(record, flags);
    if (config->latency_ns && !crcp_tx_bundle_set_latency(record, buf, config->latency_ns))
        return false;
    if (config->fpp && !crcp_tx_bundle_set_fpp(record, buf, config->fpp))
        return false;
    if (config->name[0] && !crcp_tx_bundle_set_flow_label(record, buf, config->name))
        return false;
    // Class 2 is written as 3, and the other values, including the 0 of a configuration whose
    // class was never set, as 1.
    if (!crcp_tx_bundle_set_flow_class(record, buf, config->flow_class == 2 ? 3 : 1))
        return false;
    // An empty slot is written as channel id 0, so slot positions are kept. Channels 7 and 9 in
    // slots 0 and 2 of three go out as 7, 0, 9.
    for (uint16_t i = 0; i < config->num_slots; ++i)
        if (!crcp_204_tx_bundle_set_chan_id(record, i, config->slots[i] ? nr_txchannel_get_id(config->slots[i]) : 0))
            return false;
    for (unsigned i = 0; i < addresses; ++i) {
        nr_txflow_address& entry = config->addresses[i];
        // The default port is stored in the configuration itself, so it remains there if the send
        // fails and the caller keeps the configuration.
        if (zup_inaddr_is_multicast(entry.address) && entry.port == 0)
            entry.port = kMulticastDefaultPort;
        crcp_sockaddr address{};
        crcp_sockaddr_init_inet(&address, entry.address, entry.port);
        if (!crcp_204_tx_bundle_set_addr(record, buf, i, &address))
            return false;
    }
    return true;
}

// A bundle that has only the flow id, with no format, addresses or slots, is the deletion request.
// The argument points to the uint16_t id held by nr_txflow_delete.
bool buildDeletion(ngcp_packet_buf* buf, const void* argument)
{
    crcp_204_tx_bundles_init(buf, 1);
    return crcp_204_tx_bundles_alloc(buf, *static_cast<const uint16_t*>(argument), nullptr, 0, 0) != nullptr;
}

} // namespace

zup_error_t nr_txflow_config_new(nr_device* device, uint16_t id, uint16_t num_slots, nr_txflow_config** config)
{
    return makeConfig(device, id, num_slots, NR_TXFLOW_CONFIG_NEW, config);
}

// Differs from nr_txflow_config_new only in the flow class, which is set after success because on
// failure config may be null or point to null.
zup_error_t nr_txflow_config_new_aes67_multicast(nr_device* device, uint16_t id, uint16_t num_slots,
                                                 nr_txflow_config** config)
{
    const zup_error_t result = makeConfig(device, id, num_slots, NR_TXFLOW_CONFIG_NEW, config);
    if (result == ZUP_ERR_SUCCESS)
        (*config)->flow_class = 2;
    return result;
}

// Starts from the channels the flow has now, so the caller edits them instead of listing them
// again. Only the channel pointers are copied: name, latency and fpp stay zero and are left out of
// the bundle unless they are set.
zup_error_t nr_txflow_replace_channels(const nr_handle* handle, nr_txflow_config** config)
{
    const nr_txflow* record = nr_txflow_record(handle);
    if (!record)
        return NR_RESULT_INVALID_HANDLE;
    if (record->flags & 0x01)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_error_t result =
        makeConfig(record->device, record->id, record->num_slots, NR_TXFLOW_CONFIG_REPLACE, config);
    // makeConfig has accepted the record's slot count and allocated exactly that many entries, so
    // the copy fits.
    if (result == ZUP_ERR_SUCCESS)
        std::memcpy((*config)->slots, record->slots, record->num_slots * sizeof(nr_txchannel*));
    return result;
}

// Frees the configuration and its two arrays. The channels in the slots are only pointed to and
// are not freed.
void nr_txflow_config_discard(nr_txflow_config* config)
{
    if (!config)
        return;
    std::free(config->addresses);
    std::free(config->slots);
    std::free(config);
}

zup_error_t nr_txflow_config_set_name(nr_txflow_config* config, const char* name)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Handled before the label check, so null or an empty string clears the name, and the bundle
    // then carries no flow label.
    if (!name || !name[0]) {
        config->name[0] = '\0';
        return ZUP_ERR_SUCCESS;
    }
    if (!crcp_is_valid_label(name))
        return ZUP_ERR_INVALIDPARAMETER;
    // One byte is kept back for the terminator; a longer name is cut to fit.
    const size_t length = strnlen(name, sizeof config->name - 1);
    std::memcpy(config->name, name, length);
    config->name[length] = '\0';
    return ZUP_ERR_SUCCESS;
}

const char* nr_txflow_config_get_name(const nr_txflow_config* config)
{
    return config ? config->name : nullptr;
}

zup_error_t nr_txflow_config_set_samplerate(nr_txflow_config* config, uint32_t samplerate)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    config->samplerate = samplerate;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_config_set_encoding(nr_txflow_config* config, uint16_t encoding)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    config->encoding = encoding;
    return ZUP_ERR_SUCCESS;
}

// Kept in nanoseconds, so 250 is stored as 250000. Zero leaves the latency out of the bundle.
zup_error_t nr_txflow_config_set_latency_us(nr_txflow_config* config, uint32_t latency_us)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    config->latency_ns = latency_us * 1000;
    return ZUP_ERR_SUCCESS;
}

// Zero leaves the value out of the bundle.
zup_error_t nr_txflow_config_set_fpp(nr_txflow_config* config, uint16_t fpp)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    config->fpp = fpp;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_config_set_advertised(nr_txflow_config* config, int advertised)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->kind != NR_TXFLOW_CONFIG_NEW)
        return ZUP_ERR_INVALIDSTATE;
    // The bit means not advertised, so the argument works inverted: from flags 0x02, passing 0
    // gives 0x12 and passing 1 gives 0x02 again.
    config->flags = static_cast<uint16_t>(advertised ? config->flags & ~0x10 : config->flags | 0x10);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_config_set_persistent(nr_txflow_config* config, int persistent)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->kind != NR_TXFLOW_CONFIG_NEW)
        return ZUP_ERR_INVALIDSTATE;
    config->flags = static_cast<uint16_t>(persistent ? config->flags | 0x02 : config->flags & ~0x02);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_config_set_flow_class(nr_txflow_config* config, uint16_t flow_class)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->kind != NR_TXFLOW_CONFIG_NEW)
        return ZUP_ERR_INVALIDSTATE;
    if (flow_class > 2)
        return ZUP_ERR_INVALIDPARAMETER;
    // Class 0 is stored as 1, so after this call the class is either 1 or 2.
    config->flow_class = flow_class ? flow_class : 1;
    return ZUP_ERR_SUCCESS;
}

uint16_t nr_txflow_config_num_slots(const nr_txflow_config* config)
{
    return config ? config->num_slots : 0;
}

nr_txchannel* nr_txflow_config_channel_at_slot(const nr_txflow_config* config, uint16_t slot)
{
    return config && slot < config->num_slots ? config->slots[slot] : nullptr;
}

// Moves the channel to the slot and replaces whatever channel was there. A channel already in that
// slot is left as it is.
zup_error_t nr_txflow_config_add_channel(nr_txflow_config* config, nr_txchannel* channel, uint16_t slot)
{
    if (!config || !channel || slot >= config->num_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->slots[slot] == channel)
        return ZUP_ERR_SUCCESS;
    // Must come before the assignment, because it clears every slot holding the channel and would
    // empty the new one too.
    nr_txflow_config_remove_channel(config, channel);
    config->slots[slot] = channel;
    return ZUP_ERR_SUCCESS;
}

// Scans all slots without stopping at the first match, since nr_txflow_config_set_channel_at_slot
// can put one channel in several. A channel found in no slot still gives success.
zup_error_t nr_txflow_config_remove_channel(nr_txflow_config* config, const nr_txchannel* channel)
{
    if (!config || !channel)
        return ZUP_ERR_INVALIDPARAMETER;
    for (uint16_t i = 0; i < config->num_slots; ++i)
        if (config->slots[i] == channel)
            config->slots[i] = nullptr;
    return ZUP_ERR_SUCCESS;
}

// Writes just this slot: null empties it, and other slots holding the same channel are not
// touched.
zup_error_t nr_txflow_config_set_channel_at_slot(nr_txflow_config* config, uint16_t slot, nr_txchannel* channel)
{
    if (!config || slot >= config->num_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    config->slots[slot] = channel;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txflow_config_set_address(nr_txflow_config* config, uint16_t interface_index,
                                         const nr_txflow_address* address)
{
    if (!config || interface_index >= config->num_interfaces)
        return ZUP_ERR_INVALIDPARAMETER;
    // The array is created on first use, even for a null address, and its presence makes
    // buildBundle send an entry for every interface. Interfaces never set go out with address 0
    // and port 0.
    if (!config->addresses) {
        config->addresses =
            static_cast<nr_txflow_address*>(std::calloc(config->num_interfaces, sizeof(nr_txflow_address)));
        if (!config->addresses)
            return ZUP_ERR_NOMEMORY;
    }
    if (address)
        config->addresses[interface_index] = *address;
    else
        config->addresses[interface_index].port = 0;
    return ZUP_ERR_SUCCESS;
}

// Picks the format first, then builds and sends. Every failure returns before the discard, so the
// caller still owns the configuration and may change it, commit it again or discard it.
zup_error_t nr_txflow_config_commit(nr_txflow_config* config, nr_device_request_fn callback, nr_request_id* id)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    CommitBody body{config, {}};
    zup_error_t result = chooseFormat(config, &body.format);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Read before the discard, because the device is still needed after the configuration is
    // freed.
    nr_device* device = config->device;
    result = nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_FLOWS_SET, 0, buildBundle, &body);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nr_txflow_config_discard(config);
    nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_TXFLOWS);
    return ZUP_ERR_SUCCESS;
}

// The handle is released only after a successful send; on any failure the caller still holds it.
zup_error_t nr_txflow_delete(nr_handle** handle, nr_device_request_fn callback, nr_request_id* id)
{
    if (!handle)
        return NR_RESULT_INVALID_HANDLE;
    const nr_txflow* record = nr_txflow_record(*handle);
    if (!record)
        return NR_RESULT_INVALID_HANDLE;
    if (record->flags & 0x01)
        return ZUP_ERR_INVALIDPARAMETER;
    // Copied out of the record because the device is used after the handle is released, when the
    // record may no longer be relied on.
    nr_device* device = record->device;
    const uint16_t flowId = record->id;
    const zup_error_t result =
        nr_device_send_request(device, callback, id, CRCP_OPCODE_TX_FLOWS_SET, 0, buildDeletion, &flowId);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nr_handle_release(handle);
    nr_device_mark_component_stale(device, NR_DEVICE_COMPONENT_TXFLOWS);
    return ZUP_ERR_SUCCESS;
}
