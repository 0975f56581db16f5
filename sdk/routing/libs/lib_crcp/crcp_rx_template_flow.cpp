// Receive flow templates to and from routing model flows.
#include "routing/libs/lib_crcp/crcp_rx_template_flow.h"

#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_socket_address.h"

#include <cstring>

namespace {

// Converts between a routing model flow and its template record in a packet. Writing reserves the
// record, fills its fixed fields, adds names, interfaces and an optional channel list, and links
// the record into the header's list once all of that has succeeded. The header has to be in place
// before the first write, since its list head is read and replaced. Reading copies the fields
// back, follows the record's offsets and stops at the first broken interface or channel data, with
// the flow already partly overwritten.
enum : size_t {
    FIRST_TEMPLATE = 12,
    TEMPLATES_SIZE = 18,
    IFACE_HEAD = 2,
    IFACE_ENTRY = 4,
    MAX_IFACES = 255, // the block's count is one byte
};

// The smallest of the used count, the array's capacity and what one byte can count: 4 used with
// room for 2 gives 2. A missing array counts as no interfaces.
uint16_t interfaceCount(const nrm_rxflow* flow)
{
    if (!flow->interfaces)
        return 0;
    uint16_t n = flow->num_interfaces < flow->interface_capacity ? flow->num_interfaces : flow->interface_capacity;
    return n < MAX_IFACES ? n : static_cast<uint16_t>(MAX_IFACES);
}

// The fixed size name may fill its array, so a terminated copy goes to the label table. The field
// stays as it was when the label cannot be added.
bool addName(ngcp_packet_buf* buf, crcp_util_labels* labels, const char* name, uint8_t* field)
{
    char text[NRM_NAME_SIZE + 1];
    std::memcpy(text, name, NRM_NAME_SIZE);
    text[NRM_NAME_SIZE] = '\0';
    uint16_t raw = 0;
    if (!crcp_util_add_label(buf, labels, text, &raw))
        return false;
    ngcp_put_raw16(field, raw);
    return true;
}

bool addInterfaces(ngcp_packet_buf* buf, const nrm_rxflow* flow, crcp_rx_template* templ)
{
    const uint16_t n = interfaceCount(flow);
    // No block is written here; the record's offset stays 0, which the reader takes as no
    // interfaces.
    if (n == 0)
        return true;
    uint8_t* block = nullptr;
    const uint16_t raw = ngcp_offset_allocate(buf, IFACE_HEAD + IFACE_ENTRY * size_t{n}, NGCP_OFFSET_ALIGN_16, &block);
    if (!raw)
        return false;
    std::memset(block, 0, IFACE_HEAD + IFACE_ENTRY * size_t{n});
    block[1] = static_cast<uint8_t>(n);
    for (uint16_t i = 0; i < n; ++i) {
        const nrm_flow_interface* entry = flow->interfaces[i];
        uint8_t* out = block + IFACE_HEAD + IFACE_ENTRY * i;
        out[0] = entry->status;
        const zup_sockaddr& address = entry->address;
        // An interface without a nonzero IPv4 address keeps its status and its place, with address
        // offset 0, so entry i still matches interface i.
        if (zup_sockaddr_family(&address) != AF_INET || zup_sockaddr_host_inet(&address) == 0)
            continue;
        uint8_t* placed = nullptr;
        const uint16_t rawAddress = ngcp_offset_allocate(buf, CRCP_SOCKADDR_INET_SIZE, NGCP_OFFSET_ALIGN_32, &placed);
        if (!rawAddress)
            return false;
        crcp_sockaddr inet;
        crcp_sockaddr_init_inet(&inet, zup_sockaddr_host_inet(&address), zup_sockaddr_port(&address));
        std::memcpy(placed, &inet, CRCP_SOCKADDR_INET_SIZE);
        ngcp_put_raw16(out + 2, rawAddress);
    }
    ngcp_put_raw16(templ->interfaces, raw);
    return true;
}

void readName(const ngcp_packet* packet, const uint8_t* field, char* name)
{
    size_t length = 0;
    const char* text = ngcp_offset_resolve_str_len(packet, ngcp_get_raw16(field), TEMPLATES_SIZE, &length);
    if (!text || length >= NRM_NAME_SIZE)
        length = 0;
    if (length)
        std::memcpy(name, text, length);
    name[length] = '\0';
}

zup_error_t readInterfaces(const ngcp_packet* packet, const crcp_rx_template* templ, nrm_rxflow* flow,
                           const crcp_rx_template_limits* limits)
{
    // Cleared first, so that an early return leaves a count that covers only filled entries.
    flow->num_interfaces = 0;
    const uint16_t raw = ngcp_get_raw16(templ->interfaces);
    if (!raw)
        return ZUP_ERR_SUCCESS;
    const uint8_t* block = ngcp_offset_resolve(packet, raw, TEMPLATES_SIZE, NGCP_OFFSET_ALIGN_16, IFACE_HEAD);
    if (!block)
        return ZUP_ERR_INVALIDDATA;
    const unsigned n = block[1];
    // The count can be read only once the two byte head has resolved; this second resolve then
    // covers all n entries, even those that the limits below leave out. A count of 3 needs 2 + 4 *
    // 3 = 14 bytes.
    if (!ngcp_offset_resolve(packet, raw, TEMPLATES_SIZE, NGCP_OFFSET_ALIGN_16, IFACE_HEAD + IFACE_ENTRY * size_t{n}))
        return ZUP_ERR_INVALIDDATA;
    uint32_t count = n;
    // The lowest of three values wins: 4 in the packet, a limit of 2 and room for 3 give 2.
    // Surplus entries are ignored without an error.
    if (limits && limits->interfaces < count)
        count = limits->interfaces;
    const uint32_t room = flow->interfaces ? flow->interface_capacity : 0;
    if (room < count)
        count = room;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = block + IFACE_HEAD + IFACE_ENTRY * i;
        nrm_flow_interface* out = flow->interfaces[i];
        // Set before the offset is looked at, so a missing address or one of another family leaves
        // a null address and not an old one.
        zup_sockaddr_init_null(&out->address);
        const uint16_t rawAddress = ngcp_get_raw16(entry + 2);
        if (rawAddress) {
            const crcp_sockaddr* address = crcp_sockaddr_resolve(packet, rawAddress, TEMPLATES_SIZE);
            if (!address)
                return ZUP_ERR_INVALIDDATA;
            if (crcp_sockaddr_family(address) == CRCP_SOCKADDR_FAMILY_INET)
                zup_sockaddr_init_inet(&out->address, crcp_sockaddr_inaddr_raw(address), crcp_sockaddr_port(address));
        }
        out->status = entry[0];
        // Raised per entry, so after a bad address at index 2 the count is 2.
        flow->num_interfaces = static_cast<uint16_t>(i + 1);
    }
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t crcp_rx_template_alloc_flow_with_chans(ngcp_packet_buf* buf, const nrm_rxflow* flow,
                                                   const crcp_rx_template_chans* channels, crcp_rx_template** out,
                                                   crcp_rx_template_chans_wire** list, crcp_util_labels* labels)
{
    if (!buf || !flow)
        return ZUP_ERR_INVALIDPARAMETER;
    // Taken before the record is reserved, so a restore undoes the record together with the names
    // and blocks added after it.
    const crcp_util_checkpoint point = crcp_util_checkpoint_take(buf, labels);
    uint8_t* bytes = nullptr;
    const uint16_t raw = ngcp_offset_allocate(buf, sizeof(crcp_rx_template), NGCP_OFFSET_ALIGN_32, &bytes);
    if (!raw) {
        crcp_util_checkpoint_restore(buf, labels, point);
        return ZUP_ERR_NOMEMORY;
    }
    std::memset(bytes, 0, sizeof(crcp_rx_template));
    auto* templ = reinterpret_cast<crcp_rx_template*>(bytes);
    templ->length = sizeof(crcp_rx_template);
    ngcp_put_u16(templ->id, flow->id);
    ngcp_put_u32(templ->config_flags, flow->config_flags);
    ngcp_put_u32(templ->manual_flags, flow->manual_flags);
    ngcp_put_u16(templ->unnamed, flow->unnamed);
    ngcp_put_u16(templ->status_word, flow->status_word);
    templ->status = flow->status;
    ngcp_put_u32(templ->latency_ns, flow->latency_ns);
    ngcp_put_u16(templ->slots, flow->num_slots);
    auto* format = reinterpret_cast<crcp_channel_format*>(templ->format);
    crcp_channel_format_init(format);
    crcp_channel_format_set_rate(format, flow->format.samplerate);
    crcp_channel_format_set_encoding(format, flow->format.encoding);
    crcp_rx_template_chans_wire* placedList = nullptr;
    // The first failure skips the remaining steps. The channel list call restores to its own start
    // when it fails, and the restore here then goes back further, to before the record.
    if (!addName(buf, labels, flow->name, templ->name) || !addName(buf, labels, flow->tx_flow, templ->tx_flow_name) ||
        !addName(buf, labels, flow->tx_device, templ->tx_device_name) || !addInterfaces(buf, flow, templ) ||
        (channels && crcp_rx_template_alloc_chans(buf, channels, templ, &placedList, labels) != ZUP_ERR_SUCCESS)) {
        crcp_util_checkpoint_restore(buf, labels, point);
        return ZUP_ERR_NOMEMORY;
    }
    // The header is touched only here, after the last step that can fail. The old head moves into
    // the record first, so with A in the list, adding B gives B, then A.
    uint8_t* head = ngcp_buf_bytes(buf) + FIRST_TEMPLATE;
    ngcp_put_raw16(templ->next, ngcp_get_raw16(head));
    ngcp_put_raw16(head, raw);
    if (out)
        *out = templ;
    if (list)
        *list = placedList;
    return ZUP_ERR_SUCCESS;
}

zup_error_t crcp_rx_template_alloc_flow(ngcp_packet_buf* buf, const nrm_rxflow* flow, crcp_rx_template** templ,
                                        crcp_util_labels* labels)
{
    return crcp_rx_template_alloc_flow_with_chans(buf, flow, nullptr, templ, nullptr, labels);
}

zup_error_t crcp_rx_template_read_flow(const ngcp_packet* packet, const crcp_rx_template* templ, nrm_rxflow* flow,
                                       const crcp_rx_template_limits* limits, crcp_rx_template_chans* channels)
{
    if (!packet || !templ || !flow)
        return ZUP_ERR_INVALIDPARAMETER;
    flow->id = ngcp_get_u16(templ->id);
    // The wire field has 32 bits and the model keeps the low 16: 0x00012345 becomes 0x2345.
    flow->config_flags = static_cast<uint16_t>(ngcp_get_u32(templ->config_flags));
    flow->manual_flags = ngcp_get_u32(templ->manual_flags);
    readName(packet, templ->name, flow->name);
    readName(packet, templ->tx_flow_name, flow->tx_flow);
    readName(packet, templ->tx_device_name, flow->tx_device);
    flow->unnamed = ngcp_get_u16(templ->unnamed);
    flow->status_word = ngcp_get_u16(templ->status_word);
    flow->latency_ns = ngcp_get_u32(templ->latency_ns);
    const auto* format = reinterpret_cast<const crcp_channel_format*>(templ->format);
    flow->format.samplerate = crcp_channel_format_rate(format);
    flow->format.encoding = crcp_channel_format_encoding(format);
    flow->status = templ->status;
    flow->num_slots = ngcp_get_u16(templ->slots);
    const zup_error_t interfaces = readInterfaces(packet, templ, flow, limits);
    if (interfaces != ZUP_ERR_SUCCESS)
        return interfaces;
    if (!channels)
        return ZUP_ERR_SUCCESS;
    // No list at all is a success with count 0, while an offset that does not resolve is invalid
    // data.
    if (!ngcp_get_raw16(templ->chans)) {
        channels->count = 0;
        channels->flow_id = 0;
        return ZUP_ERR_SUCCESS;
    }
    const crcp_rx_template_chans_wire* list = crcp_rx_template_chans_of(packet, templ);
    if (!list) {
        channels->count = 0;
        return ZUP_ERR_INVALIDDATA;
    }
    // The count in channels is still the caller's capacity at this point, which the read needs as
    // its upper bound.
    return crcp_rx_template_read_chans(packet, list, channels);
}
