// Matching generator files against devices: models listed, names taken from "cap1" and "capu"
// parts, criteria words; configuration parts whose sections leave them give no names.
#include "OvkSamples.h"

#include "ovkfile/ovk_file.h"

#include <cstring>
#include <memory>

using namespace ovktest;

namespace {

const uint8_t kModel[8] = {'H', 'A', 'L', 'V', '-', 'M', '1', 0};
const uint8_t kOtherModel[8] = {'H', 'A', 'L', 'V', '-', 'M', '2', 0};
const uint8_t kMfgc[8] = {'V', 'E', 'L', 'K', 'O', 'R', '0', '1'};

// Owns the model list inside result and frees it when it goes out of scope. A copy would free the
// same list twice, so it is passed by pointer.
struct Matched {
    zup_error_t status = ZUP_ERR_SUCCESS;
    ovk_match_result result{};
    std::vector<std::pair<std::string, std::string>> models; // id text, name

    ~Matched() { ovk_match_result_free_models(&result); }
};

std::string idText(const uint8_t* id)
{
    // An id of full length has no terminator, so the scan stops at the first zero byte or after 8
    // bytes.
    return std::string(reinterpret_cast<const char*>(id), strnlen(reinterpret_cast<const char*>(id), 8));
}

// Returns void because the ASSERT macros leave the function with a plain return; everything found
// goes into out.
void match(const std::string& name, const ovk_match_filter* filter, Matched* out)
{
    ovk_file* file = nullptr;
    ASSERT_EQ(ovk_new(&file), ZUP_ERR_SUCCESS);
    ASSERT_EQ(ovk_load(file, Samples::get().path(name).c_str()), ZUP_ERR_SUCCESS) << name;
    out->status = ovk_match(file, filter, &out->result);
    for (const ovk_match_model* model = out->result.models; model; model = model->next)
        out->models.emplace_back(idText(model->model_id), model->model_name);
    // The file is freed before the caller looks at result, so names and ids in the result must not
    // point into it.
    ovk_free(file);
}

ovk_match_filter modelFilter(const uint8_t* model)
{
    // Starts from zero so that a test can add criteria by setting further flags and their fields.
    ovk_match_filter filter{};
    filter.flags = OVK_MATCH_MODEL_ID;
    std::memcpy(filter.model_id, model, 8);
    return filter;
}

} // namespace

TEST(OvkMatch, NoFilterListsEveryModelWithNamesFromTheConfigurationParts)
{
    Matched m;
    match("v3_sound.ovk", nullptr, &m);
    ASSERT_EQ(m.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(m.models.size(), 2u);
    EXPECT_EQ(m.models[0], std::make_pair(std::string("HALV-M1"), std::string("Halvard Module One")));
    // The wildcard model is listed as well, with an empty id text and no name.
    EXPECT_EQ(m.models[1], std::make_pair(std::string(), std::string()));
    // "cap1" names the manufacturer, then "capu" (a later part) names it again.
    EXPECT_STREQ(m.result.mfgc_name, "Velkor Chips");
    EXPECT_EQ(std::memcmp(m.result.mfgc_id, kMfgc, 8), 0);
    EXPECT_EQ(m.result.device_code, 11u);
    // The three words answer different questions: present tells what the file offers, even without
    // a filter, while matched and unmatched stay 0 because nothing was asked for.
    EXPECT_EQ(m.result.present, 0x7u);
    EXPECT_EQ(m.result.matched, 0u);
    EXPECT_EQ(m.result.unmatched, 0u);
}

TEST(OvkMatch, WantedModelPassesOverTheWildcardOfASeveralModelFile)
{
    Matched m;
    // Three criteria are set in all, so a full match gives three bits, 0x7. The file also lists a
    // wildcard that would accept this model, but the list must hold the exact entry alone.
    ovk_match_filter filter = modelFilter(kModel);
    filter.flags |= OVK_MATCH_DEVICE_CODE | OVK_MATCH_MFGC_ID;
    filter.device_code = 11;
    std::memcpy(filter.mfgc_id, kMfgc, 8);
    match("v3_sound.ovk", &filter, &m);
    ASSERT_EQ(m.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(m.models.size(), 1u);
    EXPECT_EQ(m.models[0].first, "HALV-M1");
    EXPECT_EQ(m.result.matched, 0x7u);
    EXPECT_EQ(m.result.unmatched, 0u);

    Matched two;
    match("v3_two_models.ovk", &filter, &two);
    ASSERT_EQ(two.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(two.models.size(), 1u);
    EXPECT_EQ(two.models[0].first, "HALV-M1");
}

TEST(OvkMatch, DeviceCodeOrManufacturerThatDiffersOrNoModelIsInvalidData)
{
    ovk_match_filter code{};
    code.flags = OVK_MATCH_DEVICE_CODE;
    // The file is for device code 11, so 3 rules it out. The flags decide which fields count; no
    // model or manufacturer is compared here.
    code.device_code = 3;
    Matched a;
    match("v3_sound.ovk", &code, &a);
    EXPECT_EQ(a.status, ZUP_ERR_INVALIDDATA);

    ovk_match_filter maker{};
    maker.flags = OVK_MATCH_MFGC_ID;
    std::memcpy(maker.mfgc_id, "OTHERMFG", 8);
    Matched b;
    match("v3_sound.ovk", &maker, &b);
    EXPECT_EQ(b.status, ZUP_ERR_INVALIDDATA);

    maker.flags = OVK_MATCH_MFGC_ID;
    // With the flag still set, eight zero bytes are accepted by a file whose manufacturer id is
    // VELKOR01, so they act as any manufacturer.
    std::memset(maker.mfgc_id, 0, 8);
    Matched c;
    match("v3_sound.ovk", &maker, &c);
    EXPECT_EQ(c.status, ZUP_ERR_SUCCESS);

    Matched d;
    // Leaving out the filter does not ensure success: a version 3 file must have at least one
    // model to match.
    match("v3_no_models.ovk", nullptr, &d);
    EXPECT_EQ(d.status, ZUP_ERR_INVALIDDATA);
}

TEST(OvkMatch, ChipConfigurationNamesItsModel)
{
    Matched m;
    match("v3_capu_sound.ovk", nullptr, &m);
    ASSERT_EQ(m.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(m.models.size(), 2u);
    // The configuration names just the model whose id it carries, so the other entry keeps an
    // empty name.
    EXPECT_EQ(m.models[0].second, "");
    EXPECT_EQ(m.models[1], std::make_pair(std::string("HALV-M2"), std::string("Halvard Module Two")));
    EXPECT_STREQ(m.result.mfgc_name, "Velkor Chips");
}

class OvkMatchNoNames : public testing::TestWithParam<std::string> {};

// Names are an extra: if the configuration part cannot be used, the match still succeeds and lists
// the model, and the names stay empty strings and not null.
TEST_P(OvkMatchNoNames, ConfigurationPartWhoseSectionsLeaveItGivesNoNames)
{
    Matched m;
    match(GetParam(), nullptr, &m);
    ASSERT_EQ(m.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(m.models.size(), 1u);
    EXPECT_EQ(m.models[0].second, "");
    EXPECT_STREQ(m.result.mfgc_name, "");
}

INSTANTIATE_TEST_SUITE_P(Files, OvkMatchNoNames,
                         testing::Values("v3_capu_short.ovk", "v3_capu_app_out.ovk", "v3_capu_manf_out.ovk",
                                         "v3_capu_bad_crc.ovk", "v3_cap1_manf_out.ovk"),
                         [](const testing::TestParamInfo<std::string>& paramInfo) {
                             // Drops "v3_" and ".ovk", 7 characters together: "v3_capu_short.ovk"
                             // has 17, so 10 remain, "capu_short".
                             std::string name = paramInfo.param.substr(3, paramInfo.param.size() - 7);
                             return name;
                         });

TEST(OvkMatch, VersionTwoTakesModelAndManufacturerFromItsConfigurationPart)
{
    Matched m;
    // Asks for HALV-M2 although the file's configuration part says HALV-M1. In version 2 this does
    // not fail the match: the file's own model is listed and the difference shows up in unmatched,
    // so callers must look at that word besides the status.
    const ovk_match_filter filter = modelFilter(kOtherModel);
    match("v2_sound.ovk", &filter, &m);
    ASSERT_EQ(m.status, ZUP_ERR_SUCCESS);
    ASSERT_EQ(m.models.size(), 1u);
    EXPECT_EQ(m.models[0], std::make_pair(std::string("HALV-M1"), std::string("Halvard Module One")));
    EXPECT_STREQ(m.result.mfgc_name, "Velkor Audio");
    EXPECT_EQ(std::memcmp(m.result.mfgc_id, kMfgc, 8), 0);
    EXPECT_EQ(m.result.present, 0x7u);
    // The part's model is not the one wanted.
    EXPECT_EQ(m.result.unmatched, 0x4u);

    Matched bare;
    // With no configuration part there is no model to report, yet the status is success, unlike a
    // version 3 file without models. An empty list therefore has to be expected.
    match("v2_no_cap1.ovk", nullptr, &bare);
    EXPECT_EQ(bare.status, ZUP_ERR_SUCCESS);
    EXPECT_TRUE(bare.models.empty());
}
