#pragma once
// HGridView: a scrollable matrix of on/off cells with a crosshair cursor, made for routing
// matrices. The view is a scroll area; its content widget (GridViewContent) keeps the cells'
// states, sizes and areas and handles the mouse and keys; a painter object draws background and
// cells. The user toggles a cell by a click (on release) or Space/Return/Enter on the current
// cell; arrows move the current cell, which exists from the pointer's entering the grid (or
// setCurrentMatrixPos) until it leaves. Disabled areas are drawn apart and not toggled unless
// made selectable; "none" areas are only drawn apart. GUI thread only.
#include "widgets/WidgetKit.h"
#include "widgets/grid/MatrixTypes.h"

#include <QScrollArea>
#include <vector>

class GridViewContent;
class QKeyEvent;
class QPainter;

class HGridView : public QScrollArea {
    Q_OBJECT
public:
    // How the grid looks; the content owns its painter and deletes it when it is replaced.
    class IPainter {
    public:
        virtual ~IPainter() = default;
        virtual void cursorEntered(GridViewContent& content) = 0;
        virtual void cursorLeft(GridViewContent& content) = 0;
        virtual void currentMatrixPosChanged(GridViewContent& content, const Utility::MatrixPos& oldPos,
                                             const Utility::MatrixPos& newPos) = 0;
        virtual void valueChanged(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first,
                                  int count) = 0;
        virtual void paintBackground(const GridViewContent& content, QPainter& painter) = 0;
        virtual void paintCell(const GridViewContent& content, QPainter& painter, const Utility::MatrixPos& pos,
                               const QRect& rect) = 0;
    };

    explicit HGridView(QWidget* parent = nullptr);
    ~HGridView() override;

    // Sizes the matrix (new cells off), takes the painter (null: the default one; callers
    // allocate with new and never delete it) and makes the content the scrolled widget.
    virtual void setup(const Utility::MatrixSize& size, const QSize& cellSize, int rowSpacing, int colSpacing,
                       HGridView::IPainter* painter);
    virtual bool setOnOff(const Utility::MatrixPos& pos, bool on);
    virtual void setColWidth(int col, int width);
    virtual void setRowSpacing(int row, int spacing);
    virtual void setColSpacing(int col, int spacing);
    virtual void setDisabledArea(const std::vector<Utility::MatrixRect>& areas);
    virtual void setNoneArea(const std::vector<Utility::MatrixRect>& areas);
    virtual void setIsSelectableDisabledArea(bool selectable);
    virtual bool setCurrentMatrixPos(const Utility::MatrixPos& pos);

    Utility::MatrixSize matrixSize() const;
    bool isOn(const Utility::MatrixPos& pos) const;
    int colPos(int col) const;
    int colWidth(int col) const;
    bool isSelectableDisabledArea() const;
    bool isEnabledCell(const Utility::MatrixPos& pos) const; // false inside a disabled area
    bool isNoneCell(const Utility::MatrixPos& pos) const;    // true inside a none area
    // False when there is no current cell; else out is the current cell.
    bool currentMatrixPos(Utility::MatrixPos& out) const;

    GridViewContent& content() const { return *m_content; }

signals:
    void cursorEntered(const Utility::MatrixPos& pos);
    void cursorLeft();
    void clicked(const Utility::MatrixPos& pos);
    void keyPressed(QKeyEvent* e);
    void onOffChanged(const Utility::MatrixPos& pos, bool on);
    void currentMatrixPosChanged(const Utility::MatrixPos& pos, bool keyboard);

public slots:
    // Both forwarded to the content; each returns 0.
    kerr_t valueChanged(const std::pair<Utility::MatrixPos, bool>& posAndValues, int numOfPosAndValues);
    kerr_t setValueFailed(const Utility::MatrixPos& pos, bool currentValue, bool requestedValue);

protected slots:
    // Keyboard moves scroll the cell's centre into view first; then the signal goes out.
    void gridCurrentMatrixPosChanged(const Utility::MatrixPos& pos, bool keyboard);

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    GridViewContent* m_content; // a child of the view
};
