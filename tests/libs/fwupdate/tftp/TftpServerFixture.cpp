/*
 * Runs a TFTP server on a temporary folder for one test at a time and records what it reports to
 * its owner. SetUp brings up the layers below, then configures and starts the server; its
 * callbacks append to a list under a mutex, which a test reads, counts or waits on. The free
 * functions build request and ACK datagrams and read the block number from an answer.
 */
#include "TftpServerFixture.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"

#include <chrono>

namespace tftptest {
s32 RecordingOwner::parentCallback(unsigned short childIndex, TFTP::PARENT_CALLBACK_TYPE type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::make_pair(childIndex, static_cast<int>(type)));
    changed_.notify_all();
    return 0;
}

std::vector<std::pair<unsigned short, int>> RecordingOwner::calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int RecordingOwner::count(TFTP::PARENT_CALLBACK_TYPE type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& call : calls_)
        n += call.second == type ? 1 : 0;
    return n;
}

bool RecordingOwner::waitFor(TFTP::PARENT_CALLBACK_TYPE type, int times, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate counts the whole record under the lock, so callbacks that came before the wait
    // count too. On a time-out the result is false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const auto& call : calls_)
            n += call.second == type ? 1 : 0;
        return n >= times;
    });
}

void TftpServerTest::SetUp()
{
    static const bool started = [] {
        // A layer that runs already (another fixture of this program started it) answers
        // OSWRAP_E_STATE and serves all the same.
        (void)oswrap_init();
        // Likewise a socket layer that runs already answers VSOCK_OK.
        (void)vsock_wrappedSocketInitModule();
        return true;
    }();
    ASSERT_TRUE(started);
    ASSERT_EQ(KLIB_OK, static_cast<u32>(hlvdLogger_setPath(folder_.file("AppLog.log").c_str())));
    server_.reset(new TFTPServer());
    ASSERT_NE(server_->taskId(), 0);
    ASSERT_EQ(server_->Configure("127.0.0.1", kServerPort, (folder_.path() + "/").c_str(), &owner_), 0);
    ASSERT_EQ(server_->Start(), 0);
}

void TftpServerTest::TearDown()
{
    server_.reset();
}

std::string TftpServerTest::makeFile(const std::string& name, size_t size)
{
    std::string content(size, '\0');
    // 31 * 512 is a multiple of 256, so i * 31 alone would fill every block of 512 bytes alike.
    // Adding i / 512 sets neighbours apart: byte 0 is 0, byte 512 is 1, so a repeated or skipped
    // block shows.
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 31 + i / 512) & 0xFF);
    EXPECT_TRUE(testsupport::writeFile(folder_.file(name), content));
    return content;
}

std::string readRequest(const std::string& name, const std::string& mode, const std::string& tail)
{
    return std::string("\0\x01", 2) + name + '\0' + mode + '\0' + tail;
}

std::string ack(u16 block)
{
    return std::string("\0\x04", 2) + static_cast<char>(block >> 8) + static_cast<char>(block & 0xFF);
}

int dataBlock(const std::string& packet)
{
    if (packet.size() < 4 || packet[0] != 0 || packet[1] != 3)
        return -1;
    // The casts keep bytes from 0x80 up from turning negative: 0xFF 0xFE gives 65534.
    return (static_cast<u8>(packet[2]) << 8) | static_cast<u8>(packet[3]);
}
} // namespace tftptest
