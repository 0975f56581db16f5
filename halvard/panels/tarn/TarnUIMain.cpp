#include "panels/tarn/TarnUIMain.h"

#include "panels/IHMainUICallback.h"
#include "panels/tarn/TarnChannelKit.h"
#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnModels.h"
#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HStateDisplay.h"
#include "widgets/ImagePanel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace Tarn {

namespace {

constexpr int kUnitsPerRow = 8;
constexpr int kFirstUnitX = 57;
constexpr int kFirstUnitY = 14;
constexpr int kUnitPitchX = 68;
constexpr int kRowPitch = 132;
constexpr int kBandRows = 4;
constexpr int kMasterPhantomFrames = 2;
const char kMasterPhantomAddress[] = "/Current/Dev:0/48VMasterOn:0";

} // namespace

QPoint mainChUnitPos(int channel)
{
    return QPoint(kFirstUnitX + (channel % kUnitsPerRow) * kUnitPitchX,
                  kFirstUnitY + (channel / kUnitsPerRow) * kRowPitch);
}

UIMain::UIMain(int type, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_type(type)
{
    setFocusPolicy(Qt::ClickFocus);
    const TarnModel& model = tarnModel(type);
    m_channelCount = model.channels;
    m_rowCount = model.rows;
    m_background = QPixmap(QString::fromLatin1(model.background));
    resize(kTarnMainSize);

    for (int i = 0; i < m_channelCount; ++i) {
        auto* unit = new MainChUnit(this);
        (void)unit->setCh(static_cast<unsigned int>(i)); // always 0
        unit->move(mainChUnitPos(i));
        m_units.append(unit);
        connect(unit, &MainChUnit::haGainContextRequest, this, &UIMain::haGainContextRequested);
    }

    if (model.hasInputs)
        m_peakHoldButton = makeSwitch(this, kPeakBtnRect, ":tarn/images/tbtn_PEAKHOLD.png");

    m_sysUnit = new SysUnit(this);
    m_sysUnit->setGeometry(kSysUnitRect);
    m_syncUnit = new SyncUnit(this);
    m_syncUnit->setGeometry(kSyncUnitRect);

    if (model.hasInputs) {
        m_masterPhantomCaption = new ImagePanel(this);
        m_masterPhantomCaption->setGeometry(k48VMasterPanelRect);
        m_masterPhantomCaption->setBackgroud(QPixmap(QStringLiteral(":tarn/images/bg_dev_Tarn_txt_+48V.png")));
        m_masterPhantom = new HStateDisplay(this);
        m_masterPhantom->setCombinedImage(QPixmap(QStringLiteral(":tarn/images/ind_+48V.png")));
        m_masterPhantom->setnSubImages(kMasterPhantomFrames);
        m_masterPhantom->setCurrentImageIndex(0);
        m_masterPhantom->setGeometry(k48VMasterRect);
    }

    m_allDefaultAction = new QAction(QStringLiteral("All Default"), this);
    connect(m_allDefaultAction, &QAction::triggered, this, &UIMain::onAllDefultHaGain);
    m_allZeroAction = new QAction(QStringLiteral("All 0dB"), this);
    connect(m_allZeroAction, &QAction::triggered, this, &UIMain::onAll0dBHaGain);
    if (model.hasEditWindow) {
        m_openEditAction = new QAction(QStringLiteral("Open Edit Window"), this);
        connect(m_openEditAction, &QAction::triggered, this, &UIMain::onOpenEditWindow);
    }
    m_propertyAction = new QAction(QStringLiteral("Properties"), this);
    connect(m_propertyAction, &QAction::triggered, this, &UIMain::onProperty);
}

UIMain::~UIMain() = default;

kerr_t UIMain::init(unsigned int slot, IHDev* device, IHMainUICallback* callback)
{
    if (!device || !callback)
        return KLIB_E_FAIL_S32;
    m_slot = slot;
    m_device = device;
    m_callback = callback;
    // Each refuses only a null device, refused above.
    for (MainChUnit* unit : m_units)
        (void)unit->init(device);
    (void)m_sysUnit->init(device);
    (void)m_syncUnit->init(device);

    // Tarn-E has neither widget: its controls stay idle (their set-up fails, on purpose unread).
    // Elsewhere an unreadable parameter leaves its widget as it is.
    m_masterPhantomControl.reset();
    m_masterPhantomControl.reset(new ControllerForHStateDisplay());
    (void)m_masterPhantomControl->setup(m_masterPhantom, device, QString::fromLatin1(kMasterPhantomAddress));
    m_peakHoldControl.reset();
    m_peakHoldControl.reset(new ControllerForQPushButton());
    (void)m_peakHoldControl->setup(m_peakHoldButton, device, QString::fromLatin1(kPeakHoldAddress));
    return 0;
}

kerr_t UIMain::setSubData(const QVariant& /*subData*/)
{
    return 0;
}

kerr_t UIMain::setDevName(const QString& /*name*/)
{
    return 0;
}

int UIMain::posToPage(const QPoint& pos) const
{
    const int y = pos.y();
    for (int row = 0; row < kBandRows; ++row) {
        const int top = kFirstUnitY + row * kRowPitch;
        if (y >= top && y < top + kRowPitch)
            return row < m_rowCount ? row : 0;
    }
    return 0;
}

kerr_t UIMain::haGainContextRequested()
{
    runGainMenu(m_allDefaultAction, m_allZeroAction);
    return 0;
}

kerr_t UIMain::onAllDefultHaGain()
{
    // Without a rack or a default nothing is written, and the dials go on showing the gains.
    (void)writeAllGains(m_device, m_channelCount, false);
    return 0;
}

kerr_t UIMain::onAll0dBHaGain()
{
    // Without a rack or a default nothing is written, and the dials go on showing the gains.
    (void)writeAllGains(m_device, m_channelCount, true);
    return 0;
}

kerr_t UIMain::onOpenEditWindow()
{
    if (!m_callback)
        return KLIB_E_FAIL_S32;
    return m_callback->onRequestEditOpen(m_slot, 0, QVariant(0));
}

kerr_t UIMain::onProperty()
{
    if (!m_callback)
        return KLIB_E_FAIL_S32;
    return m_callback->onRequestProperty(m_slot);
}

void UIMain::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int page = posToPage(event->pos());
    // A window the main window cannot open is its business to tell; the click is handled.
    if (m_callback)
        (void)m_callback->onRequestEditOpen(m_slot, 0, QVariant(page));
    event->accept();
}

void UIMain::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

void UIMain::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu;
    if (m_openEditAction) {
        menu.addAction(m_openEditAction);
        menu.addSeparator();
    }
    menu.addAction(m_propertyAction);
    menu.exec(event->globalPos());
}

} // namespace Tarn
