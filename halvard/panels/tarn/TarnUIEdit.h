#pragma once
// The channel edit window of the Tarn family and Ilmar-A (604 x 394, fixed): eight strips a page,
// tabs "1-8" to "25-32" for the pages, the peak-hold switch and the gain menu; the title reads
// " #n: name". The window makes its strips once and binds them anew on every page change. GUI
// thread only.
#include "panels/IHDevUI.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>

class QAction;
class QButtonGroup;
class QKeyEvent;
class HButton;
class ImagePanel;
class ControllerForQPushButton;

namespace Tarn {

class IEditChStrip;
class NameFrame;

const QSize kTarnEditSize(604, 394);
const QRect kEditAreaRect(0, 0, 604, 394);
const QSize kTabButtonSize(138, 30);
constexpr int kStripsPerPage = 8;

class UIEdit : public QWidget, public IHDevUI {
    Q_OBJECT
public:
    static constexpr QRect kPeakBtnRect{503, 9, 96, 20};

    UIEdit(int type, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIEdit() override;

    // A failure for a null rack (nothing changes); a null callback is accepted.
    [[nodiscard]] kerr_t init(unsigned int slot, IHDev* device, IHMainUICallback* callback) override;
    // The page (an int): setPage's status.
    [[nodiscard]] kerr_t setSubData(const QVariant& page) override;
    [[nodiscard]] kerr_t setDevName(const QString& name) override;

    // A failure for a page outside 0 to page count - 1; the current page re-binds nothing.
    [[nodiscard]] kerr_t setPage(int page);
    // " #<slot + 1>: <name>".
    void updateWindowTitle(const QString& name);

    int type() const { return m_type; }
    int page() const { return m_page; }
    int channelCount() const { return m_channelCount; }
    int pageCount() const { return m_pageCount; }
    const QList<IEditChStrip*>& strips() const { return m_strips; }
    QWidget* strip(int index) const;
    QButtonGroup* tabGroup() const { return m_tabGroup; }
    HButton* peakHoldButton() const { return m_peakHoldButton; }
    QAction* allDefaultAction() const { return m_allDefaultAction; }
    QAction* allZeroAction() const { return m_allZeroAction; }

public slots:
    // Each always answers 0: the dials follow the gains the memory accepts, the tabs the page.
    kerr_t haGainContextRequested();
    kerr_t onTabClicked(int id);
    kerr_t onAllDefultHaGain();
    kerr_t onAll0dBHaGain();

protected:
    // Escape (the platform's cancel key) closes the window, as it closes every dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <typename Strip>
    void makeStrips();

    QPixmap m_background;
    IHDev* m_device = nullptr;
    IHMainUICallback* m_callback = nullptr; // kept, never called
    unsigned int m_slot = 0;
    int m_type;
    int m_page = 0;
    int m_channelCount = 0;
    int m_pageCount = 0;
    NameFrame* m_nameFrame = nullptr; // no window places one
    ImagePanel* m_editArea = nullptr;
    QButtonGroup* m_tabGroup = nullptr;
    QList<IEditChStrip*> m_strips;
    QList<QWidget*> m_stripWidgets;
    HButton* m_peakHoldButton = nullptr;
    std::unique_ptr<ControllerForQPushButton> m_peakHoldControl;
    QAction* m_allDefaultAction = nullptr;
    QAction* m_allZeroAction = nullptr;
};

} // namespace Tarn
