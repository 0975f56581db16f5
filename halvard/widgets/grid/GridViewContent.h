#pragma once
// GridViewContent: the cells of an HGridView. It keeps the on/off state of every cell (row-major),
// one size-and-spacing entry per row and per column with their computed positions, the disabled
// and none areas and the current cell, and it owns its painter. Positions are pixels of this
// widget: row i starts where row i - 1 ended plus its spacing; there is no gap after the last row
// (likewise for columns). A point in the spacing after a row belongs to the next row from half
// the spacing on. Geometry changes only mark the positions (and the size) out of date; they are
// recomputed when next needed. Row, column and cell arguments outside the matrix are refused.
#include "widgets/WidgetKit.h"
#include "widgets/grid/HGridView.h"

#include <QWidget>
#include <memory>
#include <vector>

class GridViewContent : public QWidget {
    Q_OBJECT
public:
    struct RowColInfo {
        int size = 0;    // row height or column width
        int spacing = 0; // gap after this row or column
        int pos = 0;     // computed top or left
    };

    // The built-in look: blue background, red cells when on, a green crosshair, grey disabled
    // cells, white otherwise.
    class Painter : public HGridView::IPainter {
    public:
        void cursorEntered(GridViewContent& content) override;
        void cursorLeft(GridViewContent& content) override;
        void currentMatrixPosChanged(GridViewContent& content, const Utility::MatrixPos& oldPos,
                                     const Utility::MatrixPos& newPos) override;
        void valueChanged(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first,
                          int count) override;
        void paintBackground(const GridViewContent& content, QPainter& painter) override;
        void paintCell(const GridViewContent& content, QPainter& painter, const Utility::MatrixPos& pos,
                       const QRect& rect) override;
    };

    GridViewContent(HGridView& view, QWidget* parent);
    ~GridViewContent() override;

    virtual void setup(const Utility::MatrixSize& size, const QSize& cellSize, int rowSpacing, int colSpacing,
                       HGridView::IPainter* painter);
    virtual bool setMatrixSize(const Utility::MatrixSize& size); // does nothing
    virtual bool setOnOff(const Utility::MatrixPos& pos, bool on);
    // Insertions and removals keep the matrix, its flags and the entries the same length: new
    // cells are off, removed cells go; areas stay as they are. False when a condition fails.
    virtual bool insertRow(int at, int count, int height, int spacing);
    virtual bool removeRow(int at, int count);
    virtual bool insertCol(int at, int count, int width, int spacing);
    virtual bool removeCol(int at, int count);
    virtual void setRowHeight(int row, int height);
    virtual void setColWidth(int col, int width);
    virtual void setRowSpacing(int row, int spacing);
    virtual void setColSpacing(int col, int spacing);
    virtual void setDisabledArea(const std::vector<Utility::MatrixRect>& areas);
    virtual void setNoneArea(const std::vector<Utility::MatrixRect>& areas);
    virtual void addDisabledArea(const Utility::MatrixRect& area);
    // Takes the painter over (deleting the one it replaces).
    virtual void setPainter(HGridView::IPainter& painter);
    virtual bool setCurrentMatrixPos(const Utility::MatrixPos& pos);
    virtual QWidget* widget();
    virtual void setIsSelectableDisabledArea(bool selectable);
    // Before the view is first shown: mouse tracking on, positions computed, size fixed.
    virtual void polish();
    // When the keyboard focus is in the grid's window but not in the grid, the grid takes it.
    // KLIB_E_FAIL when nothing has focus or no window is found.
    [[nodiscard]] virtual kerr_t setFocusToGrid();
    virtual void calcRowColInfo() const;
    virtual void fixSize();

    Utility::MatrixSize matrixSize() const { return m_matrixSize; }
    bool isOn(const Utility::MatrixPos& pos) const;
    int rowPos(int row) const;
    int rowHeight(int row) const;
    int colPos(int col) const;
    int colWidth(int col) const;
    int rowSpacing(int row) const;
    int colSpacing(int col) const;
    QRect cellRect(const Utility::MatrixPos& pos) const;
    // The cell under the point; false off every cell.
    bool cellMatrixPos(const QPoint& point, Utility::MatrixPos& out) const;
    bool isEnabledCell(const Utility::MatrixPos& pos) const;
    bool isNoneCell(const Utility::MatrixPos& pos) const;
    bool currentMatrixPos(Utility::MatrixPos& out) const;
    bool isSelectableDisabledArea() const { return m_selectableDisabledArea; }
    HGridView::IPainter* painter() const { return m_painter.get(); }
    // The nearest of the widget and its ancestors that is a window or sub-window.
    static QWidget* parentWindow(QWidget* widget);

public slots:
    // Hands the run of pairs to the painter, which repaints their cells; stores nothing. Both
    // always answer 0.
    kerr_t valueChanged(const std::pair<Utility::MatrixPos, bool>& first, int count);
    kerr_t setValueFailed(const Utility::MatrixPos& pos, bool currentValue, bool requestedValue);

signals:
    void cursorEntered(const Utility::MatrixPos& pos);
    void cursorLeft();
    void clicked(const Utility::MatrixPos& pos);
    void keyPressed(QKeyEvent* e);
    void onOffChanged(const Utility::MatrixPos& pos, bool on);
    void currentMatrixPosChanged(const Utility::MatrixPos& pos, bool keyboard);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool inMatrix(const Utility::MatrixPos& pos) const;
    bool validRow(int row) const { return row >= 0 && row < int(m_rows.size()); }
    bool validCol(int col) const { return col >= 0 && col < int(m_cols.size()); }
    void updatePositions() const;
    // Makes cell current after a pointer or key move: painter first, then the signal.
    void moveCurrent(const Utility::MatrixPos& cell, bool keyboard);

    HGridView& m_view;
    std::vector<bool> m_onOff;
    Utility::MatrixSize m_matrixSize;
    std::unique_ptr<HGridView::IPainter> m_painter;
    mutable std::vector<RowColInfo> m_rows;
    mutable std::vector<RowColInfo> m_cols;
    mutable QSize m_totalSize{-1, -1};
    Utility::MatrixPos m_current;
    bool m_hasCurrent = false;
    mutable bool m_positionsOutOfDate = false;
    bool m_sizeOutOfDate = false;
    std::vector<Utility::MatrixRect> m_disabledAreas;
    std::vector<Utility::MatrixRect> m_noneAreas;
    bool m_wasOutsideAtLeave = false;
    bool m_selectableDisabledArea = false;
};
