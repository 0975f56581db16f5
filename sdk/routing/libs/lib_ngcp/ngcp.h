#pragma once
// Generic control packets, version 1: one datagram per message, every multi-byte field
// big-endian. The 10-byte head:
//
//   offset 0 u16 version   (bits 15..12 generation, 11..8 major, 7..0 minor)
//   offset 2 u16 size      (the whole packet, head included, at least 10)
//   offset 4 u16 seqnum
//   offset 6 u16 opcode
//   offset 8 u16 status    (0 a request; 0x0001 success; bit 15 success with a warning whose code
//                           is in the low bits; anything else an error)
//
// The body starts at offset 10. A packet buffer (`ngcp_packet_buf`) is a u32 capacity (the largest
// packet it may hold; 0 means not yet set, and the first size operation stores 1400) followed by
// the packet bytes, so the packet's first byte lies 4 bytes into the buffer.
//
// Readers take the size field as the end of the packet: the transport refuses a datagram whose
// size field passes the bytes received before any reader sees it.
#include "routing/libs/lib_ngcp/ngcp_bytes.h"

#include <cstddef>
#include <cstdint>

// The packet's first byte; never dereferenced as a record, only read through ngcp_bytes().
struct ngcp_packet;
using ngcp_head = ngcp_packet;

enum : uint16_t {
    NGCP_HEAD_SIZE = 10,
    NGCP_PACKET_DEFAULT_CAPACITY = 1400,
    NGCP_STATUS_REQUEST = 0x0000,
    NGCP_STATUS_SUCCESS = 0x0001,
    NGCP_STATUS_WARNING = 0x8000,
};

struct ngcp_packet_buf {
    uint32_t capacity;
    uint8_t packet[NGCP_PACKET_DEFAULT_CAPACITY];
};

inline const uint8_t* ngcp_bytes(const ngcp_packet* packet)
{
    return reinterpret_cast<const uint8_t*>(packet);
}

inline uint8_t* ngcp_bytes(ngcp_packet* packet)
{
    return reinterpret_cast<uint8_t*>(packet);
}

inline const ngcp_packet* ngcp_packet_at(const void* bytes)
{
    return static_cast<const ngcp_packet*>(bytes);
}

inline ngcp_packet* ngcp_packet_at(void* bytes)
{
    return static_cast<ngcp_packet*>(bytes);
}

// Versions.
inline unsigned ngcp_version_generation(uint16_t version)
{
    return version >> 12;
}
inline unsigned ngcp_version_major(uint16_t version)
{
    return (version >> 8) & 0xF;
}
inline unsigned ngcp_version_minor(uint16_t version)
{
    return version & 0xFF;
}
inline uint16_t ngcp_version_assemble(unsigned generation, unsigned major, unsigned minor)
{
    return static_cast<uint16_t>((generation & 0xF) << 12 | (major & 0xF) << 8 | (minor & 0xFF));
}

// Head fields (host order).
void ngcp_init(ngcp_head* head, uint16_t version, uint16_t seqnum, uint16_t opcode);
uint16_t ngcp_version(const ngcp_head* head);
uint16_t ngcp_size(const ngcp_head* head);
uint16_t ngcp_seqnum(const ngcp_head* head);
uint16_t ngcp_opcode(const ngcp_head* head);
uint16_t ngcp_status(const ngcp_head* head);
inline uint16_t ngcp_pkt_size(const ngcp_packet* packet)
{
    return ngcp_size(packet);
}
inline uint16_t ngcp_pkt_version(const ngcp_packet* packet)
{
    return ngcp_version(packet);
}
void ngcp_set_version(ngcp_head* head, uint16_t value);
void ngcp_set_size(ngcp_head* head, uint16_t value);
void ngcp_set_seqnum(ngcp_head* head, uint16_t value);
void ngcp_set_opcode(ngcp_head* head, uint16_t value);
void ngcp_set_status(ngcp_head* head, uint16_t value);
// size - 10 (0 for a size field below 10).
uint16_t ngcp_pkt_data_size(const ngcp_packet* packet);

// Statuses.
uint16_t ngcp_status_is_warning(const ngcp_head* head);
bool ngcp_status_is_not_error(const ngcp_head* head);
// A success status (low 12 bits 1) becomes code | 0x8000; any other status stays.
void ngcp_set_warning(ngcp_head* head, uint16_t code);
bool ngcp_is_request(const ngcp_head* head);
bool ngcp_is_response(const ngcp_head* head);
bool ngcp_is_response_to_msg(const ngcp_head* response, const ngcp_head* request);
// Version, seqnum and opcode of the request, size 10, status 0x0001; returns 1.
int ngcp_init_response_to_msg(ngcp_head* response, const ngcp_head* request);

// Buffers. alloc: size 0 means 1400, a size below 16 gives NULL; the bytes are not cleared.
ngcp_packet_buf* ngcp_packet_buf_alloc(uint32_t size);
void ngcp_packet_buf_free(ngcp_packet_buf* buf);
void ngcp_packet_buf_init(ngcp_packet_buf* buf, uint32_t size);
uint32_t ngcp_packet_buf_infer_size(ngcp_packet_buf* buf);
inline ngcp_packet* ngcp_packet_from_buf(ngcp_packet_buf* buf)
{
    return ngcp_packet_at(reinterpret_cast<uint8_t*>(buf) + offsetof(ngcp_packet_buf, packet));
}
inline const ngcp_packet* ngcp_packet_from_buf(const ngcp_packet_buf* buf)
{
    return ngcp_packet_at(reinterpret_cast<const uint8_t*>(buf) + offsetof(ngcp_packet_buf, packet));
}
inline ngcp_head* ngcp_head_from_buf(ngcp_packet_buf* buf)
{
    return ngcp_packet_from_buf(buf);
}
inline uint8_t* ngcp_buf_bytes(ngcp_packet_buf* buf)
{
    return ngcp_bytes(ngcp_packet_from_buf(buf));
}

// Size bookkeeping: n = 0 sets 10; a size above the capacity fails (0, size unchanged); else the
// new size.
uint16_t ngcp_set_msg_size(ngcp_packet_buf* buf, uint32_t n);
uint16_t ngcp_set_data_size(ngcp_packet_buf* buf, uint32_t n);
uint16_t ngcp_increment_size(ngcp_packet_buf* buf, uint32_t n);
