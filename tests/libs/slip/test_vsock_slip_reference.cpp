// The framing against an independent python3 reference, on random payloads and random byte
// streams fed in random chunks.
#include "slip/vsock_slip.h"

#include "SlipBytes.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// One script run serves the whole batch: each input becomes one hex line, an empty one a bare line
// break, so answer i belongs to input i. Callers must check the number of lines before indexing. A
// bad exit code is recorded with EXPECT because ASSERT does not compile in a function that returns
// a value.
std::vector<std::string> pythonLines(const char* mode, const std::vector<Bytes>& inputs)
{
    std::string input;
    for (const Bytes& b : inputs)
        input += toHex(b) + "\n";
    const auto result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/slip/slip_reference.py"), mode}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Payloads rich in the three special bytes and their escape codes.
Bytes randomPayload(std::mt19937& rng, size_t maxLength)
{
    static const u8 specials[] = {0xC0, 0xC1, 0xDB, 0xDC, 0xDD, 0xDE};
    Bytes data(std::uniform_int_distribution<size_t>(0, maxLength)(rng));
    for (u8& b : data) {
        const unsigned r = rng();
        // One draw serves three purposes through different bits: r = 768 is divisible by 3 and
        // picks specials[3], 0xDC, while r = 65536 leaves a remainder of 1 and gives the ordinary
        // byte 1.
        b = (r % 3 == 0) ? specials[(r >> 8) % 6] : static_cast<u8>(r >> 16);
    }
    return data;
}

// Feeds `stream` to the incremental decoder in random input chunks with random output room,
// collecting every completed frame as python prints it.
std::string decodeInChunks(const Bytes& stream, std::mt19937& rng)
{
    std::string frames;
    Bytes current;
    int state = VSOCK_SLIP_STATE_WAIT_START;
    size_t position = 0;
    while (position < stream.size()) {
        const size_t chunk = std::min<size_t>(1 + rng() % 17, stream.size() - position);
        size_t offset = 0;
        int idle = 0;
        while (offset < chunk) {
            u8 out[9];
            // 1 to 9 bytes of room, often too little for the chunk, so the loop must resume at the
            // offset the call reported as consumed.
            const u32 room = 1 + rng() % sizeof out;
            int consumed = -1;
            const s32 n = vsock_slip_decoder_input(out, room, &consumed, stream.data() + position + offset,
                                                   static_cast<u32>(chunk - offset), &state);
            EXPECT_GE(n, 0);
            EXPECT_GE(consumed, 0);
            current.insert(current.end(), out, out + n);
            offset += static_cast<size_t>(consumed);
            if (state == VSOCK_SLIP_STATE_COMPLETE) {
                frames += "|" + toHex(current);
                current.clear();
            } else if (state == VSOCK_SLIP_STATE_WAIT_START) {
                current.clear(); // abandoned, or still outside a frame
            }
            // A call that neither reads nor writes is allowed twice in a row; the third ends the
            // walk with a failure, where the loop would otherwise spin for good.
            idle = (consumed == 0 && n == 0) ? idle + 1 : 0;
            if (idle > 2) {
                ADD_FAILURE() << "decoder makes no progress";
                return frames;
            }
        }
        position += chunk;
    }
    return frames;
}

TEST(SlipReference, EncodingAgreesOnRandomPayloads)
{
    std::mt19937 rng(20240611);
    std::vector<Bytes> payloads;
    for (int i = 0; i < 300; ++i)
        payloads.push_back(randomPayload(rng, 90));
    const auto expected = pythonLines("encode", payloads);
    ASSERT_EQ(expected.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        // Room for the worst case, each byte escaped into two plus the two delimiters: a 90-byte
        // payload gets 182 bytes, an empty one 2.
        Bytes out(2 * payloads[i].size() + 2);
        const s32 n = vsock_slip_encode(out.data(), static_cast<u32>(out.size()), payloads[i].data(),
                                        static_cast<u32>(payloads[i].size()));
        ASSERT_GE(n, 0);
        out.resize(static_cast<size_t>(n));
        ASSERT_EQ(toHex(out), expected[i]) << "payload " << toHex(payloads[i]);
    }
}

TEST(SlipReference, IncrementalDecoderAgreesOnRandomStreamsInRandomChunks)
{
    std::mt19937 rng(77);
    std::vector<Bytes> streams;
    for (int i = 0; i < 200; ++i) {
        // Valid frames, garbage between them, and now and then a corrupted frame.
        Bytes stream;
        const int frames = 1 + static_cast<int>(rng() % 6);
        for (int f = 0; f < frames; ++f) {
            // This garbage may hold framing bytes, so which frames come out is for the reference
            // to say.
            Bytes garbage = randomPayload(rng, 6);
            stream.insert(stream.end(), garbage.begin(), garbage.end());
            const Bytes data = randomPayload(rng, 40);
            Bytes frame(2 * data.size() + 2);
            frame.resize(static_cast<size_t>(vsock_slip_encode(frame.data(), static_cast<u32>(frame.size()),
                                                               data.data(), static_cast<u32>(data.size()))));
            // About one frame in four gets one byte overwritten between its first and last, in a
            // 5-byte frame at index 1, 2 or 3. The size check keeps the modulus from being zero
            // for the 2-byte frame of an empty payload.
            if (rng() % 4 == 0 && frame.size() > 2)
                frame[1 + rng() % (frame.size() - 2)] = static_cast<u8>(rng());
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        streams.push_back(stream);
    }
    const auto expected = pythonLines("decode", streams);
    ASSERT_EQ(expected.size(), streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        // rng runs on, so each repeat cuts the same stream differently and must still give the
        // same frames.
        for (int repeat = 0; repeat < 3; ++repeat)
            ASSERT_EQ(decodeInChunks(streams[i], rng), expected[i]) << "stream " << toHex(streams[i]);
    }
}

TEST(SlipReference, ReceiveBufferReassemblesFramesFromRandomChunks)
{
    std::mt19937 rng(5);
    // Payloads of up to 60 bytes encode to at most 2 * 60 + 2 = 122 bytes, so even a fully escaped
    // frame fits.
    u8 storage[128];
    T_VSOCK_SLIP_RX rx{};
    ASSERT_EQ(vsock_slip_rx_init(&rx, storage, sizeof storage), 0);
    std::vector<Bytes> sent;
    Bytes stream;
    for (int i = 0; i < 400; ++i) {
        // Noise between frames never holds a start byte, so every frame must come through.
        Bytes noise = randomPayload(rng, 5);
        for (u8& b : noise)
            if (b == VSOCK_SLIP_START)
                b = 0;
        stream.insert(stream.end(), noise.begin(), noise.end());
        sent.push_back(randomPayload(rng, 60));
        Bytes frame(2 * sent.back().size() + 2);
        frame.resize(static_cast<size_t>(vsock_slip_encode(frame.data(), static_cast<u32>(frame.size()),
                                                           sent.back().data(), static_cast<u32>(sent.back().size()))));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    std::vector<Bytes> received;
    size_t position = 0;
    int emptyFrames = 0;
    while (position < stream.size()) {
        const u32 chunk = static_cast<u32>(std::min<size_t>(1 + rng() % 23, stream.size() - position));
        u32 consumed = 0;
        int length = 0;
        const s32 state = vsock_slip_rx_addData(&rx, stream.data() + position, chunk, &consumed, &length);
        ASSERT_LE(consumed, chunk);
        // Advances by what was taken, not by chunk, so bytes left over after a completed frame are
        // offered again in the next call.
        position += consumed;
        if (state != VSOCK_SLIP_STATE_COMPLETE)
            continue;
        Bytes frame(sizeof storage);
        const s32 n = vsock_slip_rx_getData(&rx, frame.data(), static_cast<u32>(frame.size()));
        // Recording the empty payload keeps received[i] aligned with sent[i].
        if (n == VSOCK_SLIP_E_NOFRAME && length == 0) {
            received.emplace_back(); // an empty frame leaves nothing to take
            ++emptyFrames;
            continue;
        }
        ASSERT_EQ(n, length);
        // The taken frame is still encoded. Decoding overwrites its own input, which works because
        // the result is not longer than the source.
        const s32 data = vsock_slip_decode(frame.data(), static_cast<u32>(n), frame.data(), static_cast<u32>(n));
        frame.resize(static_cast<size_t>(data));
        received.push_back(frame);
    }
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(toHex(received[i]), toHex(sent[i])) << "frame " << i;
    // With lengths 0 to 60, about 400 / 61, or six to seven, empty payloads are expected; with
    // none, the empty-frame branch above would go untried.
    EXPECT_GT(emptyFrames, 0) << "the random payloads should include empty frames";
}

} // namespace
