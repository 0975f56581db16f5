#include "panels/tarn/TarnUIEdit.h"

#include "device/rackinterface/IHDev.h"
#include "panels/tarn/TarnChannelKit.h"
#include "panels/tarn/TarnEditChStrip.h"
#include "panels/tarn/TarnModels.h"
#include "panels/tarn/TarnNameFrame.h"
#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/ImagePanel.h"

#include <QAction>
#include <QButtonGroup>
#include <QFont>
#include <QKeyEvent>

namespace Tarn {

namespace {

constexpr int kFirstStripX = 17;
constexpr int kStripPitch = 72;
constexpr int kStripY = 71;
constexpr int kFirstTabX = 17;
constexpr int kTabPitch = 144;
constexpr int kTabY = 34;
constexpr int kTabFrames = 3;
constexpr int kTabTextPixels = 14;
constexpr int kBoldWeight = 75;

HButton* makeTab(QWidget* parent, int page)
{
    auto* tab = new HButton(parent);
    tab->setCheckable(true);
    tab->setCombinedImage(QPixmap(QStringLiteral(":tarn/images/tab_edit.png")));
    tab->setnSubImages(kTabFrames);
    tab->setGeometry(QRect(QPoint(kFirstTabX + kTabPitch * page, kTabY), kTabButtonSize));
    QFont font(tab->font());
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(kTabTextPixels);
    font.setWeight(kBoldWeight);
    tab->setFont(font);
    const int first = kStripsPerPage * page + 1;
    tab->setText(QStringLiteral("%1-%2").arg(first).arg(first + kStripsPerPage - 1));
    tab->setTextEnable(true);
    // The light text shows on the tab of the page shown, the dark one on the others.
    tab->setReleasedTextColor(QColor(200, 200, 200));
    tab->setPressedTextColor(QColor(100, 100, 100));
    return tab;
}

} // namespace

UIEdit::UIEdit(int type, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_type(type)
{
    // Qt adds the hint to dialog windows by itself.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFocusPolicy(Qt::ClickFocus);
    const TarnModel& model = tarnModel(type);
    m_channelCount = model.channels;
    m_pageCount = model.hasEditWindow ? model.rows : 0;
    m_background = QPixmap(QStringLiteral(":tarn/images/bg_edit_device.png"));
    resize(kTarnEditSize);
    setMinimumSize(kTarnEditSize);
    setMaximumSize(kTarnEditSize);

    m_editArea = new ImagePanel(this);
    m_editArea->setGeometry(kEditAreaRect);
    m_editArea->setBackgroud(m_background);

    if (model.ilmarStrips)
        makeStrips<Ilmar::EditChStrip>();
    else
        makeStrips<Tarn::EditChStrip>();

    m_peakHoldButton = makeSwitch(m_editArea, kPeakBtnRect, ":tarn/images/tbtn_PEAKHOLD.png");
    m_allDefaultAction = new QAction(QStringLiteral("All Default"), this);
    connect(m_allDefaultAction, &QAction::triggered, this, &UIEdit::onAllDefultHaGain);
    m_allZeroAction = new QAction(QStringLiteral("All 0dB"), this);
    connect(m_allZeroAction, &QAction::triggered, this, &UIEdit::onAll0dBHaGain);

    m_tabGroup = new QButtonGroup(m_editArea);
    for (int page = 0; page < m_pageCount; ++page)
        m_tabGroup->addButton(makeTab(m_editArea, page), page);
    m_tabGroup->setExclusive(true);
    if (QAbstractButton* current = m_tabGroup->button(m_page))
        current->setChecked(true);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &UIEdit::onTabClicked);
}

UIEdit::~UIEdit() = default;

template <typename Strip>
void UIEdit::makeStrips()
{
    for (int i = 0; i < kStripsPerPage; ++i) {
        auto* strip = new Strip(m_editArea);
        strip->move(kFirstStripX + kStripPitch * i, kStripY);
        connect(strip, &Strip::haGainContextRequest, this, &UIEdit::haGainContextRequested);
        (void)strip->setCh(static_cast<unsigned int>(i + kStripsPerPage * m_page)); // always 0
        m_strips.append(strip);
        m_stripWidgets.append(strip);
    }
}

void UIEdit::keyPressEvent(QKeyEvent* event)
{
    // What a focused strip leaves unused comes here; the window is no dialog, so it closes itself.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* UIEdit::strip(int index) const
{
    return m_stripWidgets.value(index, nullptr);
}

kerr_t UIEdit::init(unsigned int slot, IHDev* device, IHMainUICallback* callback)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    m_slot = slot;
    m_device = device;
    m_callback = callback;
    HDevInfo info;
    QString name;
    if (device->getDevInfo(info) >= 0)
        name = info.devicename;
    if (m_nameFrame)
        (void)m_nameFrame->setDevName(slot, name); // always 0
    updateWindowTitle(name);
    for (IEditChStrip* strip : m_strips)
        (void)strip->init(device); // refuses only a null device, refused above
    // Best effort: a window whose peak-hold state cannot be read hides the button.
    m_peakHoldControl.reset();
    m_peakHoldControl.reset(new ControllerForQPushButton());
    (void)m_peakHoldControl->setup(m_peakHoldButton, device, QString::fromLatin1(kPeakHoldAddress));
    return 0;
}

kerr_t UIEdit::setSubData(const QVariant& page)
{
    return setPage(page.toInt());
}

kerr_t UIEdit::setDevName(const QString& name)
{
    updateWindowTitle(name);
    return 0;
}

kerr_t UIEdit::setPage(int page)
{
    if (page < 0 || page >= m_pageCount)
        return KLIB_E_FAIL_S32;
    if (page == m_page)
        return 0;
    m_page = page;
    for (int i = 0; i < m_strips.size(); ++i)
        (void)m_strips[i]->setCh(static_cast<unsigned int>(i + kStripsPerPage * page)); // always 0
    if (QAbstractButton* tab = m_tabGroup->button(page))
        tab->setChecked(true);
    return 0;
}

void UIEdit::updateWindowTitle(const QString& name)
{
    setWindowTitle(QStringLiteral("%1 #%2: %3").arg(QString(), QString::number(m_slot + 1), name));
}

kerr_t UIEdit::haGainContextRequested()
{
    runGainMenu(m_allDefaultAction, m_allZeroAction);
    return 0;
}

kerr_t UIEdit::onTabClicked(int /*id*/)
{
    const int checked = m_tabGroup->checkedId();
    if (checked != m_page)
        (void)setPage(checked); // the tabs hold only pages in range
    return 0;
}

kerr_t UIEdit::onAllDefultHaGain()
{
    // Without a rack or a default nothing is written, and the dials go on showing the gains.
    (void)writeAllGains(m_device, m_channelCount, false);
    return 0;
}

kerr_t UIEdit::onAll0dBHaGain()
{
    // Without a rack or a default nothing is written, and the dials go on showing the gains.
    (void)writeAllGains(m_device, m_channelCount, true);
    return 0;
}

} // namespace Tarn
