// HGridView: positions of rows and columns, pointer to cell, toggling by mouse and keys, the
// current cell, disabled and none areas, the painters and their ownership.
#include "QtTestLoop.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"
#include "widgets/WidgetKit.h"
#include "widgets/grid/GridPainter.h"
#include "widgets/grid/GridViewContent.h"
#include "widgets/grid/HGridView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

using Pos = Utility::MatrixPos;

namespace {

// A GridPainter that says when it is deleted.
class TrackedPainter : public GridPainter {
public:
    // Clears the flag, so that a later true can come only from the destructor.
    explicit TrackedPainter(bool& deleted) : m_deleted(deleted) { m_deleted = false; }
    ~TrackedPainter() override { m_deleted = true; }

private:
    // Written by the destructor, so the flag must live longer than the painter.
    bool& m_deleted;
};

// Drives a real HGridView through its interface and through simulated mouse and keyboard input. A
// test lays out cells with makeGrid(), calls showGrid() where it needs input, layout or pixels,
// then checks the state of the cells, the signals and the positions. Mouse and key events go to
// the content widget, whose coordinates cellRect() uses too. Each test has a fresh view and an
// empty key list.
class GridTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists. The view is a member and a QWidget, which
    // cannot be built without a QApplication.
    static void SetUpTestSuite()
    {
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
    }

    void SetUp() override
    {
        // The event is valid only during the signal, so the key code is copied out.
        QObject::connect(&view, &HGridView::keyPressed, [this](QKeyEvent* e) { keys.push_back(e->key()); });
    }

    // Cells of 10 x 10 with 4 pixels between rows and columns: row and column i start at 14 i.
    void makeGrid(int rows, int cols, HGridView::IPainter* painter = nullptr)
    {
        view.setup(Utility::MatrixSize(rows, cols), QSize(10, 10), 4, 4, painter);
    }

    // Shown and active, as the keyboard needs it.
    void showGrid(const QSize& size = QSize(300, 300))
    {
        view.resize(size);
        view.show();
        view.activateWindow();
        // Activation comes from the window system some time after the request, so it is waited
        // for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        qttest::drainEvents();
    }

    GridViewContent& content() { return view.content(); }
    // QRect::center() rounds down: a cell from 14 to 23 has its centre at 18.
    QPoint centreOf(const Pos& cell) { return content().cellRect(cell).center(); }
    void key(Qt::Key k) { QTest::keyClick(&content(), k); }
    Pos current()
    {
        // Starts at a position that is no cell, so a failed query cannot pass for a real one.
        Pos pos(-1, -1);
        EXPECT_TRUE(view.currentMatrixPos(pos));
        return pos;
    }

    HGridView view;
    std::vector<int> keys;
};

// A row starts where the rows and gaps before it end. Its own height moves only the rows after it.
TEST_F(GridTest, RowsOfTenAndTwentyWithSpacingFourSitAtZeroAndFourteen)
{
    makeGrid(2, 3);
    content().setRowHeight(1, 20);
    EXPECT_EQ(content().rowPos(0), 0);
    EXPECT_EQ(content().rowPos(1), 14);
    // The content is 3 * 10 + 2 * 4 = 38 wide and 10 + 4 + 20 = 34 high.
    showGrid();
    // No spacing after the last row or column.
    EXPECT_EQ(content().size(), QSize(38, 34));
    // Column 2 starts at 2 * 14 = 28. The rectangle has the row's own height of 20 and leaves out
    // the gap.
    EXPECT_EQ(content().cellRect(Pos(1, 2)), QRect(28, 14, 10, 20));
}

// A gap belongs half to the cell before it and half to the one after, so a click between two rows
// still finds a cell.
TEST_F(GridTest, AClickInTheLowerHalfOfAGapTogglesTheNextRow)
{
    makeGrid(6, 3);
    showGrid();
    QSignalSpy clicked(&view, &HGridView::clicked);
    QSignalSpy changed(&view, &HGridView::onOffChanged);
    // Row 3 ends at 52; the gap after it is 52 to 55, its lower half from 54.
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 54));
    EXPECT_TRUE(view.isOn(Pos(4, 0)));
    EXPECT_FALSE(view.isOn(Pos(3, 0)));
    // One pixel higher is the last of the upper half, which counts to row 3.
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 53));
    EXPECT_TRUE(view.isOn(Pos(3, 0)));
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(0).at(0).value<Pos>(), Pos(4, 0));
    EXPECT_EQ(clicked.at(1).at(0).value<Pos>(), Pos(3, 0));
    ASSERT_EQ(changed.count(), 2);
    // The second argument of onOffChanged is the new state.
    EXPECT_TRUE(changed.at(0).at(1).toBool());
    // Below the last row lies no cell.
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 85));
    // Six rows end at 6 * 10 + 5 * 4 = 80, so a click at 85 hits nothing and emits nothing.
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(GridTest, ClickingACellAgainSwitchesItOff)
{
    makeGrid(3, 3);
    showGrid();
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, centreOf(Pos(1, 2)));
    // The second click uses the right button, which toggles as the left one does.
    QTest::mouseClick(&content(), Qt::RightButton, Qt::NoModifier, centreOf(Pos(1, 2)));
    EXPECT_FALSE(view.isOn(Pos(1, 2)));
    // The click also made the cell current, and switching it off does not change that.
    EXPECT_EQ(current(), Pos(1, 2));
}

TEST_F(GridTest, ArrowsStopAtTheEdgesAndStillEmitKeyPressed)
{
    makeGrid(3, 4);
    showGrid();
    view.setCurrentMatrixPos(Pos(0, 0));
    // Made after the first position is set, so that only the moves by key are counted.
    QSignalSpy moved(&view, &HGridView::currentMatrixPosChanged);
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), Pos(0, 0));
    EXPECT_EQ(moved.count(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down); // the last row: stays
    key(Qt::Key_Right);
    EXPECT_EQ(current(), Pos(2, 1));
    // Six keys are reported although three of them moved nothing.
    EXPECT_EQ(keys,
              (std::vector<int>{Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right}));
    // Two steps down and one to the right. Keys stopped at an edge emit no move.
    ASSERT_EQ(moved.count(), 3);
    EXPECT_EQ(moved.at(2).at(0).value<Pos>(), Pos(2, 1));
    EXPECT_TRUE(moved.at(2).at(1).toBool()); // by keyboard
}

TEST_F(GridTest, SpaceReturnAndEnterToggleTheCurrentCell)
{
    makeGrid(3, 3);
    showGrid();
    QSignalSpy clicked(&view, &HGridView::clicked);
    view.setCurrentMatrixPos(Pos(1, 1));
    key(Qt::Key_Space);
    EXPECT_TRUE(view.isOn(Pos(1, 1)));
    key(Qt::Key_Return);
    EXPECT_FALSE(view.isOn(Pos(1, 1)));
    key(Qt::Key_Enter);
    EXPECT_TRUE(view.isOn(Pos(1, 1)));
    // The signal clicked stands for the mouse alone; toggling by key does not emit it.
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(GridTest, KeysActOnlyWhileThereIsACurrentCell)
{
    makeGrid(3, 3);
    showGrid();
    // A new grid has no current cell, so these keys neither toggle, move nor reach keyPressed.
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    EXPECT_TRUE(keys.empty());
    // Receives the position in the queries below. Its content counts only when the query returns
    // true.
    Pos none;
    EXPECT_FALSE(view.currentMatrixPos(none));

    // The pointer enters and moves onto a cell: that cell is current.
    QSignalSpy entered(&view, &HGridView::cursorEntered);
    QTest::mouseMove(&content(), centreOf(Pos(2, 1)));
    // The result of a pointer move may arrive later, so it is polled for up to a time limit.
    ASSERT_TRUE(qttest::spinUntil([&] { return entered.count() > 0; }, 2000));
    ASSERT_TRUE(qttest::spinUntil([&] { return view.currentMatrixPos(none) && none == Pos(2, 1); }, 2000));
    key(Qt::Key_Space);
    EXPECT_TRUE(view.isOn(Pos(2, 1)));

    // It leaves: no current cell, keys do nothing.
    QSignalSpy left(&view, &HGridView::cursorLeft);
    // The content is just 38 pixels wide and high, so this point lies in the view but outside the
    // content.
    QTest::mouseMove(&view, QPoint(290, 290));
    ASSERT_TRUE(qttest::spinUntil([&] { return left.count() > 0; }, 2000));
    EXPECT_FALSE(view.currentMatrixPos(none));
    keys.clear();
    key(Qt::Key_Space);
    // The cell keeps its state after the pointer has left; a Space that still acted would have
    // switched it off.
    EXPECT_TRUE(view.isOn(Pos(2, 1)));
    EXPECT_TRUE(keys.empty());

    // Coming back onto another cell makes that one current at once.
    QSignalSpy moved(&view, &HGridView::currentMatrixPosChanged);
    QTest::mouseMove(&content(), centreOf(Pos(0, 2)));
    // The first entry is still counted in this spy, so the second one is awaited.
    ASSERT_TRUE(qttest::spinUntil([&] { return entered.count() > 1; }, 2000));
    EXPECT_EQ(entered.last().at(0).value<Pos>(), Pos(0, 2));
    EXPECT_EQ(moved.first().at(0).value<Pos>(), Pos(0, 2));
}

TEST_F(GridTest, DisabledCellsToggleOnlyWhenSelectable)
{
    makeGrid(4, 4);
    // First row 1, first column 1, two rows, two columns: the cells (1, 1) to (2, 2).
    view.setDisabledArea({Utility::MatrixRect(1, 1, 2, 2)});
    showGrid();
    EXPECT_FALSE(view.isEnabledCell(Pos(2, 2)));
    EXPECT_TRUE(view.isEnabledCell(Pos(3, 3)));
    QSignalSpy clicked(&view, &HGridView::clicked);
    // A disabled cell can become current; it just does not toggle.
    view.setCurrentMatrixPos(Pos(2, 2));
    key(Qt::Key_Space);
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, centreOf(Pos(1, 1)));
    EXPECT_FALSE(view.isOn(Pos(2, 2)));
    EXPECT_FALSE(view.isOn(Pos(1, 1)));
    EXPECT_EQ(clicked.count(), 0);

    // Takes effect at once, without a new setup(). The refused click on (1, 1) did not move the
    // current cell, so the Space below acts on (2, 2).
    view.setIsSelectableDisabledArea(true);
    key(Qt::Key_Space);
    EXPECT_TRUE(view.isOn(Pos(2, 2)));
    QTest::mouseClick(&content(), Qt::LeftButton, Qt::NoModifier, centreOf(Pos(1, 1)));
    EXPECT_TRUE(view.isOn(Pos(1, 1)));
    EXPECT_EQ(clicked.count(), 1);
}

// The return value says whether the cell exists, not whether its state changed.
TEST_F(GridTest, SetOnOffWithTheCellsStateEmitsNothing)
{
    makeGrid(2, 2);
    QSignalSpy changed(&view, &HGridView::onOffChanged);
    EXPECT_TRUE(view.setOnOff(Pos(1, 0), false));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(view.setOnOff(Pos(1, 0), true));
    EXPECT_TRUE(view.setOnOff(Pos(1, 0), true));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(GridTest, CellsOutsideTheMatrixAreRefused)
{
    makeGrid(2, 2);
    // Rows count from 0, so 2 is the first one outside a matrix of two.
    EXPECT_FALSE(view.setOnOff(Pos(2, 0), true));
    EXPECT_FALSE(view.setOnOff(Pos(0, -1), true));
    EXPECT_FALSE(view.setCurrentMatrixPos(Pos(5, 5)));
    EXPECT_FALSE(view.isOn(Pos(9, 9)));
    // A width for a missing column is dropped, and asking for it gives 0.
    view.setColWidth(7, 30);
    EXPECT_EQ(view.colWidth(7), 0);
}

// The grid owns its painter and deletes it when another one takes its place or when the grid
// itself goes.
TEST_F(GridTest, AReplacedPainterIsDeleted)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    auto* first = new TrackedPainter(firstDeleted);
    auto* second = new TrackedPainter(secondDeleted);
    makeGrid(2, 2, first);
    EXPECT_EQ(content().painter(), first);
    // The grid must notice the same pointer, or it would delete the painter it goes on using.
    makeGrid(2, 2, first); // the same painter again stays
    EXPECT_FALSE(firstDeleted);
    makeGrid(2, 2, second);
    EXPECT_TRUE(firstDeleted);
    EXPECT_FALSE(secondDeleted);
    // Also needed for the flags: the fixture's view outlives this function, so both tracked
    // painters must be gone before the flags they write to.
    makeGrid(2, 2, nullptr); // the default painter replaces it
    EXPECT_TRUE(secondDeleted);
    EXPECT_NE(content().painter(), nullptr);

    bool lastDeleted = false;
    {
        // The inner block destroys this grid before the check. The flag stands outside it because
        // the painter's destructor still writes to it.
        HGridView other;
        other.setup(Utility::MatrixSize(1, 1), QSize(10, 10), 0, 0, new TrackedPainter(lastDeleted));
    }
    EXPECT_TRUE(lastDeleted);
}

// The content is 40 * 14 - 4 = 556 pixels wide in a view of 150. Cell (0, 30) starts at 420, so it
// is out of sight unless the view scrolls.
TEST_F(GridTest, KeyboardMovesScrollTheCurrentCellIntoView)
{
    makeGrid(40, 40);
    showGrid(QSize(150, 150));
    view.setCurrentMatrixPos(Pos(0, 0));
    for (int i = 0; i < 30; ++i)
        key(Qt::Key_Right);
    EXPECT_EQ(current(), Pos(0, 30));
    EXPECT_GT(view.horizontalScrollBar()->value(), 0);
    // The scroll bar values are the content's coordinates at the top left of the viewport, so this
    // is the visible part of the content.
    const QRect visible(QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value()),
                        view.viewport()->size());
    // The whole cell has to be visible, not just its edge.
    EXPECT_TRUE(visible.contains(content().cellRect(Pos(0, 30))));
}

TEST_F(GridTest, InsertingAndRemovingRowsAndColumnsKeepsTheCellsInStep)
{
    makeGrid(3, 3);
    view.setOnOff(Pos(2, 1), true);
    // Two rows of height 10 and spacing 4 go in before row 1, so the cell that is on moves from
    // row 2 to row 4.
    EXPECT_TRUE(content().insertRow(1, 2, 10, 4));
    EXPECT_EQ(view.matrixSize(), Utility::MatrixSize(5, 3));
    EXPECT_TRUE(view.isOn(Pos(4, 1)));
    EXPECT_FALSE(view.isOn(Pos(2, 1)));
    // One column before the first moves it on from column 1 to column 2.
    EXPECT_TRUE(content().insertCol(0, 1, 10, 4));
    EXPECT_TRUE(view.isOn(Pos(4, 2)));
    // Removing as many at the front brings it back to row 2 and, with the column below, column 1.
    EXPECT_TRUE(content().removeRow(0, 2));
    EXPECT_TRUE(content().removeCol(0, 1));
    EXPECT_EQ(view.matrixSize(), Utility::MatrixSize(3, 3));
    EXPECT_TRUE(view.isOn(Pos(2, 1)));
    EXPECT_EQ(content().rowPos(2), 28);
    // Refused: rows 1 to 3 would go past the last row, 2.
    EXPECT_FALSE(content().removeRow(1, 3));
    // An index equal to the number of columns is refused, so this call cannot append.
    EXPECT_FALSE(content().insertCol(3, 1, 10, 4));
    // A count of zero is refused too.
    EXPECT_FALSE(content().insertRow(0, 0, 10, 4));
}

// The Strom patch editor's look: cells, gaps, crosshair, areas and the ball.
TEST_F(GridTest, GridPainterColoursEveryKindOfCell)
{
    auto* painter = new GridPainter;
    painter->setSpacingColor(QColor(59, 59, 59));
    painter->setCrosshairColor(QColor(200, 237, 247));
    painter->setCellColor(QColor(255, 255, 255));
    painter->setDisabledCellColor(QColor(200, 200, 200));
    painter->setNoneCellColor(QColor(117, 117, 117));
    const QPixmap ball(QStringLiteral(":strom/images/bg_patch_ball.png"));
    ASSERT_FALSE(ball.isNull());
    painter->setOnMarkImage(ball);
    painter->setOnDisableMarkImage(ball);
    view.setup(Utility::MatrixSize(6, 6), QSize(14, 14), 1, 1, painter);
    view.setDisabledArea({Utility::MatrixRect(0, 4, 6, 2)});
    view.setNoneArea({Utility::MatrixRect(4, 0, 2, 2)});
    view.setOnOff(Pos(3, 3), true);
    view.setCurrentMatrixPos(Pos(1, 1));
    showGrid();
    // Grabs the content and not the view, so that cellRect() gives positions in the image.
    const QImage image = qttest::grabbed(content());
    const auto colourAt = [&](const Pos& cell, int dx, int dy) {
        const QRect rect = content().cellRect(cell);
        return image.pixelColor(rect.x() + dx, rect.y() + dy);
    };
    // Cell (3, 3) is outside the crosshair of (1, 1), so its ground has the plain cell colour.
    EXPECT_EQ(colourAt(Pos(3, 3), 0, 0), QColor(255, 255, 255)); // the ball's corner is masked away
    EXPECT_NE(colourAt(Pos(3, 3), 7, 7), QColor(255, 255, 255));
    EXPECT_EQ(colourAt(Pos(2, 2), 7, 7), QColor(255, 255, 255));
    EXPECT_EQ(colourAt(Pos(1, 3), 7, 7), QColor(200, 237, 247)); // crosshair row
    EXPECT_EQ(colourAt(Pos(3, 1), 7, 7), QColor(200, 237, 247)); // crosshair column
    EXPECT_EQ(colourAt(Pos(3, 4), 7, 7), QColor(200, 200, 200)); // disabled
    EXPECT_EQ(colourAt(Pos(5, 0), 7, 7), QColor(117, 117, 117)); // none
    // A cell covers the offsets 0 to 13, so 14 is the one pixel of gap beside it.
    EXPECT_EQ(colourAt(Pos(2, 2), 14, 7), QColor(59, 59, 59));   // the gap after column 2
}

TEST_F(GridTest, TheDefaultPainterHasItsOwnColours)
{
    makeGrid(4, 4);
    view.setDisabledArea({Utility::MatrixRect(3, 3, 1, 1)});
    // Lies in the crosshair row of the current cell (0, 0), so red below also shows that the mark
    // goes over the crosshair.
    view.setOnOff(Pos(0, 3), true);
    view.setCurrentMatrixPos(Pos(0, 0));
    showGrid();
    const QImage image = qttest::grabbed(content());
    const auto colourAt = [&](const Pos& cell) { return image.pixelColor(content().cellRect(cell).center()); };
    EXPECT_EQ(colourAt(Pos(0, 3)), QColor(Qt::red));
    EXPECT_EQ(colourAt(Pos(0, 2)), QColor(Qt::green));
    EXPECT_EQ(colourAt(Pos(2, 0)), QColor(Qt::green));
    EXPECT_EQ(colourAt(Pos(3, 3)), QColor(Qt::gray));
    EXPECT_EQ(colourAt(Pos(2, 2)), QColor(Qt::white));
    // Column 0 covers 0 to 9 and its gap 10 to 13. The gap stays blue although it crosses the
    // crosshair row.
    EXPECT_EQ(image.pixelColor(11, 5), QColor(0, 0, 255)); // a gap
}

} // namespace
