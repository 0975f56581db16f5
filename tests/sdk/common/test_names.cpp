// Device, channel and label names: validity, case-blind equality, copies into fixed fields, the
// device name made from the host name, and subscription texts.
#include "common/orvik_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks which names are accepted, how they are compared and copied into fixed fields, how a
// device name comes from the host name, and how a subscription text is split. Most tests run over
// tables whose rows hold an input and the expected outcome. Fields are filled with known text
// before a copy, so that untouched, emptied and cut results can be told apart. Tests that need a
// certain host name run in a child process, which reports back through its exit code.
struct NameCase {
    std::string name;
    int device;
    int channel;
};

void PrintTo(const NameCase& row, std::ostream* out)
{
    *out << row.name;
}

class NameValidity : public testing::TestWithParam<NameCase> {};

TEST_P(NameValidity, DeviceAndChannelRules)
{
    EXPECT_EQ(orvik_name_is_valid_device_name(GetParam().name.c_str()), GetParam().device);
    EXPECT_EQ(orvik_name_is_valid_channel_or_label_name(GetParam().name.c_str()), GetParam().channel);
}

// Both kinds take 1 to 31 characters. A device name allows letters, digits and hyphens, with no
// hyphen at either end. Channel names also allow underscores, spaces and hyphens at the ends, but
// neither kind takes a dot, an at sign or an equals sign.
INSTANTIATE_TEST_SUITE_P(Names, NameValidity,
                         testing::Values(NameCase{"a-b", 1, 1}, NameCase{"-ab", 0, 1}, NameCase{"ab-", 0, 1},
                                         NameCase{std::string(31, 'a'), 1, 1}, NameCase{std::string(32, 'a'), 0, 0},
                                         NameCase{"", 0, 0}, NameCase{"a_b", 0, 1}, NameCase{"mix 1", 0, 1},
                                         NameCase{"host.local", 0, 0}, NameCase{"ch@dev", 0, 0}, NameCase{"k=v", 0, 0},
                                         NameCase{"9", 1, 1}));

TEST(OrvikNames, NullNamesAreInvalid)
{
    EXPECT_EQ(orvik_name_is_valid_device_name(nullptr), 0);
    EXPECT_EQ(orvik_name_is_valid_channel_or_label_name(nullptr), 0);
}

TEST(OrvikNames, EqualityIgnoresAsciiCaseOnly)
{
    EXPECT_EQ(orvik_name_equals("Stage-Box", "stage-BOX"), 1);
    EXPECT_EQ(orvik_name_equals("stage", "stage1"), 0);
    // These are the UTF-8 bytes of a capital and a small letter a with two dots. They differ only
    // in case, but bytes outside ASCII are compared as they are.
    EXPECT_EQ(orvik_name_equals("\xc3\x84", "\xc3\xa4"), 0);
    // Two nulls are equal, while a null and a text are not.
    EXPECT_EQ(orvik_name_equals(nullptr, nullptr), 1);
    EXPECT_EQ(orvik_name_equals("a", nullptr), 0);
    const char* same = "x";
    EXPECT_EQ(orvik_name_equals(same, same), 1);
}

TEST(OrvikNames, CopyIntoThe32ByteField)
{
    // One byte longer than the field, so that a write past its end shows as a lost marker.
    char field[ORVIK_NAME_SIZE + 1];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(orvik_name_copy(field, std::string(31, 'c').c_str()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(field), std::string(31, 'c'));
    // 32 characters leave no place for the terminator, so the first 31 are stored and the result
    // still reports the cut.
    EXPECT_EQ(orvik_name_copy(field, std::string(32, 'd').c_str()), ZUP_ERR_TRUNCATED);
    EXPECT_EQ(std::string(field), std::string(31, 'd'));
    EXPECT_EQ(field[ORVIK_NAME_SIZE], '#'); // nothing past the field
    // Unlike a name that is too long, an invalid one leaves the field empty.
    EXPECT_EQ(orvik_name_copy(field, "left.right"), ZUP_ERR_INVALIDDATA);
    EXPECT_STREQ(field, "");
    // A null source counts as an empty name and succeeds; only a null destination is an error.
    EXPECT_EQ(orvik_name_copy(field, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(orvik_name_copy(nullptr, "x"), ZUP_ERR_INVALIDPARAMETER);
}

TEST(OrvikNames, AdvertisedNamesTake39Characters)
{
    char field[ORVIK_ADVERTISED_NAME_SIZE];
    EXPECT_EQ(orvik_advertised_name_copy(field, std::string(39, 'a').c_str()), ZUP_ERR_SUCCESS);
    // The dot refused in the shorter field is accepted here.
    EXPECT_EQ(orvik_advertised_name_copy(field, "with.dot"), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(field, "with.dot");
    EXPECT_EQ(orvik_advertised_name_copy(field, std::string(40, 'b').c_str()), ZUP_ERR_TRUNCATED);
    EXPECT_EQ(std::string(field), std::string(39, 'b'));
    EXPECT_EQ(orvik_advertised_name_copy(field, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(field, "");
}

struct OptionCase {
    const char* label;
    std::string source;
    // Bits that can be combined: 1 skips validation, 2 empties the destination on failure, 4
    // stores as much of a long name as fits, and 8 applies the advertised rules, with dots and 39
    // characters. With none set, a failure leaves the destination alone.
    unsigned options;
    zup_error_t result;
    std::string destination; // "kept" when untouched
};

void PrintTo(const OptionCase& c, std::ostream* out)
{
    *out << c.label;
}

class NameCopyOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(NameCopyOptions, ResultAndDestination)
{
    const OptionCase& c = GetParam();
    char field[ORVIK_ADVERTISED_NAME_SIZE];
    // Known content, so that a destination left alone differs from one that was emptied.
    std::strcpy(field, "kept");
    EXPECT_EQ(orvik_name_copy_with_options(field, c.source.c_str(), c.options), c.result);
    EXPECT_EQ(std::string(field), c.destination);
}

// With 2 and 4 together an invalid name is still emptied, since cutting only answers excess
// length. The advertised row has 3 and 36 characters, exactly the 39 allowed. The labels become
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, NameCopyOptions,
    testing::Values(OptionCase{"fits", "desk", 0, ZUP_ERR_SUCCESS, "desk"},
                    OptionCase{"cut_35", std::string(35, 'x'), 4, ZUP_ERR_TRUNCATED, std::string(31, 'x')},
                    OptionCase{"long_untouched", std::string(35, 'x'), 0, ZUP_ERR_TRUNCATED, "kept"},
                    OptionCase{"long_emptied", std::string(35, 'x'), 2, ZUP_ERR_TRUNCATED, ""},
                    OptionCase{"invalid_untouched", "a@b", 0, ZUP_ERR_INVALIDDATA, "kept"},
                    OptionCase{"invalid_emptied", "a@b", 2 | 4, ZUP_ERR_INVALIDDATA, ""},
                    OptionCase{"not_validated", "a@b", 1, ZUP_ERR_SUCCESS, "a@b"},
                    OptionCase{"advertised", "a.b" + std::string(36, 'y'), 8, ZUP_ERR_SUCCESS,
                               "a.b" + std::string(36, 'y')},
                    OptionCase{"advertised_cut", std::string(45, 'z'), 8 | 4, ZUP_ERR_TRUNCATED, std::string(39, 'z')},
                    OptionCase{"empty", "", 0, ZUP_ERR_SUCCESS, ""}),
    [](const testing::TestParamInfo<OptionCase>& testInfo) { return std::string(testInfo.param.label); });

TEST(OrvikNames, HostNameOrTheDefaultDeviceName)
{
    // Filled with zeros and read with one byte held back, because gethostname need not terminate a
    // name that it cuts.
    char system[256] = {};
    ASSERT_EQ(gethostname(system, sizeof system - 1), 0);
    char buffer[64];
    // Goes in as the room in the buffer and comes out as the length with the terminator.
    size_t size = sizeof buffer;
    ASSERT_EQ(orvik_name_from_host_name(buffer, &size), ZUP_ERR_SUCCESS);
    // The machine's own host name is not known beforehand, so the same validity rule decides which
    // of the two results to expect.
    if (orvik_name_is_valid_device_name(system)) {
        EXPECT_STREQ(buffer, system);
        EXPECT_EQ(size, std::strlen(system) + 1);
    } else {
        EXPECT_STREQ(buffer, "OSX-PC");
        EXPECT_EQ(size, 7u);
    }
    EXPECT_EQ(orvik_name_from_host_name(nullptr, &size), ZUP_ERR_INVALIDPARAMETER);
    // The room has to be set to 0 here, since the earlier calls left another value in it.
    size = 0;
    EXPECT_EQ(orvik_name_from_host_name(buffer, &size), ZUP_ERR_INVALIDPARAMETER);
}

// Runs the check in a child with a host name of its own (a UTS namespace); 77 when the machine
// does not allow one.
int withHostName(const char* name, bool (*check)())
{
    // The name is changed in a child so that the tests that follow still see the real one.
    // Expectations that failed in the child would not reach this process, hence a plain check
    // function and an exit code.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(name, std::strlen(name)) != 0)
            _exit(77);
        // Leaves without exit handlers or flushing of buffers copied from the parent, which would
        // otherwise print its output twice.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a child that did not exit normally, such as one ended by a signal, and matches
    // none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs in the child, so it returns its verdict. The size is 9: eight characters and the
// terminator.
bool givesStudio()
{
    char buffer[32];
    size_t size = sizeof buffer;
    return orvik_name_from_host_name(buffer, &size) == ZUP_ERR_SUCCESS && std::strcmp(buffer, "studio-2") == 0 &&
           size == 9;
}

bool localNameGivesDefault()
{
    char buffer[32];
    size_t size = sizeof buffer;
    return orvik_name_from_host_name(buffer, &size) == ZUP_ERR_SUCCESS && std::strcmp(buffer, "OSX-PC") == 0 &&
           size == 7;
}

TEST(OrvikNames, HostNameWithADomainPartGivesTheDefault)
{
    const int valid = withHostName("studio-2", givesStudio);
    // Must come before the second check, which would fail with 77 on a machine that does not allow
    // this.
    if (valid == 77)
        GTEST_SKIP() << "no host name of our own here";
    EXPECT_EQ(valid, 0);
    // The part before the dot would be a valid name by itself, but the host name is judged whole,
    // so the default is used.
    EXPECT_EQ(withHostName("studio-2.local", localNameGivesDefault), 0);
}

struct SplitCase {
    const char* label;
    const char* text;
    // When false, null is passed for the device and everything after the at sign is expected in
    // rest.
    bool withDevice;
    const char* channel; // nullptr: the split fails
    const char* device;
    const char* rest;
};

void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << c.label;
}

class SplitSubscription : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitSubscription, ChannelDeviceAndRest)
{
    const SplitCase& c = GetParam();
    // Zeroed, so that the device reads as empty in rows that do not ask for it.
    char channel[ORVIK_SUBSCRIPTION_PART_SIZE] = {};
    char device[ORVIK_SUBSCRIPTION_PART_SIZE] = {};
    const char* rest = nrm_split_subscription(c.text, channel, c.withDevice ? device : nullptr);
    if (!c.channel) {
        EXPECT_EQ(rest, nullptr);
        // Failing rows have null in the other expected texts too, so the comparisons below must
        // not be reached.
        return;
    }
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(channel, c.channel);
    EXPECT_STREQ(device, c.device);
    EXPECT_STREQ(rest, c.rest);
}

// The rows keep bare pointers into these strings, so they must live as long as the tests. Objects
// in one file are built from top to bottom, so k32 has to stand before k32At.
const std::string k32 = std::string(32, 'c');
const std::string k33 = std::string(33, 'c');
const std::string k32At = k32 + "@dev";
const std::string k33At = k33 + "@dev";
const std::string kDevice33 = "ch@" + std::string(33, 'd');

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitSubscription,
    testing::Values(SplitCase{"plain", "ch1@stagebox", true, "ch1", "stagebox", ""},
                    SplitCase{"with_rest", "ch1@stagebox.local", true, "ch1", "stagebox", "local"},
                    SplitCase{"no_device_output", "ch1@stagebox.local", false, "ch1", "", "stagebox.local"},
                    SplitCase{"channel_of_32", k32At.c_str(), true, k32.c_str(), "dev", ""},
                    SplitCase{"channel_of_33", k33At.c_str(), true, nullptr, nullptr, nullptr},
                    SplitCase{"device_of_33", kDevice33.c_str(), true, nullptr, nullptr, nullptr},
                    SplitCase{"no_at", "channel", true, nullptr, nullptr, nullptr},
                    SplitCase{"dot_before_at", "ch.1@dev", true, nullptr, nullptr, nullptr},
                    SplitCase{"starts_with_at", "@dev", true, nullptr, nullptr, nullptr},
                    SplitCase{"starts_with_dot", ".ch@dev", true, nullptr, nullptr, nullptr},
                    SplitCase{"second_at", "ch@dev@x", true, nullptr, nullptr, nullptr},
                    SplitCase{"device_starts_with_dot", "ch@.dev", true, nullptr, nullptr, nullptr},
                    SplitCase{"empty_device", "ch@", true, nullptr, nullptr, nullptr},
                    SplitCase{"empty_device_no_output", "ch@", false, "ch", "", ""},
                    SplitCase{"empty", "", true, nullptr, nullptr, nullptr}),
    [](const testing::TestParamInfo<SplitCase>& testInfo) { return std::string(testInfo.param.label); });

// The channel output is required, unlike the device output, which may be null.
TEST(SplitSubscriptionArguments, NullTextOrChannel)
{
    char part[ORVIK_SUBSCRIPTION_PART_SIZE];
    EXPECT_EQ(nrm_split_subscription(nullptr, part, part), nullptr);
    EXPECT_EQ(nrm_split_subscription("a@b", nullptr, part), nullptr);
}

} // namespace
