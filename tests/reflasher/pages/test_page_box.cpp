// The pages' message boxes, drawn by the toolkit's own dialog: long lines wrapped as the
// platform's box wraps them, so that the box fits over a page with its text whole; the message
// and the answer as given.
#include "Shared/PageBox.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

namespace {

const char kQuestion[] =
    "You are about to upgrade Orvik device firmware. Please ensure Orvik devices are NOT turned off during this "
    "operation.\n\nUpdating can take a few minutes for each device. If update progress messages do not change for "
    "more than five minutes, please close the Reflasher and try again, checking that your devices are properly "
    "connected.";

TEST(PageBox, LongLinesAreWrappedToFitOverAPage)
{
    ASSERT_TRUE(rfltest::startWx());
    rfltest::ModalAnswers boxes;
    int width = 0;
    std::string cut = "not looked at";
    boxes.letShow(20000, [&](wxDialog* dialog) {
        wxTheApp->CallAfter([&, dialog] {
            width = dialog->GetSize().GetWidth();
            cut = rfltest::cutTexts(dialog);
            boxes.closeShownLater(wxID_OK);
        });
    });
    EXPECT_EQ(pageMessageBox(kQuestion, "Upgrade Devices?", wxOK | wxCANCEL | wxICON_QUESTION, nullptr), wxOK);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_FALSE(boxes.seen()[0].outlived);
    EXPECT_EQ(boxes.seen()[0].message, kQuestion);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 700) << "wider than a page";
    EXPECT_EQ(cut, "");
}

} // namespace
