// The file page with module firmware files the generator writes from the format's tables: the
// load errors, the device label, the model dialog and the override warning (the user's keys at it
// as the display server brings them).
#include "FrameSelectFile/DialogSelectModelFile.h"
#include "FrameSelectFile/FrameSelectFile.h"
#include "OvkSamples.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

namespace {

// Identities as the page writes them when the file carries no names: eight ASCII bytes in hex. The
// model names have seven characters, so a zero byte fills the eighth.
const char kMfgcId[] = "0x56454c4b4f523031";   // "VELKOR01"
const char kModelOne[] = "0x48414c562d4d3100"; // "HALV-M1"
const char kModelTwo[] = "0x48414c562d4d3200"; // "HALV-M2"

// The page holds pointers to app_ and env_, so TearDown deletes it while those members still
// exist. Boxes are answered from a queue in boxes_, which a test must fill before the click that
// opens them.
class FilePage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        env_.m_tmpDir = wxFileName::DirName(tmp_.path());
        page_ = new FrameSelectFile(nullptr, &app_, &env_);
    }
    void TearDown() override { delete page_; }

    std::string sample(const char* name) { return ovktest::Samples::get().path(name); }
    wxButton* next() { return rfltest::child<wxButton>(page_, "next"); }
    // The name is legal, since override is a keyword only after a member function's declarator.
    wxCheckBox* override() { return rfltest::child<wxCheckBox>(page_, "override"); }

    // Chooses the file, ticks the override box as asked and presses Next.
    void chooseAndNext(const char* name, bool withOverride)
    {
        // Choosing the file comes first because a load that fails leaves Next disabled, and the
        // ASSERT then stops before the click. SetValue sends no event, so the page reads the box
        // when Next is pressed.
        page_->ChooseFile(sample(name));
        ASSERT_TRUE(next()->IsEnabled()) << boxes_.messages();
        override()->SetValue(withOverride);
        rfltest::click(next());
    }

    testsupport::TempDir tmp_;
    UpgradeEnv env_;
    rfltest::RecordingApp app_;
    rfltest::ModalAnswers boxes_;
    FrameSelectFile* page_ = nullptr;
};

struct LoadFailure {
    const char* file;
    const char* title;
    const char* message;
};

// Names the case by the file alone: "/nonexistent/file.ovk" has its last slash at 12, so the text
// from 13 on is "file.ovk". Without a slash rfind gives npos, which plus one wraps to 0, and the
// whole name is kept.
void PrintTo(const LoadFailure& c, std::ostream* out)
{
    const std::string file = c.file;
    *out << file.substr(file.rfind('/') + 1);
}

// FilePage already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FilePageLoadFailure : public FilePage, public testing::WithParamInterface<LoadFailure> {};

TEST_P(FilePageLoadFailure, BoxAndNoFileLeftBehind)
{
    const LoadFailure& c = GetParam();
    // A leading slash marks a path to use as it stands; any other name is looked up among the
    // generated samples.
    page_->ChooseFile(c.file[0] == '/' ? std::string(c.file) : sample(c.file));
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, c.title);
    EXPECT_EQ(boxes_.seen()[0].message, c.message);
    EXPECT_EQ(env_.m_ovk, nullptr);
    EXPECT_FALSE(next()->IsEnabled());
    EXPECT_FALSE(override()->IsEnabled());
    EXPECT_TRUE(rfltest::child<wxTextCtrl>(page_, "file")->GetValue().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilePageLoadFailure,
    testing::Values(LoadFailure{"version_1.ovk", "Unsupported version",
                                "Vovizive 1 files are not supported by this version of the Reflasher.\nPlease use "
                                "version 1.0.6."},
                    // The loader reports a file it cannot open as NOMEMORY.
                    LoadFailure{"/nonexistent/file.ovk", "Error", "Could not read from selected file"},
                    LoadFailure{"v3_body_byte_flipped.ovk", "Error", "Could not read from selected file"}));

TEST_F(FilePage, ChosenFileIsLoadedAndTheServedFolderIsTheTemporaryOne)
{
    page_->ChooseFile(sample("v3_sound.ovk"));
    ASSERT_NE(env_.m_ovk, nullptr);
    // The version is packed into 32 bits: 0x01020304 gives major 1 from the top byte, minor 2 from
    // the next, and build 0x0304 from the low 16 bits.
    EXPECT_EQ(env_.m_productVersion, 0x01020304u);
    EXPECT_EQ(env_.m_versionMajor, 1);
    EXPECT_EQ(env_.m_versionMinor, 2);
    EXPECT_EQ(env_.m_versionBuild, 0x0304);
    EXPECT_EQ(env_.m_firmwareFile.GetFullPath(), sample("v3_sound.ovk"));
    EXPECT_STREQ(env_.m_tftp.root, tmp_.path().c_str());
    EXPECT_TRUE(next()->IsEnabled());
    EXPECT_TRUE(override()->IsEnabled());
    // A file that then fails leaves no firmware object and no Next.
    page_->ChooseFile(sample("short_63.ovk"));
    EXPECT_EQ(env_.m_ovk, nullptr);
    EXPECT_FALSE(next()->IsEnabled());
}

// Without override the label joins all models with a comma, each as manufacturer, colon, model,
// and no box is shown.
TEST_F(FilePage, LabelListsEveryModelOfTheFile)
{
    chooseAndNext("v3_two_models.ovk", false);
    EXPECT_EQ(env_.m_deviceLabel, std::string(kMfgcId) + ":" + kModelOne + ", " + kMfgcId + ":" + kModelTwo);
    EXPECT_EQ(page_->modelDialog()->count(), 2u);
    ASSERT_EQ(app_.next.size(), 1u);
    EXPECT_TRUE(boxes_.seen().empty()) << boxes_.messages();
}

TEST_F(FilePage, LabelTakesTheNamesTheFileCarries)
{
    chooseAndNext("v2_sound.ovk", false);
    EXPECT_EQ(env_.m_deviceLabel, "Velkor Audio:Halvard Module One");
    EXPECT_EQ(app_.next.size(), 1u);
}

TEST_F(FilePage, FileWithoutModelIdentitiesIsGeneric)
{
    chooseAndNext("v2_no_cap1.ovk", false);
    EXPECT_TRUE(env_.m_deviceLabel.EndsWith(" (generic)")) << env_.m_deviceLabel;
    EXPECT_EQ(app_.next.size(), 1u);
}

TEST_F(FilePage, OverrideOfATwoModelFileTakesTheChosenModelAfterTheWarning)
{
    // Answers are used in the order queued. The function runs on the model dialog before it closes
    // with OK, and index 1 picks the second model; the Yes then goes to the warning.
    boxes_.answer(wxID_OK, [](wxDialog* dialog) { rfltest::child<wxChoice>(dialog, "models")->SetSelection(1); });
    boxes_.answer(wxID_YES);
    chooseAndNext("v3_two_models.ovk", true);
    ASSERT_EQ(boxes_.seen().size(), 2u);
    EXPECT_EQ(boxes_.seen()[0].title, "Select Model from OVK");
    EXPECT_EQ(boxes_.seen()[1].title, "Warning");
    EXPECT_EQ(env_.m_override, 1);
    EXPECT_EQ(UpgradeEnv::render_id_string(nullptr, env_.m_overrideModelId), kModelTwo);
    // With override the label names just the chosen model, with a space and not a colon between
    // the two identities.
    EXPECT_EQ(env_.m_deviceLabel, std::string(kMfgcId) + " " + kModelTwo);
    EXPECT_EQ(app_.next.size(), 1u);
}

// Cancelling turns Next off until a file is chosen again, even if it is the same file. Saying No
// to the warning, by contrast, leaves Next usable.
TEST_F(FilePage, CancelledModelDialogKeepsThePageWithNextDisabled)
{
    boxes_.answer(wxID_CANCEL);
    chooseAndNext("v3_two_models.ovk", true);
    EXPECT_FALSE(next()->IsEnabled());
    EXPECT_TRUE(app_.next.empty());
    // A new choice enables it again.
    page_->ChooseFile(sample("v3_two_models.ovk"));
    EXPECT_TRUE(next()->IsEnabled());
}

TEST_F(FilePage, OverrideOfAOneModelFileAsksOnlyTheWarningAndNoKeepsThePage)
{
    boxes_.answer(wxID_NO);
    chooseAndNext("v3_sound.ovk", true);
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, "Warning");
    EXPECT_TRUE(app_.next.empty());
    // The second click needs no new choice of file: the page kept both the file and the ticked box
    // after the No.
    boxes_.answer(wxID_YES);
    rfltest::click(next());
    EXPECT_EQ(app_.next.size(), 1u);
}

// The warning shown for real and left with Escape: the user's way out of it, never a yes.
TEST_F(FilePage, OverrideWarningLeftWithEscapeKeepsThePageAndTheTypeCheck)
{
    // The real box is shown here, not answered from the queue, so that Escape travels through its
    // own event loop.
    boxes_.letShow(20000, [&](wxDialog*) { boxes_.typeInShownLater(WXK_ESCAPE); });
    chooseAndNext("v3_sound.ovk", true);
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, "Warning");
    EXPECT_FALSE(boxes_.seen()[0].outlived) << "the box did not take the key";
    EXPECT_TRUE(app_.next.empty());
    // The tick in the box is only the user's wish; m_override stays 0 until the warning is
    // accepted, so leaving the warning keeps the tick but changes nothing in the environment.
    EXPECT_EQ(env_.m_override, 0);
    EXPECT_TRUE(override()->GetValue());
    EXPECT_TRUE(next()->IsEnabled());
}

// The refusal must be the only box seen, which shows that the check comes before the warning and
// that neither the model dialog nor the warning is offered for such a file.
TEST_F(FilePage, OverrideOfAFileThatFailsItsCheckIsRefused)
{
    chooseAndNext("v3_no_models.ovk", true);
    EXPECT_EQ(env_.m_deviceLabel, "multiple device models");
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].message,
              "Cannot use this file for override upgrade\n\nPlease choose a different file or de-select override");
    EXPECT_TRUE(app_.next.empty());
}

} // namespace
