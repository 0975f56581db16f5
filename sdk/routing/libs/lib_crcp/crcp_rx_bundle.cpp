// Receive flow records, channel maps, status blocks and the error query.
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_bundle_list.h"
#include "routing/libs/lib_crcp/crcp_common.h"

#include <cstring>

namespace {

// Builds and reads receive flow records inside a packet, where each record is a fixed head
// followed by offsets to addresses, channel maps and a status block held elsewhere in the packet.
// Allocation fixes the address and slot counts first, because the place of each later field is
// worked out from them. The status and flow class setters share one status block per record,
// created by whichever runs first. Readers resolve the same offsets again and return null when one
// does not hold up.
enum : size_t { ID = 0, FLAGS = 2, FORMAT = 4, NADDR = 12, NSLOT = 14, WIDTH = 16, FIXED = 18, MINIMUM = 20 };
// Counted in 16-bit words, so 8 stands for the full 16-byte status block.
enum : uint8_t { STATUS_WORDS = 8 };

const crcp_bundle_layout LAYOUT{FIXED, NADDR, NSLOT};

const uint8_t* bytesOf(const crcp_204_rx_bundle* record)
{
    return reinterpret_cast<const uint8_t*>(record);
}

uint8_t* bytesOf(crcp_204_rx_bundle* record)
{
    return reinterpret_cast<uint8_t*>(record);
}

// Map offsets follow the address offsets, so the address count shifts them: with 1 address, the
// field of slot 1 is at 18 + 2 x (1 + 1) = 22. The index is not checked here; callers compare it
// with the slot count first.
size_t mapFieldAt(const crcp_204_rx_bundle* record, unsigned i)
{
    return FIXED + 2 * (static_cast<size_t>(crcp_204_rx_bundle_naddr(record)) + i);
}

// The status offset comes after both offset lists. A record with 1 address and 2 slots has it at
// 18 + 2 x 3 = 24.
size_t statusAt(const crcp_204_rx_bundle* record)
{
    return FIXED + 2 * crcp_bundle_words(bytesOf(record), LAYOUT);
}

// The status block of a record being built: the one its field names (16 bytes at least), or a new
// zeroed one.
crcp_rx_bundle_status_block* statusBlock(crcp_204_rx_bundle* record, ngcp_packet_buf* buf)
{
    uint8_t* field = bytesOf(record) + statusAt(record);
    uint16_t raw = ngcp_get_raw16(field);
    if (raw != 0) {
        // An existing block must offer all 16 bytes, since the setters write as far as the flow
        // class data at its end. An offset that does not resolve gives null and is not replaced by
        // a new block.
        const uint8_t* existing = ngcp_offset_resolve(ngcp_packet_from_buf(buf), raw, 0, NGCP_OFFSET_ALIGN_32,
                                                      sizeof(crcp_rx_bundle_status_block));
        return existing ? reinterpret_cast<crcp_rx_bundle_status_block*>(ngcp_buf_mutable(buf, existing)) : nullptr;
    }
    uint8_t* at = nullptr;
    raw = ngcp_offset_allocate(buf, sizeof(crcp_rx_bundle_status_block), NGCP_OFFSET_ALIGN_32, &at);
    if (!raw)
        return nullptr;
    std::memset(at, 0, sizeof(crcp_rx_bundle_status_block));
    auto* block = reinterpret_cast<crcp_rx_bundle_status_block*>(at);
    // Readers ignore the flow class of a block shorter than 8 words, so the length has to be set
    // before a class can be read back.
    block->length = STATUS_WORDS;
    // The offset is stored only once the block exists. A failed allocation leaves the field at 0,
    // and a later call can try again.
    ngcp_put_raw16(field, raw);
    return block;
}

} // namespace

uint16_t crcp_204_rx_bundles_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return crcp_bundle_list_init(buf, capacity);
}

crcp_204_rx_bundle* crcp_204_rx_bundles_alloc(ngcp_packet_buf* buf, uint16_t id, const crcp_channel_format* format,
                                              unsigned addresses, unsigned slots, unsigned width)
{
    // The three values go into 16-bit fields, and a larger one would be cut short and no longer
    // match the space reserved.
    if (addresses > 0xFFFF || slots > 0xFFFF || width > 0xFFFF)
        return nullptr;
    // The minimum of 20 already includes the 2-byte status offset, so 1 address and 2 slots take
    // 20 + 2 x 3 = 26 bytes.
    uint8_t* record = crcp_bundle_list_alloc(buf, MINIMUM + 2 * (static_cast<size_t>(addresses) + slots));
    if (!record)
        return nullptr;
    ngcp_put_u16(record + ID, id);
    // A record without addresses and slots carries just its id; the format and width arguments are
    // ignored.
    if (addresses == 0 && slots == 0)
        return reinterpret_cast<crcp_204_rx_bundle*>(record);
    ngcp_put_u16(record + NADDR, static_cast<uint16_t>(addresses));
    ngcp_put_u16(record + NSLOT, static_cast<uint16_t>(slots));
    ngcp_put_u16(record + WIDTH, static_cast<uint16_t>(width));
    if (format)
        std::memcpy(record + FORMAT, format, sizeof(crcp_channel_format));
    if (slots > 0) {
        // All slots share one allocation that is cut into equal maps. With width 4 each map takes
        // 8 bytes, so if the first lies at offset 200, slot 1 gets 208 and slot 2 gets 216.
        size_t mapBytes = 2 * static_cast<size_t>(width);
        uint8_t* maps = nullptr;
        uint16_t raw = ngcp_offset_allocate(buf, slots * mapBytes, NGCP_OFFSET_ALIGN_16, &maps);
        if (raw) {
            std::memset(maps, 0, slots * mapBytes);
            // The allocator returns the offset in wire order. It has to be in host order before
            // the map sizes are added, and ngcp_put_u16 turns each sum back.
            uint16_t first = ngcp_raw_to_host(raw);
            for (unsigned i = 0; i < slots; ++i)
                ngcp_put_u16(record + FIXED + 2 * (addresses + i), static_cast<uint16_t>(first + i * mapBytes));
        }
    }
    return reinterpret_cast<crcp_204_rx_bundle*>(record);
}

const crcp_204_rx_bundle* crcp_204_rx_bundles_at_index(const ngcp_packet* packet, unsigned i)
{
    return reinterpret_cast<const crcp_204_rx_bundle*>(crcp_bundle_list_at_index(packet, i, LAYOUT, MINIMUM));
}

unsigned crcp_204_rx_bundles_count(const ngcp_packet* packet)
{
    return ngcp_array_msg_count(packet);
}

int crcp_204_rx_bundles_validate(const ngcp_packet* packet)
{
    // The last argument says whether records carry a status offset, which depends on the packet's
    // version. Testing the pointer first keeps the version from being read through null.
    return crcp_bundle_list_validate(packet, LAYOUT, packet && ngcp_version(packet) >= CRCP_VERSION_RX_FLOW_STATUS);
}

uint16_t crcp_204_rx_bundle_id(const crcp_204_rx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + ID);
}

uint16_t crcp_204_rx_bundle_flags(const crcp_204_rx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + FLAGS);
}

void crcp_204_rx_bundle_set_flags(crcp_204_rx_bundle* record, uint16_t flags)
{
    ngcp_put_u16(bytesOf(record) + FLAGS, flags);
}

// The format is stored inside the record itself, so there is no offset to resolve and the pointer
// is good only as long as the packet memory.
const crcp_channel_format* crcp_204_rx_bundle_format(const crcp_204_rx_bundle* record)
{
    return reinterpret_cast<const crcp_channel_format*>(bytesOf(record) + FORMAT);
}

uint16_t crcp_204_rx_bundle_naddr(const crcp_204_rx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + NADDR);
}

// The value is the number of slots, not the number of receive channels set in their maps.
uint16_t crcp_204_rx_bundle_nchan(const crcp_204_rx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + NSLOT);
}

uint16_t crcp_204_rx_bundle_map_width(const crcp_204_rx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + WIDTH);
}

const crcp_sockaddr* crcp_204_rx_bundle_addr(const crcp_204_rx_bundle* record, const ngcp_packet* packet, unsigned i)
{
    return crcp_bundle_addr(bytesOf(record), packet, FIXED, crcp_204_rx_bundle_naddr(record), i);
}

int crcp_204_rx_bundle_set_addr(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, unsigned i,
                                const crcp_sockaddr* address)
{
    return crcp_bundle_set_addr(bytesOf(record), buf, FIXED, crcp_204_rx_bundle_naddr(record), i, address);
}

const uint8_t* crcp_204_rx_bundle_chan_map(const crcp_204_rx_bundle* record, const ngcp_packet* packet, unsigned i)
{
    // A width of 0 means there are no map words to point at, so it is treated like a slot out of
    // range.
    if (i >= crcp_204_rx_bundle_nchan(record) || crcp_204_rx_bundle_map_width(record) == 0)
        return nullptr;
    uint16_t raw = ngcp_get_raw16(bytesOf(record) + mapFieldAt(record, i));
    return ngcp_offset_resolve(packet, raw, crcp_bundle_list_lower(packet), NGCP_OFFSET_ALIGN_16,
                               2 * static_cast<size_t>(crcp_204_rx_bundle_map_width(record)));
}

uint8_t* crcp_204_rx_bundle_chan_map_editable(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, unsigned i)
{
    // Goes through the read lookup so that both share the same checks, and only then turns the
    // result into a writable pointer.
    const uint8_t* map = crcp_204_rx_bundle_chan_map(record, ngcp_packet_from_buf(buf), i);
    return map ? ngcp_buf_mutable(buf, map) : nullptr;
}

int crcp_rx_channel_map_has_chan(const uint8_t* map, unsigned c)
{
    if (!map || c == 0)
        return 0;
    // Channels count from 1, so channel 18 is bit 1 of word 1: 17 / 16 = 1 and 17 mod 16 = 1.
    // Channel 0 is turned away above because c - 1 would wrap to a huge index.
    return (crcp_rx_channel_map_get_word(map, (c - 1) / 16) >> ((c - 1) % 16)) & 1;
}

// Nothing here knows the map's width, so the caller must keep i below it.
uint16_t crcp_rx_channel_map_get_word(const uint8_t* map, unsigned i)
{
    return map ? ngcp_get_u16(map + 2 * i) : 0;
}

void crcp_rx_channel_map_set_has_chan(uint8_t* map, unsigned c)
{
    if (!map || c == 0)
        return;
    uint8_t* word = map + 2 * ((c - 1) / 16);
    // The bit is merged into the word, which keeps the other 15 channels as they were.
    ngcp_put_u16(word, static_cast<uint16_t>(ngcp_get_u16(word) | 1u << ((c - 1) % 16)));
}

const crcp_rx_bundle_status_block* crcp_rx_bundle_status(const crcp_204_rx_bundle* record, const ngcp_packet* packet)
{
    if (!packet || ngcp_version(packet) < CRCP_VERSION_RX_FLOW_STATUS)
        return nullptr;
    const uint8_t* field = bytesOf(record) + statusAt(record);
    // The position just past the 2-byte field is checked before the field is read, since the
    // record's counts come from the packet.
    if (ngcp_packet_validate_ptr(packet, field + 2) != 0)
        return nullptr;
    size_t room = 0;
    // Twelve bytes are enough for everything up to the latency; the flow class and its data follow
    // at 12 and 14.
    const uint8_t* at = ngcp_offset_resolve_sized(packet, ngcp_get_raw16(field), crcp_bundle_list_lower(packet), 0,
                                                  NGCP_OFFSET_ALIGN_32, 12, &room);
    if (!at)
        return nullptr;
    // With 12 bytes of room, a length of 6 is accepted and the flow class later reads as 0, while
    // a length of 8 claims 16 bytes and is refused.
    auto* block = reinterpret_cast<const crcp_rx_bundle_status_block*>(at);
    // A block whose length claims the flow class must hold it.
    if (2 * static_cast<size_t>(block->length) > room && block->length >= STATUS_WORDS)
        return nullptr;
    return block;
}

// May be called before or after the flow class setters, as each fills its own fields of the shared
// block. Returns 0 with nothing written when no block can be had.
int crcp_rx_bundle_set_status(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, uint16_t subscription,
                              uint16_t receiving, uint32_t latency_ns)
{
    crcp_rx_bundle_status_block* block = statusBlock(record, buf);
    if (!block)
        return 0;
    ngcp_put_u16(block->subscription, subscription);
    ngcp_put_u16(block->receiving, receiving);
    ngcp_put_u32(block->latency_ns, latency_ns);
    return 1;
}

int crcp_rx_bundle_set_flow_class(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, uint16_t flow_class,
                                  uint16_t raw_data)
{
    crcp_rx_bundle_status_block* block = statusBlock(record, buf);
    if (!block)
        return 0;
    ngcp_put_u16(block->flow_class, flow_class);
    // The class data is stored as given, so an offset passed here must already be in wire order.
    ngcp_put_raw16(block->flow_class_data, raw_data);
    return 1;
}

int crcp_rx_bundle_set_flow_class_aes67(crcp_204_rx_bundle* record, ngcp_packet_buf* buf,
                                        const crcp_aes67_flow_info* info)
{
    crcp_rx_bundle_status_block* block = statusBlock(record, buf);
    if (!block)
        return 0;
    // The class is set before the details are looked at. With no details, or none of the low four
    // presence bits set, the flow still counts as AES67 with data 0; if writing the details fails,
    // the result is 0 but the class stays set.
    ngcp_put_u16(block->flow_class, CRCP_FLOW_CLASS_AES67);
    ngcp_put_raw16(block->flow_class_data, 0);
    if (!info || (info->present & 0xF) == 0)
        return 1;
    return crcp_aes67_flow_info_write(buf, block->flow_class_data, info) ? 1 : 0;
}

// This and the next readers take null as 0, so the result of crcp_rx_bundle_status can be passed
// straight in.
uint16_t crcp_rx_bundle_status_subscription(const crcp_rx_bundle_status_block* block)
{
    return block ? ngcp_get_u16(block->subscription) : 0;
}

uint16_t crcp_rx_bundle_status_receiving(const crcp_rx_bundle_status_block* block)
{
    return block ? ngcp_get_u16(block->receiving) : 0;
}

uint32_t crcp_rx_bundle_status_latency_ns(const crcp_rx_bundle_status_block* block)
{
    return block ? ngcp_get_u32(block->latency_ns) : 0;
}

uint16_t crcp_rx_bundle_status_flow_class(const crcp_rx_bundle_status_block* block)
{
    // A shorter block may end right after the latency, so the class bytes must not be touched.
    if (!block || block->length < STATUS_WORDS)
        return 0;
    return ngcp_get_u16(block->flow_class);
}

int crcp_rx_bundle_status_aes67(const crcp_rx_bundle_status_block* block, const ngcp_packet* packet,
                                crcp_aes67_flow_info* info)
{
    // This also covers a null block, whose class reads as 0, before the block is used below.
    if (crcp_rx_bundle_status_flow_class(block) != CRCP_FLOW_CLASS_AES67)
        return 0;
    return crcp_aes67_flow_info_read(packet, ngcp_get_raw16(block->flow_class_data), info);
}

uint16_t crcp_rx_bundles_error_query_init(ngcp_packet_buf* buf, uint16_t flag)
{
    uint16_t size = ngcp_set_msg_size(buf, 16);
    if (!size)
        return 0;
    uint8_t* bytes = ngcp_buf_bytes(buf);
    ngcp_put_u16(bytes + 10, flag);
    ngcp_put_u16(bytes + 12, 1);
    ngcp_put_u16(bytes + 14, 0);
    return size;
}
