// The device finder against simulated devices: advertised by a private avahi-daemon beyond a
// veth pair, answering through the simulated control-and-monitoring service. The finder's times
// run on the settable SDK clock.
#include "FinderNetwork.h"
#include "FrameUpgrade/UpgradeFind.h"
#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using findertest::FinderNetwork;
using findertest::SimDevice;

// What the finder reported, with the device set as it was at each report.
struct FinderRun {
    std::mutex mutex;
    std::vector<find_status_detail_t> statuses;
    std::unique_ptr<device_set_s> set = std::make_unique<device_set_s>();
    std::unique_ptr<device_set_s> seen = std::make_unique<device_set_s>();
    tftp_env_t tftp{};
    std::thread thread;

    static void report(void* context, const find_status_detail_t* status)
    {
        auto* run = static_cast<FinderRun*>(context);
        std::lock_guard<std::mutex> lock(run->mutex);
        run->statuses.push_back(*status);
        *run->seen = *run->set;
    }
    void start(uint32_t interfaceIndex, int mode = BROWSE_MODE_UPDATE)
    {
        upgrade_be_find_clear_stop();
        thread = std::thread([this, interfaceIndex, mode] {
            upgrade_be_find_devices(this, report, set.get(), &tftp, mode, interfaceIndex);
        });
    }
    ~FinderRun()
    {
        upgrade_be_find_stop();
        if (thread.joinable())
            thread.join();
    }
    bool finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !statuses.empty() && statuses.back().state == FIND_STATE_FINISHED;
    }
    // A copy of the record named name as last reported; false when there is none.
    bool device(const std::string& name, device_info_s& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint32_t i = 0; i < seen->count; ++i) {
            if (name == seen->devices[i].name) {
                out = seen->devices[i];
                return true;
            }
        }
        return false;
    }
};

const std::vector<SimDevice> kDevices = {
    {"qlm-old", "0011223344556601", "0x2FF", {"code=2", "software=3.3.5"}},
    {"qlm-new", "0011223344556602", "0x300", {"code=2", "software=3.4.0", "lock=1"}},
    {"qlm-mute", "0011223344556603", "0x300", {"code=2", "mute=versions"}},
};

class FinderTest : public FinderNetwork {};

TEST_F(FinderTest, RecordsAnsweringDevicesAndGivesUpOnSilentQueries)
{
    startNetwork(kDevices);
    if (IsSkipped() || HasFatalFailure())
        return;
    testsupport::ZupFakeClock clock;
    FinderRun run;
    run.start(interfaceIndex_);
    device_info_s old{}, fresh{}, mute{};
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return run.device("qlm-old", old) && old.ipv4_address != 0 && old.identity_flags != 0 &&
                   run.device("qlm-new", fresh) && fresh.ipv4_address != 0 && fresh.identity_flags != 0;
        },
        20000, 50))
        << readService();
    EXPECT_STREQ("3.3.5.7", old.version_text);
    EXPECT_EQ(0x3030005u, old.software_version);
    EXPECT_EQ(0x2FF, old.upgrade_version);
    EXPECT_EQ(0, std::memcmp("QLM\0\0\0\0\0", old.model_id, 8));
    EXPECT_STREQ("192.168.1.10", old.ip_text);
    EXPECT_STREQ("Simulated", old.manufacturer_name);
    EXPECT_EQ(0u, old.lock);
    EXPECT_EQ(0x300, fresh.upgrade_version);
    // The host address the upgrade names: the service's first network.
    EXPECT_EQ(inet_addr("127.0.0.1"), run.tftp.host_address);

    // The silent device's versions query: sent at 0, 1, 2 and 5 s (the service answers each with
    // "Timeout" after the reply time-out it carries), then given up after the fourth time-out.
    ASSERT_TRUE(testsupport::waitUntil([&] { return queriesTo("qlm-mute", "0061") == 4; }, 15000, 50)) << readService();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return readService().find("\"status\": 10") != std::string::npos; }, 20000, 50));
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(4, queriesTo("qlm-mute", "0061"));
    EXPECT_EQ(1, queriesTo("qlm-old", "0061"));
    EXPECT_TRUE(run.device("qlm-mute", mute));
    EXPECT_STREQ("", mute.version_text);
    EXPECT_FALSE(run.finished());

    // 40 s after it began listening the find ends by itself, without an error, at its next
    // processing pass (here: one the service's name-changed event brings).
    clock.advanceMs(40000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(run.finished());
    serviceCommand("name otherhost");
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.finished(); }, 20000, 50));
    std::lock_guard<std::mutex> lock(run.mutex);
    EXPECT_STREQ("", run.statuses.back().message);
    EXPECT_EQ(FIND_STATE_LISTENING, run.statuses.front().state);
    // The lock is stored without a report of its own: the page reads it once the find ended.
    run.thread.join();
    for (uint32_t i = 0; i < run.set->count; ++i)
        EXPECT_EQ(std::string(run.set->devices[i].name) == "qlm-new" ? 1 : 0, run.set->devices[i].lock);
}

TEST_F(FinderTest, StopEndsTheFindWithinAPass)
{
    startNetwork({kDevices[0]});
    if (IsSkipped() || HasFatalFailure())
        return;
    FinderRun run;
    run.start(interfaceIndex_);
    device_info_s old{};
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.device("qlm-old", old); }, 20000, 50));
    upgrade_be_find_stop();
    EXPECT_TRUE(testsupport::waitUntil([&] { return run.finished(); }, 5000, 50));
}

TEST_F(FinderTest, ServiceThatNeverAnswersEndsTheFindWithItsError)
{
    startNetwork({kDevices[0]});
    if (IsSkipped() || HasFatalFailure())
        return;
    serviceCommand("silent on");
    FinderRun run;
    run.start(interfaceIndex_);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.finished(); }, 20000, 50));
    std::lock_guard<std::mutex> lock(run.mutex);
    EXPECT_EQ(1u, run.statuses.size());
    EXPECT_EQ(0, std::strncmp("Error connecting client: ", run.statuses.back().message, 25))
        << run.statuses.back().message;
}

TEST(FinderModes, UnknownBrowseModeEndsAtOnce)
{
    FinderRun run;
    run.start(1, 7);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.finished(); }, 20000, 50));
    std::lock_guard<std::mutex> lock(run.mutex);
    EXPECT_STREQ("Error setting max browse sockets: invalid parameter: (0x0003=INVALIDPARAMETER)",
                 run.statuses.back().message);
}

} // namespace
