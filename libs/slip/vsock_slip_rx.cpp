// Frame receive buffer: collects one escaped frame at a time from a byte stream.
#include "slip/vsock_slip.h"

#include <cstring>

// Starts an empty buffer over storage the caller owns; nothing here allocates or frees it. The
// fill level is never stored: it is write minus storage, so resetting write empties the buffer.
s32 vsock_slip_rx_init(T_VSOCK_SLIP_RX* rx, u8* storage, u32 capacity)
{
    if (rx == nullptr || (storage == nullptr && capacity != 0))
        return VSOCK_SLIP_E_PARAM;
    rx->state = VSOCK_SLIP_STATE_WAIT_START;
    rx->storage = storage;
    rx->capacity = capacity;
    rx->write = storage;
    return 0;
}

u32 vsock_slip_rx_getDataSize(const T_VSOCK_SLIP_RX* rx)
{
    if (rx == nullptr || rx->storage == nullptr)
        return 0;
    return static_cast<u32>(rx->write - rx->storage);
}

s32 vsock_slip_rx_addData(T_VSOCK_SLIP_RX* rx, const u8* in, u32 length, u32* consumed, int* frameLength)
{
    if (consumed != nullptr)
        *consumed = 0;
    if (frameLength != nullptr)
        *frameLength = 0;
    if (rx == nullptr || consumed == nullptr || frameLength == nullptr || (in == nullptr && length != 0))
        return VSOCK_SLIP_E_PARAM;
    const u32 stored = vsock_slip_rx_getDataSize(rx);
    // A finished frame nobody has taken yet blocks input: *consumed stays 0, so the caller must
    // fetch the frame with vsock_slip_rx_getData and offer the same bytes again.
    if (rx->state == VSOCK_SLIP_STATE_COMPLETE && stored > 0) {
        *frameLength = static_cast<int>(stored);
        return VSOCK_SLIP_STATE_COMPLETE;
    }
    if (rx->state != VSOCK_SLIP_STATE_IN_FRAME) {
        // A taken (or empty) frame: wait for the next start byte with empty storage.
        rx->state = VSOCK_SLIP_STATE_WAIT_START;
        rx->write = rx->storage;
    }
    for (u32 i = 0; i < length; ++i) {
        const u8 byte = in[i];
        if (rx->state == VSOCK_SLIP_STATE_WAIT_START) {
            if (byte == VSOCK_SLIP_START)
                rx->state = VSOCK_SLIP_STATE_IN_FRAME;
            continue;
        }
        if (byte == VSOCK_SLIP_START) {
            rx->write = rx->storage; // a start inside a frame restarts it
            continue;
        }
        // An end right after a start also completes, with *frameLength 0; the next call drops that
        // empty frame.
        if (byte == VSOCK_SLIP_END) {
            rx->state = VSOCK_SLIP_STATE_COMPLETE;
            *frameLength = static_cast<int>(vsock_slip_rx_getDataSize(rx));
            *consumed = i + 1;
            return VSOCK_SLIP_STATE_COMPLETE;
        }
        // With capacity 4, a fifth data byte discards the whole frame. That byte counts as
        // consumed, and the remainder is skipped up to the next start byte.
        if (vsock_slip_rx_getDataSize(rx) >= rx->capacity) {
            rx->state = VSOCK_SLIP_STATE_WAIT_START;
            rx->write = rx->storage;
            *consumed = i + 1;
            return VSOCK_SLIP_STATE_WAIT_START;
        }
        *rx->write++ = byte;
    }
    *consumed = length;
    return rx->state;
}

s32 vsock_slip_rx_getData(T_VSOCK_SLIP_RX* rx, u8* out, u32 capacity)
{
    if (rx == nullptr || out == nullptr)
        return VSOCK_SLIP_E_NOFRAME;
    const u32 stored = vsock_slip_rx_getDataSize(rx);
    // On refusal the frame stays stored, so the caller can retry with a larger buffer. The
    // INT32_MAX bound keeps the returned size from turning negative.
    if (rx->state != VSOCK_SLIP_STATE_COMPLETE || stored == 0 || stored > capacity || stored > INT32_MAX)
        return VSOCK_SLIP_E_NOFRAME;
    std::memcpy(out, rx->storage, stored);
    // The state stays COMPLETE, but with size 0 a second take finds no frame and
    // vsock_slip_rx_addData resumes waiting for a start.
    rx->write = rx->storage;
    return static_cast<s32>(stored);
}
