// The document and the racks the discovery reports, with the found and lost events handed to
// the program-wide registry as the discovery library would hand them (the registry's age ticks
// given by the test): the interface chosen at start, the quiet second before racks are taken,
// slots by unit id, racks queued behind a duplicate unit id, modal windows, the found-device
// prompt, lost racks and the network change.
#include "DocumentRig.h"

#include "DeviceTestLoop.h"
#include "DiscoveryTestHosts.h"
#include "QtWidgetTestLoop.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "app/HlvdPrefs.h"
#include "device/connection/DevComm.h"
#include "device/discovery/ScpRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

using namespace apptest;

namespace {

typedef std::vector<std::pair<quint32, int>> Mounts;

// A Tarn-A rack as the registry hears it: unit-id text, its address on the rack network and the
// last byte of its MAC.
discoverytest::HostSpec rackSpec(const char* unit, const char* address, unsigned char macEnd)
{
    // The first five MAC bytes are the same for each rack, so two specs of one unit id differ only
    // in macEnd and the address. keyOf() spells those five bytes out as text and must be changed
    // together with them.
    discoverytest::HostSpec spec;
    spec.unit = unit;
    spec.address = address;
    spec.mac = {0x00, 0xa0, 0xde, 0x00, 0x00, macEnd};
    return spec;
}

// The key under which the document lists a rack: the unit text, a dash and the MAC in small hex
// letters. Only the last byte comes from the spec, padded to two digits, so kFirstOfUnit5 gives
// "K0005-00:a0:de:00:00:51" and a last byte of 0x01 ends in "01".
QString keyOf(const discoverytest::HostSpec& spec)
{
    return QString::fromStdString(spec.unit) + QStringLiteral("-00:a0:de:00:00:") +
           QStringLiteral("%1").arg(spec.mac[5], 2, 16, QLatin1Char('0'));
}

// Goes straight into the static recorder, so no packet is sent and no rack has to exist at the
// address.
void announce(const discoverytest::HostSpec& spec)
{
    const _KSDP_HOST_INFO host = discoverytest::makeHost(spec);
    getStaticScpRecorder()->reportConnection(&host, KSDP_HOST_PRESENT);
}

// Lost by the library, then dropped by the registry on its tenth age tick.
void fallSilent(const discoverytest::HostSpec& spec)
{
    // The lost report has to come before the ticks. The ticks name no rack, and the tests below
    // expect a second rack that was not reported lost to stay known through them.
    const _KSDP_HOST_INFO host = discoverytest::makeHost(spec);
    getStaticScpRecorder()->reportConnection(&host, KSDP_HOST_LOST);
    for (int tick = 0; tick < 10; ++tick)
        getStaticScpRecorder()->removeCheckTime();
}

// Unit ids count from 1 and slots from 0, so K0005 belongs to slot 4 and K0006 to slot 5. The
// second rack of unit 5 and the rack of unit 6 share an address, so no test announces both.
const discoverytest::HostSpec kFirstOfUnit5 = rackSpec("K0005", kRackAddress, 0x51);
const discoverytest::HostSpec kSecondOfUnit5 = rackSpec("K0005", kSecondRackAddress, 0x52);
const discoverytest::HostSpec kUnit6 = rackSpec("K0006", kSecondRackAddress, 0x61);

// A document in a namespace with the three test interfaces. The first document of the process
// is the only one whose discovery browses.
class WithInterfaces : public testing::Test {
protected:
    // A skip here returns from this function only. A derived SetUp() has to ask IsSkipped() before
    // it goes on, since neither the interfaces nor a document exist then.
    void SetUp() override
    {
        prepareProgram();
        if (!firstDocumentOfProcess())
            GTEST_SKIP() << "the discovery library starts once per process: run this test in a process of its own";
        std::string why;
        if (!network.make(why))
            GTEST_SKIP() << "cannot make veth interfaces to a second network namespace here (" << why << ")";
    }

    void TearDown() override
    {
        // The spy was built on the document, so it goes first. The events left over by the
        // document's end are delivered here and not in the middle of a later step. After a skipped
        // SetUp() both pointers are still null and the resets do nothing.
        spy.reset();
        document.reset();
        devtest::drainEvents();
    }

    // The order matters: the interface must be in the store before init() looks for it, and the
    // spy must be listening before init(), because a request for the network setup may be made
    // during that call.
    void start(const QString& storedMac)
    {
        storeInterface(storedMac);
        document = makeDocument();
        spy = std::make_unique<DocumentSignals>(*document);
        ASSERT_EQ(document->init(), 0);
    }

    // Declared first and so destroyed last: the interfaces outlive the document that browses on
    // them.
    RackNetwork network;
    std::unique_ptr<Hlvd::HlvdObject> document;
    std::unique_ptr<DocumentSignals> spy;
};

// The interface stored by an earlier run.
struct StoredInterface {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    const char* mac;
    // True when init() is expected to take the interface without asking for the setup.
    bool browses;
};

void PrintTo(const StoredInterface& item, std::ostream* out)
{
    *out << item.name;
}

class StartUp : public WithInterfaces, public testing::WithParamInterface<StoredInterface> {};

TEST_P(StartUp, BrowsesOnAUsableStoredInterfaceOrAsksForTheSetup)
{
    start(QString::fromUtf8(GetParam().mac));
    HNetInfo current;
    // The call succeeds in both cases. With no interface in use it is the empty MAC that tells so,
    // not the result.
    ASSERT_EQ(document->getCurrentNetInfo(current), 0);
    if (GetParam().browses) {
        EXPECT_EQ(spy->setupRequests(), 0);
        EXPECT_EQ(current.mac, kOurMac);
        EXPECT_EQ(current.ipv4, kOurAddress);
        EXPECT_EQ(current.netmask, kMask);
        // The recorder's own filter must follow the document's choice: set when an interface is
        // browsed, and left unset when none is.
        EXPECT_TRUE(getStaticScpRecorder()->localFilter().isConfigured());
    } else {
        EXPECT_EQ(spy->setupRequests(), 1);
        EXPECT_TRUE(spy->setupRequestsAllFalse());
        EXPECT_TRUE(current.mac.isEmpty());
        EXPECT_FALSE(getStaticScpRecorder()->localFilter().isConfigured());
    }
}

// Only the exact text of an interface that is up may browse. The unknown MAC is written in
// capitals too, so that its value and not its letter case is what rules it out.
INSTANTIATE_TEST_SUITE_P(
    Stored, StartUp,
    testing::Values(StoredInterface{"Ours", kOurMac, true},
                    // The interface list writes MACs in capitals and the
                    // document compares texts exactly.
                    StoredInterface{"OursInSmallLetters", "02:48:56:0a:00:01", false},
                    StoredInterface{"Unknown", "02:48:56:0F:00:01", false}, StoredInterface{"Down", kDownMac, false},
                    StoredInterface{"Zeros", "00:00:00:00:00:00", false}, StoredInterface{"None", "", false}),
    [](const testing::TestParamInfo<StoredInterface>& testInfo) { return std::string(testInfo.param.name); });

// Quitting stores the interface in use, empty when none is, where a person's next run finds it.
struct QuitCase {
    const char* name;
    const char* stored;
    // The value expected after "MACAddr=" once the document has agreed to quit.
    const char* storedOnQuit;
};

void PrintTo(const QuitCase& item, std::ostream* out)
{
    *out << item.name;
}

class Quitting : public WithInterfaces, public testing::WithParamInterface<QuitCase> {};

TEST_P(Quitting, StoresTheInterfaceInUse)
{
    start(QString::fromUtf8(GetParam().stored));
    // Nothing is mounted: quitting asks nothing and may go on.
    qttest::ModalAnswerer answerer;
    EXPECT_EQ(document->aboutToQuit(nullptr), 0);
    EXPECT_TRUE(answerer.prompts().empty());
    // XDG_CONFIG_HOME must be set by now, since a std::string cannot be made from the null pointer
    // that getenv() gives for a missing variable.
    const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Velkor/Halvard.conf";
    // The line break makes the search cover the whole value. For an empty one the text is
    // "MACAddr=" and a line break, which a line still holding the old MAC does not match.
    const std::string line = std::string("MACAddr=") + GetParam().storedOnQuit + "\n";
    // The file may be written some time after aboutToQuit() has returned, so the event loop runs
    // until the line is there, for 5 s at most.
    ASSERT_TRUE(
        devtest::spinUntil([&] { return testsupport::fileContent(store).find(line) != std::string::npos; }, 5000))
        << testsupport::fileContent(store);
    // The value is read a second time by a script in a process of its own, which shows that the
    // file can be read without this process and its settings object.
    const testsupport::ProcessResult read = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/app/read_prefs.py"), store, "MACAddr"});
    EXPECT_EQ(read.out, line);
}

// In the second case the stored MAC belongs to an interface that cannot be used. Quitting must
// replace it by an empty value and not leave the old text behind.
INSTANTIATE_TEST_SUITE_P(Interfaces, Quitting,
                         testing::Values(QuitCase{"Chosen", kOurMac, kOurMac}, QuitCase{"NoneUsable", kDownMac, ""}),
                         [](const testing::TestParamInfo<QuitCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Browsing on our interface, racks reported to the registry.
class Racks : public WithInterfaces {
protected:
    void SetUp() override
    {
        WithInterfaces::SetUp();
        // The skip in the base class ended only the base's SetUp(). Without this check start()
        // would run with no interfaces made.
        if (IsSkipped())
            return;
        start(QString::fromUtf8(kOurMac));
        ASSERT_EQ(spy->setupRequests(), 0);
    }

    // Compares the key and not just the presence of a connection object, because another rack of
    // the same unit id could hold the slot. The result is false when the time runs out, so callers
    // assert it before they use the slot's object.
    bool waitForRack(u32 slot, const discoverytest::HostSpec& spec, int timeoutMs = 5000)
    {
        return devtest::spinUntil(
            [&] {
                Hlvd::DevComm* comm = document->getCommObject(slot);
                return comm != nullptr && comm->key() == keyOf(spec);
            },
            timeoutMs);
    }
};

TEST_F(Racks, FoundRackTakesTheSlotOfItsUnitIdAfterAQuietSecond)
{
    // Started before the announcement, so the time measured cannot come out shorter than the real
    // wait. The limit of 900 ms leaves some room below the full second for coarse timers.
    QElapsedTimer clock;
    clock.start();
    announce(kFirstOfUnit5);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    EXPECT_GE(clock.elapsed(), 900);

    // Each pair is a slot and the model mounted there. Taking the list also empties it, so a later
    // check sees only what came after this one.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{4, 1}}));
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 1);
    EXPECT_EQ(document->targetList(4), QStringList{keyOf(kFirstOfUnit5)});
    Hlvd::DevComm* comm = document->getCommObject(4);
    EXPECT_EQ(comm->rackAddress(), kRackAddress);
    EXPECT_EQ(comm->port(), 49280);
    EXPECT_EQ(comm->localAddress(), kOurAddress);
    // The connection carries the slot number, 4, and not the unit id, 5.
    EXPECT_EQ(comm->rackIndex(), 4u);
    EXPECT_TRUE(document->pendingList().isEmpty());

    // A slot that serves a rack keeps its model and tells the window so again.
    EXPECT_EQ(document->mount(4, 2), KLIB_E_FAIL_S32);
    EXPECT_EQ(spy->takeMounts(), (Mounts{{4, 1}}));
    EXPECT_EQ(document->getMountModelType(4), 1);
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
}

TEST_F(Racks, BurstIsHandledTogetherAQuietSecondAfterItsLastAnnouncement)
{
    announce(kFirstOfUnit5);
    // Shorter than the quiet second, so the first rack is still pending when the second is
    // announced. If the wait were not started anew, the batch would be taken about 400 ms after
    // the second announcement and the check for 900 ms would fail.
    devtest::spinFor(600);
    QElapsedTimer sinceLast;
    sinceLast.start();
    announce(kUnit6);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    EXPECT_GE(sinceLast.elapsed(), 900);
    // Both in the same batch.
    EXPECT_NE(document->getCommObject(5), nullptr);
    // Handled in the order announced, with one mount for each slot.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{4, 1}, {5, 1}}));
}

TEST_F(Racks, SecondRackOfAUnitIdWaitsAndTakesTheSlotWhenTheFirstIsLost)
{
    // The order decides: the rack announced first gets the slot, and the other is put behind it in
    // the target list.
    announce(kFirstOfUnit5);
    announce(kSecondOfUnit5);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    EXPECT_EQ(document->targetList(4), (QStringList{keyOf(kFirstOfUnit5), keyOf(kSecondOfUnit5)}));
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 2);
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    // Listed once, never given the slot.
    EXPECT_EQ(document->doFoundDevice(keyOf(kSecondOfUnit5)), KLIB_E_FAIL_S32);
    // The repeated report was refused and did not add the key a second time.
    EXPECT_EQ(document->targetList(4).size(), 2);
    spy->takeMounts();

    // Started only after the ten ticks, so the 900 ms below are counted from the loss. The slot
    // itself must be free within 1 s, as a loss does not wait for a quiet second.
    QElapsedTimer clock;
    fallSilent(kFirstOfUnit5);
    clock.start();
    ASSERT_TRUE(devtest::spinUntil([&] { return !document->hasTargetDevice(4); }, 1000));
    EXPECT_EQ(document->getMountModelType(4), 0);
    // The waiting rack leaves the list together with the lost one. It is not moved up directly but
    // comes back as a newly found rack, after a quiet second of its own.
    EXPECT_TRUE(document->targetList(4).isEmpty());

    ASSERT_TRUE(waitForRack(4, kSecondOfUnit5));
    EXPECT_GE(clock.elapsed(), 900);
    // The slot is emptied before it is mounted again, so the window hears of both steps although
    // the model is the same.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{4, 0}, {4, 1}}));
    EXPECT_EQ(document->targetList(4), QStringList{keyOf(kSecondOfUnit5)});
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 1);
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    EXPECT_EQ(document->getCommObject(4)->rackAddress(), kSecondRackAddress);
}

TEST_F(Racks, WaitingRackThatIsLostOnlyLowersTheCount)
{
    announce(kFirstOfUnit5);
    announce(kSecondOfUnit5);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    ASSERT_EQ(readInt(*document, 4, kDeviceNum), 2);
    // Kept to compare the address later: the same object must still serve the slot, not a new one
    // with the same key.
    Hlvd::DevComm* comm = document->getCommObject(4);
    spy->takeMounts();

    fallSilent(kSecondOfUnit5);
    ASSERT_TRUE(devtest::spinUntil([&] { return readInt(*document, 4, kDeviceNum) == 1; }, 1000));
    // Longer than the quiet second, so a mount set off by the loss would have happened by the time
    // the list is checked.
    devtest::spinFor(1500);
    EXPECT_EQ(document->getCommObject(4), comm);
    EXPECT_EQ(document->targetList(4), QStringList{keyOf(kFirstOfUnit5)});
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    EXPECT_TRUE(spy->mounts().empty());
}

TEST_F(Racks, UnitIdsWithoutASlotAreIgnored)
{
    // The digits of the unit text are hexadecimal: K0019 is 16 + 9 = 25, one past the 24 slots,
    // and K0000 lies one below the first.
    const discoverytest::HostSpec unit0 = rackSpec("K0000", kRackAddress, 0x01);
    const discoverytest::HostSpec unit25 = rackSpec("K0019", kSecondRackAddress, 0x02);
    announce(unit0);
    announce(unit25);
    devtest::spinFor(1500);
    EXPECT_TRUE(document->pendingList().isEmpty());
    EXPECT_TRUE(spy->mounts().empty());
    EXPECT_TRUE(document->isAllRackEmpty());
    // The direct call refuses them as well, so the range is kept even when no announcement led
    // there.
    EXPECT_EQ(document->doFoundDevice(keyOf(unit0)), KLIB_E_FAIL_S32);
    EXPECT_EQ(document->doFoundDevice(keyOf(unit25)), KLIB_E_FAIL_S32);
    // Both are known to the discovery all the same.
    QMap<QString, HServInfo> found;
    // The range is a rule of the document's slots and not of the registry, which lists both racks.
    ASSERT_EQ(document->getServInfoMap(found), 0);
    EXPECT_EQ(found.size(), 2);
}

TEST_F(Racks, AnnouncementsWaitWhileAModalWindowIsOpen)
{
    // Shown and not executed: exec() would run a loop of its own and the test could not go on
    // beside the open window.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Busy"), QStringLiteral("A dialog runs"));
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(devtest::spinUntil([] { return QApplication::activeModalWidget() != nullptr; }, 2000));

    announce(kFirstOfUnit5);
    // Longer than two of the one-second steps. The rack must stay in the pending list all that
    // time, neither taken nor forgotten.
    devtest::spinFor(2500);
    EXPECT_FALSE(document->hasTargetDevice(4));
    EXPECT_EQ(document->pendingList(), QStringList{keyOf(kFirstOfUnit5)});

    box.hide();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5, 3000));
    // Taken at the next one-second step.
    EXPECT_LE(clock.elapsed(), 2000);
}

TEST_F(Racks, VirtualRacksBringTheFoundPromptOncePerBatchAndAgainAfterACancelledSave)
{
    // Models mounted with no rack behind them, in the very slots that units 5 and 6 will ask for.
    ASSERT_EQ(document->mount(4, 2), 0);
    ASSERT_EQ(document->mount(5, 3), 0);
    spy->takeMounts();
    qttest::ModalAnswerer answerer;
    // Yes saves first; the save dialog is cancelled, so the prompt comes back.
    answerer.queue(QMessageBox::Yes);
    answerer.queueFileCancel();
    answerer.queue(QMessageBox::No);

    announce(kFirstOfUnit5);
    announce(kUnit6);
    // One batch serves both slots, so once slot 5 has its rack slot 4 is checked with no further
    // wait.
    ASSERT_TRUE(waitForRack(5, kUnit6, 10000));
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5, 0));
    // Two racks in one batch bring one question. The second prompt is the same question again,
    // after Yes led to a save dialog that was cancelled.
    ASSERT_EQ(answerer.prompts().size(), 2u);
    for (const qttest::ModalAnswerer::Prompt& prompt : answerer.prompts()) {
        EXPECT_EQ(prompt.title, "Confirmation");
        EXPECT_EQ(prompt.text, "New devices has been discovered.\n Will you save current setting?");
        EXPECT_EQ(prompt.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(prompt.defaultButton, QMessageBox::Yes);
        EXPECT_EQ(prompt.escapeButton, QMessageBox::No);
    }
    // The virtual settings are replaced by fresh memories of the discovered models.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{4, 0}, {4, 1}, {5, 0}, {5, 1}}));
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    EXPECT_EQ(readInt(*document, 5, kSlotState), 2);
}

TEST_F(Racks, SecondRackOfAConnectedUnitBringsThePromptAlthoughItIsOnlyListed)
{
    announce(kFirstOfUnit5);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    // Made only now: the first rack met empty slots and needed no answer.
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::No);
    announce(kSecondOfUnit5);
    ASSERT_TRUE(devtest::spinUntil([&] { return document->targetList(4).size() == 2; }, 5000));
    EXPECT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 2);
    // Answering No gives up the unsaved settings but not the connection: the first rack still
    // serves the slot.
    EXPECT_EQ(document->getCommObject(4)->key(), keyOf(kFirstOfUnit5));
}

// A change of interface after its prompt: Cancel and a cancelled save keep everything, No
// empties every slot and browses on the new interface.
struct NetworkAnswer {
    const char* name;
    QMessageBox::StandardButton button;
    // True when the answer lets the change go ahead.
    bool changes;
    kerr_t refusal; // the result when nothing changes
};

void PrintTo(const NetworkAnswer& item, std::ostream* out)
{
    *out << item.name;
}

class NetworkChange : public Racks, public testing::WithParamInterface<NetworkAnswer> {};

TEST_P(NetworkChange, FollowsTheAnswer)
{
    // A virtual model in slot 0 and a connected rack in slot 4, so that both kinds of slot are
    // seen to be kept or emptied.
    ASSERT_EQ(document->mount(0, 5), 0);
    announce(kFirstOfUnit5);
    ASSERT_TRUE(waitForRack(4, kFirstOfUnit5));
    spy->takeMounts();

    qttest::ModalAnswerer answerer;
    answerer.queue(GetParam().button);
    // Queued for each answer, but only Yes opens a save dialog that uses it up.
    answerer.queueFileCancel();
    const kerr_t result = document->setCurrentNetInfo(QString::fromUtf8(kOtherMac), kOtherAddress, true);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].title, "Confirmation");
    EXPECT_EQ(answerer.prompts()[0].text,
              "Changing network setup initializes current setting.\n Will you save current setting?");
    EXPECT_EQ(answerer.prompts()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(answerer.prompts()[0].escapeButton, QMessageBox::Cancel);

    HNetInfo current;
    ASSERT_EQ(document->getCurrentNetInfo(current), 0);
    if (!GetParam().changes) {
        // The two refusals differ: a cancelled save hands on its own kCancelled, while Cancel at
        // the question gives the general failure.
        EXPECT_EQ(result, GetParam().refusal);
        EXPECT_EQ(current.mac, kOurMac);
        EXPECT_EQ(document->getMountModelType(0), 5);
        EXPECT_TRUE(document->hasTargetDevice(4));
        EXPECT_TRUE(spy->mounts().empty());
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(current.mac, kOtherMac);
    EXPECT_EQ(current.ipv4, kOtherAddress);
    EXPECT_TRUE(document->isAllRackEmpty());
    EXPECT_FALSE(document->hasTargetDevice(4));
    const Mounts mounts = spy->takeMounts();
    // One event for each of the 24 slots in rising order, empty ones included, each with model 0.
    ASSERT_EQ(mounts.size(), 24u);
    for (u32 slot = 0; slot < 24; ++slot)
        EXPECT_EQ(mounts[slot], std::make_pair(static_cast<quint32>(slot), 0));

    // Racks come back through discovery on the new interface only.
    announce(rackSpec("K0007", kRackAddress, 0x71));
    // Unit 7 belongs to slot 6. The rack of the old network has the same unit id and was announced
    // first, so it would have taken the slot if it had been let through. The single entry in the
    // target list shows that it was not even queued.
    const discoverytest::HostSpec onTheOtherNetwork = rackSpec("K0007", "10.78.0.2", 0x72);
    announce(onTheOtherNetwork);
    ASSERT_TRUE(waitForRack(6, onTheOtherNetwork));
    EXPECT_EQ(document->targetList(6).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, NetworkChange,
                         testing::Values(NetworkAnswer{"No", QMessageBox::No, true, 0},
                                         NetworkAnswer{"Yes", QMessageBox::Yes, false, kCancelled},
                                         NetworkAnswer{"Cancel", QMessageBox::Cancel, false, KLIB_E_FAIL_S32}),
                         [](const testing::TestParamInfo<NetworkAnswer>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Nothing mounted: no prompt, and the new interface is browsed at once, although the discovery
// library takes a moment to finish closing the old one.
TEST_F(Racks, NetworkChangeOfAnEmptyProjectBrowsesOnTheNewInterface)
{
    qttest::ModalAnswerer answerer;
    ASSERT_EQ(document->setCurrentNetInfo(QString::fromUtf8(kOtherMac), kOtherAddress, true), 0);
    EXPECT_TRUE(answerer.prompts().empty());
    // Checked before the event loop runs again, so the filter must be set by the time
    // setCurrentNetInfo() returns.
    EXPECT_TRUE(getStaticScpRecorder()->localFilter().isConfigured());
    const discoverytest::HostSpec onTheOtherNetwork = rackSpec("K0007", "10.78.0.2", 0x72);
    announce(onTheOtherNetwork);
    EXPECT_TRUE(waitForRack(6, onTheOtherNetwork));
}

TEST_F(Racks, ChoosingTheInterfaceInUseChangesNothing)
{
    // With a model mounted, a real change would bring the prompt, and the queued No would then
    // empty slot 0. The last check would catch that too.
    ASSERT_EQ(document->mount(0, 5), 0);
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::No);
    EXPECT_EQ(document->setCurrentNetInfo(QString::fromUtf8(kOurMac), kOurAddress, true), 0);
    // Gives a prompt that is only posted to the event loop the time to appear.
    devtest::spinFor(100);
    EXPECT_TRUE(answerer.prompts().empty());
    EXPECT_EQ(document->getMountModelType(0), 5);
}

} // namespace
