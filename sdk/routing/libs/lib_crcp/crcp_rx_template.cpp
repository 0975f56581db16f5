// Receive flow template bodies: header, list walks and channel lists.
#include "routing/libs/lib_crcp/crcp_rx_template.h"

#include <cstring>

namespace {

// Builds and reads the header and channel lists of a receive template message. The header is set
// up first, because adding an unattached list edits an offset in it; a list is filled completely
// before an offset to it is stored. Reading starts from the header's offsets and follows each
// record's own next offset, resolved against the packet. Resolving a list asks only for its 8 byte
// head, so the entries have to be read through the function that checks their extent too.
enum : size_t {
    HEADER_AT = 10,
    FIRST_TEMPLATE = 12,
    FIRST_UNATTACHED = 14,
    TEMPLATES_SIZE = 18,
    LIST_FLOW_ID = 0,
    LIST_NEXT = 2,
    LIST_COUNT = 4,
    LIST_HEAD = 8,
    LIST_ENTRY = 8,
};

const uint8_t* bytesOf(const crcp_rx_template_chans_wire* list)
{
    return reinterpret_cast<const uint8_t*>(list);
}

// Returns 0 for a null packet or one too short for the field, which the walks then take as an
// unset offset. Reading at 14 needs a packet of at least 16 bytes.
uint16_t fieldAt(const ngcp_packet* packet, size_t at)
{
    if (!packet || at + 2 > ngcp_size(packet))
        return 0;
    return ngcp_get_raw16(ngcp_bytes(packet) + at);
}

const crcp_rx_template_chans_wire* resolveList(const ngcp_packet* packet, uint16_t raw)
{
    return reinterpret_cast<const crcp_rx_template_chans_wire*>(
        ngcp_offset_resolve(packet, raw, TEMPLATES_SIZE, NGCP_OFFSET_ALIGN_16, LIST_HEAD));
}

void readName(const ngcp_packet* packet, uint16_t raw, char* name)
{
    size_t length = 0;
    const char* text = ngcp_offset_resolve_str_len(packet, raw, TEMPLATES_SIZE, &length);
    // A name that does not resolve or has 32 or more characters becomes empty instead of being cut
    // short; 31 characters still leave room for the terminator.
    if (!text || length >= 32)
        length = 0;
    if (length)
        std::memcpy(name, text, length);
    name[length] = '\0';
}

} // namespace

void crcp_rx_templates_init(ngcp_packet_buf* buf)
{
    if (!ngcp_set_msg_size(buf, TEMPLATES_SIZE))
        return;
    uint8_t* header = ngcp_buf_bytes(buf) + HEADER_AT;
    std::memset(header, 0, TEMPLATES_SIZE - HEADER_AT);
    header[0] = 8;
}

zup_error_t crcp_rx_template_alloc_chans(ngcp_packet_buf* buf, const crcp_rx_template_chans* channels,
                                         crcp_rx_template* templ, crcp_rx_template_chans_wire** list,
                                         crcp_util_labels* labels)
{
    if (!channels)
        return ZUP_ERR_INVALIDPARAMETER;
    crcp_util_checkpoint point = crcp_util_checkpoint_take(buf, labels);
    // Entries past the maximum are dropped without an error: a count of 300 writes 256. Three
    // entries take 8 + 8 * 3 = 32 bytes.
    uint32_t n = channels->count < CRCP_RX_TEMPLATE_CHANS_MAX ? channels->count : CRCP_RX_TEMPLATE_CHANS_MAX;
    size_t length = LIST_HEAD + LIST_ENTRY * static_cast<size_t>(n);
    uint8_t* block = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, NGCP_OFFSET_ALIGN_16, &block);
    if (!raw) {
        crcp_util_checkpoint_restore(buf, labels, point);
        return ZUP_ERR_NOMEMORY;
    }
    // Zeroing covers the bytes not written below and leaves the next offset of an attached list at
    // 0.
    std::memset(block, 0, length);
    ngcp_put_u16(block + LIST_FLOW_ID, channels->flow_id);
    ngcp_put_u16(block + LIST_COUNT, static_cast<uint16_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
        const crcp_rx_template_chan& in = channels->entries[i];
        uint8_t* entry = block + LIST_HEAD + LIST_ENTRY * i;
        ngcp_put_u16(entry, in.rx_channel_id);
        entry[3] = in.value8;
        ngcp_put_u16(entry + 4, in.value16);
        // The source array may be full with no terminator, so the copy has one byte more.
        char name[33];
        std::memcpy(name, in.tx_channel_name, 32);
        name[32] = '\0';
        uint16_t rawName = 0;
        if (!crcp_util_add_label(buf, labels, name, &rawName)) {
            crcp_util_checkpoint_restore(buf, labels, point);
            return ZUP_ERR_NOMEMORY;
        }
        ngcp_put_raw16(entry + 6, rawName);
    }
    // Linking comes last, so a failed name leaves no offset to a list that was rolled back. An
    // unattached list takes over the old head as its next before the header points to it; the
    // other order would lose the older lists.
    if (templ) {
        ngcp_put_raw16(templ->chans, raw);
    } else {
        uint8_t* head = ngcp_buf_bytes(buf) + FIRST_UNATTACHED;
        ngcp_put_raw16(block + LIST_NEXT, ngcp_get_raw16(head));
        ngcp_put_raw16(head, raw);
    }
    if (list)
        *list = reinterpret_cast<crcp_rx_template_chans_wire*>(block);
    return ZUP_ERR_SUCCESS;
}

const crcp_rx_template* crcp_rx_template_next_flow(const ngcp_packet* packet, const crcp_rx_template* templ)
{
    uint16_t raw = templ ? ngcp_get_raw16(templ->next) : fieldAt(packet, FIRST_TEMPLATE);
    return reinterpret_cast<const crcp_rx_template*>(
        ngcp_offset_resolve(packet, raw, TEMPLATES_SIZE, NGCP_OFFSET_ALIGN_32, sizeof(crcp_rx_template)));
}

const crcp_rx_template_chans_wire* crcp_rx_template_next_chans(const ngcp_packet* packet,
                                                               const crcp_rx_template_chans_wire* list)
{
    uint16_t raw = list ? ngcp_get_raw16(bytesOf(list) + LIST_NEXT) : fieldAt(packet, FIRST_UNATTACHED);
    return resolveList(packet, raw);
}

const crcp_rx_template_chans_wire* crcp_rx_template_chans_of(const ngcp_packet* packet, const crcp_rx_template* templ)
{
    return templ ? resolveList(packet, ngcp_get_raw16(templ->chans)) : nullptr;
}

uint16_t crcp_rx_template_id(const crcp_rx_template* templ)
{
    return ngcp_get_u16(templ->id);
}

uint16_t crcp_rx_template_chans_flow_id(const crcp_rx_template_chans_wire* list)
{
    return ngcp_get_u16(bytesOf(list) + LIST_FLOW_ID);
}

uint16_t crcp_rx_template_chans_count(const crcp_rx_template_chans_wire* list)
{
    return ngcp_get_u16(bytesOf(list) + LIST_COUNT);
}

zup_error_t crcp_rx_template_read_chans(const ngcp_packet* packet, const crcp_rx_template_chans_wire* list,
                                        crcp_rx_template_chans* channels)
{
    if (!packet || !list || !channels)
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t capacity = channels->count < CRCP_RX_TEMPLATE_CHANS_MAX ? channels->count : CRCP_RX_TEMPLATE_CHANS_MAX;
    uint32_t held = crcp_rx_template_chans_count(list);
    // With 10 entries held and a capacity of 4, n is 4 and 8 + 8 * 4 = 40 bytes must lie in the
    // packet. Entries beyond n are not checked, so a small capacity can succeed on a truncated
    // list.
    uint32_t n = held < capacity ? held : capacity;
    size_t offset = static_cast<size_t>(bytesOf(list) - ngcp_bytes(packet));
    if (offset + LIST_HEAD + LIST_ENTRY * static_cast<size_t>(n) > ngcp_size(packet)) {
        channels->count = 0;
        return ZUP_ERR_INVALIDDATA;
    }
    channels->flow_id = crcp_rx_template_chans_flow_id(list);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = bytesOf(list) + LIST_HEAD + LIST_ENTRY * i;
        crcp_rx_template_chan& out = channels->entries[i];
        out.rx_channel_id = ngcp_get_u16(entry);
        out.value8 = entry[3];
        out.value16 = ngcp_get_u16(entry + 4);
        readName(packet, ngcp_get_raw16(entry + 6), out.tx_channel_name);
    }
    channels->count = n;
    return ZUP_ERR_SUCCESS;
}
