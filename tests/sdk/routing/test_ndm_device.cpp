// The device configuration model: comparisons of clocks, formats and whole device models, the
// reboot test, clock source names, and what a passive model leaves behind.
#include "ModelDevice.h"
#include "routing/devicemodel/ndm_device.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Builds small device models, changes them through edit functions that write straight into the
// clock, the formats or the routing name, and checks the verdicts on equality and reboot. Each
// table row names two edits, and both are applied to fresh models, so a pair differs only by what
// its edits wrote. Owning pointers delete the models at the end of a test. Passive models borrow
// the routing and component halves of another model, so the owner must outlive them.
struct DeviceModelDeleter {
    void operator()(ndm_device* device) const { ndm_device_delete(device); }
};
using DeviceModel = std::unique_ptr<ndm_device, DeviceModelDeleter>;

// The check here is non-fatal because a fatal one needs a function returning void. After a failure
// the result may hold null, so callers assert on it before they use it.
DeviceModel makeModel()
{
    const nrm_device_config config = modeltest::smallConfig();
    nrm_struct_sizes sizes;
    ndm_device* made = nullptr;
    EXPECT_EQ(ZUP_ERR_SUCCESS, ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &made));
    return DeviceModel(made);
}

using Edit = void (*)(ndm_device*);

// The reference points into the component model and is good only while that model lives. Nothing
// checks for null, so a passive model made without components must not be passed.
ncm_clock& clockOf(ndm_device* d)
{
    return *ncm_device_get_clock(ndm_device_get_components(d));
}
ncm_formats& formatsOf(ndm_device* d)
{
    return *ncm_device_get_formats(ndm_device_get_components(d));
}

// Leaves one side as created. The table needs a real function here because the test calls both
// edits without a null check.
void nothing(ndm_device*) {}
// The value changes but its valid bit does not, so the comparison with an untouched model must
// still give 1.
void preferredOneUnmarked(ndm_device* d)
{
    clockOf(d).preferred = 1;
}
void preferredOneMarked(ndm_device* d)
{
    clockOf(d).preferred = 1;
    clockOf(d).valid |= NCM_CLOCK_VALID_PREFERRED;
}
// Sets only the valid bit and keeps the value as created, so against an untouched model the marks
// are the sole difference.
void preferredZeroMarked(ndm_device* d)
{
    clockOf(d).valid |= NCM_CLOCK_VALID_PREFERRED;
}
void sourceAesMarked(ndm_device* d)
{
    clockOf(d).source = NCM_CLOCK_SOURCE_AES;
    clockOf(d).valid |= NCM_CLOCK_VALID_SOURCE;
}
// Holds the same source as sourceAesMarked without the mark; that pair shows that differing marks
// alone make two clocks unequal.
void sourceAesUnmarked(ndm_device* d)
{
    clockOf(d).source = NCM_CLOCK_SOURCE_AES;
}
void sourceBncMarked(ndm_device* d)
{
    clockOf(d).source = NCM_CLOCK_SOURCE_BNC;
    clockOf(d).valid |= NCM_CLOCK_VALID_SOURCE;
}
void subdomainTwoMarked(ndm_device* d)
{
    clockOf(d).subdomain = 2;
    clockOf(d).valid |= NCM_CLOCK_VALID_SUBDOMAIN;
}
void subdomainThreeMarked(ndm_device* d)
{
    clockOf(d).subdomain = 3;
    clockOf(d).valid |= NCM_CLOCK_VALID_SUBDOMAIN;
}
void waiting96k(ndm_device* d) // mode 1: 96 kHz after the next reboot
{
    // The values are, in order, the mode, the number of rates, the rates, the current rate and the
    // new rate.
    formatsOf(d) = ncm_formats{1, 2, {48000, 96000}, 48000, 96000};
}
// A new rate of 0 means none is waiting, so the effective rate stays the current 96000.
void running96k(ndm_device* d)
{
    formatsOf(d) = ncm_formats{1, 2, {48000, 96000}, 96000, 0};
}
void running48k(ndm_device* d)
{
    formatsOf(d) = ncm_formats{1, 2, {48000, 96000}, 48000, 0};
}
void running96kMode2(ndm_device* d)
{
    formatsOf(d) = ncm_formats{2, 2, {48000, 96000}, 96000, 0};
}
// Differs from running96k only in the rate list and its count; mode and rates must stay the same
// for the row to prove that lists are ignored.
void running96kOtherList(ndm_device* d)
{
    formatsOf(d) = ncm_formats{1, 1, {44100}, 96000, 0};
}
void waiting96kMode2(ndm_device* d) // outside mode 1 the new rate is not in force
{
    formatsOf(d) = ncm_formats{2, 0, {}, 48000, 96000};
}
void running48kMode2(ndm_device* d)
{
    formatsOf(d) = ncm_formats{2, 0, {}, 48000, 0};
}
void renamed(ndm_device* d)
{
    std::strcpy(ndm_device_get_routing(d)->name, "dev2");
}

struct CompareCase {
    const char* name;
    Edit a;
    Edit b;
    // Nonzero compares the rate that will be in force after a reboot, 0 the rates as they stand.
    // For waiting96k (48000, then 96000) against running96k (96000), 1 gives equal and 0 gives
    // different.
    int effective;
    int equal;
};

void PrintTo(const CompareCase& row, std::ostream* out)
{
    *out << row.name;
}

// The result becomes part of the test's name, so each row needs a unique name of letters, digits
// or underscores.
std::string caseName(const testing::TestParamInfo<CompareCase>& info)
{
    return info.param.name;
}

class DeviceModelCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(DeviceModelCompare, GivesTheExpectedVerdictBothWays)
{
    const CompareCase& c = GetParam();
    DeviceModel a = makeModel();
    DeviceModel b = makeModel();
    ASSERT_TRUE(a && b);
    c.a(a.get());
    c.b(b.get());
    EXPECT_EQ(c.equal, ndm_device_equal_config(a.get(), b.get(), c.effective));
    // The swapped call catches a comparison that looks at the marks or the missing parts of its
    // first argument only.
    EXPECT_EQ(c.equal, ndm_device_equal_config(b.get(), a.get(), c.effective));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceModelCompare,
    testing::Values(
        CompareCase{"FreshModels", nothing, nothing, 0, 1},
        CompareCase{"UnmarkedPreferredIsNotCompared", preferredOneUnmarked, nothing, 0, 1},
        CompareCase{"MarkedPreferredDiffers", preferredOneMarked, preferredZeroMarked, 0, 0},
        CompareCase{"PreferredMarkedOnOneSideOnly", preferredZeroMarked, nothing, 0, 0},
        CompareCase{"SourceMarkedOnOneSideOnlyDiffersEvenWithEqualValues", sourceAesMarked, sourceAesUnmarked, 0, 0},
        CompareCase{"MarkedSourcesDiffer", sourceAesMarked, sourceBncMarked, 0, 0},
        CompareCase{"MarkedSourcesEqual", sourceAesMarked, sourceAesMarked, 0, 1},
        CompareCase{"MarkedSubdomainsDiffer", subdomainTwoMarked, subdomainThreeMarked, 0, 0},
        CompareCase{"RateWaitingForRebootEqualsThatRateRunningEffective", waiting96k, running96k, 1, 1},
        CompareCase{"RateWaitingForRebootDiffersFromThatRateRunning", waiting96k, running96k, 0, 0},
        CompareCase{"RateWaitingForRebootDiffersFromTheRateItReplacesEffective", waiting96k, running48k, 1, 0},
        CompareCase{"NewRateOutsideModeOneIsNotInForce", waiting96kMode2, running48kMode2, 1, 1},
        CompareCase{"ModesDiffer", running96k, running96kMode2, 1, 0},
        CompareCase{"RateListsAreNotCompared", running96k, running96kOtherList, 0, 1},
        CompareCase{"RoutingNamesDiffer", renamed, nothing, 1, 0}),
    caseName);

TEST(DeviceModelCompare, MissingModelsCompareAsAbsent)
{
    DeviceModel a = makeModel();
    ASSERT_TRUE(a);
    EXPECT_EQ(1, ndm_device_equal_config(nullptr, nullptr, 1));
    EXPECT_EQ(0, ndm_device_equal_config(a.get(), nullptr, 1));
    ndm_device* bare = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new_passive(nullptr, nullptr, &bare));
    // The owners are declared after the model whose components are borrowed, so they are destroyed
    // before it.
    DeviceModel bareModel(bare);
    ndm_device* componentsOnly = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new_passive(nullptr, ndm_device_get_components(a.get()), &componentsOnly));
    DeviceModel componentsOnlyModel(componentsOnly);
    // Two missing routing models and two missing component models count as equal, so a model with
    // neither half equals itself.
    EXPECT_EQ(1, ndm_device_equal_config(bare, bare, 0));
    EXPECT_EQ(0, ndm_device_equal_config(a.get(), componentsOnly, 0)); // one routing model missing
    // Neither side has a routing model, so the verdict rests on the components alone.
    EXPECT_EQ(0, ndm_device_equal_config(bare, componentsOnly, 0));    // one component model missing
    EXPECT_EQ(nullptr, ndm_device_get_name(bare));
}

TEST(DeviceModelReboot, OnlyANewRateWaitingInModeOne)
{
    DeviceModel d = makeModel();
    ASSERT_TRUE(d);
    EXPECT_EQ(0, ndm_device_needs_reboot(d.get()));
    waiting96k(d.get());
    EXPECT_EQ(1, ndm_device_needs_reboot(d.get()));
    formatsOf(d.get()).new_rate = 48000; // the same as the current one
    EXPECT_EQ(0, ndm_device_needs_reboot(d.get()));
    // The new rate 96000 again differs from the current 48000, but mode 2 keeps it from asking for
    // a reboot.
    waiting96kMode2(d.get());
    EXPECT_EQ(0, ndm_device_needs_reboot(d.get()));
}

// Null and unmatched names both give UNKNOWN, and UNKNOWN has no name in the other direction:
// callers must expect null before printing it.
TEST(ClockSourceNames, AreCaseSensitive)
{
    EXPECT_EQ(NCM_CLOCK_SOURCE_AES, ncm_clock_source_from_string("aes"));
    EXPECT_EQ(NCM_CLOCK_SOURCE_UNKNOWN, ncm_clock_source_from_string("AES"));
    EXPECT_EQ(NCM_CLOCK_SOURCE_INTERNAL, ncm_clock_source_from_string("internal"));
    EXPECT_EQ(NCM_CLOCK_SOURCE_UNKNOWN, ncm_clock_source_from_string(nullptr));
    EXPECT_STREQ("bnc", ncm_clock_source_to_string(NCM_CLOCK_SOURCE_BNC));
    EXPECT_EQ(nullptr, ncm_clock_source_to_string(NCM_CLOCK_SOURCE_UNKNOWN));
}

// Deleting a passive model leaves both models it referred to usable (the sanitizer run would
// report a double free or a use after free).
TEST(DeviceModelPassive, DeletingItLeavesBothModelsIntact)
{
    DeviceModel owner = makeModel();
    ASSERT_TRUE(owner);
    std::strcpy(ndm_device_get_routing(owner.get())->name, "dev1");
    sourceBncMarked(owner.get());
    ndm_device* passive = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new_passive(ndm_device_get_routing(owner.get()),
                                                      ndm_device_get_components(owner.get()), &passive));
    // Both sides refer to the same two halves, so this shows that the passive model really carries
    // both of them.
    EXPECT_EQ(1, ndm_device_equal_config(owner.get(), passive, 0));
    ndm_device_delete(passive);
    EXPECT_STREQ("dev1", ndm_device_get_name(owner.get()));
    EXPECT_EQ(NCM_CLOCK_SOURCE_BNC, clockOf(owner.get()).source);
    // Reading the channel count goes deeper into the routing model than its name does, so a freed
    // transmit part would show up too.
    EXPECT_EQ(4, nrm_tx_num_channels(nrm_device_get_tx(ndm_device_get_routing(owner.get()))));
}

TEST(DeviceModelNew, RoutingModelErrorsLeaveNothing)
{
    nrm_device_config config = modeltest::smallConfig();
    nrm_struct_sizes sizes;
    ndm_struct_sizes_init_defaults(&sizes);
    // One byte less than the default flow size is enough for the model to be refused with
    // INVALIDDATA. The output pointer stays null, so the test has nothing to delete.
    sizes.txflow -= 1;
    ndm_device* made = nullptr;
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, ndm_device_new(&config, &sizes, &made));
    EXPECT_EQ(nullptr, made);
}

} // namespace
