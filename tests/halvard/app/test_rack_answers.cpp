// What a rack answers to the user's change is what Halvard keeps. A simulated rack of the family
// on loopback is connected to the document's slot as the document connects a found rack, and
// refuses the change ("ERROR") or clamps it to narrower limits ("OKm"); afterwards the slot's
// memory, the family's panel and a project saved then and opened again hold the rack's value.
#include "DocumentRig.h"

#include "DeviceTestLoop.h"
#include "TempDir.h"
#include "peers/simrack/SimRackProcess.h"

#include "device/connection/DevComm.h"
#include "device/notify/GlobalTimer.h"
#include "panels/IHDevUI.h"
#include "panels/IHDevUIBase.h"
#include "panels/IHMainUICallback.h"
#include "panels/factory/UIFactory.h"
#include "panels/kovar/KovarUIMain.h"
#include "panels/strom/StromUIMain.h"
#include "panels/strom/StromUserPatch.h"
#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"
#include "widgets/WidgetKit.h"
#include "widgets/grid/HGridView.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace apptest;

namespace {

constexpr u32 kAccessDenied = 0x80000008;
constexpr u32 kReadOnly = 0x80000009;
constexpr int kNone = -1;

// What the family's panel shows of the cell, as the cell's value; kNone when it shows none.
typedef std::function<int(QWidget& panel)> Shown;

int tarnGain(QWidget& panel, int channel)
{
    return qobject_cast<Tarn::UIMain*>(&panel)->units().at(channel)->controls().gainDial->value();
}

int tarnPhantom(QWidget& panel, int channel)
{
    return qobject_cast<Tarn::UIMain*>(&panel)->units().at(channel)->controls().phantom->isChecked() ? 1 : 0;
}

int stromSrc(QWidget& panel, int slot)
{
    return qobject_cast<Strom::UIMain*>(&panel)->srcSwitch(slot)->isChecked() ? 1 : 0;
}

// The word clock source whose lamp is lit, as its selection (network 0, WCLK IN 2, SLOT1 1/2 3).
int stromWordClock(QWidget& panel)
{
    auto* strom = qobject_cast<Strom::UIMain*>(&panel);
    const int selections[] = {2, 3, 0};
    for (int lamp = 0; lamp < 3; ++lamp) {
        if (strom->wordClockLamp(lamp)->currentImageIndex() == 1)
            return selections[lamp];
    }
    return kNone;
}

// The source marked in an output's row of the user patch editor (opened for it).
int stromPatch(QWidget& panel, int output)
{
    auto* strom = qobject_cast<Strom::UIMain*>(&panel);
    if (strom->userPatchWindow() == nullptr)
        strom->userPatchButton()->click();
    const HGridView* grid = strom->userPatchWindow()->grid();
    for (int source = 0; source < grid->matrixSize().cols; ++source) {
        if (grid->isOn(Utility::MatrixPos(output, source)))
            return source;
    }
    return kNone;
}

int kovarSrc(QWidget& panel)
{
    return qobject_cast<Kovar::UIMain*>(&panel)->srcOnLed()->currentImageIndex();
}

// The multiple whose LED is lit (0 1Fs, 1 2Fs, 2 4Fs).
int kovarRate(QWidget& panel)
{
    auto* kovar = qobject_cast<Kovar::UIMain*>(&panel);
    for (int multiple = 0; multiple < 3; ++multiple) {
        if (kovar->rateMultipleLed(multiple)->currentImageIndex() == 1)
            return multiple;
    }
    return kNone;
}

// The master whose LED is lit, as its selection (LEDs from the top: WCLK IN 2, MADI 1, ORVIK 0).
int kovarMaster(QWidget& panel)
{
    auto* kovar = qobject_cast<Kovar::UIMain*>(&panel);
    for (int led = 0; led < 3; ++led) {
        if (kovar->masterSelectLed(led)->currentImageIndex() == 1)
            return 2 - led;
    }
    return kNone;
}

struct RackAnswer {
    const char* name;
    const char* model;
    int modelType;
    u32 slot;
    const char* scpAddress;
    u32 x;
    const char* memoryAddress;
    int racksFirst; // what the rack holds before the change
    int changedTo;  // the user's change
    u32 refusal;    // the rack's error for the write, or 0 when it clamps
    int limits[2];  // the rack's narrower limits when it clamps
    int racksValue; // what the rack holds afterwards
    bool inProject; // the family saves the cell's root in a project
    Shown shown;
};

std::ostream& operator<<(std::ostream& out, const RackAnswer& answer)
{
    return out << answer.name;
}

const RackAnswer kRackAnswers[] = {
    {"TarnGainRefused",
     "Tarn-A",
     1,
     0,
     "IO:Current/InCh/HAGain",
     2,
     "/Backup/InCh:2/HAGain:0",
     0,
     44,
     kAccessDenied,
     {0, 0},
     0,
     true,
     [](QWidget& p) { return tarnGain(p, 2); }},
    {"TarnGainClamped",
     "Tarn-A",
     1,
     0,
     "IO:Current/InCh/HAGain",
     3,
     "/Backup/InCh:3/HAGain:0",
     0,
     55,
     0,
     {-6, 40},
     40,
     true,
     [](QWidget& p) { return tarnGain(p, 3); }},
    {"TarnPhantomRefused",
     "Tarn-A",
     1,
     0,
     "IO:Current/InCh/48VOn",
     5,
     "/Backup/InCh:5/48VOn:0",
     0,
     1,
     kReadOnly,
     {0, 0},
     0,
     true,
     [](QWidget& p) { return tarnPhantom(p, 5); }},
    {"StromSrcRefused",
     "Strom-A",
     5,
     4,
     "IO:Current/Dev/SRCOn",
     2,
     "/Current/Slot:2/SRCOn:0",
     0,
     1,
     kReadOnly,
     {0, 0},
     0,
     false,
     [](QWidget& p) { return stromSrc(p, 2); }},
    {"StromWordClockRefused",
     "Strom-A",
     5,
     4,
     "IO:Current/Dev/MasterWCLK/Sel",
     0,
     "/Current/Dev:0/WordClockSelect:0",
     0,
     2,
     kReadOnly,
     {0, 0},
     0,
     false,
     stromWordClock},
    {"StromPatchRefused",
     "Strom-A",
     5,
     4,
     "IO:Current/Dev/UserPatch",
     6,
     "/Backup/Patch:6/UserPatchSrc:0",
     3,
     70,
     kAccessDenied,
     {0, 0},
     3,
     true,
     [](QWidget& p) { return stromPatch(p, 6); }},
    {"StromPatchClamped",
     "Strom-A",
     5,
     4,
     "IO:Current/Dev/UserPatch",
     5,
     "/Backup/Patch:5/UserPatchSrc:0",
     3,
     70,
     0,
     {0, 63},
     63,
     true,
     [](QWidget& p) { return stromPatch(p, 5); }},
    {"KovarSrcRefused",
     "Kovar-A",
     6,
     6,
     "IO:Current/SRC/On",
     0,
     "/Current/SRC:0/On:0",
     0,
     1,
     kAccessDenied,
     {0, 0},
     0,
     true,
     kovarSrc},
    {"KovarRateRefused",
     "Kovar-A",
     6,
     6,
     "IO:Current/InputRate/FsRate",
     0,
     "/Current/InputRate:0/FsRate:0",
     0,
     2,
     kAccessDenied,
     {0, 0},
     0,
     true,
     kovarRate},
    {"KovarMasterClamped",
     "Kovar-A",
     6,
     6,
     "IO:Current/Dev/MasterWCLK/Sel",
     0,
     "/Current/Dev:0/MasterWCLK:0/Sel:0",
     0,
     2,
     0,
     {0, 1},
     1,
     true,
     kovarMaster},
};

class NoMainWindow : public IHMainUICallback {
public:
    kerr_t onRequestEditOpen(unsigned int, unsigned int, QVariant) override { return 0; }
    kerr_t onRequestProperty(unsigned int) override { return 0; }
};

class RackAnswers : public testing::TestWithParam<RackAnswer> {
protected:
    static void SetUpTestSuite()
    {
        prepareProgram();
        HlvdWidgets::initWidgetKit();
        (void)GlobalTimer::initialize();
    }

    void SetUp() override
    {
        const RackAnswer& answer = GetParam();
        simrack::RackProcessOptions options;
        options.model = answer.model;
        rack = std::make_unique<simrack::RackProcess>(options);
        std::string why;
        ASSERT_TRUE(rack->start(why)) << why;
        document = makeDocument();
        ASSERT_EQ(document->mount(answer.slot, answer.modelType), 0);
        IHDev* memory = document->getIHDev(answer.slot);
        ASSERT_NE(memory, nullptr);
        // As the document connects a rack it found.
        comm = std::make_unique<Hlvd::DevComm>(nullptr, QStringLiteral("K0001-02:00:00:00:00:01"),
                                               QStringLiteral("127.0.0.1"), 49280, QString::fromLatin1(answer.model),
                                               answer.modelType, answer.slot, QStringLiteral("127.0.0.1"));
        ASSERT_GE(comm->setupScp(memory, 2), 0);
        ASSERT_GE(document->setParam(answer.slot, kConnectReq, KVariant(1), 1), 0);
        ASSERT_TRUE(devtest::spinUntil([&] { return value(kConnectionState) == 2; }, 15000));
        panel.reset(UIFactory::createUIMain(answer.modelType, nullptr, Qt::WindowFlags()));
        companion.reset(UIFactory::createDevUIBase(answer.modelType, nullptr));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(companion, nullptr);
        ASSERT_EQ(companion->init(answer.slot, memory), 0);
        IHDevUI* face = companion->getInterface(panel.get());
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->init(answer.slot, memory, &mainWindow), 0);
    }

    void TearDown() override
    {
        closeDocument();
        rack.reset();
    }

    void closeDocument()
    {
        panel.reset();
        companion.reset();
        if (comm)
            (void)comm->stopDev(); // close-down of whatever state the test left
        comm.reset();
        document.reset();
        devtest::drainEvents();
    }

    int value(const QString& address) { return readInt(*document, GetParam().slot, address); }
    int cell() { return value(QString::fromLatin1(GetParam().memoryAddress)); }

    int racksCell()
    {
        s32 held = kNone;
        return rack->number(GetParam().scpAddress, GetParam().x, held) ? held : kNone;
    }

    int countLines(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : rack->lines())
            count += line == text ? 1 : 0;
        return count;
    }

    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<Hlvd::HlvdObject> document;
    std::unique_ptr<Hlvd::DevComm> comm;
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<IHDevUIBase> companion;
    NoMainWindow mainWindow;
    testsupport::TempDir dir;
};

TEST_P(RackAnswers, AreWhatTheMemoryThePanelAndTheProjectHold)
{
    const RackAnswer& answer = GetParam();
    ASSERT_TRUE(rack->setNumber(answer.scpAddress, answer.x, answer.racksFirst));
    ASSERT_TRUE(devtest::spinUntil([&] { return cell() == answer.racksFirst; }, 5000)) << cell();
    ASSERT_TRUE(devtest::spinUntil([&] { return answer.shown(*panel) == answer.racksFirst; }, 5000));
    if (answer.refusal != 0)
        ASSERT_TRUE(rack->setWriteError(answer.scpAddress, answer.refusal));
    else
        ASSERT_TRUE(rack->setLimits(answer.scpAddress, answer.limits[0], answer.limits[1]));

    ASSERT_GE(document->setParam(answer.slot, QString::fromLatin1(answer.memoryAddress), KVariant(answer.changedTo), 1),
              0);
    const std::string cellText = std::string(answer.scpAddress) + " " + std::to_string(answer.x) + " 0";
    EXPECT_TRUE(devtest::spinUntil(
        [&] { return countLines("set " + cellText + " " + std::to_string(answer.changedTo)) == 1; }, 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return cell() == answer.racksValue; }, 5000)) << cell();
    EXPECT_TRUE(devtest::spinUntil([&] { return answer.shown(*panel) == answer.racksValue; }, 5000))
        << answer.shown(*panel);
    EXPECT_EQ(racksCell(), answer.racksValue);
    // A refused change is read again once.
    EXPECT_EQ(countLines("get " + cellText), answer.refusal != 0 ? 2 : 1);
    // Nothing is written back to the rack: lines go out in order, so once the same change made
    // again has reached the rack, anything the answer made the connection send has too.
    ASSERT_GE(document->setParam(answer.slot, QString::fromLatin1(answer.memoryAddress), KVariant(answer.changedTo), 1),
              0);
    EXPECT_TRUE(devtest::spinUntil(
        [&] { return countLines("set " + cellText + " " + std::to_string(answer.changedTo)) == 2; }, 5000));
    EXPECT_EQ(countLines("set " + cellText + " " + std::to_string(answer.racksValue)), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return cell() == answer.racksValue; }, 5000)) << cell();

    const std::string path = dir.file("answered.hlvd");
    QString error;
    ASSERT_GE(document->saveData(QString::fromStdString(path), error), 0) << error.toStdString();
    closeDocument();
    document = makeDocument();
    ASSERT_EQ(document->loadData(QString::fromStdString(path), error), 0) << error.toStdString();
    if (answer.inProject) {
        EXPECT_EQ(cell(), answer.racksValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RackAnswers, testing::ValuesIn(kRackAnswers),
                         [](const testing::TestParamInfo<RackAnswer>& tested) { return tested.param.name; });

} // namespace
