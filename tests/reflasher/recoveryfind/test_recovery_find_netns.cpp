// The recovery finder on the BOOTP ports with python3 failsafe devices in a peer namespace: a
// device broadcasting on 6700 is listed with 6700 and 6800, the host's own MAC is not, nor a
// device of another interface, nor a datagram that is no whole request; the repeats of a listed
// device report nothing; a busy port 67 is
// reported and 6700 still listens; a scan started right after a stopped one waits for it and
// then listens.
#include "HeldPort.h"
#include "PrivateNetwork.h"
#include "RecoveryFind/recovery_find.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "env/zup_interface_list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One finder run on a thread of its own, with what it reported.
class FinderRun {
public:
    FinderRun(device_set_s* table, uint32_t interfaceIndex)
    {
        // The client is complete before the thread starts, because the finder's thread reads it.
        // It carries this run's address, from which the static callbacks get back to the object,
        // and the address of stop_, so the run must stay in place until the thread is joined.
        client_ = recovery_find_client{this, onStatus, onUpdated, &stop_};
        // The thread starts in the constructor body, not in the initialiser list: the callbacks
        // use mutex_, changed_ and texts_, which are declared after thread_ and would not be built
        // yet.
        thread_ =
            std::thread([this, table, interfaceIndex] { (void)recovery_find_start(&client_, table, interfaceIndex); });
    }
    // The join has to come before the members go, as the thread still uses them; destroying a
    // joinable std::thread would also end the program.
    ~FinderRun() { end(); }
    FinderRun(const FinderRun&) = delete;
    FinderRun& operator=(const FinderRun&) = delete;

    // Sets the flag without joining, so a test can start a second run while this one is still on
    // its way out.
    void askStop() { stop_ = true; }
    // May be called more than once: the tests call it to read the table at rest and the destructor
    // calls it again, when joinable() is already false. After it returns the finder's thread has
    // finished, so the table can be read without a lock.
    void end()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The count is tested under the lock before the first sleep, so an update that came earlier is
    // not missed. On a timeout the result is that of a last test. More updates than asked for also
    // pass, so a test that needs an exact number reads updates() after end().
    bool waitForUpdates(int count, int boundMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return updates_ >= count; });
    }
    int updates()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }
    // Returns a copy made under the lock, as the finder's thread may still be adding texts.
    std::vector<std::string> statusTexts()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    // Runs on the finder's thread. Kind and text are joined into one string during the call, for
    // example "1 RECOVERY_FIND: ...", so nothing of the detail record is needed after it returns.
    static void onStatus(void* user, const recovery_find_status_detail_t* detail)
    {
        auto* self = static_cast<FinderRun*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->texts_.push_back(std::to_string(detail->kind) + " " + detail->text);
    }
    static void onUpdated(void* user)
    {
        // The lock is released before the notify, so a woken waiter does not run straight into a
        // mutex that is still held.
        auto* self = static_cast<FinderRun*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            ++self->updates_;
        }
        self->changed_.notify_all();
    }

    recovery_find_client client_{};
    // Atomic because the test's thread writes it while the finder's thread may read it through the
    // pointer in client_.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int updates_ = 0;
    std::vector<std::string> texts_;
};

// From the interface list: /sys shows the namespace the test started in.
std::string macOf(const std::string& interfaceName)
{
    zup_interface interface {
    };
    // An unknown interface gives an empty text; the caller checks for 17 characters, so that
    // failure ends the test before a request is sent with no MAC.
    if (zup_interface_get_by_name(&interface, interfaceName.c_str()) != ZUP_ERR_SUCCESS)
        return "";
    const uint8_t* mac = interface.hardware_address;
    // Six pairs of digits, five colons and the closing zero: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

class FinderNetwork : public testing::Test {
protected:
    // The namespace and its first pair are made before the second pair is added, and the index is
    // looked up last, because rfind0 does not exist until then. The finder serves the rfind pair
    // only; the rfother pair is there to send requests it must pass over.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(peer_.create(why)) << why;
        ASSERT_TRUE(peer_.addPair(testsupport::VethPair{"rfother0", "", {"10.79.0.1/24"}, "rfother1", "", {}}, why))
            << why;
        // if_nametoindex gives 0 for a name it does not know, so 0 is no usable index.
        served_ = if_nametoindex("rfind0");
        ASSERT_NE(served_, 0u);
        table_ = std::make_unique<device_set_s>();
    }

    // Waits until the finder listens (a request sent earlier would find no socket).
    static bool waitListening()
    {
        // Polls 500 times at 10 ms, about five seconds in all. The status is one global for all
        // runs, so the caller must make sure that no earlier run is still the one listening.
        for (int i = 0; i < 500; ++i) {
            if (g_recovery_find_status == RECOVERY_FIND_LISTENING)
                return true;
            usleep(10000);
        }
        return false;
    }

    // Sends from the far end of a pair. The ASSERT leaves only this helper, not the test that
    // called it: after a failed send the test goes on and its next wait runs out.
    void request(const std::string& farInterface, const std::string& mac, int serverPort = 6700, int clientPort = 6800,
                 const std::vector<std::string>& more = {})
    {
        std::string why;
        const std::string script = testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py");
        std::vector<std::string> argv = {testsupport::python3(),
                                         script,
                                         "request",
                                         "--interface",
                                         farInterface,
                                         "--mac",
                                         mac,
                                         "--server-port",
                                         std::to_string(serverPort),
                                         "--client-port",
                                         std::to_string(clientPort)};
        // Further options go at the end, for example "--length" "31" for a cut datagram or
        // "--count" "50" for repeats.
        argv.insert(argv.end(), more.begin(), more.end());
        ASSERT_TRUE(peer_.runThere(argv, why)) << why;
    }

    testsupport::PeerNamespace peer_{testsupport::VethPair{"rfind0", "", {"10.77.0.1/24"}, "rfind1", "", {}}};
    uint32_t served_ = 0;
    // The finder writes here through a plain pointer. Each FinderRun is a local of the test body,
    // so it is joined before the fixture frees the table.
    std::unique_ptr<device_set_s> table_;
};

TEST_F(FinderNetwork, FailsafeDeviceIsListedWithItsPortsTheHostMacIsNot)
{
    const std::string hostMac = macOf("rfind0");
    ASSERT_EQ(hostMac.size(), 17u);
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    // The request to be refused goes first and a good one second. The single update then belongs
    // to the good one, and a count of 1 shows that the first left no entry.
    request("rfind1", hostMac);
    request("rfind1", "02:00:00:00:00:01");
    ASSERT_TRUE(run.waitForUpdates(1));
    run.end();
    ASSERT_EQ(table_->count, 1u);
    EXPECT_STREQ(table_->devices[0].mac_text, "02:00:00:00:00:01");
    EXPECT_EQ(table_->devices[0].bootp_rx_port, 6700);
    EXPECT_EQ(table_->devices[0].bootp_tx_port, 6800);
    EXPECT_TRUE(run.statusTexts().empty());
}

TEST_F(FinderNetwork, DatagramThatIsNoWholeRequestIsNoDevice)
{
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    // 31 bytes end inside the address field, which starts at byte 28, so the MAC itself is not
    // whole.
    request("rfind1", "02:02:02:02:02:02", 6700, 6800, {"--length", "31"});
    request("rfind1", "02:00:00:00:00:01");
    ASSERT_TRUE(run.waitForUpdates(1));
    run.end();
    ASSERT_EQ(table_->count, 1u);
    EXPECT_STREQ(table_->devices[0].mac_text, "02:00:00:00:00:01");
}

TEST_F(FinderNetwork, LegacyRequestOfAKnownDeviceMovesItToTheStandardPorts)
{
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    request("rfind1", "02:00:00:00:00:01");
    // The two requests arrive on different ports. Waiting here fixes their order; sent back to
    // back, the one for 67 could be read first and the entry would end on 6700.
    ASSERT_TRUE(run.waitForUpdates(1));
    request("rfind1", "02:00:00:00:00:01", 67, 68);
    ASSERT_TRUE(run.waitForUpdates(2));
    run.end();
    ASSERT_EQ(table_->count, 1u);
    EXPECT_EQ(table_->devices[0].bootp_rx_port, 67);
    EXPECT_EQ(table_->devices[0].bootp_tx_port, 68);
}

// A device that keeps asking is listed once; its repeats change nothing and report nothing.
TEST_F(FinderNetwork, RepeatsOfAListedDeviceReportNothing)
{
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    // The 50 requests of one device bring one update and the second device brings another. The
    // wait accepts two or more, so the exact 2 is checked after the join, when no late update can
    // follow.
    request("rfind1", "02:00:00:00:00:01", 6700, 6800, {"--count", "50"});
    request("rfind1", "02:00:00:00:00:02");
    ASSERT_TRUE(run.waitForUpdates(2));
    run.end();
    EXPECT_EQ(run.updates(), 2);
    EXPECT_EQ(table_->count, 2u);
}

TEST_F(FinderNetwork, DeviceOfAnotherInterfaceIsNotListed)
{
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    // Sent before the good request, so that it has already gone out when the one expected update
    // is seen.
    request("rfother1", "02:00:00:00:00:09");
    request("rfind1", "02:00:00:00:00:01");
    ASSERT_TRUE(run.waitForUpdates(1));
    run.end();
    ASSERT_EQ(table_->count, 1u);
    EXPECT_STREQ(table_->devices[0].mac_text, "02:00:00:00:00:01");
}

TEST_F(FinderNetwork, BusyLegacyPortIsReportedAndTheFailsafePortStillListens)
{
    // Port 67 has to be taken before the finder starts, or its own bind would succeed and no error
    // text would come.
    HeldPort blocker(67);
    ASSERT_TRUE(blocker.held());
    FinderRun run(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    request("rfind1", "02:00:00:00:00:01");
    ASSERT_TRUE(run.waitForUpdates(1));
    run.end();
    EXPECT_EQ(table_->count, 1u);
    const std::vector<std::string> texts = run.statusTexts();
    ASSERT_EQ(texts.size(), 1u);
    // 98 is Linux's EADDRINUSE. The leading 1 is the kind that onStatus puts before the text.
    EXPECT_EQ(texts[0], "1 RECOVERY_FIND: ERROR: Socket init failed(port=67).(err=98,Address already in use)\n");
}

TEST_F(FinderNetwork, ScanRightAfterAStoppedOneWaitsForItAndListens)
{
    auto first = std::make_unique<FinderRun>(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    first->askStop();
    ASSERT_EQ(recovery_find_stop(), 0);
    // Made while the first run may still be ending; that overlap is what the test is about.
    FinderRun second(table_.get(), served_);
    // Joins the first run before the status is polled. Without this, waitListening could return on
    // the LISTENING of the first run and the request could be sent too early.
    first.reset();
    ASSERT_TRUE(waitListening());
    request("rfind1", "02:00:00:00:00:01");
    EXPECT_TRUE(second.waitForUpdates(1));
    second.end();
    EXPECT_TRUE(recovery_find_wait_ended(5000));
    EXPECT_EQ(g_recovery_find_status, RECOVERY_FIND_ENDED);
}

TEST_F(FinderNetwork, StoppedBeforeItsTurnItNeverListens)
{
    auto first = std::make_unique<FinderRun>(table_.get(), served_);
    ASSERT_TRUE(waitListening());
    first->askStop();
    FinderRun second(table_.get(), served_);
    // Each run has a stop flag of its own, so the second is asked to stop here while the first has
    // not yet been joined.
    second.askStop();
    first.reset();
    second.end();
    // Both threads are joined by now, so a bound of 0 ms is enough.
    EXPECT_TRUE(recovery_find_wait_ended(0));
    EXPECT_EQ(g_recovery_find_status, RECOVERY_FIND_ENDED);
}

} // namespace
