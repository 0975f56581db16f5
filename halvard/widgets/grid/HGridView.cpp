/*
 * Presents the grid to its users while keeping no matrix state of its own: calls go straight to
 * the content widget, and the content's signals are sent on as the view's signals. The content
 * exists from construction, but only setup makes it the scrolled widget and passes the keyboard
 * focus to it. A change of the current cell takes a detour through a slot, which may scroll before
 * it tells the listeners. Qt's polish event is the cue for the content to finish its geometry.
 */
#include "widgets/grid/HGridView.h"

#include "widgets/grid/GridViewContent.h"

#include <QEvent>
#include <QKeyEvent>

HGridView::HGridView(QWidget* parent) : QScrollArea(parent), m_content(new GridViewContent(*this, this))
{
    // Queued connections copy their arguments by type name, so the position type has to be
    // registered before it can travel in one.
    qRegisterMetaType<Utility::MatrixPos>("Utility::MatrixPos");
    connect(m_content, &GridViewContent::cursorEntered, this, &HGridView::cursorEntered);
    connect(m_content, &GridViewContent::cursorLeft, this, &HGridView::cursorLeft);
    connect(m_content, &GridViewContent::clicked, this, &HGridView::clicked);
    connect(m_content, &GridViewContent::keyPressed, this, &HGridView::keyPressed);
    connect(m_content, &GridViewContent::onOffChanged, this, &HGridView::onOffChanged);
    // The one content signal tied to a slot instead of a signal, because the view may have to
    // scroll before passing it on.
    connect(m_content, &GridViewContent::currentMatrixPosChanged, this, &HGridView::gridCurrentMatrixPosChanged);
}

HGridView::~HGridView() = default;

void HGridView::setup(const Utility::MatrixSize& size, const QSize& cellSize, int rowSpacing, int colSpacing,
                      HGridView::IPainter* painter)
{
    m_content->setup(size, cellSize, rowSpacing, colSpacing, painter);
    setWidget(m_content);
    // Focus given to the view lands on the content, which handles the keys; it therefore gets the
    // view's focus policy too.
    setFocusProxy(m_content);
    m_content->setFocusPolicy(focusPolicy());
}

bool HGridView::setOnOff(const Utility::MatrixPos& pos, bool on)
{
    return m_content->setOnOff(pos, on);
}

void HGridView::setColWidth(int col, int width)
{
    m_content->setColWidth(col, width);
}

void HGridView::setRowSpacing(int row, int spacing)
{
    m_content->setRowSpacing(row, spacing);
}

void HGridView::setColSpacing(int col, int spacing)
{
    m_content->setColSpacing(col, spacing);
}

void HGridView::setDisabledArea(const std::vector<Utility::MatrixRect>& areas)
{
    m_content->setDisabledArea(areas);
}

void HGridView::setNoneArea(const std::vector<Utility::MatrixRect>& areas)
{
    m_content->setNoneArea(areas);
}

void HGridView::setIsSelectableDisabledArea(bool selectable)
{
    m_content->setIsSelectableDisabledArea(selectable);
}

bool HGridView::setCurrentMatrixPos(const Utility::MatrixPos& pos)
{
    return m_content->setCurrentMatrixPos(pos);
}

Utility::MatrixSize HGridView::matrixSize() const
{
    return m_content->matrixSize();
}

bool HGridView::isOn(const Utility::MatrixPos& pos) const
{
    return m_content->isOn(pos);
}

int HGridView::colPos(int col) const
{
    return m_content->colPos(col);
}

int HGridView::colWidth(int col) const
{
    return m_content->colWidth(col);
}

bool HGridView::isSelectableDisabledArea() const
{
    return m_content->isSelectableDisabledArea();
}

bool HGridView::isEnabledCell(const Utility::MatrixPos& pos) const
{
    return m_content->isEnabledCell(pos);
}

bool HGridView::isNoneCell(const Utility::MatrixPos& pos) const
{
    return m_content->isNoneCell(pos);
}

bool HGridView::currentMatrixPos(Utility::MatrixPos& out) const
{
    return m_content->currentMatrixPos(out);
}

// The reference is the first pair of a run of numOfPosAndValues. It must be passed on as a
// reference, since a copy of the first pair would cut off those behind it.
kerr_t HGridView::valueChanged(const std::pair<Utility::MatrixPos, bool>& posAndValues, int numOfPosAndValues)
{
    return m_content->valueChanged(posAndValues, numOfPosAndValues);
}

kerr_t HGridView::setValueFailed(const Utility::MatrixPos& pos, bool currentValue, bool requestedValue)
{
    return m_content->setValueFailed(pos, currentValue, requestedValue);
}

void HGridView::gridCurrentMatrixPosChanged(const Utility::MatrixPos& pos, bool keyboard)
{
    if (keyboard) {
        // The cell's centre, with room around it.
        const int x = (2 * m_content->colPos(pos.col) + m_content->colWidth(pos.col) - 1) / 2;
        // Halfway between the first and last pixel: a row at 40 with height 21 covers 40 to 60,
        // and (80 + 21 - 1) / 2 gives 50.
        const int y = (2 * m_content->rowPos(pos.row) + m_content->rowHeight(pos.row) - 1) / 2;
        // The margin of 24 pixels counts from the centre, so it takes in the whole cell up to a
        // size of 48.
        ensureVisible(x, y, 24, 24);
    }
    emit currentMatrixPosChanged(pos, keyboard);
}

bool HGridView::event(QEvent* event)
{
    // The scroll area handles the event first, and its answer is what gets returned; the content's
    // polish does not affect it.
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Polish)
        m_content->polish();
    return handled;
}

bool HGridView::focusNextPrevChild(bool next)
{
    // Tab leaves the grid like any widget's, instead of scrolling to the next child.
    return QWidget::focusNextPrevChild(next);
}
