/*
 * Records what an engine writes to its link and turns such a recording into frames and text that
 * tests can compare. The write function stores the bytes the link took under a lock, and bytes()
 * hands out a copy taken under the same lock. From there decodedFrames undoes the framing and
 * describeFrames prints header and parameters. In the other direction, requestFrame builds a
 * framed request that a test can put on the link itself.
 */
#include "LinkCapture.h"

#include "HexText.h"

#include "KLIB/kbytes.h"
#include "slip/vsock_slip.h"
#include "vsockremote/vsock_remote_wire.h"

#include <cstdio>

namespace remotetest {

s32 LinkCapture::write(void* link, const u8* data, u32 length, u32* written)
{
    LinkCapture* capture = static_cast<LinkCapture*>(link);
    // Held across the write: bytes written by two threads are recorded in the order they went out.
    std::lock_guard<std::mutex> guard(capture->lock_);
    const s32 status = vsock_remoteFdLinkWrite(&capture->link_, data, length, written);
    capture->written_.insert(capture->written_.end(), data, data + *written);
    return status;
}

// Takes no lock, as it does not touch the recording, so a read that waits cannot hold up a writer.
s32 LinkCapture::read(void* link, u8* buffer, u32 capacity, u32* got)
{
    return vsock_remoteFdLinkRead(&static_cast<LinkCapture*>(link)->link_, buffer, capacity, got);
}

std::vector<u8> LinkCapture::bytes()
{
    std::lock_guard<std::mutex> guard(lock_);
    return written_;
}

std::vector<std::vector<u8>> decodedFrames(const std::vector<u8>& stream)
{
    std::vector<std::vector<u8>> frames;
    std::vector<u8> current;
    // The state lives across calls: a frame of more than 512 bytes arrives in several pieces,
    // which current collects until the decoder reports it complete. A frame still unfinished when
    // the stream ends is left out.
    int state = VSOCK_SLIP_STATE_WAIT_START;
    size_t position = 0;
    while (position < stream.size()) {
        u8 out[512];
        int consumed = 0;
        const s32 n = vsock_slip_decoder_input(out, sizeof out, &consumed, stream.data() + position,
                                               static_cast<u32>(stream.size() - position), &state);
        current.insert(current.end(), out, out + n);
        position += static_cast<size_t>(consumed);
        if (state == VSOCK_SLIP_STATE_COMPLETE) {
            frames.push_back(current);
            current.clear();
        } else if (state == VSOCK_SLIP_STATE_WAIT_START) {
            // Back at waiting for a start without a complete frame, so the bytes collected so far
            // belong to nothing and must not lead the next frame.
            current.clear();
        }
    }
    return frames;
}

std::string describeFrames(const std::vector<u8>& stream)
{
    std::string text;
    for (const auto& frame : decodedFrames(stream)) {
        T_VSOCK_REMOTE_HEADER header;
        T_VSOCK_REMOTE_PARAM params[VSOCK_REMOTE_MAX_PARAMS];
        u32 count = 0;
        // The header is checked before the parameters are listed. A frame that fails either check
        // leaves its mark in the text, and the ones after it are still described.
        if (!vsock_remoteReadHeader(frame.data(), static_cast<u32>(frame.size()), &header) ||
            !vsock_remoteListParams(frame.data(), static_cast<u32>(frame.size()), params, &count)) {
            text += "bad;";
            continue;
        }
        char head[96];
        std::snprintf(head, sizeof head, "seq=%u cat=%02x grp=%u cmd=%u n=%u", header.sequence, header.category,
                      header.group, header.command, header.paramCount);
        text += head;
        for (u32 i = 0; i < count; ++i)
            text += " p=" + testsupport::hexText(std::vector<u8>(params[i].value, params[i].value + params[i].length));
        text += ";";
    }
    return text;
}

// Big-endian, as the protocol carries numbers: 258 becomes 00 00 01 02.
std::vector<u8> number(s32 value)
{
    std::vector<u8> bytes(4);
    KLIB::ByteWriter(bytes.data(), bytes.size()).writeU32BE(static_cast<u32>(value));
    return bytes;
}

std::vector<u8> requestFrame(u32 sequence, u8 category, u8 command, const std::vector<std::vector<u8>>& params)
{
    std::vector<u8> area;
    for (const auto& p : params) {
        // The length field holds the value's true size, without padding. A 5-byte value takes 4 +
        // 5 = 9 bytes, which the resize below fills with zeros to 12, so the next parameter starts
        // on a multiple of 4.
        area.push_back(static_cast<u8>(p.size() >> 8));
        area.push_back(static_cast<u8>(p.size()));
        area.push_back(0);
        area.push_back(1);
        area.insert(area.end(), p.begin(), p.end());
        area.resize((area.size() + 3) & ~size_t{3}, 0);
    }
    std::vector<u8> plain(VSOCK_REMOTE_HEADER_SIZE);
    const T_VSOCK_REMOTE_HEADER header{static_cast<u32>(area.size()), sequence, category, 0, command,
                                       static_cast<u8>(params.size())};
    vsock_remoteWriteHeader(plain.data(), &header);
    plain.insert(plain.end(), area.begin(), area.end());
    std::vector<u8> framed(2 * plain.size() + 2);
    framed.resize(static_cast<size_t>(vsock_slip_encode(framed.data(), static_cast<u32>(framed.size()), plain.data(),
                                                        static_cast<u32>(plain.size()))));
    return framed;
}

} // namespace remotetest
