// The safe-mode set as the browse enters devices: versions 0 and 2 are counted as types 1 and 2,
// others kept but counted nowhere; a device that goes lowers its count and leaves no gap; a 513th
// device is neither kept nor counted.
#include "FrameBrowse/browse_find.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One call into the browse code. A removal is matched by name alone, so the version of a step such
// as {false, "b", 0} is filler and is not passed on.
struct Step {
    bool added;
    std::string name;
    uint16_t version;
};

struct SetCase {
    const char* name;
    std::vector<Step> steps;
    uint16_t type1;
    uint16_t type2;
    std::vector<std::string> names; // the set afterwards, in order
};

void PrintTo(const SetCase& setCase, std::ostream* out)
{
    *out << setCase.name;
}

// GoogleTest builds a new fixture object for each case, so counts and set start fresh. The browse
// functions take no records as arguments and work on those last given to browse_use_records, so
// TearDown must withdraw the pointers before the members they point at are destroyed.
class BrowseSet : public testing::TestWithParam<SetCase> {
protected:
    void SetUp() override { browse_use_records(&type1_, &type2_, set_.get()); }
    void TearDown() override { browse_use_records(nullptr, nullptr, nullptr); }

    uint16_t type1_ = 0;
    uint16_t type2_ = 0;
    std::unique_ptr<safe_mode_handler_set_s> set_ = std::make_unique<safe_mode_handler_set_s>();
};

TEST_P(BrowseSet, CountsAndKeepsDevices)
{
    for (const Step& step : GetParam().steps) {
        if (step.added)
            browse_device_added(step.name.c_str(), nullptr, step.version);
        else
            browse_device_removed(step.name.c_str());
    }
    // In the case that removes "b", the three additions bring the counts to 2 and 1; the removal
    // then lowers type 2 to 0 and leaves type 1 at 2.
    EXPECT_EQ(type1_, GetParam().type1);
    EXPECT_EQ(type2_, GetParam().type2);
    // Stops here on a mismatch, because the loop below indexes the handlers by the expected length
    // and would otherwise compare slots that were not filled.
    ASSERT_EQ(set_->count, GetParam().names.size());
    for (size_t i = 0; i < GetParam().names.size(); ++i)
        EXPECT_EQ(set_->handlers[i].name, GetParam().names[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowseSet,
    testing::Values(SetCase{"NoSafeKeyIsType1", {{true, "dev1", 0}}, 1, 0, {"dev1"}},
                    SetCase{"SafeTwoIsType2", {{true, "dev1", 2}}, 0, 1, {"dev1"}},
                    SetCase{"SafeOneIsKeptButNotCounted", {{true, "dev1", 1}}, 0, 0, {"dev1"}},
                    SetCase{"BothTypes", {{true, "a", 0}, {true, "b", 2}}, 1, 1, {"a", "b"}},
                    SetCase{"RemovedDeviceLowersItsCountAndLeavesNoGap",
                            {{true, "a", 0}, {true, "b", 2}, {true, "c", 0}, {false, "b", 0}},
                            2,
                            0,
                            {"a", "c"}},
                    SetCase{"UnknownNameRemovesNothing", {{true, "a", 2}, {false, "x", 0}}, 0, 1, {"a"}},
                    SetCase{"RemovedFirstOfTwo", {{true, "a", 0}, {true, "b", 0}, {false, "a", 0}}, 1, 0, {"b"}}),
    [](const testing::TestParamInfo<SetCase>& caseInfo) { return caseInfo.param.name; });

TEST(BrowseSetLimit, The513thDeviceIsNeitherKeptNorCounted)
{
    uint16_t type1 = 0;
    uint16_t type2 = 0;
    auto set = std::make_unique<safe_mode_handler_set_s>();
    browse_use_records(&type1, &type2, set.get());
    // Each name is distinct, dev0 to dev511, and each version is 0, so type1 must end equal to the
    // number of slots.
    for (int i = 0; i < RFL_SAFE_MODE_MAX_HANDLERS; ++i)
        browse_device_added(("dev" + std::to_string(i)).c_str(), "router", 0);
    EXPECT_EQ(type1, RFL_SAFE_MODE_MAX_HANDLERS);
    // Version 2 differs from the devices that filled the set, so a device refused a slot but
    // counted all the same would show in type2.
    browse_device_added("one-too-many", "router", 2);
    EXPECT_EQ(set->count, static_cast<uint32_t>(RFL_SAFE_MODE_MAX_HANDLERS));
    EXPECT_EQ(type1, RFL_SAFE_MODE_MAX_HANDLERS);
    EXPECT_EQ(type2, 0);
    EXPECT_EQ(find_safe_mode_handler_by_name("one-too-many"), -1);
    // Its going changes nothing either.
    browse_device_removed("one-too-many");
    // Removing a name that was refused must not take a kept device out or lower a count on its
    // behalf.
    EXPECT_EQ(set->count, static_cast<uint32_t>(RFL_SAFE_MODE_MAX_HANDLERS));
    EXPECT_EQ(type1, RFL_SAFE_MODE_MAX_HANDLERS);
    // There is no fixture here to withdraw the pointers, and they lead to locals of this test. The
    // checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
    browse_use_records(nullptr, nullptr, nullptr);
}

} // namespace
