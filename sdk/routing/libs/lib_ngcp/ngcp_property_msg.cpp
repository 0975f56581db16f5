// Property, property query and property availability messages.
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"

namespace {

ngcp_prop* asProp(uint8_t* entry)
{
    return reinterpret_cast<ngcp_prop*>(entry);
}

const ngcp_prop* asProp(const uint8_t* entry)
{
    return reinterpret_cast<const ngcp_prop*>(entry);
}

// A null entry passes through as null, so allocators can hand their result straight in. The key is
// converted here, but the value is stored as given and must already be in packet byte order.
ngcp_prop* fill(uint8_t* entry, uint16_t key, uint16_t raw_value)
{
    if (!entry)
        return nullptr;
    ngcp_prop* prop = asProp(entry);
    ngcp_put_u16(prop->key, key);
    ngcp_put_raw16(prop->value, raw_value);
    return prop;
}

} // namespace

uint16_t ngcp_props_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(ngcp_prop));
}

ngcp_prop* ngcp_props_alloc(ngcp_packet_buf* buf, uint16_t key, uint16_t raw_value)
{
    return fill(ngcp_array_msg_buffer_alloc_entry(buf, sizeof(ngcp_prop)), key, raw_value);
}

ngcp_prop* ngcp_props_alloc_value(ngcp_packet_buf* buf, uint16_t key, uint16_t value)
{
    // A reader takes the value of a bit 15 key as a heap offset, so a plain number under 0x8010 is
    // refused while 0x0010 is accepted.
    if (key & NGCP_PROP_KEY_HAS_DATA)
        return nullptr;
    return ngcp_props_alloc(buf, key, ngcp_host_to_raw(value));
}

ngcp_prop* ngcp_props_alloc_offset(ngcp_packet_buf* buf, uint16_t key, uint16_t raw_offset)
{
    if (!(key & NGCP_PROP_KEY_HAS_DATA))
        return nullptr;
    return ngcp_props_alloc(buf, key, raw_offset);
}

ngcp_prop* ngcp_props_alloc_data(ngcp_packet_buf* buf, uint16_t key, size_t length, unsigned align, const void* data)
{
    if (!(key & NGCP_PROP_KEY_HAS_DATA))
        return nullptr;
    const uint8_t* bytes = ngcp_buf_bytes(buf);
    // Byte 11 is the count and byte 10 the capacity. Testing them before the heap is touched keeps
    // a full message, say 4 of 4, from growing by data that no entry would name.
    if (bytes[11] >= bytes[10])
        return nullptr;
    // The result is 0 for length 0 as well as for no room, so an empty property cannot be added
    // this way.
    uint16_t raw = ngcp_offset_allocate_data(buf, length, align, data);
    if (!raw)
        return nullptr;
    return ngcp_props_alloc(buf, key, raw);
}

void ngcp_props_query_init(ngcp_packet_buf* buf)
{
    ngcp_array_msg_init(buf);
}

uint8_t* ngcp_props_query_alloc(ngcp_packet_buf* buf, uint16_t key)
{
    uint8_t* entry = ngcp_array_msg_alloc_entry(buf, 2);
    if (entry)
        ngcp_put_u16(entry, key);
    return entry;
}

// Needs a growing message, not one from ngcp_props_init. Bit 15 of the key is not checked, and the
// value is stored as a plain number either way.
ngcp_prop* ngcp_props_avail_resp_alloc(ngcp_packet_buf* buf, uint16_t key, uint16_t value)
{
    return fill(ngcp_array_msg_alloc_entry(buf, sizeof(ngcp_prop)), key, ngcp_host_to_raw(value));
}

const ngcp_prop* ngcp_props_at_index(const ngcp_packet* packet, unsigned index)
{
    const uint8_t* entry = ngcp_array_msg_entry_at_index(packet, index, sizeof(ngcp_prop));
    return entry ? asProp(entry) : nullptr;
}

const ngcp_prop* ngcp_props_by_key(const ngcp_packet* packet, uint16_t key)
{
    // The loop has no bound of its own: the index lookup gives NULL at the entry count, which ends
    // it and becomes the "not found" result. With duplicate keys the first entry wins.
    for (unsigned i = 0;; ++i) {
        const ngcp_prop* entry = ngcp_props_at_index(packet, i);
        if (!entry || ngcp_prop_key(entry) == key)
            return entry;
    }
}

const ngcp_prop* ngcp_props_by_valint(const ngcp_packet* packet, uint16_t value)
{
    for (unsigned i = 0;; ++i) {
        const ngcp_prop* entry = ngcp_props_at_index(packet, i);
        if (!entry || ngcp_prop_valint(entry) == value)
            return entry;
    }
}

uint16_t ngcp_prop_key(const ngcp_prop* entry)
{
    return ngcp_get_u16(entry->key);
}

uint16_t ngcp_prop_valint(const ngcp_prop* entry)
{
    return ngcp_get_u16(entry->value);
}

// Stays in stored byte order, as the resolving functions expect; ngcp_prop_valint reads the same
// two bytes as a host number.
uint16_t ngcp_prop_offset(const ngcp_prop* entry)
{
    return ngcp_get_raw16(entry->value);
}

const uint8_t* ngcp_prop_data(const ngcp_packet* packet, const ngcp_prop* entry, unsigned align, size_t min_size)
{
    // Absent data leaves here, before the resolver could log it as a refused offset. With 3
    // entries the resolver's lower bound is 12 + 3 x 4 = 24, so data cannot overlap the entries.
    if (!entry || ngcp_prop_offset(entry) == 0)
        return nullptr;
    return ngcp_array_msg_buffer_get_data(packet, ngcp_prop_offset(entry), sizeof(ngcp_prop), align, min_size);
}

uint16_t ngcp_props_query_key_at_index(const ngcp_packet* packet, unsigned index)
{
    const uint8_t* entry = ngcp_array_msg_entry_at_index(packet, index, 2);
    // A stored key of 0 looks the same as an absent one, so a walk over the keys should end by the
    // count.
    return entry ? ngcp_get_u16(entry) : 0;
}
