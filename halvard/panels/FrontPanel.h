#pragma once
// What the Strom and Kovar front panels share: the background picture, the rack they are bound
// to, the main window they ask for the rack's properties (from their context menu), and the
// connected test. A panel is bound by init once; until then it has no device.
#include "panels/IHDevUI.h"

#include <QPixmap>
#include <QWidget>

class QAction;
class KVariant;

namespace Hlvd {

class FrontPanel : public QWidget, public IHDevUI {
    Q_OBJECT
public:
    // Neither panel uses them: each returns 0.
    [[nodiscard]] kerr_t setSubData(const QVariant& subData) override;
    [[nodiscard]] kerr_t setDevName(const QString& name) override;

    // True when "/DevState/devstate:0/ConnectionState:0" reads 2, and when it cannot be read.
    bool checkConnect();

public slots:
    // Asks the main window for the rack's properties; KLIB_E_FAIL without a callback.
    [[nodiscard]] kerr_t onProperty();

protected:
    FrontPanel(const char* background, QWidget* parent, Qt::WindowFlags flags);

    // Keeps what init was given; false (nothing kept) for a null device or callback.
    [[nodiscard]] bool bind(unsigned int slot, IHDev* device, IHMainUICallback* callback);
    s32 read(const QString& address, KVariant& out) const;

    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void openMainContextMenu();

    IHDev* m_device = nullptr;

private:
    QPixmap m_background;
    IHMainUICallback* m_callback = nullptr;
    u32 m_slot = 0;
    QAction* m_propertiesAction = nullptr;
};

} // namespace Hlvd
