// The shared and local environments: counting, ownership of log and loop, misuse, host names.
#include "env/zup_env.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// The first check needs every earlier test in this process to have released the shared
// environment. The count goes 1, 2, 1, 0, and the log must survive until the last step. The struct
// is read after that last release, so its storage has to outlive its use: the log pointer is then
// null and the flags are 0.
TEST(ZupEnv, SharedEnvironmentIsCountedAndReleasedByItsLastHolder)
{
    EXPECT_EQ(zup_env_get(), nullptr);
    zup_env* first = nullptr;
    zup_env* second = nullptr;
    ASSERT_EQ(zup_env_setup(&first), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_env_setup(&second), ZUP_ERR_SUCCESS);
    EXPECT_EQ(first, second);
    EXPECT_EQ(zup_env_get(), first);
    EXPECT_EQ(first->refcount, 2u);
    EXPECT_NE(zup_env_get_log(first), nullptr);
    EXPECT_EQ(first->loop, nullptr);
    EXPECT_EQ(first->flags, ZUP_ENV_FLAG_OWNS_LOG);
    zup_env_release(first);
    EXPECT_EQ(zup_env_get(), first);
    EXPECT_NE(first->log, nullptr);
    zup_env_release(second);
    EXPECT_EQ(zup_env_get(), nullptr);
    EXPECT_EQ(first->log, nullptr);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(zup_env_setup(nullptr), ZUP_ERR_INVALIDPARAMETER);
}

// The second setup must hand back the loop the first one made instead of making another, and the
// loop pointer must be cleared once both holders have released.
TEST(ZupEnv, SetupAllMakesAnOwnedLoopAtTheFirstSetupOnly)
{
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_all(&env), ZUP_ERR_SUCCESS);
    ASSERT_NE(env->loop, nullptr);
    EXPECT_EQ(env->flags, ZUP_ENV_FLAG_OWNS_LOG | ZUP_ENV_FLAG_OWNS_LOOP);
    zup_event_loop* loop = env->loop;
    zup_env* again = nullptr;
    ASSERT_EQ(zup_env_setup_all(&again), ZUP_ERR_SUCCESS);
    EXPECT_EQ(again->loop, loop);
    zup_env_release(again);
    zup_env_release(env);
    EXPECT_EQ(zup_env_get(), nullptr);
    EXPECT_EQ(env->loop, nullptr);
}

// Setting a log and a loop has to clear the matching ownership flags, which is why flags falls
// from both bits to 0. Were a flag left set, the release would delete an object the test still
// uses and deletes itself.
TEST(ZupEnv, ReplacedLogAndLoopOfTheSharedEnvironmentStayTheCallers)
{
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_all(&env), ZUP_ERR_SUCCESS);
    zup_log_t* log = zup_log_new();
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_env_set_log(env, log), ZUP_ERR_SUCCESS);
    zup_env_set_events(env, loop);
    EXPECT_EQ(env->flags, 0u);
    // A refused null leaves the caller's log in place.
    EXPECT_EQ(zup_env_set_log(env, nullptr), ZUP_ERR_INVALIDPARAMETER);
    zup_env_release(env);
    // Still the caller's: usable and deleted here.
    zup_log(log, ZUP_LOGLEVEL_ERROR, "still alive");
    EXPECT_EQ(zup_event_loop_process(loop, &ZUP_UTIME_ZERO, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
    zup_log_delete(log);
}

// The caller's log and loop go in with no ownership flag, so the release must leave both for the
// caller to delete.
TEST(ZupEnv, SetupInternalTakesTheCallersPartsWithoutOwningThem)
{
    zup_log_t* log = zup_log_new();
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_internal(&env, log, loop), ZUP_ERR_SUCCESS);
    EXPECT_EQ(env->log, log);
    EXPECT_EQ(env->loop, loop);
    EXPECT_EQ(env->flags, 0u);
    EXPECT_EQ(env->refcount, 1u);
    zup_env_release(env);
    EXPECT_EQ(zup_env_get(), nullptr);
    EXPECT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
    zup_log_delete(log);
    // Without a log it makes an owned one; without an out pointer it still sets up.
    ASSERT_EQ(zup_env_setup_internal(nullptr, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_NE(zup_env_get(), nullptr);
    EXPECT_EQ(zup_env_get()->flags, ZUP_ENV_FLAG_OWNS_LOG);
    zup_env_release(zup_env_get());
}

// Covers three mixes: nothing passed in, both parts passed in, and no log wanted. The flags name
// just the parts the environment made itself. Unlike the shared one, a local environment is not
// read again after its release.
TEST(ZupEnv, LocalEnvironmentOwnsWhatItMade)
{
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_local(&env, nullptr, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_NE(env, zup_env_get());
    EXPECT_EQ(env->flags, ZUP_ENV_FLAG_LOCAL | ZUP_ENV_FLAG_OWNS_LOG | ZUP_ENV_FLAG_OWNS_LOOP);
    EXPECT_EQ(env->refcount, 1u);
    EXPECT_NE(env->log, nullptr);
    EXPECT_NE(env->loop, nullptr);
    zup_env_release(env);

    zup_log_t* log = zup_log_new();
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_env_setup_local(&env, log, loop), ZUP_ERR_SUCCESS);
    EXPECT_EQ(env->flags, ZUP_ENV_FLAG_LOCAL);
    zup_env_release(env);
    zup_log(log, ZUP_LOGLEVEL_ERROR, "still alive");
    EXPECT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
    zup_log_delete(log);

    ASSERT_EQ(zup_env_setup_local_no_log(&env, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(env->log, nullptr);
    EXPECT_EQ(env->flags, ZUP_ENV_FLAG_LOCAL | ZUP_ENV_FLAG_OWNS_LOOP);
    zup_env_release(env);
    EXPECT_EQ(zup_env_setup_local(nullptr, nullptr, nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_env_setup_local_no_log(nullptr, nullptr), ZUP_ERR_INVALIDPARAMETER);
}

// EXPECT_DEATH runs its statement in a child process, so the state of the test program is
// unchanged by it. Each pattern names the check that has to stop the call: a null pointer, a
// zeroed struct without the local flag that is not the shared environment, a local one with a
// count of 2, and a shared one whose count is already 0.
TEST(ZupEnvDeathTest, MisusedReleasesStop)
{
    EXPECT_DEATH(zup_env_release(nullptr), "zup_env_release: .*env != nullptr");
    zup_env stranger{};
    EXPECT_DEATH(zup_env_release(&stranger), "zup_env_release: .*the_env");
    zup_env twice{};
    twice.flags = ZUP_ENV_FLAG_LOCAL;
    twice.refcount = 2;
    EXPECT_DEATH(zup_env_release(&twice), "zup_env_release: .*refcount == 1");
    zup_env* shared = nullptr;
    ASSERT_EQ(zup_env_setup(&shared), ZUP_ERR_SUCCESS);
    zup_env_release(shared);
    EXPECT_DEATH(zup_env_release(shared), "zup_env_release: .*refcount > 0");
    EXPECT_DEATH(zup_env_set_events(&stranger, nullptr), "zup_env_set_events");
}

// The environment is still set up in the parent after the child has died, so it is released here
// for the tests that follow.
TEST(ZupEnvDeathTest, SetupInternalOnASetUpEnvironmentStops)
{
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup(&env), ZUP_ERR_SUCCESS);
    EXPECT_DEATH((void)zup_env_setup_internal(nullptr, nullptr, nullptr), "zup_env_setup_internal");
    zup_env_release(env);
}

TEST(ZupEnvHostname, VirtualNameOrTheSystemsAlwaysTerminated)
{
    // Room for seven characters and the terminator: "studio" fits, while "rack-room-a" is cut to
    // "rack-ro" and reported as truncated.
    char buffer[8];
    EXPECT_EQ(zup_env_get_hostname(nullptr, 8), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_env_get_hostname(buffer, 0), ZUP_ERR_INVALIDPARAMETER);
    zup_env_set_hostname("studio");
    ASSERT_EQ(zup_env_get_hostname(buffer, sizeof buffer), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(buffer, "studio");
    zup_env_set_hostname("rack-room-a");
    EXPECT_EQ(zup_env_get_hostname(buffer, sizeof buffer), ZUP_ERR_TRUNCATED);
    EXPECT_STREQ(buffer, "rack-ro");
    // A virtual name is kept to 255 characters, so 300 come back as 255 although the buffer has
    // room for 400.
    zup_env_set_hostname(std::string(300, 'h').c_str());
    char wide[400];
    ASSERT_EQ(zup_env_get_hostname(wide, sizeof wide), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(wide), std::string(255, 'h'));
    // An empty name gives up the virtual one, and the system's host name is returned again.
    zup_env_set_hostname("");
    char system[256] = {};
    // gethostname need not terminate a name it cuts; the zeroed last byte, kept out of the size,
    // makes sure of it.
    ASSERT_EQ(gethostname(system, sizeof system - 1), 0);
    ASSERT_EQ(zup_env_get_hostname(wide, sizeof wide), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(wide, system);
    // Room for one character and the terminator. A system name cut this way is expected to give
    // success, unlike the cut virtual name above.
    char one[2] = {'x', 'x'};
    ASSERT_EQ(zup_env_get_hostname(one, sizeof one), ZUP_ERR_SUCCESS);
    EXPECT_EQ(one[1], '\0');
    EXPECT_EQ(one[0], system[0]);
    zup_env_set_hostname(nullptr);
}

} // namespace
