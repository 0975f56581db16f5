// The device list of the upgrade page: which devices a chosen file suits, how each is listed, the
// version-1 rule and the sorts. Files come from the independent writer (make_ovk.py).
#include "FrameUpgrade/DeviceList.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// One row of test input, which fill() turns into a device record. The code is also the index into
// kModelIds, so it must lie between 0 and 9.
struct DeviceSpec {
    const char* name;
    uint32_t code;
    // Packed version: major in the top byte, minor in the next, the rest in the low 16 bits.
    // 0x3030005 is 3.3.5 and 0x3040015 is 3.4.21.
    uint32_t software;
    uint16_t upgrade;
    const char* ip;
    bool withIdentity; // manufacturer "VELKOR01" and model "HALV-M1" known
    uint8_t lock;
};

// Indexed by DeviceSpec::code, so the order is part of the test data: code 2 must stay "QLM" and
// code 3 "Slky".
const char* const kModelIds[] = {"Unknown", "QCM", "QLM", "Slky", "KCard", "Marlow", "PCIe", "QRT", "QRT6", "Slky2"};

// Resets the whole record before writing, so whatever the spec doesn't name, such as selected or
// conversion_index, starts at zero even when a record is reused.
void fill(device_info_s& device, const DeviceSpec& spec)
{
    device = device_info_s{};
    std::snprintf(device.name, sizeof(device.name), "%s", spec.name);
    // strncpy fills the rest of the fixed-size field with zeros, so a short id such as "QLM"
    // compares equal over the full width.
    std::strncpy(reinterpret_cast<char*>(device.model_id), kModelIds[spec.code], sizeof(device.model_id));
    device.software_version = spec.software;
    device.upgrade_version = spec.upgrade;
    std::snprintf(device.ip_text, sizeof(device.ip_text), "%s", spec.ip);
    std::snprintf(device.version_text, sizeof(device.version_text), "%u.%u.%u.1", spec.software >> 24,
                  (spec.software >> 16) & 0xFF, spec.software & 0xFFFF);
    // Without this branch the flags and both ids stay zero, which is the state of a device whose
    // identity is not known.
    if (spec.withIdentity) {
        device.identity_flags = RFL_IDENTITY_MANUFACTURER_KNOWN | RFL_IDENTITY_MODEL_KNOWN;
        // The id is exactly eight bytes and is stored without a terminator; the seven-character
        // model below needs one zero byte to reach the same width.
        std::memcpy(device.manufacturer_id, "VELKOR01", 8);
        std::memcpy(device.manufacturer_model_id, "HALV-M1\0", 8);
    }
    device.lock = spec.lock;
}

class DeviceListTest : public testing::Test {
protected:
    // A failed ASSERT here returns from this helper only. The calling test runs on and would then
    // fail at its own checks, so look at the first failure reported.
    void useFile(const char* form, uint32_t code)
    {
        const std::string path = dir_.path() + "/abc.ovk";
        const auto run = testsupport::runProcess({testsupport::python3(),
                                                  testsupport::sourcePath("tests/reflasher/upgrade/make_ovk.py"), form,
                                                  std::to_string(code), path});
        ASSERT_EQ(0, run.exitCode) << run.err;
        ASSERT_EQ(ZUP_ERR_SUCCESS, ovk_new(&env_->m_ovk));
        ASSERT_EQ(ZUP_ERR_SUCCESS, ovk_load(env_->m_ovk, path.c_str()));
    }
    // Replaces the set from index 0 and sets the count. Records beyond the new count are not
    // cleared, and the specs must fit into the fixed array.
    void devices(const std::vector<DeviceSpec>& specs)
    {
        env_->m_devices.count = static_cast<uint32_t>(specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
            fill(env_->m_devices.devices[i], specs[i]);
    }
    // Postprocessing has to come first, because listDevices works from the rows it returns. The
    // rows are kept in rows_ so that tests can check the warnings and pass them to
    // chooseRestoreFile.
    std::vector<ListedRow> list(dev_lis_show_t show)
    {
        rows_ = postprocessDevices(*env_, reconfigure_);
        return listDevices(*env_, rows_, show);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<UpgradeEnv> env_ = std::make_unique<UpgradeEnv>();
    std::vector<DeviceRow> rows_;
    // Nothing in the fixture sets this to true, so a true value after list() comes from
    // postprocessDevices.
    bool reconfigure_ = false;
};

// The index is the expected result of CheckForOvkConversion: 1 when the device takes the version-1
// rewrite, 0 when it doesn't.
struct ConversionCase {
    const char* label;
    uint32_t code;
    uint32_t software;
    int index;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const ConversionCase& row, std::ostream* out)
{
    *out << row.label;
}

class ConversionRule : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionRule, OldDevicesOfTheTableTakeTheVersionOneRewrite)
{
    device_info_s device{};
    // Only the code and the software version vary between the cases; the upgrade version stays at
    // 0x300 and the identity unknown, so neither can explain a difference.
    fill(device, {"d", GetParam().code, GetParam().software, 0x300, "10.0.0.1", false, 0});
    EXPECT_EQ(GetParam().index, CheckForOvkConversion(device));
}

// The limit depends on the product. QLM changes between 3.3.5 (1) and 3.3.6 (0), while Slky at
// 3.4.21 still converts. Marlow gives 0 even at 1.0.0, so a low version alone is not enough. The
// labels become test names and must be unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Devices, ConversionRule,
    testing::Values(ConversionCase{"qlm_335", 2, 0x3030005, 1}, ConversionCase{"qlm_336", 2, 0x3030006, 0},
                    ConversionCase{"slky_3421", 3, 0x3040015, 1}, ConversionCase{"kcard_338", 4, 0x3030008, 0},
                    ConversionCase{"marlow_never", 5, 0x1000000, 0}, ConversionCase{"qrt_349", 7, 0x3040009, 1},
                    ConversionCase{"slky2_350", 9, 0x3050000, 0}),
    [](const testing::TestParamInfo<ConversionCase>& row) { return row.param.label; });

TEST_F(DeviceListTest, FormatTwoFileListsItsFamilyWithVersionOneRuleAndLock)
{
    useFile("v2", 2);
    // Five devices give three listable rows: the "Unknown" address keeps one out of both lists,
    // and the KCard doesn't suit a file made for code 2, so it appears only when all are shown.
    devices({{"qlm-old", 2, 0x3030005, 0x2FF, "10.0.0.9", false, 0},
             {"qlm-new", 2, 0x3040000, 0x300, "10.0.0.10", false, 0},
             {"qlm-locked", 2, 0x3040000, 0x300, "10.0.0.11", false, 1},
             {"qlm-noip", 2, 0x3040000, 0x300, "Unknown", false, 0},
             {"kcard", 4, 0x3040000, 0x300, "10.0.0.12", false, 0}});
    const auto listed = list(DEV_LIST_SHOW_LISTABLE);
    ASSERT_EQ(3u, listed.size());
    EXPECT_EQ("Ready", listed[0].cells[COL_STATUS]);
    // The select cell has three values in these tests: "0" for a device that can be ticked, "-1"
    // for a locked one and an empty text for one refused by its protocol version.
    EXPECT_EQ("0", listed[0].cells[COL_SELECT]);
    EXPECT_EQ("", listed[0].cells[COL_MANUFACTURER]) << "an unknown manufacturer leaves its cell empty";
    EXPECT_EQ("QLM", listed[0].cells[COL_MODEL]);
    EXPECT_EQ("-1", listed[2].cells[COL_SELECT]);
    EXPECT_EQ("Locked", listed[2].cells[COL_STATUS]);
    EXPECT_TRUE(listed[2].selectReadOnly);
    // Listing also writes the conversion result into the device record: 3.3.5 gets 1 and 3.4.0
    // gets 0, as in the ConversionRule cases.
    EXPECT_EQ(1, env_->m_devices.devices[0].conversion_index);
    EXPECT_EQ(0, env_->m_devices.devices[1].conversion_index);
    // A device that lacks its manufacturer and model carries the reconfigure warning.
    EXPECT_TRUE(rows_[0].reconfigureWarning);
    EXPECT_TRUE(reconfigure_);

    const auto all = list(DEV_LIST_SHOW_ALL);
    ASSERT_EQ(4u, all.size());
    EXPECT_EQ("Not supported", all[3].cells[COL_STATUS]);
    EXPECT_TRUE(all[3].grey);
}

TEST_F(DeviceListTest, FormatThreeFileRefusesOldUpgradeProtocolAndMatchesNewOne)
{
    useFile("v3", 4);
    // Both devices have the same product, software and identity. Only 0x2FF against 0x300
    // separates the refused row from the ready one.
    devices({{"kcard-old", 4, 0x3040000, 0x2FF, "10.0.0.1", true, 0},
             {"kcard-new", 4, 0x3040000, 0x300, "10.0.0.2", true, 0}});
    const auto listed = list(DEV_LIST_SHOW_LISTABLE);
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ("Please upgrade device to 3.4.x before continuing with this upgrade", listed[0].cells[COL_STATUS]);
    EXPECT_TRUE(listed[0].italic);
    EXPECT_TRUE(listed[0].selectReadOnly);
    EXPECT_EQ("", listed[0].cells[COL_SELECT]);
    // This device has a known manufacturer and model, so here the warning comes from the old
    // upgrade protocol and not from an identity gap.
    EXPECT_TRUE(rows_[0].reconfigureWarning);
    EXPECT_EQ("Ready", listed[1].cells[COL_STATUS]);
    EXPECT_FALSE(rows_[1].reconfigureWarning);
    // With no manufacturer name set, the cell shows the id bytes in hex: "V" is 56, "E" is 45, and
    // so on to "1" as 31.
    EXPECT_EQ("0x56454c4b4f523031", listed[1].cells[COL_MANUFACTURER]);
}

TEST_F(DeviceListTest, IdentityGapListsOnlyWithOverride)
{
    useFile("v3", 4);
    devices({{"kcard-bare", 4, 0x3040000, 0x300, "10.0.0.2", false, 0}});
    EXPECT_TRUE(list(DEV_LIST_SHOW_LISTABLE).empty());
    // The same device is listed again with only this flag changed, so the flag alone accounts for
    // the new row.
    env_->m_override = 1;
    const auto listed = list(DEV_LIST_SHOW_LISTABLE);
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(rows_[0].reconfigureWarning);
}

TEST_F(DeviceListTest, WithoutAFileNothingIsSupported)
{
    devices({{"qlm", 2, 0x3040000, 0x300, "10.0.0.2", false, 0}});
    EXPECT_TRUE(list(DEV_LIST_SHOW_LISTABLE).empty());
}

// A device that answers its manufacturer versions with an all-zero id and no names has no
// manufacturer to show: an empty cell (not "0x" and sixteen zeros), its product as model.
TEST_F(DeviceListTest, ZeroIdentityIsShownAsUnknown)
{
    useFile("v2", 2);
    devices({{"qlm", 2, 0x3040000, 0x300, "10.0.0.2", false, 0}});
    // The flags are set by hand because withIdentity would also write the ids; this gives the
    // combination of known flags and zero ids.
    env_->m_devices.devices[0].identity_flags = RFL_IDENTITY_MANUFACTURER_KNOWN | RFL_IDENTITY_MODEL_KNOWN;
    env_->m_override = 1;
    const auto listed = list(DEV_LIST_SHOW_ALL);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ("", listed[0].cells[COL_MANUFACTURER]);
    EXPECT_EQ("QLM", listed[0].cells[COL_MODEL]);
}

// Restore mode: listing chooses no image (selection comes after it); the start takes the image of
// the selected devices' product and refuses devices of several products.
class RestoreChoice : public DeviceListTest {
protected:
    void SetUp() override
    {
        // Must be set before list() below: no file is loaded, and outside this mode that leaves
        // nothing listable.
        env_->m_browseMode = BROWSE_MODE_SAFE;
        devices({{"slky-1", 3, 0, 0, "10.0.0.2", false, 0},
                 {"qlm-1", 2, 0, 0, "10.0.0.3", false, 0},
                 {"slky-2", 3, 0, 0, "10.0.0.4", false, 0}});
        // A marker set before the listing, so that a listing that touched the served folder would
        // show up as a changed text.
        std::snprintf(env_->m_tftp.root, sizeof env_->m_tftp.root, "%s", "/served/folder");
        ASSERT_EQ(3u, list(DEV_LIST_SHOW_LISTABLE).size());
    }
    std::string chosen() { return std::string(env_->m_firmwareFile.GetFullPath().utf8_str()); }
};

TEST_F(RestoreChoice, ListingLeavesTheImageAndTheServedFolderAlone)
{
    EXPECT_EQ("", chosen()) << "the last listed device's product must not decide";
    EXPECT_STREQ("/served/folder", env_->m_tftp.root);
}

TEST_F(RestoreChoice, SelectedDevicesOfOneProductTakeItsImage)
{
    // Selection is set after SetUp has listed the devices, the order in which it happens in use.
    // The unselected QLM device between the two must not influence the choice.
    env_->m_devices.devices[0].selected = 1;
    env_->m_devices.devices[2].selected = 1;
    // An empty return means success; otherwise the text is the message for the user, and the
    // chosen file stays unset.
    EXPECT_EQ("", chooseRestoreFile(*env_, rows_, "/res"));
    EXPECT_EQ("/res/Restore/Selkie.ovk", chosen());
}

TEST_F(RestoreChoice, SelectedDevicesOfTwoProductsAreRefused)
{
    env_->m_devices.devices[0].selected = 1;
    env_->m_devices.devices[1].selected = 1;
    EXPECT_EQ("The selected devices need different restore images (Selkie, QLM). Please restore the devices of one "
              "product at a time.",
              chooseRestoreFile(*env_, rows_, "/res"));
    EXPECT_EQ("", chosen());
}

TEST(DeviceSort, TextualByIpAndCaseBlindByName)
{
    auto set = std::make_unique<device_set_s>();
    set->count = 3;
    const DeviceSpec specs[] = {{"beta", 2, 0, 0, "10.0.0.9", false, 0},
                                {"Alpha", 2, 0, 0, "10.0.0.10", false, 0},
                                {"gamma", 2, 0, 0, "10.0.0.1", false, 0}};
    for (int i = 0; i < 3; ++i)
        fill(set->devices[i], specs[i]);
    sortDevices(*set, COL_IP);
    EXPECT_STREQ("10.0.0.1", set->devices[0].ip_text);
    EXPECT_STREQ("10.0.0.10", set->devices[1].ip_text);
    EXPECT_STREQ("10.0.0.9", set->devices[2].ip_text);
    sortDevices(*set, COL_NAME);
    EXPECT_STREQ("Alpha", set->devices[0].name);
    EXPECT_STREQ("gamma", set->devices[2].name);
    // Sorting by status must leave the first record of the preceding name sort in place.
    sortDevices(*set, COL_STATUS);
    EXPECT_STREQ("Alpha", set->devices[0].name);
}

} // namespace
