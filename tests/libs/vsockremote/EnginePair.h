#pragma once
// Two frame engines joined by a socket pair, driven pass by pass from the test thread, on a
// clock the test moves.
#include "vsockremote/vsock_remote_link.h"
#include "vsockremote/vsock_remote_manage.h"

#include "KLIB/oswrap_timer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// The clock behind the engines' timers, moved by the tests.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    static void advanceMs(u32 ms);

private:
    KLIB::MonotonicClockReader previous_;
};

// A link that records what it writes (to check frames against an outside decoder) and that can
// be told to fail or to take nothing.
struct RecordingLink {
    T_VSOCK_REMOTE_FD_LINK socket{-1};
    std::vector<u8> written;
    bool fail = false;
    bool full = false; // act as a socket that would block
};

s32 recordingWrite(void* link, const u8* data, u32 length, u32* written);
s32 recordingRead(void* link, u8* buffer, u32 capacity, u32* got);

template <int N>
s32 testLock(int index, bool take)
{
    static std::mutex locks[VSOCK_REMOTE_LOCK_COUNT];
    if (index < 0 || index >= VSOCK_REMOTE_LOCK_COUNT)
        return static_cast<s32>(0xFACE0001u);
    if (take)
        locks[index].lock();
    else
        locks[index].unlock();
    return 0;
}

class EnginePair {
public:
    // Both engines use `table` (one group); side A locks with testLock<0>, side B with testLock<1>.
    explicit EnginePair(const T_VSOCK_REMOTE_CATTABLE* table, void* userA = nullptr, void* userB = nullptr);
    ~EnginePair();

    T_VSOCK_REMOTE_MANAGE& a() { return *a_; }
    T_VSOCK_REMOTE_MANAGE& b() { return *b_; }
    RecordingLink& linkA() { return linkA_; }
    RecordingLink& linkB() { return linkB_; }

    // Send pass of A, receive and send pass of B, receive pass of A: one round trip.
    void roundTrip();
    // Writes raw bytes onto the link towards B, as if A had sent them.
    void injectTowardsB(const std::vector<u8>& bytes);

    static int freeCommandBuffers(T_VSOCK_REMOTE_MANAGE& manage);

private:
    std::unique_ptr<T_VSOCK_REMOTE_MANAGE> a_;
    std::unique_ptr<T_VSOCK_REMOTE_MANAGE> b_;
    RecordingLink linkA_;
    RecordingLink linkB_;
};

// Builds a framed "VSOK" frame with the given header fields and raw parameter area.
std::vector<u8> framedFrame(u32 lengthField, u32 sequence, const u8 code[4], const std::vector<u8>& area);

} // namespace enginetest
