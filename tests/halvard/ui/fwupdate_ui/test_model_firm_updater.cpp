// The generic rack updater between the dialog and the rack update engine: the engine's reports
// come over from its task by a queued signal and reach the dialog as kinds 1, 3 and 4 only.
#include "QtTestLoop.h"
#include "RackRig.h"
#include "VsockTestSupport.h"
#include "ui/fwupdate_ui/ModelFirmUpdater.h"
#include "ui/fwupdate_ui/ModelFirmUpdaterFactory.h"
#include "ui/fwupdate_ui/ModelFirmUpdater_Kovar.h"

#include "KLIB/klib_status.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Tests the generic updater first through the factory and its static helpers, then without an
// engine, and last with an engine that talks to a simulated rack on 127.0.0.2. For the rack tests
// start() brings up the rack, loads the image and sets up row 0, and returns once the first report
// is in, so their report list is not empty when they go on. Engine reports reach the dialog stub
// only while Qt events are processed, which is why tests spin instead of sleeping.
const s32 kFail = KLIB_E_FAIL_S32;

class DialogStandIn : public IModelUICallback {
public:
    s32 modelUICallbackFunc(MODEL_UI_CALLBACK_TYPE kind, u8 row) override
    {
        // Kept in order and with duplicates, so a test can compare the whole exchange.
        reports.emplace_back(kind, row);
        return 0;
    }
    s32 getDeviceName(u8, char* name, u32 size) override
    {
        // With size 0 there is no room even for the terminating zero, so nothing is written.
        if (size > 0) {
            name[0] = '\0';
        }
        return 0;
    }
    bool isModelAnalyzing(const char*, u8&) override { return false; }
    // Ignores order and repeats; a test that needs exactly one report has to compare the list
    // itself.
    bool has(u32 kind, u8 row) const
    {
        for (const auto& report : reports) {
            if (report.first == kind && report.second == row) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<u32, u8>> reports;
};

// The kovar value is looked at only when an updater is expected and made.
struct FactoryCase {
    u32 modelType;
    bool made;
    bool kovar;
    friend void PrintTo(const FactoryCase& item, std::ostream* out) { *out << "model type " << item.modelType; }
};

class UpdaterFactory : public testing::TestWithParam<FactoryCase> {};

TEST_P(UpdaterFactory, MakesTheUpdaterOfEachModelType)
{
    std::unique_ptr<IModelFirmUpdater> updater(ModelFirmUpdaterFactory::createObject(GetParam().modelType));
    EXPECT_EQ(updater != nullptr, GetParam().made);
    if (updater != nullptr) {
        // The two casts must give opposite answers, so this also fails if one updater class is
        // ever derived from the other.
        EXPECT_EQ(dynamic_cast<ModelFirmUpdater*>(updater.get()) != nullptr, !GetParam().kovar);
        EXPECT_EQ(dynamic_cast<ModelFirmUpdater_Kovar*>(updater.get()) != nullptr, GetParam().kovar);
    }
}

// 0 and 10 lie just outside the accepted model types and give null, while 6 is the one that yields
// the Kovar updater.
INSTANTIATE_TEST_SUITE_P(ModelTypes, UpdaterFactory,
                         testing::Values(FactoryCase{0, false, false}, FactoryCase{1, true, false},
                                         FactoryCase{4, true, false}, FactoryCase{5, true, false},
                                         FactoryCase{6, true, true}, FactoryCase{7, true, false},
                                         FactoryCase{9, true, false}, FactoryCase{10, false, false}));

TEST(GenericUpdater, FileDeviceTypesAndVersionTexts)
{
    EXPECT_EQ(ModelFirmUpdater::fileDeviceTypeOfModel(2), MFU_DEVICE_TYPE_H_SERIES);
    EXPECT_EQ(ModelFirmUpdater::fileDeviceTypeOfModel(5), MFU_DEVICE_TYPE_STROM_A);
    EXPECT_EQ(ModelFirmUpdater::fileDeviceTypeOfModel(7), MFU_DEVICE_TYPE_ILMAR_A);
    EXPECT_EQ(ModelFirmUpdater::fileDeviceTypeOfModel(8), MFU_DEVICE_TYPE_TARN_2);
    // Model type 6 belongs to the Kovar updater, so the generic one has no file type for it.
    EXPECT_EQ(ModelFirmUpdater::fileDeviceTypeOfModel(6), MFU_DEVICE_TYPE_UNKNOWN);
    // Only a lowercase "a" at the end is cut: "V1.10a" becomes "V1.10", but "V1.10A" stays whole.
    EXPECT_EQ(ModelFirmUpdater::sequenceFileVersion("V1.10a"), "V1.10");
    EXPECT_EQ(ModelFirmUpdater::sequenceFileVersion("V1.10"), "V1.10");
    EXPECT_EQ(ModelFirmUpdater::sequenceFileVersion("V1.10A"), "V1.10A");
}

TEST(GenericUpdater, WithoutAnEngineEveryRowFails)
{
    mfutest::LogFile log;
    DialogStandIn dialog;
    ModelFirmUpdater updater;
    EXPECT_EQ(updater.startSetupModule_model(3, "127.0.0.2"), kFail);
    EXPECT_TRUE(dialog.reports.empty()) << "no dialog was given";
    EXPECT_TRUE(updater.getModelVersion(3).isEmpty());
    EXPECT_EQ(updater.getFileIsNewer(3), -1);
    EXPECT_EQ(updater.startUpdate(3), kFail);
    // A start value that no default would produce, to show that the call succeeds and leaves the
    // caller's variable alone.
    int percent = 42;
    EXPECT_EQ(updater.getProgressValue(percent), 0);
    EXPECT_EQ(percent, 42);
    EXPECT_EQ(updater.onFinishedAnalyzing(), 0);
    // Resetting without an engine counts as success, so a caller need not ask first whether there
    // is one.
    EXPECT_EQ(updater.reset(), 0);
    EXPECT_TRUE(log.contains("!!! Mfu recreateDevice Err 3"));
}

class GenericUpdaterOnRack : public vsocktest::RunningLayer {
protected:
    void SetUp() override
    {
        vsocktest::RunningLayer::SetUp();
        qttest::ensureApplication();
    }
    void TearDown() override
    {
        // The updater goes before the rack it is connected to. Events are drained in between, so
        // reports still queued are dealt with while the dialog stub exists and do not run into the
        // next test.
        updater.reset();
        qttest::drainEvents();
        rack.reset();
        vsocktest::RunningLayer::TearDown();
    }
    // Returns void because the ASSERT macros leave the function with a plain return.
    void start(const std::vector<std::string>& rackOptions, const char* fileVersion = "V1.10a")
    {
        rack = std::make_unique<mfutest::SimulatedRack>("127.0.0.2", rackOptions);
        ASSERT_TRUE(rack->ready());
        updater = std::make_unique<ModelFirmUpdater>();
        ASSERT_EQ(updater->initialize(&dialog, "127.0.0.1", QString::fromStdString(image.path), 1, fileVersion), 0);
        ASSERT_EQ(updater->startSetupModule_model(0, "127.0.0.2"), 0);
        // Any first report ends the wait, an error too, so a test that depends on the row being
        // ready must check the kind.
        ASSERT_TRUE(qttest::spinUntil([this] { return !dialog.reports.empty(); }, 20000));
    }

    mfutest::LogFile log;
    // 65541 bytes, five more than 64 KiB, so the image does not divide evenly into blocks of a
    // power of two and the last piece is a short one.
    mfutest::Image image{64 * 1024 + 5, 11};
    DialogStandIn dialog;
    std::unique_ptr<mfutest::SimulatedRack> rack;
    std::unique_ptr<ModelFirmUpdater> updater;
};

TEST_F(GenericUpdaterOnRack, AWholeUpdateReachesTheDialogAsKindsOneAndThree)
{
    start({});
    ASSERT_TRUE(dialog.has(MODEL_UI_CALLBACK_WAITING_START, 0));
    EXPECT_TRUE(log.contains("Mfu getReady 0"));
    EXPECT_TRUE(log.contains("MFU_CALLBACK_WAITING_START : index 0"));
    EXPECT_EQ(updater->getModelVersion(0), "V1.00");
    EXPECT_EQ(updater->getFileIsNewer(0), 1);
    ASSERT_EQ(updater->startUpdate(0), 0);
    // The first report came during start(), so the second one is the outcome of the update.
    ASSERT_TRUE(qttest::spinUntil([this] { return dialog.reports.size() >= 2; }, 60000));
    // Lets a report that is still queued arrive, so the exact comparison would catch a third one.
    qttest::drainEvents();
    // The engine's progress reports (its kind 4) never reach the dialog.
    const std::vector<std::pair<u32, u8>> expected = {{MODEL_UI_CALLBACK_WAITING_START, 0},
                                                      {MODEL_UI_CALLBACK_FINISH, 0}};
    EXPECT_EQ(dialog.reports, expected);
    EXPECT_TRUE(log.contains("[FirmwareUpdateManager] OTHER"));
    EXPECT_TRUE(log.contains("MFU_CALLBACK_FINISH : index 0"));
}

TEST_F(GenericUpdaterOnRack, TheFileVersionLosesItsTrailingA)
{
    // The rack answers V1.10. Compared with the uncut "V1.10a" the versions would differ, so the 0
    // for equal shows that the letter was removed.
    start({"update get version=\\r\\nOK V1.10\\r\\n"}, "V1.10a");
    EXPECT_EQ(updater->getFileIsNewer(0), 0);
}

TEST_F(GenericUpdaterOnRack, AnEraseErrorReachesTheDialogAsKindFour)
{
    // The rack answers the erase command with an error, so the setup succeeds and the update fails
    // only after its start.
    start({"update erase _flashrom=\\r\\nERROR\\r\\n"});
    ASSERT_EQ(updater->startUpdate(0), 0);
    ASSERT_TRUE(qttest::spinUntil([this] { return dialog.has(MODEL_UI_CALLBACK_ERROR, 0); }, 30000));
    EXPECT_TRUE(log.contains("[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_ERASE"));
    EXPECT_FALSE(log.contains("ErrType = UNKNOWN"));
    EXPECT_TRUE(log.contains("MFU_CALLBACK_ERROR : index 0"));
}

TEST_F(GenericUpdaterOnRack, ARowThatCannotBeAddedIsReportedAsError)
{
    start({});
    EXPECT_LT(updater->startSetupModule_model(2, "rack-two"), 0);
    // Checked without running the event loop, so this error must be reported directly within the
    // call and not through the queued signal.
    EXPECT_TRUE(dialog.has(MODEL_UI_CALLBACK_ERROR, 2));
    EXPECT_TRUE(log.contains("!!! Mfu addDevice Err 2"));
    EXPECT_TRUE(log.contains("!!! Mfu recreateDevice Err 2"));
    EXPECT_LT(updater->startSetupModule_model(31, "127.0.0.2"), 0);
    EXPECT_TRUE(dialog.has(MODEL_UI_CALLBACK_ERROR, 31));
}

TEST_F(GenericUpdaterOnRack, AfterResetEveryRowAnswersAsWithoutAnEngine)
{
    start({});
    ASSERT_EQ(updater->reset(), 0);
    // Only the engine is dropped; the updater object itself lives on and can still be asked, with
    // the same answers as one that was never initialized.
    EXPECT_FALSE(updater->hasEngine());
    EXPECT_EQ(updater->getFileIsNewer(0), -1);
    EXPECT_TRUE(updater->getModelVersion(0).isEmpty());
    EXPECT_EQ(updater->startUpdate(0), kFail);
    EXPECT_TRUE(rack->waitFor("CLOSED", 10000)) << "the engine's end closes the rack connection";
}

} // namespace
