// The upgrade page end to end: three QLM devices advertised by a private avahi-daemon beyond a
// veth pair and answering through the simulated control-and-monitoring service (one silent to
// versions queries), a format-2 QLM file chosen, the TFTP worker serving the temporary folder on
// 9005, the finding and the upgrade's time-outs on the settable SDK clock (moved on by the page's
// own handlers, pass by pass, for the time-outs), boxes answered by the modal hook. The devices
// fetch with tftp-hpa; what they fetched is compared with the source.
#include "FinderNetwork.h"
#include "FrameStartTftp/FrameStartTftp.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "UpgradeEngineKit.h"
#include "WxTestKit.h"
#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <net/if.h>
#include <new>
#include <sstream>
#include <vector>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/stattext.h>

namespace {

using findertest::FinderNetwork;
using findertest::SimDevice;

// "part ID OFFSET SIZE ..." lines of the reader: id and the part's bytes (hex).
std::vector<std::string> v1Parts(const std::string& listing)
{
    std::vector<std::string> parts;
    std::istringstream lines(listing);
    std::string word, id, offset, size, hex;
    while (lines >> word) {
        if (word == "part" && lines >> id >> offset >> size >> hex)
            parts.push_back(id + ":" + hex);
    }
    return parts;
}

// The same from the version-2 source: "part ID 0 ABSOLUTE-OFFSET SIZE" and the file's bytes.
std::vector<std::string> sourceParts(const std::string& listing, const std::string& file)
{
    static const char kHex[] = "0123456789abcdef";
    std::vector<std::string> parts;
    std::istringstream lines(listing);
    std::string word;
    while (lines >> word) {
        std::string id, zero;
        size_t offset = 0, size = 0;
        if (word != "part" || !(lines >> id >> zero >> offset >> size) || offset + size > file.size())
            continue;
        std::string hex;
        for (size_t i = offset; i < offset + size; ++i) {
            hex += kHex[static_cast<unsigned char>(file[i]) >> 4];
            hex += kHex[static_cast<unsigned char>(file[i]) & 0xF];
        }
        parts.push_back(id + ":" + hex);
    }
    return parts;
}

// The page with the host interface of the test's veth pair as the primary interface, whose
// handlers move the test's clock on by a step at each of their passes once given one.
class PageOnTestNetwork : public FrameUpgrade {
public:
    using FrameUpgrade::FrameUpgrade;

    testsupport::ZupFakeClock* clock = nullptr;
    long stepMs = 0; // the step of handlers made from now on

    // The step of the running handler of device, taken only while no request of its client waits
    // for an answer (the other handler, idle, would move the clock on meanwhile). Only while
    // UPGRADING, as allDevicesIn: the page deletes the handlers when it leaves.
    void stepHandlerOfWhenIdle(const std::string& device, long ms)
    {
        for (upgradekit::SteppedHandler* handler : handlers_) {
            for (uint32_t i = 0; i < handler->num_devices; ++i) {
                if (device != handler->devices[i].name)
                    continue;
                handler->whenIdle = true;
                handler->stepMs = ms;
            }
        }
    }

    // True when every device of every handler is in the state (read under the page's lock).
    bool allDevicesIn(upgrade_status state)
    {
        SetUpgradeLock(1);
        bool all = !handlers_.empty();
        for (const upgradekit::SteppedHandler* handler : handlers_) {
            for (uint32_t i = 0; i < handler->num_devices; ++i)
                all = all && handler->devices[i].status.state == state;
        }
        SetUpgradeLock(0);
        return all;
    }

protected:
    bool primaryInterfaceIndex(uint32_t& index) override
    {
        index = if_nametoindex("hvfind0");
        return index != 0;
    }
    firmware_upgrade_conmon_t* newUpgradeHandler() override
    {
        auto* handler = new (std::nothrow) upgradekit::SteppedHandler;
        if (handler != nullptr) {
            handler->clock = clock;
            handler->stepMs = stepMs;
            handlers_.push_back(handler);
        }
        return handler;
    }

private:
    std::vector<upgradekit::SteppedHandler*> handlers_; // owned by the page
};

class UpgradePageShow : public FinderNetwork {
protected:
    void SetUp() override
    {
        // The DNS-SD library reads the system bus address once per process: before the toolkit.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        ASSERT_TRUE(rfltest::startWx());
    }
    void TearDown() override
    {
        if (page_ != nullptr) {
            page_->ToState(FrameUpgrade::READY);
            delete page_;
        }
        if (tftp_ != nullptr) {
            tftp_->StopTftpThread();
            delete tftp_;
        }
    }

    // newOptions: further options of the 0x300 device.
    void startAll(bool noFlash = false, const std::string& newOption = "code=2")
    {
        const std::string keep = "keep=" + keep_.path();
        // The devices fetch over the loopback: that is the address they report, and the only one
        // the TFTP server serves them at.
        const std::string here = "ip=127.0.0.1";
        startNetwork({{"qlm-335", "0011223344556601", "0x2FF", {"code=2", "software=3.3.5", keep, here}},
                      {"qlm-340", "0011223344556602", "0x300", {"code=2", "software=3.4.0", keep, here, newOption}},
                      {"qlm-mute", "0011223344556603", "0x300", {"code=2", "mute=versions"}}});
        if (IsSkipped() || HasFatalFailure())
            return;
        chosen_ = source_.path() + "/abc.ovk";
        const auto made = testsupport::runProcess({testsupport::python3(),
                                                   testsupport::sourcePath("tests/reflasher/upgrade/make_ovk.py"), "v2",
                                                   "2", chosen_});
        ASSERT_EQ(0, made.exitCode) << made.err;
        env_->m_tmpDir = wxFileName::DirName(wxString::FromUTF8(tmp_.path()));
        std::snprintf(env_->m_tftp.root, sizeof(env_->m_tftp.root), "%s", tmp_.path().c_str());
        env_->m_firmwareFile = wxFileName(wxString::FromUTF8(chosen_));
        ASSERT_EQ(ZUP_ERR_SUCCESS, ovk_new(&env_->m_ovk));
        ASSERT_EQ(ZUP_ERR_SUCCESS, ovk_load(env_->m_ovk, chosen_.c_str()));
        env_->m_deviceLabel = "QLM (generic)";
        env_->m_noFlash = noFlash ? 1 : 0;
        tftp_ = new FrameStartTftp(nullptr, &app_, env_.get());
        tftp_->StartTftpThread();
        page_ = new PageOnTestNetwork(nullptr, &app_, env_.get());
        page_->clock = &clock_;
        page_->Show();
    }

    wxGrid* grid() { return rfltest::child<wxGrid>(page_, "devices"); }
    std::string cell(int row, int column) { return grid()->GetCellValue(row, column).utf8_string(); }

    // Finds: the two answering devices listed once the clock has moved 10 s past the last change.
    void findDevices()
    {
        page_->ToState(FrameUpgrade::FINDING);
        ASSERT_TRUE(rfltest::pumpUntil([&] { return queriesTo("qlm-mute", "0061") == 4; }, 20000))
            << boxes_.messages() << readService();
        rfltest::pumpFor(1500);
        EXPECT_EQ(FrameUpgrade::FINDING, page_->state());
        EXPECT_EQ(0, grid()->GetNumberRows());
        clock_.advanceMs(RFL_FIND_QUIET_MS);
        ASSERT_TRUE(rfltest::pumpUntil([&] { return page_->state() == FrameUpgrade::SELECTING; }, 15000));
    }

    void selectAllAndStart()
    {
        rfltest::click(rfltest::child<wxButton>(page_, "select_all"));
        rfltest::click(rfltest::child<wxButton>(page_, "start"));
        ASSERT_EQ(FrameUpgrade::UPGRADING, page_->state()) << boxes_.messages();
    }

    // Finds, selects both devices and starts.
    void findAndStart()
    {
        findDevices();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(2, grid()->GetNumberRows()) << boxes_.messages();
        selectAllAndStart();
    }

    bool finished(int timeoutMs = 60000)
    {
        return rfltest::pumpUntil([&] { return page_->state() != FrameUpgrade::UPGRADING; }, timeoutMs);
    }

    // Upgrade queries (bare version-3 upgrade controls) and upgrade controls sent to a device.
    int upgradeQueriesTo(const std::string& device)
    {
        readService();
        int count = 0;
        for (size_t at = 0; (at = serviceLog_.find("{\"vendor\": \"071f0075", at)) != std::string::npos; ++at) {
            const std::string line = serviceLog_.substr(at, serviceLog_.find('\n', at) - at);
            if (line.find("\"target\": \"" + device + "\"") != std::string::npos &&
                line.find("6162632e6f766b") == std::string::npos)
                ++count;
        }
        return count;
    }

    // The flash action (bit value 2) of the upgrade control (with a file) sent to device, read by
    // the python3 codec: "ACTIONS&2 VALID&2".
    std::string v3Actions(const std::string& device)
    {
        readService();
        for (size_t at = 0; (at = serviceLog_.find("{\"vendor\": \"071f0075", at)) != std::string::npos; ++at) {
            const std::string line = serviceLog_.substr(at, serviceLog_.find('\n', at) - at);
            if (line.find("\"target\": \"" + device + "\"") == std::string::npos ||
                line.find("6162632e6f766b") == std::string::npos)
                continue;
            const size_t begin = line.find(':') + 3;
            const std::string hex = line.substr(begin, line.find('"', begin) - begin);
            const auto run = testsupport::runProcess(
                {testsupport::python3(), "-c",
                 "import sys; sys.path.insert(0, sys.argv[1]); import conmon_vendor_codec as c; "
                 "f = c.read_upgrade_control_v3(bytes.fromhex(sys.argv[2])); print(f['actions'] & 2, "
                 "f['actions_valid'] & 2)",
                 testsupport::sourcePath("tests/peers/conmon"), hex});
            return run.out + run.err;
        }
        return "";
    }

    std::string fetched(const std::string& device)
    {
        std::string content;
        testsupport::readFile(keep_.path() + "/" + device + ".fetched", &content);
        return content;
    }

    testsupport::ZupFakeClock clock_;
    rfltest::RecordingApp app_;
    rfltest::ModalAnswers boxes_;
    std::unique_ptr<UpgradeEnv> env_ = std::make_unique<UpgradeEnv>();
    testsupport::TempDir tmp_;
    testsupport::TempDir source_;
    testsupport::TempDir keep_;
    std::string chosen_;
    FrameStartTftp* tftp_ = nullptr;
    PageOnTestNetwork* page_ = nullptr;
};

TEST_F(UpgradePageShow, FindsListsAndUpgradesBothFormsOfTheFile)
{
    startAll();
    if (IsSkipped() || HasFatalFailure())
        return;
    findDevices();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(2, grid()->GetNumberRows()) << boxes_.messages();
    EXPECT_EQ("qlm-335", cell(0, COL_NAME));
    EXPECT_EQ("qlm-340", cell(1, COL_NAME));
    EXPECT_EQ("Ready", cell(0, COL_STATUS));
    // The silent device's versions query: four times, then nothing more.
    EXPECT_EQ(4, queriesTo("qlm-mute", "0061"));

    selectAllAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page_->state() != FrameUpgrade::UPGRADING; }, 60000))
        << boxes_.messages() << readService();
    EXPECT_EQ(FrameUpgrade::READY, page_->state()) << boxes_.messages();
    EXPECT_EQ("Update Done", cell(0, COL_STATUS));
    EXPECT_EQ("Update Done", cell(1, COL_STATUS));
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(0u, boxes_.seen().back().message.find("2 devices have been upgraded.")) << boxes_.messages();
    EXPECT_EQ("Quit", rfltest::child<wxButton>(page_, "start")->GetLabel());

    // 0x75 to the 0x300 device naming the host, 9005 and abc.ovk; 0x71 naming abc_v1.ovk.
    const std::string& log = readService();
    EXPECT_NE(std::string::npos, log.find("\"file_block\": \"v3\", \"target\": \"qlm-340\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"file_block\": \"legacy\", \"target\": \"qlm-335\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"name\": \"abc.ovk\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"name\": \"abc_v1.ovk\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"port\": 9005")) << log;
    std::string source;
    ASSERT_TRUE(testsupport::readFile(chosen_, &source));
    EXPECT_EQ(source, fetched("qlm-340"));
    // The version-1 rewrite, read by the independent reader, holds the source's parts.
    ASSERT_TRUE(testsupport::writeFile(keep_.path() + "/v1.ovk", fetched("qlm-335")));
    const auto v1 =
        testsupport::runProcess({testsupport::python3(), testsupport::sourcePath("tests/sdk/ovkfile/ovk_gen.py"), "v1",
                                 keep_.path() + "/v1.ovk"});
    const auto v2 = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/sdk/ovkfile/ovk_gen.py"), "v2", chosen_});
    ASSERT_EQ(0, v1.exitCode) << v1.err;
    EXPECT_NE(std::string::npos, v1.out.find("version 1\n")) << v1.out;
    EXPECT_EQ(sourceParts(v2.out, source), v1Parts(v1.out)) << v1.out;
    // Nothing left in the temporary folder.
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(tmp_.path() + "/abc.ovk")));
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(tmp_.path() + "/abc_v1.ovk")));
}

TEST_F(UpgradePageShow, NoFlashClearsTheFlashActionAndRefusesLegacyDevices)
{
    startAll(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    findAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(finished()) << boxes_.messages();
    // Action bit 2 (flash) valid and clear.
    EXPECT_EQ("0 2\n", v3Actions("qlm-340")) << readService();
    EXPECT_EQ("Error: No-flash not supported", cell(0, COL_STATUS));
    EXPECT_EQ(std::string::npos, readService().find("\"file_block\": \"legacy\"")) << serviceLog_;
    EXPECT_EQ("", fetched("qlm-335"));
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
}

// The silent device's time-outs on the clock its handler moves on by 2 s a pass (while no query
// waits for the service's answer, which comes in real time).
TEST_F(UpgradePageShow, DeviceSilentWhileFlashingIsQueriedEveryTenSecondsThenTimedOut)
{
    startAll(false, "afterwrite=silent");
    if (IsSkipped() || HasFatalFailure())
        return;
    findAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return cell(1, COL_STATUS) == "Updating (1/1): Flashing"; }, 30000))
        << cell(1, COL_STATUS);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return cell(0, COL_STATUS) == "Update Done"; }, 30000));
    EXPECT_EQ(0, upgradeQueriesTo("qlm-340"));
    const zup_utime silentFrom = testsupport::ZupFakeClock::now();
    page_->stepHandlerOfWhenIdle("qlm-340", 2000);
    ASSERT_TRUE(finished(90000)) << boxes_.messages() << readService();
    zup_utime silence = testsupport::ZupFakeClock::now();
    zup_utime_sub(&silence, &silentFrom);
    EXPECT_GT(silence.tv_sec, 300);
    EXPECT_LE(silence.tv_sec, 320);
    // One query every 10 s of the 300 s.
    const int queries = upgradeQueriesTo("qlm-340");
    EXPECT_GE(queries, 29) << serviceLog_;
    EXPECT_LE(queries, 31) << serviceLog_;
    EXPECT_EQ("Error: Timed out", cell(1, COL_STATUS));
    EXPECT_EQ("Update Done", cell(0, COL_STATUS));
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(0u, boxes_.seen().back().message.find("1 devices have been upgraded.\n1 devices failed to upgrade."))
        << boxes_.messages();
}

// The service answers nothing after the find: both handlers, moving the clock on by 1 s a pass,
// give their devices up after 10 s. The page is not pumped until both have: a device whose
// handler has not yet given up is still "Not started", which the page does not count as working,
// so it would end the upgrade at the first handler's failure.
TEST_F(UpgradePageShow, ServiceSilentAfterTheFindFailsEveryDevice)
{
    startAll();
    if (IsSkipped() || HasFatalFailure())
        return;
    findDevices();
    if (HasFatalFailure())
        return;
    serviceCommand("silent on");
    page_->stepMs = 1000;
    selectAllAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testsupport::waitUntil([&] { return page_->allDevicesIn(UPGRADE_STATUS_ERROR); }, 60000, 20));
    ASSERT_TRUE(finished(10000)) << boxes_.messages();
    EXPECT_EQ("Error: Failed to connect conmon client", cell(0, COL_STATUS));
    EXPECT_EQ("Error: Failed to connect conmon client", cell(1, COL_STATUS));
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ("All devices failed to upgrade.", boxes_.seen().back().message) << boxes_.messages();
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
}

} // namespace
