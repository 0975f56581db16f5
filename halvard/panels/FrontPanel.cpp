/*
 * Gives rack panels a background picture, a context menu and access to their device. bind stores
 * the slot, device and callback; reads then go to the device and property requests to the
 * callback, and both fail with an error code while unbound.
 */
#include "panels/FrontPanel.h"

#include "device/rackinterface/IHDev.h"
#include "panels/IHMainUICallback.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>

namespace Hlvd {

namespace {

constexpr s32 kConnected = 2;

} // namespace

FrontPanel::FrontPanel(const char* background, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_background(QString::fromLatin1(background))
{
    setFocusPolicy(Qt::ClickFocus);
    // Owned by the panel and reused by each context menu.
    m_propertiesAction = new QAction(QStringLiteral("Properties"), this);
    connect(m_propertiesAction, &QAction::triggered, this, &FrontPanel::onProperty);
}

bool FrontPanel::bind(unsigned int slot, IHDev* device, IHMainUICallback* callback)
{
    if (!device || !callback)
        return false;
    m_slot = slot;
    m_device = device;
    m_callback = callback;
    return true;
}

kerr_t FrontPanel::setSubData(const QVariant&)
{
    return 0;
}

kerr_t FrontPanel::setDevName(const QString&)
{
    return 0;
}

s32 FrontPanel::read(const QString& address, KVariant& out) const
{
    return m_device ? m_device->getParam(address, out) : KLIB_E_FAIL_S32;
}

bool FrontPanel::checkConnect()
{
    KVariant state;
    // A failed read counts as connected, so only a state that was really read can report a lost
    // connection.
    if (read(QStringLiteral("/DevState/devstate:0/ConnectionState:0"), state) < 0)
        return true;
    return state.toInt32() == kConnected;
}

kerr_t FrontPanel::onProperty()
{
    if (!m_callback)
        return KLIB_E_FAIL_S32;
    return m_callback->onRequestProperty(m_slot);
}

void FrontPanel::paintEvent(QPaintEvent* event)
{
    // The picture is null when it could not be loaded; the plain widget painting then takes over.
    if (m_background.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

void FrontPanel::contextMenuEvent(QContextMenuEvent*)
{
    openMainContextMenu();
}

void FrontPanel::openMainContextMenu()
{
    // exec blocks until the menu closes, so a local menu is enough. addAction does not take
    // ownership, and the action outlives the menu.
    QMenu menu;
    menu.addAction(m_propertiesAction);
    menu.exec(QCursor::pos());
}

} // namespace Hlvd
