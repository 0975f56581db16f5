// Keeping the tree fresh: PTR reconfirms and (Reflasher build) re-resolves.
#include "browse/nb_browse_private.h"
#include "env/zup_log.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace nbbrowse {

// Asks the DNS-SD daemon to check one cached PTR record, naming the record as text and passing the
// instance it points at as raw record data. Success means that the request was accepted, not that
// the record still exists: a stale record shows up later as a removal in the browse's
// advertisement handler.
zup_error_t reconfirm_ptr(nb_browse* browse, const char* instance, const char* service, int tcp, uint32_t interface)
{
    const char* protocol = tcp ? "_tcp" : "_udp";
    // The library's full-name builder refuses an empty instance: the PTR name is built here.
    char record_name[128];
    snprintf(record_name, sizeof record_name, "%s.%s.local.", service, protocol);
    // The instance's name in DNS wire form.
    uint8_t data[256];
    // Each label is written as a length byte and its characters, and a zero byte ends the name.
    // With instance "amp", service "_abc" and "_udp" that makes 4 + 5 + 5 + 6 + 1 = 21 bytes. A
    // dot inside the instance stays part of its label, so no escaping is needed here.
    size_t n = 0;
    for (const char* label : {instance, service, protocol, "local"}) {
        const size_t length = strlen(label);
        // 63 is the longest label DNS allows. The last + 1 keeps room for the closing zero byte,
        // so the write after the loop cannot pass the end of the buffer.
        if (length > 63 || n + 1 + length + 1 > sizeof data)
            return ZUP_ERR_INVALIDPARAMETER;
        data[n++] = static_cast<uint8_t>(length);
        memcpy(data + n, label, length);
        n += length;
    }
    data[n++] = 0;
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: reconfirming PTR '%s'->'%s.%s.%s.%s.'\n", "nb_browse_reconfirm",
            record_name, instance, service, protocol, "local");
    const DNSServiceErrorType error = nt_dnssd_calls_get()->reconfirm_record(
        0, interface, record_name, kDNSServiceType_PTR, kDNSServiceClass_IN, static_cast<uint16_t>(n), data);
    return error == kDNSServiceErr_NoError ? ZUP_ERR_SUCCESS : ZUP_ERR_DNSSDFAIL;
}

} // namespace nbbrowse

using namespace nbbrowse;

namespace {

// The device types that have a PTR record under the plain device name. Channels are advertised as
// "channel@device" and AES67 devices come in over SAP, so neither belongs here.
const uint32_t kDeviceTypes[] = {NB_TYPE_INDEX_MEDIA_DEVICE, NB_TYPE_INDEX_CONMON_DEVICE, NB_TYPE_INDEX_SAFE_MODE,
                                 NB_TYPE_INDEX_UPGRADE_MODE, NB_TYPE_INDEX_VIA_DEVICE};

// The networks of a browse: the slots, then the localhost network.
uint32_t network_count(const nb_browse* browse)
{
    return slots(browse) + 1;
}

// Network numbers below slots() pick a slot's mask, and the one after them picks the localhost
// mask. With two slots, 0 and 1 are slots and 2 is localhost.
uint32_t types_on(const nb_interface_browse_types* types, const nb_browse* browse, uint32_t network)
{
    return network < slots(browse) ? types->network[network] : types->localhost;
}

} // namespace

// Sends one reconfirm for each device type set in the mask and stops at the first failure, so
// earlier types may already have been sent. Bits outside kDeviceTypes are ignored, and a mask
// without a device type succeeds without a request.
zup_error_t nb_browse_reconfirm_device_on_network(nb_browse* browse, const char* device_name, uint32_t network,
                                                  uint32_t types)
{
    if (!browse || !device_name)
        return ZUP_ERR_INVALIDPARAMETER;
    // DNS-SD reads interface 0 as every interface, so a network without an index is refused
    // instead of widening the request.
    const uint32_t interface = interface_of(browse, network);
    if (!interface)
        return ZUP_ERR_INVALIDSTATE;
    for (uint32_t type : kDeviceTypes) {
        if (!(types & (1u << type)))
            continue;
        const zup_error_t result =
            reconfirm_ptr(browse, device_name, NB_INDEX_INFOS[type].service, NB_INDEX_INFOS[type].tcp, interface);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

// Channels and labels are both advertised as instances of the media channel service, so one
// function serves the two and the caller picks the name.
zup_error_t nb_browse_reconfirm_channel_or_label_on_network(nb_browse* browse, const char* name,
                                                            const char* device_name, uint32_t network)
{
    if (!browse || !name || !device_name)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint32_t interface = interface_of(browse, network);
    if (!interface)
        return ZUP_ERR_INVALIDSTATE;
    // Room for 63 characters and the terminator, which is also the longest label reconfirm_ptr
    // accepts.
    char instance[NB_RESOLVE_NAME_SIZE];
    snprintf(instance, sizeof instance, "%s@%s", name, device_name);
    const nb_index_info& row = NB_INDEX_INFOS[NB_TYPE_INDEX_MEDIA_CHANNEL];
    return reconfirm_ptr(browse, instance, row.service, row.tcp, interface);
}

// Reconfirms the device on the networks where it has been seen. A mask of 0 stands for all types
// the device has there. The first error ends the walk, leaving later networks and the channels
// untouched.
zup_error_t nb_browse_device_reconfirm(nb_browse_device* device, uint32_t types, int with_channels)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse* browse = device->network->browse;
    for (uint32_t network = 0; network < network_count(browse); ++network) {
        uint32_t mask = types_on(&device->types, browse, network);
        if (types)
            mask &= types;
        if (!mask)
            continue;
        const zup_error_t result = nb_browse_reconfirm_device_on_network(browse, device->name, network, mask);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    // The type mask does not apply to this step: with_channels alone decides, and the labels of
    // each channel go along with it.
    for (uint32_t c = 0; with_channels && c < device->num_channels; ++c) {
        const zup_error_t result = nb_browse_channel_reconfirm(device->channels[c], 1);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nb_browse_channel_reconfirm(nb_browse_channel* channel, int with_labels)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse* browse = channel->device->network->browse;
    for (uint32_t network = 0; network < network_count(browse); ++network) {
        // A channel may be known on one network and not on another, and a reconfirm makes sense
        // just where its advertisement was seen.
        if (!(types_on(&channel->types, browse, network) & NB_BROWSE_TYPE_MEDIA_CHANNEL))
            continue;
        const zup_error_t result = nb_browse_reconfirm_channel_or_label_on_network(browse, channel->canonical_name,
                                                                                   channel->device->name, network);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    for (uint32_t l = 0; with_labels && l < channel->num_labels; ++l) {
        const zup_error_t result = nb_browse_label_reconfirm(channel->labels[l]);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nb_browse_label_reconfirm(nb_browse_label* label)
{
    if (!label)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_device* device = label->channel->device;
    nb_browse* browse = device->network->browse;
    for (uint32_t network = 0; network < network_count(browse); ++network) {
        // Any type bit counts as seen here, because a label has a single kind of advertisement to
        // reconfirm, the channel one.
        if (!types_on(&label->types, browse, network))
            continue;
        const zup_error_t result =
            nb_browse_reconfirm_channel_or_label_on_network(browse, label->name, device->name, network);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

#if HALVARD_PROFILE_REFLASHER
// Queues new resolves for a device that is already known. Nothing is sent here: nb_browse_process
// starts them in a later step, within the resolve limit.
zup_error_t nb_browse_reresolve_device_on_network(nb_browse* browse, const char* device_name, uint32_t network,
                                                  uint32_t types)
{
    if (!browse || !device_name)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!interface_of(browse, network))
        return ZUP_ERR_INVALIDSTATE;
    for (uint32_t type : {NB_TYPE_INDEX_MEDIA_DEVICE, NB_TYPE_INDEX_CONMON_DEVICE, NB_TYPE_INDEX_SAFE_MODE,
                          NB_TYPE_INDEX_UPGRADE_MODE}) {
        if (!(types & (1u << type)))
            continue;
        // Both lists are searched, since a resolve waiting for its turn will bring the same answer
        // as a running one. The early return leaves resolves queued for earlier types in place.
        for (const zup_list* list : {&browse->resolving, &browse->queued})
            for (const zup_list_node* node = list->head; node; node = node->next) {
                const auto* resolve = static_cast<const nb_resolve*>(node->item);
                if (resolve->network == network && resolve->type == type && strcmp(resolve->name, device_name) == 0)
                    return ZUP_ERR_INPROGRESS;
            }
        if (!acquire_resolve(browse, network, type, device_name)) {
            browse->pass_error = ZUP_ERR_NOMEMORY;
            return ZUP_ERR_NOMEMORY;
        }
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nb_browse_device_reresolve(nb_browse_device* device, uint32_t types)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    // Refused before anything is queued. With types 0 this test passes, and the function called
    // below skips such bits in the device's own mask.
    if (types & (NB_BROWSE_TYPE_MEDIA_CHANNEL | NB_BROWSE_TYPE_VIA_DEVICE | NB_BROWSE_TYPE_AES67_DEVICE))
        return ZUP_ERR_NOTSUPPORTED;
    nb_browse* browse = device->network->browse;
    // Walks the slots alone, so unlike the reconfirm functions it leaves out the localhost
    // network.
    for (uint32_t network = 0; network < slots(browse); ++network) {
        uint32_t mask = device->types.network[network];
        if (types)
            mask &= types;
        if (!mask)
            continue;
        const zup_error_t result = nb_browse_reresolve_device_on_network(browse, device->name, network, mask);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}
#endif
