/*
 * Joins two frame engines through a Unix stream socket pair and steps them from the test, so that
 * what one writes the other can read without any thread of its own. Each engine gets its own link
 * and its own set of locks. The link functions pass the bytes on to the descriptor link, and the
 * writing one also keeps a copy or fakes a failing or full link. Timers read a process-wide
 * counter that moves when a test advances it.
 */
#include "EnginePair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace enginetest {

namespace {

std::atomic<u64> gNowUs{1000000};

bool manualReader(u64* microseconds)
{
    *microseconds = gNowUs.load();
    return true;
}

} // namespace

// The reader in use before is kept and put back by the destructor, so clocks that overlap must end
// in reverse order.
ManualClock::ManualClock() : previous_(KLIB::SetMonotonicClockReader(manualReader)) {}

ManualClock::~ManualClock()
{
    KLIB::SetMonotonicClockReader(previous_);
}

void ManualClock::advanceMs(u32 ms)
{
    // Widened before the multiplication: 5,000,000 ms would give 5,000,000,000 microseconds, more
    // than 32 bits hold.
    gNowUs += u64{ms} * 1000;
}

s32 recordingWrite(void* link, const u8* data, u32 length, u32* written)
{
    RecordingLink* rec = static_cast<RecordingLink*>(link);
    *written = 0;
    if (rec->fail)
        return static_cast<s32>(0xFACE0003u);
    if (rec->full)
        return 0;
    const s32 status = vsock_remoteFdLinkWrite(&rec->socket, data, length, written);
    // Just the bytes the link took are recorded, so the rest of a partial write is not counted
    // twice when it is sent again.
    rec->written.insert(rec->written.end(), data, data + *written);
    return status;
}

s32 recordingRead(void* link, u8* buffer, u32 capacity, u32* got)
{
    RecordingLink* rec = static_cast<RecordingLink*>(link);
    return vsock_remoteFdLinkRead(&rec->socket, buffer, capacity, got);
}

EnginePair::EnginePair(const T_VSOCK_REMOTE_CATTABLE* table, void* userA, void* userB)
    : a_(new T_VSOCK_REMOTE_MANAGE()), b_(new T_VSOCK_REMOTE_MANAGE())
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
        linkA_.socket.fd = fds[0];
        linkB_.socket.fd = fds[1];
    }
    // Each testLock<N> has its own static mutexes, so the engines never wait for each other's
    // locks.
    const T_VSOCK_REMOTE_INIT initA{testLock<0>, recordingRead, recordingWrite, &linkA_, userA, table, 1};
    const T_VSOCK_REMOTE_INIT initB{testLock<1>, recordingRead, recordingWrite, &linkB_, userB, table, 1};
    EXPECT_EQ(vsock_remoteManageInitialize(a_.get(), &initA), 0);
    EXPECT_EQ(vsock_remoteManageInitialize(b_.get(), &initB), 0);
}

EnginePair::~EnginePair()
{
    ::close(linkA_.socket.fd);
    ::close(linkB_.socket.fd);
}

void EnginePair::roundTrip()
{
    EXPECT_EQ(vsock_remoteManageProcessTx(a_.get()), 0);
    EXPECT_EQ(vsock_remoteManageProcessRx(b_.get(), true), 0);
    EXPECT_EQ(vsock_remoteManageProcessTx(b_.get()), 0);
    EXPECT_EQ(vsock_remoteManageProcessRx(a_.get(), true), 0);
}

void EnginePair::injectTowardsB(const std::vector<u8>& bytes)
{
    u32 written = 0;
    EXPECT_EQ(vsock_remoteFdLinkWrite(&linkA_.socket, bytes.data(), static_cast<u32>(bytes.size()), &written), 0);
}

int EnginePair::freeCommandBuffers(T_VSOCK_REMOTE_MANAGE& manage)
{
    int count = 0;
    manage.lock(VSOCK_REMOTE_LOCK_FREE_CMD, true);
    for (T_VSOCK_REMOTE_CMD* item = manage.freeCmd.head; item != nullptr; item = item->next)
        ++count;
    manage.lock(VSOCK_REMOTE_LOCK_FREE_CMD, false);
    return count;
}

std::vector<u8> framedFrame(u32 lengthField, u32 sequence, const u8 code[4], const std::vector<u8>& area)
{
    std::vector<u8> plain(VSOCK_REMOTE_HEADER_SIZE);
    const T_VSOCK_REMOTE_HEADER header{lengthField, sequence, code[0], code[1], code[2], code[3]};
    vsock_remoteWriteHeader(plain.data(), &header);
    plain.insert(plain.end(), area.begin(), area.end());
    // In the worst case every byte is escaped into two, with a marker at each end: a bare 16-byte
    // header needs up to 34 bytes.
    std::vector<u8> framed(2 * plain.size() + 2);
    const s32 n =
        vsock_slip_encode(framed.data(), static_cast<u32>(framed.size()), plain.data(), static_cast<u32>(plain.size()));
    framed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return framed;
}

} // namespace enginetest
