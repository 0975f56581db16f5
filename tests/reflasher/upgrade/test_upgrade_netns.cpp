// The upgrade engine on its threads against the simulated control-and-monitoring service: the
// version-3 and legacy upgrade controls (compared with the python3 codec's bodies), both devices
// fetching with tftp -m binary from the TFTP worker, the switch not to flash, a failed connect,
// a failure reported with or without a reason (older message formats carry none), and the
// time-outs of silent devices with the SDK clock moved on by the handler's own passes.
#include "ConmonServicePeer.h"
#include "FrameStartTftp/ThreadStartTftp.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "UpgradeEngineKit.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace upgradekit;

const char* const kOldId = "0011223344556601";
const char* const kNewId = "0011223344556602";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string imageBytes(size_t count, int seed)
{
    std::string data(count, '\0');
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return data;
}

// The expected version-3 control: TFTP from 127.0.0.1:9005, no length.
std::string expectedV3(const std::string& file, const std::string& extra = "")
{
    return testsupport::ConmonServicePeer::codecHex(
        "v.upgrade_control_v3_library('reflasher', 0, source=(2, 9005, bytes([127, 0, 0, 1]), 0, '" + file + "')" +
        extra + ")[1]");
}

class UpgradeEngine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rfltest::startWx()); }
    void TearDown() override
    {
        for (size_t i = 0; i < threads_.size(); ++i) {
            if (threads_[i]->IsAlive())
                (void)handlers_[i]->signal_abort();
            threads_[i]->Wait();
        }
        threads_.clear();
        handlers_.clear();
        clock_.reset(); // after the threads that read it
        if (tftp_) {
            tftp_->stop = true;
            EXPECT_TRUE(tftp_->waitFinished(60000));
        }
    }

    std::string device(const char* name, const char* id, const char* version)
    {
        return std::string(name) + "," + id + "," + version + ",keep=" + kept_.path();
    }

    void startService(const std::vector<std::string>& devices)
    {
        std::vector<std::string> args;
        for (const std::string& d : devices) {
            args.push_back("--device");
            args.push_back(d);
        }
        ASSERT_TRUE(service_.start(args));
    }

    // The TFTP worker in update mode (9005) on the served folder, holding abc.ovk and abc_v1.ovk.
    void startTftp()
    {
        ASSERT_TRUE(testsupport::writeFile(served_.file("abc.ovk"), imageBytes(3000, 1)));
        ASSERT_TRUE(testsupport::writeFile(served_.file("abc_v1.ovk"), imageBytes(2000, 2)));
        std::snprintf(env_.m_tftp.root, sizeof(env_.m_tftp.root), "%s", served_.path().c_str());
        // As the upgrade page lists the files it placed and the devices (which fetch from here).
        env_.m_tftpServed.serve({"abc.ovk", "abc_v1.ovk"}, {htonl(INADDR_LOOPBACK)});
        tftp_ = std::make_shared<TftpWorkerLink>();
        auto* worker = new ThreadStartTftp(tftp_, &env_, 1);
        ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
    }

    SteppedHandler* addHandler(const std::string& file)
    {
        handlers_.push_back(makeHandler(&owner_, file, served_.path()));
        return handlers_.back().get();
    }

    // Runs handler i on its thread, slot i.
    void run(size_t i, int logLevel = ZUP_LOGLEVEL_DEBUG)
    {
        threads_.push_back(std::make_unique<ThreadUpgrade>(handlers_[i].get(), wxFileName::DirName(logs_.path()),
                                                           logLevel, static_cast<int>(i)));
        ASSERT_EQ(threads_.back()->Run(), wxTHREAD_NO_ERROR);
    }

    bool ends(size_t i, int timeoutMs = 30000)
    {
        return joinWhenEnded(threads_[i].get(), handlers_[i].get(), timeoutMs);
    }

    // As the page does once no device works any more: devices that reported their update done
    // get that as their final state, then the handler is aborted and its thread joined. False
    // when some device was still working after timeoutMs.
    bool finish(size_t i, int timeoutMs = 30000)
    {
        firmware_upgrade_t* handler = handlers_[i].get();
        const bool settled = testsupport::waitUntil(
            [&] {
                for (const upgrade_device_info_t& r : records(&owner_, handler)) {
                    if (r.status.state != UPGRADE_STATUS_UPDATE_DONE && r.status.state != UPGRADE_STATUS_ERROR)
                        return false;
                }
                return true;
            },
            timeoutMs, 20);
        {
            std::lock_guard<std::mutex> hold(owner_.mutex);
            for (uint32_t d = 0; d < handler->num_devices; ++d) {
                if (handler->devices[d].status.state == UPGRADE_STATUS_UPDATE_DONE)
                    handler->devices[d].final_state = UPGRADE_STATUS_UPDATE_DONE;
            }
        }
        (void)handler->signal_abort();
        threads_[i]->Wait();
        return settled;
    }

    upgrade_device_info_t record(size_t handler, size_t index)
    {
        return records(&owner_, handlers_[handler].get())[index];
    }

    testsupport::TempDir served_;
    testsupport::TempDir kept_;
    testsupport::TempDir logs_;
    testsupport::ConmonServicePeer service_;
    UpgradeEnv env_;
    std::shared_ptr<TftpWorkerLink> tftp_;
    Owner owner_;
    std::vector<std::unique_ptr<SteppedHandler>> handlers_;
    std::vector<std::unique_ptr<ThreadUpgrade>> threads_;
    std::unique_ptr<testsupport::ZupFakeClock> clock_;
};

TEST_F(UpgradeEngine, Version3AndLegacyDevicesFetchTheirFilesWithTftpAndEndUpdateDone)
{
    startService({device("old", kOldId, "0x2FF"), device("new", kNewId, "0x300")});
    startTftp();
    ASSERT_TRUE(addHandler("abc.ovk")->add_device("new", instanceOf(kNewId), 0x300));
    ASSERT_TRUE(addHandler("abc_v1.ovk")->add_device("old", instanceOf(kOldId), 0x2FF));
    run(0);
    run(1);
    ASSERT_TRUE(finish(0)) << service_.log();
    ASSERT_TRUE(finish(1)) << service_.log();

    for (size_t h = 0; h < 2; ++h) {
        const upgrade_device_info_t done = record(h, 0);
        // The abort at the end leaves a device whose final state it reached alone.
        EXPECT_EQ(UPGRADE_STATUS_UPDATE_DONE, done.status.state) << done.name << ": " << done.status.error_text;
        EXPECT_EQ(UPGRADE_OP_DONE, done.status.update_op) << done.name;
    }
    // One upgrade control each, in the form the device's upgrade version takes.
    EXPECT_EQ(std::vector<std::string>{expectedV3("abc.ovk")}, service_.vendorBodiesTo("new"));
    EXPECT_EQ(std::vector<std::string>{testsupport::ConmonServicePeer::codecHex(
                  "v.upgrade_control_library('reflasher', 0, 0x7f000001, 9005, 'abc_v1.ovk')")},
              service_.vendorBodiesTo("old"));
    // Each device fetched its own file whole.
    EXPECT_EQ(readFile(served_.file("abc.ovk")), readFile(kept_.file("new.fetched")));
    EXPECT_EQ(readFile(served_.file("abc_v1.ovk")), readFile(kept_.file("old.fetched")));
    EXPECT_GT(owner_.notifications.load(), 0);
    // Each slot has a log of its own.
    const std::string log0 = readFile(logs_.file("upgrade_thread.log"));
    const std::string log1 = readFile(logs_.file("upgrade_thread_1.log"));
    EXPECT_NE(std::string::npos, log0.find("set_status(new): 2->3")) << log0;
    EXPECT_EQ(std::string::npos, log0.find("(old)")) << log0;
    EXPECT_NE(std::string::npos, log1.find("set_status(old): 2->3")) << log1;
}

TEST_F(UpgradeEngine, NoFlashClearsTheFlashActionAndSendsLegacyDevicesNothing)
{
    startService({device("old", kOldId, "0x2FF"), device("new", kNewId, "0x300")});
    startTftp();
    SteppedHandler* handler = addHandler("abc.ovk");
    handler->no_flash = 1;
    ASSERT_TRUE(handler->add_device("old", instanceOf(kOldId), 0x2FF));
    ASSERT_TRUE(handler->add_device("new", instanceOf(kNewId), 0x300));
    run(0);
    ASSERT_TRUE(finish(0)) << service_.log();

    EXPECT_EQ(UPGRADE_STATUS_UPDATE_DONE, record(0, 1).status.state) << record(0, 1).status.error_text;
    const upgrade_device_info_t old = record(0, 0);
    EXPECT_EQ(UPGRADE_STATUS_ERROR, old.status.state);
    EXPECT_STREQ(UPGRADE_TEXT_NO_FLASH_UNSUPPORTED, old.status.error_text);
    EXPECT_TRUE(service_.vendorBodiesTo("old").empty()) << service_.log();
    EXPECT_EQ(std::string::npos, service_.log().find("\"fetched\": \"" + kept_.file("old.fetched")));

    const std::vector<std::string> sent = service_.vendorBodiesTo("new");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(expectedV3("abc.ovk", ", no_write=True"), sent[0]);
    EXPECT_EQ("0 3", testsupport::ConmonServicePeer::codec("f = v.read_upgrade_control_v3(bytes.fromhex(sys.argv[2]))\n"
                                                           "print(f['actions'] & 2, f['actions_valid'])",
                                                           {sent[0]}));
}

// A client the host's service does not take: nothing would ever move the devices.
class FailedConnect : public UpgradeEngine, public testing::WithParamInterface<const char*> {};

TEST_P(FailedConnect, EveryDeviceFailsAndTheRunEnds)
{
    startService({device("old", kOldId, "0x2FF"), device("new", kNewId, "0x300")});
    ASSERT_TRUE(service_.command(GetParam()));
    SteppedHandler* handler = addHandler("abc.ovk");
    ASSERT_TRUE(handler->add_device("old", instanceOf(kOldId), 0x2FF));
    ASSERT_TRUE(handler->add_device("new", instanceOf(kNewId), 0x300));
    run(0);
    ASSERT_TRUE(ends(0)) << service_.log() << readFile(logs_.file("upgrade_thread.log"));
    for (const upgrade_device_info_t& failed : records(&owner_, handler)) {
        EXPECT_EQ(UPGRADE_STATUS_ERROR, failed.status.state) << failed.name;
        EXPECT_STREQ(UPGRADE_TEXT_CONNECT_FAILED, failed.status.error_text) << failed.name;
    }
    EXPECT_EQ(std::string::npos, service_.log().find("\"vendor\"")) << service_.log();
}

INSTANTIATE_TEST_SUITE_P(Service, FailedConnect, testing::Values("refuse on", "silent on"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param).substr(0, std::string(p.param).find(' '));
                         });

struct FailCase {
    const char* name;
    const char* options; // of the simulated device
    const char* mode;    // its answer to the flash request
    const char* text;    // the record's error text: what the row shows after "Error: "
    int32_t deviceError;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

// A device that reports the flash failed: its reason when its status carries one, else that it
// failed (a status format below 0x0709 has no readable error code).
class FailedUpgrade : public UpgradeEngine, public testing::WithParamInterface<FailCase> {};

TEST_P(FailedUpgrade, SaysItFailed)
{
    const FailCase& c = GetParam();
    startService({device("dev", kNewId, "0x300") + c.options});
    ASSERT_TRUE(service_.command(std::string("upgrade dev ") + c.mode));
    SteppedHandler* handler = addHandler("abc.ovk");
    ASSERT_TRUE(handler->add_device("dev", instanceOf(kNewId), 0x300));
    run(0);
    ASSERT_TRUE(ends(0)) << service_.log();
    const upgrade_device_info_t failed = record(0, 0);
    EXPECT_EQ(UPGRADE_STATUS_ERROR, failed.status.state);
    EXPECT_STREQ(c.text, failed.status.error_text);
    EXPECT_EQ(c.deviceError, failed.status.device_error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedUpgrade,
                         testing::Values(FailCase{"OldFormat", ",upversion=0x0708", "fail 0x200", UPGRADE_TEXT_FAILED,
                                                  0},
                                         FailCase{"NoReasonGiven", "", "fail none", UPGRADE_TEXT_FAILED, 0},
                                         FailCase{"Reason", "", "fail 0x200", "", 0x200}),
                         [](const testing::TestParamInfo<FailCase>& p) { return p.param.name; });

struct SilenceCase {
    const char* name;
    const char* version;
    bool reportsWrite;
    int queries; // upgrade queries expected while silent (about)
};

void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << c.name;
}

// A device that goes silent: a version-3 device flashing is asked for its status every 10 s, any
// device is given up after 300 s without a status ("Timed out").
class SilentDevice : public UpgradeEngine, public testing::WithParamInterface<SilenceCase> {};

TEST_P(SilentDevice, IsQueriedWhileFlashingAndGivenUpAfter300Seconds)
{
    const SilenceCase& c = GetParam();
    startService({device("dev", kNewId, c.version)});
    ASSERT_TRUE(service_.command("upgrade dev ignore"));
    clock_ = std::make_unique<testsupport::ZupFakeClock>();
    SteppedHandler* handler = addHandler("abc.ovk");
    handler->clock = clock_.get();
    ASSERT_TRUE(
        handler->add_device("dev", instanceOf(kNewId), static_cast<uint32_t>(std::stoul(c.version, nullptr, 16))));
    run(0);
    ASSERT_TRUE(service_.waitFor(std::regex("\"file_block\": \"[a-z0-9]+\", \"target\": \"dev\""))) << service_.log();
    if (c.reportsWrite) {
        ASSERT_TRUE(service_.command("status dev 4 10 100"));
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return record(0, 0).status.update_op == UPGRADE_OP_FLASHING; }, 20000, 20));
    }
    ASSERT_TRUE(service_.command("quiet dev on"));
    handler->stepMs = 2000;
    ASSERT_TRUE(ends(0, 60000)) << service_.log();

    const upgrade_device_info_t given = record(0, 0);
    EXPECT_EQ(UPGRADE_STATUS_ERROR, given.status.state);
    EXPECT_STREQ(UPGRADE_TEXT_TIMED_OUT, given.status.error_text);
    if (c.reportsWrite) {
        zup_utime silent = owner_.errorTime;
        zup_utime_sub(&silent, &given.last_status_time);
        EXPECT_GT(silent.tv_sec, 300);
        EXPECT_LE(silent.tv_sec, 304);
    }
    std::vector<std::string> sent = service_.vendorBodiesTo("dev");
    ASSERT_FALSE(sent.empty());
    sent.erase(sent.begin()); // the upgrade control
    const std::string query =
        testsupport::ConmonServicePeer::codecHex("v.upgrade_control_v3_library('reflasher', 0)[1]");
    for (const std::string& body : sent)
        EXPECT_EQ(query, body);
    EXPECT_GE(static_cast<int>(sent.size()), c.queries - 1);
    EXPECT_LE(static_cast<int>(sent.size()), c.queries + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentDevice,
                         testing::Values(SilenceCase{"Version3AfterWrite", "0x300", true, 30},
                                         SilenceCase{"LegacyAfterWrite", "0x2FF", true, 0},
                                         SilenceCase{"Version3NeverReporting", "0x300", false, 0}),
                         [](const testing::TestParamInfo<SilenceCase>& p) { return p.param.name; });

} // namespace
