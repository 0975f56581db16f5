// The SYNC and SYSTEM status units over a real Tarn-A rack memory: the rack's side writes the
// status with context 2; the blink timer is stopped and stepped by hand to chosen counters.
#include "DeviceTestLoop.h"
#include "FakeRackMemory.h"
#include "MemThreadOnce.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/BlinkTimer.h"
#include "device/notify/GlobalTimer.h"
#include "device/rack/DevObject.h"
#include "panels/StatusUnits.h"
#include "widgets/HStateDisplay.h"
#include "widgets/WidgetKit.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr u32 kDevice = 2;
const QString kSync = QStringLiteral("/Current/Dev:0/SyncStatus:0");
const QString kSystem = QStringLiteral("/Current/Dev:0/SystemStatus:0");

// The lit ticks of each pattern over the 40-tick cycle, as the panels' artwork expects them.
bool litAt(int pattern, u32 counter)
{
    // Pattern 2 is an even blink, 10 ticks on and 10 off, twice a cycle. Patterns 3 and 4 are
    // bursts followed by a pause: two flashes of 5 ticks, then dark from tick 15, or three flashes
    // of 4 ticks, then dark from tick 20.
    switch (pattern) {
    case 1:
        return true;
    case 2:
        return counter <= 9 || (counter >= 20 && counter <= 29);
    case 3:
        return counter <= 4 || (counter >= 10 && counter <= 14);
    case 4:
        return counter <= 3 || (counter >= 8 && counter <= 11) || (counter >= 16 && counter <= 19);
    // Pattern 0 ends here, so a table row with 0 expects an LED that stays dark for the whole
    // cycle.
    default:
        return false;
    }
}

class StatusUnitTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per test suite, and the table suites below inherit it, so every
    // call in it has to bear being repeated in one process.
    static void SetUpTestSuite()
    {
        // Qt needs the application object before the first widget is built.
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
        devtest::ensureMemThread();
        (void)GlobalTimer::initialize();
        // With the timer stopped, the counter moves only through tickTo, so a slow run cannot slip
        // past a tick between setting it and checking an LED.
        GlobalTimer::blinkTimer()->stop(); // stepped by hand
    }

    // A new rack for each test keeps a status reported in one test from showing in the next.
    void SetUp() override { rack = std::make_unique<Hlvd::DevObject>(0, 1); }

    void TearDown() override
    {
        // The units are locals of the test body and are gone by now, so none of them is left
        // holding the rack's pointer. Draining afterwards keeps events still queued from reaching
        // the next test.
        rack.reset();
        devtest::drainEvents();
    }

    // A status write of the rack, delivered to the units (observed after them).
    void rackReports(const QString& address, int value)
    {
        RecordingObserver after;
        ASSERT_EQ(rack->registerObserver(address, after, 1, &RecordingObserver::onParamChanged), 0);
        ASSERT_GE(rack->setParam(address, KVariant(value), kDevice), 0);
        // The write is delivered through the event loop, not inside setParam, so the helper spins
        // until its own observer has heard of it. Without the wait the callers would check the
        // units too early.
        ASSERT_TRUE(qttest::spinUntil([&] { return !after.addresses.isEmpty(); }));
    }

    static void tickTo(u32 counter)
    {
        // Steps at least once, even when the counter already has the wanted value: from 39,
        // tickTo(0) is one tick, but from 0 it is a full round of 40. The counter has to be below
        // kTicksPerCycle, or the loop would not end.
        BlinkTimer* timer = GlobalTimer::blinkTimer();
        do {
            timer->onTimeout();
        } while (timer->counter() != counter);
    }

    // Every tick of one cycle: both LEDs lit exactly when their patterns are.
    static void expectLeds(const Hlvd::StatusUnit& unit, int left, int right)
    {
        // Image 1 is the lit LED and image 0 the dark one. The first tickTo(0) also gives the
        // units the tick they need to take up a newly reported pattern, so callers need not step
        // beforehand.
        for (u32 counter = 0; counter < BlinkTimer::kTicksPerCycle; ++counter) {
            tickTo(counter);
            EXPECT_EQ(unit.leftLed()->currentImageIndex(), litAt(left, counter) ? 1 : 0) << "tick " << counter;
            EXPECT_EQ(unit.rightLed()->currentImageIndex(), litAt(right, counter) ? 1 : 0) << "tick " << counter;
        }
    }

    std::unique_ptr<Hlvd::DevObject> rack;
};

// One row of a status table: the value the rack reports, and the patterns, numbered as in litAt,
// and tooltip expected for it.
struct StatusCase {
    bool sync; // else SYSTEM
    int value;
    int left;
    int right;
    const char* toolTip;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of StatusCase. A
// failing row is then named, as in "sync 4", instead of dumped as bytes.
void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << (row.sync ? "sync " : "system ") << row.value;
}

// Takes only the parameter interface, because StatusUnitTest already brings in ::testing::Test.
class StatusTable : public StatusUnitTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTable, ValueGivesTooltipAtOnceAndLedsFromTheNextTick)
{
    const StatusCase& row = GetParam();
    std::unique_ptr<Hlvd::StatusUnit> unit;
    if (row.sync) {
        unit = std::make_unique<Hlvd::SyncUnit>();
    } else {
        unit = std::make_unique<Hlvd::SysUnit>();
    }
    ASSERT_EQ(unit->init(rack.get()), 0);
    // Patterns 1 to 4 are all lit at tick 0, so an LED that changed at once instead of at the next
    // tick would be caught by the dark checks below.
    tickTo(0);
    // A new rack already reads 0, so that row checks what init alone shows.
    if (row.value != 0) {
        rackReports(row.sync ? kSync : kSystem, row.value);
    }
    EXPECT_EQ(unit->toolTip(), QString::fromLatin1(row.toolTip));
    EXPECT_EQ(unit->leftPattern(), static_cast<u32>(row.left));
    EXPECT_EQ(unit->rightPattern(), static_cast<u32>(row.right));
    if (row.value != 0) {
        // Nothing lit before the tick (the value at tick 0 was 0 for SYNC, or SYSTEM's dark 0).
        EXPECT_EQ(unit->leftLed()->currentImageIndex(), 0);
        EXPECT_EQ(unit->rightLed()->currentImageIndex(), 0);
    }
    // For SYNC value 7, for example, the left LED (pattern 1) must be lit on all 40 ticks and the
    // right one (pattern 2) on ticks 0 to 9 and 20 to 29.
    expectLeds(*unit, row.left, row.right);
}

// Values 6, 7 and 8 share their tooltip and right pattern with 10, 11 and 12. Only the left LED
// tells them apart, steady for the first three and blinking for the others.
INSTANTIATE_TEST_SUITE_P(Sync, StatusTable,
                         ::testing::Values(StatusCase{true, 0, 0, 0, ""}, StatusCase{true, 1, 1, 0, ""},
                                           StatusCase{true, 2, 0, 1, "Under a synchronization."},
                                           StatusCase{true, 3, 0, 2, "Wrong Word Clock."},
                                           StatusCase{true, 4, 0, 3, "ORVIK port does not have connection."},
                                           StatusCase{true, 5, 0, 4, "ORVIK Connection Error!"},
                                           StatusCase{true, 6, 1, 1, "ORVIK is not working by GIGA bit."},
                                           StatusCase{true, 7, 1, 2, "ORVIK is working at Secondary."},
                                           StatusCase{true, 8, 1, 3, "Error occurred at Secondary Port."},
                                           StatusCase{true, 9, 2, 0, "Operation as the word clock master."},
                                           StatusCase{true, 10, 2, 1, "ORVIK is not working by GIGA bit."},
                                           StatusCase{true, 11, 2, 2, "ORVIK is working at Secondary."},
                                           StatusCase{true, 12, 2, 3, "Error occurred at Secondary Port."}));

// Values 0, 1 and 9 all leave both LEDs dark, so only the tooltip distinguishes them.
INSTANTIATE_TEST_SUITE_P(
    System, StatusTable,
    ::testing::Values(StatusCase{false, 0, 0, 0, "This device is not found."}, StatusCase{false, 1, 0, 0, ""},
                      StatusCase{false, 2, 1, 0, ""}, StatusCase{false, 3, 0, 3, "ORVIK module error!"},
                      StatusCase{false, 4, 0, 4, "Illegal MAC Address!"},
                      StatusCase{false, 5, 1, 3, "Unit Fan has Malfunctioned!"},
                      StatusCase{false, 6, 1, 4, "Memory Error."}, StatusCase{false, 7, 0, 1, "Unit ID Duplicated!"},
                      StatusCase{false, 8, 0, 2, "Illegal DIP Switch Setting."},
                      StatusCase{false, 9, 0, 0, "Version mismatch."},
                      StatusCase{false, 10, 1, 2, "ORVIK audio resource overflow"},
                      StatusCase{false, 11, 1, 1, "ORVIK setting mismatch compared with the front panel."}));

TEST_F(StatusUnitTest, ValuesPastTheTablesLeaveBothLedsDarkWithoutTooltip)
{
    // The memory clamps to its range: a scripted store reports what a rack never should.
    FakeRackMemory store;
    // Each value is one past the last row of its table, 12 for SYNC and 11 for SYSTEM. Both are
    // stored before init, which reads them.
    store.values.insert(kSync, KVariant(13u));
    store.values.insert(kSystem, KVariant(12u));
    Hlvd::SyncUnit sync;
    Hlvd::SysUnit system;
    ASSERT_EQ(sync.init(&store), 0);
    ASSERT_EQ(system.init(&store), 0);
    for (const Hlvd::StatusUnit* unit :
         {static_cast<Hlvd::StatusUnit*>(&sync), static_cast<Hlvd::StatusUnit*>(&system)}) {
        // For SYSTEM this also shows that an unknown value is not treated as 0, which would give
        // the "not found" tooltip.
        EXPECT_TRUE(unit->toolTip().isEmpty());
        expectLeds(*unit, 0, 0);
    }
    store.values.insert(kSystem, KVariant(255u));
    // Called directly to make the unit read the changed store. An unknown value still counts as
    // handled, hence the result 0.
    EXPECT_EQ(system.memParamChanged(), 0);
    EXPECT_TRUE(system.toolTip().isEmpty());
}

TEST_F(StatusUnitTest, AFreshRackShowsSystemNotFoundAndADarkSync)
{
    Tarn::SyncUnit sync;
    Tarn::SysUnit system;
    // A null memory is refused, and the same unit can still be initialized properly afterwards.
    EXPECT_EQ(sync.init(nullptr), KLIB_E_FAIL_S32);
    ASSERT_EQ(sync.init(rack.get()), 0);
    ASSERT_EQ(system.init(rack.get()), 0);
    EXPECT_TRUE(sync.toolTip().isEmpty());
    EXPECT_EQ(system.toolTip(), QStringLiteral("This device is not found."));
    expectLeds(sync, 0, 0);
    expectLeds(system, 0, 0);
}

TEST_F(StatusUnitTest, UnitsBlinkInStep)
{
    Hlvd::SyncUnit sync;
    Hlvd::SysUnit system;
    ASSERT_EQ(sync.init(rack.get()), 0);
    ASSERT_EQ(system.init(rack.get()), 0);
    rackReports(kSync, 11);   // both LEDs pattern 2
    rackReports(kSystem, 10); // right LED pattern 2
    for (u32 counter = 0; counter < BlinkTimer::kTicksPerCycle; ++counter) {
        tickTo(counter);
        // The LEDs are compared with each other, not with litAt. SYSTEM's left LED has pattern 1
        // for value 10 and is left out.
        EXPECT_EQ(sync.leftLed()->currentImageIndex(), sync.rightLed()->currentImageIndex()) << counter;
        EXPECT_EQ(sync.rightLed()->currentImageIndex(), system.rightLed()->currentImageIndex()) << counter;
    }
}

TEST_F(StatusUnitTest, LayoutOfTheUnits)
{
    Hlvd::SyncUnit sync;
    Hlvd::SysUnit system;
    // Size, LED places and images are fixed by construction, so no init is needed here. SYSTEM's
    // LEDs sit one pixel further left than SYNC's.
    EXPECT_EQ(sync.size(), QSize(49, 42));
    EXPECT_EQ(sync.leftLed()->geometry(), QRect(7, 26, 16, 16));
    EXPECT_EQ(sync.rightLed()->geometry(), QRect(26, 26, 16, 16));
    EXPECT_EQ(system.leftLed()->geometry(), QRect(6, 26, 16, 16));
    EXPECT_EQ(system.rightLed()->geometry(), QRect(25, 26, 16, 16));
    EXPECT_EQ(sync.leftLed()->nSubImages(), 2);
    EXPECT_FALSE(sync.leftLed()->combinedImage().isNull()); // the green LED, named without suffix
    EXPECT_FALSE(system.rightLed()->combinedImage().isNull());
}

} // namespace
