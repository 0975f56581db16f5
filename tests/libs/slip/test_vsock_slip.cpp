// Whole-frame and incremental coding, and the frame receive buffer.
#include "slip/vsock_slip.h"

#include "SlipBytes.h"
#include "RowNames.h"

#include <gtest/gtest.h>

namespace {

// Encodes into a buffer of the given capacity and returns the frame, or an empty vector when
// refused. The two cannot be confused, because even a frame without data has its start and end
// byte.
Bytes encodeAll(const Bytes& data, u32 capacity)
{
    Bytes out(capacity + 1, 0xEE); // one guard byte beyond the capacity
    const s32 n = vsock_slip_encode(out.data(), capacity, data.data(), static_cast<u32>(data.size()));
    EXPECT_EQ(out[capacity], 0xEE) << "wrote beyond the capacity";
    if (n < 0)
        return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

// The frame includes start and end byte. The name becomes part of the test name, so it must be
// unique and consist of letters, digits and underscores.
struct EncodeCase {
    const char* name;
    Bytes data;
    Bytes frame;
};

void PrintTo(const EncodeCase& row, std::ostream* out)
{
    *out << row.name;
}

class SlipEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SlipEncode, FrameAndSizeAndDecodeBack)
{
    const EncodeCase& c = GetParam();
    // The capacity is exactly the expected frame size, so an encoder that asks for spare room
    // fails here.
    const Bytes frame = encodeAll(c.data, static_cast<u32>(c.frame.size()));
    EXPECT_EQ(toHex(frame), toHex(c.frame));
    // One byte less never fits.
    Bytes small(c.frame.size());
    EXPECT_EQ(vsock_slip_encode(small.data(), static_cast<u32>(c.frame.size() - 1), c.data.data(),
                                static_cast<u32>(c.data.size())),
              VSOCK_SLIP_E_PARAM);
    // The size function refuses a length of 0, although the encoder accepts empty data, so the
    // empty case is left out.
    if (!c.data.empty()) {
        int size = -1;
        EXPECT_EQ(vsock_slipGetEncodedSize(c.data.data(), static_cast<u32>(c.data.size()), 1, 1, &size), 0);
        EXPECT_EQ(size, static_cast<int>(c.frame.size()));
    }
    // The stored frame lies between start and end byte; decoding in place restores the data.
    Bytes inner(frame.begin() + 1, frame.end() - 1);
    // Source and target are the same buffer. This works because an escape turns two bytes into
    // one, so the write position cannot overtake the read position.
    const s32 n =
        vsock_slip_decode(inner.data(), static_cast<u32>(inner.size()), inner.data(), static_cast<u32>(inner.size()));
    ASSERT_GE(n, 0);
    inner.resize(static_cast<size_t>(n));
    EXPECT_EQ(toHex(inner), toHex(c.data));
}

// C0 starts and C1 ends a frame, DB introduces an escape. Inside the data C0 becomes DB DC, DB
// becomes DB DD and C1 becomes DB DE, so three special bytes grow to six and the frame to eight.
// DC, DD and DE have a meaning only after DB and pass unchanged on their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlipEncode,
    ::testing::Values(EncodeCase{"empty", {}, {0xC0, 0xC1}},
                      EncodeCase{"plain", {0x41, 0x42}, {0xC0, 0x41, 0x42, 0xC1}},
                      EncodeCase{
                          "all_three_specials", {0xC0, 0xDB, 0xC1}, {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDE, 0xC1}},
                      EncodeCase{"escape_codes_alone_stay", {0xDC, 0xDD, 0xDE}, {0xC0, 0xDC, 0xDD, 0xDE, 0xC1}},
                      EncodeCase{"rfc1055_end_byte_is_data", {0xC0, 0x00, 0xFF}, {0xC0, 0xDB, 0xDC, 0x00, 0xFF, 0xC1}}),
    [](const ::testing::TestParamInfo<EncodeCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(SlipEncode, CapacityOfLengthPlusTwoFailsOnceAByteNeedsEscaping)
{
    const Bytes plain{1, 2, 3};
    // Three plain bytes plus start and end make five. With DB among them the frame needs six, so
    // length plus two is not a sufficient capacity for arbitrary data; the worst case is twice the
    // length plus two.
    EXPECT_EQ(encodeAll(plain, 5).size(), 5u);
    const Bytes special{1, 0xDB, 3};
    Bytes out(6, 0xEE);
    EXPECT_EQ(vsock_slip_encode(out.data(), 5, special.data(), 3), VSOCK_SLIP_E_PARAM);
    // The fill value is still everywhere, so the room is checked before the first byte is written
    // and a refused call leaves no half frame.
    EXPECT_EQ(out, Bytes(6, 0xEE)) << "nothing is written when the frame does not fit";
    EXPECT_EQ(vsock_slip_encode(nullptr, 10, special.data(), 3), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(vsock_slip_encode(out.data(), 6, nullptr, 3), VSOCK_SLIP_E_PARAM);
}

TEST(SlipEncodedSize, FlagsAndRefusals)
{
    const Bytes data{0xC1, 7};
    int size = -1;
    // C1 counts as two bytes and 7 as one, which gives 3. The two flags add the start and the end
    // byte, one each.
    EXPECT_EQ(vsock_slipGetEncodedSize(data.data(), 2, 0, 0, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(vsock_slipGetEncodedSize(data.data(), 2, 1, 0, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(vsock_slipGetEncodedSize(data.data(), 2, 0, 1, &size), 0);
    EXPECT_EQ(size, 4);
    // The refused rows are a length of 0, each flag with a value other than 0 or 1, and a null
    // data pointer.
    for (const auto& bad :
         {std::make_tuple(data.data(), 0u, 1, 1), std::make_tuple(data.data(), 2u, 2, 1),
          std::make_tuple(data.data(), 2u, 1, 2), std::make_tuple(static_cast<const u8*>(nullptr), 2u, 1, 1)}) {
        // Set anew for each row so that the 0 afterwards proves the refusal cleared it.
        size = 99;
        EXPECT_EQ(vsock_slipGetEncodedSize(std::get<0>(bad), std::get<1>(bad), static_cast<u8>(std::get<2>(bad)),
                                           static_cast<u8>(std::get<3>(bad)), &size),
                  VSOCK_SLIP_E_PARAM);
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(vsock_slipGetEncodedSize(data.data(), 2, 1, 1, nullptr), VSOCK_SLIP_E_PARAM);
}

TEST(SlipEncoderInput, PiecewiseOutputEqualsTheWholeFrame)
{
    const Bytes data{0x10, 0xC0, 0x20, 0xDB, 0xC1, 0x30};
    const Bytes whole = encodeAll(data, 64);
    // The whole frame has 11 bytes: six data bytes, three more for escapes, and start and end.
    // Each capacity from 2 up to that must give the same bytes when the pieces are joined.
    for (u32 capacity = 2; capacity <= whole.size(); ++capacity) { // an escape needs two
        Bytes joined;
        size_t taken = 0;
        bool first = true;
        bool ended = false;
        // With capacity 2 the calls give C0 10, DB DC, then 20 alone because the next escape needs
        // two bytes, then DB DD, DB DE and 30 C1. The round limit keeps an encoder that makes no
        // progress from looping forever.
        for (int round = 0; round < 64 && !ended; ++round) {
            Bytes out(capacity + 1, 0xEE);
            int consumed = -1;
            const s32 n = vsock_slip_encoder_input(out.data(), capacity, &consumed, data.data() + taken,
                                                   static_cast<u32>(data.size() - taken), first, true);
            ASSERT_GE(n, 0);
            ASSERT_EQ(out[capacity], 0xEE);
            joined.insert(joined.end(), out.begin(), out.begin() + n);
            // The start flag belongs to the first call alone; repeating it would put another start
            // byte into the middle of the frame. The flag for the end stays set, and the encoder
            // adds the end byte once the input is used up and there is room.
            first = false;
            // In the last call of the capacity 2 run, five bytes are already taken and two are
            // reported: the final data byte and the end byte. The sum of 7 for six data bytes is
            // the sign that the frame is complete.
            if (taken + static_cast<size_t>(consumed) > data.size()) {
                ended = true; // the end byte counts one beyond the input
                EXPECT_EQ(taken + static_cast<size_t>(consumed), data.size() + 1);
            } else {
                taken += static_cast<size_t>(consumed);
            }
        }
        ASSERT_TRUE(ended) << "capacity " << capacity;
        EXPECT_EQ(toHex(joined), toHex(whole)) << "capacity " << capacity;
    }
}

TEST(SlipEncoderInput, AnEscapeIsNeverSplitAndRefusalsClearConsumed)
{
    const Bytes data{0xC0};
    Bytes out(2);
    int consumed = -1;
    // The output position after the start byte stays empty instead of taking DB alone, so a piece
    // never ends between the two halves of an escape. The caller gets fewer bytes than the
    // capacity and has to go by the return value.
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 2, &consumed, data.data(), 1, true, true), 1);
    EXPECT_EQ(consumed, 0) << "only the start byte fits beside a two-byte escape";
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 2, &consumed, data.data(), 1, false, true), 2);
    EXPECT_EQ(consumed, 1) << "the escape fits, the end byte does not";
    // With all data used, null input of length 0 is valid as long as the end byte is still to be
    // written, and then one byte of room is enough.
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 1, &consumed, nullptr, 0, false, true), 1);
    EXPECT_EQ(out[0], VSOCK_SLIP_END);
    EXPECT_EQ(consumed, 1);

    consumed = 7;
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 0, &consumed, data.data(), 1, true, true), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(consumed, 0);
    consumed = 7;
    // No input, no start and no end leaves nothing to write, which is refused instead of returning
    // 0.
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 2, &consumed, data.data(), 0, false, false), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(vsock_slip_encoder_input(nullptr, 2, &consumed, data.data(), 1, true, true), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(vsock_slip_encoder_input(out.data(), 2, nullptr, data.data(), 1, true, true), VSOCK_SLIP_E_PARAM);
}

TEST(SlipDecode, MalformedEscapesNeitherOverrunNorStop)
{
    struct Case {
        Bytes stored;
        Bytes data;
    };
    const Case cases[] = {
        {{0x41, 0xDB}, {0x41}},             // dangling escape at the end is dropped
        {{0xDB, 0x41, 0x42}, {0x41, 0x42}}, // an unknown code stands for itself
        {{0xDB, 0xDB, 0xDD}, {0xDB, 0xDD}},
        {{}, {}},
    };
    // Bad escapes do not make the decoder fail. In the third row the second DB is an unknown code
    // and stands for itself, so the DD after it is plain data and not the second half of an
    // escape.
    for (const Case& c : cases) {
        // The stored bytes sit in an exactly sized buffer so that ASan sees any overread.
        std::vector<u8> stored(c.stored);
        // The extra byte keeps the output buffer from being empty in the row without stored bytes.
        Bytes out(c.stored.size() + 1);
        const s32 n =
            vsock_slip_decode(out.data(), static_cast<u32>(out.size()), stored.data(), static_cast<u32>(stored.size()));
        ASSERT_GE(n, 0);
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(toHex(out), toHex(c.data)) << toHex(c.stored);
    }
    Bytes out(1);
    const Bytes three{1, 2, 3};
    // A full output is no error: the result is the number of bytes written, so a caller cannot
    // tell from it alone that input was left over.
    EXPECT_EQ(vsock_slip_decode(out.data(), 1, three.data(), 3), 1) << "stops at the capacity";
    EXPECT_EQ(vsock_slip_decode(nullptr, 1, three.data(), 3), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(vsock_slip_decode(nullptr, 0, nullptr, 0), 0) << "an empty frame needs no buffers";
}

// One call of the incremental decoder with its state before and after. The states are 0 waiting
// for a start byte, 1 inside a frame, 2 frame completed and 3 inside a frame with the escape byte
// read but not its code.
struct DecoderStep {
    Bytes input;
    int stateIn;
    u32 capacity;
    Bytes written;
    int consumed;
    int stateOut;
};

void PrintTo(const DecoderStep& row, std::ostream* out)
{
    *out << testsupport::rowList(row.input) << " state " << row.stateIn << " room " << row.capacity;
}

class SlipDecoderInput : public ::testing::TestWithParam<DecoderStep> {};

TEST_P(SlipDecoderInput, OneCall)
{
    const DecoderStep& s = GetParam();
    // As in the encoder tests, one byte beyond the capacity guards against writing too far.
    Bytes out(s.capacity + 1, 0xEE);
    int consumed = -1;
    int state = s.stateIn;
    const s32 n = vsock_slip_decoder_input(out.data(), s.capacity, &consumed, s.input.data(),
                                           static_cast<u32>(s.input.size()), &state);
    ASSERT_GE(n, 0);
    EXPECT_EQ(out[s.capacity], 0xEE);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(toHex(out), toHex(s.written));
    EXPECT_EQ(consumed, s.consumed);
    EXPECT_EQ(state, s.stateOut);
}

// In the first row 01 and C1 are skipped, C0 opens the frame, 41 is written and C1 closes it: five
// bytes used, and 42 is left for the next call. A caller has to loop on the consumed count. The
// escape rows carry state 3 from one call to the next, where DC alone then means C0.
INSTANTIATE_TEST_SUITE_P(
    Steps, SlipDecoderInput,
    ::testing::Values(
        // bytes before the start byte are skipped; the end byte is consumed and ends the call
        DecoderStep{{0x01, 0xC1, 0xC0, 0x41, 0xC1, 0x42}, 0, 8, {0x41}, 5, 2},
        // a completed state on entry counts as waiting
        DecoderStep{{0x41, 0xC0, 0x42}, 2, 8, {0x42}, 3, 1},
        // a start byte inside a frame abandons it and is left for the next call
        DecoderStep{{0x41, 0xC0, 0x42}, 1, 8, {0x41}, 1, 0},
        // escapes in either call
        DecoderStep{{0xDB, 0xDE, 0xDB}, 1, 8, {0xC1}, 3, 3}, DecoderStep{{0xDC, 0xC1}, 3, 8, {0xC0}, 2, 2},
        // an invalid escape abandons the frame without consuming the byte
        DecoderStep{{0x41, 0xDB, 0x42}, 1, 8, {0x41}, 2, 0},
        // full output: returns the capacity before the next byte ...
        DecoderStep{{0x41, 0x42, 0x43}, 1, 2, {0x41, 0x42}, 2, 1}, DecoderStep{{0x41, 0xDB, 0xDC}, 1, 1, {0x41}, 1, 1},
        // ... unless that byte ends the frame
        DecoderStep{{0x41, 0x42, 0xC1}, 1, 2, {0x41, 0x42}, 3, 2}, DecoderStep{{}, 1, 4, {}, 0, 1}));

TEST(SlipDecoderInput, Refusals)
{
    Bytes out(4);
    // A value other than 0 shows that the refusal clears the count, so a caller that adds it up
    // without checking the result does not skip input.
    int consumed = 5;
    int state = 0;
    const Bytes in{0xC0};
    EXPECT_EQ(vsock_slip_decoder_input(nullptr, 4, &consumed, in.data(), 1, &state), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(vsock_slip_decoder_input(out.data(), 4, &consumed, in.data(), 1, nullptr), VSOCK_SLIP_E_PARAM);
    EXPECT_EQ(vsock_slip_decoder_input(out.data(), 4, &consumed, nullptr, 1, &state), VSOCK_SLIP_E_PARAM);
}

// The receive buffer works on four bytes of storage, small enough to reach its limit with short
// input. addData() returns 0 when no frame is open, 1 while one is being received and 2 when a
// complete one is stored.
class SlipRx : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vsock_slip_rx_init(&rx, storage, sizeof storage), 0); }

    s32 add(const Bytes& in, u32* consumed, int* frameLength)
    {
        return vsock_slip_rx_addData(&rx, in.data(), static_cast<u32>(in.size()), consumed, frameLength);
    }

    // The output is as large as the storage, so a stored frame always fits. An empty result here
    // means that the take was refused.
    Bytes take()
    {
        Bytes out(sizeof storage);
        const s32 n = vsock_slip_rx_getData(&rx, out.data(), static_cast<u32>(out.size()));
        if (n < 0)
            return {};
        out.resize(static_cast<size_t>(n));
        return out;
    }

    u8 storage[4];
    T_VSOCK_SLIP_RX rx{};
};

TEST_F(SlipRx, StartByteInsideAFrameRestartsIt)
{
    u32 consumed = 0;
    int length = 0;
    // The inner C0 discards 41 and starts again within the same call, unlike the incremental
    // decoder, which returns at such a byte. The five bytes up to C1 are used and 99 is left to
    // the caller.
    EXPECT_EQ(add({0xC0, 0x41, 0xC0, 0x42, 0xC1, 0x99}, &consumed, &length), 2);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(vsock_slip_rx_getDataSize(&rx), 1u);
    EXPECT_EQ(toHex(take()), "42");
    EXPECT_EQ(vsock_slip_rx_getDataSize(&rx), 0u);
    EXPECT_EQ(vsock_slip_rx_getData(&rx, storage, sizeof storage), VSOCK_SLIP_E_NOFRAME) << "already taken";
}

TEST_F(SlipRx, StoredFrameBlocksFurtherInputUntilTaken)
{
    u32 consumed = 0;
    int length = 0;
    ASSERT_EQ(add({0xC0, 0x41, 0xC1}, &consumed, &length), 2);
    // The second frame is not touched: nothing is consumed, and the result and length describe the
    // frame already stored. The caller must take that one and then offer the same bytes again, or
    // the new frame is lost.
    EXPECT_EQ(add({0xC0, 0x42, 0xC1}, &consumed, &length), 2);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(toHex(take()), "41");
    // 42 lies outside a frame and is skipped, C0 opens one and 43 is stored, so all three bytes
    // count as consumed. The length stays 0 until the end byte arrives.
    EXPECT_EQ(add({0x42, 0xC0, 0x43}, &consumed, &length), 1) << "bytes before the next start are ignored";
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(add({0xC1}, &consumed, &length), 2);
    EXPECT_EQ(toHex(take()), "43");
}

TEST_F(SlipRx, FrameLongerThanTheStorageIsDroppedUntilTheNextStart)
{
    u32 consumed = 0;
    int length = 0;
    // Four bytes fill the storage exactly and still make a frame.
    ASSERT_EQ(add({0xC0, 1, 2, 3, 4, 0xC1}, &consumed, &length), 2);
    EXPECT_EQ(toHex(take()), "01020304");
    // C0 and five data bytes are used when the fifth finds the storage full. The call stops there
    // with 0, and the rest of the input has to be offered again.
    EXPECT_EQ(add({0xC0, 1, 2, 3, 4, 5, 6, 0xC1, 0xC0, 7, 0xC1}, &consumed, &length), 0);
    EXPECT_EQ(consumed, 6u) << "the fifth data byte is used up by the drop";
    // The remaining 6 and C1 of the dropped frame are ignored while waiting for a start byte, so
    // its tail is not taken for a frame. The next frame, 07, arrives intact in the same call.
    EXPECT_EQ(add({6, 0xC1, 0xC0, 7, 0xC1}, &consumed, &length), 2);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(toHex(take()), "07");
}

TEST_F(SlipRx, EscapesAreStoredAsReceived)
{
    u32 consumed = 0;
    int length = 0;
    // The escape pair is stored as two bytes, so the storage must be sized for the escaped frame
    // and not for its data. Four bytes hold just two data bytes when both need an escape.
    ASSERT_EQ(add({0xC0, 0xDB, 0xDC, 0xC1}, &consumed, &length), 2);
    Bytes frame = take();
    EXPECT_EQ(toHex(frame), "dbdc");
    // Removing the escapes is a separate step after taking the frame, and it can be done in place.
    EXPECT_EQ(vsock_slip_decode(frame.data(), 2, frame.data(), 2), 1);
    EXPECT_EQ(frame[0], 0xC0);
}

TEST_F(SlipRx, TakingNeedsRoom)
{
    u32 consumed = 0;
    int length = 0;
    ASSERT_EQ(add({0xC0, 1, 2, 0xC1}, &consumed, &length), 2);
    u8 small[1];
    // Too little room gives the same code as having no frame, so the code alone does not tell the
    // two apart; vsock_slip_rx_getDataSize() gives the size needed.
    EXPECT_EQ(vsock_slip_rx_getData(&rx, small, 1), VSOCK_SLIP_E_NOFRAME);
    EXPECT_EQ(toHex(take()), "0102") << "a refused take leaves the frame stored";
    EXPECT_EQ(vsock_slip_rx_addData(nullptr, small, 1, &consumed, &length), VSOCK_SLIP_E_PARAM);
}

} // namespace
