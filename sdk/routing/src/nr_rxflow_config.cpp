// Receive flow configurations: made new (manual, AES67 multicast, unicast and multicast
// templates) or from an existing flow, and edited. Committing them lives in nr_rxflow_commit.cpp.
#include "common/orvik_formats.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_util.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kUnicastManualFlags = 0xA9;
constexpr uint32_t kMulticastManualFlags = 0x61;
// Limit on receive channels summed over all associations of a unicast template, not per
// association.
constexpr uint16_t kUnicastTemplateChannels = 32;

// Highest channel id the sets must hold. A device reporting no receive channels still gets 1, so
// no set is sized for zero ids.
uint16_t channelIds(const nr_device* device)
{
    return device->num_rxchannels ? device->num_rxchannels : 1;
}

// A configuration with its embedded flow's buffers (slots and interfaces) and empty associations.
zup_error_t makeConfig(nr_device* device, uint32_t kind, uint32_t modify, uint16_t id, uint16_t slots,
                       uint16_t interfaces, uint16_t associations, nr_rxflow_config** out)
{
    // Zeroed memory matters: format, flags, flow class and latency start at 0, which the setters
    // and the commit read as not set.
    auto* config = static_cast<nr_rxflow_config*>(std::calloc(1, sizeof(nr_rxflow_config)));
    if (!config)
        return ZUP_ERR_NOMEMORY;
    config->kind = kind;
    config->modify = modify;
    config->device = device;
    if (nrm_rxflow_buffers_alloc(&config->flow, &config->buffers, slots, interfaces, channelIds(device)) !=
        ZUP_ERR_SUCCESS) {
        std::free(config);
        return ZUP_ERR_NOMEMORY;
    }
    config->flow.id = id;
    config->flow.num_slots = slots;
    config->flow.num_interfaces = interfaces;
    if (associations) {
        // num_associations grows with each set that is attempted, so discard walks only entries
        // that were reached. If the third of four sets fails, the count is 3 and the fourth is
        // left alone; if the array itself fails, the count stays 0.
        config->associations =
            static_cast<nr_rxflow_association*>(std::calloc(associations, sizeof(nr_rxflow_association)));
        bool made = config->associations != nullptr;
        for (uint16_t i = 0; made && i < associations; ++i) {
            nrm_idset_initialise_with_max(&config->associations[i].channels, channelIds(device));
            made = config->associations[i].channels.bytes != nullptr;
            config->num_associations = static_cast<uint16_t>(i + 1);
        }
        if (!made) {
            nr_rxflow_config_discard(config);
            return ZUP_ERR_NOMEMORY;
        }
    }
    *out = config;
    // Out is written only on success, so callers that cleared it beforehand hand back null after a
    // failure.
    return ZUP_ERR_SUCCESS;
}

// Separates a missing name (INVALIDPARAMETER) from an unusable one (INVALIDDATA). Empty is refused
// explicitly, since the name getters report an empty name as none.
zup_error_t checkTemplateName(const char* name)
{
    if (!name)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!name[0] || !crcp_is_valid_label(name))
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Templates need request version 0x2700, the same threshold at which nr_rxflow_config_commit
// chooses the template message, and an active device.
zup_error_t checkTemplateDevice(const nr_device* device)
{
    if (nr_device_get_request_version(device) < 0x2700)
        return ZUP_ERR_VERSION;
    if (device->state != NR_DEVICE_STATE_ACTIVE)
        return ZUP_ERR_INVALIDSTATE;
    return ZUP_ERR_SUCCESS;
}

// Destination must have room for NR_DEVICE_NAME_SIZE bytes. Longer names are cut to one byte less,
// and the terminator is always written.
void copyName(char* destination, const char* source)
{
    const size_t length = strnlen(source, NR_DEVICE_NAME_SIZE - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

bool isTemplate(const nr_rxflow_config* config)
{
    return config->kind == NR_RXFLOW_CONFIG_MULTICAST_TEMPLATE || config->kind == NR_RXFLOW_CONFIG_UNICAST_TEMPLATE;
}

// Checks shared by the association editors.
zup_error_t checkAssociations(const nr_rxflow_config* config)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!isTemplate(config))
        return ZUP_ERR_INVALIDSTATE;
    // Without associations an editor has nothing to fill, as when a unicast flow with zero slots
    // is opened for replacement.
    if (config->num_associations == 0)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Checks shared by the manual slot editors.
zup_error_t checkSlots(const nr_rxflow_config* config)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (config->kind != NR_RXFLOW_CONFIG_MANUAL)
        return ZUP_ERR_INVALIDSTATE;
    // Slots and associations exclude each other: manual configurations are made with zero
    // associations.
    if (config->num_associations || !config->flow.slots)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Checks shared by the manual settings.
zup_error_t checkSettings(const nr_rxflow_config* config)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Depends on the numeric order of the modify values: those above NR_RXFLOW_MODIFY_REPLACE may
    // not change settings. Renumbering them changes which configurations pass.
    if (config->kind != NR_RXFLOW_CONFIG_MANUAL || config->modify > NR_RXFLOW_MODIFY_REPLACE)
        return ZUP_ERR_INVALIDSTATE;
    if (config->num_associations || !config->flow.slots || !config->flow.interfaces)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

bool isMulticast(uint32_t address)
{
    return zup_inaddr_is_multicast(address) != 0;
}

// Callers must have checked the index. A null address empties the entry; buildBundle passes over
// entries that yield neither address nor port.
zup_error_t storeAddress(nr_rxflow_config* config, uint16_t interface_index, const nr_rxflow_address* address)
{
    zup_sockaddr& entry = config->flow.interfaces[interface_index]->address;
    if (!address)
        zup_sockaddr_init_null(&entry);
    else
        zup_sockaddr_init_inet(&entry, address->address, address->port);
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Creates an empty manual flow with num_slots slots and one address entry per device interface.
// Output is cleared before the range and version checks, so a later error leaves null there.
// Manual flows need request version 0x2600, lower than templates.
zup_error_t nr_rxflow_config_new_manual(nr_device* device, uint16_t id, uint16_t num_slots, nr_rxflow_config** config)
{
    if (!device || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    *config = nullptr;
    if (num_slots == 0 || num_slots > nr_device_max_rxflow_slots(device))
        return ZUP_ERR_INVALIDPARAMETER;
    if (nr_device_get_request_version(device) < 0x2600)
        return ZUP_ERR_VERSION;
    return makeConfig(device, NR_RXFLOW_CONFIG_MANUAL, NR_RXFLOW_MODIFY_NEW, id, num_slots, device->num_interfaces, 0,
                      config);
}

// A manual configuration preset to flow class 2. Before it can be committed it also needs a media
// clock offset, a stream id and at least one address; nr_rxflow_config_set_aes67_params_from_sap
// can supply all three.
zup_error_t nr_rxflow_config_new_aes67_multicast(nr_device* device, uint16_t id, uint16_t num_slots,
                                                 nr_rxflow_config** config)
{
    const zup_error_t result = nr_rxflow_config_new_manual(device, id, num_slots, config);
    if (result == ZUP_ERR_SUCCESS) {
        (*config)->flow.aes67.flow_class = 2;
        (*config)->flow.config_flags |= NR_RXFLOW_CONFIG_PERSISTENT | NR_RXFLOW_CONFIG_FLOW_SUB;
    }
    return result;
}

// Prepares a template naming the transmitting device, with one association per slot. An
// association stands for one transmit channel name and may serve several receive channels.
zup_error_t nr_rxflow_config_new_unicast(nr_device* device, uint16_t id, const char* tx_device_name, uint16_t num_slots,
                                         nr_rxflow_config** config)
{
    if (!device || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    *config = nullptr;
    // The checks run in sequence and the first failure wins, so a version problem is reported
    // ahead of a bad name or slot count. Nothing is allocated until they have passed.
    zup_error_t result = checkTemplateDevice(device);
    if (result == ZUP_ERR_SUCCESS)
        result = checkTemplateName(tx_device_name);
    if (result == ZUP_ERR_SUCCESS && (num_slots == 0 || num_slots > nr_device_max_rxflow_slots(device)))
        result = ZUP_ERR_INVALIDPARAMETER;
    if (result == ZUP_ERR_SUCCESS)
        result =
            makeConfig(device, NR_RXFLOW_CONFIG_UNICAST_TEMPLATE, NR_RXFLOW_MODIFY_NEW, id, 0, 0, num_slots, config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nrm_rxflow& flow = (*config)->flow;
    // Set after makeConfig, which was asked for zero slot buffers. In a template num_slots is thus
    // only a number, and code that indexes flow.slots must test the pointer first, as the slot
    // readers below do.
    flow.num_slots = num_slots;
    flow.manual_flags = kUnicastManualFlags;
    flow.config_flags = NR_RXFLOW_CONFIG_PERSISTENT;
    copyName(flow.tx_device, tx_device_name);
    return ZUP_ERR_SUCCESS;
}

// Prepares a template naming both the transmitting device and its flow. No slot count is asked
// for: num_slots stays 0, and the device's slot maximum sets the number of associations.
zup_error_t nr_rxflow_config_new_multicast(nr_device* device, uint16_t id, const char* tx_device_name,
                                           const char* tx_flow_name, nr_rxflow_config** config)
{
    if (!device || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    *config = nullptr;
    zup_error_t result = checkTemplateDevice(device);
    if (result == ZUP_ERR_SUCCESS)
        result = checkTemplateName(tx_device_name);
    if (result == ZUP_ERR_SUCCESS)
        result = checkTemplateName(tx_flow_name);
    if (result == ZUP_ERR_SUCCESS)
        result = makeConfig(device, NR_RXFLOW_CONFIG_MULTICAST_TEMPLATE, NR_RXFLOW_MODIFY_NEW, id, 0, 0,
                            nr_device_max_rxflow_slots(device), config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    nrm_rxflow& flow = (*config)->flow;
    flow.manual_flags = kMulticastManualFlags;
    flow.config_flags = NR_RXFLOW_CONFIG_PERSISTENT;
    copyName(flow.tx_device, tx_device_name);
    copyName(flow.tx_flow, tx_flow_name);
    return ZUP_ERR_SUCCESS;
}

// Opens an existing manual flow for changing its channels only. The configuration gets the flow's
// id and a copy of its slot sets, but no interfaces, which makes the commit send channel maps
// without addresses.
zup_error_t nr_rxflow_modify_manual_channels(const nr_handle* handle, nr_rxflow_config** config)
{
    const nr_rxflow* record = nr_rxflow_record(handle);
    if (!record)
        return NR_RESULT_INVALID_HANDLE;
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    *config = nullptr;
    if (nr_device_get_request_version(record->device) < 0x2600)
        return ZUP_ERR_VERSION;
    const nrm_rxflow& flow = record->flow;
    if (nrm_rxflow_get_mode(&flow) != NRM_RXFLOW_MODE_MANUAL || flow.num_slots == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_error_t result = makeConfig(record->device, NR_RXFLOW_CONFIG_MANUAL, NR_RXFLOW_MODIFY_CHANNELS, flow.id,
                                          flow.num_slots, 0, 0, config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Starting from the present channels lets the caller add or remove single ones. The sets are
    // copied, so edits do not touch the flow record.
    for (uint16_t i = 0; i < flow.num_slots; ++i)
        nrm_idset_copy((*config)->flow.slots[i], flow.slots[i]);
    return ZUP_ERR_SUCCESS;
}

// Opens an existing template flow for a new set of associations. They start empty and are not
// filled from the flow, so the caller must add each channel that should remain, not just the new
// ones.
zup_error_t nr_rxflow_replace_associations(const nr_handle* handle, nr_rxflow_config** config)
{
    const nr_rxflow* record = nr_rxflow_record(handle);
    if (!record)
        return NR_RESULT_INVALID_HANDLE;
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    *config = nullptr;
    const nrm_rxflow& flow = record->flow;
    if (flow.manual_flags == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    if (nr_device_get_request_version(record->device) < 0x2600)
        return ZUP_ERR_VERSION;
    const int mode = nrm_rxflow_get_mode(&flow);
    uint32_t kind = 0;
    uint16_t associations = 0;
    // Static templates become multicast configurations, with as many associations as the device's
    // slot maximum; dynamic ones become unicast, with one per slot of the flow. Other modes have
    // no associations to replace.
    if (mode == NRM_RXFLOW_MODE_STATIC_TEMPLATE) {
        kind = NR_RXFLOW_CONFIG_MULTICAST_TEMPLATE;
        associations = nr_device_max_rxflow_slots(record->device);
    } else if (mode == NRM_RXFLOW_MODE_DYNAMIC_TEMPLATE) {
        kind = NR_RXFLOW_CONFIG_UNICAST_TEMPLATE;
        associations = flow.num_slots;
    } else {
        return ZUP_ERR_INVALIDPARAMETER;
    }
    const zup_error_t result =
        makeConfig(record->device, kind, NR_RXFLOW_MODIFY_REPLACE, flow.id, 0, 0, associations, config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Names, flags and slot count are carried over so that the getters describe the flow being
    // edited. As in a new unicast template, num_slots has no slot buffers behind it.
    nrm_rxflow& copy = (*config)->flow;
    copy.num_slots = flow.num_slots;
    copy.manual_flags = flow.manual_flags;
    copy.config_flags = flow.config_flags;
    std::memcpy(copy.tx_device, flow.tx_device, sizeof copy.tx_device);
    std::memcpy(copy.tx_flow, flow.tx_flow, sizeof copy.tx_flow);
    return ZUP_ERR_SUCCESS;
}

// Frees a configuration together with everything it owns. Null is accepted. A successful commit
// calls this itself, so calling it again afterwards would free the memory twice. makeConfig also
// uses it for a partly built configuration.
void nr_rxflow_config_discard(nr_rxflow_config* config)
{
    if (!config)
        return;
    nrm_rxflow_buffers_delete(&config->buffers);
    for (uint16_t i = 0; i < config->num_associations; ++i)
        nrm_idset_free(&config->associations[i].channels);
    // The array goes after the sets inside it, and the structure last, since it holds the pointers
    // to both.
    std::free(config->associations);
    std::free(config);
}

// ---- Read-only -----------------------------------------------------------------------------------

int nr_rxflow_config_is_multicast_template(const nr_rxflow_config* config)
{
    return config && config->kind == NR_RXFLOW_CONFIG_MULTICAST_TEMPLATE;
}

int nr_rxflow_config_is_unicast_template(const nr_rxflow_config* config)
{
    return config && config->kind == NR_RXFLOW_CONFIG_UNICAST_TEMPLATE;
}

// For templates this can differ from the number of associations: a new multicast template reports
// 0. A null configuration also gives 0.
uint16_t nr_rxflow_config_num_slots(const nr_rxflow_config* config)
{
    return config ? config->flow.num_slots : 0;
}

uint32_t nr_rxflow_config_get_samplerate(const nr_rxflow_config* config)
{
    return config ? config->flow.format.samplerate : 0;
}

uint16_t nr_rxflow_config_get_encoding(const nr_rxflow_config* config)
{
    return config ? config->flow.format.encoding : 0;
}

// Points into the configuration, so it is valid only until discard or a successful commit. An
// unset name comes back as null, not as an empty string.
const char* nr_rxflow_config_get_tx_device_name(const nr_rxflow_config* config)
{
    return config && config->flow.tx_device[0] ? config->flow.tx_device : nullptr;
}

const char* nr_rxflow_config_get_tx_flow_name(const nr_rxflow_config* config)
{
    return config && config->flow.tx_flow[0] ? config->flow.tx_flow : nullptr;
}

uint16_t nr_rxflow_config_num_slot_channels(const nr_rxflow_config* config, uint16_t slot)
{
    // The pointer test covers templates, whose num_slots may be above 0 without slot buffers.
    if (!config || !config->flow.slots || slot >= config->flow.num_slots)
        return 0;
    return nrm_idset_count(config->flow.slots[slot]);
}

nr_rxchannel* nr_rxflow_config_slot_channel_at_index(const nr_rxflow_config* config, uint16_t slot, uint16_t index)
{
    if (!config || !config->flow.slots || slot >= config->flow.num_slots)
        return nullptr;
    const uint16_t id = nrm_idset_get_nth_element(config->flow.slots[slot], index);
    // Id 0 means there is no channel at that index, as real ids start at 1.
    return id ? nr_device_rxchannel_with_id(config->device, id) : nullptr;
}

// Accepts any kind of configuration and does not check the value; 0 means no encoding. Set it
// before adding manual channels, because the format check happens when a channel is added and is
// not repeated here.
zup_error_t nr_rxflow_config_set_encoding(nr_rxflow_config* config, uint16_t encoding)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    config->flow.format.encoding = encoding;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_config_set_persistent(nr_rxflow_config* config, int persistent)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    // The bit operations are done in int, hence the cast back to 16 bits. Only bit 0x1 changes:
    // clearing it in 0x3 leaves 0x2.
    config->flow.config_flags =
        static_cast<uint16_t>(persistent ? config->flow.config_flags | 0x1 : config->flow.config_flags & ~0x1);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_config_set_flow_sub(nr_rxflow_config* config, int flow_sub)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Same scheme for bit 0x2: setting it in 0x1 gives 0x3. In a manual flow buildBundle then
    // sends 0x200 in place of 0x001.
    config->flow.config_flags =
        static_cast<uint16_t>(flow_sub ? config->flow.config_flags | 0x2 : config->flow.config_flags & ~0x2);
    return ZUP_ERR_SUCCESS;
}

// ---- Template associations -----------------------------------------------------------------------

zup_error_t nr_rxflow_config_add_associated_channel(nr_rxflow_config* config, const nr_rxchannel* channel,
                                                    const char* tx_channel_name)
{
    zup_error_t result = checkAssociations(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!channel || !tx_channel_name)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!crcp_is_valid_label(tx_channel_name))
        return ZUP_ERR_INVALIDDATA;
    const uint16_t id = nr_rxchannel_get_id(channel);
    unsigned total = 0;
    // One pass both looks for the channel and counts those already placed. A channel belongs to at
    // most one association, so a second add gives ALREADY, even under the same transmit name;
    // remove it first to move it.
    for (uint16_t i = 0; i < config->num_associations; ++i) {
        if (nrm_idset_contains(&config->associations[i].channels, id))
            return ZUP_ERR_ALREADY;
        total += nrm_idset_count(&config->associations[i].channels);
    }
    nr_rxflow_association* chosen = nullptr;
    if (config->kind == NR_RXFLOW_CONFIG_UNICAST_TEMPLATE) {
        // With 31 channels placed one more fits; with 32 the add is refused, even if an
        // association with this name exists.
        if (total >= kUnicastTemplateChannels)
            return ZUP_ERR_NOBUFS;
        // Unicast channels with the same transmit name share an association. The comparison stops
        // at the length copyName keeps, so a name that was cut when stored still matches its long
        // form.
        for (uint16_t i = 0; i < config->num_associations && !chosen; ++i)
            if (std::strncmp(config->associations[i].tx_channel_name, tx_channel_name, NR_DEVICE_NAME_SIZE - 1) == 0)
                chosen = &config->associations[i];
    }
    // An empty name marks a free association. Multicast templates come straight here, so two
    // receive channels on the same transmit name take two associations, where unicast would use
    // one.
    for (uint16_t i = 0; i < config->num_associations && !chosen; ++i)
        if (!config->associations[i].tx_channel_name[0]) {
            chosen = &config->associations[i];
            copyName(chosen->tx_channel_name, tx_channel_name);
        }
    if (!chosen)
        return ZUP_ERR_NOBUFS;
    nrm_idset_add(&chosen->channels, id);
    return ZUP_ERR_SUCCESS;
}

// Finds the association that holds a channel. Null covers a wrong kind of configuration, a null
// channel and an unassigned channel alike. The result belongs to the configuration and must not be
// used after it is discarded.
const nr_rxflow_association* nr_rxflow_config_get_associated_channel_subscription(const nr_rxflow_config* config,
                                                                                  const nr_rxchannel* channel)
{
    if (checkAssociations(config) != ZUP_ERR_SUCCESS || !channel)
        return nullptr;
    for (uint16_t i = 0; i < config->num_associations; ++i)
        if (nrm_idset_contains(&config->associations[i].channels, nr_rxchannel_get_id(channel)))
            return &config->associations[i];
    return nullptr;
}

zup_error_t nr_rxflow_config_remove_associated_channel(nr_rxflow_config* config, const nr_rxchannel* channel)
{
    const zup_error_t result = checkAssociations(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    // Stops at the first hit, which is enough because the add function keeps a channel in one
    // association only.
    for (uint16_t i = 0; i < config->num_associations; ++i) {
        nr_rxflow_association& association = config->associations[i];
        if (!nrm_idset_remove(&association.channels, nr_rxchannel_get_id(channel)))
            continue;
        // Clearing the name with the last channel makes the association free again for another
        // transmit name.
        if (nrm_idset_count(&association.channels) == 0)
            association.tx_channel_name[0] = '\0';
        return ZUP_ERR_SUCCESS;
    }
    return ZUP_ERR_NOTFOUND;
}

// ---- Manual slots --------------------------------------------------------------------------------

zup_error_t nr_rxflow_config_add_manual_channel(nr_rxflow_config* config, const nr_rxchannel* channel, uint16_t slot)
{
    const zup_error_t result = checkSlots(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!channel || slot >= config->flow.num_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint16_t encoding = config->flow.format.encoding;
    // Encoding 0 means none was chosen, and the channel is then accepted whatever its formats. The
    // check comes before any slot is changed, so a refused channel stays where it was.
    if (encoding && !orvik_formats_has_encoding(nr_rxchannel_get_formats(channel), encoding))
        return ZUP_ERR_INVALIDDATA;
    const uint16_t id = nr_rxchannel_get_id(channel);
    // A channel sits in one slot at a time, so adding it elsewhere moves it: a channel in slot 0
    // that is added to slot 2 leaves slot 0.
    for (uint16_t i = 0; i < config->flow.num_slots; ++i)
        if (i != slot)
            nrm_idset_remove(config->flow.slots[i], id);
    nrm_idset_add(config->flow.slots[slot], id);
    return ZUP_ERR_SUCCESS;
}

// Takes the channel out of whichever slot holds it. Unlike the template version, it reports
// success even if the channel was in none.
zup_error_t nr_rxflow_config_remove_manual_channel(nr_rxflow_config* config, const nr_rxchannel* channel)
{
    const zup_error_t result = checkSlots(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    for (uint16_t i = 0; i < config->flow.num_slots; ++i)
        nrm_idset_remove(config->flow.slots[i], nr_rxchannel_get_id(channel));
    return ZUP_ERR_SUCCESS;
}

// Empties the slot but keeps it: num_slots and the numbering of the other slots do not change.
zup_error_t nr_rxflow_config_clear_slot(nr_rxflow_config* config, uint16_t slot)
{
    const zup_error_t result = checkSlots(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (slot >= config->flow.num_slots)
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_idset_clear(config->flow.slots[slot]);
    return ZUP_ERR_SUCCESS;
}

// ---- Manual settings -----------------------------------------------------------------------------

zup_error_t nr_rxflow_config_set_address(nr_rxflow_config* config, uint16_t interface_index,
                                         const nr_rxflow_address* address)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (interface_index >= config->flow.num_interfaces)
        return ZUP_ERR_INVALIDPARAMETER;
    // Three forms pass: null to clear the entry, a multicast address with any port, or address 0
    // with a port the device accepts for manual unicast. A specific unicast address is refused.
    // Multicast port 0 is replaced by 4321 at commit.
    if (address && !isMulticast(address->address) &&
        !(address->address == 0 && nr_device_is_valid_manual_unicast_port(config->device, address->port)))
        return ZUP_ERR_INVALIDPARAMETER;
    return storeAddress(config, interface_index, address);
}

zup_error_t nr_rxflow_config_set_aes67_address(nr_rxflow_config* config, uint16_t interface_index,
                                               const nr_rxflow_address* address)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Stricter than the general setter: AES67 entries are multicast or cleared, with no unicast
    // port form.
    if (interface_index >= config->flow.num_interfaces || (address && !isMulticast(address->address)))
        return ZUP_ERR_INVALIDPARAMETER;
    return storeAddress(config, interface_index, address);
}

zup_error_t nr_rxflow_config_set_aes67_media_clock_offset(nr_rxflow_config* config, uint32_t offset)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // The flag, not the value, records that an offset was given, because 0 is a possible offset.
    // commitBundle refuses a class 2 flow without it.
    config->flow.manual_flags |= NR_RXFLOW_MANUAL_MEDIA_CLOCK_OFFSET;
    config->flow.aes67.media_clock_offset = offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_config_set_aes67_stream_id(nr_rxflow_config* config, uint64_t session_id, uint32_t origin)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Session id and origin together form the stream id and share one flag, so they are set in a
    // single call.
    config->flow.manual_flags |= NR_RXFLOW_MANUAL_AES67_STREAM_ID;
    config->flow.aes67.session_id = session_id;
    config->flow.aes67.transmitter_address = origin;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_config_set_flow_class(nr_rxflow_config* config, uint16_t flow_class)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (flow_class > 2)
        return ZUP_ERR_INVALIDPARAMETER;
    // Class 0 is stored as 1. Choosing 2 makes the commit demand the media clock offset and the
    // stream id, and adds the AES67 block to the bundle.
    config->flow.aes67.flow_class = flow_class ? flow_class : 1;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_rxflow_config_add_aes67_channel(nr_rxflow_config* config, const nr_rxchannel* channel, uint16_t slot)
{
    const zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // checkSettings has already turned away configurations that may not change settings; the slot,
    // format and move rules are those of the manual function.
    return nr_rxflow_config_add_manual_channel(config, channel, slot);
}

// Fills encoding, media clock offset, stream id and the address of interface 0 from a session
// description. The flow class is left alone, so a plain manual configuration does not become AES67
// through this call.
zup_error_t nr_rxflow_config_set_aes67_params_from_sap(nr_rxflow_config* config, const orvik_sdp_descriptor* sdp)
{
    zup_error_t result = checkSettings(config);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (!sdp)
        return ZUP_ERR_INVALIDPARAMETER;
    if (orvik_sdp_source_is_orvik(sdp))
        return ZUP_ERR_NOTSUPPORTED;
    const uint16_t encoding = orvik_sdp_get_stream_encoding(sdp);
    // The stream must match the flow exactly: an 8-channel stream needs a configuration with 8
    // slots, at 48000 Hz and with encoding 16 or 24.
    if (orvik_sdp_get_stream_num_chans(sdp) != config->flow.num_slots ||
        orvik_sdp_get_stream_sample_rate(sdp) != 48000 || (encoding != 24 && encoding != 16))
        return ZUP_ERR_INVALIDPARAMETER;
    config->flow.format.encoding = encoding;
    const nr_rxflow_address address{orvik_sdp_get_session_conn_addr(sdp), orvik_sdp_stream_get_port(sdp)};
    result = nr_rxflow_config_set_aes67_media_clock_offset(config, orvik_sdp_get_media_clock_offset(sdp));
    if (result == ZUP_ERR_SUCCESS)
        result =
            nr_rxflow_config_set_aes67_stream_id(config, orvik_sdp_get_session_id(sdp), orvik_sdp_get_origin_addr(sdp));
    // Only interface 0 receives the session address; other interfaces need their own call. The
    // address must be multicast, or the setter refuses it.
    if (result == ZUP_ERR_SUCCESS)
        result = nr_rxflow_config_set_aes67_address(config, 0, &address);
    // An error from any of the three setters is reported as INVALIDPARAMETER.
    return result == ZUP_ERR_SUCCESS ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDPARAMETER;
}

zup_error_t nr_rxflow_config_set_latency_us(nr_rxflow_config* config, uint32_t latency_us)
{
    if (!config)
        return ZUP_ERR_INVALIDPARAMETER;
    // Manual configurations take a latency unless they are channel edits, whose message has no
    // latency field filled in. Both template kinds accept it.
    if (config->kind == NR_RXFLOW_CONFIG_MANUAL ? config->modify == NR_RXFLOW_MODIFY_CHANNELS : !isTemplate(config))
        return ZUP_ERR_INVALIDSTATE;
    // Computed in 64 bits so that large inputs cannot wrap into the allowed range: 5000000 us is
    // 5000000000 ns, which 32 bits would reduce to 705032704. The cast below relies on the device
    // maximum fitting in 32 bits.
    const uint64_t ns = uint64_t{latency_us} * 1000u;
    if (ns < nr_device_get_rx_latency_min_ns(config->device) || ns > nr_device_get_rx_latency_max_ns(config->device))
        return ZUP_ERR_RANGE;
    config->flow.manual_flags |= NR_RXFLOW_MANUAL_LATENCY;
    config->flow.latency_ns = static_cast<uint32_t>(ns);
    return ZUP_ERR_SUCCESS;
}
