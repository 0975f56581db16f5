// The routing device set against the python3 routing service stand-in on loopback: request slots
// in rotation, seqnums, reply matching, dropped datagrams and the unix socket of a local service.
#include "DeviceSetHarness.h"

#include "TempDir.h"

#include <algorithm>

namespace {

using devicesettest::CrcpPeer;
using devicesettest::DeviceSet;

TEST_F(DeviceSet, SixteenRequestsFillTheSlotsAndRepliesInReverseCompleteEachItsOwn)
{
    CrcpPeer peer;
    ASSERT_NE(0, peer.port());
    nr_device* device = openAtPort(peer.port());
    std::vector<nr_request_id> ids;
    for (int i = 0; i < 16; ++i) {
        ids.push_back(ping(device));
        ASSERT_NE(ORVIK_NULL_REQUEST_ID, ids.back());
    }
    zup_error_t error = ZUP_ERR_SUCCESS;
    EXPECT_EQ(ORVIK_NULL_REQUEST_ID, ping(device, &error));
    EXPECT_EQ(ZUP_ERR_NOBUFS, error);
    EXPECT_EQ(16u, nr_devices_num_requests_pending(devices_));
    const std::vector<int> seqnums = peer.waitFor(16);
    ASSERT_EQ(16u, seqnums.size());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i, seqnums[i]);
    EXPECT_EQ(16, peer.count()); // the 17th was never sent

    EXPECT_EQ("replied 16", peer.command("reply-reverse", "replied"));
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 16; }));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ids[15 - i], completions_[i].id) << i;
        EXPECT_EQ(0u, completions_[i].result);
        EXPECT_EQ(device, completions_[i].device);
    }
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    // The slot after the last one claimed (the 16th), wrapping to the first.
    EXPECT_EQ(ids[0], ping(device));
}

TEST_F(DeviceSet, SeqnumsWrapFrom65535ToZero)
{
    CrcpPeer peer;
    nr_device* device = openAtPort(peer.port());
    devices_->seqnum = 65535;
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(device));
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(device));
    EXPECT_EQ((std::vector<int>{65535, 0}), peer.waitFor(2));
    peer.command("reply-reverse", "replied");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 2; }));
}

// Datagrams that are not replies to a waiting request, or whose size field does not fit them, are
// dropped; the proper reply then completes the request.
TEST_F(DeviceSet, ShortRequestAndOversizedDatagramsAreDropped)
{
    CrcpPeer peer;
    nr_device* device = openAtPort(peer.port());
    nr_request_id id = ping(device);
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, id);
    ASSERT_EQ((std::vector<int>{0}), peer.waitFor(1));
    // 9 bytes; a request (status 0) with the seqnum; a reply whose size field says 40 of its 12.
    EXPECT_EQ("sent 9", peer.command("raw 271e000a0000000000", "sent"));
    EXPECT_EQ("sent 10", peer.command("raw 271e000a000000000000", "sent"));
    EXPECT_EQ("sent 12", peer.command("raw 271e0028000000000001ffff", "sent"));
    EXPECT_EQ("sent 10", peer.command("raw 271e0009000000000001", "sent"));
    for (int i = 0; i < 5; ++i)
        pass(20);
    EXPECT_TRUE(completions_.empty());
    EXPECT_EQ(1, nr_devices_is_request_active(devices_, id));
    peer.command("reply 0 0001", "replied");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 1; }));
    EXPECT_EQ(id, completions_[0].id);
    for (zup_error_t result : passResults_)
        EXPECT_EQ(ZUP_ERR_SUCCESS, result);
}

TEST_F(DeviceSet, ErrorStatusCompletesWithTheMappedResult)
{
    CrcpPeer peer;
    nr_device* device = openAtPort(peer.port());
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(device));
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(device));
    peer.waitFor(2);
    peer.command("reply 0 0103", "replied");
    peer.command("reply 1 8112", "replied");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 2; }));
    EXPECT_EQ(0x152u, completions_[0].result);
    EXPECT_EQ(0u, completions_[1].result); // a warning is a success
}

// Two devices: the reply goes by seqnum to the request's device, whose handler checks the sender:
// another device's socket answering with the pending seqnum is dropped, the request still pending
// and the state unchanged, and the device's own reply completes it.
TEST_F(DeviceSet, ReplyFromAnotherDevicesSocketIsDroppedByTheDevice)
{
    CrcpPeer peer;
    CrcpPeer other;
    nr_device* first = openAtPort(peer.port());
    nr_device* second = openAtPort(other.port());
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(first));
    ASSERT_EQ((std::vector<int>{0}), peer.waitFor(1));
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(second));
    ASSERT_EQ((std::vector<int>{1}), other.waitFor(1));
    // The second peer answers with the first request's seqnum.
    other.command("raw 271e000a000000000001", "sent");
    EXPECT_FALSE(runUntil([&] { return !completions_.empty(); }, 500));
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(first));
    EXPECT_EQ(2u, nr_devices_num_requests_pending(devices_));
    peer.command("reply 0 0001", "replied");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 1; }));
    EXPECT_EQ(first, completions_[0].device);
    EXPECT_EQ(0u, completions_[0].result);
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(first));
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(second));
}

// A device whose first address is a unix path is reached there only, whatever its other address.
TEST_F(DeviceSet, UnixFirstAddressIsReachedOnlyOnTheUnixSocket)
{
    if (!testsupport::haveProgram("socat") || !testsupport::haveProgram("od"))
        GTEST_SKIP() << "socat and od are needed";
    CrcpPeer peer;
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/crcp";
    // od prints once it has the 10 bytes of a ping; socat ends 10 s after its last datagram, so
    // nothing outlives the test for long when the shell is stopped.
    testsupport::BackgroundProcess socat({"sh", "-c", "socat -T 10 -u UNIX-RECV:" + path + " - | od -An -tx1 -N10"});
    ASSERT_TRUE(runUntil([&] { return access(path.c_str(), F_OK) == 0; }));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_enable_protocol(devices_, NR_DEVICES_PROTOCOL_UNIX));
    zup_sockaddr local{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_sockaddr_init_unix(&local, path.c_str()));
    zup_sockaddr udp{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_sockaddr_init(&udp, AF_INET, "127.0.0.1", peer.port()));
    nr_device* device = openDevice({&local, &udp});
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, ping(device));
    ASSERT_TRUE(socat.waitForOutput("27 1e", 10000));
    std::string printed = socat.readAvailable();
    printed.erase(std::remove(printed.begin(), printed.end(), '\n'), printed.end());
    EXPECT_EQ(" 27 1e 00 0a 00 00 00 00 00 00", printed);
    EXPECT_EQ(0, peer.count());
}

} // namespace
