// The facade between its two threads: the dialog's thread asks for lists and reads the modules in
// a loop while the engine thread reports twenty modules of the simulated control-and-monitoring
// service (8900); twenty flashes served by the facade's TFTP server and ended by the engine while
// the dialog's thread asks for them; a facade destroyed while the service is gone hears
// nothing afterwards; and a module given up on the dialog's thread while it fetches, or flashed
// again right after, beside the simulated conmon manager (8850) that keeps the interface lock.
// Meant for ThreadSanitizer as much as for the plain build.
#include "FacadeOnServices.h"

#include "UdpPeer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using nfutest::kModules;
using nfutest::moduleName;
using nfutest::NfuFacadeGiveUp;
using nfutest::NfuFacadeRace;

TEST_F(NfuFacadeRace, DialogLoopsWhileTheEngineReportsTwentyModules)
{
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::thread dialog([&] {
        auto nextList = std::chrono::steady_clock::now();
        while (!stop.load()) {
            // A list request empties the engine's table too: one every 300 ms leaves the queries
            // time to finish between them.
            if (std::chrono::steady_clock::now() >= nextList) {
                (void)m_facade->reqDeviceList();
                nextList += std::chrono::milliseconds(300);
            }
            for (int i = 1; i <= kModules; ++i) {
                const std::string name = moduleName(i);
                T_VERSION version{};
                (void)m_facade->getDeviceInfo(name.c_str());
                (void)m_facade->getFileVersionIsNewer(m_facade->getDeviceInfo(name.c_str()));
                (void)m_facade->getDeviceVersion(m_facade->getDeviceInfo(name.c_str()), &version,
                                                 VERSIONCAT_ORVIK_SOFTWARE);
                (void)m_facade->getDeviceUpdateState(m_facade->getDeviceInfo(name.c_str()));
            }
            (void)m_facade->getNfuDeviceNum();
            (void)m_facade->getTargetDeviceUpdateState();
            (void)m_facade->getWriteProgress();
            (void)m_facade->getConnectState();
            (void)m_facade->getEtherInterface(0);
            rounds.fetch_add(1);
            usleep(1000);
        }
    });
    // The dialog's list requests empty the engine's table too: detect again until every module
    // was reported twice over.
    bool detected = true;
    (void)testsupport::waitUntil(
        [&] {
            if (added() >= static_cast<size_t>(2 * kModules))
                return true;
            detected = detectAll();
            return !detected;
        },
        60000, 200);
    stop.store(true);
    dialog.join();
    ASSERT_TRUE(detected);
    EXPECT_GE(added(), static_cast<size_t>(2 * kModules));
    EXPECT_GT(rounds.load(), 0);
}

// Flashes asked for on the dialog's thread, the modules' fetches served on the TFTP task (which
// asks the facade's serve list and tells the engine of each block), and the updates ending on the
// engine thread, all at once.
TEST_F(NfuFacadeRace, FlashesAreServedAndEndedAcrossTheThreeThreads)
{
    ASSERT_NO_FATAL_FAILURE(serveTheFile());
    ASSERT_TRUE(detectAll());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (int i = 1; i <= kModules; ++i) {
                if (addressOf(i) != 127)
                    return false;
            }
            return true;
        },
        30000, 50));
    std::thread dialog([&] {
        for (int i = 1; i <= kModules; ++i) {
            (void)m_facade->setTargetDevice(moduleName(i).c_str());
            (void)m_facade->reqStartUpdateTargetDevice();
            (void)m_facade->getCommedSize(0);
        }
    });
    dialog.join();
    const auto finished = [&] {
        for (int i = 1; i <= kModules; ++i) {
            if (m_facade->getDeviceUpdateState(moduleName(i).c_str()) != NfuUpdate_FINISHED)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(testsupport::waitUntil(finished, 90000, 100));
}

TEST_F(NfuFacadeRace, FacadeDestroyedWhileTheServiceIsGoneHearsNothingAfterwards)
{
    ASSERT_TRUE(detectAll());
    const long reported = m_dialog.waitFor("cb 3", 0, 20000);
    ASSERT_GE(reported, 0);
    m_conmon->stop();
    m_conmon.reset();
    // The engine keeps trying to reach the service; a request is still in flight.
    (void)m_facade->reqDeviceList();
    m_facade.reset();
    EXPECT_FALSE(nfa_main_is_running());
    EXPECT_EQ(g_OrvikFirmwareUpdateModule, nullptr);
    const size_t after = m_dialog.count();
    usleep(500000);
    EXPECT_EQ(m_dialog.count(), after);
}

// A TFTP read request of the module firmware file from the module's address; the first answer.
std::string firstAnswer()
{
    testsupport::UdpPeer client("127.0.0.1");
    if (!client.sendTo("127.0.0.1", 1999, std::string("\0\x01v3_valid.ovk\0octet\0", 21))) {
        return "not sent";
    }
    std::string answer;
    return client.receive(10000, &answer) ? answer : "none";
}

const std::string kRefused("\0\x05\0\x02", 4);

// The module takes the flash up ("get file") and the service goes away. When the dialog then
// gives the module up (its own watchdog), that is what happens, at once: the engine clock never
// moves here, so nothing waits for the engine's own 60 s bound. The module's address is refused
// the file, the interface lock is given back, the engine holds the module ready, and no further
// report of that update reaches the dialog, which has failed the module already.
TEST_F(NfuFacadeGiveUp, GivenUpModuleFetchesNothingAndTheLockIsBackAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(flashAModuleThatTakesNothingUp());
    EXPECT_TRUE(lockSeen(1));
    ASSERT_TRUE(m_conmon->write("status mod01 1 0 0\n"));
    ASSERT_GE(m_dialog.waitFor("cb 4 state 1"), 0);
    m_conmon->stop();
    m_conmon.reset();
    // The module may fetch while its flash lasts.
    const std::string served = firstAnswer();
    ASSERT_GE(served.size(), 4u);
    EXPECT_EQ(served.substr(0, 4), std::string("\0\x03\0\x01", 4)) << "the first block";
    const size_t before = m_dialog.count();
    ASSERT_EQ(m_facade->giveUpUpdate("mod01"), 0u);
    EXPECT_EQ(firstAnswer(), kRefused) << "given up";
    EXPECT_TRUE(lockSeen(0));
    ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_device_get("mod01")->state == NFA_DEVICE_STATE_READY; }));
    EXPECT_EQ(m_facade->getDeviceUpdateState("mod01"), NfuUpdate_NONE);
    // The engine's answer went to the facade only; it is in before this pass ends. (The server's
    // reports of the first fetch, left unanswered, may still come.)
    ASSERT_TRUE(nfatest::onEngine([] {}));
    const std::vector<std::string> after = m_dialog.entries();
    for (size_t i = before; i < after.size(); ++i) {
        EXPECT_EQ(after[i].compare(0, 5, "send "), 0) << after[i];
    }
    EXPECT_EQ(firstAnswer(), kRefused) << "still given up";
}

// A module that does not take its flash up is given up and flashed again at once, both asked for
// while the engine is busy, so that the engine answers the give-up only after the new flash was
// asked for. That answer is not the new flash's end: no error reaches the dialog, the module may
// still fetch the file, and the new flash ends on the module's own reports.
TEST_F(NfuFacadeGiveUp, FlashAskedForRightAfterAGiveUpIsJudgedOnItsOwnAnswers)
{
    ASSERT_NO_FATAL_FAILURE(flashAModuleThatTakesNothingUp());
    const size_t before = m_dialog.count();

    // The engine thread waits in one of its passes while both are asked for.
    struct Gate {
        std::promise<void> held;
        std::promise<void> release;
    };
    const auto gate = std::make_shared<Gate>();
    std::future<void> held = gate->held.get_future();
    std::shared_future<void> released = gate->release.get_future().share();
    std::thread engine([gate, released] {
        (void)nfatest::onEngine(
            [gate, released] {
                gate->held.set_value();
                released.wait();
            },
            60000);
    });
    const bool engineHeld = held.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    u32 givenUp = KLIB_E_FAIL;
    NFA_ERR flashed = NFA_ERR_UNKNOWN;
    if (engineHeld) {
        givenUp = m_facade->giveUpUpdate("mod01");
        flashed = m_facade->reqStartUpdateTargetDevice();
    }
    gate->release.set_value();
    engine.join();
    ASSERT_TRUE(engineHeld);
    ASSERT_EQ(givenUp, 0u);
    ASSERT_EQ(flashed, NFA_ERR_NOERR);

    // The engine answers in order: the give-up's answer is in once the new request reached the
    // module.
    ASSERT_FALSE(m_lines->next({"\"file_block\"", "\"target\": \"mod01\""}, 30000).empty());
    const auto errors = [&] {
        std::string found;
        const std::vector<std::string> entries = m_dialog.entries();
        for (size_t i = before; i < entries.size(); ++i) {
            if (entries[i].compare(0, 4, "err ") == 0) {
                found += entries[i] + "; ";
            }
        }
        return found;
    };
    EXPECT_EQ(errors(), "");
    const std::string served = firstAnswer();
    ASSERT_GE(served.size(), 4u);
    EXPECT_EQ(served.substr(0, 4), std::string("\0\x03\0\x01", 4)) << "the new flash may fetch the file";

    ASSERT_TRUE(m_conmon->write("status mod01 1 0 0\n"));
    EXPECT_GE(m_dialog.waitFor("cb 4 state 1", before), 0);
    ASSERT_TRUE(m_conmon->write("status mod01 2 100 100\n"));
    EXPECT_GE(m_dialog.waitFor("cb 4 state 3", before), 0);
    EXPECT_EQ(m_facade->getDeviceUpdateState("mod01"), NfuUpdate_FINISHED);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(firstAnswer(), kRefused) << "served nothing after its end";
}

} // namespace
