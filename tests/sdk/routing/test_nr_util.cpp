// Routing results, status mapping, names and format conversions.
#include "PacketBuffer.h"
#include "routing/src/nr_util.h"

#include <gtest/gtest.h>

// One wire status and the result it has to become.
struct StatusCase {
    uint16_t status;
    zup_error_t result;
};

// GoogleTest finds PrintTo through the type's namespace and uses it in failure output instead of
// dumping bytes. The number comes out in decimal, so 0x0102 reads as 258.
void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << "status " << row.status;
}

class NrStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(NrStatus, MapsOntoSdkCodesAndRoutingResults)
{
    EXPECT_EQ(ngcp_status_to_zup_error(GetParam().status), GetParam().result);
}

// Several statuses share a result, so the mapping cannot be turned round: 0x0022 and 0x0111 both
// become ZUP_ERR_MSGSIZE. Success covers 0x0000 and 0x0001 and also 0x8001 and 0x8003, so testing
// for 1 alone would not do. 0x0103 becomes 0x152, a routing result and not an SDK code.
INSTANTIATE_TEST_SUITE_P(Statuses, NrStatus,
                         ::testing::Values(StatusCase{0x0001, ZUP_ERR_SUCCESS},
                                           StatusCase{0x0102, ZUP_ERR_INVALIDPARAMETER}, StatusCase{0x0103, 0x152},
                                           StatusCase{0x0104, ZUP_ERR_INVALIDDATA}, StatusCase{0x8001, ZUP_ERR_SUCCESS},
                                           StatusCase{0x8003, ZUP_ERR_SUCCESS}, StatusCase{0x0000, ZUP_ERR_SUCCESS},
                                           StatusCase{0x0012, ZUP_ERR_VERSION}, StatusCase{0x0022, ZUP_ERR_MSGSIZE},
                                           StatusCase{0x0035, ZUP_ERR_NOTSUPPORTED},
                                           StatusCase{0x00F3, ZUP_ERR_INVALIDSTATE},
                                           StatusCase{0x0111, ZUP_ERR_MSGSIZE}, StatusCase{0x0200, ZUP_ERR_FAULT},
                                           StatusCase{0x0601, ZUP_ERR_FAULT}));

TEST(NrErrorMessage, RoutingTextsThenSdkTexts)
{
    char text[ZUP_ERROR_MESSAGE_SIZE];
    EXPECT_STREQ(nr_error_message(0x101, text), "no more handles");
    EXPECT_STREQ(nr_error_message(0x153, text), "label error: the label doesn't exist");
    char sdk[ZUP_ERROR_MESSAGE_SIZE];
    // The SDK text goes into a buffer of its own, so the comparison is not one of a buffer with
    // itself. The next check then reads text, which shows that the fallback fills the caller's
    // buffer too.
    EXPECT_STREQ(nr_error_message(ZUP_ERR_NOBUFS, text), zup_error_message(ZUP_ERR_NOBUFS, sdk));
    EXPECT_NE(std::string(text).find("NOBUFS"), std::string::npos);
}

// Each table is tried at its last entry and one past it, so a new entry has to move both checks.
// An unknown property gives "?", whereas the other three give "UNKNOWN".
TEST(NrNames, PropertiesStatesComponentsAndChanges)
{
    EXPECT_STREQ(nr_device_property_to_string(0), "TX_STATIC_LATENCY_NS");
    EXPECT_STREQ(nr_device_property_to_string(11), "NETWORK_LOOPBACK");
    EXPECT_STREQ(nr_device_property_to_string(12), "?");
    EXPECT_STREQ(nr_device_state_to_string(4), "ACTIVE");
    EXPECT_STREQ(nr_device_state_to_string(5), "UNKNOWN");
    EXPECT_STREQ(nr_device_component_to_string(5), "PROPERTIES");
    EXPECT_STREQ(nr_device_component_to_string(6), "UNKNOWN");
    EXPECT_STREQ(nr_device_change_index_to_string(6), "NAME");
    EXPECT_STREQ(nr_device_change_index_to_string(16), "RXFLOW_MAX_LATENCY");
    EXPECT_STREQ(nr_device_change_index_to_string(17), "UNKNOWN");
}

// A requested id range and the limit it is held against. The want values count only where usable
// is 1; the other rows leave them at 0.
struct RangeCase {
    const char* name;
    uint16_t start, end, limit;
    int usable;
    uint16_t wantStart, wantEnd;
};

void PrintTo(const RangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class NrCheckRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NrCheckRange, ClampsToTheLimit)
{
    const RangeCase& c = GetParam();
    // The check rewrites start and end in place, so it works on copies of the constant parameter.
    uint16_t start = c.start;
    uint16_t end = c.end;
    EXPECT_EQ(nr_check_crcp_range(&start, &end, c.limit), c.usable);
    if (c.usable) {
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(end, c.wantEnd);
    }
}

// A start of 0 with an end asks for that single id: 0, 4 becomes 4 to 4. An end of 0 runs to the
// limit: 3, 0 with limit 8 becomes 3 to 8. An end that is too high is cut, 2, 9 with limit 4
// becoming 2 to 4, but a start or a single id above the limit is refused. The row name becomes
// part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ranges, NrCheckRange,
    ::testing::Values(RangeCase{"singleAboveLimit", 0, 5, 4, 0, 0, 0}, RangeCase{"openEnd", 3, 0, 8, 1, 3, 8},
                      RangeCase{"startAboveLimit", 9, 0, 8, 0, 0, 0}, RangeCase{"single", 0, 4, 4, 1, 4, 4},
                      RangeCase{"empty", 0, 0, 4, 0, 0, 0}, RangeCase{"endAboveLimit", 2, 9, 4, 1, 2, 4},
                      RangeCase{"reversed", 5, 3, 8, 0, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(NrFormats, LongFormIntoAFormatSetAndBack)
{
    PacketBuffer buffer;
    crcp_channel_format* format = nullptr;
    // Returns non-zero on success, the reverse of the ZUP results; 3 is the number of encodings
    // added below.
    ASSERT_NE(crcp_channel_format_avail_alloc(buffer.buf(), &format, 3), 0);
    crcp_channel_format_set_rate(format, 48000);
    crcp_channel_format_avail_add_encoding(format, 0x200);
    crcp_channel_format_avail_add_encoding(format, 24);
    crcp_channel_format_avail_add_encoding(format, 0x100);
    crcp_channel_format_avail_set_native_encoding(format, 24);
    crcp_channel_format_avail_set_pcm(format, 24, 0x0004);
    orvik_formats formats;
    // The result counts the PCM encoding 24 together with the two others. Those come back in
    // ascending order, 0x100 first although 0x200 was added before it.
    EXPECT_EQ(nr_read_crcp_channel_formats(format, &formats), 3u);
    EXPECT_EQ(orvik_formats_get_samplerate(&formats), 48000u);
    EXPECT_EQ(orvik_formats_get_native_encoding(&formats), 24);
    EXPECT_EQ(orvik_formats_num_non_pcm_encodings(&formats), 2);
    EXPECT_EQ(orvik_formats_get_non_pcm_encodings(&formats)[0], 0x100);
    crcp_channel_format preferred;
    // The preferred format pairs the sample rate with the native encoding, here 48000 and 24.
    ASSERT_EQ(nr_get_preferred_format(&formats, &preferred), ZUP_ERR_SUCCESS);
    EXPECT_EQ(crcp_channel_format_rate(&preferred), 48000u);
    EXPECT_EQ(crcp_channel_format_encoding(&preferred), 24);
}

TEST(NrFormats, RateOnlySetHasNoPreferredFormat)
{
    orvik_formats formats;
    orvik_formats_clear(&formats);
    formats.samplerate = 44100;
    crcp_channel_format format;
    // With a rate but no encoding there is nothing to prefer. format was never initialised, so it
    // is not read after the failure.
    EXPECT_EQ(nr_get_preferred_format(&formats, &format), ZUP_ERR_INVALIDSTATE);
}
