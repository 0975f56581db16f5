// Status codes of the public Ksdp functions: before the start, around setups and clears, and the
// subscriber records.
#include "KsdpTestKit.h"

#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace ksdptest;

// Registered first, so that it also holds when the whole program runs in one process.
TEST(KsdpBeforeStartup, EverythingAnswersNotReady)
{
    // Only the layers are started here; the service itself is started by the KsdpServiceTest
    // fixture. That is why this is a plain TEST: under the fixture these calls would reach a
    // started service.
    startLayers();
    LineSetup line(true);
    EXPECT_EQ(ksdp_setup(&line.record, 1), KSDP_E_NOT_READY);
    EXPECT_EQ(ksdp_clear(), KSDP_E_NOT_READY);
    EXPECT_EQ(ksdp_subscribe(HostEvents::callback), KSDP_E_NOT_READY);
    // Starts at 7 so that the 0 checked below shows the refused call still writing its result.
    int count = 7;
    EXPECT_EQ(ksdp_getNumOfHost(&count), KSDP_E_NOT_READY);
    EXPECT_EQ(count, 0);
    _KSDP_HOST_INFO host;
    EXPECT_EQ(ksdp_getHostInfo(0, &host), KSDP_E_NOT_READY);
    EXPECT_EQ(ksdp_changeTime(0, 1000, 10), KSDP_E_NOT_READY);
}

namespace {
class KsdpApi : public KsdpServiceTest {};
} // namespace

TEST_F(KsdpApi, SetupRefusesBadArgumentsAndStaysReady)
{
    LineSetup line(true);
    EXPECT_EQ(ksdp_setup(nullptr, 1), KSDP_E_PARAM);
    _T_KSDP_NETWORK_SETUP_PROPERTY three[3] = {line.record, line.record, line.record};
    EXPECT_EQ(ksdp_setup(three, 3), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_setup(three, -1), KSDP_E_PARAM);

    LineSetup tooMuch(true);
    std::vector<u8> big(KSDP_MAX_PAYLOAD + 1, 1);
    tooMuch.record.payload = big.data();
    tooMuch.record.payloadLength = static_cast<u16>(big.size());
    EXPECT_EQ(ksdp_setup(&tooMuch.record, 1), KSDP_E_PARAM);

    LineSetup never(true, kPort, 0);
    EXPECT_EQ(ksdp_setup(&never.record, 1), KSDP_E_PARAM);

    // A passive line needs no interval.
    LineSetup passive(false, kPort, 0);
    // Success here also shows that the refusals above left no setup behind, since a second setup
    // would answer KSDP_E_BUSY.
    EXPECT_EQ(ksdp_setup(&passive.record, 1), KSDP_OK);
}

TEST_F(KsdpApi, SecondSetupIsRefusedUntilACleared)
{
    LineSetup line(true);
    int count = -1;
    EXPECT_EQ(ksdp_clear(), KSDP_E_STATE) << "nothing set up yet";
    ASSERT_EQ(ksdp_setup(&line.record, 1), KSDP_OK);
    EXPECT_EQ(ksdp_setup(&line.record, 1), KSDP_E_BUSY);
    EXPECT_EQ(ksdp_getNumOfHost(&count), KSDP_OK);
    EXPECT_EQ(count, 1) << "no host present counts as one";
    ASSERT_EQ(ksdp_clear(), KSDP_OK);
    EXPECT_EQ(ksdp_getNumOfHost(&count), KSDP_E_NOT_READY);
    // ksdp_clear can return before the task has finished clearing, so a setup right after it may
    // be refused at first; the helper repeats it.
    EXPECT_EQ(setupOnceCleared(&line.record), KSDP_OK);
    EXPECT_EQ(ksdp_setup(&line.record, 0), KSDP_E_BUSY);
}

TEST_F(KsdpApi, CountOfZeroSetsUpNothing)
{
    LineSetup line(true);
    ASSERT_EQ(ksdp_setup(&line.record, 0), KSDP_OK);
    EXPECT_EQ(line.record.localAddress.addr[0], 127);
    EXPECT_EQ(ksdp_changeTime(0, 1000, 10), KSDP_E_STATE);
}

TEST_F(KsdpApi, HostQueriesCheckTheirArguments)
{
    LineSetup line(true);
    ASSERT_EQ(ksdp_setup(&line.record, 1), KSDP_OK);
    _KSDP_HOST_INFO host;
    EXPECT_EQ(ksdp_getNumOfHost(nullptr), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_getHostInfo(0, nullptr), KSDP_E_PARAM);
    // 0x10000 is the first index that no longer fits in 16 bits. Index 0 is refused as well,
    // because no host is present yet.
    EXPECT_EQ(ksdp_getHostInfo(0x10000, &host), KSDP_E_PARAM);
    EXPECT_EQ(ksdp_getHostInfo(0, &host), KSDP_E_PARAM);
}

TEST_F(KsdpApi, SubscriberThatIsNoTaskGetsPresentHostsOnceAndNothingLater)
{
    LineSetup line(true);
    ASSERT_EQ(ksdp_setup(&line.record, 1), KSDP_OK);
    testsupport::UdpPeer first("127.0.0.2");
    ASSERT_TRUE(sendUntilHeard(first, answerPacket()));

    // Static because the subscriber must be a plain function pointer, so the lambda cannot capture
    // a local vector.
    static std::vector<std::string> g_seen;
    g_seen.clear();
    ASSERT_EQ(ksdp_subscribe([](const _KSDP_HOST_INFO* host, unsigned char event) {
                  g_seen.push_back(addressText(host->address) + (event ? " present" : " lost"));
              }),
              KSDP_OK);
    // Checked without waiting: present hosts are reported before ksdp_subscribe returns.
    ASSERT_EQ(g_seen, std::vector<std::string>{"127.0.0.2 present"});

    // The same announced address from another sender is another host: the task's subscriber
    // hears of it, the other one does not.
    testsupport::UdpPeer second("127.0.0.3");
    ASSERT_TRUE(second.sendTo("127.0.0.1", kPort, answerPacket("second")));
    size_t present = 0;
    // Waits at most 150 x 20 ms = 3 s. The count restarts at zero on each pass because events()
    // returns the whole list again.
    for (int wait = 0; wait < 150 && present < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        present = 0;
        for (const HostEvent& e : HostEvents::instance().events())
            present += e.event == KSDP_HOST_PRESENT ? 1 : 0;
    }
    EXPECT_EQ(present, 2u);
    EXPECT_EQ(g_seen.size(), 1u);
}

// Last: it takes every free subscriber record.
TEST_F(KsdpApi, EachTaskSubscribesOnceAndFiveRecordsAreAll)
{
    static const KSDP_SUBSCRIBER quiet = [](const _KSDP_HOST_INFO*, unsigned char) {};
    std::vector<std::unique_ptr<TaskRun>> tasks;
    // The number of free records is read rather than assumed, because the service keeps
    // subscribers for the life of the process. With one of five in use, four tasks are made.
    while (subscribersInUse() < KSDP_MAX_SUBSCRIBERS) {
        const bool last = subscribersInUse() + 1 == KSDP_MAX_SUBSCRIBERS;
        // TaskRun returns when its work is done, so the next loop check already sees the new
        // record. The objects stay in the vector to keep their task ids distinct; a reused id
        // could be answered KSDP_E_BUSY.
        tasks.emplace_back(new TaskRun([last] {
            EXPECT_EQ(ksdp_subscribe(quiet), KSDP_OK);
            // A full table is reported before a second subscription of the same task.
            EXPECT_EQ(ksdp_subscribe(quiet), last ? KSDP_E_NO_RECORD : KSDP_E_BUSY);
        }));
        // Ends the loop if subscriptions stop taking records.
        ASSERT_LE(tasks.size(), KSDP_MAX_SUBSCRIBERS);
    }
    TaskRun sixth([] { EXPECT_EQ(ksdp_subscribe(quiet), KSDP_E_NO_RECORD); });
}
