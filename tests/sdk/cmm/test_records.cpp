// The conmon manager's records: accessors, configuration checks, texts and log dumps.
#include "LogCapture.h"
#include "CmmSamples.h"

#include <gtest/gtest.h>

namespace {

using cmmsamples::interface;
using cmmsamples::options;

cmm_info infoAccepting(uint16_t networks)
{
    cmm_info info{};
    info.version = {1, 2, 3};
    info.max_orvik_networks = networks;
    return info;
}

// One row of the validation table. Both interfaces are put into the config whatever the count, so
// a row can place one in a slot that the count leaves out.
struct ValidateCase {
    const char* name;
    cmm_interface first;
    cmm_interface second;
    uint16_t count;
    uint16_t networks;
    int valid;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as ValidateCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ValidateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CmmConfigValidate : public testing::TestWithParam<ValidateCase> {};

TEST_P(CmmConfigValidate, AnswersWhetherTheServiceCanTakeIt)
{
    const ValidateCase& c = GetParam();
    const cmm_options offered = options(3);
    const cmm_info info = infoAccepting(c.networks);
    cmm_config config{};
    config.count = c.count;
    config.interfaces[0] = c.first;
    config.interfaces[1] = c.second;
    EXPECT_EQ(cmm_config_validate(&config, &info, &offered), c.valid);
}

// A and B have the names and addresses of the first two sample options; Stranger is not among the
// options that these tests offer.
const cmm_interface A = interface(L"eth0", 1);
const cmm_interface B = interface(L"eth1", 2);
const cmm_interface Stranger = interface(L"wlan9", 9);

// The count decides which slots matter. PrimaryOnly passes with one network although B fills the
// second slot, as a count of 1 leaves B out. OnlyAStranger fails for the same reason: B is on
// offer but not counted, so no counted interface is an option. The rows' names become test names,
// so they may hold letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, CmmConfigValidate,
    testing::Values(ValidateCase{"TheSameInterfaceTwice", A, A, 2, 2, 0},
                    ValidateCase{"PrimaryAndUnconfiguredSecondary", A, k_cmm_interface_zero, 2, 2, 1},
                    ValidateCase{"NothingConfigured", k_cmm_interface_zero, k_cmm_interface_zero, 2, 2, 0},
                    ValidateCase{"TwoWhenTheServiceTakesOne", A, B, 2, 1, 0}, ValidateCase{"TwoOptions", A, B, 2, 2, 1},
                    ValidateCase{"PrimaryOnly", A, B, 1, 1, 1},
                    // One interface among the options is enough, as the service decides the rest.
                    ValidateCase{"OneOptionAndOneStranger", Stranger, B, 2, 2, 1},
                    ValidateCase{"OnlyAStranger", Stranger, B, 1, 2, 0}),
    [](const testing::TestParamInfo<ValidateCase>& row) { return row.param.name; });

TEST(CmmConfig, NullArgumentsAndNullInfo)
{
    cmm_config config{};
    // A alone is on offer and would pass with an info that accepts one network, so the 0 in the
    // second check comes from the missing info.
    config.count = 1;
    config.interfaces[0] = A;
    const cmm_options offered = options(1);
    EXPECT_EQ(cmm_config_validate(nullptr, nullptr, &offered), 0);
    EXPECT_EQ(cmm_config_validate(&config, nullptr, &offered), 0) << "a missing info accepts no interface";
    EXPECT_EQ(cmm_config_validate(&config, nullptr, nullptr), 0);
}

TEST(CmmConfig, AddTakesACopyOfTheOptionAndRefusesWhatItCannot)
{
    const cmm_options offered = options(2);
    cmm_config* config = cmm_config_new();
    ASSERT_NE(config, nullptr);
    // An address that is not on offer gives INVALIDDATA and leaves the count at 0. A full config
    // gives INVALIDPARAMETER, so the two refusals can be told apart.
    EXPECT_EQ(cmm_config_add_interface(config, &offered, Stranger.mac_address), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(cmm_config_num_interfaces(config), 0);
    EXPECT_EQ(cmm_config_add_interface(config, &offered, B.mac_address), 0);
    // The null interface takes up the second slot like a real one. That is why both calls below
    // are refused, even the one for A, which is on offer.
    EXPECT_EQ(cmm_config_add_null_interface(config), 0);
    EXPECT_EQ(cmm_config_add_null_interface(config), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(cmm_config_add_interface(config, &offered, A.mac_address), ZUP_ERR_INVALIDPARAMETER);
    // The address was all that was passed in, so the matching name must have come from the
    // options.
    EXPECT_TRUE(cmm_interface_equals(cmm_config_interface_at_index(config, 0), &B));
    EXPECT_FALSE(cmm_interface_is_configured(cmm_config_interface_at_index(config, 1)));
    EXPECT_EQ(cmm_config_interface_at_index(config, 2), nullptr);
    // Both calls give the same pointer into the config, not a copy, so it must not be used after
    // the delete below.
    EXPECT_EQ(cmm_config_interface_with_mac_address(config, B.mac_address), cmm_config_interface_at_index(config, 0));
    cmm_config_delete(config);
    cmm_config_delete(nullptr);
}

TEST(CmmConfig, EqualsComparesBothSlotsWhateverTheCount)
{
    cmm_config a{};
    cmm_config b{};
    a.count = 1;
    a.interfaces[0] = A;
    b = a;
    EXPECT_TRUE(cmm_config_equals(&a, &b));
    cmm_config_reset(&a);
    cmm_config_reset(&b);
    // Both counts are 0 here, so the difference lies in a slot that is not counted. Code that
    // compares configs this way has to clear their unused slots first.
    b.interfaces[0] = B;
    EXPECT_FALSE(cmm_config_equals(&a, &b)) << "stale slots of count 0 still compare";
    EXPECT_TRUE(cmm_config_equals(nullptr, nullptr));
    EXPECT_FALSE(cmm_config_equals(&a, nullptr));
}

TEST(CmmOptions, LookUpByNameAndMac)
{
    const cmm_options offered = options(3);
    // The lookups return pointers into the options record itself, which therefore has to outlive
    // them. Index 3 is one past the last of the three interfaces and gives null.
    EXPECT_EQ(cmm_options_interface_with_name(&offered, L"eth2"), &offered.interfaces[2]);
    EXPECT_EQ(cmm_options_interface_with_name(&offered, L"eth3"), nullptr);
    EXPECT_EQ(cmm_options_interface_with_mac_address(&offered, B.mac_address), &offered.interfaces[1]);
    EXPECT_EQ(cmm_options_interface_at_index(&offered, 3), nullptr);
    EXPECT_EQ(cmm_options_update_interfaces(nullptr, 0), ZUP_ERR_INVALIDPARAMETER);
}

TEST(CmmState, PendingConfigOnlyWhileChangingAndCurrentOnlyOnceKnown)
{
    cmm_state state{};
    // The zeroed state has status 0, Unknown, and there the current config is withheld.
    EXPECT_EQ(cmm_state_get_current_config(&state), nullptr);
    state.system_status = CMM_SYSTEM_STATUS_READY;
    EXPECT_EQ(cmm_state_get_current_config(&state), &state.current_config);
    EXPECT_EQ(cmm_state_get_pending_config(&state), nullptr);
    state.system_status = CMM_SYSTEM_STATUS_CHANGING;
    // The status decides this and not the content: the pending config still has a count of 0, yet
    // its address is returned.
    EXPECT_EQ(cmm_state_get_pending_config(&state), &state.pending_config);
    EXPECT_EQ(cmm_state_process_at_index(&state, 0), nullptr);
    EXPECT_EQ(cmm_state_num_processes(nullptr), 0);
}

TEST(CmmRecords, EqualityOfInterfacesAndProcesses)
{
    EXPECT_TRUE(cmm_interface_equals(nullptr, nullptr));
    EXPECT_FALSE(cmm_interface_equals(&A, nullptr));
    EXPECT_FALSE(cmm_interface_equals(&A, &B));
    cmm_interface renamed = A;
    // The address stays the same and the name differs in case alone, so names are compared
    // case-sensitively and a matching address is not enough.
    renamed.name[0] = L'E';
    EXPECT_FALSE(cmm_interface_equals(&A, &renamed));
    // A null interface answers true, so this call cannot serve as a null check.
    EXPECT_TRUE(cmm_interface_is_configured(nullptr));
    const cmm_process p = cmmsamples::process("app", 10, 0);
    cmm_process q = p;
    EXPECT_TRUE(cmm_process_equals(&p, &q));
    q.locking_configuration = 1;
    EXPECT_FALSE(cmm_process_equals(&p, &q));
    EXPECT_EQ(cmm_process_get_id(nullptr), 0u);
}

TEST(CmmRecords, Texts)
{
    // The index is the status value. 5 lies past the last named status and gets the fallback text.
    const char* const expected[] = {"Unknown", "Ready", "Changing", "Invalid Config", "Options Changed", "???"};
    for (uint16_t status = 0; status < 6; ++status)
        EXPECT_STREQ(cmm_system_status_to_string(status), expected[status]);
    EXPECT_STREQ(cmmp_status_to_string(0x0100), "Invalid API");
    EXPECT_STREQ(cmmp_status_to_string(0x0101), "Invalid Data");
    EXPECT_STREQ(cmmp_status_to_string(0x0102), "Invalid State");
    EXPECT_STREQ(cmmp_status_to_string(0x0103), "System error");
    EXPECT_STREQ(cmmp_status_to_string(0x0082), "Too many clients");
    // Two statuses share INVALIDDATA, so the status cannot be recovered from the error; the texts
    // above still tell them apart.
    EXPECT_EQ(cmmp_status_to_error(0x0100), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(cmmp_status_to_error(0x0101), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(cmmp_status_to_error(0x0102), ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(cmmp_status_to_error(0x0103), ZUP_ERR_SYSTEM);
    EXPECT_EQ(cmmp_status_to_error(0x0082), ZUP_ERR_NOBUFS);
    EXPECT_EQ(cmmp_status_to_error(0x0001), 0);
    // The index is the interface's slot in a config, with the primary first.
    EXPECT_STREQ(CMM_INTERFACE_NAMES[0], "Primary");
    EXPECT_STREQ(CMM_INTERFACE_NAMES[1], "Secondary");
}

TEST(CmmLog, StateDumpNestsItsConfigsAndListsProcesses)
{
    LogCapture capture;
    cmm_state state{};
    state.system_status = CMM_SYSTEM_STATUS_CHANGING;
    std::strcpy(state.orvik_device_name, "stagebox");
    state.current_config.count = 1;
    state.current_config.interfaces[0] = A;
    state.pending_config.count = 1;
    // A name with a character outside ASCII is logged as four hex digits per character, for the
    // whole name: the plain t and h also appear as 0074 and 0068.
    state.pending_config.interfaces[0] = interface(L"\u00e9th", 7);
    state.num_processes = 1;
    state.processes[0] = cmmsamples::process("conmon_cmm", 42, 1);
    cmm_log_state(capture.log(), ZUP_LOGLEVEL_DEBUG, &state, "> ");
    // The prefix opens each line, and nested lines add two spaces after it. A process line gives
    // index, name, id and the locking flag, so the 1 set above prints as true. The text is
    // compared exactly, so a changed order or space fails here.
    EXPECT_EQ(capture.text(), "> System status: Changing\n"
                              "> Device Name: stagebox\n"
                              "> Current config:\n"
                              ">   Interface 0: eth0 (02:00:5e:10:00:01)\n"
                              "> Pending config:\n"
                              ">   Interface 0: 00e9 0074 0068 (02:00:5e:10:00:07)\n"
                              "> Processes:\n"
                              ">   0: conmon_cmm 42 true\n");
}

TEST(CmmLog, SystemConfigDump)
{
    LogCapture capture;
    cmm_config config{};
    config.count = 1;
    config.interfaces[0] = B;
    const cmm_system_config system{CMM_SYSTEM_CONFIG_VALID_CONFIG | CMM_SYSTEM_CONFIG_VALID_LOCK, &config, 0};
    // A null prefix prints as nothing. The lock bit is set with the value 0, which is a known lock
    // state and is logged as false.
    cmm_log_system_config(capture.log(), ZUP_LOGLEVEL_DEBUG, &system, nullptr);
    EXPECT_EQ(capture.text(), "Config:\n  Interface 0: eth1 (02:00:5e:10:00:02)\nLock: false\n");
}

} // namespace
