#pragma once
// Framing of messages for byte streams: a frame is 0xC0, the data with 0xC0, 0xC1 and 0xDB
// escaped as 0xDB 0xDC, 0xDB 0xDE and 0xDB 0xDD, then 0xC1. Unlike classic SLIP the start and
// end bytes differ, so a receiver can tell a frame's start from the end of the one before.
// Bytes outside a frame are ignored by the receivers. No state of its own: the incremental
// decoder's state and the receive buffer belong to the caller (one per connection).
#include "KLIB/ktypes.h"

const u8 VSOCK_SLIP_START = 0xC0;
const u8 VSOCK_SLIP_END = 0xC1;
const u8 VSOCK_SLIP_ESC = 0xDB;
const u8 VSOCK_SLIP_ESC_START = 0xDC; // after VSOCK_SLIP_ESC: a data byte 0xC0
const u8 VSOCK_SLIP_ESC_ESC = 0xDD;   // after VSOCK_SLIP_ESC: a data byte 0xDB
const u8 VSOCK_SLIP_ESC_END = 0xDE;   // after VSOCK_SLIP_ESC: a data byte 0xC1

// Status words (the socket layer's family).
const s32 VSOCK_SLIP_E_PARAM = static_cast<s32>(0xFACE0001u);   // bad argument, or no room
const s32 VSOCK_SLIP_E_NOFRAME = static_cast<s32>(0x80000000u); // no complete frame to take

// States of the incremental decoder and of the receive buffer.
enum : s32 {
    VSOCK_SLIP_STATE_WAIT_START = 0,
    VSOCK_SLIP_STATE_IN_FRAME = 1,
    VSOCK_SLIP_STATE_COMPLETE = 2,
    VSOCK_SLIP_STATE_ESCAPE = 3, // decoder only: inside a frame after an escape byte
};

// Encodes one whole frame; returns its length, or VSOCK_SLIP_E_PARAM when it does not fit in
// `capacity` (nothing is then written).
[[nodiscard]] s32 vsock_slip_encode(u8* out, u32 capacity, const u8* data, u32 length);

// Incremental encoder: writes the start byte when `start` is set, then as many input bytes
// (escaped) as fit, then the end byte when `end` is set, the whole input was taken and one
// byte of room remains. `consumed` counts the input bytes taken plus 1 for an end byte; the
// result is the number of bytes written.
[[nodiscard]] s32 vsock_slip_encoder_input(u8* out, u32 capacity, int* consumed, const u8* in, u32 length, bool start,
                                           bool end);

// Size of the frame (or frame part) that encoding `data` would give: 1 for a start byte when
// `start` is 1, the escaped data, 1 for an end byte when `end` is 1.
[[nodiscard]] s32 vsock_slipGetEncodedSize(const u8* data, u32 length, u8 start, u8 end, int* size);

// Unescapes the bytes stored between a start and an end byte; `out` may equal `frame`. Returns
// the number of data bytes written (at most `capacity`). An escape byte at the end of the frame
// is dropped; one followed by a byte that names nothing stands for that byte.
[[nodiscard]] s32 vsock_slip_decode(u8* out, u32 capacity, const u8* frame, u32 length);

// Incremental decoder over the caller's `state`; returns the data bytes written, `consumed` the
// input bytes used. A state of VSOCK_SLIP_STATE_COMPLETE on return means a frame has ended. A
// start byte inside a frame or an invalid escape abandons the frame (state back to waiting).
[[nodiscard]] s32 vsock_slip_decoder_input(u8* out, u32 capacity, int* consumed, const u8* in, u32 length, int* state);

// Frame receive buffer: keeps one frame's bytes (still escaped) between its start and end
// bytes; vsock_slip_decode unescapes them afterwards.
struct T_VSOCK_SLIP_RX {
    s32 state; // VSOCK_SLIP_STATE_WAIT_START, _IN_FRAME or _COMPLETE
    u8* storage;
    u32 capacity;
    u8* write; // next free byte of the storage
};

[[nodiscard]] s32 vsock_slip_rx_init(T_VSOCK_SLIP_RX* rx, u8* storage, u32 capacity);
// Feeds bytes; returns the buffer's state. On VSOCK_SLIP_STATE_COMPLETE `frameLength` holds
// the stored frame's length and `consumed` the bytes used up to its end byte. While a complete
// frame is still stored nothing is consumed. A frame that overflows the storage is dropped.
[[nodiscard]] s32 vsock_slip_rx_addData(T_VSOCK_SLIP_RX* rx, const u8* in, u32 length, u32* consumed, int* frameLength);
[[nodiscard]] u32 vsock_slip_rx_getDataSize(const T_VSOCK_SLIP_RX* rx);
// Copies the complete stored frame out and empties the storage; its length, or
// VSOCK_SLIP_E_NOFRAME when no complete frame is stored, it is empty or longer than `capacity`.
[[nodiscard]] s32 vsock_slip_rx_getData(T_VSOCK_SLIP_RX* rx, u8* out, u32 capacity);
