// The Kovar main panel over a real Kovar-A rack memory, connected unless a test says otherwise:
// lamps and texts dark while not connected, the MADI status texts, the rate lamps and their
// blinking, the four buttons and the workgroup manager's refusal.
#include "PanelRackRig.h"

#include "panels/StatusUnits.h"
#include "panels/kovar/KovarUIMain.h"
#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace paneltest;

namespace {

constexpr int kKovarModel = 6;

// Puts 0 in place of every %d, so "/Current/SRC:%d/On:%d" becomes "/Current/SRC:0/On:0". All
// addresses built here therefore name the first element at each level.
QString param(const char* format)
{
    return QString::fromLatin1(format).replace(QLatin1String("%d"), QLatin1String("0"));
}

const QString kSrcOn = param("/Current/SRC:%d/On:%d");
const QString kSrcSource = param("/Current/SRCInputClock:%d/Source:%d");
const QString kSrcWclkLock = param("/Current/SRCClock_WCLKIN:%d/LockUnlock:%d");
const QString kSrcMadiLock = param("/Current/SRCClock_MADI:%d/LockUnlock:%d");
const QString kFs = param("/Current/InputRate:%d/Fs:%d");
const QString kFsRate = param("/Current/InputRate:%d/FsRate:%d");
const QString kInFrame = param("/Current/InStatus:%d/Frame:%d");
const QString kInChannel = param("/Current/InStatus:%d/Channel:%d");
const QString kOutFrame = param("/Current/OutStatus:%d/Frame:%d");
const QString kOutChannel = param("/Current/OutStatus:%d/Channel:%d");
const QString kMasterSel = param("/Current/Dev:%d/MasterWCLK:%d/Sel:%d");
const QString kMasterFs = param("/Current/Dev:%d/MasterWCLK:%d/Fs:%d");
const QString kOrvikFs = param("/Current/Dev:%d/MasterWCLK_Orvik:%d/Fs:%d");
const QString kMasterWclkLock = param("/Current/Dev:%d/MasterWCLK_WCLKIN:%d/LockUnlock:%d");
const QString kMasterMadiLock = param("/Current/Dev:%d/MasterWCLK_MADI:%d/LockUnlock:%d");
const QString kExtCtrl = param("/Current/Dev:%d/ExtCtrl:%d/On:%d");

class KovarPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { preparePanelTests(); }

    // State 2 is stored before the panel exists, so the panel starts out connected and no report
    // has to be waited for. If init fails here, the test body is not run.
    void SetUp() override
    {
        rig.rackStores(kConnectionState, 2);
        panel = std::make_unique<Kovar::UIMain>();
        ASSERT_EQ(panel->init(3, rig.device(), &rig.callback), 0);
    }

    // The panel goes while the rack memory and the callback it was given are still alive, and the
    // events left over are run before the rig is taken down.
    void TearDown() override
    {
        panel.reset();
        devtest::drainEvents();
    }

    // Every lamp of the panel with its frame, for "all dark" checks.
    std::vector<int> allLampFrames() const
    {
        // Adds up to 17 lamps: three single ones, two for the input rate, three each for rate
        // multiple and master select, and six for the master rate. A lamp added to the panel must
        // be added here, or the "all dark" check misses it.
        std::vector<int> frames = {panel->srcOnLed()->currentImageIndex(), panel->wclkInLed()->currentImageIndex(),
                                   panel->externalControlLed()->currentImageIndex()};
        for (int i = 0; i < 2; ++i)
            frames.push_back(panel->inputRateLed(i)->currentImageIndex());
        for (int i = 0; i < 3; ++i) {
            frames.push_back(panel->rateMultipleLed(i)->currentImageIndex());
            frames.push_back(panel->masterSelectLed(i)->currentImageIndex());
        }
        for (int i = 0; i < 6; ++i)
            frames.push_back(panel->masterRateLed(i)->currentImageIndex());
        return frames;
    }

    // The order is input frame, input channel, output frame, output channel, the same as in
    // StatusCase::texts.
    std::vector<QString> texts() const
    {
        return {panel->frameInput()->text(), panel->channelInput()->text(), panel->frameOutput()->text(),
                panel->channelOutput()->text()};
    }

    // The lamp of each group that is lit, -1 for none.
    static int litOf(const std::vector<HStateDisplay*>& leds)
    {
        // Two or more lit lamps give -2, which no caller expects, so a comparison with a lamp
        // index also proves that no other lamp of the group is lit. The value stays -2 when a
        // third lit lamp is found.
        int lit = -1;
        for (size_t i = 0; i < leds.size(); ++i) {
            if (leds[i]->currentImageIndex() == 1)
                lit = lit == -1 ? static_cast<int>(i) : -2;
        }
        return lit;
    }
    int litMasterRate() const
    {
        std::vector<HStateDisplay*> leds;
        for (int i = 0; i < 6; ++i)
            leds.push_back(panel->masterRateLed(i));
        return litOf(leds);
    }

    // Gives every lamp group something to show, so that a later "all dark" check means something.
    // All values but the last are stored without waiting.
    void everythingOn()
    {
        for (const QString& address : {kSrcOn, kSrcSource, kSrcMadiLock, kFs, kExtCtrl})
            rig.rackStores(address, 1);
        rig.rackStores(kFsRate, 2);
        rig.rackStores(kMasterSel, 2);
        rig.rackStores(kMasterFs, 3);
        rig.rackStores(kInFrame, 0);
        // This report waits until its notification and those queued with it have run, which brings
        // the earlier values to the panel too. It does so only if the memory held another value
        // than 0 here, since an unchanged value is not reported.
        rig.rackReports(kInChannel, 0);
    }

    // Declared before the panel and so destroyed after it, also when a test ends early.
    PanelRackRig rig{kKovarModel};
    std::unique_ptr<Kovar::UIMain> panel;
};

TEST_F(KovarPanelTest, ConnectedTheLampsShowTheRack)
{
    everythingOn();
    EXPECT_EQ(panel->srcOnLed()->currentImageIndex(), 1);
    EXPECT_EQ(panel->wclkInLed()->currentImageIndex(), 1);
    EXPECT_TRUE(panel->wclkInLed()->isBlinking()); // its lock is 0
    EXPECT_EQ(panel->externalControlLed()->currentImageIndex(), 1);
    // The input rate lamp needs both values from everythingOn: kFs picks lamp 1 and the MADI lock
    // allows it to burn.
    EXPECT_EQ(panel->inputRateLed(1)->currentImageIndex(), 1);
    EXPECT_EQ(panel->rateMultipleLed(2)->currentImageIndex(), 1);
    // Select value 2 is the word clock, shown by lamp 0. The numbering of the lamps is not that of
    // the values.
    EXPECT_EQ(panel->masterSelectLed(0)->currentImageIndex(), 1);
    EXPECT_EQ(litMasterRate(), 1); // 96kHz
    // everythingOn sets only the input pair. The output texts come from the values the memory
    // starts with.
    EXPECT_EQ(texts(), (std::vector<QString>{"48k", "64", "48k", "64"}));
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from KovarPanelTest.
class KovarNotConnected : public KovarPanelTest, public ::testing::WithParamInterface<int> {};

TEST_P(KovarNotConnected, EveryLampDarkAndTextsDashedWhileTheUnitsStillShow)
{
    everythingOn();
    // Reported while still connected, so the test shows that losing the connection leaves the
    // unit's message standing while lamps and texts are cleared.
    rig.rackReports(QStringLiteral("/Current/Dev:0/SystemStatus:0"), 3);
    rig.rackReports(kConnectionState, GetParam());
    for (int frame : allLampFrames())
        EXPECT_EQ(frame, 0);
    EXPECT_EQ(texts(), (std::vector<QString>(4, QStringLiteral("----"))));
    EXPECT_EQ(panel->systemUnit()->toolTip(), QStringLiteral("ORVIK module error!"));
}

// The states tested other than 2, which SetUp stores. Each one is therefore a real change that
// gets reported.
INSTANTIATE_TEST_SUITE_P(States, KovarNotConnected, ::testing::Values(0, 1, 3));

// The codes differ by direction. Input frame 0, 1, 2 reads 48k, 96k, dashes, but output frame 0,
// 1, 2 reads dashes, 48k, 96k. Input channel 0 is 64 and 1 is 56, while output channel 0 is 56 and
// 1 is 64.
struct StatusCase {
    int inFrame;
    int inChannel;
    int outFrame;
    int outChannel;
    const char* texts[4];
};

// Lets the test framework print the case by its four codes in a row: the first one appears as
// 2100.
std::ostream& operator<<(std::ostream& out, const StatusCase& c)
{
    return out << c.inFrame << c.inChannel << c.outFrame << c.outChannel;
}

class KovarStatusTable : public KovarPanelTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(KovarStatusTable, FrameAndChannelTexts)
{
    const StatusCase& c = GetParam();
    rig.rackStores(kInFrame, c.inFrame);
    rig.rackStores(kInChannel, c.inChannel);
    rig.rackStores(kOutFrame, c.outFrame);
    rig.rackStores(kOutChannel, c.outChannel);
    // The four values were only stored, so the handler is called directly. One call must refresh
    // all four texts from the memory.
    EXPECT_GE(panel->statusInOutChanged(), 0);
    EXPECT_EQ(texts(), (std::vector<QString>{c.texts[0], c.texts[1], c.texts[2], c.texts[3]}));
}

INSTANTIATE_TEST_SUITE_P(Status, KovarStatusTable,
                         ::testing::Values(StatusCase{2, 1, 0, 0, {"----", "56", "----", "56"}},
                                           StatusCase{1, 0, 1, 2, {"96k", "64", "48k", "56"}},
                                           StatusCase{0, 2, 2, 1, {"48k", "----", "96k", "64"}}));

// The lock decides whether a rate is shown at all, and kFs decides which lamp shows it.
TEST_F(KovarPanelTest, AnUnlockedMadiClockDarkensBothInputRateLamps)
{
    rig.rackStores(kFs, 1);
    rig.rackReports(kSrcMadiLock, 1);
    EXPECT_EQ(panel->inputRateLed(1)->currentImageIndex(), 1);
    rig.rackReports(kSrcMadiLock, 0);
    EXPECT_EQ(panel->inputRateLed(0)->currentImageIndex(), 0);
    EXPECT_EQ(panel->inputRateLed(1)->currentImageIndex(), 0);
    // The rate changes while both lamps are dark. When the lock returns, lamp 0 must light, so the
    // lock handler has to read the rate afresh and not bring back the lamp lit before.
    rig.rackReports(kFs, 0);
    rig.rackReports(kSrcMadiLock, 1);
    EXPECT_EQ(panel->inputRateLed(0)->currentImageIndex(), 1);
}

// Select 2 takes its lock from kMasterWclkLock, which is still 0 at the start. The select lamp and
// the rate lamp blink together and must also stop together.
TEST_F(KovarPanelTest, AnUnlockedWordClockMasterBlinksItsLampAndRate)
{
    rig.rackStores(kMasterFs, 0);
    rig.rackReports(kMasterSel, 2);
    EXPECT_EQ(panel->masterSelectLed(0)->currentImageIndex(), 1);
    EXPECT_TRUE(panel->masterSelectLed(0)->isBlinking());
    EXPECT_EQ(litMasterRate(), 5); // 44.1kHz
    EXPECT_TRUE(panel->masterRateLed(5)->isBlinking());

    rig.rackReports(kMasterWclkLock, 1);
    EXPECT_FALSE(panel->masterSelectLed(0)->isBlinking());
    EXPECT_FALSE(panel->masterRateLed(5)->isBlinking());

    // The Orvik master burns steadily, its rate from its own parameter.
    rig.rackStores(kOrvikFs, 5);
    // kMasterFs still holds 0, which would light lamp 5. Lamp 0 can only come from the 5 in
    // kOrvikFs, so this proves which parameter the panel reads.
    rig.rackReports(kMasterSel, 0);
    EXPECT_EQ(panel->masterSelectLed(2)->currentImageIndex(), 1);
    EXPECT_FALSE(panel->masterSelectLed(2)->isBlinking());
    EXPECT_EQ(litMasterRate(), 0); // 192kHz
    EXPECT_FALSE(panel->masterRateLed(0)->isBlinking());
}

TEST_F(KovarPanelTest, EveryMasterRateHasItsLamp)
{
    rig.rackReports(kMasterSel, 1);
    // Indexed by the rate value and giving the lamp: value 3 lights lamp 1 (96kHz) and value 0
    // lights lamp 5 (44.1kHz). Each lamp occurs once.
    const int lampOf[6] = {5, 2, 4, 1, 3, 0};
    // Each step after the first differs from the value stored before it, so rackReports really
    // delivers it.
    for (int rate = 5; rate >= 0; --rate) {
        rig.rackReports(kMasterFs, rate);
        EXPECT_EQ(litMasterRate(), lampOf[rate]) << "rate " << rate;
    }
}

// One press of one button: the accessor that finds the button, the value the rack holds before the
// press and the value that must be written.
struct StepCase {
    const char* what;
    // Points to one of the address constants above, which live as long as the program. A temporary
    // string would be gone by the time the test runs.
    const QString* address;
    HButton* (Kovar::UIMain::*button)() const;
    int from;
    int written;
};

std::ostream& operator<<(std::ostream& out, const StepCase& c)
{
    return out << c.what << " from " << c.from;
}

class KovarButtonTable : public KovarPanelTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KovarButtonTable, AClickWritesTheNextValue)
{
    const StepCase& c = GetParam();
    rig.rackReports(*c.address, c.from);
    (panel.get()->*c.button)()->click();
    // Comparing the whole list also proves that the click wrote just once. The rack's own value
    // carries context 2 and is not counted among the user's writes.
    EXPECT_EQ(rig.userWrites(*c.address), std::vector<int>{c.written});
}

// The master button steps 0, 2, 1 and back to 0, and the rate multiple starts again at 0 after 2.
INSTANTIATE_TEST_SUITE_P(Buttons, KovarButtonTable,
                         ::testing::Values(StepCase{"SrcOn", &kSrcOn, &Kovar::UIMain::srcOnButton, 0, 1},
                                           StepCase{"SrcOn", &kSrcOn, &Kovar::UIMain::srcOnButton, 1, 0},
                                           StepCase{"WclkIn", &kSrcSource, &Kovar::UIMain::wclkInButton, 0, 1},
                                           StepCase{"FsRate", &kFsRate, &Kovar::UIMain::rateMultipleButton, 0, 1},
                                           StepCase{"FsRate", &kFsRate, &Kovar::UIMain::rateMultipleButton, 2, 0},
                                           StepCase{"Master", &kMasterSel, &Kovar::UIMain::masterButton, 0, 2},
                                           StepCase{"Master", &kMasterSel, &Kovar::UIMain::masterButton, 2, 1},
                                           StepCase{"Master", &kMasterSel, &Kovar::UIMain::masterButton, 1, 0}));

TEST_F(KovarPanelTest, UnderAWorkgroupManagerEveryButtonIsRefusedWithAMessage)
{
    rig.rackReportsText(kRunMode, "wgm");
    // Must be there before the first click: the message is modal, so click() does not return until
    // something has answered it. One answer is queued for each click.
    qttest::ModalAnswerer answerer;
    for (HButton* button :
         {panel->srcOnButton(), panel->wclkInButton(), panel->rateMultipleButton(), panel->masterButton()}) {
        answerer.queue(QMessageBox::Ok);
        button->click();
    }
    ASSERT_EQ(answerer.prompts().size(), 4u);
    for (const auto& prompt : answerer.prompts()) {
        EXPECT_EQ(prompt.title, QStringLiteral("Confirmation"));
        EXPECT_EQ(prompt.text, QStringLiteral("Access denied by\n Workgroup Manager"));
    }
    // The refusal has to come before the write. Nothing may reach the memory and be taken back
    // afterwards.
    EXPECT_EQ(rig.userWriteCount(), 0u);
    EXPECT_EQ(rig.stored(kMasterSel), 0);
}

TEST_F(KovarPanelTest, ARefusalWhileNotConnectedPassesSilently)
{
    rig.rackReports(kConnectionState, 0);
    qttest::ModalAnswerer answerer;
    // The handler is called directly to see its result. It still reports the failure as a negative
    // value, and only the message is left out.
    EXPECT_LT(panel->changeSrcOn(), 0);
    EXPECT_TRUE(answerer.prompts().empty());
    EXPECT_EQ(rig.stored(kSrcOn), 0);
}

TEST_F(KovarPanelTest, PropertiesGoToTheMainWindowWithTheSlot)
{
    EXPECT_EQ(panel->onProperty(), 0);
    // 3 is the slot given to init in SetUp.
    EXPECT_EQ(rig.callback.propertyRequests, std::vector<unsigned int>{3});
}

// Uses no fixture, because that would bind the panel. The shared preparation is therefore called
// by the test itself.
TEST(KovarPanelWithoutRack, StaysDarkAndUnboundWithoutADevice)
{
    preparePanelTests();
    PanelRackRig rig(kKovarModel);
    Kovar::UIMain panel;
    EXPECT_EQ(panel.init(0, nullptr, &rig.callback), KLIB_E_FAIL_S32);
    // A valid device is not enough: without a callback the panel stays as unbound as before, and
    // the handlers below must all fail and write nothing.
    EXPECT_EQ(panel.init(0, rig.device(), nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.changeMasterWclk(), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.srcOnChanged(), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.onProperty(), KLIB_E_FAIL_S32);
    // Empty and not dashed: an unbound panel has never filled in its texts. The dashes belong to a
    // bound panel without connection.
    EXPECT_TRUE(panel.frameInput()->text().isEmpty());
    EXPECT_EQ(panel.size(), QSize(750, 410));
    EXPECT_EQ(rig.userWriteCount(), 0u);
}

} // namespace
