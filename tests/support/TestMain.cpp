// gtest main of every test program; standard output is line-buffered. Settings of their own,
// chosen when the program is built:
//   HALVARD_TEST_TEMP_HOME: the program runs again as a child with HOME and XDG_CONFIG_HOME in a
//     fresh temporary folder, removed when the child ends. Settings stores fix their paths before
//     main, so the variables must be set before the process starts, hence the second process.
//   HALVARD_TEST_NETNS: the program runs in a network namespace of its own with only loopback,
//     so tests may bind fixed ports and broadcast without reaching the real interfaces, and
//     parallel test programs never collide.
//   HALVARD_TEST_PIDNS: the program runs again as the first process of its own user, network and
//     PID namespaces with its own /proc (as "unshare -rnpf --mount-proc" makes them; as real root
//     "unshare -npf --mount-proc", without the user namespace), so a test that looks for
//     processes by name sees only its own children.
#include "PrivateNetwork.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#ifdef HALVARD_TEST_TEMP_HOME
const char kHomeMarker[] = "HALVARD_TEST_TEMP_HOME";

// In the first process: runs the program again under a temporary home and returns its exit
// code. Never returns in the second.
int runUnderTemporaryHome(char** argv)
{
    int exitCode = 1;
    {
        testsupport::TempDir home;
        if (home.path().empty()) {
            std::fprintf(stderr, "cannot make a temporary home folder\n");
            return 1;
        }
        const std::string config = home.file(".config");
        setenv(kHomeMarker, home.path().c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            // A test runner that kills us on a time-out must not leave the tests running.
            testsupport::endWithParent(parent);
            execv("/proc/self/exe", argv);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child)
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitCode;
}
#endif

#ifdef HALVARD_TEST_PIDNS
const char kPidMarker[] = "HALVARD_TEST_PIDNS";

// Runs the program again through unshare; returns only when that cannot start.
void runInPrivatePidNamespace(int argc, char** argv)
{
    char self[4096] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        return;
    }
    setenv(kPidMarker, "1", 1);
    // As real root no user namespace: programs that need real root (avahi-daemon, tcpdump) keep it.
    const char* flags = geteuid() == 0 ? "-npf" : "-rnpf";
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>(flags), const_cast<char*>("--mount-proc"),
                            self};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    std::fflush(nullptr);
    execvp("unshare", args.data());
    std::perror("execvp unshare");
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // Line by line even into ctest's pipe: of a program killed at its time limit, the output
    // then shows how far it got (the application log echoes its lines to standard output).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
#ifdef HALVARD_TEST_TEMP_HOME
    if (std::getenv(kHomeMarker) == nullptr) {
        // Nothing of this process may write into the real home at exit.
        std::fflush(nullptr);
        _exit(runUnderTemporaryHome(argv));
    }
#endif
#ifdef HALVARD_TEST_PIDNS
    if (std::getenv(kPidMarker) == nullptr) {
        runInPrivatePidNamespace(argc, argv);
        return 1;
    }
#endif
#ifdef HALVARD_TEST_NETNS
    std::string why;
    if (!testsupport::enterPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
        return 1;
    }
#endif
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
