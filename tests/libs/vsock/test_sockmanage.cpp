// The socket table's bookkeeping without sockets: the datagram ring and slot reservation.
#include "vsock/vsock_socket.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The codes have their top bit set, so as s32 they are negative. One return value can thus carry
// either a byte count or an error.
const s32 kParam = static_cast<s32>(0xFACE0001u);
const s32 kNoRes = static_cast<s32>(0xFACE0004u);
const s32 kBufSize = static_cast<s32>(0xFACE0007u);
const s32 kNoData = static_cast<s32>(0xFACE0008u);

VSOCK_ENDPOINT endpoint(u16 port, u8 last)
{
    VSOCK_ENDPOINT e{};
    e.port = port;
    e.addr.family = 4;
    e.addr.addr[0] = 127;
    e.addr.addr[3] = last;
    return e;
}

// Byte i is seed + 7i modulo 256: seed 1 gives 1, 8, 15 and so on. Seeds that differ modulo 256
// differ at every position, so data from the wrong entry cannot pass.
std::vector<u8> pattern(size_t length, u8 seed)
{
    std::vector<u8> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<u8>(seed + i * 7);
    return bytes;
}

class VsockUdpRing : public ::testing::Test {
protected:
    std::unique_ptr<T_VSOCK_UDP_RING> ring{new T_VSOCK_UDP_RING()};
};

// A 2048-byte datagram takes 520 words, 8 of header and 512 of data. Three use 1560 of the 2048
// words in the 8 KiB ring. A fourth would need 2080, so it must be refused whole and leave the
// others readable.
TEST_F(VsockUdpRing, ThreeFullDatagramsFitAndTheFourthIsRefused)
{
    const std::vector<u8> data = pattern(2048, 1);
    const VSOCK_ENDPOINT from = endpoint(5000, 2);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), data.data(), 2048, &from)) << i;
    EXPECT_EQ(kNoRes, vsock_rxUdpConditionSetRxPacket(ring.get(), data.data(), 2048, &from));
    // What was queued is intact.
    for (int i = 0; i < 3; ++i) {
        std::vector<u8> out(2048);
        VSOCK_ENDPOINT got{};
        ASSERT_EQ(2048, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 2048, &got));
        EXPECT_EQ(data, out);
        EXPECT_EQ(0, std::memcmp(&from, &got, sizeof(got)));
    }
    EXPECT_EQ(kNoData, vsock_rxUdpConditionGetRxPacket(ring.get(), nullptr, 0, nullptr));
}

// An owner's larger queue takes what is already queued along and then holds more than the ring's
// own 8 KiB, wrapping at its own end.
TEST_F(VsockUdpRing, OwnersLargerQueueKeepsWhatIsQueuedAndHoldsMore)
{
    const VSOCK_ENDPOINT from = endpoint(5000, 2);
    ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), pattern(2048, 0).data(), 2048, &from));
    ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), pattern(2048, 1).data(), 2048, &from));
    std::vector<u8> out(2048);
    // Taking one entry out moves the read position off zero before the storage is exchanged, so
    // the move has to start at the reader. Seeds 1 and 2 stay queued.
    ASSERT_EQ(2048, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 2048, nullptr));
    ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), pattern(2048, 2).data(), 2048, &from));

    std::vector<u32> words(8192);
    // Both refusals must leave the queue as it was, since seeds 1 and 2 are still read below. The
    // ring's own size is 2048 words.
    EXPECT_EQ(kParam, vsock_rxUdpConditionSetStorage(ring.get(), words.data(), 3000)) << "not a power of two";
    EXPECT_EQ(kParam, vsock_rxUdpConditionSetStorage(ring.get(), words.data(), 1024)) << "smaller than the ring";
    ASSERT_EQ(0, vsock_rxUdpConditionSetStorage(ring.get(), words.data(), 8192));
    u8 seed = 3;
    while (vsock_rxUdpConditionSetRxPacket(ring.get(), pattern(2048, seed).data(), 2048, &from) == 0)
        ++seed;
    // Two entries came along from the old storage, so 13 more fit, with seeds 3 to 15, and seed
    // stops at 16, the first one refused.
    EXPECT_EQ(seed, 3 + 13) << "8192 words hold 15 entries of 520 words";
    for (u8 expected = 1; expected < seed; ++expected) {
        ASSERT_EQ(2048, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 2048, nullptr));
        EXPECT_EQ(out, pattern(2048, expected)) << int(expected);
        // Refill behind the reader so that entries wrap at the end of the owner's words.
        if (expected == 5) {
            // The 15 entries filled 7800 words and left 392, too few for another 520. This one
            // fits because five entries have been read, and it has to use words they gave back. It
            // comes out last, behind seed 15.
            ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), pattern(2048, 99).data(), 2048, &from));
        }
    }
    ASSERT_EQ(2048, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 2048, nullptr));
    EXPECT_EQ(out, pattern(2048, 99));
    EXPECT_EQ(kNoData, vsock_rxUdpConditionGetRxPacket(ring.get(), nullptr, 0, nullptr));
}

TEST_F(VsockUdpRing, ShortBufferKeepsTheDatagramQueued)
{
    const std::vector<u8> data = pattern(100, 3);
    const VSOCK_ENDPOINT from = endpoint(1234, 9);
    ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), data.data(), 100, &from));
    std::vector<u8> out(100);
    // One byte too few for the 100 queued. The datagram is neither cut short nor dropped, so a
    // caller can try again with a larger buffer.
    EXPECT_EQ(kBufSize, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 99, nullptr));
    VSOCK_ENDPOINT got{};
    ASSERT_EQ(100, vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 100, &got));
    EXPECT_EQ(data, out);
    EXPECT_EQ(1234, got.port);
}

// Odd lengths walk every entry boundary across the end of the ring; nothing is lost or mixed.
TEST_F(VsockUdpRing, EntriesWrapAroundTheEndIntact)
{
    size_t taken = 0;
    size_t stored = 0;
    std::vector<std::vector<u8>> sent;
    for (int round = 0; round < 400; ++round) {
        const size_t length = 1 + (round * 37) % 1500;
        std::vector<u8> data = pattern(length, static_cast<u8>(round));
        const VSOCK_ENDPOINT from = endpoint(static_cast<u16>(round), static_cast<u8>(round));
        // When the ring is full, the oldest entry is taken out and the same datagram is tried
        // again. Since sent grows after the store, taken is both the number of entries read and
        // the index of the oldest one still queued.
        while (vsock_rxUdpConditionSetRxPacket(ring.get(), data.data(), static_cast<int>(length), &from) == kNoRes) {
            std::vector<u8> out(2048);
            VSOCK_ENDPOINT got{};
            const s32 n = vsock_rxUdpConditionGetRxPacket(ring.get(), out.data(), 2048, &got);
            ASSERT_GT(n, 0);
            out.resize(static_cast<size_t>(n));
            ASSERT_EQ(sent[taken], out) << "entry " << taken;
            ASSERT_EQ(static_cast<u16>(taken), got.port);
            ++taken;
        }
        sent.push_back(data);
        ++stored;
    }
    EXPECT_EQ(stored, sent.size());
    EXPECT_GT(taken, 100u);
}

TEST_F(VsockUdpRing, EmptyDatagramTakesOnlyItsHeader)
{
    const VSOCK_ENDPOINT from = endpoint(1, 1);
    // Null data is allowed with length 0. Both indices count words, so the 8-word header moves
    // each from 0 to 8. The read returns 0 as a length, which differs from the negative no-data
    // status.
    ASSERT_EQ(0, vsock_rxUdpConditionSetRxPacket(ring.get(), nullptr, 0, &from));
    EXPECT_EQ(8, ring->writeIndex);
    EXPECT_EQ(0, vsock_rxUdpConditionGetRxPacket(ring.get(), nullptr, 0, nullptr));
    EXPECT_EQ(8, ring->readIndex);
}

// A table of its own, outside the local sockets.
class VsockSlotTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        slots.reset(new T_VSOCK_SOCKET[VSOCK_SOCKET_COUNT]());
        // The leading 0 leaves the table uninitialised, so a test that wants slots has to call
        // vsock_sockManageInitialize first.
        manager = T_VSOCK_SOCKET_MANAGE{0, VSOCK_SOCKET_COUNT, slots.get(), nullptr, nullptr};
    }
    std::unique_ptr<T_VSOCK_SOCKET[]> slots;
    T_VSOCK_SOCKET_MANAGE manager{};
};

TEST_F(VsockSlotTable, UninitialisedTableRefusesReservations)
{
    // 5 is a marker: the -1 expected below can only have been written by the failing call.
    int index = 5;
    EXPECT_EQ(static_cast<s32>(0xFACE0003u), vsock_sockManageGetFree(&manager, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_sockManageGetFree(nullptr, &index));
}

TEST_F(VsockSlotTable, CreatedFillFromTheBottomAcceptedFromTheTop)
{
    ASSERT_EQ(0, vsock_sockManageInitialize(&manager));
    int index = -1;
    ASSERT_EQ(0, vsock_sockManageGetFree(&manager, &index));
    EXPECT_EQ(0, index);
    ASSERT_EQ(0, vsock_sockManageGetFree(&manager, &index));
    EXPECT_EQ(1, index);
    // Both kinds share one table of 64 slots but search it from opposite ends. An accepted slot
    // gets its state and kind as soon as it is reserved.
    ASSERT_EQ(0, vsock_sockManageGetFreeAccept(&manager, &index));
    EXPECT_EQ(63, index);
    EXPECT_EQ(VSOCK_SLOT_IN_USE, slots[63].state);
    EXPECT_EQ(VSOCK_KIND_TCP_ACCEPTED, slots[63].body.kind);
    ASSERT_EQ(0, vsock_sockManageGetFreeAccept(&manager, &index));
    EXPECT_EQ(62, index);
}

TEST_F(VsockSlotTable, The65thReservationFindsNoSlot)
{
    ASSERT_EQ(0, vsock_sockManageInitialize(&manager));
    int index = -1;
    for (int i = 0; i < VSOCK_SOCKET_COUNT; ++i)
        ASSERT_EQ(0, vsock_sockManageGetFree(&manager, &index));
    EXPECT_EQ(kNoRes, vsock_sockManageGetFree(&manager, &index));
    EXPECT_EQ(-1, index);
    // The 64 created sockets also took the slots at the top, so an accepted connection finds no
    // room either: no part of the table is set aside for it.
    EXPECT_EQ(kNoRes, vsock_sockManageGetFreeAccept(&manager, &index));
}

TEST_F(VsockSlotTable, ActiveAndFreePredicates)
{
    ASSERT_EQ(0, vsock_sockManageInitialize(&manager));
    int index = -1;
    ASSERT_EQ(0, vsock_sockManageGetFree(&manager, &index));
    // A reserved slot is neither active nor free, yet it may be created. After vsock_sock_create
    // it is active and a second create is refused. The predicates answer 0 for yes and an error
    // code for no.
    EXPECT_EQ(static_cast<s32>(0xFACE0002u), vsock_sockManageSocketIsActive(&manager, index));
    EXPECT_EQ(static_cast<s32>(0xFACE0003u), vsock_sock_isFree(&manager, index));
    EXPECT_EQ(0, _sock_isFreeForCreate(&slots[index]));
    EXPECT_EQ(0, vsock_sock_create(&manager, index, 7));
    EXPECT_EQ(0, vsock_sockManageSocketIsActive(&manager, index));
    EXPECT_EQ(static_cast<s32>(0xFACE0003u), _sock_isFreeForCreate(&slots[index]));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_sockManageSocketIsActive(&manager, 64));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_sockManageSocketIsActive(&manager, -1));
    EXPECT_EQ(0, vsock_sock_isFree(&manager, 10));
}

TEST_F(VsockSlotTable, WaitInterestFollowsTheRequestStates)
{
    T_VSOCK_SOCKET slot{};
    u8 flags[3];
    EXPECT_EQ(static_cast<s32>(0xFACE0002u), vsock_socketGetWaitEvent(&slot, flags));
    slot.state = VSOCK_SLOT_IN_USE;
    slot.body.kind = VSOCK_KIND_TCP_CLIENT;
    // With connectState 2, entries 1 and 2 are wanted. With connectState 3 the requests decide
    // instead: receive sets entry 0 and send sets entry 1.
    slot.body.tcp.connectState = 2;
    ASSERT_EQ(0, vsock_socketGetWaitEvent(&slot, flags));
    EXPECT_EQ((std::vector<u8>{0, 1, 1}), std::vector<u8>(flags, flags + 3));
    slot.body.tcp.connectState = 3;
    slot.body.tcp.receive.state = 2;
    slot.body.tcp.send.state = 3;
    ASSERT_EQ(0, vsock_socketGetWaitEvent(&slot, flags));
    EXPECT_EQ((std::vector<u8>{1, 1, 0}), std::vector<u8>(flags, flags + 3));
    // Clearing the body drops the client's request states, so the flags can come only from the
    // accept. The slot's own state lies outside body and stays in use.
    std::memset(&slot.body, 0, sizeof(slot.body));
    slot.body.kind = VSOCK_KIND_TCP_LISTENER;
    slot.body.listener.accept.state = 1;
    ASSERT_EQ(0, vsock_socketGetWaitEvent(&slot, flags));
    EXPECT_EQ((std::vector<u8>{1, 0, 0}), std::vector<u8>(flags, flags + 3));
    std::memset(&slot.body, 0, sizeof(slot.body));
    slot.body.kind = VSOCK_KIND_UDP;
    slot.body.udp.send.state = 2;
    ASSERT_EQ(0, vsock_socketGetWaitEvent(&slot, flags));
    EXPECT_EQ((std::vector<u8>{0, 1, 0}), std::vector<u8>(flags, flags + 3));
}

TEST(VsockRequestTimer, ZeroExpiresAtOnceMinusOneNever)
{
    s32 running = 0;
    T_OSWRAP_TIMER timer{};
    _sock_setTimerMs(&running, &timer, 0);
    // running is 0 for a timeout of 0 as well as for -1, so the check needs the timeout again to
    // tell expired at once from never. Of the three values here, 60000 is the one that starts the
    // timer.
    EXPECT_EQ(0, running);
    EXPECT_TRUE(_sock_chkTimerMs(&running, &timer, 0));
    _sock_setTimerMs(&running, &timer, -1);
    EXPECT_EQ(0, running);
    EXPECT_FALSE(_sock_chkTimerMs(&running, &timer, -1));
    _sock_setTimerMs(&running, &timer, 60000);
    EXPECT_EQ(1, running);
    EXPECT_FALSE(_sock_chkTimerMs(&running, &timer, 60000));
}

} // namespace
