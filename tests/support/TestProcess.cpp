/*
 * Starts outside programs with fork and execvp and collects what they print and how they end.
 * spawn() makes the pipes for runProcess(), which serves all of them from one poll loop until the
 * output ends or time runs out, and for BackgroundProcess, which keeps them open for calls made
 * while the program runs. spawnOnDescriptor() instead puts one descriptor of the caller on the
 * child's input and output, and waitForExit() reaps such a child. A pid is waited for successfully
 * just once, so the code that reaps it has to keep its status.
 */
#include "TestProcess.h"
#include "WaitUntil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The pointers lead into argv's own strings, so argv must stay alive and unchanged until execvp
// has run. The null at the end is how execvp finds the end of the list.
std::vector<char*> makeArgv(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Taken from the steady clock, so setting the system time does not move a deadline.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Forks argv with pipes on 0, 1 and 2; without errFd its error output goes to /dev/null, or with
// errorsWithOutput into the pipe of its standard output. Returns the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, int* inFd, int* outFd, int* errFd, bool errorsWithOutput = false)
{
    int in[2], out[2];
    int err[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other programs: a stray copy of a write end would hold
    // back end of file from the reader. The copies dup2 makes on 0, 1 and 2 do not carry the flag
    // and survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    bool errOpened = true;
    if (errFd != nullptr)
        errOpened = pipe2(err, O_CLOEXEC) == 0;
    else if (errorsWithOutput)
        err[1] = fcntl(out[1], F_DUPFD_CLOEXEC, 0);
    else
        err[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // err[1] is still -1 when its call failed, whichever of the three ways was chosen.
    errOpened = errOpened && err[1] >= 0;
    if (!errOpened) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return -1;
    }
    // Built before the fork: in the child of a threaded program, allocating could wait for a lock
    // that another thread held at that moment.
    auto args = makeArgv(argv);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        endWithParent(parent);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvp(args[0], args.data());
        // Reached only when execvp failed, so a missing program shows up as exit code 127. _exit
        // leaves out the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent must let go of the child's ends, or its own copy of out[1] would keep the output
    // from ever reaching end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        if (err[0] >= 0)
            close(err[0]);
        return -1;
    }
    *inFd = in[1];
    *outFd = out[0];
    if (errFd != nullptr)
        *errFd = err[0];
    return pid;
}

// An exit with 3 gives 3; an end by SIGKILL gives -1.
int decodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void endWithParent(pid_t parent)
{
    // The request comes before the check: a parent that dies after it triggers the signal, and one
    // that died earlier shows as a changed parent pid. The other order would leave a gap.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input, int timeoutMs)
{
    ProcessResult result;
    int inFd = -1, outFd = -1, errFd = -1;
    pid_t pid = spawn(argv, &inFd, &outFd, &errFd);
    if (pid < 0)
        return result;
    // Writing to a child that has closed its input then fails with EPIPE instead of ending the
    // test. The setting holds for the whole process and stays after the return.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a long input could hang while the child itself waits for its full output
    // pipe to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // With nothing to send, the child sees end of input at once.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    const long long deadline = nowMs() + timeoutMs;
    bool outOpen = true, errOpen = true;
    // The end of both outputs and of the input ends the loop, not the exit of the program: a
    // grandchild that holds an output pipe keeps it going up to the deadline.
    while (outOpen || errOpen || inFd >= 0) {
        long long left = deadline - nowMs();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            outIdx = n;
            fds[n++] = {outFd, POLLIN, 0};
        }
        if (errOpen) {
            errIdx = n;
            fds[n++] = {errFd, POLLIN, 0};
        }
        if (inFd >= 0) {
            inIdx = n;
            fds[n++] = {inFd, POLLOUT, 0};
        }
        int rc = poll(fds, n, static_cast<int>(left > 1000 ? 1000 : left));
        if (rc < 0 && errno != EINTR)
            break;
        char buf[65536];
        // A hang-up counts as well as data: the read then returns 0 and the stream is left out of
        // the next poll.
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t r = read(outFd, buf, sizeof buf);
            if (r > 0)
                result.out.append(buf, r);
            else
                outOpen = false;
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t r = read(errFd, buf, sizeof buf);
            if (r > 0)
                result.err.append(buf, r);
            else
                errOpen = false;
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
            if (w > 0)
                written += w;
            // A child that stopped reading is no failure: the rest of the input is given up, and
            // its output is still read to the end.
            if (w < 0 && errno != EAGAIN)
                written = input.size();
            if (written >= input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(outFd);
    close(errFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = result.timedOut ? -1 : decodeStatus(status);
    return result;
}

// The "--" ends nsenter's own options: pid 42 with {"ip", "-4", "addr"} gives nsenter -t 42 -n --
// ip -4 addr.
std::vector<std::string> inNetworkNamespaceOf(pid_t pid, const std::vector<std::string>& argv)
{
    std::vector<std::string> wrapped = {"nsenter", "-t", std::to_string(pid), "-n", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

pid_t spawnOnDescriptor(const std::vector<std::string>& argv, int fd, const std::string& workingDir)
{
    auto args = makeArgv(argv);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        endWithParent(parent);
        int devNull = open("/dev/null", O_WRONLY);
        // A failure here ends with 127, just like a failed exec. A relative program path that
        // contains a slash is looked up from workingDir, since chdir comes first.
        if (chdir(workingDir.c_str()) != 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || devNull < 0 || dup2(devNull, 2) < 0)
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid < 0 ? -1 : pid;
}

int waitForExit(pid_t pid, int timeoutMs)
{
    int status = 0;
    pid_t done = 0;
    const bool ended = waitUntil(
        [&] {
            // Once this has reaped the child, waitUntil does not ask again; a second waitpid would
            // fail and lose the status.
            done = waitpid(pid, &status, WNOHANG);
            return done == pid || (done < 0 && errno != EINTR);
        },
        timeoutMs, 10);
    if (ended)
        return done == pid ? decodeStatus(status) : -1;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -2;
}

bool haveProgram(const std::string& program)
{
    // The name travels as $0 rather than as part of the script, so spaces or quotes in it are not
    // read as shell syntax.
    auto r = runProcess({"sh", "-c", "command -v \"$0\" >/dev/null", program}, {}, 5000);
    return r.exitCode == 0;
}

const std::string& python3()
{
    static const std::string program = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return program;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, Errors errors)
{
    signal(SIGPIPE, SIG_IGN);
    // Peers' diagnostics are not needed: they go to /dev/null, where writing them cannot fail (a
    // closed pipe would end a program that does not ignore SIGPIPE) nor fill a pipe.
    pid_ = spawn(argv, &inFd_, &outFd_, nullptr, errors == Errors::WithOutput);
    // Lets readAvailable() stop when the pipe is empty; the input end stays blocking.
    if (pid_ > 0) {
        fcntl(outFd_, F_SETFL, O_NONBLOCK);
    }
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

std::string BackgroundProcess::readAvailable()
{
    if (outFd_ >= 0) {
        char buf[65536];
        for (;;) {
            ssize_t r = read(outFd_, buf, sizeof buf);
            // Nothing to read yet, end of file and an error all end the reading alike.
            if (r <= 0)
                break;
            buffered_.append(buf, r);
        }
    }
    std::string out;
    out.swap(buffered_);
    return out;
}

// Output is gathered in one string, so a text that arrives as "REA" and then "DY" is still found.
bool BackgroundProcess::waitForOutput(const std::string& text, int timeoutMs)
{
    std::string seen;
    const bool found = waitUntil(
        [&] {
            seen += readAvailable();
            return seen.find(text) != std::string::npos;
        },
        timeoutMs,
        [this] {
            pollfd fd{outFd_, POLLIN, 0};
            poll(&fd, 1, 50);
        });
    // What was read stays for the next reader.
    buffered_ = seen;
    return found;
}

void BackgroundProcess::closeInput()
{
    if (inFd_ >= 0) {
        close(inFd_);
        inFd_ = -1;
    }
}

// Repeats after partial writes, and can block while the program does not read. With the input
// closed it returns false, except for empty data.
bool BackgroundProcess::write(const std::string& data)
{
    size_t done = 0;
    while (inFd_ >= 0 && done < data.size()) {
        ssize_t w = ::write(inFd_, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return done == data.size();
}

// The status is kept in status_ because the pid cannot be waited for again; stop() decodes it from
// there.
bool BackgroundProcess::hasExited()
{
    if (pid_ > 0 && !reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

int BackgroundProcess::stop(int firstSignal)
{
    if (pid_ <= 0)
        return -1;
    closeInput();
    int status = status_;
    // A reaped pid may already belong to another process, so it is neither waited for nor
    // signalled.
    pid_t r = reaped_ ? pid_ : waitpid(pid_, &status, WNOHANG);
    if (r == 0) {
        kill(pid_, firstSignal);
        // 100 rounds of 20 ms make the two seconds before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            r = waitpid(pid_, &status, WNOHANG);
            if (r != 0)
                break;
            usleep(20000);
        }
        if (r == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
    // Makes a later stop(), such as the destructor's, return -1 without touching a process.
    pid_ = -1;
    reaped_ = false;
    return decodeStatus(status);
}

} // namespace testsupport
