// The wizard's pages under a window manager, as a user sees them: every move through the pages
// (Next and Back, both roads) shows the next page with the frame of the page before it, the same
// outer size, whole on the screen; also after the program or the user moved or resized a page, or
// a box came over it.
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

// What happens to the page shown on the way: nothing; the program moves it and makes it larger;
// the user drags it, or makes it larger at its edge (the window manager moves and sizes the frame,
// the program only hears of it); the browse that cannot start puts its box over the start page.
enum class Change { None, ByTheProgram, DraggedByTheUser, ResizedByTheUser, BoxOverTheStartPage };

struct WayThrough {
    const char* name;
    Change change;
    int after; // moves made before the change
    int x;     // the place (by the program) or how far it is dragged
    int y;
    int wider;
    int taller;
};

void PrintTo(const WayThrough& row, std::ostream* out)
{
    *out << row.name;
}

class PagesUnderWindowManager : public WizardFixture, public testing::WithParamInterface<WayThrough> {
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

    // Makes the row's change to the page shown and waits until the display shows its outcome,
    // which the following pages must then keep.
    void change(const WayThrough& row, wxFrame* page, rfltest::ShownWindow* first)
    {
        rfltest::ShownWindow wanted = *first;
        switch (row.change) {
        case Change::None:
            return;
        case Change::ByTheProgram:
            wanted =
                rfltest::ShownWindow{true, true, row.x, row.y, first->width + row.wider, first->height + row.taller};
            page->SetSize(wanted.x, wanted.y, wanted.width, wanted.height);
            break;
        case Change::DraggedByTheUser:
        case Change::ResizedByTheUser:
            wanted.x += row.x;
            wanted.y += row.y;
            wanted.width += row.wider;
            wanted.height += row.taller;
            ASSERT_TRUE(rfltest::dragAsTheUser(titleOf(page), row.x, row.y, row.wider, row.taller));
            break;
        case Change::BoxOverTheStartPage:
            ASSERT_EQ(page, wizard_->startPage());
            // The service has no primary interface for a moment: Failsafe Recovery starts no browse
            // and says so in a box, shown for real until it is closed as a window manager would.
            ASSERT_TRUE(service_.command(R"(state {"current": []})") && service_.command("push state"));
            ASSERT_TRUE(rfltest::pumpUntil([&] {
                char served[64] = {};
                return !served_interface_name(env_.m_cmmClient, served, sizeof(served));
            }));
            boxes_.letShow(3000);
            press(page, "recovery");
            ASSERT_NE(boxes_.messages().find("Failed to start browse thread."), std::string::npos) << boxes_.messages();
            ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0b"));
            break;
        }
        ASSERT_TRUE(showsWhole(page, wanted)) << "the change itself";
        *first = rfltest::shownWindow(titleOf(page));
        // A user's click reaches the program behind the window manager's word of the new frame;
        // the test's presses do not pass through the display, so they wait until the program
        // has heard of it.
        const wxSize outer(first->width, first->height);
        ASSERT_TRUE(rfltest::pumpUntil([&] { return page->GetSize() == outer; }, 15000))
            << "the program still has " << page->GetSize().x << "x" << page->GetSize().y << " for " << describe(*first);
    }

    // Waits until the page is on the display in the wanted place (within a pixel) with the wanted
    // outer size, whole on the screen.
    ::testing::AssertionResult showsWhole(wxFrame* page, const rfltest::ShownWindow& wanted)
    {
        int screenWidth = 0;
        int screenHeight = 0;
        rfltest::screenSize(&screenWidth, &screenHeight);
        rfltest::ShownWindow seen;
        const bool fine = rfltest::pumpUntil(
            [&] {
                seen = rfltest::shownWindow(titleOf(page));
                return seen.mapped && std::abs(seen.x - wanted.x) <= 1 && std::abs(seen.y - wanted.y) <= 1 &&
                       seen.width == wanted.width && seen.height == wanted.height && seen.x >= 0 && seen.y >= 0 &&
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

TEST_P(PagesUnderWindowManager, TwentyMovesShowEachPageWhereTheLastWasLeft)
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
    const WayThrough& row = GetParam();
    wxFrame* shownPage = wizard_->networkPage();
    for (int move = 0; move < 20; ++move) {
        if (move == row.after) {
            ASSERT_NO_FATAL_FAILURE(change(row, shownPage, &first));
        }
        const Move& step = road[move % road.size()];
        step.act();
        shownPage = step.to();
        ASSERT_TRUE(showsWhole(shownPage, first))
            << "move " << move + 1 << ", " << step.what << "; " << boxes_.messages();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesUnderWindowManager,
                         testing::Values(WayThrough{"AsMade", Change::None, -1, 0, 0, 0, 0},
                                         WayThrough{"MovedAndEnlarged", Change::ByTheProgram, 0, 60, 40, 40, 60},
                                         WayThrough{"DraggedByTheUser", Change::DraggedByTheUser, 2, -70, 50, 0, 0},
                                         WayThrough{"ResizedByTheUser", Change::ResizedByTheUser, 4, 0, 0, 40, 60},
                                         WayThrough{"BoxOverTheStartPage", Change::BoxOverTheStartPage, 1, 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<WayThrough>& row) { return std::string(row.param.name); });

} // namespace
