// The network page against the simulated conmon manager: the offered interfaces fill the list,
// Next configures the chosen one and takes the lock, Back on the start page gives it back, the
// page's end releases it, and a service that stops ends the program after the error box.
#include "App/UpgradeWizard.h"
#include "CmmServicePeer.h"
#include "FrameMain/FrameMain.h"
#include "FrameSelectNetwork/FrameSelectNetwork.h"
#include "Shared/UpgradeEnv.h"
#include "WxTestKit.h"
#include "cmm/cmm_client.h"
#include "env/zup_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <wx/button.h>
#include <wx/choice.h>

namespace {

const char kTwoInterfaces[] =
    R"(options [{"name": "veth-a", "mac": "02:00:5e:00:00:0a"}, {"name": "veth-b", "mac": "02:00:5e:00:00:0b"}])";

// Each test makes either a lone page with openPage or a whole wizard, and the helpers work with
// both through page(). The service is declared first and so destroyed last, after the wizard and
// the environment that use it.
class NetworkPage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        ASSERT_TRUE(service_.ready());
        ASSERT_EQ(zup_env_setup(&sdkEnv_), ZUP_ERR_SUCCESS);
    }

    void TearDown() override
    {
        // The pages go before the SDK environment they were constructed with. Whichever of wizard_
        // and page_ the test did not make is null, and reset and delete do nothing then.
        wizard_.reset();
        delete page_;
        if (sdkEnv_ != nullptr) // SetUp stopped early
            zup_env_release(sdkEnv_);
    }

    // Returns once the service has received the page's Connect request, so that what a test pushes
    // next has a client to go to. An ASSERT in a helper leaves only the helper; the test itself
    // runs on.
    void openPage()
    {
        page_ = new FrameSelectNetwork(nullptr, &app_, &env_, sdkEnv_);
        page_->Show();
        // All the fragments must be found in one line of the service's report. The comma after the
        // number keeps opcode 1 from also matching a longer number such as 16.
        ASSERT_FALSE(service_.next({"\"recv\"", "\"opcode\": 1,"}).empty()) << "no Connect request";
    }

    void offerTwoInterfaces()
    {
        // The first command gives the service its options and the second sends them out. The page
        // takes them in while events are pumped, hence the wait for two entries.
        ASSERT_TRUE(service_.command(kTwoInterfaces));
        ASSERT_TRUE(service_.command("push options"));
        ASSERT_TRUE(rfltest::pumpUntil([&] { return interfaces()->GetCount() == 2; }));
    }

    wxChoice* interfaces() { return rfltest::child<wxChoice>(page(), "interfaces"); }
    // The wizard's own page has priority when there is a wizard; page_ stays null in such a test.
    wxFrame* page() { return wizard_ ? static_cast<wxFrame*>(wizard_->networkPage()) : page_; }

    cmmpeer::CmmServicePeer service_{8850, {"--name", "conmon_cmm"}};
    zup_env* sdkEnv_ = nullptr;
    UpgradeEnv env_;
    rfltest::RecordingApp app_;
    FrameSelectNetwork* page_ = nullptr;
    std::unique_ptr<UpgradeWizard> wizard_;
};

TEST_F(NetworkPage, OfferedInterfacesFillTheListAndNextLocksTheChosenOne)
{
    openPage();
    offerTwoInterfaces();
    EXPECT_EQ(interfaces()->GetString(0), "veth-a");
    EXPECT_EQ(interfaces()->GetSelection(), 0);
    // Entry 0 is already selected by default, so the second one is chosen to prove that the
    // request carries the user's choice. SetSelection sends no event in wxWidgets, so the choice
    // has to be read when Next is pressed.
    interfaces()->SetSelection(1);
    rfltest::click(rfltest::child<wxButton>(page_, "next"));
    // Opcode 272 carries both the taking and the giving back of the lock in these tests: taking
    // sends lock 1 with valid 3, giving back sends lock 0 with valid 2.
    const std::string request = service_.next({"\"recv\"", "\"opcode\": 272,"});
    EXPECT_NE(request.find(R"("config": [{"mac": "02:00:5e:00:00:0b", "name": "veth-b"}], "lock": 1, "valid": 3)"),
              std::string::npos)
        << request;
    ASSERT_EQ(app_.next.size(), 1u);
    EXPECT_EQ(app_.next[0], page_);
}

TEST_F(NetworkPage, ASingleOfferedInterfaceIsShownChosenAndFixed)
{
    openPage();
    ASSERT_TRUE(service_.command(R"(options [{"name": "veth-a", "mac": "02:00:5e:00:00:0a"}])"));
    ASSERT_TRUE(service_.command("push options"));
    ASSERT_TRUE(service_.command("push state"));
    // The list's content and its being disabled are awaited together, since options and state are
    // pushed separately.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return interfaces()->GetCount() == 1 && !interfaces()->IsEnabled(); }));
    EXPECT_EQ(interfaces()->GetStringSelection(), "veth-a");
}

TEST_F(NetworkPage, LockOfAnotherProgramShowsItsPrimaryInterfaceFixed)
{
    openPage();
    offerTwoInterfaces();
    // The locked interface is veth-b, the second entry, while the page selects the first by
    // default. The selection therefore has to move for the check below to pass.
    ASSERT_TRUE(service_.command(R"(state {"current": [{"name": "veth-b", "mac": "02:00:5e:00:00:0b"}], )"
                                 R"("processes": [{"name": "other", "pid": 4242, "locking": 1}]})"));
    ASSERT_TRUE(service_.command("push state"));
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !interfaces()->IsEnabled(); }));
    EXPECT_EQ(interfaces()->GetStringSelection(), "veth-b");
    EXPECT_FALSE(page_->choiceAllowed());
}

TEST_F(NetworkPage, BackOnTheStartPageReleasesTheLockAndTheEndReleasesItAgain)
{
    // The callback for the program's end is empty, so nothing but the test itself takes the pages
    // down.
    wizard_ = std::make_unique<UpgradeWizard>(&env_, "1.2.3", WizardPaths{}, [] {});
    wizard_->createPages(sdkEnv_);
    ASSERT_FALSE(service_.next({"\"recv\"", "\"opcode\": 1,"}).empty());
    offerTwoInterfaces();
    ASSERT_TRUE(service_.command(R"(state {"processes": "clients"})"));
    rfltest::click(rfltest::child<wxButton>(wizard_->networkPage(), "next"));
    EXPECT_NE(service_.next({"\"recv\"", "\"opcode\": 272,", R"("lock": 1, "valid": 3)"}), "");
    EXPECT_TRUE(wizard_->startPage()->IsShown());
    EXPECT_FALSE(wizard_->networkPage()->IsShown());
    // The answer to the lock request arrives with a tick of the page's timer.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !cmm_client_has_active_request(env_.m_cmmClient); }));
    rfltest::click(rfltest::child<wxButton>(wizard_->startPage(), "back"));
    EXPECT_NE(service_.next({"\"recv\"", "\"opcode\": 272,", R"("lock": 0, "valid": 2)"}), "");
    EXPECT_TRUE(wizard_->networkPage()->IsShown());
    // Next again, and the page's end (the end of the program) gives the lock back.
    rfltest::click(rfltest::child<wxButton>(wizard_->networkPage(), "next"));
    EXPECT_NE(service_.next({"\"recv\"", "\"opcode\": 272,", R"("lock": 1, "valid": 3)"}), "");
    ASSERT_TRUE(service_.command("push state"));
    // The page is deleted only when its client has heard that the lock is held. The state may
    // still be null before the first push arrives, and index 0 is read only after the count is
    // known to be 1.
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] {
            const cmm_state* state = cmm_client_get_system_state(env_.m_cmmClient);
            return state != nullptr && cmm_state_num_processes(state) == 1 &&
                   cmm_process_is_locking_configuration(cmm_state_process_at_index(state, 0));
        },
        3000));
    delete wizard_->networkPage();
    EXPECT_NE(service_.next({"\"recv\"", "\"opcode\": 272,", R"("lock": 0, "valid": 2)"}), "");
    // The environment belongs to the fixture and outlives the page, so the page's end must leave
    // no pointer to its client there.
    EXPECT_EQ(env_.m_cmmClient, nullptr);
}

TEST_F(NetworkPage, ServiceThatStopsBringsTheErrorBoxAndOkEndsTheProgram)
{
    // Made before the service stops, so that it is in place when the error box opens inside the
    // pumped event loop.
    rfltest::ModalAnswers boxes;
    openPage();
    offerTwoInterfaces();
    ASSERT_TRUE(service_.process().write("stop\n"));
    ASSERT_FALSE(service_.next({"\"stopped\""}).empty());
    // Waits for the exit request, not for the box, because the exit comes after the box is
    // answered. On a timeout the boxes seen so far are printed.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return app_.exits > 0; }, 60000)) << boxes.messages();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Error");
    // A search from the end limited to position 0 is a prefix test: only the first sentence is
    // fixed, and the rest of the message may vary.
    EXPECT_EQ(boxes.seen()[0].message.rfind("Reflasher was unable to connect to the Conmon manager.", 0), 0u);
    EXPECT_FALSE(rfltest::child<wxButton>(page_, "next")->IsEnabled());
    EXPECT_EQ(app_.serviceLost, 1) << "the wizard is told once, before the box";
}

} // namespace
