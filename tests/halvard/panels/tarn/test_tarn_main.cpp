// The Tarn front panel over a real rack memory of each model, in the test window.
#include "QtWidgetEvents.h"
#include "TarnPanelTest.h"

#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/HStateDisplay.h"
#include "widgets/ImagePanel.h"

#include "device/notify/MemMeters.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>

using namespace tarntest;

namespace {

// The expected front panel of one model. inputs stands for the peak hold button and the phantom
// indicator with its caption, editEntry for the menu's edit action; lastUnit is ignored when there
// are no units.
struct MainLayout {
    int type;
    int units;
    int rows;
    QPoint lastUnit;
    bool inputs;
    bool editEntry;
};

void PrintTo(const MainLayout& row, std::ostream* out)
{
    *out << "type " << row.type;
}

class TarnMainLayoutTest : public TarnPanelTest, public ::testing::WithParamInterface<MainLayout> {};

// Every model has a panel of the same size, and only the parts on it differ.
TEST_P(TarnMainLayoutTest, PlacesTheModelsParts)
{
    const MainLayout& layout = GetParam();
    mount(layout.type);
    Tarn::UIMain& panel = window->panel();
    EXPECT_EQ(panel.size(), QSize(752, 543));
    ASSERT_EQ(panel.units().size(), layout.units);
    EXPECT_EQ(panel.rowCount(), layout.rows);
    for (int i = 0; i < panel.units().size(); ++i) {
        Tarn::MainChUnit* unit = panel.units()[i];
        // Eight units to a row, 68 apart, with rows 132 apart: unit 31 stands at 57 + 7 * 68 = 533
        // and 14 + 3 * 132 = 410, which is the lastUnit of the 32-channel models.
        EXPECT_EQ(unit->pos(), QPoint(57 + (i % 8) * 68, 14 + (i / 8) * 132)) << i;
        EXPECT_EQ(unit->size(), QSize(58, 120));
        EXPECT_EQ(unit->channel(), static_cast<unsigned int>(i));
        EXPECT_EQ(unit->label()->text(), QString::number(i + 1));
    }
    // back() of an empty list is not allowed, and Tarn-E has no units.
    if (layout.units > 0) {
        EXPECT_EQ(panel.units().back()->pos(), layout.lastUnit);
    }
    EXPECT_EQ(panel.sysUnit()->geometry(), QRect(611, 49, 49, 42));
    EXPECT_EQ(panel.syncUnit()->geometry(), QRect(659, 49, 49, 42));
    // Tarn-E has none of these parts, and its pointers have to be null rather than lead to hidden
    // widgets.
    EXPECT_EQ(panel.peakHoldButton() != nullptr, layout.inputs);
    EXPECT_EQ(panel.masterPhantom() != nullptr, layout.inputs);
    EXPECT_EQ(panel.masterPhantomCaption() != nullptr, layout.inputs);
    if (layout.inputs) {
        EXPECT_EQ(panel.peakHoldButton()->geometry(), QRect(611, 111, 96, 20));
        EXPECT_EQ(panel.masterPhantom()->geometry(), QRect(643, 23, 28, 14));
        EXPECT_EQ(panel.masterPhantomCaption()->geometry(), QRect(610, 13, 98, 10));
    }
    EXPECT_EQ(panel.openEditAction() != nullptr, layout.editEntry);
}

INSTANTIATE_TEST_SUITE_P(Models, TarnMainLayoutTest,
                         ::testing::Values(MainLayout{TarnA, 32, 4, {533, 410}, true, true},
                                           MainLayout{TarnB, 16, 2, {533, 146}, true, true},
                                           MainLayout{TarnC, 8, 1, {533, 14}, true, true},
                                           MainLayout{TarnE, 0, 0, {}, false, false},
                                           MainLayout{IlmarA, 16, 2, {533, 146}, true, true},
                                           MainLayout{TarnA2, 32, 4, {533, 410}, true, true},
                                           MainLayout{TarnB2, 16, 2, {533, 146}, true, true}));

// Adds access to the units by their number from 0, a right click and the reading of a menu to the
// panel fixture.
class TarnMainTest : public TarnPanelTest {
protected:
    Tarn::MainChUnit& unit(int i) { return *window->panel().units()[i]; }

    // A right click on the widget, as the window system delivers it.
    static void rightClick(QWidget& widget, const QPoint& local)
    {
        // The event is built by hand since the menu hangs on a context menu event, not on a mouse
        // press. It carries the position both in the widget and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, widget.mapToGlobal(local));
        QApplication::sendEvent(&widget, &event);
    }

    // A separator appears in the list as an empty text, so a comparison covers it too.
    static QStringList texts(const std::vector<qttest::MenuAnswerer::Entry>& menu)
    {
        QStringList list;
        for (const auto& entry : menu)
            list << entry.text;
        return list;
    }
};

// Both arguments are needed, each being refused alone. After that the panel has nobody to ask, so
// its two requests fail and the test window hears of none.
TEST_F(TarnMainTest, InitRefusesAMissingRackOrCallback)
{
    mount(TarnA);
    Tarn::UIMain panel(TarnA);
    EXPECT_EQ(panel.init(0, nullptr, window.get()), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.init(0, recorder.get(), nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.onProperty(), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.onOpenEditWindow(), KLIB_E_FAIL_S32);
    EXPECT_TRUE(window->propertyRequests().empty());
}

TEST_F(TarnMainTest, EveryUnitFollowsItsOwnChannelFromTheRack)
{
    mount(TarnA);
    for (unsigned int ch = 0; ch < 32; ++ch) {
        // The gains run from -5 to 26, one value for each channel. Phantom alternates channel by
        // channel and the filter in pairs (off for 0 and 1, on for 2 and 3), so the two switches
        // cannot be mistaken for each other.
        rackWrites(gainOf(ch), static_cast<int>(ch) - 5);
        rackWrites(phantomOf(ch), ch % 2);
        rackWrites(hpfOf(ch), (ch / 2) % 2);
    }
    ASSERT_TRUE(devtest::spinUntil([&] { return unit(31).controls().gainDial->value() == 26; }));
    // The gain of channel 31 is written before its two switches, so what is still queued is
    // delivered before the panel is read.
    devtest::drainEvents();
    for (int i = 0; i < 32; ++i) {
        const Tarn::ChannelControls& controls = unit(i).controls();
        EXPECT_EQ(controls.gainDial->value(), i - 5) << i;
        // The plus sign stands only above zero: unit 0 reads -5dB, unit 5 reads 0dB and unit 6
        // reads +1dB.
        EXPECT_EQ(controls.gainText->text(), QStringLiteral("%1%2dB").arg(i - 5 > 0 ? "+" : "").arg(i - 5)) << i;
        EXPECT_EQ(controls.phantom->isChecked(), i % 2 == 1) << i;
        EXPECT_EQ(controls.hpf->isChecked(), (i / 2) % 2 == 1) << i;
    }
}

// One key step on the first dial goes from -6 to -5, addressed to channel 0 and not to the label's
// 1. A single address means that the step writes nothing else.
TEST_F(TarnMainTest, TurningAUnitsDialWritesItsChannelFromZero)
{
    mount(TarnC);
    QTest::keyClick(unit(0).controls().gainDial, Qt::Key_Up);
    EXPECT_EQ(userWritesOf(gainOf(0)), std::vector<int>{-5});
    EXPECT_EQ(writtenAddresses(), std::vector<QString>{gainOf(0)});
}

TEST_F(TarnMainTest, MetersShowTheirChannelAndPeakHoldHoldsThem)
{
    mount(TarnB);
    MemMeters* meters = rack->getMeters();
    ASSERT_NE(meters, nullptr);
    // Sends one full set of 32 levels with only channel 5 raised. The data is put in first and
    // notify() then brings it to the meters, which can be read directly afterwards.
    const auto feed = [&](u8 level) {
        std::vector<u8> levels(32, 0);
        levels[5] = level;
        ASSERT_GE(meters->setData("Dev/InputLevel", levels.data(), 32), 0);
        ASSERT_GE(meters->notify(), 0);
    };
    feed(127);
    EXPECT_EQ(unit(5).controls().meter->value(), 41);
    EXPECT_EQ(unit(4).controls().meter->value(), 0);
    feed(0);
    EXPECT_EQ(unit(5).controls().meter->value(), 0);
    // With the hold off, the peak falls back together with the level.
    EXPECT_EQ(unit(5).controls().meter->peakHoldValue(), 0);

    QTest::mouseClick(window->panel().peakHoldButton(), Qt::LeftButton);
    EXPECT_EQ(userWritesOf(QStringLiteral("/Backup/MeterSetup:0/PeakHold:0")), std::vector<int>{1});
    // The rack object switches its meters from its observer, once the memory thread told it.
    EXPECT_TRUE(devtest::spinUntil([&] {
        feed(127);
        feed(0);
        return unit(5).controls().meter->peakHoldValue() == 41;
    }));
    EXPECT_EQ(unit(5).controls().meter->value(), 0);
    // Channel 4 got nothing but zeros, so it must not hold a peak of its neighbour.
    EXPECT_EQ(unit(4).controls().meter->peakHoldValue(), 0);
}

// The indicator only displays: image 0 is off, image 1 is on, and following the rack must not
// cause a write.
TEST_F(TarnMainTest, TheMasterPhantomIndicatorFollowsTheRack)
{
    mount(TarnA);
    HStateDisplay* indicator = window->panel().masterPhantom();
    EXPECT_EQ(indicator->currentImageIndex(), 0);
    rackWrites(QStringLiteral("/Current/Dev:0/48VMasterOn:0"), 1);
    EXPECT_TRUE(devtest::spinUntil([&] { return indicator->currentImageIndex() == 1; }));
    EXPECT_TRUE(recorder->writes.empty());
}

// The label is white just as long as the button is held. The writes are checked without a wait, as
// they are recorded during the press and the release themselves.
TEST_F(TarnMainTest, HoldingALabelIdentifiesItsChannelInWhite)
{
    mount(TarnB);
    HButton& label = *unit(3).label();
    label.resize(57, 16);
    EXPECT_FALSE(showsWhite(label));
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(userWritesOf(identifyOf(3)), std::vector<int>{1});
    EXPECT_TRUE(showsWhite(label));
    QTest::mouseRelease(&label, Qt::LeftButton);
    EXPECT_EQ(userWritesOf(identifyOf(3)), (std::vector<int>{1, 0}));
    EXPECT_FALSE(showsWhite(label));
    // Besides the two identify writes there must be none, to this channel or another.
    EXPECT_EQ(writtenAddresses(), (std::vector<QString>{identifyOf(3), identifyOf(3)}));
}

// One double click: y is its height on the panel and page the page that the request should carry.
struct DoubleClick {
    int type;
    int y;
    int page;
};

void PrintTo(const DoubleClick& row, std::ostream* out)
{
    *out << "type " << row.type << " y " << row.y;
}

class TarnMainDoubleClickTest : public TarnMainTest, public ::testing::WithParamInterface<DoubleClick> {};

TEST_P(TarnMainDoubleClickTest, AsksForTheEditWindowAtTheRowsPage)
{
    mount(GetParam().type, 6);
    // The request itself is what counts here, so no edit window is offered in reply.
    window->setEditWindowOffered(false);
    // At x 20 the click lands left of the first unit, which starts at 57, and so hits the panel
    // itself.
    QTest::mouseDClick(&window->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(20, GetParam().y));
    ASSERT_EQ(window->editRequests().size(), 1u);
    const auto& request = window->editRequests().front();
    EXPECT_EQ(request.slot, 6u);
    EXPECT_EQ(request.index, 0u);
    EXPECT_EQ(request.subData, QVariant(GetParam().page));
}

// The rows show the edges of (y - 14) / 132: y 145 is still row 0 and 146 is row 1, 409 is row 2
// and 410 row 3. Clicks outside the model's rows ask for page 0: 13 is above them, 542 is past the
// fourth row of Tarn-A and 278 past the second of Tarn-B. Tarn-E has no rows and asks for page 0
// as well.
INSTANTIATE_TEST_SUITE_P(Rows, TarnMainDoubleClickTest,
                         ::testing::Values(DoubleClick{TarnA, 145, 0}, DoubleClick{TarnA, 146, 1},
                                           DoubleClick{TarnA, 13, 0}, DoubleClick{TarnA, 542, 0},
                                           DoubleClick{TarnA, 409, 2}, DoubleClick{TarnA, 410, 3},
                                           DoubleClick{TarnB, 278, 0}, DoubleClick{TarnB, 409, 0},
                                           DoubleClick{TarnB, 277, 1}, DoubleClick{TarnE, 200, 0}));

// A click on a part deep inside a unit still reaches the panel. Unit 17 stands in row 17 / 8 = 2,
// which is the page asked for.
TEST_F(TarnMainTest, ADoubleClickOnAUnitAsksForItsRow)
{
    mount(TarnA);
    QTest::mouseDClick(unit(17).controls().meterPanel, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_EQ(window->editRequests().size(), 1u);
    EXPECT_EQ(window->editRequests().front().subData, QVariant(2));
}

TEST_F(TarnMainTest, TheMainMenuOpensTheEditWindowAndTheProperties)
{
    mount(TarnA, 3);
    qttest::MenuAnswerer menus;
    menus.queue(QStringLiteral("Open Edit Window"));
    rightClick(window->panel(), QPoint(20, 20));
    menus.queue(QStringLiteral("Properties"));
    rightClick(window->panel(), QPoint(700, 500));
    ASSERT_EQ(menus.menus().size(), 2u);
    // The empty text in the middle is the separator between the two entries.
    EXPECT_EQ(texts(menus.menus()[0]), (QStringList{"Open Edit Window", "", "Properties"}));
    ASSERT_EQ(window->editRequests().size(), 1u);
    EXPECT_EQ(window->editRequests().front().slot, 3u);
    // The menu was opened at y 20, in the first row, so page 0 is asked for. Choosing Properties
    // afterwards adds no second edit request.
    EXPECT_EQ(window->editRequests().front().subData, QVariant(0));
    EXPECT_EQ(window->propertyRequests(), std::vector<unsigned int>{3});
}

// Without an edit action the menu has no separator either. The double click does not depend on
// that action, and the panel still passes the request on.
TEST_F(TarnMainTest, TarnEHasPropertiesAloneAndStillAsksForAnEditWindow)
{
    mount(TarnE, 1);
    window->setEditWindowOffered(false);
    qttest::MenuAnswerer menus;
    menus.queue(QString());
    rightClick(window->panel(), QPoint(300, 300));
    ASSERT_EQ(menus.menus().size(), 1u);
    EXPECT_EQ(texts(menus.menus()[0]), QStringList{"Properties"});
    QTest::mouseDClick(&window->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(window->editRequests().size(), 1u);
}

// The dial handles the right click itself: one menu appears, and the panel's own menu must not
// follow it.
TEST_F(TarnMainTest, RightClickingAGainDialOpensTheGainMenuOnly)
{
    mount(TarnB);
    for (unsigned int ch = 0; ch < 32; ++ch)
        rackWrites(gainOf(ch), 12);
    qttest::MenuAnswerer menus;
    menus.queue(QStringLiteral("All 0dB"));
    rightClick(*unit(9).controls().gainDial, QPoint(20, 20));
    ASSERT_EQ(menus.menus().size(), 1u);
    EXPECT_EQ(texts(menus.menus()[0]), (QStringList{"All Default", "All 0dB"}));
    EXPECT_TRUE(window->editRequests().empty());
    EXPECT_TRUE(window->propertyRequests().empty());

    // Tarn-B: channels 0 to 15 only, though the memory holds 32.
    std::vector<QString> expected;
    for (unsigned int ch = 0; ch < 16; ++ch) {
        expected.push_back(gainOf(ch));
        EXPECT_EQ(stored(gainOf(ch)), 0) << ch;
    }
    // The list also fixes the order, from channel 0 upwards with one write each.
    EXPECT_EQ(writtenAddresses(), expected);
    // The first channel beyond the model keeps its 12, which shows that the limit is the model's
    // and not that of the memory.
    EXPECT_EQ(stored(gainOf(16)), 12);
}

// The memory holds the new values as soon as the action returns, but the dials follow through the
// event loop and are waited for.
TEST_F(TarnMainTest, AllDefaultWritesTheFirstChannelsDefaultEverywhere)
{
    mount(TarnA);
    for (unsigned int ch = 0; ch < 32; ++ch)
        rackWrites(gainOf(ch), 30);
    window->panel().allDefaultAction()->trigger();
    for (unsigned int ch = 0; ch < 32; ++ch)
        EXPECT_EQ(stored(gainOf(ch)), -6) << ch;
    ASSERT_TRUE(devtest::spinUntil([&] { return unit(31).controls().gainDial->value() == -6; }));
}

// Both actions depend on the default of channel 0, even the one that writes a plain 0. When that
// default cannot be read they write nothing at all.
TEST_F(TarnMainTest, NoGainIsWrittenWhenTheFirstDefaultCannotBeRead)
{
    FakeRackMemory store; // answers only what it holds
    // Channel 1 has a readable default, so the test would notice if an action went on to another
    // channel after the first one failed.
    store.defaults.insert(gainOf(1), KVariant(-6));
    store.noDefault.insert(gainOf(0));
    // The window is made directly over the fake memory instead of through mount(), so the writes
    // are looked up in the store and not in the recorder.
    TarnTestWindow alone(TarnC, 0, store);
    alone.panel().allZeroAction()->trigger();
    alone.panel().allDefaultAction()->trigger();
    EXPECT_TRUE(store.writes.empty());
}

} // namespace
