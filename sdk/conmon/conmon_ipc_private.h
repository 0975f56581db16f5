#pragma once
// Helpers the IPC readers, writers, validation and log formatter share: every body read goes
// through a view bounded by the message's size field, every write through one bounded by the
// writer's buffer size.
#include "conmon/conmon_ipc.h"
#include "platform/zup_bytes.h"

#include <cstring>

namespace conmon_ipc_detail {

constexpr size_t kVersion = 0;
constexpr size_t kSize = 2;
constexpr size_t kSeqnum = 4;
constexpr size_t kOpcode = 6;
constexpr size_t kStatus = 8;

// Subscription records and lists.
constexpr size_t kRecordSizeBelow11 = 48;
constexpr size_t kRecordSize = 72;
constexpr size_t kListHeadBelow11 = 12;
constexpr size_t kListHead = 16;

inline uint16_t headU16(const uint8_t* msg, size_t offset)
{
    uint16_t value;
    std::memcpy(&value, msg + offset, sizeof value);
    return value;
}

// The message as far as its size field reaches.
inline zup_bytes view(const uint8_t* msg)
{
    return zup_bytes_make(msg, headU16(msg, kSize));
}

inline zup_bytes_out writable(uint8_t* msg)
{
    return zup_bytes_out_make(msg, CONMON_IPC_MAX_MESSAGE_SIZE);
}

inline bool atLeast(uint16_t version, uint16_t threshold)
{
    return version >= threshold;
}

inline uint16_t lowerVersion(uint16_t version)
{
    return version < CONMON_IPC_VERSION_CURRENT ? version : static_cast<uint16_t>(CONMON_IPC_VERSION_CURRENT);
}

inline size_t recordSize(uint16_t version)
{
    return atLeast(version, CONMON_IPC_VERSION_1_1) ? kRecordSize : kRecordSizeBelow11;
}

inline size_t listHead(uint16_t version)
{
    return atLeast(version, CONMON_IPC_VERSION_1_1) ? kListHead : kListHeadBelow11;
}

// Copies a text field of `width` bytes into `out` (room for width bytes): at most width - 1
// characters, cut at the field's NUL or the end of the message, always terminated.
inline void readText(const zup_bytes* bytes, size_t offset, size_t width, char* out)
{
    size_t length = 0;
    while (length + 1 < width && offset + length < bytes->size && bytes->data[offset + length] != '\0')
        ++length;
    if (length > 0)
        std::memcpy(out, bytes->data + offset, length);
    out[length] = '\0';
}

// Writes a text into a field of `width` bytes: cut to width - 1 characters, the rest zero.
inline void writeText(const zup_bytes_out* bytes, size_t offset, size_t width, const char* text)
{
    zup_bytes_fill(bytes, offset, 0, width);
    if (text)
        zup_bytes_put(bytes, offset, text, strnlen(text, width - 1));
}

inline void readInstanceId(const zup_bytes* bytes, size_t offset, orvik_instance_id* id)
{
    *id = orvik_instance_id{};
    zup_bytes_copy(bytes, offset, id->device_id.data, sizeof id->device_id.data);
    id->process_id = zup_bytes_u16_host(bytes, offset + 8);
}

inline void writeInstanceId(const zup_bytes_out* bytes, size_t offset, const orvik_instance_id* id)
{
    zup_bytes_put(bytes, offset, id->device_id.data, sizeof id->device_id.data);
    zup_bytes_put_u16_host(bytes, offset + 8, id->process_id);
}

// Starts a message: head fields, size 10, and the body area up to `body_end` cleared.
inline void startMessage(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status)
{
    zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, kVersion, version);
    zup_bytes_put_u16_host(&out, kSize, CONMON_IPC_HEAD_SIZE);
    zup_bytes_put_u16_host(&out, kSeqnum, seqnum);
    zup_bytes_put_u16_host(&out, kOpcode, opcode);
    zup_bytes_put_u16_host(&out, kStatus, status);
}

// Clears the body up to `size` and sets the size field.
inline void sizeMessage(uint8_t* msg, size_t size)
{
    zup_bytes_out out = writable(msg);
    zup_bytes_fill(&out, CONMON_IPC_HEAD_SIZE, 0, size - CONMON_IPC_HEAD_SIZE);
    zup_bytes_put_u16_host(&out, kSize, static_cast<uint16_t>(size));
}

// One subscription record at offset, in the layout of `version`.
void writeSubscriptionRecord(const zup_bytes_out* out, size_t offset, uint16_t version,
                             const conmon_client_subscription* subscription);

} // namespace conmon_ipc_detail
