#pragma once
// The front panel of the Tarn family and Ilmar-A (752 x 543): the model's front image, one channel
// unit per input in rows of eight, the SYSTEM and SYNC units, the +48 V master indicator and the
// peak-hold switch, the gain menu on a gain dial and the main menu elsewhere. A double click asks
// the main window for the edit window at the page of the row clicked. GUI thread only.
#include "panels/IHDevUI.h"
#include "panels/StatusUnits.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>

class QAction;
class HButton;
class HStateDisplay;
class ImagePanel;
class ControllerForHStateDisplay;
class ControllerForQPushButton;

namespace Tarn {

class MainChUnit;

const QSize kTarnMainSize(752, 543);
const QRect kSysUnitRect(611, 49, 49, 42);
const QRect kSyncUnitRect(659, 49, 49, 42);
const QRect kPeakBtnRect(611, 111, 96, 20);
const QRect k48VMasterPanelRect(610, 13, 98, 10);
const QRect k48VMasterRect(643, 23, 28, 14);

// The top-left corner of channel unit i (0-based): eight a row, rows 132 pixels apart.
QPoint mainChUnitPos(int channel);

class UIMain : public QWidget, public IHDevUI {
    Q_OBJECT
public:
    UIMain(int type, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIMain() override;

    // A failure for a null rack or callback (nothing changes); else binds every part.
    [[nodiscard]] kerr_t init(unsigned int slot, IHDev* device, IHMainUICallback* callback) override;
    // Nothing to do on the front panel: 0.
    [[nodiscard]] kerr_t setSubData(const QVariant& subData) override;
    [[nodiscard]] kerr_t setDevName(const QString& name) override;

    // The row whose band holds the point's y (14 + 132r <= y < 146 + 132r); 0 when none does or
    // the model has no such row.
    int posToPage(const QPoint& pos) const;

    int type() const { return m_type; }
    int channelCount() const { return m_channelCount; }
    int rowCount() const { return m_rowCount; }
    const QList<MainChUnit*>& units() const { return m_units; }
    SysUnit* sysUnit() const { return m_sysUnit; }
    SyncUnit* syncUnit() const { return m_syncUnit; }
    HButton* peakHoldButton() const { return m_peakHoldButton; }
    ImagePanel* masterPhantomCaption() const { return m_masterPhantomCaption; }
    HStateDisplay* masterPhantom() const { return m_masterPhantom; }
    QAction* allDefaultAction() const { return m_allDefaultAction; }
    QAction* allZeroAction() const { return m_allZeroAction; }
    QAction* openEditAction() const { return m_openEditAction; }
    QAction* propertyAction() const { return m_propertyAction; }

public slots:
    // Each always answers 0: the dials follow the gains the memory accepts.
    kerr_t haGainContextRequested();
    kerr_t onAllDefultHaGain();
    kerr_t onAll0dBHaGain();
    // The main window's answer, or a failure before init.
    [[nodiscard]] kerr_t onOpenEditWindow();
    [[nodiscard]] kerr_t onProperty();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPixmap m_background;
    IHDev* m_device = nullptr;
    IHMainUICallback* m_callback = nullptr;
    unsigned int m_slot = 0;
    int m_type;
    int m_channelCount = 0;
    int m_rowCount = 0;
    QList<MainChUnit*> m_units;
    SysUnit* m_sysUnit = nullptr;
    SyncUnit* m_syncUnit = nullptr;
    ImagePanel* m_masterPhantomCaption = nullptr;
    HButton* m_peakHoldButton = nullptr;
    HStateDisplay* m_masterPhantom = nullptr;
    std::unique_ptr<ControllerForHStateDisplay> m_masterPhantomControl;
    std::unique_ptr<ControllerForQPushButton> m_peakHoldControl;
    QAction* m_allDefaultAction = nullptr;
    QAction* m_allZeroAction = nullptr;
    QAction* m_openEditAction = nullptr;
    QAction* m_propertyAction = nullptr;
};

} // namespace Tarn
