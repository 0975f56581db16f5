// The engine's device table.
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Exercises the table of device records directly, without an engine thread: lookup by name, state
// changes, the status report and the printed listing. Setup and cleanup surround each test because
// the table is shared by the whole process. Tests get a record with ready, change its fields
// through the pointer and then call the function under test, which reads the same record.
class NfaDeviceTest : public testing::Test {
protected:
    void SetUp() override { (void)nfa_device_system_setup(); }
    void TearDown() override { (void)nfa_device_system_clean(); }

    // A record that has all its information and is ready.
    static nfa_device_t* ready(const char* name)
    {
        EXPECT_EQ(nfa_device_create(name), 0u);
        nfa_device_t* record = nfa_device_get(name);
        // Version and interface data have been received and the manufacturer data is marked
        // unsupported, so every item is accounted for and the record counts as completed.
        record->received = NFA_DEVICE_CONMON_VERSION | NFA_DEVICE_CONMON_INTERFACE;
        record->unsupported = NFA_DEVICE_CONMON_MANUFACTURER;
        EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_READY), 0u);
        return record;
    }

    // Asks for the status by name: the name goes in through the same structure that brings back
    // the answer. The structure is zeroed first, so fields that a refused call leaves alone read
    // as 0.
    static tag_nfa_param_device_stat_t statOf(const char* name, u32* result)
    {
        tag_nfa_param_device_stat_t stat{};
        std::strncpy(stat.device_name, name, sizeof(stat.device_name));
        *result = nfa_device_get_stat(&stat);
        return stat;
    }
};

TEST_F(NfaDeviceTest, CreateFindDelete)
{
    EXPECT_EQ(nfa_device_create("dev-1"), 0u);
    EXPECT_EQ(nfa_device_create("dev-2"), 0u);
    ASSERT_NE(nfa_device_get("dev-2"), nullptr);
    EXPECT_EQ(nfa_device_get("dev-3"), nullptr);
    EXPECT_EQ(nfa_device_get(nullptr), nullptr);
    // An unknown name gives the plain value 13, while an empty name and null give errors with the
    // top bit set, 6 and 5.
    EXPECT_EQ(nfa_device_delete("dev-3"), 13u);
    EXPECT_EQ(nfa_device_delete(""), 0x80000006u);
    EXPECT_EQ(nfa_device_delete(nullptr), 0x80000005u);
    EXPECT_EQ(nfa_device_delete("dev-1"), 0u);
    EXPECT_EQ(nfa_device_count(), 1u);
    EXPECT_EQ(nfa_device_create(nullptr), 0x80000005u);
}

TEST_F(NfaDeviceTest, BadNamesAreRefusedButKept)
{
    // A name the SDK refuses (a '.') gives its error as reason 23 + 4 (INVALIDDATA).
    EXPECT_EQ(nfa_device_create("a.b"), KLIB_E_FAIL | (NFA_SDK_REASON_BASE + 4));
    // The refused name still takes up a record, so callers cannot infer an unchanged table from a
    // failed creation.
    EXPECT_EQ(nfa_device_count(), 1u);
}

TEST_F(NfaDeviceTest, NamesAgreeingInTheirFirst32CharactersAreOneRecord)
{
    std::string base(31, 'n');
    ASSERT_EQ(nfa_device_create(base.c_str()), 0u);
    // Adding an empty text makes a separate buffer, so the match must come from the characters and
    // not from the pointer.
    EXPECT_EQ(nfa_device_get((base + "").c_str()), nfa_device_at(0));
    // The lookup compares 32 characters: a longer text agreeing in them finds the same record.
    nfa_device_t* record = nfa_device_at(0);
    // Fills the whole field and leaves no terminator, so a lookup that ran on past the field would
    // go wrong here.
    std::memset(record->name, 'm', sizeof(record->name));
    std::string longer = std::string(32, 'm') + "xyz";
    EXPECT_EQ(nfa_device_get(longer.c_str()), record);
}

TEST_F(NfaDeviceTest, StatesClearTheirBits)
{
    nfa_device_t* record = ready("dev-1");
    record->query_retry_count = 3;
    EXPECT_EQ(nfa_device_is_completed(record), 1);
    // Going back to QUERYING drops the completed condition but keeps the retry count, here 3, so
    // repeated queries can add up. Only the failed state, further down, sets the count to 0.
    EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_QUERYING), 0u);
    EXPECT_EQ(nfa_device_is_completed(record), 0);
    EXPECT_EQ(record->query_retry_count, 3u);
    EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_QUERY_FAILED), 0u);
    EXPECT_EQ(record->query_retry_count, 0u);
    // State 7 is out of range, as is request slot 2 below, where slot 1 is still accepted.
    EXPECT_EQ(nfa_device_set_state(record, 7), 0x80000006u);
    EXPECT_EQ(nfa_device_set_state(nullptr, 1), 0x80000005u);
    EXPECT_EQ(nfa_device_set_request_id(record, 0x1234, 1), 0u);
    EXPECT_EQ(record->request_ids[1], 0x1234);
    EXPECT_EQ(nfa_device_set_request_id(record, 1, 2), 0x80000006u);
    EXPECT_EQ(nfa_device_is_completed(nullptr), 0);
}

// nfa_device_is_upgrading takes no record and answers for the whole table, so one record in either
// state is enough.
TEST_F(NfaDeviceTest, UpgradingMeansFlashSentOrUpgrading)
{
    nfa_device_t* record = ready("dev-1");
    EXPECT_EQ(nfa_device_is_upgrading(), 0);
    EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_UPGRADING), 0u);
    EXPECT_EQ(nfa_device_is_upgrading(), 1);
    EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_FLASH_SENT), 0u);
    EXPECT_EQ(nfa_device_is_upgrading(), 1);
}

// A record's interface data and the report expected from it. Speeds are reported as codes: 0 for
// 0, 1 for 10, 2 for 100, 3 for 1000, and 255 for any other speed or for a second link that is not
// reported.
struct StatCase {
    const char* name;
    u16 interfaceCount;
    u16 interfaceFlags;
    s32 speed0;
    s32 speed1;
    u8 redundancy;
    u8 primary;
    u8 secondary;
};

void PrintTo(const StatCase& row, std::ostream* out)
{
    *out << row.name;
}

class NfaDeviceStatTest : public NfaDeviceTest, public testing::WithParamInterface<StatCase> {};

TEST_P(NfaDeviceStatTest, ReportsLinkSpeedsAndRedundancy)
{
    const StatCase& c = GetParam();
    nfa_device_t* record = ready("dev-1");
    record->interface_count = c.interfaceCount;
    record->interface_flags = c.interfaceFlags;
    record->interfaces[0].link_speed = c.speed0;
    record->interfaces[1].link_speed = c.speed1;
    const u8 mac[6] = {0, 0x1d, 0xc1, 1, 2, 3};
    std::memcpy(record->interfaces[0].mac, mac, 6);
    const u8 address[4] = {192, 168, 0, 7};
    std::memcpy(record->interfaces[0].address, address, 4);
    u32 result = 1;
    tag_nfa_param_device_stat_t stat = statOf("dev-1", &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(std::memcmp(stat.mac, mac, 6), 0);
    EXPECT_EQ(std::memcmp(stat.ip_address, address, 4), 0);
    EXPECT_EQ(stat.redundancy, c.redundancy);
    EXPECT_EQ(stat.primary_link_speed, c.primary);
    EXPECT_EQ(stat.secondary_link_speed, c.secondary);
}

// The second link is reported only with both the redundancy flag and two interfaces.
// RedundantButOneInterface therefore gives redundancy 1 but secondary 255, and
// TwoWithoutRedundancy ignores the 1000 of its second interface.
INSTANTIATE_TEST_SUITE_P(Table, NfaDeviceStatTest,
                         testing::Values(StatCase{"OneLink", 1, 0, 1000, 0, 0, 3, 255},
                                         StatCase{"RedundantButOneInterface", 1, 1, 100, 100, 1, 2, 255},
                                         StatCase{"Redundant", 2, 1, 1000, 10, 1, 3, 1},
                                         StatCase{"TwoWithoutRedundancy", 2, 0, 0, 1000, 0, 0, 255},
                                         StatCase{"OddSpeed", 1, 0, 2500, 0, 0, 255, 255}),
                         [](const testing::TestParamInfo<StatCase>& param) { return param.param.name; });

// Each refusal has its own code: 0x8000000D for an unknown name, 0x80000004 for a record not yet
// ready and 0x80000008 for one being upgraded.
TEST_F(NfaDeviceTest, StatRefusesWhatIsNotReady)
{
    u32 result = 0;
    (void)statOf("nobody", &result);
    EXPECT_EQ(result, 0x8000000Du);
    ASSERT_EQ(nfa_device_create("dev-1"), 0u);
    (void)statOf("dev-1", &result);
    EXPECT_EQ(result, 0x80000004u);
    nfa_device_t* record = ready("dev-2");
    EXPECT_EQ(nfa_device_set_state(record, NFA_DEVICE_STATE_UPGRADING), 0u);
    (void)statOf("dev-2", &result);
    EXPECT_EQ(result, 0x80000008u);
    EXPECT_EQ(nfa_device_get_stat(nullptr), 0x80000005u);
}

TEST_F(NfaDeviceTest, PrintsListAndReport)
{
    nfa_device_t* record = ready("dev-1");
    // Two bits, 0x2000 and 0x0002, which the report must print as two separate lines.
    record->capability_flags = 0x2002;
    record->status = 1;
    record->interface_count = 1;
    record->interface_flags = 1;
    // All eight bytes are copied, and the report shows them both in hex, with the two trailing
    // zeros, and as text.
    std::memcpy(record->manf_id, "Velkor\0\0", 8);
    // Read as one byte, one byte and 16 bits, which gives 1.2.3.
    record->model_version = 0x01020003;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_device_print_list(stdout), 0u);
    EXPECT_EQ(nfa_device_print_info(stdout, 0), 0u);
    // An index without a record returns 0 as well; only the printed "invalid index" tells the
    // difference.
    EXPECT_EQ(nfa_device_print_info(stdout, 5), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    // A search from the end limited to position 0 finds the text only at the very start, so this
    // checks a prefix.
    EXPECT_EQ(out.rfind("00 : dev-1\nDevice 00\n- Name          : dev-1\n", 0), 0u);
    EXPECT_NE(out.find("                : 0x00000002 CAN_SYS_RESET\n"), std::string::npos);
    EXPECT_NE(out.find("                : 0x00002000 HAS_SWITCH_REDUNDANCY\n"), std::string::npos);
    EXPECT_NE(out.find("                : 0x0001 CAPABILITY_PARTITION_ERROR,\n"), std::string::npos);
    EXPECT_NE(out.find("  - manf id     : 0x56656C6B6F720000 \"Velkor\"\n"), std::string::npos);
    EXPECT_NE(out.find("  - model ver   : 0x01020003         (1.2.3)\n"), std::string::npos);
    EXPECT_NE(out.find("  - SWITCH_REDUNDANCY         : ON\n"), std::string::npos);
    EXPECT_NE(out.find("                : 0x0004 CONMON_MANUFACTURER\n"), std::string::npos);
    EXPECT_NE(out.find("invalid index\n"), std::string::npos);
    EXPECT_EQ(nfa_device_print_info(nullptr, 0), 0x8FFFu);
}

} // namespace
