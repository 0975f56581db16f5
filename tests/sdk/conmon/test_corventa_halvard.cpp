// The vendor messages only the Halvard build carries, against bodies that python3 packs with
// struct from the message tables (corventa_halvard_cases.py): each builder writes the case's bytes,
// each reader reads the case's fields, on both sides of every version gate.
#include "ConmonHarness.h"
#include "TestProcess.h"
#include "corventa/conmon_corventa_halvard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

using Body = std::array<uint8_t, CONMON_MESSAGE_MAX_BODY_SIZE>;
// Passed as the last argument of the control builders' init calls, apart from one case that uses
// 7. Finished bodies are compared byte for byte, so this number has to agree with what the python
// script packs.
constexpr uint32_t kDelay = 1000000;

// Runs the python script on the first call and keeps its output as a map from case name to hex
// text. Builder tests compare against that text, and reader tests turn it back into bytes through
// bodyOf.
const std::map<std::string, std::string>& cases()
{
    static const std::map<std::string, std::string> loaded = [] {
        const testsupport::ProcessResult result = testsupport::runProcess(
            {testsupport::python3(), HALVARD_SOURCE_DIR "/tests/sdk/conmon/corventa_halvard_cases.py"}, {}, 60000);
        // EXPECT is used because ASSERT needs a function that returns void. If the script fails,
        // its error output is reported here and loading goes on with whatever was printed, so the
        // missing cases then fail by name in the tests that need them.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<std::string, std::string> byName;
        std::istringstream lines(result.out);
        std::string name;
        std::string hex;
        // Names and hex strings are read in turn, split at white space. A case without any hex
        // would shift the pairs, and the next name would be taken as its bytes, so each case needs
        // at least one byte.
        while (lines >> name >> hex)
            byName[name] = hex;
        return byName;
    }();
    return loaded;
}

// A body buffer filled with 0xEE, so a byte a builder forgets shows up, then the case's bytes.
Body bodyOf(const std::string& name)
{
    Body body;
    body.fill(0xEE);
    const auto found = cases().find(name);
    EXPECT_NE(found, cases().end()) << name;
    // This check follows the EXPECT because the function goes on after a failure. An unknown name
    // then gives a body of 0xEE and does not dereference end().
    if (found != cases().end()) {
        const conmonharness::Bytes bytes = conmonharness::unhex(found->second);
        // The case may be at most as long as Body. Bytes behind it stay 0xEE, so a reader that
        // looks beyond the case's data meets nonzero values there, unlike the zero padding in the
        // edge tests.
        std::memcpy(body.data(), bytes.data(), bytes.size());
    }
    return body;
}

// Writes the first size bytes as lower-case hex, high digit first, so 0x1F becomes "1f". It must
// match the script's spelling exactly because the two are compared as text. The size may not
// exceed the body.
std::string hexOf(const Body& body, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[body[i] >> 4];
        hex += digits[body[i] & 0xF];
    }
    return hex;
}

// The name has two uses: it is the key into cases() and, unchanged, the test's name. It must
// therefore match the script's spelling and keep to letters, digits and underscores.
struct BuilderCase {
    const char* name;
    std::function<size_t(uint8_t*)> build; // returns the size to compare
};

void PrintTo(const BuilderCase& row, std::ostream* out)
{
    *out << row.name;
}

class CorventaHalvardBuilder : public ::testing::TestWithParam<BuilderCase> {};

// Comparing hex text checks the size as well as the bytes. A builder that reports too few bytes
// gives a shorter string, and a byte it counts but does not write appears as "ee".
TEST_P(CorventaHalvardBuilder, WritesTheTableBytes)
{
    Body body;
    body.fill(0xEE);
    const size_t size = GetParam().build(body.data());
    const auto found = cases().find(GetParam().name);
    ASSERT_NE(found, cases().end());
    EXPECT_EQ(hexOf(body, size), found->second);
}

// The values sit at the edges of their types: 0xFFFF is the largest 16-bit number, and 0x80000001
// has both the highest and the lowest bit set, so a lost byte or a wrong order shows up.
const uint16_t kEncodings[] = {1, 2, 0xFFFF};
const uint32_t kPullups[] = {7, 0x80000001};

INSTANTIATE_TEST_SUITE_P(
    Bodies, CorventaHalvardBuilder,
    ::testing::Values(BuilderCase{"sys_reset_control_mode1",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_sys_reset_control(b, kDelay);
                                      // Init comes first and the setters follow, here and in the
                                      // other cases, since a setter works on the message that init
                                      // laid out. The "empty" cases stop after init and pin down
                                      // what a message looks like with nothing set.
                                      conmon_corventa_sys_reset_control_set_mode(b, 1);
                                      return conmon_corventa_sys_reset_control_get_size(b);
                                  }},
                      BuilderCase{"sys_reset_control_empty",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_sys_reset_control(b, 7);
                                      return conmon_corventa_sys_reset_control_get_size(b);
                                  }},
                      BuilderCase{"sys_reset_status_mode3",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_sys_reset_status(b, 3);
                                      return conmon_corventa_sys_reset_status_get_size(b);
                                  }},
                      BuilderCase{"access_control_mode2",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_access_control(b, kDelay);
                                      conmon_corventa_access_control_set_mode(b, 2);
                                      return conmon_corventa_access_control_get_size(b);
                                  }},
                      BuilderCase{"access_control_empty",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_access_control(b, kDelay);
                                      return conmon_corventa_access_control_get_size(b);
                                  }},
                      BuilderCase{"access_status",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_access_status(b);
                                      // The number of bytes to compare is written out here and not
                                      // asked from the message, so it has to change together with
                                      // the script's case.
                                      return size_t{12};
                                  }},
                      BuilderCase{"enc_control_5",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_enc_control(b, kDelay);
                                      conmon_corventa_enc_control_set_encoding(b, 5);
                                      return conmon_corventa_enc_control_get_size(b);
                                  }},
                      BuilderCase{"enc_control_zero",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_enc_control(b, kDelay);
                                      conmon_corventa_enc_control_set_encoding(b, 0);
                                      return conmon_corventa_enc_control_get_size(b);
                                  }},
                      BuilderCase{"enc_status",
                                  [](uint8_t* b) {
                                      // The return value is the number of list entries, here all
                                      // three. The list itself is checked through the compared
                                      // bytes.
                                      EXPECT_EQ(conmon_corventa_init_enc_status(b, 1, 3, 4, 3, kEncodings), 3);
                                      return conmon_corventa_enc_status_get_size(b);
                                  }},
                      BuilderCase{"pullup_control_rate0",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_srate_pullup_control(b, kDelay);
                                      conmon_corventa_srate_pullup_control_set_rate(b, 0);
                                      return conmon_corventa_srate_pullup_control_get_size(b);
                                  }},
                      BuilderCase{"pullup_control_subdomain",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_srate_pullup_control(b, kDelay);
                                      conmon_corventa_srate_pullup_control_set_rate(b, 44100);
                                      conmon_corventa_srate_pullup_control_set_subdomain(b, "abc");
                                      return conmon_corventa_srate_pullup_control_get_size(b);
                                  }},
                      BuilderCase{"pullup_control_long_subdomain",
                                  [](uint8_t* b) {
                                      conmon_corventa_init_srate_pullup_control(b, kDelay);
                                      // Twenty characters with no shorter alternative check how a
                                      // name that is too long is cut. The expected bytes come from
                                      // the script's case.
                                      conmon_corventa_srate_pullup_control_set_subdomain(b, "AAAAAAAAAAAAAAAAAAAA");
                                      return conmon_corventa_srate_pullup_control_get_size(b);
                                  }},
                      BuilderCase{"pullup_status",
                                  [](uint8_t* b) {
                                      EXPECT_EQ(conmon_corventa_init_srate_pullup_status(b, 2, 10, 20, 2, kPullups), 2);
                                      conmon_corventa_srate_pullup_status_set_flags(b, 5);
                                      conmon_corventa_srate_pullup_status_set_subdomain(b, "sub");
                                      return conmon_corventa_srate_pullup_status_get_size(b);
                                  }},
                      BuilderCase{"clear_config_control",
                                  [](uint8_t* b) {
                                      // A maximum of 0 asks for the default, and init replaces it
                                      // with 1448. Setting the action uses the same sizes object,
                                      // so the finished size is read from sizes.used after both
                                      // calls.
                                      conmon_corventa_message_size_info sizes{0, 0};
                                      conmon_corventa_init_clear_config_control(b, &sizes, kDelay);
                                      EXPECT_EQ(sizes.max_size, 1448u);
                                      EXPECT_EQ(conmon_corventa_clear_config_control_set_action(b, &sizes, 9),
                                                ZUP_ERR_SUCCESS);
                                      return size_t{sizes.used};
                                  }},
                      BuilderCase{"clear_config_status",
                                  [](uint8_t* b) {
                                      // All eight bytes of the two words differ, so swapped words
                                      // or a wrong byte order cannot go unnoticed. The reader test
                                      // below expects the same two numbers back.
                                      conmon_corventa_init_clear_config_status(b, 0x01020304, 0xA0B0C0D0);
                                      return conmon_corventa_clear_config_status_get_size(b);
                                  }}),
    [](const ::testing::TestParamInfo<BuilderCase>& param_info) { return std::string(param_info.param.name); });

TEST(CorventaHalvardReaders, EncodingModeFromVersion0501)
{
    // The temporary body lives until the end of the full statement, which is long enough for the
    // call. Version 0500 reads as mode 1, while 0501 gives the 7 stored in the message.
    EXPECT_EQ(conmon_corventa_enc_get_mode(bodyOf("enc_status_v0500").data()), 1);
    const Body body = bodyOf("enc_status_v0501");
    EXPECT_EQ(conmon_corventa_enc_get_mode(body.data()), 7);
    EXPECT_EQ(conmon_corventa_enc_get_current(body.data()), 3);
    EXPECT_EQ(conmon_corventa_enc_get_new(body.data()), 4);
    ASSERT_EQ(conmon_corventa_enc_get_available_count(body.data()), 1);
    EXPECT_EQ(conmon_corventa_enc_get_available(body.data(), 0), 9);
}

TEST(CorventaHalvardReaders, ListOffsetOffTheFourByteGridOffersNothing)
{
    // An offset of 26 is two bytes past a multiple of four. The list is then treated as empty, so
    // callers see a count of 0 and no misplaced entries.
    EXPECT_EQ(conmon_corventa_enc_get_available_count(bodyOf("enc_status_offset26").data()), 0);
}

TEST(CorventaHalvardReaders, EncodingStatusBuiltIsReadBack)
{
    Body body;
    body.fill(0xEE);
    ASSERT_EQ(conmon_corventa_init_enc_status(body.data(), 1, 3, 4, 3, kEncodings), 3);
    ASSERT_EQ(conmon_corventa_enc_get_available_count(body.data()), 3);
    EXPECT_EQ(conmon_corventa_enc_get_available(body.data(), 2), 0xFFFF);
}

TEST(CorventaHalvardReaders, PullupFlagsAndSubdomainFollowTheVersion)
{
    const Body old = bodyOf("pullup_status_v070e");
    // The known mask lets a caller tell "no flag is set" from "this version does not say". Both
    // read 0 for the older body, whereas the 0710 body reports known 1 and flags 5.
    EXPECT_EQ(conmon_corventa_srate_pullup_get_flags_known(old.data()), 0u);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_flags(old.data()), 0u);
    EXPECT_EQ(conmon_corventa_srate_pullup_has_subdomain(old.data()), 0);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_subdomain(old.data()), nullptr);

    const Body flags = bodyOf("pullup_status_v0710");
    EXPECT_EQ(conmon_corventa_srate_pullup_get_flags_known(flags.data()), 1u);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_flags(flags.data()), 5u);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_subdomain(flags.data()), nullptr);

    const Body named = bodyOf("pullup_status_v0711");
    EXPECT_EQ(conmon_corventa_srate_pullup_has_subdomain(named.data()), 1);
    ASSERT_NE(conmon_corventa_srate_pullup_get_subdomain(named.data()), nullptr);
    EXPECT_STREQ(conmon_corventa_srate_pullup_get_subdomain(named.data()), "sub");
    EXPECT_EQ(conmon_corventa_srate_pullup_get_mode(named.data()), 1);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_current(named.data()), 2u);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_new(named.data()), 3u);
    ASSERT_EQ(conmon_corventa_srate_pullup_get_available_count(named.data()), 1);
    EXPECT_EQ(conmon_corventa_srate_pullup_get_available(named.data(), 0), 4u);

    // Even in a version that carries the field, an empty name comes back as nullptr, so callers
    // have one test for having no subdomain.
    EXPECT_EQ(conmon_corventa_srate_pullup_get_subdomain(bodyOf("pullup_status_v0711_empty").data()), nullptr);
}

TEST(CorventaHalvardReaders, SubdomainOnAnOlderControlChangesNothing)
{
    Body body = bodyOf("pullup_control_v0710");
    const Body before = body;
    conmon_corventa_srate_pullup_control_set_subdomain(body.data(), "abc");
    // The whole arrays are compared, including the 0xEE bytes behind the message, so a write at
    // any place in the buffer would be noticed.
    EXPECT_EQ(body, before);
}

TEST(CorventaHalvardReaders, ModesAndClearConfigurationWords)
{
    EXPECT_EQ(conmon_corventa_sys_reset_status_get_mode(bodyOf("sys_reset_status_mode3").data()), 3);
    EXPECT_EQ(conmon_corventa_access_status_get_mode(bodyOf("access_status_mode4").data()), 4);
    uint32_t first = 0;
    uint32_t second = 0;
    const Body status = bodyOf("clear_config_status");
    ASSERT_EQ(conmon_corventa_clear_config_status_get_status(status.data(), 16, &first, &second), ZUP_ERR_SUCCESS);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(second, 0xA0B0C0D0u);
    // Both output pointers were valid in the call above; here the first is null and the call must
    // be refused. The checks below do the same for a null body and a null sizes object.
    EXPECT_EQ(conmon_corventa_clear_config_status_get_status(status.data(), 16, nullptr, &second),
              ZUP_ERR_INVALIDPARAMETER);
    conmon_corventa_message_size_info info{0, 0};
    EXPECT_EQ(conmon_corventa_clear_config_control_set_action(nullptr, &info, 1), ZUP_ERR_INVALIDPARAMETER);
    Body body{};
    EXPECT_EQ(conmon_corventa_clear_config_control_set_action(body.data(), nullptr, 1), ZUP_ERR_INVALIDPARAMETER);
}

} // namespace
