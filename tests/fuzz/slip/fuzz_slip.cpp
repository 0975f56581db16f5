// Feeds arbitrary bytes to the framing decoders. The first byte picks chunk and output sizes.
// Every decoder must stay inside its buffers and report consistent counts, and every frame it
// yields must encode back to a frame that decodes to the same data.
#include "slip/vsock_slip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkRoundTrip(const u8* data, u32 length)
{
    // In the worst case every byte is escaped into two and a delimiter stands at each end, so 3
    // bytes need at most 8.
    std::vector<u8> frame(2 * length + 2);
    const s32 n = vsock_slip_encode(frame.data(), static_cast<u32>(frame.size()), data, length);
    require(n >= 2);
    // The decoder takes the frame without its delimiters, so the first and last bytes are dropped.
    // The check that n is at least 2 keeps this range valid.
    std::vector<u8> inner(frame.begin() + 1, frame.begin() + n - 1);
    const s32 back =
        vsock_slip_decode(inner.data(), static_cast<u32>(inner.size()), inner.data(), static_cast<u32>(inner.size()));
    require(back == static_cast<s32>(length));
    // An empty vector may hand over a null pointer, which memcmp must not be given even for zero
    // bytes.
    require(length == 0 || std::memcmp(inner.data(), data, length) == 0);
}

// Carries the decoder state from call to call and gathers the output pieces in frame until one
// completes. Input advances only by what was consumed, so bytes left over when the output room
// runs out are offered again. Each call gets a new output of exactly room bytes, which lets a
// memory checker see an overrun.
void runIncremental(const u8* in, u32 size, u32 chunk, u32 room)
{
    std::vector<u8> frame;
    int state = VSOCK_SLIP_STATE_WAIT_START;
    u32 position = 0;
    while (position < size) {
        const u32 length = size - position < chunk ? size - position : chunk;
        std::vector<u8> out(room);
        int consumed = -1;
        const s32 n = vsock_slip_decoder_input(out.data(), room, &consumed, in + position, length, &state);
        require(n >= 0 && static_cast<u32>(n) <= room);
        require(consumed >= 0 && static_cast<u32>(consumed) <= length);
        require(state >= VSOCK_SLIP_STATE_WAIT_START && state <= VSOCK_SLIP_STATE_ESCAPE);
        frame.insert(frame.end(), out.begin(), out.begin() + n);
        if (state == VSOCK_SLIP_STATE_COMPLETE) {
            checkRoundTrip(frame.data(), static_cast<u32>(frame.size()));
            frame.clear();
        } else if (state == VSOCK_SLIP_STATE_WAIT_START) {
            // Back at waiting for a start, the pieces gathered so far belong to no frame and must
            // not be joined to the next one.
            frame.clear();
        }
        // A call that neither consumes nor writes must have moved the state on.
        position += static_cast<u32>(consumed);
        if (consumed == 0 && n == 0 && state != VSOCK_SLIP_STATE_WAIT_START)
            return;
    }
}

// Unlike the incremental run, the receive buffer gathers the frame itself, and the data is decoded
// only after it has been fetched whole.
void runReceiveBuffer(const u8* in, u32 size, u32 chunk, u32 capacity)
{
    std::vector<u8> storage(capacity);
    T_VSOCK_SLIP_RX rx{};
    require(vsock_slip_rx_init(&rx, storage.data(), capacity) == 0);
    u32 position = 0;
    while (position < size) {
        const u32 length = size - position < chunk ? size - position : chunk;
        u32 consumed = 0;
        int frameLength = -1;
        const s32 state = vsock_slip_rx_addData(&rx, in + position, length, &consumed, &frameLength);
        require(consumed <= length && frameLength >= 0 && static_cast<u32>(frameLength) <= capacity);
        require(vsock_slip_rx_getDataSize(&rx) <= capacity);
        position += consumed;
        if (state == VSOCK_SLIP_STATE_COMPLETE) {
            std::vector<u8> frame(capacity);
            const s32 n = vsock_slip_rx_getData(&rx, frame.data(), capacity);
            // A completed frame of length 0 may be reported as no frame. Any other length must
            // match what was announced.
            require(n == frameLength || (n == VSOCK_SLIP_E_NOFRAME && frameLength == 0));
            if (n > 0) {
                const s32 data =
                    vsock_slip_decode(frame.data(), static_cast<u32>(n), frame.data(), static_cast<u32>(n));
                // Decoding in place can shrink the data but never grow it.
                require(data >= 0 && data <= n);
            }
        } else if (consumed == 0) {
            // Without progress or a completed frame, the same call would repeat for ever. After a
            // completed frame the loop goes on even if nothing was consumed.
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const u8 shape = data[0];
    const u8* in = data + 1;
    const u32 length = static_cast<u32>(size - 1);
    // The shape byte gives a chunk and a room of 1 to 16 and, below, a capacity of 1 to 64. For
    // example, 0x5A gives chunk 11, room 6 and capacity 23.
    const u32 chunk = 1 + (shape & 0x0F);
    const u32 room = 1 + (shape >> 4);
    runIncremental(in, length, chunk, room);
    // This pass offers the whole input at once with ample room. Adding 1 keeps both sizes above
    // zero when the input is empty.
    runIncremental(in, length, length + 1, length + 1);
    runReceiveBuffer(in, length, chunk, 1 + (shape >> 2));
    // Whole stored-frame decoding of the raw input, in place.
    std::vector<u8> copy(in, in + length);
    const s32 n = vsock_slip_decode(copy.data(), length, copy.data(), length);
    require(n >= 0 && static_cast<u32>(n) <= length);
    return 0;
}
