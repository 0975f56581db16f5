// A test tool for looking at the Tarn panels by eye: the front panel of Tarn-A, Tarn-E and
// Ilmar-A and the edit window of Tarn-A and Ilmar-A, each bound to the simulated rack of its
// model with a spread of values and meters, written as PNG files (grab() on offscreen) into the
// folder TARN_GALLERY_DIR.
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "TarnTestWindow.h"

#include "device/notify/GlobalTimer.h"
#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnUIEdit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HDial.h"
#include "widgets/HMeter.h"
#include "widgets/WidgetKit.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

using namespace conntest;

namespace {

// One row of the gallery: type goes to the connection and the test window, while model names both
// the simulated rack and the PNG files, so the two have to describe the same panel.
struct Shot {
    int type;
    const char* model;
    int page; // -1: no edit window
};

// GoogleTest finds this by argument-dependent lookup and prints the row with it in place of raw
// bytes, so it has to stay in the namespace of Shot.
void PrintTo(const Shot& row, std::ostream* out)
{
    *out << row.model << " page " << row.page;
}

class TarnGallery : public testing::TestWithParam<Shot> {
protected:
    static void SetUpTestSuite()
    {
        // No QWidget can be built before the application object exists, so this comes first.
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
        (void)GlobalTimer::initialize();
    }

    static bool save(QWidget& widget, const QString& name)
    {
        // Saving a pixmap does not create folders, so the folder is made first with its missing
        // parents; mkpath() also succeeds when it is already there.
        QDir out(QStringLiteral(TARN_GALLERY_DIR));
        if (!out.mkpath(QStringLiteral(".")))
            return false;
        return widget.grab().save(out.filePath(name + QStringLiteral(".png")));
    }
};

TEST_P(TarnGallery, WritesThePanels)
{
    const Shot& shot = GetParam();
    ConnectionRig rig(shot.model);
    std::string why;
    ASSERT_TRUE(rig.startRack(why)) << why;
    rig.makeConnection(static_cast<u32>(shot.type), shot.model);
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    std::vector<u8> levels;
    for (u32 ch = 0; ch < 32; ++ch) {
        // Gains run from -6 on channel 0 to 56 on channel 31. The switches below use steps of 3, 4
        // and 5, so neighbouring strips show different mixes.
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", ch, static_cast<s32>(ch * 2) - 6));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/48VOn", ch, ch % 3 == 0));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HPFOn", ch, ch % 4 == 1));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/GainCompOn", ch, ch % 5 == 2));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HPFFreq", ch, 200 + 400 * static_cast<s32>(ch % 8)));
        // Levels stay within 64 to 127: channel 0 gets 127, channel 9 gets 64 and channel 10 is
        // back at 121. None is zero, which the wait for the first meter relies on.
        levels.push_back(static_cast<u8>(127 - (ch * 7) % 64));
    }
    ASSERT_TRUE(rig.rack.setMeterLevels("IO:Current/Dev/InputLevel", levels));

    tarntest::TarnTestWindow window(shot.type, 4, *rig.recording);
    ASSERT_EQ(window.bound(), 0);
    const auto& units = window.panel().units();
    // Tarn-E has no channel units, so front() and back() may be reached only past this check.
    if (!units.empty()) {
        HMeter* firstMeter = units.front()->controls().meter;
        ASSERT_TRUE(devtest::spinUntil([&] { return firstMeter->value() > 0; }, 15000));
        // The last unit's gain is written after those of the units before it, so its dial leaving
        // -6 is the sign to go on: it ends at 56 on Tarn-A and at 24 on the 16 units of Ilmar-A.
        ASSERT_TRUE(devtest::spinUntil([&] { return units.back()->controls().gainDial->value() != -6; }, 5000));
    }
    devtest::spinFor(200);
    const QString name = QString::fromLatin1(shot.model);
    EXPECT_TRUE(save(window.panel(), QStringLiteral("main_") + name));
    if (shot.page >= 0) {
        // The slot is the one the test window was made with, and the page travels as the sub data.
        ASSERT_EQ(window.onRequestEditOpen(4, 0, QVariant(shot.page)), 0);
        ASSERT_NE(window.editWindow(), nullptr);
        EXPECT_EQ(window.editWindow()->setDevName(QStringLiteral("Stage")), 0);
        devtest::spinFor(200);
        EXPECT_TRUE(save(*window.editWindow(), QStringLiteral("edit_") + name));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TarnGallery,
                         testing::Values(Shot{1, "Tarn-A", 1}, Shot{4, "Tarn-E", -1}, Shot{7, "Ilmar-A", 0}),
                         [](const testing::TestParamInfo<Shot>& shotInfo) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so Tarn-A becomes TarnA.
                             return QString::fromLatin1(shotInfo.param.model).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
