#pragma once
// The wizard's pages made as the application makes them, removed after each test, with the
// simulated conmon manager answering the network page's client. The pages' end of the program is
// the program's own, which ends the main loop when one runs (rfltest::runMainLoop).
#include "App/ProgramEnd.h"
#include "App/UpgradeWizard.h"
#include "CmmServicePeer.h"
#include "FrameBrowse/FrameBrowse.h"
#include "FrameMain/FrameMain.h"
#include "FrameRecovery/FrameRecovery.h"
#include "FrameSelectFile/FrameSelectFile.h"
#include "FrameSelectNetwork/FrameSelectNetwork.h"
#include "FrameStartTftp/FrameStartTftp.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "Shared/ServedInterface.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "WxTestKit.h"
#include "env/zup_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>

// The wizard and the simulated service, for a fixture of any kind (a member of one whose base
// brings other peers). start() before anything else, end() after the test.
class WizardRig {
public:
    ::testing::AssertionResult start()
    {
        if (!rfltest::startWx())
            return ::testing::AssertionFailure() << "the toolkit did not start";
        if (!service_.ready())
            return ::testing::AssertionFailure() << "the simulated conmon manager did not start";
        if (zup_env_setup(&sdkEnv_) != ZUP_ERR_SUCCESS)
            return ::testing::AssertionFailure() << "no SDK environment";
        env_.m_tmpDir = wxFileName::DirName(tmp_.path());
        return ::testing::AssertionSuccess();
    }

    void end()
    {
        if (wizard_) {
            for (wxFrame* page : pages())
                delete page;
            wizard_.reset();
        }
        if (sdkEnv_ != nullptr) { // start stopped early
            zup_env_release(sdkEnv_);
            sdkEnv_ = nullptr;
        }
    }

    void makePages(bool debug = false)
    {
        env_.m_debug = debug ? 1 : 0;
        wizard_ = std::make_unique<UpgradeWizard>(&env_, "1.2.3", WizardPaths{}, [this] {
            ++exits_;
            endProgram();
        });
        wizard_->createPages(sdkEnv_);
    }

    std::vector<wxFrame*> pages() const
    {
        return {wizard_->startPage(),    wizard_->filePage(),   wizard_->tftpPage(),   wizard_->upgradePage(),
                wizard_->recoveryPage(), wizard_->browsePage(), wizard_->networkPage()};
    }

    // The simulated service's current configuration names the interface as the primary one, and
    // the network page's client has heard it.
    ::testing::AssertionResult serveInterface(const std::string& name, const std::string& mac)
    {
        if (!service_.command(R"(state {"current": [{"name": ")" + name + R"(", "mac": ")" + mac + R"("}]})"))
            return ::testing::AssertionFailure() << "the service took no state";
        const bool heard = rfltest::pumpUntil(
            [&] {
                (void)service_.command("push state");
                char served[64] = {};
                return served_interface_name(env_.m_cmmClient, served, sizeof(served));
            },
            10000);
        if (!heard)
            return ::testing::AssertionFailure() << "the client never heard of " << name;
        return ::testing::AssertionSuccess();
    }

    // The service stops, and while the box that says so is open, what `behindTheBox` does (a
    // page's timer, a worker's report) comes in the box's own loop; then the user closes the box
    // with OK. Runs the program's main loop; success when the program ended, with that box the
    // only one seen.
    ::testing::AssertionResult serviceLostBehind(const std::function<void()>& behindTheBox)
    {
        boxes_.letShow(90000, [&](wxDialog*) {
            wxTheApp->CallAfter([&] {
                behindTheBox();
                // Closed once what that queued has had its turn.
                wxTheApp->CallAfter([&] { boxes_.closeShownLater(wxID_OK); });
            });
        });
        if (!service_.process().write("stop\n"))
            return ::testing::AssertionFailure() << "the service was not stopped";
        if (!rfltest::runMainLoop(120000))
            return ::testing::AssertionFailure() << "the program ran on; " << boxes_.messages();
        const std::vector<rfltest::ModalAnswers::Seen>& seen = boxes_.seen();
        if (seen.size() != 1 || seen[0].message.rfind("Reflasher was unable to connect to the Conmon manager.", 0) != 0)
            return ::testing::AssertionFailure() << "boxes seen:\n" << boxes_.messages();
        if (seen[0].outlived)
            return ::testing::AssertionFailure() << "the box was not closed";
        if (exits_ < 1)
            return ::testing::AssertionFailure() << "no end asked";
        return ::testing::AssertionSuccess();
    }

    // The one page shown, or none.
    wxFrame* shown() const
    {
        wxFrame* visible = nullptr;
        for (wxFrame* page : pages()) {
            if (page->IsShown()) {
                if (visible != nullptr)
                    return nullptr;
                visible = page;
            }
        }
        return visible;
    }

    // Each step first settles the display (see settleDisplay): the page it leaves was shown by the
    // step before and may not have had its map event yet.
    void press(wxFrame* page, const char* button)
    {
        rfltest::settleDisplay();
        rfltest::click(rfltest::child<wxButton>(page, button));
    }
    // What a page's worker or choice does when it moves on.
    void next(wxFrame* page)
    {
        rfltest::settleDisplay();
        wizard_->SetFrameNext(page);
    }

    cmmpeer::CmmServicePeer service_{8850, {}};
    zup_env* sdkEnv_ = nullptr;
    testsupport::TempDir tmp_;
    UpgradeEnv env_;
    std::unique_ptr<UpgradeWizard> wizard_;
    rfltest::ModalAnswers boxes_;
    int exits_ = 0;
};

class WizardFixture : public testing::Test, protected WizardRig {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }
    void TearDown() override { end(); }
};
