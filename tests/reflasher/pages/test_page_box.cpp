// The pages' message boxes, drawn by the toolkit's own dialog: long lines wrapped as the
// platform's box wraps them, so that the box fits over a page with its text whole; the message
// and the answer as given; every question the pages ask answered by the user's keys, mouse and
// the box's close as the display server brings them.
#include "RowNames.h"
#include "Shared/PageBox.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

namespace {

// Used twice: as the long text of the wrapping test and as the UpgradeDevices row. Its only line
// breaks are the blank line between the two paragraphs, so any further break on screen comes from
// wrapping.
const char kQuestion[] =
    "You are about to upgrade Orvik device firmware. Please ensure Orvik devices are NOT turned off during this "
    "operation.\n\nUpdating can take a few minutes for each device. If update progress messages do not change for "
    "more than five minutes, please close the Reflasher and try again, checking that your devices are properly "
    "connected.";

TEST(PageBox, LongLinesAreWrappedToFitOverAPage)
{
    ASSERT_TRUE(rfltest::startWx());
    rfltest::ModalAnswers boxes;
    // Both start values fail the checks at the end, so a callback that never runs cannot pass as a
    // narrow box with nothing cut.
    int width = 0;
    std::string cut = "not looked at";
    // Registered before the box opens, because pageMessageBox returns only once the box has been
    // answered.
    boxes.letShow(20000, [&](wxDialog* dialog) {
        // The measuring is put off to the box's own event loop instead of running inside the
        // callback. The dialog pointer is captured by value because the callback's parameter is
        // gone by then; the locals taken by reference live on while pageMessageBox waits.
        wxTheApp->CallAfter([&, dialog] {
            width = dialog->GetSize().GetWidth();
            cut = rfltest::cutTexts(dialog);
            boxes.closeShownLater(wxID_OK);
        });
    });
    // The box is closed with the button id wxID_OK, but the caller gets the answer flag wxOK; the
    // two are different constants.
    EXPECT_EQ(pageMessageBox(kQuestion, "Upgrade Devices?", wxOK | wxCANCEL | wxICON_QUESTION, nullptr), wxOK);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_FALSE(boxes.seen()[0].outlived);
    // The text must come through with its original breaks: a copy with wrapping breaks added would
    // differ here.
    EXPECT_EQ(boxes.seen()[0].message, kQuestion);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 700) << "wider than a page";
    EXPECT_EQ(cut, "");
}

// A question as a page asks it.
struct Question {
    const char* name;
    const char* message;
    const char* caption;
    long style;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of Question.
void PrintTo(const Question& row, std::ostream* out)
{
    *out << testsupport::rowText(row.name);
}

// What a gesture must answer: the safe answer (No, or Cancel where the box has it: nothing quits,
// aborts, stops a flash or turns a check off), the box's default, or its Yes or OK.
enum class Answer { Safe, Default, Affirmative };

// An answer as wxMessageBox gives it, by name.
std::string answerName(int answer)
{
    switch (answer) {
    case wxOK:
        return "OK";
    case wxCANCEL:
        return "Cancel";
    case wxYES:
        return "Yes";
    case wxNO:
        return "No";
    // An unexpected value becomes its number, which matches no expected name and shows up in the
    // failure text.
    default:
        return std::to_string(answer);
    }
}

// Turns the kind of answer into the button this box's style offers. For kYesNo, Safe and Default
// give No and Affirmative gives Yes; for kOkCancel, Safe gives Cancel while Default and
// Affirmative both give OK.
std::string expected(const Question& question, Answer answer)
{
    const int affirmative = (question.style & wxYES) ? wxYES : wxOK;
    switch (answer) {
    case Answer::Safe:
        return answerName((question.style & wxCANCEL) ? wxCANCEL : wxNO);
    case Answer::Default:
        if (question.style & wxNO_DEFAULT)
            return answerName(wxNO);
        // Without a default flag the first button, Yes or OK, is the default, so Return accepts an
        // OK and Cancel box.
        return answerName((question.style & wxCANCEL_DEFAULT) ? wxCANCEL : affirmative);
    case Answer::Affirmative:
        break;
    }
    return answerName(affirmative);
}

struct Gesture {
    const char* name;
    Answer gives;
    // Gets the question too, since the key or button to use can depend on the box's style.
    std::function<void(rfltest::ModalAnswers&, const Question&)> make;
};

void PrintTo(const Gesture& row, std::ostream* out)
{
    *out << testsupport::rowText(row.name);
}

// wxNO_DEFAULT makes a bare Return decline; dropping it would change the answer expected of the
// Return rows to Yes.
const long kYesNo = wxYES_NO | wxNO_DEFAULT | wxICON_WARNING;
const long kOkCancel = wxOK | wxCANCEL | wxICON_WARNING;

// The tuple order must match the argument order of Combine below: question first, then gesture.
class PageQuestion : public testing::TestWithParam<std::tuple<Question, Gesture>> {};

TEST_P(PageQuestion, GestureGivesItsAnswer)
{
    ASSERT_TRUE(rfltest::startWx());
    const Question& question = std::get<0>(GetParam());
    const Gesture& gesture = std::get<1>(GetParam());
    rfltest::ModalAnswers boxes;
    // The gesture only schedules its input for later; the box takes it once pageMessageBox is
    // waiting.
    boxes.letShow(20000, [&](wxDialog*) { gesture.make(boxes, question); });
    const int answer = pageMessageBox(question.message, question.caption, question.style, nullptr);
    ASSERT_EQ(boxes.seen().size(), 1u);
    // Checked apart from the answer, so that a gesture the box ignored is told from one that gave
    // the wrong button.
    EXPECT_FALSE(boxes.seen()[0].outlived) << "the box did not take the " << gesture.name;
    EXPECT_EQ(answerName(answer), expected(question, gesture.gives));
}

// Eight questions by five gestures make 40 tests. A new question needs only its text and style, as
// expected() works out the answers.
INSTANTIATE_TEST_SUITE_P(
    Asked, PageQuestion,
    testing::Combine(
        testing::Values(
            // The browse page's close while it browses, and the upgrade page's quit while it finds or
            // selects.
            Question{"Exit", "Are you sure you want to exit?", "Warning", kYesNo},
            Question{"QuitWhileUpdating",
                     "You are currently updating devices. Quitting now may leave them in an unstable state. Please "
                     "power cycle these devices before using them.\n\nAre you sure you want to quit?",
                     "Warning", kYesNo},
            Question{"FileTypeCheckOff",
                     "File type checking is disabled. This makes it possible to update a device with incompatible "
                     "firmware.\n\nAre you sure you want to do this?",
                     "Warning", kYesNo},
            Question{"AbortRecovery", "Abort recovery?", "WARNING", kYesNo},
            Question{"UpgradeDevices", kQuestion, "Upgrade Devices?", wxOK | wxCANCEL | wxICON_QUESTION},
            Question{"Reconfigure",
                     "After this updgrade, the following devices may be reconfigured to QLM (generic):\n - qlm-340 "
                     "(QLM)\n\nPlease ensure that this is correct, as upgrading with a mismatched device file may "
                     "prevent your device from functioning correctly.",
                     "Warning", kOkCancel},
            Question{"RecoverTheSelectedDevice",
                     "Recover the selected device?\n\nPlease make sure that the device is in safe mode.", "WARNING",
                     kOkCancel},
            Question{"RebootTheUpgraded",
                     "All devices have been upgraded and must be rebooted.\n\nTo restore saved configuration:\nPOWER "
                     "CYCLE all upgraded devices now,\nWAIT for 30 seconds,\nthen press OK.\n",
                     "Important", wxOK | wxCANCEL}),
        testing::Values(
            Gesture{"Escape", Answer::Safe,
                    [](rfltest::ModalAnswers& boxes, const Question&) { boxes.typeInShownLater(WXK_ESCAPE); }},
            Gesture{"CloseFromTheFrame", Answer::Safe,
                    [](rfltest::ModalAnswers& boxes, const Question&) { boxes.closeShownFromItsFrameLater(); }},
            Gesture{"Return", Answer::Default,
                    [](rfltest::ModalAnswers& boxes, const Question&) { boxes.typeInShownLater(WXK_RETURN); }},
            Gesture{"AcceleratorOfYesOrOk", Answer::Affirmative,
                    [](rfltest::ModalAnswers& boxes, const Question& question) {
                        // Alt+Y or Alt+O works only while the button labels carry those mnemonics.
                        boxes.typeInShownLater((question.style & wxYES) ? 'Y' : 'O', wxMOD_ALT);
                    }},
            Gesture{"ClickOnYesOrOk", Answer::Affirmative,
                    [](rfltest::ModalAnswers& boxes, const Question& question) {
                        // Clicks go by window id (wxID_YES), while the style test uses the flag
                        // (wxYES).
                        boxes.clickInShownLater((question.style & wxYES) ? wxID_YES : wxID_OK);
                    }})),
    [](const testing::TestParamInfo<std::tuple<Question, Gesture>>& row) {
        // Gives names such as Exit_Escape. GoogleTest accepts only letters, digits and underscores
        // here and needs unique names, so the name fields must hold no spaces and not repeat
        // within their list.
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });

} // namespace
