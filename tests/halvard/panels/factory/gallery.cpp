// panels_gallery <output folder>
//
// A test tool for looking at the front panels by eye: each panel the factory makes, over a rack
// memory filled with sample values as a connected rack reports them, written as grab() renders it
// (<model>.png), with the Strom user patch editor and a routing pattern pop-up.
#include "PanelRackRig.h"

#include "panels/IHDevUI.h"
#include "panels/IHDevUIBase.h"
#include "panels/factory/UIFactory.h"
#include "panels/strom/StromUIMain.h"
#include "panels/strom/StromUserPatch.h"
#include "widgets/grid/HGridView.h"

#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <memory>

using namespace paneltest;

namespace {

// Set by main() before the first panel is written; save() builds each path from it.
QDir g_out;
// Counts only images that reached the disk; main() takes its exit code from it.
int g_written = 0;

// A failed write is reported on stderr and not counted, and the run goes on to the next image.
void save(QWidget& widget, const QString& name)
{
    const QString path = g_out.filePath(name + QStringLiteral(".png"));
    if (widget.grab().save(path, "PNG"))
        ++g_written;
    else
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The values vary by slot so that neighbouring slots differ: SLOTLockStatus runs 1, 2, 3, 4, SRCOn
// runs 0, 1, 0, 1, and SLOTOutputPortNum runs 0, 8, 16, 0.
void fillStrom(PanelRackRig& rig)
{
    const char* names[] = {"Card-K9", "Card-A16", "0", "Card-K9"};
    for (int slot = 0; slot < 4; ++slot) {
        const QString prefix = QStringLiteral("/Current/Slot:%1/").arg(slot);
        rig.rackStoresText(prefix + QStringLiteral("CardName:0"), names[slot]);
        rig.rackStores(prefix + QStringLiteral("SLOTLockStatus:0"), slot + 1);
        rig.rackStores(prefix + QStringLiteral("CardSRCEnable:0"), slot == 0 ? 1 : 0);
        rig.rackStores(prefix + QStringLiteral("SRCOn:0"), slot % 2);
        rig.rackStores(prefix + QStringLiteral("SRCLockStatus:0"), slot == 1 ? 1 : 0);
        rig.rackStores(prefix + QStringLiteral("SLOTInputPortNum:0"), 16);
        rig.rackStores(prefix + QStringLiteral("SLOTOutputPortNum:0"), 8 * (slot % 3));
    }
    rig.rackStores(QStringLiteral("/Current/Dev:0/WordClockSelect:0"), 1);
    rig.rackStores(QStringLiteral("/Current/Dev:0/MasterWCLKLockStatus:0"), 1);
    rig.rackStores(QStringLiteral("/Current/Dev:0/RoutingPattern:0"), 3);
    rig.rackStores(QStringLiteral("/Current/Dev:0/PowerOn:0"), 1);
    rig.rackStores(QStringLiteral("/Current/Dev:0/SystemStatus:0"), 2);
    rig.rackStores(QStringLiteral("/Current/Dev:0/SyncStatus:0"), 1);
}

// The addresses that share the value 1 are stored in one loop; those after it need values of their
// own or stand apart from the list.
void fillKovar(PanelRackRig& rig)
{
    const char* ones[] = {"/Current/SRC:0/On:0",
                          "/Current/SRCInputClock:0/Source:0",
                          "/Current/SRCClock_WCLKIN:0/LockUnlock:0",
                          "/Current/SRCClock_MADI:0/LockUnlock:0",
                          "/Current/InputRate:0/Fs:0",
                          "/Current/InputRate:0/FsRate:0",
                          "/Current/Dev:0/MasterWCLK:0/Sel:0",
                          "/Current/Dev:0/ExtCtrl:0/On:0",
                          "/Current/Dev:0/MasterWCLK_MADI:0/LockUnlock:0"};
    for (const char* address : ones)
        rig.rackStores(QString::fromLatin1(address), 1);
    rig.rackStores(QStringLiteral("/Current/InStatus:0/Frame:0"), 0);
    rig.rackStores(QStringLiteral("/Current/InStatus:0/Channel:0"), 1);
    rig.rackStores(QStringLiteral("/Current/Dev:0/MasterWCLK:0/Fs:0"), 1);
    rig.rackStores(QStringLiteral("/Current/Dev:0/SystemStatus:0"), 2);
    rig.rackStores(QStringLiteral("/Current/Dev:0/SyncStatus:0"), 9);
}

// The rack memory is filled before the panel is created and initialised, so init() already finds
// the values there. Types other than 5 and 6 get the connection state alone. An early return
// writes no further image and leaves the count as it is.
void writePanel(unsigned int type, const char* name)
{
    PanelRackRig rig(static_cast<int>(type));
    if (type == 5)
        fillStrom(rig);
    else if (type == 6)
        fillKovar(rig);
    rig.rackStores(kConnectionState, 2);
    // Neither object is given a parent, so the pointers own them. Both are declared after the rig
    // and therefore destroyed before it, which keeps the device and callback passed to init()
    // alive for as long as the panel.
    std::unique_ptr<QWidget> panel(UIFactory::createUIMain(type, nullptr, Qt::WindowFlags()));
    std::unique_ptr<IHDevUIBase> companion(UIFactory::createDevUIBase(type, nullptr));
    if (!panel || !companion)
        return;
    IHDevUI* face = companion->getInterface(panel.get());
    if (!face || face->init(0, rig.device(), &rig.callback) < 0)
        return;
    panel->show();
    devtest::spinFor(150); // the status units light from the next blink tick
    save(*panel, QString::fromLatin1(name));

    // The cast gives null for every other panel class, so only Strom goes on to the two extra
    // windows.
    auto* strom = qobject_cast<Strom::UIMain*>(panel.get());
    if (!strom)
        return;
    // The pattern is passed in directly, the same 3 that fillStrom() stores as RoutingPattern.
    Strom::RoutingPatternPopup popup(3, nullptr, Qt::Tool);
    popup.show();
    devtest::drainEvents();
    save(popup, QStringLiteral("Strom-A_routing_pattern"));

    Strom::UserPatch editor(nullptr, Qt::Dialog);
    if (editor.init(rig.device()) < 0)
        return;
    // The picture is held back until the cell at (0, 64) is on, but the result of that wait is
    // dropped, so the image is written either way.
    editor.show();
    (void)devtest::spinUntil([&] { return editor.grid()->isOn(Utility::MatrixPos(0, 64)); });
    (void)editor.grid()->setCurrentMatrixPos(Utility::MatrixPos(5, 70));
    devtest::drainEvents();
    save(editor, QStringLiteral("Strom-A_user_patch"));
}

} // namespace

// Returns 2 on wrong usage, 0 once at least one image was written, even if others failed, and 1 if
// none was.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: panels_gallery <output folder>\n");
        return 2;
    }
    // Qt reads this variable when the application object is constructed, so it is set before the
    // test setup runs. An empty value counts as unset and gives offscreen, which needs no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    preparePanelTests();
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(g_out.path());
    // Indexed by panel type, with an empty entry at 0 because types start at 1: type 5 gives
    // Strom-A and type 6 Kovar-A, matching the branches in writePanel().
    const char* models[] = {"",        "Tarn-A",  "Tarn-B",  "Tarn-C",  "Tarn-E",
                            "Strom-A", "Kovar-A", "Ilmar-A", "Tarn-A2", "Tarn-B2"};
    for (unsigned int type = 1; type <= 9; ++type)
        writePanel(type, models[type]);
    std::printf("%d images in %s\n", g_written, argv[1]);
    return g_written > 0 ? 0 : 1;
}
