/*
 * Appends typed fields to a message body and reads them back with bounds checks. Writers claim
 * room through reserve, which advances the message's size field, and then store big-endian data at
 * the offset it returned. That size field is the only append position, so alignment filler has to
 * be worked out before reserve moves it. Checked readers first turn the message into a bounded
 * range with body_bytes and test each offset and length against it. Arrays of both widths share
 * alloc_array for writing and find_array for reading, which must agree on the layout.
 */
#include "ngcp2/ngcp2_heap.h"

#include "platform/zup_assert.h"
#include "platform/zup_bytes.h"

#include <cstring>

namespace {

// The received body as a bounded range; false when the message has no head or its size field
// claims more than the packet holds.
bool body_bytes(const ngcp2_message* message, zup_bytes* body)
{
    // A zero head_size marks a message with no head, for which no body position can be computed.
    if (!message || message->head_size == 0)
        return false;
    // The size field may come from a sender, so it is held against the packet's real capacity
    // before any range is built from it.
    if (ngcp2_message_get_size(message) > message->head_size + message->max_body_size)
        return false;
    *body = zup_bytes_make(ngcp2_message_get_const_body(message), ngcp2_message_get_body_size(message));
    return true;
}

// Where an append of `allocation` bytes (after a filler of `filler` bytes) goes. Fields are only
// appended at the end, so the body length of a message being built is always even.
zup_error_t reserve(ngcp2_message* message, size_t filler, size_t allocation, uint16_t* start)
{
    // On success *start is the old end of the body, before the filler; callers add the filler
    // themselves. With 6 body bytes, filler 2 and allocation 4, *start is 6, the value belongs at
    // 8 and the body grows to 12.
    if (!message || message->head_size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    uint16_t size = ngcp2_message_get_size(message);
    if (size < message->head_size)
        return ZUP_ERR_INVALIDPARAMETER;
    size_t offset = size - message->head_size;
    // The callers keep this true by passing even allocations and fillers of 0 or 2.
    // filler_before_u32 relies on it too, since it looks only for a remainder of 2.
    ZUP_ASSERT(offset % 2 == 0);
    if (offset + filler + allocation > message->max_body_size)
        return ZUP_ERR_MSGSIZE;
    *start = static_cast<uint16_t>(offset);
    // The size moves only after all checks have passed, so a refused append leaves the message as
    // it was. From here on the bytes count as part of the body, and the caller must fill them.
    ngcp2_message_inc_size(message, static_cast<uint16_t>(filler + allocation));
    return ZUP_ERR_SUCCESS;
}

// Needs a size field that is not below head_size; otherwise the subtraction wraps to a large
// number.
uint16_t body_length(const ngcp2_message* message)
{
    return static_cast<uint16_t>(ngcp2_message_get_size(message) - message->head_size);
}

// A 2-byte filler puts what follows on a multiple of 4 from the body start.
size_t filler_before_u32(const ngcp2_message* message)
{
    return body_length(message) % 4 == 2 ? 2 : 0;
}

// The range covers the full body capacity, not just the bytes in use, so the size field does not
// limit writes made through it.
zup_bytes_out body_out(ngcp2_message* message)
{
    return zup_bytes_out_make(ngcp2_message_get_body(message), message->max_body_size);
}

// Rounds an odd length up by one: 5 becomes 6, and 6 stays 6.
size_t even(size_t length)
{
    return length + (length & 1);
}

// The stored count word of an array at offset, and where its items start; false when the count
// word or the items do not lie inside the body.
bool find_array(const ngcp2_message* message, uint16_t offset, bool wide, ngcp2_heap_const_array* view)
{
    // The narrow layout is a count word followed directly by 2-byte items. The wide one puts
    // 4-byte items on a multiple of 4, so filler follows the count word only when that word is
    // itself 4-aligned.
    zup_bytes body;
    if (!body_bytes(message, &body) || offset % 2 != 0 || !zup_bytes_has(&body, offset, 2))
        return false;
    uint16_t count = zup_bytes_u16_be(&body, offset);
    // A wide array at offset 4 has its count at 4, filler at 6 and items at 8. At offset 6 the
    // count ends at 8 and the items follow without filler.
    size_t items = offset + 2u + (wide && offset % 4 == 0 ? 2u : 0u);
    size_t width = static_cast<size_t>(count) * (wide ? 4u : 2u);
    const uint8_t* at = zup_bytes_at(&body, items, width);
    // An empty array has no item bytes to point at, so a null result is accepted when the width is
    // zero and the item position is not past the end of the body. An array with no items may thus
    // be the last field.
    if (!at && !(width == 0 && items <= body.size))
        return false;
    // A wide array is also described in 16-bit units: 3 stored items give count16 6 and count32 3.
    view->count16 = wide ? static_cast<uint16_t>(2 * count) : count;
    view->count32 = wide ? count : 0;
    view->items = body.data + items;
    return true;
}

} // namespace

void ngcp2_heap_put_uint16(ngcp2_message* message, uint16_t offset, uint16_t value)
{
    zup_bytes_out body = body_out(message);
    zup_bytes_put_u16_be(&body, offset, value);
}

// Bounded by the body capacity rather than the size field, so unlike the read functions it can
// return bytes beyond the current end of the message.
uint16_t ngcp2_heap_get_uint16(const ngcp2_message* message, uint16_t offset)
{
    zup_bytes body = zup_bytes_make(ngcp2_message_get_const_body(message), message->max_body_size);
    return zup_bytes_u16_be(&body, offset);
}

void ngcp2_heap_put_uint32(ngcp2_message* message, uint16_t offset, uint32_t value)
{
    zup_bytes_out body = body_out(message);
    zup_bytes_put_u32_be(&body, offset, value);
}

uint32_t ngcp2_heap_get_uint32(const ngcp2_message* message, uint16_t offset)
{
    zup_bytes body = zup_bytes_make(ngcp2_message_get_const_body(message), message->max_body_size);
    return zup_bytes_u32_be(&body, offset);
}

// Joins the bytes high first, so the result does not depend on the host's byte order. On a wide
// array, index 2k gives the high half of item k and 2k + 1 the low half.
uint16_t ngcp2_heap_array_item16(const ngcp2_heap_const_array* view, uint16_t i)
{
    return static_cast<uint16_t>(view->items[2 * i] << 8 | view->items[2 * i + 1]);
}

void ngcp2_heap_array_put16(const ngcp2_heap_array* handle, uint16_t i, uint16_t value)
{
    handle->items[2 * i] = static_cast<uint8_t>(value >> 8);
    handle->items[2 * i + 1] = static_cast<uint8_t>(value);
}

// Layout: a length word, the data, and a pad byte if the length is odd. A length of 5 takes 8
// bytes, while the stored word stays 5, so a reader never sees the pad. Null data stores zeros,
// which reserves a blob to fill in later.
zup_error_t ngcp2_heap_write_sized_raw(ngcp2_message* message, uint16_t length, const void* data, uint16_t* offset)
{
    uint16_t start = 0;
    zup_error_t error = reserve(message, 0, 2 + even(length), &start);
    if (error)
        return error;
    zup_bytes_out body = body_out(message);
    zup_bytes_put_u16_be(&body, start, length);
    if (data)
        zup_bytes_put(&body, start + 2u, data, length);
    else
        zup_bytes_fill(&body, start + 2u, 0, length);
    if (offset)
        *offset = start;
    return ZUP_ERR_SUCCESS;
}

// *length is the capacity on entry and the stored length on return. A short buffer is not an
// error: capacity 4 with 10 bytes stored copies 4 and returns 10, so the caller detects the cut by
// comparing. With a null dst only the length is fetched.
zup_error_t ngcp2_heap_read_sized_raw(const ngcp2_message* message, uint16_t offset, uint16_t* length, void* dst)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || !length || offset % 2 != 0 || !zup_bytes_has(&body, offset, 2))
        return ZUP_ERR_INVALIDPARAMETER;
    uint16_t stored = zup_bytes_u16_be(&body, offset);
    // The stored length is data from the message and must fit in the body even when fewer bytes
    // are going to be copied.
    if (!zup_bytes_has(&body, offset + 2u, stored))
        return ZUP_ERR_INVALIDPARAMETER;
    if (dst && !zup_bytes_copy(&body, offset + 2u, dst, *length < stored ? *length : stored))
        return ZUP_ERR_INVALIDPARAMETER;
    *length = stored;
    return ZUP_ERR_SUCCESS;
}

// No length is stored, so the reader has to know it and pass it in. An odd length still takes an
// even allocation, and null data stores zeros.
zup_error_t ngcp2_heap_write_fixed_raw(ngcp2_message* message, uint16_t length, const void* data, uint16_t* offset)
{
    uint16_t start = 0;
    zup_error_t error = reserve(message, 0, even(length), &start);
    if (error)
        return error;
    zup_bytes_out body = body_out(message);
    if (data)
        zup_bytes_put(&body, start, data, length);
    else
        zup_bytes_fill(&body, start, 0, length);
    if (offset)
        *offset = start;
    return ZUP_ERR_SUCCESS;
}

// A zero length is refused here, although the matching write accepts one. With a null dst the call
// only checks that the field lies inside the body.
zup_error_t ngcp2_heap_read_fixed_raw(const ngcp2_message* message, uint16_t offset, uint16_t length, void* dst)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || length == 0 || offset % 2 != 0 || !zup_bytes_has(&body, offset, length))
        return ZUP_ERR_INVALIDPARAMETER;
    if (dst)
        zup_bytes_copy(&body, offset, dst, length);
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_write_uint32(ngcp2_message* message, uint32_t value, uint16_t* offset)
{
    if (!message || !offset)
        return ZUP_ERR_INVALIDPARAMETER;
    // Must be computed before reserve, which changes the body length it depends on. With 6 bytes
    // in the body the filler is 2 and the value lands at 8.
    size_t filler = filler_before_u32(message);
    uint16_t start = 0;
    zup_error_t error = reserve(message, filler, 4, &start);
    if (error)
        return error;
    *offset = static_cast<uint16_t>(start + filler);
    ngcp2_heap_put_uint32(message, *offset, value);
    return ZUP_ERR_SUCCESS;
}

// Stricter than the 2-byte fields: the offset must be a multiple of 4, which is where the write
// puts the value.
zup_error_t ngcp2_heap_read_uint32(const ngcp2_message* message, uint16_t offset, uint32_t* value)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || !value || offset % 4 != 0 || !zup_bytes_has(&body, offset, 4))
        return ZUP_ERR_INVALIDPARAMETER;
    *value = zup_bytes_u32_be(&body, offset);
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_write_str(ngcp2_message* message, const char* text, uint16_t* offset)
{
    if (!message || !text || !offset)
        return ZUP_ERR_INVALIDPARAMETER;
    size_t length = std::strlen(text);
    uint16_t start = 0;
    // The NUL is stored and counted before rounding: "abc" takes 4 bytes, and "ab" takes 3 rounded
    // up to 4.
    zup_error_t error = reserve(message, 0, even(length + 1), &start);
    if (error)
        return error;
    zup_bytes_out body = body_out(message);
    zup_bytes_put(&body, start, text, length + 1);
    *offset = start;
    return ZUP_ERR_SUCCESS;
}

// Returns a pointer into the message body, not a copy, so it is good only while that body stays in
// place and unchanged.
const char* ngcp2_heap_get_str(const ngcp2_message* message, uint16_t offset)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || offset % 2 != 0 || offset >= body.size)
        return nullptr;
    // The search stops at the end of the body. Finding a NUL there is what allows read_str to call
    // strlen on the result.
    if (zup_bytes_find_nul(&body, offset, body.size - offset) < 0)
        return nullptr;
    return reinterpret_cast<const char*>(body.data + offset);
}

zup_error_t ngcp2_heap_read_str(const ngcp2_message* message, uint16_t offset, char* dst, size_t* size)
{
    if (!dst || !size)
        return ZUP_ERR_INVALIDPARAMETER;
    const char* text = ngcp2_heap_get_str(message, offset);
    if (!text)
        return ZUP_ERR_INVALIDPARAMETER;
    size_t length = std::strlen(text);
    // With "hello" stored and *size 4, dst gets "hel" and a NUL, and *size becomes 5. A returned
    // size not below the capacity means the text was cut. With *size 0 nothing is written to dst,
    // but the length is still returned.
    if (*size > 0) {
        size_t copied = length < *size - 1 ? length : *size - 1;
        std::memcpy(dst, text, copied);
        dst[copied] = '\0';
    }
    *size = length;
    return ZUP_ERR_SUCCESS;
}

// Stores each wchar_t as a 32-bit word, terminator included, starting on a multiple of 4. Two
// characters take 12 bytes plus any filler.
zup_error_t ngcp2_heap_write_wcs32(ngcp2_message* message, const wchar_t* text, uint16_t* offset)
{
    if (!message || !text || !offset)
        return ZUP_ERR_INVALIDPARAMETER;
    size_t length = std::wcslen(text);
    size_t filler = filler_before_u32(message);
    uint16_t start = 0;
    zup_error_t error = reserve(message, filler, 4 * (length + 1), &start);
    if (error)
        return error;
    *offset = static_cast<uint16_t>(start + filler);
    // The bound is inclusive so that the terminating zero is written as well.
    for (size_t i = 0; i <= length; ++i)
        ngcp2_heap_put_uint32(message, static_cast<uint16_t>(*offset + 4 * i), static_cast<uint32_t>(text[i]));
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_read_wcs32(const ngcp2_message* message, uint16_t offset, wchar_t* dst, size_t* count)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || !dst || !count || *count < 1 || offset % 2 != 0 || offset >= body.size)
        return ZUP_ERR_INVALIDPARAMETER;
    // The whole text, terminator included, must lie inside the body, even when the copy is cut.
    size_t characters = 0;
    for (;; ++characters) {
        size_t at = offset + 4 * characters;
        // Checked for every word before it is read, so text without a terminator ends in an error
        // instead of a read past the body.
        if (!zup_bytes_has(&body, at, 4))
            return ZUP_ERR_INVALIDPARAMETER;
        if (zup_bytes_u32_be(&body, at) == 0)
            break;
    }
    // One place is kept for the terminator: 5 characters stored with *count 4 copy 3. Unlike
    // read_str, *count then returns the 3 copied rather than the full length, so it does not show
    // that the text was cut.
    size_t copied = characters < *count - 1 ? characters : *count - 1;
    for (size_t i = 0; i < copied; ++i)
        dst[i] = static_cast<wchar_t>(zup_bytes_u32_be(&body, offset + 4 * i));
    dst[copied] = L'\0';
    *count = copied;
    return ZUP_ERR_SUCCESS;
}

// Reserves an array and writes its count, but leaves the items unset: the caller must fill them
// through the handle.
static zup_error_t alloc_array(ngcp2_message* message, uint16_t n, bool wide, ngcp2_heap_array* handle)
{
    if (!message || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    // Checked before body_length is used below, because its subtraction relies on the size
    // covering the head.
    if (message->head_size == 0 || ngcp2_message_get_size(message) < message->head_size)
        return ZUP_ERR_INVALIDPARAMETER;
    // The opposite test to filler_before_u32, because the 2-byte count word comes first. At body
    // length 8 the count sits at 8, filler at 10 and items at 12; at length 6 the items start at 8
    // directly.
    size_t filler = wide && body_length(message) % 4 == 0 ? 2 : 0;
    size_t width = static_cast<size_t>(n) * (wide ? 4u : 2u);
    uint16_t start = 0;
    // The filler is passed as part of the allocation, since it lies after the count word; start is
    // therefore the count's own offset, the one find_array expects.
    zup_error_t error = reserve(message, 0, 2 + filler + width, &start);
    if (error)
        return error;
    ngcp2_heap_put_uint16(message, start, n);
    if (filler)
        ngcp2_heap_put_uint16(message, static_cast<uint16_t>(start + 2), 0);
    handle->offset = start;
    handle->count16 = wide ? static_cast<uint16_t>(2 * n) : n;
    handle->count32 = wide ? n : 0;
    handle->items = ngcp2_message_get_body(message) + start + 2 + filler;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_alloc_array16(ngcp2_message* message, uint16_t n, ngcp2_heap_array* handle)
{
    return alloc_array(message, n, false, handle);
}

zup_error_t ngcp2_heap_alloc_array32(ngcp2_message* message, uint16_t n, ngcp2_heap_array* handle)
{
    return alloc_array(message, n, true, handle);
}

// Appends nothing: it gives a writable handle on an array already in the body, so its items can be
// changed in place. The item pointer is rebuilt from the message because the view found by
// find_array is read-only.
zup_error_t ngcp2_heap_update_array16(ngcp2_message* message, uint16_t offset, ngcp2_heap_array* handle)
{
    ngcp2_heap_const_array view{};
    if (!handle || !find_array(message, offset, false, &view))
        return ZUP_ERR_INVALIDPARAMETER;
    handle->offset = offset;
    handle->count16 = view.count16;
    handle->count32 = 0;
    handle->items = ngcp2_message_get_body(message) + offset + 2;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_get_array16(const ngcp2_message* message, uint16_t offset, ngcp2_heap_const_array* view)
{
    if (!view || !find_array(message, offset, false, view))
        return ZUP_ERR_INVALIDPARAMETER;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_get_array32(const ngcp2_message* message, uint16_t offset, ngcp2_heap_const_array* view)
{
    if (!view || !find_array(message, offset, true, view))
        return ZUP_ERR_INVALIDPARAMETER;
    return ZUP_ERR_SUCCESS;
}

// Null values store n zero items. The offset may be null when the caller does not need to refer to
// the array later.
zup_error_t ngcp2_heap_write_array16(ngcp2_message* message, uint16_t n, const uint16_t* values, uint16_t* offset)
{
    ngcp2_heap_array handle{};
    zup_error_t error = ngcp2_heap_alloc_array16(message, n, &handle);
    if (error)
        return error;
    for (uint16_t i = 0; i < n; ++i)
        ngcp2_heap_array_put16(&handle, i, values ? values[i] : 0);
    if (offset)
        *offset = handle.offset;
    return ZUP_ERR_SUCCESS;
}

// With null values only the stored count is returned, so a caller can ask for the size first. With
// capacity 2 and 5 items stored, 2 are copied and *n becomes 5.
zup_error_t ngcp2_heap_read_array16(const ngcp2_message* message, uint16_t offset, uint16_t* n, uint16_t* values)
{
    ngcp2_heap_const_array view{};
    if (!n || !find_array(message, offset, false, &view))
        return ZUP_ERR_INVALIDPARAMETER;
    if (values) {
        uint16_t copied = *n < view.count16 ? *n : view.count16;
        for (uint16_t i = 0; i < copied; ++i)
            values[i] = ngcp2_heap_array_item16(&view, i);
    }
    *n = view.count16;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_write_array32(ngcp2_message* message, uint16_t n, const uint32_t* values, uint16_t* offset)
{
    ngcp2_heap_array handle{};
    zup_error_t error = ngcp2_heap_alloc_array32(message, n, &handle);
    if (error)
        return error;
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t value = values ? values[i] : 0;
        // Stores the highest byte first: 0x01020304 becomes 01 02 03 04.
        for (int b = 0; b < 4; ++b)
            handle.items[4 * i + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
    }
    if (offset)
        *offset = handle.offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_read_array32(const ngcp2_message* message, uint16_t offset, uint16_t* n, uint32_t* values)
{
    ngcp2_heap_const_array view{};
    if (!n || !find_array(message, offset, true, &view))
        return ZUP_ERR_INVALIDPARAMETER;
    // Capacity and count are both in 32-bit items here, so count32 is used and not count16, which
    // is twice as large.
    if (values) {
        uint16_t copied = *n < view.count32 ? *n : view.count32;
        for (uint16_t i = 0; i < copied; ++i) {
            const uint8_t* item = view.items + 4 * i;
            values[i] = static_cast<uint32_t>(item[0]) << 24 | static_cast<uint32_t>(item[1]) << 16 |
                        static_cast<uint32_t>(item[2]) << 8 | item[3];
        }
    }
    *n = view.count32;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_write_sockaddr(ngcp2_message* message, const zup_sockaddr* address, uint16_t* offset)
{
    if (!message || !address)
        return ZUP_ERR_INVALIDPARAMETER;
    int family = zup_sockaddr_family(address);
    if (family != 0 && family != AF_INET)
        return ZUP_ERR_NOTSUPPORTED;
    // The null address is just a zero family word, 2 bytes with no alignment filler.
    if (family == 0) {
        uint16_t start = 0;
        zup_error_t error = reserve(message, 0, 2, &start);
        if (error)
            return error;
        ngcp2_heap_put_uint16(message, start, 0);
        if (offset)
            *offset = start;
        return ZUP_ERR_SUCCESS;
    }
    // An IPv4 address takes 8 bytes: family word, port, then the address as a 32-bit word at +4.
    // Aligning the start aligns that word too. The offset handed back is the one after the filler.
    size_t filler = filler_before_u32(message);
    uint16_t start = 0;
    zup_error_t error = reserve(message, filler, 8, &start);
    if (error)
        return error;
    uint16_t at = static_cast<uint16_t>(start + filler);
    ngcp2_heap_put_uint16(message, at, 2);
    ngcp2_heap_put_uint16(message, static_cast<uint16_t>(at + 2), zup_sockaddr_port(address));
    // The address as the record holds it, taken as a native word: both ends use the same rule.
    ngcp2_heap_put_uint32(message, static_cast<uint16_t>(at + 4), zup_sockaddr_host_inet(address));
    if (offset)
        *offset = at;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_heap_read_sockaddr(const ngcp2_message* message, uint16_t offset, zup_sockaddr* address)
{
    zup_bytes body;
    if (!body_bytes(message, &body) || !address || !zup_bytes_has(&body, offset, 2))
        return ZUP_ERR_INVALIDPARAMETER;
    uint16_t family = zup_bytes_u16_be(&body, offset);
    if (family == 0) {
        zup_sockaddr_init_null(address);
        return ZUP_ERR_SUCCESS;
    }
    if (family != 2)
        return ZUP_ERR_INVALIDDATA;
    // Checked only once the family is known: a null address has just 2 bytes, and demanding 8 up
    // front would refuse one at the end of the body.
    if (!zup_bytes_has(&body, offset, 8))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_sockaddr_init_inet(address, zup_bytes_u32_be(&body, offset + 4u), zup_bytes_u16_be(&body, offset + 2u));
    return ZUP_ERR_SUCCESS;
}
