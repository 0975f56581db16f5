#pragma once
// The upgrade page on the test's network: three QLM devices advertised by a private avahi-daemon
// beyond a veth pair and answering through the simulated control-and-monitoring service (one
// silent to versions queries), a format-2 QLM file chosen, the TFTP worker serving the temporary
// folder on 9005, the finding and the upgrade's time-outs on the settable SDK clock (moved on by
// the page's own handlers, pass by pass, for the time-outs), boxes answered by the modal hook.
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

namespace upgradepagetest {

using findertest::FinderNetwork;
using findertest::SimDevice;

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
        startPage(noFlash);
    }

    // The chosen file, the TFTP worker and the page, on the network started.
    void startPage(bool noFlash = false)
    {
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

    // Finds and starts both devices, the 0x300 one falling silent once its file is written: true
    // once it flashes (false when skipped or failed).
    bool startToASilentFlash()
    {
        startAll(false, "afterwrite=silent");
        if (IsSkipped() || HasFatalFailure())
            return false;
        findAndStart();
        if (HasFatalFailure())
            return false;
        const bool flashing =
            rfltest::pumpUntil([&] { return cell(1, COL_STATUS) == "Updating (1/1): Flashing"; }, 30000);
        EXPECT_TRUE(flashing) << cell(1, COL_STATUS);
        return flashing;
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

} // namespace upgradepagetest
