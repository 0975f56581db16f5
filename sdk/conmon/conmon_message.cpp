/*
 * Reads and writes the fields of a device message head in place, builds whole messages and detects
 * repeated ones. conmon_message_init sets size, class, vendor id and body; the sender's seqnum and
 * instance id are added by their own setters. The duplicate window is a fixed ring:
 * conmon_message_window_add searches it for a live match and otherwise overwrites the slot at
 * next. The window owns its entries, so it has to be made and freed with the functions here. It
 * takes no lock, so calls on one window must not overlap.
 */
#include "conmon/conmon_message.h"

#include "conmon/conmon_records.h"
#include "platform/zup_assert.h"
#include "platform/zup_bytes.h"

#include <cstring>
#include <new>

namespace {

// Offsets of the head's fields.
constexpr size_t kClass = 0;
constexpr size_t kSize = 2;
constexpr size_t kSeqnum = 4;
constexpr size_t kProcessId = 6;
constexpr size_t kSourceId = 8;
// The vendor id's 8 bytes end the head exactly: 16 + 8 = 24.
constexpr size_t kVendorId = 16;

// The view covers the head alone, so these accessors cannot reach into the body.
zup_bytes in(const conmon_message_head* head)
{
    return zup_bytes_make(head->bytes, CONMON_MESSAGE_HEAD_SIZE);
}

zup_bytes_out out(conmon_message_head* head)
{
    return zup_bytes_out_make(head->bytes, CONMON_MESSAGE_HEAD_SIZE);
}

} // namespace

uint16_t conmon_message_head_get_message_class(const conmon_message_head* head)
{
    zup_bytes bytes = in(head);
    return zup_bytes_u16_be(&bytes, kClass);
}

uint16_t conmon_message_head_get_size(const conmon_message_head* head)
{
    zup_bytes bytes = in(head);
    return zup_bytes_u16_be(&bytes, kSize);
}

// Wraps for a size below 24: a size of 10 gives 65522.
uint16_t conmon_message_head_get_body_size(const conmon_message_head* head)
{
    return static_cast<uint16_t>(conmon_message_head_get_size(head) - CONMON_MESSAGE_HEAD_SIZE);
}

uint16_t conmon_message_head_get_seqnum(const conmon_message_head* head)
{
    zup_bytes bytes = in(head);
    return zup_bytes_u16_be(&bytes, kSeqnum);
}

uint16_t conmon_message_head_get_process_id(const conmon_message_head* head)
{
    zup_bytes bytes = in(head);
    return zup_bytes_u16_be(&bytes, kProcessId);
}

// Returns a pointer into the head, not a copy, so it lasts only as long as the message and shows
// later changes to it.
const uint8_t* conmon_message_head_get_source_id(const conmon_message_head* head)
{
    return head->bytes + kSourceId;
}

const uint8_t* conmon_message_head_get_vendor_id(const conmon_message_head* head)
{
    return head->bytes + kVendorId;
}

// The device id is copied as raw bytes, while the process id is converted from big-endian to host
// order.
void conmon_message_head_get_instance_id(const conmon_message_head* head, orvik_instance_id* id)
{
    std::memcpy(id->device_id.data, head->bytes + kSourceId, sizeof id->device_id.data);
    id->process_id = conmon_message_head_get_process_id(head);
}

zup_error_t conmon_message_init(conmon_message* message, uint16_t message_class, const uint8_t* vendor_id,
                                const void* body, uint16_t body_size)
{
    if (body_size > CONMON_MESSAGE_MAX_BODY_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    conmon_message_head_set_size(&message->head, static_cast<uint16_t>(CONMON_MESSAGE_HEAD_SIZE + body_size));
    conmon_message_head_set_message_class(&message->head, message_class);
    conmon_message_head_set_vendor_id(&message->head, vendor_id);
    // An empty body may be passed as null, since the copy is then skipped. memmove also allows a
    // body that already lies in the message's own buffer.
    if (body_size > 0)
        std::memmove(message->body, body, body_size);
    return ZUP_ERR_SUCCESS;
}

void conmon_message_head_set_size(conmon_message_head* head, uint16_t size)
{
    zup_bytes_out bytes = out(head);
    zup_bytes_put_u16_be(&bytes, kSize, size);
}

void conmon_message_head_set_message_class(conmon_message_head* head, uint16_t message_class)
{
    zup_bytes_out bytes = out(head);
    zup_bytes_put_u16_be(&bytes, kClass, message_class);
}

void conmon_message_head_set_vendor_id(conmon_message_head* head, const uint8_t* vendor_id)
{
    std::memcpy(head->bytes + kVendorId, vendor_id, CONMON_VENDOR_ID_SIZE);
}

void conmon_message_head_set_seqnum(conmon_message_head* head, uint16_t seqnum)
{
    zup_bytes_out bytes = out(head);
    zup_bytes_put_u16_be(&bytes, kSeqnum, seqnum);
}

void conmon_message_head_set_instance_id(conmon_message_head* head, const orvik_instance_id* id)
{
    std::memcpy(head->bytes + kSourceId, id->device_id.data, sizeof id->device_id.data);
    zup_bytes_out bytes = out(head);
    zup_bytes_put_u16_be(&bytes, kProcessId, id->process_id);
}

conmon_message_window* conmon_message_window_new(uint16_t count, uint16_t window_seconds)
{
    // A count of 0 would make the modulo in conmon_message_window_add divide by zero.
    if (count == 0)
        return nullptr;
    auto* window = new (std::nothrow) conmon_message_window{};
    if (!window)
        return nullptr;
    // The braces zero the entries, and networks == 0 is what marks them as unused.
    window->entries = new (std::nothrow) conmon_message_window_entry[count]{};
    if (!window->entries) {
        delete window;
        return nullptr;
    }
    window->count = count;
    window->window = window_seconds;
    return window;
}

void conmon_message_window_delete(conmon_message_window* window)
{
    if (!window)
        return;
    delete[] window->entries;
    delete window;
}

// Looks through the whole ring for an unexpired entry with the same key and source. A null source
// matches on the key alone.
int conmon_message_window_add(conmon_message_window* window, const orvik_instance_id* source, uint16_t key,
                              uint16_t network, const zup_sockaddr* from, const zup_utime* now)
{
    // The network indexes from[2] and selects the bit: 0 gives 1, 1 gives 2, and a message seen on
    // both leaves 3.
    ZUP_ASSERT(network < 2);
    const auto bit = static_cast<uint16_t>(1u << network);
    for (uint16_t i = 0; i < window->count; ++i) {
        conmon_message_window_entry& entry = window->entries[i];
        if (entry.networks == 0 || entry.key != key || (source && !conmon_instance_id_equals(source, &entry.source)))
            continue;
        zup_utime expiry = entry.time;
        expiry.tv_sec += window->window;
        // Time counts from the first arrival and a duplicate does not renew it. With a 2 s window,
        // a message entered at 10.0 s is a duplicate at 11.9 s and new again at 12.0 s. An expired
        // match does not end the search, as a live one may follow.
        if (zup_utime_compare(now, &expiry) < 0) {
            entry.networks = static_cast<uint16_t>(entry.networks | bit);
            if (from)
                entry.from[network] = *from;
            return 0;
        }
    }
    // Takes the oldest slot even if it is still live, so more than count new messages within one
    // window push out entries that could still have matched.
    conmon_message_window_entry& entry = window->entries[window->next];
    entry.key = key;
    entry.networks = bit;
    if (from)
        entry.from[network] = *from;
    entry.time = *now;
    if (source)
        entry.source = *source;
    else
        entry.source = orvik_instance_id{};
    // Keeps next between 0 and count - 1; with 32 entries, 31 is followed by 0.
    window->next = static_cast<uint16_t>((window->next + 1) % window->count);
    return 1;
}
