// The wizard's pages under a window manager, as a user sees them: every move through the pages
// (Next and Back, both roads) shows the next page with the frame of the first one, the same outer
// size, whole on the screen.
#include "WizardFixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string describe(const rfltest::ShownWindow& window)
{
    std::ostringstream text;
    if (!window.found)
        return "no such window";
    text << (window.mapped ? "shown" : "not shown") << " at (" << window.x << ", " << window.y << ") size "
         << window.width << "x" << window.height;
    return text.str();
}

// How the user left the first page before moving on: as made, or moved and made larger.
struct FirstPage {
    const char* name;
    bool changed;
    int x;
    int y;
    int wider;
    int taller;
};

void PrintTo(const FirstPage& row, std::ostream* out)
{
    *out << row.name;
}

class PagesUnderWindowManager : public WizardFixture, public testing::WithParamInterface<FirstPage> {
protected:
    void SetUp() override
    {
        // The browse page's worker must never reach the host's DNS-SD daemon.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rfl-window-manager-bus", 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        WizardFixture::SetUp();
    }

    // Each page gets a title of its own, by which the display's window is found.
    void nameThePages()
    {
        const std::vector<std::pair<wxFrame*, const char*>> named = {
            {wizard_->networkPage(), "network"},  {wizard_->startPage(), "start"},
            {wizard_->filePage(), "file"},        {wizard_->tftpPage(), "tftp"},
            {wizard_->upgradePage(), "upgrade"},  {wizard_->browsePage(), "browse"},
            {wizard_->recoveryPage(), "recovery"}};
        for (const auto& page : named)
            page.first->SetTitle(std::string("Reflasher page ") + page.second);
    }

    static std::string titleOf(wxFrame* page) { return page->GetTitle().utf8_string(); }

    // Waits until the page is on the display in the wanted place with the wanted outer size, whole
    // on the screen.
    ::testing::AssertionResult showsWhole(wxFrame* page, const rfltest::ShownWindow& wanted)
    {
        int screenWidth = 0;
        int screenHeight = 0;
        rfltest::screenSize(&screenWidth, &screenHeight);
        rfltest::ShownWindow seen;
        const bool fine = rfltest::pumpUntil(
            [&] {
                seen = rfltest::shownWindow(titleOf(page));
                return seen.mapped && seen.x == wanted.x && seen.y == wanted.y && seen.width == wanted.width &&
                       seen.height == wanted.height && seen.x >= 0 && seen.y >= 0 &&
                       seen.x + seen.width <= screenWidth && seen.y + seen.height <= screenHeight;
            },
            15000);
        if (fine)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << titleOf(page) << " is " << describe(seen) << "; wanted " << describe(wanted) << ", whole on the "
               << screenWidth << "x" << screenHeight << " screen";
    }
};

TEST_P(PagesUnderWindowManager, TwentyMovesKeepTheFirstPageSizeOnTheScreen)
{
    makePages(true);
    nameThePages();
    ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0b"));
    std::strcpy(env_.m_tftp.root, tmp_.path().c_str());

    // Shown, and framed as far as the toolkit knows: it learns the frame from the window manager
    // some time after the window is mapped, and a size asked for before that counts it wrong.
    rfltest::ShownWindow first;
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] {
            first = rfltest::shownWindow(titleOf(wizard_->networkPage()));
            return first.mapped && wizard_->networkPage()->GetSize() == wxSize(first.width, first.height);
        },
        15000))
        << describe(first);
    ASSERT_TRUE(showsWhole(wizard_->networkPage(), first));
    const FirstPage& row = GetParam();
    if (row.changed) {
        // As a user drags and resizes the window.
        const int width = first.width + row.wider;
        const int height = first.height + row.taller;
        wizard_->networkPage()->SetSize(row.x, row.y, width, height);
        ASSERT_TRUE(rfltest::pumpUntil(
            [&] {
                first = rfltest::shownWindow(titleOf(wizard_->networkPage()));
                return first.x == row.x && first.y == row.y && first.width == width && first.height == height;
            },
            15000))
            << describe(first);
        ASSERT_TRUE(showsWhole(wizard_->networkPage(), first));
    }

    struct Move {
        const char* what;
        std::function<void()> act;
        std::function<wxFrame*()> to;
    };
    const std::vector<Move> road = {
        {"Next on the network page", [&] { press(wizard_->networkPage(), "next"); },
         [&] { return wizard_->startPage(); }},
        {"Update on the start page", [&] { press(wizard_->startPage(), "update"); },
         [&] { return wizard_->filePage(); }},
        {"a file chosen", [&] { next(wizard_->filePage()); }, [&] { return wizard_->tftpPage(); }},
        {"Next on the TFTP page", [&] { press(wizard_->tftpPage(), "next"); }, [&] { return wizard_->upgradePage(); }},
        {"Back on the upgrade page", [&] { press(wizard_->upgradePage(), "back"); },
         [&] { return wizard_->filePage(); }},
        {"Back on the file page", [&] { press(wizard_->filePage(), "back"); }, [&] { return wizard_->startPage(); }},
        {"Failsafe Recovery on the start page", [&] { press(wizard_->startPage(), "recovery"); },
         [&] { return wizard_->browsePage(); }},
        {"a browse that found type-1 devices",
         [&] {
             // What the browse's time-out does.
             wizard_->browsePage()->StopBrowseThread();
             env_.m_safeType1Count = 1;
             next(wizard_->browsePage());
         },
         [&] { return wizard_->recoveryPage(); }},
        {"Back on the recovery page", [&] { press(wizard_->recoveryPage(), "back"); },
         [&] { return wizard_->startPage(); }},
        {"Back on the start page", [&] { press(wizard_->startPage(), "back"); },
         [&] { return wizard_->networkPage(); }},
    };
    for (int move = 0; move < 20; ++move) {
        const Move& step = road[move % road.size()];
        step.act();
        ASSERT_TRUE(showsWhole(step.to(), first))
            << "move " << move + 1 << ", " << step.what << "; " << boxes_.messages();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesUnderWindowManager,
                         testing::Values(FirstPage{"AsMade", false, 0, 0, 0, 0},
                                         FirstPage{"MovedAndEnlarged", true, 60, 40, 40, 60}),
                         [](const testing::TestParamInfo<FirstPage>& row) { return std::string(row.param.name); });

} // namespace
