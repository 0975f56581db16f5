/*
 * Pins down the texts, names and numbers of the library's error codes and the way errno values
 * turn into them. Message tests pass a caller-owned buffer of ZUP_ERROR_MESSAGE_SIZE and compare
 * whole strings, so a change in wording or number format fails them. The errno mapping runs as a
 * parameterised table, one test per pair, with a separate test for the pair that depends on the
 * build. Tests that read the last system error set errno directly before the call, as any library
 * call between could overwrite it.
 */
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(ZupErrorMessage, NamesCodeAndNumber)
{
    char buffer[ZUP_ERROR_MESSAGE_SIZE];
    // The number is printed as four hex digits, followed by the name. Success is the exception and
    // carries neither.
    EXPECT_STREQ(zup_error_message(ZUP_ERR_INVALIDPARAMETER, buffer), "invalid parameter: (0x0003=INVALIDPARAMETER)");
    EXPECT_STREQ(zup_error_message(ZUP_ERR_SUCCESS, buffer), "success");
    EXPECT_STREQ(zup_error_message(ZUP_ERR_NOTRUNNING, buffer), "not running: (0x0030=NOTRUNNING)");
}

TEST(ZupErrorMessage, SystemFormDescribesTheLastSystemError)
{
    char buffer[ZUP_ERROR_MESSAGE_SIZE];
    errno = ENOENT;
    const std::string text = zup_error_message(ZUP_ERR_SYSTEM, buffer);
    // The number shown is the errno value, ENOENT being 2 on Linux, and not the code of
    // ZUP_ERR_SYSTEM.
    EXPECT_EQ(text, "System error: No such file or directory: (0x0002)");
}

TEST(ZupErrorMessage, CodeOutsideTheTableGetsATextToo)
{
    char buffer[ZUP_ERROR_MESSAGE_SIZE];
    // 49 is 0x31, one above NOTRUNNING. The message function still returns text for it, while the
    // lookups for name and description answer null, so their callers must check.
    EXPECT_STREQ(zup_error_message(49, buffer), "unknown error: (0x0031)");
    EXPECT_EQ(zup_error_get_name(49), nullptr);
    EXPECT_EQ(zup_error_get_description(-1), nullptr);
}

TEST(ZupErrorTable, EveryCodeHasNameAndDescription)
{
    // Walks the whole range below ZUP_ERROR_COUNT, so a code added without its texts fails here
    // with its number printed.
    for (zup_error_t code = 0; code < ZUP_ERROR_COUNT; ++code) {
        ASSERT_NE(zup_error_get_name(code), nullptr) << code;
        ASSERT_NE(zup_error_get_description(code), nullptr) << code;
    }
    EXPECT_STREQ(zup_error_get_name(ZUP_ERR_ACCES), "ACCES");
    EXPECT_STREQ(zup_error_get_description(ZUP_ERR_DNSSDFAIL), "DNS-SD system failed");
    EXPECT_STREQ(zup_error_get_description(ZUP_ERR_PROTOTYPE), "wrong protocol type for socket");
}

struct SystemErrorCase {
    int system_error;
    zup_error_t expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SystemErrorCase. Failures then show the errno instead of the raw bytes of the row.
void PrintTo(const SystemErrorCase& row, std::ostream* out)
{
    *out << "errno " << row.system_error;
}

class ZupSystemErrorMap : public testing::TestWithParam<SystemErrorCase> {};

TEST_P(ZupSystemErrorMap, MapsAsTheTableSays)
{
    EXPECT_EQ(zup_error_from_system_error(GetParam().system_error), GetParam().expected);
}

// EDEADLK and ENFILE stand for errno values without a code of their own, which fall back to
// ZUP_ERR_SYSTEM. Tests are named by index because names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ZupSystemErrorMap,
    testing::Values(SystemErrorCase{0, ZUP_ERR_SUCCESS}, SystemErrorCase{EINVAL, ZUP_ERR_INVALIDPARAMETER},
                    SystemErrorCase{EAGAIN, ZUP_ERR_TIMEDOUT}, SystemErrorCase{EWOULDBLOCK, ZUP_ERR_TIMEDOUT},
                    SystemErrorCase{ETIMEDOUT, ZUP_ERR_TIMEDOUT}, SystemErrorCase{EINTR, ZUP_ERR_INTERRUPTED},
                    SystemErrorCase{ENOTSUP, ZUP_ERR_NOTSUPPORTED}, SystemErrorCase{EOPNOTSUPP, ZUP_ERR_NOTSUPPORTED},
                    SystemErrorCase{EACCES, ZUP_ERR_ACCES}, SystemErrorCase{EBADF, ZUP_ERR_BADF},
                    SystemErrorCase{EMFILE, ZUP_ERR_MFILE}, SystemErrorCase{ENODATA, ZUP_ERR_NODATA},
                    SystemErrorCase{ESOCKTNOSUPPORT, ZUP_ERR_SOCKTNOSUPPORT}, SystemErrorCase{EDEADLK, ZUP_ERR_SYSTEM},
                    SystemErrorCase{ENFILE, ZUP_ERR_SYSTEM}),
    // Some pairs are one number on Linux (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP).
    [](const testing::TestParamInfo<SystemErrorCase>& pair) { return "Pair" + std::to_string(pair.index); });

TEST(ZupSystemErrorMap, EpermHasAPairOnlyInTheReflasherBuild)
{
    EXPECT_EQ(zup_error_from_system_error(EPERM), ZUP_REFLASHER_BUILD ? ZUP_ERR_ACCES : ZUP_ERR_SYSTEM);
}

TEST(ZupSystemErrorMap, LastErrorIsTheThreadsErrno)
{
    errno = ECONNREFUSED;
    EXPECT_EQ(zup_error_get_last(), ZUP_ERR_CONNREFUSED);
}

} // namespace
