// The safe-mode browse page on the wizard's road. Against real mDNS: a private avahi-daemon on each
// side of a veth pair (the test's own network namespace and a peer namespace), devices published
// on the far side with avahi-publish, the simulated conmon manager naming the near end as the
// served interface. After its 20 s the page hands over by the safe-mode classes it found, unless
// the service went away meanwhile: then only its box is shown and the program ends with it.
// Without a daemon: closing the page while it browses asks first (Escape and the question's close
// answer no), afterwards it ends the program at once.
#include "AvahiSide.h"
#include "cmm/cmm_client.h"
#include "WizardFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <wx/grid.h>
#include <wx/stattext.h>

namespace {

enum class Outcome { UpgradePage, RecoveryPage, NoDeviceBox, BothLists };

struct BrowseCase {
    const char* name;
    std::vector<std::vector<std::string>> devices; // avahi-publish arguments after "-s"
    Outcome outcome;
};

void PrintTo(const BrowseCase& browseCase, std::ostream* out)
{
    *out << browseCase.name;
}

// The wizard's road onto the browse page, with the near end of the veth pair served.
class BrowseRoad : public WizardFixture {
protected:
    void browseFromTheStart()
    {
        makePages();
        ASSERT_TRUE(serveInterface("rfbrws0", "02:00:5e:00:00:0a"));
        press(wizard_->networkPage(), "next");
        // As a user would: the start page is on the screen before its button is pressed. (GTK
        // marks a frame shown again when its late map event follows a quick hide, so the checks
        // look at the pages that matter rather than at the one shown.)
        ASSERT_TRUE(rfltest::pumpUntil([&] { return !cmm_client_has_active_request(env_.m_cmmClient); }));
        rfltest::pumpFor(500);
        press(wizard_->startPage(), "recovery");
        ASSERT_TRUE(wizard_->browsePage()->browsing()) << boxes_.messages();
    }

    testsupport::PeerNamespace peer_{"10.77.0.1", "10.77.0.2", 24, "rfbrws"};
};

// The road with a private avahi-daemon on each side of the veth pair.
class AvahiRoad : public BrowseRoad {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testsupport::AvahiSide::available(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peer_.create(why)) << why;
        ASSERT_TRUE(near_.start(why)) << why;
        ASSERT_TRUE(far_.start(why)) << why;
        // Read once per process, before anything (the toolkit too) reaches the system bus.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        BrowseRoad::SetUp();
    }
    void TearDown() override
    {
        publishers_.clear();
        BrowseRoad::TearDown();
    }

    void publish(const std::vector<std::string>& arguments)
    {
        std::string why;
        publishers_.push_back(far_.publish(arguments, why));
        ASSERT_TRUE(publishers_.back()) << why;
    }

    testsupport::AvahiSide near_{"rfnear", nullptr};
    testsupport::AvahiSide far_{"rffar", &peer_};
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> publishers_;
};

class BrowsePageAvahi : public AvahiRoad, public testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowsePageAvahi, HandsOverByTheClassesFound)
{
    for (const std::vector<std::string>& device : GetParam().devices)
        ASSERT_NO_FATAL_FAILURE(publish(device));
    browseFromTheStart();
    FrameBrowse* page = wizard_->browsePage();
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page->browsing(); }, 60000));
    switch (GetParam().outcome) {
    case Outcome::UpgradePage:
        EXPECT_EQ(env_.m_safeType2Count, 1);
        EXPECT_EQ(env_.m_browseMode, BROWSE_MODE_SAFE);
        // The TFTP page works hidden and hands over once its server runs.
        EXPECT_TRUE(rfltest::pumpUntil([&] { return wizard_->upgradePage()->IsShown(); }, 30000));
        EXPECT_FALSE(page->IsShown());
        break;
    case Outcome::RecoveryPage:
        EXPECT_EQ(env_.m_safeType1Count, 1);
        EXPECT_TRUE(wizard_->recoveryPage()->IsShown());
        EXPECT_FALSE(page->IsShown());
        break;
    case Outcome::NoDeviceBox:
        EXPECT_TRUE(page->IsShown());
        EXPECT_NE(boxes_.messages().find("No safe mode devices found during browse"), std::string::npos)
            << boxes_.messages();
        EXPECT_EQ(page->handlers().count, 1u) << "the safe=1 device is seen, counted nowhere";
        break;
    case Outcome::BothLists: {
        EXPECT_TRUE(page->IsShown());
        auto* type1 = rfltest::child<wxGrid>(page, "type1List");
        auto* type2 = rfltest::child<wxGrid>(page, "type2List");
        ASSERT_EQ(type1->GetNumberRows(), 1);
        ASSERT_EQ(type2->GetNumberRows(), 1);
        EXPECT_EQ(type1->GetCellValue(0, 1), "dev1");
        EXPECT_EQ(type2->GetCellValue(0, 1), "dev2");
        EXPECT_TRUE(rfltest::child<wxStaticText>(page, "classHeading")->IsShown());
        EXPECT_TRUE(type1->IsShown());
        EXPECT_NE(rfltest::child<wxStaticText>(page, "explanation")->GetLabel().find("Only one type of safe mode"),
                  wxNOT_FOUND);
        EXPECT_FALSE(rfltest::child<wxButton>(page, "next")->IsEnabled());
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowsePageAvahi,
    testing::Values(BrowseCase{"SafeTwoLeadsToTheUpgradePage",
                               {{"dev1", "_orvik-safe._udp", "4455", "safe=2", "id=0011223344556677", "process=1"}},
                               Outcome::UpgradePage},
                    BrowseCase{"NoSafeKeyLeadsToTheRecoveryPage",
                               {{"dev1", "_orvik-safe._udp", "4455", "id=0011223344556677", "process=1"}},
                               Outcome::RecoveryPage},
                    BrowseCase{"SafeOneAloneIsNoDevice",
                               {{"dev1", "_orvik-safe._udp", "4455", "safe=1", "id=0011223344556677", "process=1"}},
                               Outcome::NoDeviceBox},
                    BrowseCase{"BothTypesShowBothLists",
                               {{"dev1", "_orvik-safe._udp", "4455", "id=0011223344556677", "process=1"},
                                {"dev2", "_orvik-safe._udp", "4456", "safe=2", "id=0011223344556688", "process=1"}},
                               Outcome::BothLists}),
    [](const testing::TestParamInfo<BrowseCase>& caseInfo) { return caseInfo.param.name; });

// The service stops while the page browses, and the user reads the box that says so for longer
// than the browse lasts: the page's time runs out behind the box (run out there by the test, not
// waited for). Whatever the browse found, no page moves on, no finder starts and no second box
// comes; the program ends when the box is closed.
struct BehindTheBoxCase {
    const char* name;
    std::vector<std::vector<std::string>> devices; // avahi-publish arguments after "-s"
};

void PrintTo(const BehindTheBoxCase& row, std::ostream* out)
{
    *out << row.name;
}

class BrowseTimeBehindTheServiceBox : public AvahiRoad, public testing::WithParamInterface<BehindTheBoxCase> {};

TEST_P(BrowseTimeBehindTheServiceBox, ProgramEndsWhenTheBoxClosesAndNothingMovesOn)
{
    const BehindTheBoxCase& row = GetParam();
    for (const std::vector<std::string>& device : row.devices)
        ASSERT_NO_FATAL_FAILURE(publish(device));
    ASSERT_NO_FATAL_FAILURE(browseFromTheStart());
    FrameBrowse* page = wizard_->browsePage();
    // The browse time ends behind the box, never before it (the service's loss takes seconds to
    // show, on a busy machine longer than the browse lasts).
    page->stateTimer().Stop();
    EXPECT_TRUE(serviceLostBehind([&] { rfltest::runOut(page->stateTimer()); }));
    rfltest::settleDisplay();
    EXPECT_TRUE(page->IsShown());
    for (wxFrame* other : {static_cast<wxFrame*>(wizard_->recoveryPage()), static_cast<wxFrame*>(wizard_->tftpPage()),
                           static_cast<wxFrame*>(wizard_->upgradePage())})
        EXPECT_FALSE(other->IsShown()) << other->GetName();
}

INSTANTIATE_TEST_SUITE_P(
    Found, BrowseTimeBehindTheServiceBox,
    testing::Values(
        BehindTheBoxCase{"TypeOneDevice", {{"dev1", "_orvik-safe._udp", "4455", "id=0011223344556677", "process=1"}}},
        BehindTheBoxCase{"TypeTwoDevice",
                         {{"dev1", "_orvik-safe._udp", "4455", "safe=2", "id=0011223344556677", "process=1"}}},
        BehindTheBoxCase{"NoDevice", {}}),
    [](const testing::TestParamInfo<BehindTheBoxCase>& row) { return std::string(row.param.name); });

// No DNS-SD daemon answers here: the browse fails at once, and the page still waits its 20 s.
class BrowsePageClose : public BrowseRoad {
protected:
    void SetUp() override
    {
        // Never the host's own daemon: its queries would leave on the real interfaces.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rfl-browse-bus", 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        std::string why;
        ASSERT_TRUE(peer_.create(why)) << why;
        BrowseRoad::SetUp();
    }
};

TEST_F(BrowsePageClose, ClosingWhileBrowsingAsksFirstAfterTheTimeOutItExitsAtOnce)
{
    browseFromTheStart();
    FrameBrowse* page = wizard_->browsePage();
    boxes_.answer(wxID_NO);
    page->Close();
    EXPECT_EQ(exits_, 0);
    EXPECT_NE(boxes_.messages().find("Are you sure you want to exit?"), std::string::npos) << boxes_.messages();
    boxes_.answer(wxID_YES);
    page->Close();
    EXPECT_EQ(exits_, 1);

    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page->browsing(); }, 60000));
    EXPECT_NE(boxes_.messages().find("No safe mode devices found during browse"), std::string::npos)
        << boxes_.messages();
    const size_t boxes = boxes_.seen().size();
    page->Close();
    EXPECT_EQ(exits_, 2);
    EXPECT_EQ(boxes_.seen().size(), boxes);
}

// The question shown for real and left with Escape, then closed from its frame: neither is a yes,
// and the page browses on.
TEST_F(BrowsePageClose, ExitQuestionLeftWithEscapeOrItsCloseKeepsTheProgram)
{
    browseFromTheStart();
    FrameBrowse* page = wizard_->browsePage();
    boxes_.letShow(20000, [&](wxDialog*) { boxes_.typeInShownLater(WXK_ESCAPE); });
    boxes_.letShow(20000, [&](wxDialog*) { boxes_.closeShownFromItsFrameLater(); });
    page->Close();
    page->Close();
    EXPECT_EQ(exits_, 0);
    ASSERT_EQ(boxes_.seen().size(), 2u) << boxes_.messages();
    for (const rfltest::ModalAnswers::Seen& seen : boxes_.seen()) {
        EXPECT_EQ(seen.message, "Are you sure you want to exit?");
        EXPECT_FALSE(seen.outlived) << "the box did not take the user's way out";
    }
    EXPECT_TRUE(page->browsing());
}

} // namespace
