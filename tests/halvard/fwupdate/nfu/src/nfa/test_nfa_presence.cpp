// The engine starts only while a process named "conmon_cmm" runs, found in the real process list
// (this program runs in a PID namespace of its own, so only its children are listed).
#include "NfaTestKit.h"

#include "TestProcess.h"
#include "WaitUntil.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void ignore(short, tag_nfa_api_param_t*) {}

// A python3 process that names itself (as the service does) and waits to be killed.
class NamedProcess {
public:
    explicit NamedProcess(const std::string& name)
    {
        const std::string script = "import ctypes, time\n"
                                   "ctypes.CDLL(None).prctl(15, b'" +
                                   name +
                                   "', 0, 0, 0)\n"
                                   "time.sleep(600)\n";
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            testsupport::endWithParent(parent);
            execl(testsupport::python3().c_str(), "python3", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~NamedProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    // Waits (at most 30 s: python starts slowly on a loaded machine) until pgrep finds the name.
    static bool appears(const std::string& name)
    {
        return testsupport::waitUntil(
            [&] {
                return testsupport::runProcess({"pgrep", "-x", name}).exitCode == 0;
            },
            30000, 50);
    }

private:
    pid_t m_pid = -1;
};

class NfaPresenceTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        nfa_main_set_proc_root(nullptr);
    }
    void TearDown() override { EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR); }
};

TEST_F(NfaPresenceTest, OnlyTheExactServiceNameCounts)
{
    u16 id = 0xAAAA;
    EXPECT_EQ(nfa_init(ignore, &id), NFA_ERR_CONMON_ABSENT);
    EXPECT_EQ(id, 0);
    NamedProcess other("conmon_cmm_x");
    ASSERT_TRUE(NamedProcess::appears("conmon_cmm_x"));
    EXPECT_EQ(nfa_init(ignore, &id), NFA_ERR_CONMON_ABSENT);
    NamedProcess service("conmon_cmm");
    ASSERT_TRUE(NamedProcess::appears("conmon_cmm"));
    EXPECT_EQ(nfa_init(ignore, &id), NFA_ERR_NOERR);
    EXPECT_NE(id, 0);
    EXPECT_EQ(nfa_init(ignore, &id), NFA_ERR_DUP_INIT);
}

} // namespace
