/*
 * Shows a column of device tiles and keeps each tile's indicator in step with its device's
 * parameters. The list creates the tiles, forwards calls by index and passes their signals up with
 * that index. A tile needs its device from setMem before registerMem can attach it to the three
 * state parameters; from then on a change to one of them makes it read the state again and choose
 * the matching image. Mounting and unmounting take the same path, so the indicator depends on both
 * the mounted flag and the device.
 */
#include "window/DevListFrame.h"

#include "device/rackinterface/IHDev.h"

#include "KLIB/kvariant.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <new>

namespace {

const QSize titleFrameSize(114, 67);
const QRect selPanelRect(1, 1, 110, 66);
const QRect idLabelRect(9, 5, 50, 15);
const QRect titlePanelRect(11, 24, 87, 11);
const QRect statusPanelRect(7, 41, 98, 18);
constexpr int kTileGap = 7;

const QColor kDefTextColor(255, 255, 255);
const QColor kDefPressedTextColor(204, 204, 204);
const QColor kDefSelectedIdColor(16, 16, 16);

// Indexed by the EMountConnectState value, so the order must follow the enum.
const char* const kStatusImages[] = {
    ":/images/ind_mode_blank.png",      ":/images/ind_mode_virtual.png",   ":/images/ind_mode_disconnected.png",
    ":/images/ind_mode_connecting.png", ":/images/ind_mode_connected.png", ":/images/ind_mode_conflict.png",
    ":/images/ind_mode_duplicated.png",
};
// Taken from the table, so that setStatus refuses a state that has no image.
constexpr unsigned kStateCount = sizeof(kStatusImages) / sizeof(kStatusImages[0]);

const QString kSlotStateAddress = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kConnectionStateAddress = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kDeviceNumAddress = QStringLiteral("/DevState/devstate:0/DeviceNum:0");

QFont tileFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(13);
    return font;
}

// False when the parameter cannot be read or is not convertible to an integer. In the second case
// out has been written all the same, so use it only on true.
bool readInt(const IHDev& device, const QString& address, int& out)
{
    KVariant value;
    if (klib_failed(device.getParam(address, value)))
        return false;
    bool ok = false;
    out = value.toInt32(&ok);
    return ok;
}

} // namespace

DevSelFrame::DevSelFrame(unsigned index, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_index(index), m_background(QStringLiteral(":/images/cbtn_seldevice.png")),
      m_statusImage(QString::fromLatin1(kStatusImages[kMountConnectBlank])), m_textColor(kDefTextColor),
      m_pressedTextColor(kDefPressedTextColor), m_selectedIdColor(kDefSelectedIdColor)
{
    resize(titleFrameSize);
}

kerr_t DevSelFrame::setMem(IHDev* device)
{
    // Only stores the pointer: observers stay with the previous device and the indicator is not
    // refreshed. Call unregisterMem before changing the device, as it works on the one stored
    // here.
    m_device = device;
    return 0;
}

kerr_t DevSelFrame::observe(bool attach)
{
    if (m_device == nullptr)
        return KLIB_E_FAIL_S32;
    // Attaching and detaching share this one call, so that both name the same addresses, arguments
    // and callback. The first failure ends the run, with the addresses before it already done.
    const auto one = [&](const QString& address) {
        return attach ? m_device->registerObserver(address, *this, 1, &DevSelFrame::memParamChanged)
                      : m_device->unregisterObserver(address, *this, 1, &DevSelFrame::memParamChanged);
    };
    if (klib_failed(one(kSlotStateAddress)) || klib_failed(one(kConnectionStateAddress)))
        return KLIB_E_FAIL_S32;
    return klib_failed(one(kDeviceNumAddress)) ? KLIB_E_FAIL_S32 : 0;
}

kerr_t DevSelFrame::registerMem()
{
    return observe(true);
}

kerr_t DevSelFrame::unregisterMem()
{
    return observe(false);
}

kerr_t DevSelFrame::setDevName(const QString& name)
{
    if (name != m_name) {
        m_name = name;
        update();
    }
    return 0;
}

kerr_t DevSelFrame::setStatus(EMountConnectState state)
{
    // Guards the table lookup below.
    if (state >= kStateCount)
        return KLIB_E_FAIL_S32;
    // An unchanged state loads no image, which also means that a picture given to setStatusImage
    // stays until a different state arrives.
    if (state == m_state)
        return 0;
    m_state = state;
    m_statusImage = QPixmap(QString::fromLatin1(kStatusImages[state]));
    update();
    return 0;
}

kerr_t DevSelFrame::setMounted(bool mounted)
{
    if (mounted != m_mounted) {
        m_mounted = mounted;
        (void)memParamChanged(); // without a rack memory the indicator stays as it is
    }
    return 0;
}

kerr_t DevSelFrame::setSelect(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
    return 0;
}

kerr_t DevSelFrame::setBackground(const QPixmap& image)
{
    m_background = image;
    update();
    return 0;
}

kerr_t DevSelFrame::setStatusImage(const QPixmap& image)
{
    m_statusImage = image;
    update();
    return 0;
}

kerr_t DevSelFrame::setTextColor(const QColor& colour)
{
    m_textColor = colour;
    update();
    return 0;
}

kerr_t DevSelFrame::setPressedTextColor(const QColor& colour)
{
    m_pressedTextColor = colour;
    update();
    return 0;
}

kerr_t DevSelFrame::setSelectedIdColor(const QColor& colour)
{
    m_selectedIdColor = colour;
    update();
    return 0;
}

// Works down from the mounted flag through slot state and connection state to the device number,
// reading each only when the one before leaves the answer open. A failed read gives blank. The
// caller must have checked m_device.
EMountConnectState DevSelFrame::stateFromMemory() const
{
    if (!m_mounted)
        return kMountConnectBlank;
    int slotState = 0;
    if (!readInt(*m_device, kSlotStateAddress, slotState))
        return kMountConnectBlank;
    // Slot state 1 settles the matter without a look at the connection; only 2 goes on to it.
    if (slotState == 1)
        return kMountConnectVirtual;
    if (slotState != 2)
        return kMountConnectBlank;
    int connectionState = 0;
    if (!readInt(*m_device, kConnectionStateAddress, connectionState))
        return kMountConnectBlank;
    switch (static_cast<unsigned>(connectionState)) {
    case 0:
    case 3:
        return kMountConnectDisconnected;
    case 1:
        return kMountConnectConnecting;
    case 2:
        break;
    default:
        return kMountConnectBlank;
    }
    // Reached only with connection state 2. A device number of 2 gives duplicated, 1 or less gives
    // connected.
    int deviceNum = 0;
    if (!readInt(*m_device, kDeviceNumAddress, deviceNum))
        return kMountConnectBlank;
    return deviceNum > 1 ? kMountConnectDuplicated : kMountConnectConnected;
}

// The callback is not told which parameter changed, so the whole state is worked out again.
kerr_t DevSelFrame::memParamChanged()
{
    if (m_device == nullptr)
        return KLIB_E_FAIL_S32;
    (void)setStatus(stateFromMemory()); // always a known state
    return 0;
}

void DevSelFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull()) {
        // The image holds three rows of equal height: normal, pressed, selected. At a height of
        // 201 each has 67 pixels, and the selected one starts at 134. Pressed wins over selected.
        const int rowHeight = m_background.height() / 3;
        const int row = m_pressed ? 1 : (m_selected ? 2 : 0);
        painter.drawPixmap(selPanelRect, m_background, QRect(0, row * rowHeight, m_background.width(), rowHeight));
    }
    if (!m_statusImage.isNull()) {
        // The upper half is the normal look, the lower half the pressed one.
        const int half = m_statusImage.height() / 2;
        painter.drawPixmap(statusPanelRect, m_statusImage, QRect(0, m_pressed ? half : 0, m_statusImage.width(), half));
    }
    painter.setFont(tileFont());
    // Indexes count from 0, the labels from 1: index 0 shows "#1".
    const QString number = QString::asprintf("#%d", static_cast<int>(m_index + 1));
    const int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (m_pressed) {
        painter.setPen(m_pressedTextColor);
        painter.drawText(titlePanelRect, alignment, m_name);
        painter.drawText(idLabelRect, alignment, number);
        return;
    }
    // The selected row is light: white would hardly read on it, so its name is dark like its number.
    painter.setPen(m_selected ? m_selectedIdColor : m_textColor);
    painter.drawText(titlePanelRect, alignment, m_name);
    painter.drawText(idLabelRect, alignment, number);
}

void DevSelFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    // Paints at once, where update would wait for the event loop, so the pressed look is visible
    // before any slot of selPressed runs.
    repaint();
    emit selPressed(m_index);
}

// No hit test: a release outside the tile after a press on it still clicks.
void DevSelFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    repaint();
    // Listeners get the release before the click, and the tile is already drawn as not pressed by
    // then.
    emit selReleased(m_index);
    emit selClicked(m_index);
}

void DevSelFrame::contextMenuEvent(QContextMenuEvent*)
{
    emit contextMenuRequest(m_index);
}

DevListFrame::DevListFrame(unsigned count, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_count(count)
{
    createUi();
}

void DevListFrame::createUi()
{
    // All entries exist, as null, before any tile does, so an index keeps its meaning even if a
    // tile cannot be allocated.
    m_tiles.resize(m_count);
    for (unsigned i = 0; i < m_count; ++i) {
        DevSelFrame* tile = new (std::nothrow) DevSelFrame(i, this);
        if (tile == nullptr)
            continue;
        // One step is 67 + 7 = 74 pixels, so tile 2 starts at 148.
        tile->move(0, static_cast<int>(i) * (titleFrameSize.height() + kTileGap));
        connect(tile, &DevSelFrame::selPressed, this, &DevListFrame::selPressed);
        connect(tile, &DevSelFrame::selReleased, this, &DevListFrame::selReleased);
        connect(tile, &DevSelFrame::selClicked, this, &DevListFrame::selClicked);
        connect(tile, &DevSelFrame::contextMenuRequest, this, &DevListFrame::contextMenuRequest);
        m_tiles[i] = tile;
    }
    // The gaps are left out: the main window makes the list taller so that the last tile fits.
    if (m_count > 0 && !m_tiles[0].isNull())
        resize(titleFrameSize.width(), titleFrameSize.height() * static_cast<int>(m_count));
}

// Null both for an index out of range and for an entry without a tile; most callers turn it into
// KLIB_E_FAIL_S32.
DevSelFrame* DevListFrame::getTitleFrame(unsigned index) const
{
    return index < m_count ? m_tiles[index].data() : nullptr;
}

kerr_t DevListFrame::setMem(unsigned index, IHDev* device)
{
    DevSelFrame* tile = getTitleFrame(index);
    return tile != nullptr ? tile->setMem(device) : KLIB_E_FAIL_S32;
}

kerr_t DevListFrame::registerMem(unsigned index)
{
    DevSelFrame* tile = getTitleFrame(index);
    return tile != nullptr ? tile->registerMem() : KLIB_E_FAIL_S32;
}

kerr_t DevListFrame::unregisterMem(unsigned index)
{
    DevSelFrame* tile = getTitleFrame(index);
    return tile != nullptr ? tile->unregisterMem() : KLIB_E_FAIL_S32;
}

kerr_t DevListFrame::setDevName(unsigned index, const QString& name)
{
    DevSelFrame* tile = getTitleFrame(index);
    return tile != nullptr ? tile->setDevName(name) : KLIB_E_FAIL_S32;
}

kerr_t DevListFrame::setStatus(unsigned index, EMountConnectState state)
{
    DevSelFrame* tile = getTitleFrame(index);
    return tile != nullptr ? tile->setStatus(state) : KLIB_E_FAIL_S32;
}

kerr_t DevListFrame::setMounted(unsigned index, bool mounted)
{
    // Unlike the other forwarding calls, an index without a tile is passed over silently and still
    // answers 0.
    if (DevSelFrame* tile = getTitleFrame(index))
        (void)tile->setMounted(mounted); // always 0
    return 0;
}

kerr_t DevListFrame::select(unsigned index)
{
    // Checked before any tile is touched, so a bad index keeps the present selection.
    if (index >= m_count)
        return KLIB_E_FAIL_S32;
    // Going through all the tiles clears the old selection in the same pass; those whose flag does
    // not change are not repainted.
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_tiles[i] != nullptr)
            (void)m_tiles[i]->setSelect(i == index); // always 0
    }
    return 0;
}

kerr_t DevListFrame::setBackgroud(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
    return 0;
}

kerr_t DevListFrame::setBackgroud(const QPixmap& image)
{
    m_background = image;
    update();
    return 0;
}

void DevListFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The image takes precedence and is stretched over the whole list. The colour shows only while
    // the image is null, so setting a null image brings it back.
    if (m_background.isNull())
        painter.fillRect(rect(), m_backgroundColor);
    else
        painter.drawPixmap(rect(), m_background);
}
