// Whole-frame and incremental encoding and decoding.
#include "slip/vsock_slip.h"

#include <climits>

namespace {

// These three bytes carry meaning inside a frame, so a data byte with one of these values must not
// appear there as itself.
bool needsEscape(u8 byte)
{
    return byte == VSOCK_SLIP_START || byte == VSOCK_SLIP_END || byte == VSOCK_SLIP_ESC;
}

// Meaningful only for bytes that needsEscape accepts; everything but the start and end byte falls
// through to the code for 0xDB.
u8 escapeCode(u8 byte)
{
    if (byte == VSOCK_SLIP_START)
        return VSOCK_SLIP_ESC_START;
    if (byte == VSOCK_SLIP_END)
        return VSOCK_SLIP_ESC_END;
    return VSOCK_SLIP_ESC_ESC;
}

// The data byte an escape code stands for; false for a code that names nothing.
bool unescape(u8 code, u8* byte)
{
    switch (code) {
    case VSOCK_SLIP_ESC_START:
        *byte = VSOCK_SLIP_START;
        return true;
    case VSOCK_SLIP_ESC_ESC:
        *byte = VSOCK_SLIP_ESC;
        return true;
    case VSOCK_SLIP_ESC_END:
        *byte = VSOCK_SLIP_END;
        return true;
    default:
        return false;
    }
}

// Counts in 64 bits because escaping can double the length: 0x80000000 bytes that all need
// escaping give 0x100000000, which no longer fits in u32.
u64 escapedLength(const u8* data, u32 length)
{
    u64 size = length;
    for (u32 i = 0; i < length; ++i)
        size += needsEscape(data[i]) ? 1 : 0;
    return size;
}

// Writes one data byte as itself or its escape at out[written]; false when it does not fit.
bool putEscaped(u8* out, u32 capacity, u32* written, u8 byte)
{
    if (needsEscape(byte)) {
        // The pair is written whole or not at all, so an output buffer never ends in half an
        // escape. The subtraction relies on *written not being above capacity, which all callers
        // keep.
        if (capacity - *written < 2)
            return false;
        out[(*written)++] = VSOCK_SLIP_ESC;
        out[(*written)++] = escapeCode(byte);
        return true;
    }
    if (capacity - *written < 1)
        return false;
    out[(*written)++] = byte;
    return true;
}

} // namespace

s32 vsock_slip_encode(u8* out, u32 capacity, const u8* data, u32 length)
{
    if (out == nullptr || (data == nullptr && length != 0))
        return VSOCK_SLIP_E_PARAM;
    // The whole frame is measured before the first write, so a refusal leaves out untouched and
    // putEscaped cannot run out of room below. The data 0xC0 0x41 becomes 0xC0 0xDB 0xDC 0x41
    // 0xC1: an escaped length of 3, plus 2, makes 5.
    const u64 frameSize = 2 + escapedLength(data, length);
    if (capacity < u64{length} + 2 || capacity < frameSize || frameSize > INT32_MAX)
        return VSOCK_SLIP_E_PARAM;
    u32 written = 0;
    out[written++] = VSOCK_SLIP_START;
    for (u32 i = 0; i < length; ++i)
        putEscaped(out, capacity, &written, data[i]);
    out[written++] = VSOCK_SLIP_END;
    return static_cast<s32>(written);
}

s32 vsock_slip_encoder_input(u8* out, u32 capacity, int* consumed, const u8* in, u32 length, bool start, bool end)
{
    // A null input counts as empty, so a call can still write just a start or an end byte.
    if (in == nullptr)
        length = 0;
    if (out == nullptr || consumed == nullptr || capacity == 0 || (!start && !end && length == 0)) {
        if (consumed != nullptr)
            *consumed = 0;
        return VSOCK_SLIP_E_PARAM;
    }
    // The count is returned as s32, where negative values are statuses, so no more than INT32_MAX
    // bytes may be written.
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    u32 written = 0;
    u32 taken = 0;
    if (start)
        out[written++] = VSOCK_SLIP_START;
    // Stops at the first byte that does not fit. The caller goes on from in + taken, with start no
    // longer set.
    while (taken < length && putEscaped(out, capacity, &written, in[taken]))
        ++taken;
    u32 used = taken;
    // With input 0x41 0xC0, start and end set and a capacity of 4, the output 0xC0 0x41 0xDB 0xDC
    // is full and consumed is 2, equal to the length, so the end byte is still owed. A further
    // call with length 0 and only end set writes it and reports 1.
    if (taken == length && end && written < capacity) {
        out[written++] = VSOCK_SLIP_END;
        ++used;
    }
    *consumed = static_cast<int>(used > INT32_MAX ? INT32_MAX : used);
    return static_cast<s32>(written);
}

s32 vsock_slipGetEncodedSize(const u8* data, u32 length, u8 start, u8 end, int* size)
{
    if (size == nullptr)
        return VSOCK_SLIP_E_PARAM;
    *size = 0;
    // Empty data is refused too, even with start or end set; *size is already 0 by then.
    if (data == nullptr || length == 0 || start > 1 || end > 1)
        return VSOCK_SLIP_E_PARAM;
    const u64 total = u64{start} + escapedLength(data, length) + u64{end};
    if (total > INT32_MAX)
        return VSOCK_SLIP_E_PARAM;
    *size = static_cast<int>(total);
    return 0;
}

s32 vsock_slip_decode(u8* out, u32 capacity, const u8* frame, u32 length)
{
    if ((out == nullptr && capacity != 0) || (frame == nullptr && length != 0))
        return VSOCK_SLIP_E_PARAM;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    u32 written = 0;
    u32 i = 0;
    // Decoding in place works because each output byte uses up one or two input bytes that were
    // read before it is written, so written never passes i. A full output ends the loop with a
    // shortened result, not an error.
    while (i < length && written < capacity) {
        u8 byte = frame[i++];
        if (byte == VSOCK_SLIP_ESC) {
            if (i == length)
                break; // a dangling escape stands for nothing
            const u8 code = frame[i++];
            if (!unescape(code, &byte))
                byte = code;
        }
        out[written++] = byte;
    }
    return static_cast<s32>(written);
}

s32 vsock_slip_decoder_input(u8* out, u32 capacity, int* consumed, const u8* in, u32 length, int* state)
{
    if (out == nullptr || consumed == nullptr || state == nullptr || (in == nullptr && length != 0)) {
        if (consumed != nullptr)
            *consumed = 0;
        return VSOCK_SLIP_E_PARAM;
    }
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    // *consumed is an int, so one call takes at most INT32_MAX bytes and leaves the rest to the
    // next.
    if (length > INT32_MAX)
        length = INT32_MAX;
    int st = *state;
    // A finished frame, or an unknown state, goes back to waiting, so the caller can pass the
    // state in again unchanged after VSOCK_SLIP_STATE_COMPLETE.
    if (st != VSOCK_SLIP_STATE_IN_FRAME && st != VSOCK_SLIP_STATE_ESCAPE)
        st = VSOCK_SLIP_STATE_WAIT_START;
    u32 written = 0;
    u32 i = 0;
    bool done = false;
    while (i < length && !done) {
        const u8 byte = in[i];
        switch (st) {
        case VSOCK_SLIP_STATE_WAIT_START:
            if (byte == VSOCK_SLIP_START)
                st = VSOCK_SLIP_STATE_IN_FRAME;
            ++i;
            break;
        case VSOCK_SLIP_STATE_IN_FRAME:
            // The end byte is tested before the room, so a frame whose data exactly fills out can
            // still complete in the same call.
            if (byte == VSOCK_SLIP_END) {
                st = VSOCK_SLIP_STATE_COMPLETE;
                ++i;
                done = true;
            } else if (byte == VSOCK_SLIP_START) {
                // Bytes of the abandoned frame already written to out are still counted in the
                // result; the waiting state tells the caller that they belong to no complete
                // frame.
                st = VSOCK_SLIP_STATE_WAIT_START; // left for the next call to start a frame with
                done = true;
            } else if (written == capacity) {
                done = true;
            } else if (byte == VSOCK_SLIP_ESC) {
                // The escape byte is consumed at once and remembered in the state, so its code may
                // arrive in the next call: 0xDB at the end of one input and 0xDC at the start of
                // the next give 0xC0.
                st = VSOCK_SLIP_STATE_ESCAPE;
                ++i;
            } else {
                out[written++] = byte;
                ++i;
            }
            break;
        default: { // after an escape byte
            u8 data = 0;
            // The offending byte is not consumed. If it is 0xC0, the next call takes it as the
            // start of a new frame; any other value is skipped while waiting.
            if (!unescape(byte, &data)) {
                st = VSOCK_SLIP_STATE_WAIT_START;
                done = true;
            } else if (written == capacity) {
                // The state stays at escape and the code byte is left unread, so the next call
                // with room decodes it.
                done = true;
            } else {
                out[written++] = data;
                st = VSOCK_SLIP_STATE_IN_FRAME;
                ++i;
            }
            break;
        }
        }
    }
    *state = st;
    *consumed = static_cast<int>(i);
    return static_cast<s32>(written);
}
