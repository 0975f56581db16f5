// The slot column: tiles at their pitch, the indicator worked out from the slot's memory as the
// document and the connection write it, presses and selection as drawn, and the list's
// forwarding and refusals.
#include "DialogTestKit.h"
#include "QtTestLoop.h"

#include "window/DevListFrame.h"
#include "window/DevNameFrame.h"
#include "widgets/WidgetKit.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// These three addresses are written through writeAsRack, and the indicator is worked out from all
// three together: no single one decides what the tile shows. They are read from the slot's memory,
// so a slot without a model has none of them.
const QString kSlotState = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kDeviceNum = QStringLiteral("/DevState/devstate:0/DeviceNum:0");
// All three rectangles are in tile coordinates, while the pictures start at (0, 0). A tile point
// is therefore moved back by the rectangle's origin before it is looked up in a picture.
const QRect kStatusPanelRect(7, 41, 98, 18);
const QRect kSelPanelRect(1, 1, 110, 66);
const QRect kTitlePanelRect(11, 24, 87, 11);

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 for equal
// colours, 21 for black on white; 4.5 is their least for text.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb colour) {
        const auto linear = [](int value) {
            const double v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // Taking the larger luminance first makes the order of the arguments irrelevant, and the 0.05
    // keeps black from dividing by zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

class DeviceList : public dialogtest::DocumentTest {
protected:
    void SetUp() override
    {
        dialogtest::DocumentTest::SetUp();
        HlvdWidgets::initWidgetKit();
        list = std::make_unique<DevListFrame>(24);
        // Each tile gets the memory interface of the slot with its own index, although nothing is
        // mounted yet. registerMem fails on a tile without an interface, so this has to come
        // before mountAndShow.
        for (unsigned i = 0; i < 24; ++i)
            ASSERT_EQ(list->setMem(i, document->getIHDev(i)), 0);
    }
    void TearDown() override
    {
        // The tiles hold interfaces that came from the document, so the list goes before the base
        // class tears down.
        list.reset();
        dialogtest::DocumentTest::TearDown();
    }

    // What the main window does on a mount report.
    void mountAndShow(u32 slot, int modelType)
    {
        // The order matters: an empty slot has no memory, so the mount comes first, then the tile
        // registers its observers on that memory, and only then is it marked mounted. The mount
        // may answer any value from 0 up, the two list calls exactly 0.
        ASSERT_GE(document->mount(slot, modelType), 0);
        ASSERT_EQ(list->registerMem(slot), 0);
        ASSERT_EQ(list->setMounted(slot, true), 0);
    }
    EMountConnectState stateOf(u32 slot) const { return list->getTitleFrame(slot)->status(); }
    bool settlesAt(u32 slot, EMountConnectState state)
    {
        // The event loop runs until the tile shows the state or 3000 ms have passed; false means
        // it never got there. A tile only follows a memory write through this loop, so the tests
        // wait here instead of comparing straight after a write.
        return qttest::spinUntil([&] { return stateOf(slot) == state; }, 3000);
    }

    std::unique_ptr<DevListFrame> list;
};

TEST_F(DeviceList, TilesStandAtAPitchOf74AndTheListLeavesTheGapsOut)
{
    // The tiles are 67 high at a pitch of 74, so the last one starts at 23 * 74 = 1702 and ends
    // below the list's own height, which counts only the tiles: 24 * 67 = 1608.
    EXPECT_EQ(list->size(), QSize(114, 1608));
    for (unsigned i = 0; i < 24; ++i) {
        DevSelFrame* tile = list->getTitleFrame(i);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->index(), i);
        EXPECT_EQ(tile->geometry(), QRect(0, static_cast<int>(i) * 74, 114, 67));
    }
    EXPECT_EQ(list->getTitleFrame(24), nullptr);
}

TEST_F(DeviceList, IndicatorFollowsSlotStateConnectionStateAndDeviceNum)
{
    mountAndShow(2, 2);
    EXPECT_EQ(stateOf(2), kMountConnectVirtual);
    // With the slot state at 2 the connection state takes over: 1 shows connecting, 2 shows
    // connected or duplicated depending on the device number, and 3 shows disconnected.
    dialogtest::writeAsRack(*document, 2, kSlotState, KVariant(2));
    EXPECT_TRUE(settlesAt(2, kMountConnectDisconnected));
    dialogtest::writeAsRack(*document, 2, kConnectionState, KVariant(1));
    EXPECT_TRUE(settlesAt(2, kMountConnectConnecting));
    // The number is written before the connection state, so a count of 1 is already in place when
    // the state becomes 2. Raising it to 2 afterwards is enough to turn connected into duplicated.
    dialogtest::writeAsRack(*document, 2, kDeviceNum, KVariant(1));
    dialogtest::writeAsRack(*document, 2, kConnectionState, KVariant(2));
    EXPECT_TRUE(settlesAt(2, kMountConnectConnected));
    dialogtest::writeAsRack(*document, 2, kDeviceNum, KVariant(2));
    EXPECT_TRUE(settlesAt(2, kMountConnectDuplicated));
    // The device number is still 2 here, which shows that a duplicate counts only while the
    // connection state is 2.
    dialogtest::writeAsRack(*document, 2, kConnectionState, KVariant(3));
    EXPECT_TRUE(settlesAt(2, kMountConnectDisconnected));
    // Other tiles never moved.
    for (unsigned i = 0; i < 24; ++i) {
        if (i != 2) {
            EXPECT_EQ(stateOf(i), kMountConnectBlank) << i;
        }
    }
}

TEST_F(DeviceList, UnmountingTurnsAConnectedTileBlankAtOnce)
{
    mountAndShow(5, 1);
    dialogtest::writeAsRack(*document, 5, kSlotState, KVariant(2));
    dialogtest::writeAsRack(*document, 5, kDeviceNum, KVariant(1));
    dialogtest::writeAsRack(*document, 5, kConnectionState, KVariant(2));
    ASSERT_TRUE(settlesAt(5, kMountConnectConnected));
    // Nothing spins the event loop between this call and the check, so setMounted itself has to
    // recompute the indicator.
    EXPECT_EQ(list->setMounted(5, false), 0);
    EXPECT_EQ(stateOf(5), kMountConnectBlank);
    // Its observers stay: a later change still recomputes, and blank it stays.
    dialogtest::writeAsRack(*document, 5, kDeviceNum, KVariant(2));
    // There is no change to wait for, so the pending events are run off first; otherwise the check
    // would pass before the observers had been called.
    qttest::drainEvents();
    EXPECT_EQ(stateOf(5), kMountConnectBlank);
}

TEST_F(DeviceList, UnreadableSlotStateShowsBlankAndWithoutInterfaceNothingChanges)
{
    // A slot with no model has no memory: every read fails.
    DevSelFrame* tile = list->getTitleFrame(7);
    // The tile is marked mounted directly, without a mount in the document, so it has an interface
    // but nothing readable behind it.
    ASSERT_EQ(tile->setMounted(true), 0);
    EXPECT_EQ(tile->status(), kMountConnectBlank);
    // The conflict state is planted so that blank afterwards can only come from memParamChanged.
    // The failed reads are not an error to the caller: it still answers 0.
    EXPECT_EQ(tile->setStatus(kMountConnectConflict), 0);
    EXPECT_EQ(tile->memParamChanged(), 0);
    EXPECT_EQ(tile->status(), kMountConnectBlank);

    // This tile was never given an interface. Here memParamChanged fails and leaves the planted
    // state alone, unlike the tile above, which falls back to blank.
    DevSelFrame bare(0);
    EXPECT_EQ(bare.setStatus(kMountConnectConflict), 0);
    EXPECT_EQ(bare.memParamChanged(), KLIB_E_FAIL_S32);
    EXPECT_EQ(bare.status(), kMountConnectConflict);
    EXPECT_EQ(bare.registerMem(), KLIB_E_FAIL_S32);
    EXPECT_EQ(bare.setStatus(static_cast<EMountConnectState>(7)), KLIB_E_FAIL_S32);
    EXPECT_EQ(bare.status(), kMountConnectConflict);
}

TEST_F(DeviceList, SelectOutOfRangeChangesNoTile)
{
    // A valid selection comes first, so that a refused call which cleared the old tile before
    // checking its index would show up in the loop.
    ASSERT_EQ(list->select(3), 0);
    EXPECT_EQ(list->select(24), KLIB_E_FAIL_S32);
    for (unsigned i = 0; i < 24; ++i)
        EXPECT_EQ(list->getTitleFrame(i)->isSelected(), i == 3) << i;
    EXPECT_EQ(list->setDevName(24, QStringLiteral("x")), KLIB_E_FAIL_S32);
    EXPECT_EQ(list->registerMem(30), KLIB_E_FAIL_S32);
    // Unlike select, setDevName and registerMem, setMounted answers 0 for an index beyond the last
    // tile.
    EXPECT_EQ(list->setMounted(30, true), 0);
}

TEST_F(DeviceList, PressDrawsThePressedRowAndLowerIndicatorHalfUntilRelease)
{
    mountAndShow(0, 2);
    DevSelFrame* tile = list->getTitleFrame(0);
    // The spies sit on the list and the presses go to the tile, so a count of 1 also proves that
    // the list forwards the tile's signal.
    QSignalSpy pressed(list.get(), &DevListFrame::selPressed);
    QSignalSpy released(list.get(), &DevListFrame::selReleased);
    QSignalSpy clicked(list.get(), &DevListFrame::selClicked);
    const QImage background = QPixmap(QStringLiteral(":/images/cbtn_seldevice.png")).toImage();
    const QImage indicator = QPixmap(QStringLiteral(":/images/ind_mode_virtual.png")).toImage();
    // The background holds three rows of 66 (normal, pressed, selected) and the indicator two
    // halves of 18 (released, pressed). The row and half arithmetic below depends on these sizes.
    ASSERT_EQ(background.size(), QSize(110, 198));
    ASSERT_EQ(indicator.size(), QSize(98, 36));
    // A point of the tile's face outside the texts and the indicator, and one of the indicator's
    // face right of its caption.
    const QPoint face(60, 38);
    const QPoint lamp(kStatusPanelRect.x() + 95, kStatusPanelRect.y() + 2);
    const auto facePixel = [&](int row) {
        // For the point (60, 38) the picture's x is 59 and its y is row * 66 + 37, so the pressed
        // row is read at y = 103.
        return background.pixel(face.x() - kSelPanelRect.x(), row * 66 + face.y() - kSelPanelRect.y());
    };
    const auto lampPixel = [&](int half) { return indicator.pixel(95, half * 18 + 2); };

    // The rows and halves differ where the test looks.
    ASSERT_NE(facePixel(0), facePixel(1));
    ASSERT_NE(facePixel(0), facePixel(2));
    ASSERT_NE(lampPixel(0), lampPixel(1));

    QImage shown = tile->grab().toImage();
    EXPECT_EQ(shown.pixel(face), facePixel(0));
    EXPECT_EQ(shown.pixel(lamp), lampPixel(0));

    QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_TRUE(tile->isPressed());
    shown = tile->grab().toImage();
    EXPECT_EQ(shown.pixel(face), facePixel(1));
    EXPECT_EQ(shown.pixel(lamp), lampPixel(1));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(clicked.count(), 0);

    // Released outside the tile: still a click.
    QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_FALSE(tile->isPressed());
    ASSERT_EQ(released.count(), 1);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toUInt(), 0u);

    ASSERT_EQ(list->select(0), 0);
    shown = tile->grab().toImage();
    // Selection changes only the background row; the indicator goes back to its upper half because
    // the button is up.
    EXPECT_EQ(shown.pixel(face), facePixel(2));
    EXPECT_EQ(shown.pixel(lamp), lampPixel(0));
}

// One way a tile can look, with the background row expected for it. Pressed wins over selected, so
// the tile that is both expects row 1, not 2.
struct TileLook {
    const char* name;
    bool selected;
    bool pressed;
    int row; // of the background picture
};

void PrintTo(const TileLook& look, std::ostream* out)
{
    *out << look.name;
}

class TileName : public DeviceList, public testing::WithParamInterface<TileLook> {};

// The name's pixels are those that differ from the background row under them; its strongest one
// must stand out from the background as much as text needs to.
TEST_P(TileName, ReadsOnItsBackgroundRow)
{
    const TileLook& look = GetParam();
    DevSelFrame* tile = list->getTitleFrame(0);
    ASSERT_EQ(tile->setDevName(QStringLiteral("Kovar-1")), 0);
    if (look.selected) {
        ASSERT_EQ(list->select(0), 0);
    }
    if (look.pressed)
        QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    // The picture has to be taken while the button is down, so the release follows it.
    const QImage shown = tile->grab().toImage();
    if (look.pressed)
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    const QImage background = QPixmap(QStringLiteral(":/images/cbtn_seldevice.png")).toImage();

    int textPixels = 0;
    // 1 is the ratio of equal colours, so a tile without any drawn text fails the 4.5 below as
    // well.
    double strongest = 1;
    // QRect's bottom() and right() are the last row and column inside the rectangle (34 and 97
    // here), hence <= in both loops.
    for (int y = kTitlePanelRect.top(); y <= kTitlePanelRect.bottom(); ++y) {
        for (int x = kTitlePanelRect.left(); x <= kTitlePanelRect.right(); ++x) {
            // The tile point (11, 24) in the selected row is the picture point (10, 2 * 66 + 23) =
            // (10, 155).
            const QRgb under = background.pixel(x - kSelPanelRect.x(), look.row * 66 + y - kSelPanelRect.y());
            const QRgb drawn = shown.pixel(x, y);
            if (drawn == under)
                continue;
            ++textPixels;
            // Only the strongest pixel is judged, because smoothed edges of letters blend into the
            // background and would drag down an average.
            strongest = std::max(strongest, contrast(drawn, under));
        }
    }
    EXPECT_GE(textPixels, 20) << "no name drawn";
    EXPECT_GE(strongest, 4.5);
}

INSTANTIATE_TEST_SUITE_P(Looks, TileName,
                         testing::Values(TileLook{"Normal", false, false, 0}, TileLook{"Pressed", false, true, 1},
                                         TileLook{"Selected", true, false, 2},
                                         TileLook{"SelectedAndPressed", true, true, 1}),
                         [](const testing::TestParamInfo<TileLook>& testInfo) {
                             // GoogleTest appends this to the test's name, so the names must be
                             // unique and free of spaces.
                             return std::string(testInfo.param.name);
                         });

TEST_F(DeviceList, RightButtonOnlyAsksForTheContextMenu)
{
    DevSelFrame* tile = list->getTitleFrame(9);
    QSignalSpy pressed(list.get(), &DevListFrame::selPressed);
    QSignalSpy menu(list.get(), &DevListFrame::contextMenuRequest);
    // QTest sends only the mouse event, so the context menu event that a real right click brings
    // along is sent by hand below.
    QTest::mousePress(tile, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10));
    QCoreApplication::sendEvent(tile, &event);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(tile->isPressed());
    EXPECT_FALSE(tile->isSelected());
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toUInt(), 9u);
}

TEST_F(DeviceList, NameStripKeepsSlotAndName)
{
    DevNameFrame strip;
    EXPECT_EQ(strip.size(), QSize(752, 51));
    EXPECT_EQ(strip.setDevName(4, QStringLiteral("Stage left")), 0);
    EXPECT_EQ(strip.index(), 4u);
    EXPECT_EQ(strip.devName(), QStringLiteral("Stage left"));
    DevTypeFrame type;
    EXPECT_EQ(type.size(), QSize(114, 51));
}

} // namespace
