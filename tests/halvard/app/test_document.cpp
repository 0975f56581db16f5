// The project document without racks on the network: virtual racks mounted and unmounted, the
// values it keeps in rack memory, its requests, prompts, refusals and what it stores on quitting.
#include "DocumentRig.h"

#include "DeviceTestLoop.h"
#include "FailingAllocation.h"
#include "QtWidgetTestLoop.h"

#include "app/HlvdPrefs.h"
#include "app/RackObject.h"
#include "device/discovery/ScpRecorder.h"
#include "device/rack/DevObject.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace apptest;

namespace {

typedef std::vector<std::pair<quint32, int>> Mounts;

// A fresh model 2 reads -6 here, so a written 20 shows whether the memory was replaced.
const QString kGain = QStringLiteral("/Backup/InCh:3/HAGain:0");

// Gives each test a new document with its signals already recorded. init() is left to the tests
// that need it, so the others work on a document that was never initialised.
class Document : public testing::Test {
protected:
    void SetUp() override
    {
        prepareProgram();
        document = makeDocument();
        spy = std::make_unique<DocumentSignals>(*document);
    }

    void TearDown() override
    {
        // The spies go before the document they listen to; the events left over from its
        // destruction are drained last, so that they do not run into the next test.
        spy.reset();
        document.reset();
        devtest::drainEvents();
    }

    std::unique_ptr<Hlvd::HlvdObject> document;
    std::unique_ptr<DocumentSignals> spy;
};

TEST_F(Document, WithoutStoredInterfaceAsksForTheNetworkSetupAndBrowsesNothing)
{
    EXPECT_EQ(document->init(), 0);
    EXPECT_EQ(spy->setupRequests(), 1);
    EXPECT_TRUE(spy->setupRequestsAllFalse());
    HNetInfo current;
    EXPECT_EQ(document->getCurrentNetInfo(current), 0);
    EXPECT_TRUE(current.mac.isEmpty());
    // The recorder is shared by the process, not owned by the document; an unconfigured filter
    // shows that init() chose no interface for it.
    EXPECT_FALSE(getStaticScpRecorder()->localFilter().isConfigured());
    EXPECT_EQ(document->getNumUnit(), 24u);
    EXPECT_TRUE(document->isAllRackEmpty());
}

TEST_F(Document, MountingTheSameModelAgainGivesAFreshMemory)
{
    EXPECT_EQ(document->mount(3, 2), 0);
    // takeMounts() also empties the record, so the next comparison sees the second mount alone.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{3, 2}}));
    EXPECT_EQ(readInt(*document, 3, kSlotState), 1);
    ASSERT_GE(document->setParam(3, kGain, KVariant(20), 1), 0);

    EXPECT_EQ(document->mount(3, 2), 0);
    // Mounting the same model is no shortcut: the slot is first announced as empty (3, 0), then as
    // mounted (3, 2).
    EXPECT_EQ(spy->takeMounts(), (Mounts{{3, 0}, {3, 2}}));
    EXPECT_EQ(readInt(*document, 3, kSlotState), 1);
    // The 20 written above is gone and the default is back, which proves a new memory rather than
    // a kept one.
    EXPECT_EQ(readInt(*document, 3, kGain), -6);
    EXPECT_EQ(document->getMountModelType(3), 2);
    EXPECT_FALSE(document->isAllRackEmpty());
}

TEST_F(Document, MountingAnotherModelReplacesAndZeroUnmounts)
{
    ASSERT_EQ(document->mount(7, 1), 0);
    spy->takeMounts();
    EXPECT_EQ(document->mount(7, 6), 0);
    EXPECT_EQ(spy->takeMounts(), (Mounts{{7, 0}, {7, 6}}));
    EXPECT_EQ(document->mount(7, 0), 0);
    // Unmounting signals twice: once for the removal of model 6 and once for the requested type 0.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{7, 0}, {7, 0}}));
    EXPECT_EQ(document->getMountModelType(7), 0);
    // An empty slot has no memory at all, so the read fails instead of giving 0.
    EXPECT_EQ(readInt(*document, 7, kSlotState), kUnreadable);
}

// The slot's interface outlives every model mounted in it.
TEST_F(Document, SlotInterfaceStaysTheSameAcrossMounts)
{
    // Windows may hold this pointer across mounts, so it must be there before the first mount and
    // stay equal through mounting, unmounting and mounting another model.
    IHDev* before = document->getIHDev(11);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(document->mount(11, 5), 0);
    ASSERT_EQ(document->mount(11, 0), 0);
    ASSERT_EQ(document->mount(11, 9), 0);
    EXPECT_EQ(document->getIHDev(11), before);
    EXPECT_EQ(document->getIHDev(11), static_cast<IHDev*>(document->getRackObject(11)));
}

// A memory that cannot be made leaves the slot empty and the window is told so.
TEST_F(Document, MountReportsAMemoryThatCannotBeMade)
{
    // The failure is picked by size: the next non-throwing allocation as large as a DevObject
    // returns null, which hits the memory that mount() makes. It must be armed right before the
    // call, or another allocation of that size could use it up.
    testsupport::failNextNothrowAllocationOf(sizeof(Hlvd::DevObject));
    EXPECT_EQ(document->mount(5, 1), KLIB_E_FAIL_S32);
    EXPECT_EQ(spy->takeMounts(), (Mounts{{5, 0}}));
    EXPECT_EQ(document->getMountModelType(5), 0);
}

TEST_F(Document, MountDevNeedsAnEmptySlot)
{
    EXPECT_EQ(document->mountDev(2, 4), 0);
    EXPECT_EQ(document->mountDev(2, 5), KLIB_E_FAIL_S32);
    // The two calls together give two signals, both with model 4: the refused model 5 is never
    // announced.
    EXPECT_EQ(spy->takeMounts(), (Mounts{{2, 4}, {2, 4}}));
    // No slot state written by it.
    EXPECT_EQ(readInt(*document, 2, kSlotState), 0);
    EXPECT_EQ(document->removeDeviceAndUnmount(2), 0);
    EXPECT_EQ(spy->takeMounts(), (Mounts{{2, 0}}));
}

TEST_F(Document, UnmountAllEmptiesEveryVirtualSlot)
{
    // The first, a middle and the last of the 24 slots, so a loop that misses either end is
    // noticed.
    for (u32 slot : {0u, 12u, 23u})
        ASSERT_EQ(document->mount(slot, 8), 0);
    EXPECT_EQ(document->unmountAllRackExceptRealDevice(), 0);
    EXPECT_TRUE(document->isAllRackEmpty());
}

// connectDev writes 0 before 1, so a request that was never reset is seen again.
TEST_F(Document, ConnectRequestIsSeenEvenWhenNeverReset)
{
    ASSERT_EQ(document->mount(0, 1), 0);
    IHDev* rack = document->getIHDev(0);
    // Sets up a request left at 1 whose change was already seen: the first check reports 1 and
    // clears the mark, the second reports 0. Writing 1 over 1 alone would then not count as a
    // change.
    ASSERT_GE(rack->setParam(kConnectReq, KVariant(1), 1), 0);
    u8 dirty = 0;
    ASSERT_GE(rack->checkDirty(kConnectReq, &dirty, 2), 0);
    ASSERT_EQ(dirty, 1);
    ASSERT_GE(rack->checkDirty(kConnectReq, &dirty, 2), 0);
    ASSERT_EQ(dirty, 0);

    EXPECT_GE(document->connectDev(0, false), 0);
    EXPECT_GE(rack->checkDirty(kConnectReq, &dirty, 2), 0);
    // The mark is back although the value was 1 before and is 1 after, which needs the 0 written
    // in between.
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(readInt(*document, 0, kConnectReq), 1);

    EXPECT_GE(document->disconnectDev(0), 0);
    EXPECT_EQ(readInt(*document, 0, kDisconnectReq), 1);
    // A virtual rack has no connection: nothing resets the requests.
    devtest::spinFor(200);
    EXPECT_EQ(readInt(*document, 0, kConnectReq), 1);
}

// The connect prompt: Cancel and a cancelled save write nothing.
struct ConnectAnswer {
    const char* name;
    QMessageBox::StandardButton button;
    // Whether the request must reach the rack memory; the call must succeed in exactly the same
    // cases.
    bool written;
};

// GoogleTest finds this overload by the type's namespace and prints the name in failure messages
// instead of the raw bytes.
void PrintTo(const ConnectAnswer& item, std::ostream* out)
{
    *out << item.name;
}

class ConnectPrompt : public Document, public testing::WithParamInterface<ConnectAnswer> {};

TEST_P(ConnectPrompt, AsksBeforeTheRequest)
{
    qttest::ModalAnswerer answerer;
    // The answers are queued before connectDev() because its prompt is modal: the call does not
    // return until something has closed it.
    answerer.queue(GetParam().button);
    // Queued for all three answers, but needed for Yes alone, which opens the save dialog.
    // Cancelling there must stop the connection too, hence `written` is false for Yes.
    answerer.queueFileCancel();
    ASSERT_EQ(document->mount(9, 3), 0);
    const kerr_t result = document->connectDev(9, true);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    const qttest::ModalAnswerer::Prompt& prompt = answerer.prompts()[0];
    EXPECT_EQ(prompt.title, "Confirmation");
    EXPECT_EQ(prompt.text, "Connecting device changes current setting.\n Will you save current setting?");
    EXPECT_EQ(prompt.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(prompt.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(prompt.escapeButton, QMessageBox::Cancel);
    EXPECT_EQ(result >= 0, GetParam().written);
    EXPECT_EQ(readInt(*document, 9, kConnectReq), GetParam().written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectPrompt,
                         testing::Values(ConnectAnswer{"No", QMessageBox::No, true},
                                         ConnectAnswer{"Yes", QMessageBox::Yes, false},
                                         ConnectAnswer{"Cancel", QMessageBox::Cancel, false}),
                         [](const testing::TestParamInfo<ConnectAnswer>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(Document, EmptyProjectOpensAndSavesWithoutQuestionsAndMayQuit)
{
    // Without a stored interface, init() leaves none chosen; the text stored next is there so that
    // the empty value found at the end can only come from aboutToQuit().
    ASSERT_EQ(document->init(), 0);
    (void)Hlvd::getGlobalPrefs()->setValue(QStringLiteral("MACAddr"), QStringLiteral("left from before"));
    qttest::ModalAnswerer answerer;
    // One cancel for the load dialog and one for the save dialog, used in that order.
    answerer.queueFileCancel();
    answerer.queueFileCancel();
    EXPECT_EQ(document->loadFile(nullptr), kCancelled);
    EXPECT_EQ(document->saveAsFile(nullptr), kCancelled);
    EXPECT_EQ(answerer.fileDialogs().size(), 2u);
    EXPECT_EQ(document->aboutToQuit(nullptr), 0);
    // File dialogs are recorded apart from message boxes, so this means that no question about
    // unsaved changes was asked.
    EXPECT_TRUE(answerer.prompts().empty());
    // Stored in any case: empty, as no interface is chosen.
    const QVariant stored = Hlvd::getGlobalPrefs()->getValue(QStringLiteral("MACAddr"));
    // Valid but empty: the key was overwritten with an empty text, not removed.
    EXPECT_TRUE(stored.isValid());
    EXPECT_EQ(stored.toString(), "");
    EXPECT_TRUE(document->canQuit());
}

// Every slot operation refuses an index out of range.
struct OutOfRange {
    const char* name;
    // One signature for all operations: statuses convert to long long as they are, while bools and
    // pointers are turned into 1 or 0 by the lambdas.
    std::function<long long(Hlvd::HlvdObject&)> call;
    long long expected;
};

void PrintTo(const OutOfRange& item, std::ostream* out)
{
    *out << item.name;
}

// Slots run from 0 to 23, so 24 is the first index past the end and catches a bound that is off by
// one. Operations that return a status must fail; queries must answer 0, false or null. A new slot
// operation needs a row here to be covered.
const OutOfRange kOutOfRange[] = {
    {"mount", [](Hlvd::HlvdObject& d) { return d.mount(24, 1); }, KLIB_E_FAIL_S32},
    {"getMountModelType", [](Hlvd::HlvdObject& d) { return d.getMountModelType(24); }, 0},
    {"isConnected", [](Hlvd::HlvdObject& d) { return d.isConnected(24) ? 1 : 0; }, 0},
    {"hasTargetDevice", [](Hlvd::HlvdObject& d) { return d.hasTargetDevice(24) ? 1 : 0; }, 0},
    {"setSlotState", [](Hlvd::HlvdObject& d) { return d.setSlotState(24); }, KLIB_E_FAIL_S32},
    {"connectDev", [](Hlvd::HlvdObject& d) { return d.connectDev(24, false); }, KLIB_E_FAIL_S32},
    {"disconnectDev", [](Hlvd::HlvdObject& d) { return d.disconnectDev(24); }, KLIB_E_FAIL_S32},
    {"getDevInfo",
     [](Hlvd::HlvdObject& d) {
         HDevInfo info;
         return d.getDevInfo(24, info);
     },
     KLIB_E_FAIL_S32},
    {"setParam", [](Hlvd::HlvdObject& d) { return d.setParam(24, kGain, KVariant(1), 1); }, KLIB_E_FAIL_S32},
    {"setParamDirect", [](Hlvd::HlvdObject& d) { return d.setParamDirect(24, kGain, KVariant(1), 1); },
     KLIB_E_FAIL_S32},
    {"getParam",
     [](Hlvd::HlvdObject& d) {
         KVariant value;
         return d.getParam(24, kGain, value);
     },
     KLIB_E_FAIL_S32},
    {"getIHDev", [](Hlvd::HlvdObject& d) { return d.getIHDev(24) != nullptr ? 1 : 0; }, 0},
    {"getRackObject", [](Hlvd::HlvdObject& d) { return d.getRackObject(24) != nullptr ? 1 : 0; }, 0},
    {"getCommObject", [](Hlvd::HlvdObject& d) { return d.getCommObject(24) != nullptr ? 1 : 0; }, 0},
    {"mountDev", [](Hlvd::HlvdObject& d) { return d.mountDev(24, 1); }, KLIB_E_FAIL_S32},
    {"removeDeviceAndUnmount", [](Hlvd::HlvdObject& d) { return d.removeDeviceAndUnmount(24); }, KLIB_E_FAIL_S32},
};

class SlotOutOfRange : public Document, public testing::WithParamInterface<OutOfRange> {};

TEST_P(SlotOutOfRange, IsRefused)
{
    EXPECT_EQ(GetParam().call(*document), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, SlotOutOfRange, testing::ValuesIn(kOutOfRange),
                         [](const testing::TestParamInfo<OutOfRange>& testInfo) {
                             // The text becomes part of the test's name, so each row's name must
                             // be unique and made of letters, digits and underscores.
                             return std::string(testInfo.param.name);
                         });

TEST(DocumentModelNames, AreTheMountNames)
{
    const char* const expected[] = {"BLANK",   "Tarn-A",  "Tarn-B",  "Tarn-C",  "Tarn-E",
                                    "Strom-A", "Kovar-A", "Ilmar-A", "Tarn-A2", "Tarn-B2"};
    // The index is the model type that mount() takes: 0 is "BLANK", the empty slot, and 2 is
    // "Tarn-B". Inserting a name in the middle would shift the numbers of those after it.
    for (int type = 0; type <= 9; ++type) {
        const char* name = Hlvd::HlvdObject::getModelTypeName(type);
        ASSERT_NE(name, nullptr) << type;
        EXPECT_STREQ(name, expected[type]);
    }
    // The nearest values on both sides of 0 to 9 give null, so callers must check before using the
    // name as text.
    EXPECT_EQ(Hlvd::HlvdObject::getModelTypeName(10), nullptr);
    EXPECT_EQ(Hlvd::HlvdObject::getModelTypeName(-1), nullptr);
}

} // namespace
