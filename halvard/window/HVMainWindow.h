#pragma once
// The one top-level window of Halvard: the slot column on the left, the selected slot's name strip
// and the front panel of its rack model on the right, the menus, the slot context menu and every
// dialog (each made on the stack without parent and run modally). It works on the document only
// through the document's operations and reaches a panel only through IHDevUI; panels reach it
// through IHMainUICallback. GUI thread only.
#include "app/HlvdStatus.h"

#include "panels/IHMainUICallback.h"

#include <QMainWindow>
#include <QPointer>
#include <QVariant>

class DevListFrame;
class DevNameFrame;
class IHDevUIBase;
class ImagePanel;
class QAction;
class QFrame;
class QMenuBar;
class QScrollArea;

namespace Hlvd {
class HlvdObject;
}

class HVMainWindow : public QMainWindow, public IHMainUICallback {
    Q_OBJECT
public:
    explicit HVMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~HVMainWindow() override;

    // Shows the selected slot and hands every tile its slot's IHDev; updateDevFrame's status.
    [[nodiscard]] kerr_t setDoc(Hlvd::HlvdObject* document);
    // Rebuilds the name strip and the panel area for the slot (the selected one).
    // 0 without a document, model or rack; else the panel's set-up status.
    [[nodiscard]] kerr_t updateDevFrame(quint32 unitId);
    // The window position in the preference "Geometry": the frame's top-left corner. A stored
    // point outside the available screen area is not used (KLIB_E_FAIL).
    [[nodiscard]] kerr_t restoreGeometry();
    // Always 0 (the store reports nothing).
    kerr_t saveGeometry();
    // The document's answers; KLIB_E_FAIL without a document.
    [[nodiscard]] kerr_t connectDev(quint32 unitId);
    [[nodiscard]] kerr_t disconnectDev(quint32 unitId);
    [[nodiscard]] kerr_t updateDevName(quint32 unitId);

    // Each dialog's set-up status (a dialog that cannot be set up is not shown), or the mount's.
    [[nodiscard]] kerr_t openNetworkSetup(bool withSaveConfirm);
    [[nodiscard]] kerr_t openDeviceInfo();
    [[nodiscard]] kerr_t openIPAddressSetup(quint32 unitId);
    // Both always 0: the firmware dialog tells itself what it could not set up.
    kerr_t openFirmUpdate();
    kerr_t openAbout();
    [[nodiscard]] kerr_t openProperty(quint32 unitId);
    [[nodiscard]] kerr_t openMount(quint32 unitId);

    [[nodiscard]] kerr_t onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData) override;
    [[nodiscard]] kerr_t onRequestProperty(unsigned int slot) override;

    // For tests and the application object.
    quint32 selectedSlot() const { return m_selectedSlot; }
    int shownModelType() const { return m_shownModelType; }
    DevListFrame* devList() const { return m_devList; }
    DevNameFrame* nameFrame() const { return m_nameFrame; }
    ImagePanel* panelArea() const { return m_panelArea; }
    QWidget* mainPanel() const { return m_mainPanel; }
    QWidget* editWindow() const { return m_editWindow; }
    IHDevUIBase* uiBase() const { return m_uiBase; }
    // The actions by text ("Mount", "Quit", ...), null for another text.
    QAction* action(const QString& text) const;

signals:
    void aboutToClose();

public slots:
    // Always 0.
    kerr_t mountChangedSlot(quint32 unitId, int modelType);
    [[nodiscard]] kerr_t onNetworkSetup(bool withSaveConfirm);

private slots:
    // The menu and context-menu slots always answer 0 (each dialog and the document tell the
    // user themselves), but for those that pass a dialog's status on.
    kerr_t onOpenFile();
    kerr_t onSaveAs();
    [[nodiscard]] kerr_t onNetworkSetup();
    [[nodiscard]] kerr_t onDeviceInfo();
    kerr_t onFirmwareUpdate();
    kerr_t onAbout();
    kerr_t onQuit();
    kerr_t onMount();
    kerr_t onConnect();
    kerr_t onDisconnect();
    kerr_t onProperty();
    kerr_t onIPAddressSetup();
    [[nodiscard]] kerr_t ipAddressSetupRequested(quint32 unitId);
    [[nodiscard]] kerr_t propertyRequested(quint32 unitId);
    // KLIB_E_FAIL for a slot without tile.
    [[nodiscard]] kerr_t setSelectId(quint32 unitId);
    // These four always answer 0.
    kerr_t contextMenuRequestSlot(quint32 unitId);
    kerr_t identifyOn(quint32 unitId);
    kerr_t identifyOff(quint32 unitId);
    kerr_t devNameChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    // KLIB_E_FAIL without a menu bar.
    [[nodiscard]] kerr_t createMenuBar(QMenuBar* menuBar);
    void createUi();
    // Always 0: a rack that refuses simply does not light.
    kerr_t identify(quint32 unitId, int value);
    // The slot index carried by the QAction that sent the current signal; false for another
    // sender.
    bool actionSlot(quint32& slot) const;
    QString deviceName(quint32 unitId) const;

    quint32 m_selectedSlot = 0;
    int m_shownModelType = 0;
    quint32 m_observedNameSlot = 0;
    Hlvd::HlvdObject* m_document = nullptr; // not owned
    QMenuBar* m_menuBar = nullptr;
    QFrame* m_centralFrame = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    DevListFrame* m_devList = nullptr;
    ImagePanel* m_rightArea = nullptr;
    DevNameFrame* m_nameFrame = nullptr;
    ImagePanel* m_panelArea = nullptr;
    IHDevUIBase* m_uiBase = nullptr; // owned
    QWidget* m_mainPanel = nullptr;  // child of the panel area, deletes itself on close
    int m_editIndex = 0;
    QPointer<QWidget> m_editWindow;

    QAction* m_openAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_networkSetupAction = nullptr;
    QAction* m_deviceInfoAction = nullptr;
    QAction* m_ipAddressSetupAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_firmwareUpdateAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_mountAction = nullptr;
    QAction* m_connectAction = nullptr;
    QAction* m_disconnectAction = nullptr;
    QAction* m_propertyAction = nullptr;
};
