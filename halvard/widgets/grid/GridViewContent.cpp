/*
 * Keeps a matrix of on/off cells and a current cell, and turns mouse, key and paint events into
 * state changes, signals and calls to an exchangeable painter. setup() supplies the matrix, the
 * cell sizes and the painter; polish() then computes the positions and sizes the widget. The flags
 * lie row by row in m_onOff, while m_rows and m_cols hold each entry's size, spacing and position.
 * Later changes to those lists only mark positions and size as out of date, and the next position
 * query or paint catches up.
 */
#include "widgets/grid/GridViewContent.h"
#include "KLIB/klib_status.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

GridViewContent::GridViewContent(HGridView& view, QWidget* parent) : QWidget(parent), m_view(view) {}

GridViewContent::~GridViewContent() = default;

void GridViewContent::setup(const Utility::MatrixSize& size, const QSize& cellSize, int rowSpacing, int colSpacing,
                            HGridView::IPainter* painter)
{
    // Negative counts become 0, as the casts to size_t below would turn them into huge numbers.
    const int rows = std::max(size.rows, 0);
    const int cols = std::max(size.cols, 0);
    m_onOff.resize(size_t(rows) * size_t(cols), false);
    m_matrixSize = Utility::MatrixSize(rows, cols);
    // Null selects a default Painter. A painter already held is left alone, because reset() with
    // the same pointer would delete it and leave m_painter dangling.
    if (painter == nullptr)
        m_painter = std::make_unique<Painter>();
    else if (painter != m_painter.get())
        m_painter.reset(painter);
    m_rows.resize(size_t(rows), RowColInfo{cellSize.height(), rowSpacing, 0});
    m_cols.resize(size_t(cols), RowColInfo{cellSize.width(), colSpacing, 0});
    m_hasCurrent = false;
    // The positions are still 0 here although nothing is marked out of date, so polish() has to
    // follow to compute them.
    m_positionsOutOfDate = false;
    m_sizeOutOfDate = false;
}

bool GridViewContent::setMatrixSize(const Utility::MatrixSize& /*size*/)
{
    return true;
}

bool GridViewContent::inMatrix(const Utility::MatrixPos& pos) const
{
    return pos.row >= 0 && pos.row < m_matrixSize.rows && pos.col >= 0 && pos.col < m_matrixSize.cols;
}

bool GridViewContent::isOn(const Utility::MatrixPos& pos) const
{
    // With 8 columns, row 2 and column 3 give flag 2 * 8 + 3 = 19. inMatrix() comes first, so a
    // position outside reads as off instead of indexing past the flags.
    return inMatrix(pos) && m_onOff[size_t(pos.row) * size_t(m_matrixSize.cols) + size_t(pos.col)];
}

bool GridViewContent::setOnOff(const Utility::MatrixPos& pos, bool on)
{
    if (!inMatrix(pos))
        return false;
    const size_t index = size_t(pos.row) * size_t(m_matrixSize.cols) + size_t(pos.col);
    // An unchanged value counts as success but sends no signal, so a slot that sets the same value
    // again ends here instead of looping.
    if (m_onOff[index] == on)
        return true;
    // Stored before the signal, so slots that call isOn() see the new value; the painter is told
    // last.
    m_onOff[index] = on;
    emit onOffChanged(pos, on);
    const std::pair<Utility::MatrixPos, bool> change(pos, on);
    (void)valueChanged(change, 1); // always 0
    return true;
}

bool GridViewContent::insertRow(int at, int count, int height, int spacing)
{
    // New rows go in before row at, which has to exist, so at equal to the row count is refused.
    if (at < 0 || at >= int(m_rows.size()) || count <= 0)
        return false;
    m_rows.insert(m_rows.begin() + at, size_t(count), RowColInfo{height, spacing, 0});
    // A row's flags lie together, so one insertion is enough: with 4 columns, two rows put in at
    // row 1 add 8 flags from index 4.
    m_onOff.insert(m_onOff.begin() + std::ptrdiff_t(at) * m_matrixSize.cols, size_t(count) * size_t(m_matrixSize.cols),
                   false);
    m_matrixSize.rows += count;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    return true;
}

bool GridViewContent::removeRow(int at, int count)
{
    // Comparing count with the rows left avoids the sum at + count, which could overflow. With 10
    // rows, at 8 and count 3 is refused, since only 2 are left.
    if (at < 0 || at >= int(m_rows.size()) || count <= 0 || count > int(m_rows.size()) - at)
        return false;
    m_rows.erase(m_rows.begin() + at, m_rows.begin() + at + count);
    const auto first = m_onOff.begin() + std::ptrdiff_t(at) * m_matrixSize.cols;
    m_onOff.erase(first, first + std::ptrdiff_t(count) * m_matrixSize.cols);
    m_matrixSize.rows -= count;
    if (m_current.row >= m_matrixSize.rows)
        m_hasCurrent = false;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    return true;
}

bool GridViewContent::insertCol(int at, int count, int width, int spacing)
{
    if (at < 0 || at >= int(m_cols.size()) || count <= 0)
        return false;
    m_cols.insert(m_cols.begin() + at, size_t(count), RowColInfo{width, spacing, 0});
    const int newCols = m_matrixSize.cols + count;
    // A new column changes the length of each row, so the flags are copied to a new vector. With 3
    // columns and two put in at 1, column 0 stays, 1 goes to 3 and 2 to 4, and the new columns
    // start off.
    std::vector<bool> flags(size_t(m_matrixSize.rows) * size_t(newCols), false);
    for (int row = 0; row < m_matrixSize.rows; ++row)
        for (int col = 0; col < m_matrixSize.cols; ++col)
            flags[size_t(row) * size_t(newCols) + size_t(col < at ? col : col + count)] =
                m_onOff[size_t(row) * size_t(m_matrixSize.cols) + size_t(col)];
    m_onOff.swap(flags);
    // Changed only after the copy, which needs the old count to read m_onOff.
    m_matrixSize.cols = newCols;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    return true;
}

bool GridViewContent::removeCol(int at, int count)
{
    if (at < 0 || at >= int(m_cols.size()) || count <= 0 || count > int(m_cols.size()) - at)
        return false;
    m_cols.erase(m_cols.begin() + at, m_cols.begin() + at + count);
    const int newCols = m_matrixSize.cols - count;
    // The copy runs over the columns that remain: with 5 columns and two removed at 1, new columns
    // 0, 1 and 2 read old columns 0, 3 and 4.
    std::vector<bool> flags(size_t(m_matrixSize.rows) * size_t(newCols), false);
    for (int row = 0; row < m_matrixSize.rows; ++row)
        for (int col = 0; col < newCols; ++col)
            flags[size_t(row) * size_t(newCols) + size_t(col)] =
                m_onOff[size_t(row) * size_t(m_matrixSize.cols) + size_t(col < at ? col : col + count)];
    m_onOff.swap(flags);
    m_matrixSize.cols = newCols;
    if (m_current.col >= newCols)
        m_hasCurrent = false;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    return true;
}

void GridViewContent::setRowHeight(int row, int height)
{
    if (!validRow(row))
        return;
    m_rows[size_t(row)].size = height;
    // Marking instead of recalculating lets several changes share one pass; the widget takes its
    // new size in the next paint.
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    update();
}

void GridViewContent::setColWidth(int col, int width)
{
    if (!validCol(col))
        return;
    m_cols[size_t(col)].size = width;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
    update();
}

void GridViewContent::setRowSpacing(int row, int spacing)
{
    if (!validRow(row))
        return;
    m_rows[size_t(row)].spacing = spacing;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
}

void GridViewContent::setColSpacing(int col, int spacing)
{
    if (!validCol(col))
        return;
    m_cols[size_t(col)].spacing = spacing;
    m_positionsOutOfDate = true;
    m_sizeOutOfDate = true;
}

void GridViewContent::setDisabledArea(const std::vector<Utility::MatrixRect>& areas)
{
    m_disabledAreas = areas;
    update();
}

void GridViewContent::setNoneArea(const std::vector<Utility::MatrixRect>& areas)
{
    m_noneAreas = areas;
    update();
}

void GridViewContent::addDisabledArea(const Utility::MatrixRect& area)
{
    m_disabledAreas.push_back(area);
    update();
}

void GridViewContent::setPainter(HGridView::IPainter& painter)
{
    // The content takes ownership although the painter comes by reference: it must have been made
    // with new and must not be deleted elsewhere. The painter held before is deleted.
    if (&painter != m_painter.get())
        m_painter.reset(&painter);
    update();
}

bool GridViewContent::setCurrentMatrixPos(const Utility::MatrixPos& pos)
{
    if (!inMatrix(pos))
        return false;
    // m_current keeps its value while no cell is current, so the comparison counts only together
    // with m_hasCurrent.
    if (m_hasCurrent && m_current == pos)
        return true;
    const Utility::MatrixPos old = m_current;
    m_current = pos;
    m_hasCurrent = true;
    if (m_painter)
        m_painter->currentMatrixPosChanged(*this, old, pos);
    emit currentMatrixPosChanged(pos, false);
    return true;
}

QWidget* GridViewContent::widget()
{
    return this;
}

void GridViewContent::setIsSelectableDisabledArea(bool selectable)
{
    m_selectableDisabledArea = selectable;
}

void GridViewContent::polish()
{
    // Without tracking, Qt sends move events only while a button is held, and the current cell
    // could not follow the pointer.
    setAttribute(Qt::WA_MouseTracking, true);
    calcRowColInfo();
    m_positionsOutOfDate = false;
    // Has to come after calcRowColInfo(), which works out the total size used here.
    fixSize();
    m_sizeOutOfDate = false;
}

QWidget* GridViewContent::parentWindow(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const Qt::WindowFlags flags = w->windowFlags();
        // Qt::SubWindow does not contain the Qt::Window bit and needs its own test. It consists of
        // several bits, so the whole value is compared.
        if ((flags & Qt::Window) == Qt::Window || (flags & Qt::SubWindow) == Qt::SubWindow)
            return w;
    }
    return nullptr;
}

kerr_t GridViewContent::setFocusToGrid()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return KLIB_E_FAIL_S32;
    QWidget* focusWindow = parentWindow(focus);
    QWidget* gridWindow = parentWindow(this);
    if (focusWindow == nullptr || gridWindow == nullptr)
        return KLIB_E_FAIL_S32;
    // The grid takes the keyboard when the pointer enters it, unless the focus is in another
    // window.
    if (focusWindow == gridWindow && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    // 0 is also returned when the focus stays in another window, so it does not mean that the grid
    // has the focus.
    return 0;
}

void GridViewContent::calcRowColInfo() const
{
    int y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i].pos = y;
        y += m_rows[i].size;
        // Spacing counts only between entries: three rows of 20 with spacing 2 start at 0, 22 and
        // 44 and total 64.
        if (i + 1 < m_rows.size())
            y += m_rows[i].spacing;
    }
    int x = 0;
    for (size_t i = 0; i < m_cols.size(); ++i) {
        m_cols[i].pos = x;
        x += m_cols[i].size;
        if (i + 1 < m_cols.size())
            x += m_cols[i].spacing;
    }
    m_totalSize = QSize(x, y);
}

void GridViewContent::fixSize()
{
    resize(m_totalSize);
}

void GridViewContent::updatePositions() const
{
    // Const queries come through here, so the widget is not resized; m_sizeOutOfDate stays set
    // until paintEvent() deals with it.
    if (m_positionsOutOfDate) {
        calcRowColInfo();
        m_positionsOutOfDate = false;
    }
}

int GridViewContent::rowPos(int row) const
{
    updatePositions();
    return validRow(row) ? m_rows[size_t(row)].pos : 0;
}

int GridViewContent::rowHeight(int row) const
{
    return validRow(row) ? m_rows[size_t(row)].size : 0;
}

int GridViewContent::colPos(int col) const
{
    updatePositions();
    return validCol(col) ? m_cols[size_t(col)].pos : 0;
}

int GridViewContent::colWidth(int col) const
{
    return validCol(col) ? m_cols[size_t(col)].size : 0;
}

int GridViewContent::rowSpacing(int row) const
{
    return validRow(row) ? m_rows[size_t(row)].spacing : 0;
}

int GridViewContent::colSpacing(int col) const
{
    return validCol(col) ? m_cols[size_t(col)].spacing : 0;
}

QRect GridViewContent::cellRect(const Utility::MatrixPos& pos) const
{
    return QRect(colPos(pos.col), rowPos(pos.row), colWidth(pos.col), rowHeight(pos.row));
}

namespace {

// The entry a coordinate falls on: its own extent, or the spacing after it (the next entry from
// half the spacing on); -1 for none.
int entryAt(const std::vector<GridViewContent::RowColInfo>& entries, int coordinate)
{
    // Reads the stored positions as they are, so the caller has to bring them up to date first.
    for (size_t i = 0; i < entries.size(); ++i) {
        const GridViewContent::RowColInfo& entry = entries[i];
        const int end = entry.pos + entry.size;
        if (coordinate >= entry.pos && coordinate < end)
            return int(i);
        // With end 20 and spacing 5, half is 2: coordinates 20 and 21 belong to this entry, 22 to
        // 24 to the next. The last entry's spacing is not part of the grid and hits nothing.
        if (i + 1 < entries.size() && coordinate >= end && coordinate < end + entry.spacing)
            return coordinate - end >= entry.spacing / 2 ? int(i) + 1 : int(i);
    }
    return -1;
}

} // namespace

bool GridViewContent::cellMatrixPos(const QPoint& point, Utility::MatrixPos& out) const
{
    updatePositions();
    const int row = entryAt(m_rows, point.y());
    const int col = entryAt(m_cols, point.x());
    // On a miss in either direction out keeps its old value.
    if (row < 0 || col < 0)
        return false;
    out = Utility::MatrixPos(row, col);
    return true;
}

bool GridViewContent::isEnabledCell(const Utility::MatrixPos& pos) const
{
    // One containing area is enough to disable a cell, so areas may overlap; with no areas each
    // cell is enabled.
    return std::none_of(m_disabledAreas.begin(), m_disabledAreas.end(),
                        [&](const Utility::MatrixRect& area) { return area.contains(pos); });
}

bool GridViewContent::isNoneCell(const Utility::MatrixPos& pos) const
{
    return std::any_of(m_noneAreas.begin(), m_noneAreas.end(),
                       [&](const Utility::MatrixRect& area) { return area.contains(pos); });
}

bool GridViewContent::currentMatrixPos(Utility::MatrixPos& out) const
{
    if (!m_hasCurrent)
        return false;
    out = m_current;
    return true;
}

kerr_t GridViewContent::valueChanged(const std::pair<Utility::MatrixPos, bool>& first, int count)
{
    if (m_painter)
        m_painter->valueChanged(*this, first, count);
    return 0;
}

kerr_t GridViewContent::setValueFailed(const Utility::MatrixPos& /*pos*/, bool /*currentValue*/,
                                       bool /*requestedValue*/)
{
    return 0;
}

void GridViewContent::moveCurrent(const Utility::MatrixPos& cell, bool keyboard)
{
    // Unlike setCurrentMatrixPos(), this neither checks the cell nor skips an unchanged one, so
    // callers pass a cell of the matrix that differs from the current one.
    const Utility::MatrixPos old = m_current;
    m_current = cell;
    if (m_painter)
        m_painter->currentMatrixPosChanged(*this, old, cell);
    emit currentMatrixPosChanged(cell, keyboard);
}

void GridViewContent::enterEvent(QEvent* /*event*/)
{
    // Nothing has focus or no window holds the grid: the grid leaves the focus alone.
    (void)setFocusToGrid();
    // The cell remembered from before the leave becomes current again, until the pointer is found
    // over another.
    m_hasCurrent = true;
    if (m_painter)
        m_painter->cursorEntered(*this);
    // After a leave that was no real leave (a popup opened over the grid) the cell stays.
    if (m_wasOutsideAtLeave) {
        Utility::MatrixPos cell;
        if (cellMatrixPos(mapFromGlobal(QCursor::pos()), cell) && cell != m_current)
            moveCurrent(cell, false);
    }
    emit cursorEntered(m_current);
}

void GridViewContent::leaveEvent(QEvent* /*event*/)
{
    // The pointer's real position is asked for, since a leave event can arrive while it is still
    // over the grid. The next enterEvent() uses the answer.
    m_wasOutsideAtLeave = !rect().contains(mapFromGlobal(QCursor::pos()));
    m_hasCurrent = false;
    if (m_painter)
        m_painter->cursorLeft(*this);
    emit cursorLeft();
}

void GridViewContent::mouseMoveEvent(QMouseEvent* event)
{
    Utility::MatrixPos cell;
    if (cellMatrixPos(event->pos(), cell) && cell != m_current)
        moveCurrent(cell, false);
}

void GridViewContent::mouseReleaseEvent(QMouseEvent* event)
{
    Utility::MatrixPos cell;
    if (cellMatrixPos(event->pos(), cell) && (isEnabledCell(cell) || m_selectableDisabledArea)) {
        // The cell becomes current, then toggles, then clicked goes out, so a slot on clicked
        // finds both changes made.
        setCurrentMatrixPos(cell);
        setOnOff(cell, !isOn(cell));
        emit clicked(cell);
    }
    // The base class ignores the event, so Qt offers it to the parent widget.
    QWidget::mouseReleaseEvent(event);
}

void GridViewContent::keyPressEvent(QKeyEvent* event)
{
    // Accepted before any test, so the parent gets no key from here even when no cell is current.
    event->accept();
    if (!m_hasCurrent)
        return;
    // The arrows change a copy that stops at the edges: Left in column 0 leaves next equal to
    // m_current, and no move is signalled.
    Utility::MatrixPos next = m_current;
    switch (event->key()) {
    case Qt::Key_Left:
        if (next.col > 0)
            --next.col;
        break;
    case Qt::Key_Right:
        if (next.col < m_matrixSize.cols - 1)
            ++next.col;
        break;
    case Qt::Key_Up:
        if (next.row > 0)
            --next.row;
        break;
    case Qt::Key_Down:
        if (next.row < m_matrixSize.rows - 1)
            ++next.row;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEnabledCell(m_current) || m_selectableDisabledArea) {
            setCurrentMatrixPos(m_current);
            setOnOff(m_current, !isOn(m_current));
        }
        break;
    default:
        break;
    }
    if (next != m_current)
        moveCurrent(next, true);
    emit keyPressed(event);
}

void GridViewContent::paintEvent(QPaintEvent* event)
{
    // Positions come first, because fixSize() uses the total computed with them, and the canvas
    // below needs the widget's final size.
    updatePositions();
    if (m_sizeOutOfDate) {
        fixSize();
        m_sizeOutOfDate = false;
    }
    // A pixmap without area is null, and no painter can draw on it.
    if (!m_painter || width() <= 0 || height() <= 0)
        return;
    // Drawn off-screen first, then shown in one piece.
    QPixmap canvas(size());
    {
        // The block ends this painter before the canvas is shown, as a pixmap should not be read
        // while a painter is active on it.
        QPainter painter(&canvas);
        m_painter->paintBackground(*this, painter);
        const QRegion& region = event->region();
        for (int row = 0; row < int(m_rows.size()); ++row) {
            for (int col = 0; col < int(m_cols.size()); ++col) {
                const Utility::MatrixPos pos(row, col);
                const QRect rect = cellRect(pos);
                // Skipped cells stay plain background on the canvas, which does not show because
                // Qt clips the widget's painting to the region.
                if (region.intersects(rect))
                    m_painter->paintCell(*this, painter, pos, rect);
            }
        }
    }
    QPainter(this).drawPixmap(0, 0, canvas);
}
