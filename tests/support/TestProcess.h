#pragma once
// Runs outside programs (python3 reference readers, md5sum, socat, ...) from tests without a
// shell: the argument vector goes to execvp as it is.
#include <csignal>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1; // exit status, or -1 when the program could not run or was killed
    bool timedOut = false;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs argv to completion, feeding `input` on standard input. Kills it after timeoutMs.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {}, int timeoutMs = 30000);

// The argument vector that runs argv inside the network namespace of process pid (with
// nsenter, as root): a peer on an address of another namespace the test made.
std::vector<std::string> inNetworkNamespaceOf(pid_t pid, const std::vector<std::string>& argv);

// In a child just forked from parent: it is killed when the forking thread ends, so a test
// program killed at its time limit takes the peers it started with it (tests start their peers
// from the test's own thread). Exits at once when parent has gone already.
void endWithParent(pid_t parent);

// True when `program` is found on PATH.
bool haveProgram(const std::string& program);

// The python3 to run reference scripts with: Debian's own when present (a python3 earlier on
// PATH, such as a pyenv shim, can take seconds to start), else whatever PATH finds.
const std::string& python3();

// A peer that talks on one descriptor (a socketpair end as its standard input and output, as rx
// and sx of lrzsz do), started in workingDir; standard error goes to /dev/null. The pid or -1.
pid_t spawnOnDescriptor(const std::vector<std::string>& argv, int fd, const std::string& workingDir);
// Waits up to timeoutMs for pid to exit: its exit code, -1 when killed by a signal, or -2 when
// it was still running (it is then killed and reaped).
int waitForExit(pid_t pid, int timeoutMs);

// A program left running in the background (a peer such as socat or a python3 listener).
// Killed with SIGTERM, then SIGKILL, when the object goes.
class BackgroundProcess {
public:
    // Where its standard error goes: nowhere, or read with its standard output (a program under
    // test, whose reasons the test shows).
    enum class Errors { Discarded, WithOutput };
    explicit BackgroundProcess(const std::vector<std::string>& argv, Errors errors = Errors::Discarded);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Reads what the program printed on standard output (and error, WithOutput) so far
    // (non-blocking).
    std::string readAvailable();
    // Waits up to timeoutMs for a line containing `text` on standard output.
    bool waitForOutput(const std::string& text, int timeoutMs);
    // Closes its standard input (peers that read until end of input then finish).
    void closeInput();
    // Writes to its standard input.
    bool write(const std::string& data);
    // True once the program has ended on its own (it is reaped then; stop() gives its exit code).
    bool hasExited();
    // Stops it (firstSignal, then SIGKILL after two seconds) and returns its exit code (-1 when
    // killed by a signal).
    int stop(int firstSignal = SIGTERM);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int inFd_ = -1;
    int outFd_ = -1;
    std::string buffered_;
};

} // namespace testsupport
