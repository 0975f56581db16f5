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

#include "scp/client/ScpClientRequests.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

// A rack of the model connected to the document's slot, with the family's panel on the slot.
class RackSlot : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prepareProgram();
        HlvdWidgets::initWidgetKit();
        (void)GlobalTimer::initialize();
    }

    void connectRack(const char* model, int modelType, u32 rackSlot)
    {
        slot = rackSlot;
        simrack::RackProcessOptions options;
        options.model = model;
        rack = std::make_unique<simrack::RackProcess>(options);
        std::string why;
        ASSERT_TRUE(rack->start(why)) << why;
        document = makeDocument();
        ASSERT_EQ(document->mount(slot, modelType), 0);
        IHDev* memory = document->getIHDev(slot);
        ASSERT_NE(memory, nullptr);
        // As the document connects a rack it found.
        comm = std::make_unique<Hlvd::DevComm>(nullptr, QStringLiteral("K0001-02:00:00:00:00:01"),
                                               QStringLiteral("127.0.0.1"), 49280, QString::fromLatin1(model),
                                               modelType, slot, QStringLiteral("127.0.0.1"));
        ASSERT_GE(comm->setupScp(memory, 2), 0);
        ASSERT_GE(document->setParam(slot, kConnectReq, KVariant(1), 1), 0);
        ASSERT_TRUE(devtest::spinUntil([&] { return value(kConnectionState) == 2; }, 15000));
        panel.reset(UIFactory::createUIMain(modelType, nullptr, Qt::WindowFlags()));
        companion.reset(UIFactory::createDevUIBase(modelType, nullptr));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(companion, nullptr);
        ASSERT_EQ(companion->init(slot, memory), 0);
        IHDevUI* face = companion->getInterface(panel.get());
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->init(slot, memory, &mainWindow), 0);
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

    // Saves the project, closes the document and opens the project in a new one.
    void saveAndOpenAgain()
    {
        const std::string path = dir.file("answered.hlvd");
        QString error;
        ASSERT_GE(document->saveData(QString::fromStdString(path), error), 0) << error.toStdString();
        closeDocument();
        document = makeDocument();
        ASSERT_EQ(document->loadData(QString::fromStdString(path), error), 0) << error.toStdString();
    }

    int value(const QString& address) { return readInt(*document, slot, address); }

    int countLines(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : rack->lines())
            count += line == text ? 1 : 0;
        return count;
    }

    u32 slot = 0;
    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<Hlvd::HlvdObject> document;
    std::unique_ptr<Hlvd::DevComm> comm;
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<IHDevUIBase> companion;
    NoMainWindow mainWindow;
    testsupport::TempDir dir;
};

class RackAnswers : public RackSlot, public testing::WithParamInterface<RackAnswer> {
protected:
    void SetUp() override { connectRack(GetParam().model, GetParam().modelType, GetParam().slot); }

    int cell() { return value(QString::fromLatin1(GetParam().memoryAddress)); }

    int racksCell()
    {
        s32 held = kNone;
        return rack->number(GetParam().scpAddress, GetParam().x, held) ? held : kNone;
    }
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

    saveAndOpenAgain();
    if (answer.inProject) {
        EXPECT_EQ(cell(), answer.racksValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RackAnswers, testing::ValuesIn(kRackAnswers),
                         [](const testing::TestParamInfo<RackAnswer>& tested) { return tested.param.name; });

const std::string kGain = "IO:Current/InCh/HAGain";
constexpr int kChannels = 32;
constexpr int kNotches = 20;

QString gainAddress(int channel)
{
    return QStringLiteral("/Backup/InCh:%1/HAGain:0").arg(channel);
}

std::string gainLine(int channel, int gain)
{
    return "set " + kGain + " " + std::to_string(channel) + " 0 " + std::to_string(gain);
}

// A Tarn-A rack whose answers come late: the gain dials turned while it keeps its answers.
class LateAnswers : public RackSlot {
protected:
    void SetUp() override { connectRack("Tarn-A", 1, 0); }

    int gain(int channel) { return value(gainAddress(channel)); }
    bool turn(int channel, int gain) { return document->setParam(slot, gainAddress(channel), KVariant(gain), 1) >= 0; }

    int racksGain(int channel)
    {
        s32 held = kNone;
        return rack->number(kGain, static_cast<u32>(channel), held) ? held : kNone;
    }

    // The gain writes the rack has read since its log was cleared.
    int gainWrites()
    {
        int count = 0;
        for (const std::string& line : rack->lines())
            count += line.rfind("set " + kGain + " ", 0) == 0 ? 1 : 0;
        return count;
    }

    // The channels whose memory or dial differ from what is expected of them, with both.
    std::string differing(const std::function<int(int)>& expected)
    {
        std::string text;
        for (int channel = 0; channel < kChannels; ++channel) {
            if (gain(channel) != expected(channel) || tarnGain(*panel, channel) != expected(channel))
                text += " ch" + std::to_string(channel) + " memory " + std::to_string(gain(channel)) + " dial " +
                        std::to_string(tarnGain(*panel, channel)) + ";";
        }
        return text;
    }
};

TEST_F(LateAnswers, MoreChangesThanTheClientAwaitsEndAsTheRackHolds)
{
    for (int channel = 0; channel < kChannels; ++channel)
        ASSERT_TRUE(rack->setNumber(kGain, static_cast<u32>(channel), 0));
    ASSERT_TRUE(devtest::spinUntil([&] { return differing([](int) { return 0; }).empty(); }, 5000));
    ASSERT_TRUE(rack->setHoldingReplies(true));
    ASSERT_EQ(rack->ask("clearlog"), std::vector<std::string>{"OK"});

    // The oldest changes: six dials turned 20 notches each, one line a notch; the rack refuses
    // the first three and clamps the next three at 10.
    ASSERT_TRUE(rack->setWriteError(kGain, kAccessDenied));
    int turned = 0;
    for (int channel = 0; channel < 6; ++channel) {
        if (channel == 3) {
            ASSERT_TRUE(rack->setWriteError(kGain, 0));
            ASSERT_TRUE(rack->setLimits(kGain, -6, 10));
        }
        for (int notch = 1; notch <= kNotches; ++notch) {
            ASSERT_TRUE(turn(channel, notch));
            ++turned;
            ASSERT_TRUE(devtest::spinUntil([&] { return gainWrites() >= turned; }, 5000)) << turned;
        }
    }
    ASSERT_EQ(rack->ask("limits " + kGain + " -"), std::vector<std::string>{"OK"});
    // Then the other dials a notch at a time, more changes than the client awaits answers to:
    // once it awaits as many as it can, the rest wait in the memory.
    const u32 awaited = SCP::ScpRequestQueue::kCapacity;
    for (int notch = 1; notch <= kNotches; ++notch) {
        for (int channel = 6; channel < kChannels; ++channel) {
            ASSERT_TRUE(turn(channel, notch));
            ++turned;
        }
        ASSERT_TRUE(devtest::spinUntil([&] { return gainWrites() >= turned || rack->heldReplies() == awaited; }, 5000))
            << turned << " turned, " << gainWrites() << " read, " << rack->heldReplies() << " answers held";
    }
    ASSERT_GT(turned, static_cast<int>(awaited) + 6 * kNotches);

    ASSERT_TRUE(rack->setHoldingReplies(false));
    const auto racksValue = [](int channel) { return channel < 3 ? 0 : channel < 6 ? 10 : kNotches; };
    EXPECT_TRUE(devtest::spinUntil([&] { return differing(racksValue).empty(); }, 20000)) << differing(racksValue);
    for (int channel = 0; channel < kChannels; ++channel)
        EXPECT_EQ(racksGain(channel), racksValue(channel)) << "ch" << channel;
    saveAndOpenAgain();
    for (int channel = 0; channel < kChannels; ++channel)
        EXPECT_EQ(gain(channel), racksValue(channel)) << "ch" << channel;
}

struct Crossing {
    const char* name;
    std::vector<int> changes; // the user's changes of the cell, each read by the rack in turn
    int limit;                // the rack clamps later writes above it once it read the first (kNone: never)
    int notified;             // the rack's own change, told before the answers
    int racksValue;
};

std::ostream& operator<<(std::ostream& out, const Crossing& crossing)
{
    return out << crossing.name;
}

const Crossing kCrossings[] = {
    {"NotificationBetweenAChangeAndItsAnswer", {50}, kNone, 20, 50},
    {"NotificationBeforeTheAnswersOfTwoChanges", {50, 60}, 40, 20, 40},
};

class CrossingNotifications : public LateAnswers, public testing::WithParamInterface<Crossing> {};

TEST_P(CrossingNotifications, LeaveTheAnswerOfTheNewestChangeDeciding)
{
    const Crossing& crossing = GetParam();
    const int channel = 16;
    ASSERT_TRUE(rack->setNumber(kGain, channel, 0));
    ASSERT_TRUE(devtest::spinUntil([&] { return gain(channel) == 0; }, 5000));
    ASSERT_TRUE(rack->setHoldingReplies(true));
    for (size_t i = 0; i < crossing.changes.size(); ++i) {
        ASSERT_TRUE(turn(channel, crossing.changes[i]));
        ASSERT_TRUE(devtest::spinUntil([&] { return countLines(gainLine(channel, crossing.changes[i])) == 1; }, 5000));
        if (i == 0 && crossing.limit != kNone) {
            ASSERT_TRUE(rack->setLimits(kGain, -6, crossing.limit));
        }
    }
    // As the rack sends it when its own value changed just before it read the first change.
    const std::string notified = std::to_string(crossing.notified);
    ASSERT_EQ(rack->ask("raw NOTIFY set " + kGain + " " + std::to_string(channel) + " 0 " + notified + " \"" +
                        notified + "dB\""),
              std::vector<std::string>{"OK"});
    ASSERT_TRUE(devtest::spinUntil([&] { return gain(channel) == crossing.notified; }, 5000)) << gain(channel);

    ASSERT_TRUE(rack->setHoldingReplies(false));
    EXPECT_TRUE(devtest::spinUntil([&] { return gain(channel) == crossing.racksValue; }, 5000)) << gain(channel);
    EXPECT_TRUE(devtest::spinUntil([&] { return tarnGain(*panel, channel) == crossing.racksValue; }, 5000))
        << tarnGain(*panel, channel);
    EXPECT_EQ(racksGain(channel), crossing.racksValue);
    // Nothing is written back: lines go out in order, so once a later change of another dial has
    // reached the rack, anything the answers made the connection send has too.
    ASSERT_TRUE(turn(channel + 1, 7));
    EXPECT_TRUE(devtest::spinUntil([&] { return countLines(gainLine(channel + 1, 7)) == 1; }, 5000));
    EXPECT_EQ(countLines(gainLine(channel, crossing.notified)), 0);
    EXPECT_EQ(gain(channel), crossing.racksValue);
    saveAndOpenAgain();
    EXPECT_EQ(gain(channel), crossing.racksValue);
}

INSTANTIATE_TEST_SUITE_P(Tarn, CrossingNotifications, testing::ValuesIn(kCrossings),
                         [](const testing::TestParamInfo<Crossing>& tested) { return tested.param.name; });

} // namespace
