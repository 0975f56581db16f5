#pragma once
// The user routing patch editor of a Strom rack: 128 destinations (rows) by 128 sources (columns)
// as a crosspoint grid with a column header and a row side that scroll with it. Index 0-63 are
// the four card slots of 16 channels, 64-127 the network channels; a network-to-network patch is
// not supported. The patch lives in the rack memory as "/Backup/Patch:%d/UserPatchSrc:0" (the
// source column of each row, 255 for none); every edit is written at once, and the grid follows
// the memory, redrawn at most once per 100 ms tick however many entries changed. A top-level,
// non-modal window; GUI thread only.
#include "widgets/WidgetKit.h"
#include "widgets/grid/MatrixTypes.h"

#include <QTimer>
#include <QWidget>

class IHDev;
class HGridView;
class HSelectionDisplay;
class QKeyEvent;
class QLabel;
class QMenu;
class QScrollArea;

namespace Strom {

class UserPatch : public QWidget {
    Q_OBJECT
public:
    UserPatch(QWidget* parent, Qt::WindowFlags flags);
    ~UserPatch() override;

    // Builds the window's widgets and binds the grid to the rack's patch; KLIB_E_FAIL for a null
    // device.
    [[nodiscard]] virtual kerr_t init(IHDev* device);
    [[nodiscard]] virtual kerr_t setupGrid();
    [[nodiscard]] virtual kerr_t setupGridHeader();
    [[nodiscard]] virtual kerr_t setupGridSide();
    // Recalls routing pattern pattern + 1 (0 to 6) after the user confirms.
    [[nodiscard]] virtual kerr_t doPreset(unsigned int pattern);

    // For the main panel's tests and the gallery.
    HGridView* grid() const { return m_grid; }
    QScrollArea* headerArea() const { return m_headerArea; }
    QScrollArea* sideArea() const { return m_sideArea; }
    HSelectionDisplay* headerNumbers() const { return m_headerNumbers; }
    HSelectionDisplay* sideNumbers() const { return m_sideNumbers; }
    QMenu* presetMenu() const { return m_presetMenu; }

signals:
    // First thing in the destructor, so that the panel forgets the window.
    void deleted();

public slots:
    // Always 0.
    kerr_t updatePatchFlagOn();
    [[nodiscard]] kerr_t preUpdatePatch();
    [[nodiscard]] kerr_t updatePatch();
    [[nodiscard]] kerr_t gridClicked(const Utility::MatrixPos& pos);
    [[nodiscard]] kerr_t gridKeyPressed(QKeyEvent* evnt);
    // Both always 0: they only move the numbers strips' highlight.
    kerr_t gridCurrentMatrixPosChanged(const Utility::MatrixPos& pos);
    kerr_t gridCursorLeft();
    [[nodiscard]] kerr_t presetButtonClicked();
    [[nodiscard]] kerr_t clearAllButtonClicked();
    [[nodiscard]] kerr_t lockStatusChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a click or a key does to the cell the grid has just toggled.
    [[nodiscard]] kerr_t writeToggledCell(const Utility::MatrixPos& pos);
    // Asks the user; true on Yes.
    bool confirm(const QString& text);
    // Writes the sources (null: none) into rows 0 to 127 in order; stops at the first failure.
    [[nodiscard]] kerr_t writeRows(const s32* sources);

    IHDev* m_device = nullptr;
    HGridView* m_grid = nullptr;
    QScrollArea* m_headerArea = nullptr;
    QWidget* m_headerContent = nullptr;
    QLabel* m_headerNames = nullptr;
    HSelectionDisplay* m_headerNumbers = nullptr;
    QScrollArea* m_sideArea = nullptr;
    QWidget* m_sideContent = nullptr;
    QLabel* m_sideNames = nullptr;
    HSelectionDisplay* m_sideNumbers = nullptr;
    QMenu* m_presetMenu = nullptr;
    QTimer m_updateTimer;
    bool m_updateFlag = false;
};

} // namespace Strom
