// The Strom user patch editor over a real Strom-A rack memory: the grid follows the patch
// parameters, clicks and keys write them, presets and clear-all after a confirmation, card slots
// without a card greyed, and the layout under resizing.
#include "PanelRackRig.h"

#include "ModalScript.h"
#include "TestPaths.h"

#include "device/family/PatchRoutingPattern.h"
#include "panels/strom/StromUserPatch.h"
#include "widgets/HSelectionDisplay.h"
#include "widgets/grid/GridViewContent.h"
#include "widgets/grid/HGridView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace paneltest;
using Pos = Utility::MatrixPos;

namespace {

constexpr int kStromModel = 5;

// The value behind this address is the column marked in the row; 255 means that the row has no
// source.
QString patch(int row)
{
    return QStringLiteral("/Backup/Patch:%1/UserPatchSrc:0").arg(row);
}

QString slotLock(int slot)
{
    return QStringLiteral("/Current/Slot:%1/SLOTLockStatus:0").arg(slot);
}

// Runs the editor against a rack memory of its own for each test. Tests change the memory from the
// rack's side or act on the grid, then read back the marks, the stored values and the recorded
// user writes.
class UserPatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { preparePanelTests(); }

    void SetUp() override
    {
        window = std::make_unique<Strom::UserPatch>(nullptr, Qt::Dialog);
        ASSERT_EQ(window->init(rig.device()), 0);
        // init has to succeed first: without a device there is no grid, and grid() stays null.
        grid = window->grid();
        ASSERT_NE(grid, nullptr);
        // The first redraw shows the default patch (pattern 1).
        ASSERT_TRUE(devtest::spinUntil([&] { return grid->isOn(Pos(0, 64)); }));
    }

    // The window goes while the rack memory it was bound to still exists, and events left over
    // from its destruction are delivered before the rig is destroyed with the fixture.
    void TearDown() override
    {
        window.reset();
        devtest::drainEvents();
    }

    // Key events and scrolling are tested on an active window. A failed assertion in here returns
    // from this helper alone, so the calling test goes on with the failure recorded.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A mouse click on the middle of a cell, as the grid's content receives it.
    void clickCell(const Pos& pos)
    {
        // The click goes directly to the content widget in that widget's own coordinates, so the
        // cell need not be scrolled into view.
        GridViewContent& content = grid->content();
        QTest::mouseClick(&content, Qt::LeftButton, Qt::NoModifier, content.cellRect(pos).center());
    }

    // The cells of a row that carry a mark.
    std::vector<int> marksOfRow(int row) const
    {
        // Columns are collected in ascending order, so comparing the result with a one-element
        // vector checks both the place of the mark and that the row has no second one.
        std::vector<int> columns;
        for (int column = 0; column < 128; ++column) {
            if (grid->isOn(Pos(row, column)))
                columns.push_back(column);
        }
        return columns;
    }

    // Declared before the window, so the rack memory is destroyed after it.
    PanelRackRig rig{kStromModel};
    std::unique_ptr<Strom::UserPatch> window;
    HGridView* grid = nullptr;
};

TEST_F(UserPatchTest, TheFirstRedrawShowsThePatchOfTheMemory)
{
    EXPECT_EQ(rig.stored(patch(0)), 64);
    for (int row = 0; row < 128; ++row)
        EXPECT_EQ(marksOfRow(row), std::vector<int>{PatchRoutingPattern::pattern_1[row]}) << "row " << row;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("USER PATTERN ROUTING"));
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(window->minimumSize(), QSize(750, 500));
    EXPECT_EQ(window->maximumSize(), QSize(2080, 2078));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(UserPatchTest, UnshownValuesLeaveTheirRowEmpty)
{
    // Three kinds of value have no cell to mark: 255 is no source, 200 lies past the last column
    // 127, and 80 in row 70 would join two network channels, as both numbers are 64 or more.
    rig.rackStores(patch(3), 255);
    rig.rackStores(patch(4), 200);
    rig.rackStores(patch(70), 80); // network to network
    // Written last on purpose: once this mark shows, a redraw has run after the other three
    // writes, so their empty rows are a result and not merely a redraw still to come.
    rig.rackStores(patch(71), 5);
    ASSERT_TRUE(devtest::spinUntil([&] { return grid->isOn(Pos(71, 5)); }));
    EXPECT_TRUE(marksOfRow(3).empty());
    EXPECT_TRUE(marksOfRow(4).empty());
    EXPECT_TRUE(marksOfRow(70).empty());
    EXPECT_EQ(marksOfRow(71), std::vector<int>{5});
}

TEST_F(UserPatchTest, AClickWritesTheSourceAndASecondClickClearsIt)
{
    // Row 5 already has a source from pattern 1. Choosing another replaces it with the single
    // write 70; no 255 is written in between.
    clickCell(Pos(5, 70));
    EXPECT_EQ(rig.userWrites(patch(5)), std::vector<int>{70});
    // The second click must land on a cell that already shows its mark, since clicking a marked
    // cell is what writes 255.
    ASSERT_TRUE(devtest::spinUntil([&] { return marksOfRow(5) == std::vector<int>{70}; }));

    clickCell(Pos(5, 70));
    EXPECT_EQ(rig.userWrites(patch(5)), (std::vector<int>{70, 255}));
    ASSERT_TRUE(devtest::spinUntil([&] { return marksOfRow(5).empty(); }));
    EXPECT_EQ(rig.stored(patch(5)), 255);
}

TEST_F(UserPatchTest, NetworkToNetworkIsRefusedWithAMessageAndWritesNothing)
{
    qttest::ModalAnswerer answerer;
    // The answer is queued before the click because the box opens and closes within it; the prompt
    // is checked as soon as the click returns.
    answerer.queue(QMessageBox::Ok);
    clickCell(Pos(100, 100));
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].title, QStringLiteral("Confirmation"));
    EXPECT_EQ(answerer.prompts()[0].text, QStringLiteral("Not Supported."));
    EXPECT_TRUE(answerer.prompts()[0].parented);
    EXPECT_EQ(rig.userWriteCount(), 0u);
    EXPECT_FALSE(grid->isOn(Pos(100, 100)));
}

// A window manager writes the box's title in its title font between the frame's buttons and cuts
// a title that has no room. The box leaves room for the title and, on either side of it, three
// frame buttons as wide as the title font is high, with 4 pixels around each.
TEST_F(UserPatchTest, TheNotSupportedBoxIsWideEnoughForItsTitle)
{
    QSize shown;
    QString title;
    qttest::ModalScript script;
    // Size and title are copied out while the box is open, because the checks below run after it
    // has closed.
    script.then(QString(), [&](QWidget* box) {
        shown = box->size();
        title = box->windowTitle();
        const std::string kept = testsupport::screenshotFolder();
        if (!kept.empty()) {
            EXPECT_TRUE(box->grab().save(QString::fromStdString(kept + "/halvard-not-supported.png")));
        }
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        // Pressing Ok ends the modal box, which lets the click that opened it return.
        message->button(QMessageBox::Ok)->click();
    });
    clickCell(Pos(100, 100));
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(title, QStringLiteral("Confirmation"));
    const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // For a title font 16 pixels high, one side needs 3 * (16 + 8) = 72 pixels, so the box must be
    // at least 144 pixels wider than the title's text.
    const int frameButtons = 3 * (titleFont.height() + 8);
    EXPECT_GE(shown.width(), titleFont.horizontalAdvance(title) + 2 * frameButtons)
        << "title font " << QFontDatabase::systemFont(QFontDatabase::TitleFont).toString().toStdString();
}

TEST_F(UserPatchTest, ARefusedWriteLeavesNoMark)
{
    // While the rack is connecting every user write outside "DevState" is refused.
    rig.rackReports(kConnectionState, 1);
    clickCell(Pos(5, 70));
    // Checked straight after the click without waiting for a redraw, so a mark drawn ahead of the
    // write's result would be noticed too.
    EXPECT_FALSE(grid->isOn(Pos(5, 70)));
    EXPECT_EQ(marksOfRow(5), std::vector<int>{PatchRoutingPattern::pattern_1[5]});
    EXPECT_EQ(rig.stored(patch(5)), PatchRoutingPattern::pattern_1[5]);
    EXPECT_EQ(rig.userWriteCount(), 0u);
}

TEST_F(UserPatchTest, SpaceActsAsAClickAndArrowsOnlyMoveTheHighlights)
{
    showActive();
    ASSERT_TRUE(grid->setCurrentMatrixPos(Pos(5, 70)));
    EXPECT_EQ(window->headerNumbers()->index(), 70);
    EXPECT_EQ(window->sideNumbers()->index(), 5);

    // Right and Down lead from row 5, column 70 to row 6, column 71. Only the highlighted numbers
    // change; the write count stays at zero until Space is pressed.
    QTest::keyClick(&grid->content(), Qt::Key_Right);
    QTest::keyClick(&grid->content(), Qt::Key_Down);
    EXPECT_EQ(window->headerNumbers()->index(), 71);
    EXPECT_EQ(window->sideNumbers()->index(), 6);
    EXPECT_EQ(rig.userWriteCount(), 0u);

    QTest::keyClick(&grid->content(), Qt::Key_Space);
    EXPECT_EQ(rig.userWrites(patch(6)), std::vector<int>{71});
    // The current cell is still row 6, column 71, which Space has just set, so Return acts as the
    // second click and writes 255.
    QTest::keyClick(&grid->content(), Qt::Key_Return);
    EXPECT_EQ(rig.userWrites(patch(6)), (std::vector<int>{71, 255}));

    // The leave event is sent by hand, as no real pointer moves here. An index of -1 means that no
    // number is highlighted.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&grid->content(), &leave);
    EXPECT_EQ(window->headerNumbers()->index(), -1);
    EXPECT_EQ(window->sideNumbers()->index(), -1);
}

TEST_F(UserPatchTest, TheFourthPresetAnsweredYesWritesPatternFour)
{
    qttest::MenuAnswerer menus;
    // Both the menu choice and the answer to the question are queued up front, since
    // presetButtonClicked goes through both before it returns.
    menus.queue(QStringLiteral("Pattern #4"));
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    EXPECT_EQ(window->presetButtonClicked(), 0);

    ASSERT_EQ(menus.menus().size(), 1u);
    ASSERT_EQ(menus.menus()[0].size(), 7u);
    EXPECT_EQ(menus.menus()[0][0].text, QStringLiteral("Pattern #1"));
    EXPECT_EQ(menus.menus()[0][6].text, QStringLiteral("Pattern #7"));
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].title, QStringLiteral("Confirmation"));
    EXPECT_EQ(answerer.prompts()[0].text, QStringLiteral("Recall Pattern #4?"));
    // No is both the default and the escape button, so a stray Enter or Escape does not overwrite
    // the patch.
    EXPECT_EQ(answerer.prompts()[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(answerer.prompts()[0].escapeButton, QMessageBox::No);

    // Samples from pattern 4: rows 0 and 16 take each other's number as source, as do 32 and 48,
    // and network row 64 takes column 0.
    const std::vector<std::pair<int, int>> expected = {{0, 16}, {16, 0}, {32, 48}, {48, 32}, {64, 0}};
    for (const auto& entry : expected)
        EXPECT_EQ(rig.userWrites(patch(entry.first)), std::vector<int>{entry.second}) << entry.first;
    // One write for each of the 128 rows, starting at row 0 and ending at row 127.
    EXPECT_EQ(rig.userWriteCount(), 128u);
    EXPECT_EQ(rig.recorder->writes.front().address, patch(0));
    EXPECT_EQ(rig.recorder->writes.back().address, patch(127));
    ASSERT_TRUE(devtest::spinUntil([&] { return grid->isOn(Pos(0, 16)); }));
    EXPECT_EQ(marksOfRow(16), std::vector<int>{0});
}

TEST_F(UserPatchTest, APresetAnsweredNoOrNoMenuChoiceWritesNothing)
{
    qttest::MenuAnswerer menus;
    menus.queue(QString()); // closed without a choice
    EXPECT_EQ(window->presetButtonClicked(), KLIB_E_FAIL_S32);

    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::No);
    // Declining the question counts as success and returns 0, whereas closing the menu without a
    // choice returns the failure code.
    EXPECT_EQ(window->doPreset(2), 0);
    // Preset indexes start at 0, so 6 is the last of the seven patterns. Index 7 is refused before
    // the question, which is why only one prompt is counted.
    EXPECT_EQ(window->doPreset(7), KLIB_E_FAIL_S32);
    EXPECT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(rig.userWriteCount(), 0u);
}

TEST_F(UserPatchTest, ClearAllAnsweredNoWritesNothingAndYesClearsEveryRow)
{
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::No);
    EXPECT_EQ(window->clearAllButtonClicked(), 0);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].text, QStringLiteral("Clear All Patches?"));
    EXPECT_EQ(rig.userWriteCount(), 0u);

    answerer.queue(QMessageBox::Yes);
    EXPECT_EQ(window->clearAllButtonClicked(), 0);
    EXPECT_EQ(rig.userWriteCount(), 128u);
    EXPECT_EQ(rig.userWrites(patch(127)), std::vector<int>{255});
    ASSERT_TRUE(devtest::spinUntil([&] { return marksOfRow(0).empty() && marksOfRow(127).empty(); }));
}

TEST_F(UserPatchTest, AFailedWriteStopsAPresetAtThatRow)
{
    rig.recorder->failingWrites.insert(patch(10));
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    // Index 3 is pattern 4. Rows 0 to 9 are written, which gives the count of 10; the failure at
    // row 10 ends the loop. Nothing is rolled back: row 9 keeps the new source and row 11 the old
    // one.
    EXPECT_EQ(window->doPreset(3), KLIB_E_FAIL_S32);
    EXPECT_EQ(rig.userWriteCount(), 10u);
    EXPECT_EQ(rig.stored(patch(9)), PatchRoutingPattern::pattern_4[9]);
    EXPECT_EQ(rig.stored(patch(11)), PatchRoutingPattern::pattern_1[11]);
}

TEST_F(UserPatchTest, SlotsWithoutACardAreGreyedYetPatchable)
{
    // A fresh rack reports no card in any slot.
    EXPECT_FALSE(grid->isEnabledCell(Pos(0, 0)));
    // Slot 1 is left without a card. A slot covers 16 channels, so rows and columns 16 to 31 stay
    // grey, and the cells checked below sit at the edges of that band.
    for (int slot : {0, 2, 3})
        rig.rackReports(slotLock(slot), 1);
    EXPECT_TRUE(grid->isEnabledCell(Pos(0, 0)));
    // Row 70 is a network channel and needs no card; column 40 belongs to slot 40 / 16 = 2, which
    // has one.
    EXPECT_TRUE(grid->isEnabledCell(Pos(70, 40)));
    for (const Pos& cell : {Pos(0, 16), Pos(127, 31), Pos(16, 0), Pos(31, 127)})
        EXPECT_FALSE(grid->isEnabledCell(cell)) << cell.row << "," << cell.col;
    EXPECT_TRUE(grid->isNoneCell(Pos(64, 64)));
    EXPECT_TRUE(grid->isNoneCell(Pos(127, 127)));
    EXPECT_FALSE(grid->isNoneCell(Pos(63, 64)));

    // Row 20 belongs to the empty slot 1, yet the click is written as usual: grey is only a
    // display state.
    clickCell(Pos(20, 70));
    EXPECT_EQ(rig.userWrites(patch(20)), std::vector<int>{70});
}

TEST_F(UserPatchTest, HeaderAndSideEndWhereTheGridsViewportEnds)
{
    showActive();
    const int extent = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    struct Case {
        QSize window;
        QSize grid;
    };
    // The grid is 122 pixels narrower and 120 lower than the window, for example 750 - 122 = 628
    // and 500 - 120 = 380. The sizes are the smallest, the largest and the opening one, so
    // shrinking is covered as well as growing.
    for (const Case& c : {Case{QSize(750, 500), QSize(628, 380)}, Case{QSize(2080, 2078), QSize(1958, 1958)},
                          Case{QSize(800, 600), QSize(678, 480)}}) {
        window->resize(c.window);
        ASSERT_TRUE(devtest::spinUntil([&] { return grid->size() == c.grid; }));
        EXPECT_EQ(window->headerArea()->width(), c.grid.width() - extent);
        EXPECT_EQ(window->headerArea()->height(), 30);
        EXPECT_EQ(window->sideArea()->height(), c.grid.height() - extent);
        EXPECT_EQ(window->sideArea()->width(), 75);
    }
}

TEST_F(UserPatchTest, HeaderAndSideScrollWithTheGrid)
{
    showActive();
    grid->horizontalScrollBar()->setValue(300);
    grid->verticalScrollBar()->setValue(200);
    EXPECT_EQ(window->headerArea()->horizontalScrollBar()->value(), 300);
    EXPECT_EQ(window->sideArea()->verticalScrollBar()->value(), 200);
    // The link also works the other way: scrolling the side area moves the grid.
    window->sideArea()->verticalScrollBar()->setValue(120);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 120);
}

TEST_F(UserPatchTest, TheWindowSaysWhenItIsDeleted)
{
    // The spy keeps its own record of the signal, so it can be read after the window is gone.
    // TearDown then resets an already empty pointer, which does nothing.
    QSignalSpy deleted(window.get(), &Strom::UserPatch::deleted);
    window.reset();
    EXPECT_EQ(deleted.count(), 1);
}

TEST(UserPatchBroken, AFailedPatchObserverLeavesTheGridEmptyButTheWindowOpens)
{
    preparePanelTests();
    PanelRackRig rig(kStromModel);
    // Set before init, since that is when the window registers its observers. One failing row is
    // enough to keep the whole grid empty, including row 0, while init still returns 0.
    rig.recorder->failingObservers.insert(patch(3));
    Strom::UserPatch window(nullptr, Qt::Dialog);
    EXPECT_EQ(window.init(rig.device()), 0);
    ASSERT_NE(window.grid(), nullptr);
    window.show();
    // Two redraw periods: without its timer the grid never shows the patch.
    devtest::spinFor(250);
    EXPECT_FALSE(window.grid()->isOn(Pos(0, 64)));
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.headerNumbers(), nullptr);
}

TEST(UserPatchWithoutRack, InitRefusesANullDevice)
{
    preparePanelTests();
    Strom::UserPatch window(nullptr, Qt::Dialog);
    // After a refused init the other calls must fail cleanly as well. No answer is queued here, so
    // clear-all has to return before it asks its question.
    EXPECT_EQ(window.init(nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(window.grid(), nullptr);
    EXPECT_EQ(window.updatePatch(), KLIB_E_FAIL_S32);
    EXPECT_EQ(window.clearAllButtonClicked(), KLIB_E_FAIL_S32);
}

} // namespace
