/*
 * Keeps the tile list, the name strip and the model's panel on one selected slot. A click on a
 * tile or a mount change of the selected slot leads to updateDevFrame, which closes the old panel
 * and builds one for the slot's present model. Menu entries and tile signals become calls on the
 * document or modal dialogs; for the context menu the slot travels in the action's data. Until
 * setDoc supplies a document, requests that need one fail or do nothing. The constructor makes the
 * actions before the menu bar that lists them, and the bar before the layout that measures it.
 */
#include "window/HVMainWindow.h"

#include "app/HlvdObject.h"
#include "app/HlvdPrefs.h"
#include "window/DevListFrame.h"
#include "window/DevNameFrame.h"

#include "device/rackinterface/IHDev.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/DevInfoDlg.h"
#include "dialogs/IpAddrDlg.h"
#include "dialogs/MountDlg.h"
#include "dialogs/NetSetupDlg.h"
#include "dialogs/PropDlg.h"
#include "panels/IHDevUI.h"
#include "panels/IHDevUIBase.h"
#include "panels/factory/UIFactory.h"
#include "ui/fwupdate_ui/FirmUpdateUI.h"
#include "widgets/ImagePanel.h"

#include "KLIB/kvariant.h"
#include "msgbox/MessageBoxes.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <new>

namespace {

// These give sizes more than places: createUi moves the list to the top and puts the right area
// beside it at the list's real width. Inside the right area the name strip and the panel area
// stack exactly, 51 + 543 = 594.
const QRect kMainDevSelAreaRect(0, 51, 114, 594);
const QRect kMainDevAreaRect(114, 0, 752, 594);
const QRect kMainNameFrameRect(0, 0, 752, 51);
const QRect kMainDevFrameRect(0, 51, 752, 543);

// Also the limit in setSelectId. kTileGaps below repeats the 24 by hand (24 * 7 = 168 pixels), so
// the two must change together.
constexpr unsigned kTileCount = 24;
// The list leaves the 7-pixel gaps between tiles out of its height.
constexpr int kTileGaps = 24 * 7;

const QString kDeviceNameAddress = QStringLiteral("/DevInfo/devinfo:0/devicename:0");
const QString kIdentifyAddress = QStringLiteral("/Event/Dev:0/Identify:0");
const QString kConnectionStateAddress = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kSlotStateAddress = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kGeometryKey = QStringLiteral("Geometry");

QString modelTypeName(int modelType)
{
    const char* name = Hlvd::HlvdObject::getModelTypeName(modelType);
    return name != nullptr ? QString::fromLatin1(name) : QString();
}

} // namespace

HVMainWindow::HVMainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    createActions();
    m_menuBar = new (std::nothrow) QMenuBar(nullptr);
    (void)createMenuBar(m_menuBar); // without a menu bar the window goes on without menus
    if (m_menuBar != nullptr)
        setMenuBar(m_menuBar);
    createUi();
}

HVMainWindow::~HVMainWindow()
{
    delete m_uiBase;
    // The edit window is made without a parent, so nothing else deletes it here; the QPointer is
    // null if it was closed before. The main panel is a child of the panel area and goes with it.
    if (m_editWindow != nullptr)
        delete m_editWindow.data();
}

void HVMainWindow::createActions()
{
    // Each action is a direct child of the window, which therefore deletes it and lets action()
    // find it by this text. The slots take no argument, so the checked flag of triggered is
    // dropped, and their result goes nowhere.
    const auto make = [this](const char* text, kerr_t (HVMainWindow::*slot)()) {
        auto* action = new QAction(QString::fromLatin1(text), this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_openAction = make("Open", &HVMainWindow::onOpenFile);
    m_saveAsAction = make("Save As", &HVMainWindow::onSaveAs);
    m_networkSetupAction = make("Network Setup", qOverload<>(&HVMainWindow::onNetworkSetup));
    m_deviceInfoAction = make("Device Information", &HVMainWindow::onDeviceInfo);
    m_ipAddressSetupAction = make("IP Address Setup", &HVMainWindow::onIPAddressSetup);
    m_aboutAction = make("About Halvard", &HVMainWindow::onAbout);
    m_firmwareUpdateAction = make("Firmware Update", &HVMainWindow::onFirmwareUpdate);
    m_quitAction = make("Quit", &HVMainWindow::onQuit);
    m_mountAction = make("Mount", &HVMainWindow::onMount);
    m_connectAction = make("Connect", &HVMainWindow::onConnect);
    m_disconnectAction = make("Disconnect", &HVMainWindow::onDisconnect);
    m_propertyAction = make("Properties", &HVMainWindow::onProperty);
}

kerr_t HVMainWindow::createMenuBar(QMenuBar* menuBar)
{
    if (menuBar == nullptr)
        return KLIB_E_FAIL_S32;
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(m_openAction);
    file->addAction(m_saveAsAction);
    file->addSeparator();
    file->addAction(m_networkSetupAction);
    file->addAction(m_deviceInfoAction);
    file->addSeparator();
    file->addAction(m_quitAction);
    menuBar->addMenu(QStringLiteral("Tool"))->addAction(m_firmwareUpdateAction);
    menuBar->addMenu(QStringLiteral("About"))->addAction(m_aboutAction);
    return 0;
}

QAction* HVMainWindow::action(const QString& text) const
{
    // The text must match the one given in createActions exactly: "Quit" is found, "&Quit" is not.
    for (QAction* candidate : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void HVMainWindow::createUi()
{
    setWindowTitle(QStringLiteral("Halvard"));
    setStatusBar(nullptr);
    m_centralFrame = new (std::nothrow) QFrame(nullptr);
    if (m_centralFrame == nullptr)
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    m_centralFrame->setFont(font);

    m_scrollArea = new (std::nothrow) QScrollArea(m_centralFrame);
    int scrollWidth = 0;
    if (m_scrollArea != nullptr) {
        m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollArea->setGeometry(kMainDevSelAreaRect);
        m_devList = new (std::nothrow) DevListFrame(kTileCount, m_scrollArea);
        if (m_devList != nullptr) {
            (void)m_devList->setBackgroud(QPixmap(QStringLiteral(":/images/bg_SelDevArea_24.png"))); // always 0
            // Must precede setWidget's use of the list: the scroll area scrolls over the widget's
            // own size, so the gaps have to be part of it.
            m_devList->resize(m_devList->width(), m_devList->height() + kTileGaps);
            m_scrollArea->setWidget(m_devList);
            // Every index below kTileCount has its tile: neither call can fail.
            for (unsigned i = 0; i < kTileCount; ++i)
                (void)m_devList->setDevName(i, modelTypeName(0));
            (void)m_devList->select(m_selectedSlot);
            const int listWidth = m_devList->width();
            // The view is as wide as the list plus the scroll bar, which is always shown; with
            // horizontal scrolling off, a tile part under the bar could not be reached.
            m_scrollArea->resize(listWidth + m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                                 m_scrollArea->height());
            connect(m_devList, &DevListFrame::selPressed, this, &HVMainWindow::identifyOn);
            connect(m_devList, &DevListFrame::selReleased, this, &HVMainWindow::identifyOff);
            connect(m_devList, &DevListFrame::selClicked, this, &HVMainWindow::setSelectId);
            connect(m_devList, &DevListFrame::contextMenuRequest, this, &HVMainWindow::contextMenuRequestSlot);
        }
        m_scrollArea->move(0, 0);
        scrollWidth = m_scrollArea->width();
    }

    m_rightArea = new (std::nothrow) ImagePanel(m_centralFrame);
    int rightWidth = kMainDevAreaRect.width();
    int rightHeight = kMainDevAreaRect.height();
    if (m_rightArea != nullptr) {
        m_rightArea->setGeometry(kMainDevAreaRect);
        m_rightArea->move(scrollWidth, 0);
        (void)m_rightArea->setBackgroud(QPixmap(QStringLiteral(":/images/bg_Right.png"))); // always 0
        m_nameFrame = new (std::nothrow) DevNameFrame(m_rightArea);
        if (m_nameFrame != nullptr)
            m_nameFrame->setGeometry(kMainNameFrameRect);
        m_panelArea = new (std::nothrow) ImagePanel(m_rightArea);
        if (m_panelArea != nullptr) {
            m_panelArea->setGeometry(kMainDevFrameRect);
            (void)m_panelArea->setBackgroud(QPixmap(QStringLiteral(":/images/bg_dev_area.png"))); // always 0
        }
        rightWidth = m_rightArea->width();
        rightHeight = m_rightArea->height();
    }

    // Equal minimum and maximum fix the window's size: scrollWidth + 752 wide, and 594 plus the
    // menu bar's height high. Only the position is therefore stored between runs.
    const QSize centralSize(scrollWidth + rightWidth, rightHeight);
    m_centralFrame->setMinimumSize(centralSize);
    m_centralFrame->setMaximumSize(centralSize);
    const int menuHeight = m_menuBar != nullptr ? m_menuBar->sizeHint().height() : 0;
    const QSize windowSize(centralSize.width(), rightHeight + menuHeight);
    setMinimumSize(windowSize);
    setMaximumSize(windowSize);
    setCentralWidget(m_centralFrame);
    (void)restoreGeometry(); // without a stored point on the screen the system places the window
}

kerr_t HVMainWindow::setDoc(Hlvd::HlvdObject* document)
{
    m_document = document;
    const kerr_t result = updateDevFrame(m_selectedSlot);
    // The tiles get their devices here and registerMem in mountChangedSlot relies on them, so
    // setDoc must come before the first mount change is delivered. With a null document the tiles
    // keep the devices they had.
    if (m_document != nullptr && m_devList != nullptr) {
        for (unsigned i = 0; i < kTileCount; ++i)
            (void)m_devList->setMem(i, m_document->getIHDev(i)); // every index has its tile
    }
    return result;
}

QString HVMainWindow::deviceName(quint32 unitId) const
{
    // Callers must have checked m_document. A slot whose information cannot be read gives an empty
    // name.
    HDevInfo info;
    return klib_failed(m_document->getDevInfo(unitId, info)) ? QString() : info.devicename;
}

// The slot passed must be the selected one: name and model are read for unitId, but the panel is
// built for m_selectedSlot, so callers set the selection first. The old windows are closed before
// their interface object is deleted and replaced. The answer is 0 also when the factory has no
// interface object for the model or the slot has no device; the panel area then stays empty.
kerr_t HVMainWindow::updateDevFrame(quint32 unitId)
{
    if (m_document == nullptr)
        return 0;
    m_shownModelType = m_document->getMountModelType(unitId);
    if (m_nameFrame != nullptr)
        (void)m_nameFrame->setDevName(unitId, deviceName(unitId)); // always 0
    if (IHDev* device = m_document->getIHDev(unitId)) {
        // Not observed, the strip keeps the name shown now.
        (void)device->registerObserver(kDeviceNameAddress, *this, 1, &HVMainWindow::devNameChanged);
        // devNameChanged ends the observation on this slot, as the selection may have moved on by
        // then.
        m_observedNameSlot = unitId;
    }
    if (m_editWindow != nullptr) {
        m_editWindow->close();
        m_editWindow = nullptr;
    }
    if (m_mainPanel != nullptr) {
        // m_mainPanel is a plain pointer and must be cleared by hand: close, with WA_DeleteOnClose
        // set, leaves the widget to be deleted by the event loop.
        m_mainPanel->close();
        m_mainPanel = nullptr;
    }
    delete m_uiBase;
    m_uiBase = UIFactory::createDevUIBase(static_cast<unsigned>(m_shownModelType), nullptr);
    if (m_uiBase == nullptr)
        return 0;
    IHDev* device = m_document->getIHDev(m_selectedSlot);
    if (device == nullptr)
        return 0;
    kerr_t result = m_uiBase->init(m_selectedSlot, device);
    if (!klib_failed(result)) {
        m_mainPanel = UIFactory::createUIMain(static_cast<unsigned>(m_shownModelType), m_panelArea, Qt::WindowFlags());
        if (m_mainPanel != nullptr) {
            // A widget without the interface is shown as it is. A failed init is reported to the
            // caller, but the panel is shown all the same.
            if (IHDevUI* panel = m_uiBase->getInterface(m_mainPanel))
                result = panel->init(m_selectedSlot, device, this);
            m_mainPanel->setAttribute(Qt::WA_DeleteOnClose);
            m_mainPanel->show();
        }
    }
    return result;
}

kerr_t HVMainWindow::restoreGeometry()
{
    // Nothing stored, a value of another type or a point outside the primary screen's usable area
    // leaves the position alone. The last case keeps the window from opening out of sight, and
    // also turns down a point on a second screen.
    const QVariant stored = Hlvd::getGlobalPrefs()->getValue(kGeometryKey, QVariant());
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!stored.isValid() || stored.type() != QVariant::Point || screen == nullptr ||
        !screen->availableGeometry().contains(stored.toPoint()))
        return KLIB_E_FAIL_S32;
    move(stored.toPoint());
    return 0;
}

// Stores the corner of the frame, title bar included, because move() in restoreGeometry places
// that same corner; the client area's corner would shift the window at each start.
kerr_t HVMainWindow::saveGeometry()
{
    (void)Hlvd::getGlobalPrefs()->setValue(kGeometryKey, frameGeometry().topLeft()); // always 0
    return 0;
}

kerr_t HVMainWindow::connectDev(quint32 unitId)
{
    return m_document != nullptr ? m_document->connectDev(unitId, true) : KLIB_E_FAIL_S32;
}

kerr_t HVMainWindow::disconnectDev(quint32 unitId)
{
    return m_document != nullptr ? m_document->disconnectDev(unitId) : KLIB_E_FAIL_S32;
}

kerr_t HVMainWindow::updateDevName(quint32 unitId)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    HDevInfo info;
    // Read before the slot is compared, so an unreadable slot fails even when it is not selected;
    // a readable one that is not selected answers 0 and changes nothing.
    if (klib_failed(m_document->getDevInfo(unitId, info)))
        return KLIB_E_FAIL_S32;
    if (unitId != m_selectedSlot)
        return 0;
    if (m_nameFrame != nullptr)
        (void)m_nameFrame->setDevName(unitId, info.devicename); // always 0
    // The panels answer 0: none of them shows the name itself.
    if (m_uiBase != nullptr) {
        for (QWidget* widget : {m_mainPanel, m_editWindow.data()}) {
            if (widget == nullptr)
                continue;
            if (IHDevUI* panel = m_uiBase->getInterface(widget))
                (void)panel->setDevName(info.devicename);
        }
    }
    return 0;
}

kerr_t HVMainWindow::openNetworkSetup(bool withSaveConfirm)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    // As in openDeviceInfo, openIPAddressSetup and openProperty, the dialog lives on the stack, is
    // shown only if its init succeeded and holds the caller until it is closed.
    NetSetupDlg dialog;
    const kerr_t result = dialog.init(m_document, withSaveConfirm);
    if (klib_failed(result))
        return result;
    dialog.exec();
    return 0;
}

kerr_t HVMainWindow::openDeviceInfo()
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    DevInfoDlg dialog;
    const kerr_t result = dialog.init(m_document);
    if (!klib_failed(result)) {
        // Connected before exec, which runs its own event loop: the detail and address dialogs
        // open while this one is still up.
        connect(&dialog, &DevInfoDlg::requestDetail, this, &HVMainWindow::propertyRequested);
        connect(&dialog, &DevInfoDlg::requestSetIPAddress, this, &HVMainWindow::ipAddressSetupRequested);
        dialog.exec();
    }
    return result;
}

kerr_t HVMainWindow::openIPAddressSetup(quint32 unitId)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    IpAddrDlg dialog;
    const kerr_t result = dialog.init(m_document, unitId);
    if (!klib_failed(result))
        dialog.exec();
    return result;
}

kerr_t HVMainWindow::openFirmUpdate()
{
    FirmUpdateUI dialog(nullptr, Qt::WindowFlags());
    // The dialog shows itself what it could not set up (no interface, no module updater).
    (void)dialog.initialize(m_document);
    dialog.exec();
    return 0;
}

kerr_t HVMainWindow::openAbout()
{
    AboutDlg dialog;
    dialog.exec();
    return 0;
}

kerr_t HVMainWindow::openProperty(quint32 unitId)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    PropDlg dialog;
    const kerr_t result = dialog.init(m_document, unitId);
    if (!klib_failed(result))
        dialog.exec();
    return result;
}

kerr_t HVMainWindow::openMount(quint32 unitId)
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    MountDlg dialog(unitId, nullptr);
    // Taken before the dialog runs, so that accepting the type the slot already has mounts
    // nothing: with current 3, choosing 3 answers 0 and choosing 5 calls mount.
    const int current = m_document->getMountModelType(unitId);
    dialog.setModelType(current);
    // Other events are handled during exec, so the document is checked again after it. A cancelled
    // dialog counts as success.
    if (dialog.exec() != QDialog::Accepted || m_document == nullptr)
        return 0;
    const int chosen = dialog.getModelType();
    return chosen != current ? m_document->mount(unitId, chosen) : 0;
}

kerr_t HVMainWindow::onOpenFile()
{
    // The file manager tells the user why a project was not opened.
    if (m_document != nullptr)
        (void)m_document->loadFile(nullptr);
    return 0;
}

kerr_t HVMainWindow::onSaveAs()
{
    // The file manager tells the user why the project was not saved.
    if (m_document != nullptr)
        (void)m_document->saveAsFile(nullptr);
    return 0;
}

kerr_t HVMainWindow::onNetworkSetup()
{
    return openNetworkSetup(true);
}

kerr_t HVMainWindow::onNetworkSetup(bool withSaveConfirm)
{
    return openNetworkSetup(withSaveConfirm);
}

kerr_t HVMainWindow::onDeviceInfo()
{
    return openDeviceInfo();
}

kerr_t HVMainWindow::onFirmwareUpdate()
{
    return openFirmUpdate();
}

kerr_t HVMainWindow::onAbout()
{
    return openAbout();
}

kerr_t HVMainWindow::onQuit()
{
    // Refused, the user chose to stay; the window's place is stored either way.
    if (m_document != nullptr)
        (void)m_document->quitApp();
    return saveGeometry();
}

bool HVMainWindow::actionSlot(quint32& slot) const
{
    // sender() is the object whose signal is being handled, so this works only inside a slot
    // started by an action. Without one the callers do nothing and still answer 0.
    const auto* source = qobject_cast<const QAction*>(sender());
    if (source == nullptr)
        return false;
    slot = source->data().toUInt();
    return true;
}

kerr_t HVMainWindow::onMount()
{
    quint32 slot = 0;
    // A refused mount leaves the slot as the list shows it.
    if (actionSlot(slot))
        (void)openMount(slot);
    return 0;
}

kerr_t HVMainWindow::onConnect()
{
    quint32 slot = 0;
    // The tile follows the connection's state, refused or not.
    if (actionSlot(slot) && m_document != nullptr)
        (void)m_document->connectDev(slot, true);
    return 0;
}

kerr_t HVMainWindow::onDisconnect()
{
    quint32 slot = 0;
    // The tile follows the connection's state, refused or not.
    if (actionSlot(slot) && m_document != nullptr)
        (void)m_document->disconnectDev(slot);
    return 0;
}

kerr_t HVMainWindow::onProperty()
{
    quint32 slot = 0;
    // A slot without a rack to describe shows no dialog.
    if (actionSlot(slot))
        (void)openProperty(slot);
    return 0;
}

kerr_t HVMainWindow::onIPAddressSetup()
{
    quint32 slot = 0;
    // A slot whose rack cannot be read shows no dialog.
    if (actionSlot(slot))
        (void)openIPAddressSetup(slot);
    return 0;
}

kerr_t HVMainWindow::ipAddressSetupRequested(quint32 unitId)
{
    return openIPAddressSetup(unitId);
}

kerr_t HVMainWindow::propertyRequested(quint32 unitId)
{
    return openProperty(unitId);
}

kerr_t HVMainWindow::onRequestProperty(unsigned int slot)
{
    return openProperty(slot);
}

// HVApp connects this queued, so the document may be ahead of the signal. Suppose slot 5 becomes
// type 3 and is selected before the signal arrives: updateDevFrame has already read type 3, the
// types are equal, and the panel with any open edit window is not built again.
kerr_t HVMainWindow::mountChangedSlot(quint32 unitId, int modelType)
{
    // For types above 9 the tile keeps the name it had. Type 0 means nothing is mounted, yet its
    // name is set as well.
    if (m_devList != nullptr) {
        // A slot number without tile changes nothing; a tile that cannot observe its slot keeps
        // the indicator it shows.
        if (modelType <= 9)
            (void)m_devList->setDevName(unitId, modelTypeName(modelType));
        if (m_document != nullptr) {
            if (modelType != 0) {
                (void)m_devList->registerMem(unitId);
                (void)m_devList->setMounted(unitId, true);
            } else {
                (void)m_devList->setMounted(unitId, false);
            }
        }
    }
    // A panel that cannot be set up stays empty; the frame is rebuilt at the next change.
    if (unitId == m_selectedSlot && modelType != m_shownModelType)
        (void)updateDevFrame(unitId);
    return 0;
}

kerr_t HVMainWindow::setSelectId(quint32 unitId)
{
    if (unitId >= kTileCount)
        return KLIB_E_FAIL_S32;
    if (m_devList != nullptr)
        (void)m_devList->select(unitId); // in range, checked above
    // Clicking the selected slot again rebuilds nothing, so an open edit window survives. For
    // another slot m_selectedSlot must change first, because updateDevFrame builds the panel from
    // it.
    if (unitId != m_selectedSlot) {
        m_selectedSlot = unitId;
        // A panel that cannot be set up stays empty; the selection stands.
        (void)updateDevFrame(unitId);
    }
    return 0;
}

kerr_t HVMainWindow::contextMenuRequestSlot(quint32 unitId)
{
    QMenu menu(this);
    menu.addAction(m_mountAction);
    menu.addAction(m_connectAction);
    menu.addAction(m_disconnectAction);
    menu.addSeparator();
    menu.addAction(m_propertyAction);
    if (m_document != nullptr) {
        const int modelType = m_document->getMountModelType(unitId);
        KVariant value;
        bool ok = false;
        // This 4 and the 3 for slotState are fallbacks that match no test below. A mounted slot
        // whose connection state cannot be read offers none of the three actions; if only its slot
        // state is unreadable and the connection state is 0, it offers Mount.
        u32 connectionState = 4;
        if (!klib_failed(m_document->getParam(unitId, kConnectionStateAddress, value))) {
            connectionState = value.toUInt32(&ok);
            if (!ok)
                connectionState = 4;
        }
        int slotState = 3;
        if (!klib_failed(m_document->getParam(unitId, kSlotStateAddress, value))) {
            slotState = value.toInt32(&ok);
            if (!ok)
                slotState = 3;
        }
        bool mount = false, connectOn = false, disconnectOn = false;
        // At most one of the three is enabled. An unmounted slot offers Mount whatever was read. A
        // mounted one with connection state 2 offers Disconnect; with 0 it offers Connect if the
        // slot state is 2, else Mount.
        if (modelType == 0) {
            mount = true;
        } else if (connectionState >= 1 && connectionState <= 3) {
            disconnectOn = true;
        } else if (connectionState == 0) {
            connectOn = slotState == 2;
            mount = !connectOn;
        }
        m_mountAction->setEnabled(mount);
        m_connectAction->setEnabled(connectOn);
        m_disconnectAction->setEnabled(disconnectOn);
    }
    // The same four actions serve every tile, so the slot number must be set anew before exec;
    // actionSlot reads it back when an entry is chosen.
    for (QAction* entry : {m_mountAction, m_connectAction, m_disconnectAction, m_propertyAction})
        entry->setData(QVariant(static_cast<unsigned>(unitId)));
    menu.exec(QCursor::pos());
    return 0;
}

kerr_t HVMainWindow::identify(quint32 unitId, int value)
{
    // A rack that refuses simply does not light.
    if (m_document != nullptr)
        (void)m_document->setParam(unitId, kIdentifyAddress, KVariant(value), 1);
    return 0;
}

kerr_t HVMainWindow::identifyOn(quint32 unitId)
{
    return identify(unitId, 1);
}

kerr_t HVMainWindow::identifyOff(quint32 unitId)
{
    return identify(unitId, 0);
}

// Follows the first name change after each rebuild of the panel area; the next rebuild observes
// again.
kerr_t HVMainWindow::devNameChanged()
{
    if (m_nameFrame == nullptr)
        return 0;
    (void)m_nameFrame->setDevName(m_selectedSlot,
                                  m_document != nullptr ? deviceName(m_selectedSlot) : QString()); // always 0
    // Address, context and method repeat those given to registerObserver in updateDevFrame. The
    // slot is the observed one, while the name above is read for the slot selected now.
    if (m_document != nullptr) {
        // An observer that is gone already has nothing left to end.
        if (IHDev* device = m_document->getIHDev(m_observedNameSlot))
            (void)device->unregisterObserver(kDeviceNameAddress, *this, 1, &HVMainWindow::devNameChanged);
    }
    return 0;
}

kerr_t HVMainWindow::onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData)
{
    // Refuses a request for a slot that is no longer selected, and one made while no interface
    // object exists.
    if (m_uiBase == nullptr || slot != m_selectedSlot)
        return KLIB_E_FAIL_S32;
    kerr_t result = 0;
    if (m_editWindow != nullptr) {
        // The same editor asked for again is reused: it gets the new sub-data, is restored if
        // minimised and comes to the front. Another index replaces the window.
        if (static_cast<int>(index) == m_editIndex) {
            IHDevUI* edit = m_uiBase->getInterface(m_editWindow);
            result = edit != nullptr ? edit->setSubData(subData) : KLIB_E_FAIL_S32;
            m_editWindow->showNormal();
            m_editWindow->raise();
            return result;
        }
        delete m_editWindow.data();
        m_editWindow = nullptr;
        // Stands as the answer if there is no device or no new window; the new window's init
        // overwrites it.
        result = KLIB_E_FAIL_S32;
    }
    if (!m_uiBase->hasEditWnd()) {
        MsgBox::show(QMessageBox::Information, nullptr, QStringLiteral("information"),
                     QStringLiteral("No Edit Window!"), QMessageBox::Ok);
        return 0;
    }
    IHDev* device = m_document != nullptr ? m_document->getIHDev(m_selectedSlot) : nullptr;
    if (device == nullptr)
        return result;
    m_editWindow = m_uiBase->createEditUI(static_cast<int>(index), subData, nullptr, Qt::Dialog);
    m_editIndex = static_cast<int>(index);
    if (m_editWindow != nullptr) {
        // The sub-data follows only after a successful init. A failure is reported, but the window
        // is shown all the same.
        if (IHDevUI* edit = m_uiBase->getInterface(m_editWindow)) {
            result = edit->init(m_selectedSlot, device, this);
            if (!klib_failed(result))
                result = edit->setSubData(subData);
        }
        // Closing deletes the window and so clears the QPointer; the next request then builds a
        // new one.
        m_editWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_editWindow->show();
    }
    return result;
}

void HVMainWindow::closeEvent(QCloseEvent* event)
{
    // The document can refuse. The window then stays open, no position is stored and aboutToClose
    // is not sent.
    if (m_document != nullptr && klib_failed(m_document->aboutToQuit(nullptr))) {
        event->ignore();
        return;
    }
    (void)saveGeometry(); // always 0
    // Sent only once the close is going ahead, while the window still exists.
    emit aboutToClose();
    QMainWindow::closeEvent(event);
}
