// Packet head, statuses and buffer size bookkeeping.
#include "routing/libs/lib_ngcp/ngcp.h"

#include <new>

namespace {

// Reads and writes the packet head as big-endian 16-bit fields at fixed offsets, and manages the
// buffer that holds the packet. The size field doubles as the write position: builders extend a
// packet by raising it, and the size setters here check the buffer's capacity when they do. A
// newly allocated buffer is not cleared, so the head has to be initialised before anything reads
// its size.
enum : size_t { VERSION_AT = 0, SIZE_AT = 2, SEQNUM_AT = 4, OPCODE_AT = 6, STATUS_AT = 8 };

uint16_t field(const ngcp_head* head, size_t at)
{
    return ngcp_get_u16(ngcp_bytes(head) + at);
}

void setField(ngcp_head* head, size_t at, uint16_t value)
{
    ngcp_put_u16(ngcp_bytes(head) + at, value);
}

} // namespace

void ngcp_init(ngcp_head* head, uint16_t version, uint16_t seqnum, uint16_t opcode)
{
    setField(head, VERSION_AT, version);
    setField(head, SIZE_AT, NGCP_HEAD_SIZE);
    setField(head, SEQNUM_AT, seqnum);
    setField(head, OPCODE_AT, opcode);
    setField(head, STATUS_AT, NGCP_STATUS_REQUEST);
}

uint16_t ngcp_version(const ngcp_head* head)
{
    return field(head, VERSION_AT);
}
uint16_t ngcp_size(const ngcp_head* head)
{
    return field(head, SIZE_AT);
}
uint16_t ngcp_seqnum(const ngcp_head* head)
{
    return field(head, SEQNUM_AT);
}
uint16_t ngcp_opcode(const ngcp_head* head)
{
    return field(head, OPCODE_AT);
}
uint16_t ngcp_status(const ngcp_head* head)
{
    return field(head, STATUS_AT);
}
void ngcp_set_version(ngcp_head* head, uint16_t value)
{
    setField(head, VERSION_AT, value);
}
void ngcp_set_size(ngcp_head* head, uint16_t value)
{
    setField(head, SIZE_AT, value);
}
void ngcp_set_seqnum(ngcp_head* head, uint16_t value)
{
    setField(head, SEQNUM_AT, value);
}
void ngcp_set_opcode(ngcp_head* head, uint16_t value)
{
    setField(head, OPCODE_AT, value);
}
void ngcp_set_status(ngcp_head* head, uint16_t value)
{
    setField(head, STATUS_AT, value);
}

uint16_t ngcp_pkt_data_size(const ngcp_packet* packet)
{
    uint16_t size = ngcp_size(packet);
    // Without the test a size field of 4 would wrap to 65530 data bytes.
    return size < NGCP_HEAD_SIZE ? 0 : static_cast<uint16_t>(size - NGCP_HEAD_SIZE);
}

uint16_t ngcp_status_is_warning(const ngcp_head* head)
{
    return ngcp_status(head) & NGCP_STATUS_WARNING;
}

bool ngcp_status_is_not_error(const ngcp_head* head)
{
    uint16_t status = ngcp_status(head);
    // A request's status 0 meets neither condition, so a request gives false here.
    return status == NGCP_STATUS_SUCCESS || (status & NGCP_STATUS_WARNING) != 0;
}

void ngcp_set_warning(ngcp_head* head, uint16_t code)
{
    // The mask ignores the warning bit, so 0x8001 still takes a code, while 0x8005 keeps the one
    // it has.
    if ((ngcp_status(head) & 0x0FFF) == NGCP_STATUS_SUCCESS)
        ngcp_set_status(head, static_cast<uint16_t>(code | NGCP_STATUS_WARNING));
}

bool ngcp_is_request(const ngcp_head* head)
{
    return ngcp_status(head) == NGCP_STATUS_REQUEST;
}

bool ngcp_is_response(const ngcp_head* head)
{
    return ngcp_status(head) != NGCP_STATUS_REQUEST;
}

bool ngcp_is_response_to_msg(const ngcp_head* response, const ngcp_head* request)
{
    // A reply has to carry the request's opcode, seqnum and version; a message whose status is
    // still 0 never matches.
    return ngcp_is_response(response) && ngcp_is_request(request) && ngcp_opcode(response) == ngcp_opcode(request) &&
           ngcp_seqnum(response) == ngcp_seqnum(request) && ngcp_version(response) == ngcp_version(request);
}

int ngcp_init_response_to_msg(ngcp_head* response, const ngcp_head* request)
{
    ngcp_init(response, ngcp_version(request), ngcp_seqnum(request), ngcp_opcode(request));
    // Has to follow ngcp_init, which writes status 0 and would turn the reply back into a request.
    ngcp_set_status(response, NGCP_STATUS_SUCCESS);
    return 1;
}

ngcp_packet_buf* ngcp_packet_buf_alloc(uint32_t size)
{
    if (size == 0)
        size = NGCP_PACKET_DEFAULT_CAPACITY;
    if (size < 16)
        return nullptr;
    // Never less than the record itself, so the default-sized member stays addressable.
    size_t bytes = offsetof(ngcp_packet_buf, packet) + size;
    if (bytes < sizeof(ngcp_packet_buf))
        bytes = sizeof(ngcp_packet_buf);
    void* memory = ::operator new(bytes, std::nothrow);
    if (!memory)
        return nullptr;
    auto* buf = static_cast<ngcp_packet_buf*>(memory);
    // Holds the requested size even when the block is larger: for size 16 the block takes 1404
    // bytes, yet size checks stop at 16.
    buf->capacity = size;
    return buf;
}

void ngcp_packet_buf_free(ngcp_packet_buf* buf)
{
    ::operator delete(buf);
}

void ngcp_packet_buf_init(ngcp_packet_buf* buf, uint32_t size)
{
    // Sets the capacity alone; the packet head is left as it was.
    buf->capacity = size;
}

uint32_t ngcp_packet_buf_infer_size(ngcp_packet_buf* buf)
{
    // The default is written back, so a caller with a smaller block of its own must set the
    // capacity before the first size operation.
    if (buf->capacity == 0)
        buf->capacity = NGCP_PACKET_DEFAULT_CAPACITY;
    return buf->capacity;
}

uint16_t ngcp_set_msg_size(ngcp_packet_buf* buf, uint32_t n)
{
    ngcp_head* head = ngcp_head_from_buf(buf);
    uint32_t capacity = ngcp_packet_buf_infer_size(buf);
    if (n == 0) {
        ngcp_set_size(head, NGCP_HEAD_SIZE);
        return NGCP_HEAD_SIZE;
    }
    // The second test matters for capacities above 65535, because the size field has only 16 bits.
    if (n > capacity || n > 0xFFFF)
        return 0;
    ngcp_set_size(head, static_cast<uint16_t>(n));
    return static_cast<uint16_t>(n);
}

uint16_t ngcp_set_data_size(ngcp_packet_buf* buf, uint32_t n)
{
    // Tested before the head is added, since 0xFFFFFFFF + 10 would wrap to 9 and pass the capacity
    // check.
    if (n > 0xFFFF)
        return 0;
    return ngcp_set_msg_size(buf, n + NGCP_HEAD_SIZE);
}

uint16_t ngcp_increment_size(ngcp_packet_buf* buf, uint32_t n)
{
    if (n > 0xFFFF)
        return 0;
    uint32_t size = ngcp_size(ngcp_head_from_buf(buf));
    // A sum of 0 would reach ngcp_set_msg_size as its "head only" case and set the size to 10
    // instead of failing.
    if (size + n == 0)
        return 0;
    return ngcp_set_msg_size(buf, size + n);
}
