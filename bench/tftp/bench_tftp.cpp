// One client fetching one file in 512-byte blocks, lock-step, from each of our TFTP servers and
// from tftpd-hpa's in.tftpd serving the same file, all on loopback inside a private network
// namespace. Each server runs in a child process of its own; the client is the same for all.
#include "support/BenchPair.h"
#include "support/Loopback.h"

#include "PrivateNetwork.h"
#include "TempDir.h"
#include "TestProcess.h"

#include "AppLog/hlvdLogger.h"
#include "OSWRAP/oswrap.h"
#include "fwupdate/tftp/TFTPServer.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"
#include "vsock/vsock_wrapped.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const u16 kModuleFirmwarePort = 1999;
const u16 kKovarPort = 69;
const u16 kTftpdPort = 6969;
const char* const kFileName = "image.bin";

// A child process that runs a server until it is ended.
class ServerProcess {
public:
    // fork() runs in the initializer, so the body runs in both processes. The child works on a
    // copy of the parent's memory, which keeps the callable's reference captures valid, and leaves
    // through _exit, so it never returns into the benchmark loop or runs the parent's exit
    // handlers.
    template <class Serve>
    explicit ServerProcess(Serve serve) : m_pid(fork())
    {
        if (m_pid == 0)
            _exit(serve());
    }
    explicit ServerProcess(const std::vector<std::string>& command) : m_pid(fork())
    {
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (const std::string& word : command)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed; 127 is the shell's status for a command not found.
            _exit(127);
        }
    }
    ~ServerProcess()
    {
        // A failed fork leaves -1, and kill(-1) would signal every process the caller may signal.
        // waitpid reaps the child, so the server process has ended before the next benchmark
        // starts one.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

private:
    pid_t m_pid;
};

class NullOwner : public TFTPParentCallbackIF {
public:
    s32 parentCallback(unsigned short, TFTP::PARENT_CALLBACK_TYPE) override { return 0; }
};

int serveModuleFirmware(const std::string& folder)
{
    if (oswrap_init() != OSWRAP_E_OK || vsock_wrappedSocketInitModule() != VSOCK_OK)
        return 1;
    (void)hlvdLogger_setPath((folder + "/AppLog.log").c_str()); // a temporary path fits
    NullOwner owner;
    TFTPServer server;
    if (server.Configure("127.0.0.1", kModuleFirmwarePort, (folder + "/").c_str(), &owner) != 0 || server.Start() != 0)
        return 1;
    // Start() has returned and this thread has nothing left to do; pause() returns after a handled
    // signal, so the loop keeps the process until a signal ends it.
    for (;;)
        pause();
}

int serveKovar(const std::string& folder)
{
    int argc = 1;
    char name[] = "bench_tftp";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    TFTPServer_Kovar server;
    const QString served = QString::fromStdString(folder + "/");
    // Port 69 is not passed in, only checked against what the server reports after initSocket.
    if (!server.initSocket(QHostAddress::LocalHost, 0) || server.port() != kKovarPort ||
        !server.open(served + kFileName, QIODevice::ReadOnly, served, QString()))
        return 1;
    server.setRack(QHostAddress::LocalHost);
    return application.exec();
}

// A lock-step TFTP client on a UDP socket: read request, then each DATA answered by its ACK.
class LockStepClient {
public:
    LockStepClient() : m_socket(socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~LockStepClient()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    LockStepClient(const LockStepClient&) = delete;
    LockStepClient& operator=(const LockStepClient&) = delete;

    // The bytes of the file, or -1 when the transfer failed.
    long fetch(u16 port, const char* name)
    {
        sockaddr_in server = bench::loopback(port);
        // Length 2 is given because the literal starts with a NUL and would otherwise read as
        // empty. For image.bin the request is 2 + 9 + 1 + 5 + 1 = 18 bytes: opcode 1, then the
        // name and the mode, each ended by a NUL.
        std::string request = std::string("\0\x01", 2) + name + '\0' + "octet" + '\0';
        if (sendto(m_socket, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) <
            0)
            return -1;
        long total = 0;
        // Block numbers are 16 bits and wrap from 65535 to 0: the full 64 MiB takes 131072 blocks,
        // so the count wraps twice. As the size is a multiple of 512, an empty DATA packet follows
        // to mark the end.
        u16 expected = 1;
        u8 packet[4 + 512];
        u8 ack[4] = {0, 4, 0, 0};
        for (;;) {
            pollfd ready{m_socket, POLLIN, 0};
            if (poll(&ready, 1, 5000) <= 0)
                return -1;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                recvfrom(m_socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 4 || packet[1] != 3)
                return -1;
            const u16 block = static_cast<u16>(packet[2] << 8 | packet[3]);
            // A repeated block is acknowledged again but not counted, so total holds each block
            // once.
            if (block == expected) {
                total += got - 4;
                ++expected;
            }
            ack[2] = packet[2];
            ack[3] = packet[3];
            // The ACK goes to the address the DATA came from, since a TFTP server may answer from
            // another port than the one asked.
            sendto(m_socket, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            // expected has already moved on, hence the minus one; the cast turns -1 into 65535
            // when it has just wrapped to 0. Fewer than 516 bytes means a short last block.
            if (block == static_cast<u16>(expected - 1) && got < static_cast<ssize_t>(sizeof packet))
                return total;
        }
    }

private:
    int m_socket;
};

struct Served {
    testsupport::TempDir folder;
    std::size_t size = 0;
};

void makeServedFile(Served& served)
{
    served.size = bench::inputSize(64u << 20, 1u << 20);
    std::string content(served.size, '\0');
    // 31 * 512 is a multiple of 256, so i * 31 alone would give each block the same bytes; i / 512
    // shifts them by one per block. Byte 0 is 0, byte 512 is 15873 & 0xFF = 1.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 31 + i / 512) & 0xFF);
    testsupport::writeFile(served.folder.file(kFileName), content);
    // in.tftpd drops to its own user, which must be able to read the file.
    chmod(served.folder.path().c_str(), 0755);
    chmod(served.folder.file(kFileName).c_str(), 0644);
}

// Waits until the server answers a fetch (it may still be starting).
bool answers(LockStepClient& client, u16 port, long size)
{
    // An attempt with no reply first waits out the client's five-second poll, so a silent server
    // is given up after about 20 * 5.1 = 102 seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (client.fetch(port, kFileName) == size)
            return true;
        usleep(100000);
    }
    return false;
}

void ourServerAgainstTftpd(benchmark::State& state, bool kovar)
{
    const char* const tftpd = "/usr/sbin/in.tftpd";
    if (access(tftpd, X_OK) != 0) {
        state.SkipWithError("in.tftpd (tftpd-hpa) is not installed");
        return;
    }
    // Declared before the servers, so destroyed after them: the folder outlives the processes that
    // read from it.
    Served served;
    makeServedFile(served);
    const std::string folder = served.folder.path();
    std::unique_ptr<ServerProcess> ours;
    if (kovar)
        ours = std::make_unique<ServerProcess>([&] { return serveKovar(folder); });
    else
        ours = std::make_unique<ServerProcess>([&] { return serveModuleFirmware(folder); });
    // Any address: the namespace has only loopback. (With 127.0.0.1 given, in.tftpd's address
    // lookup finds no configured IPv4 address outside loopback and gives up.)
    ServerProcess peer(std::vector<std::string>{tftpd, "-4", "--foreground", "--secure", "--address",
                                                ":" + std::to_string(kTftpdPort), folder});
    const u16 ourPort = kovar ? kKovarPort : kModuleFirmwarePort;
    LockStepClient client;
    const long size = static_cast<long>(served.size);
    if (!answers(client, ourPort, size)) {
        state.SkipWithError("our server did not serve the file");
        return;
    }
    if (!answers(client, kTftpdPort, size)) {
        state.SkipWithError("in.tftpd did not serve the file");
        return;
    }
    bool complete = true;
    // The servers work in their own processes: wall-clock time.
    bench::PairTimer timer(bench::PairTimer::kWallClock);
    for (auto _ : state) {
        // fetch stands left of && so that it still runs after an earlier failure; the other way
        // round, one failed transfer would make later rounds time nothing.
        timer.run([&] { complete = client.fetch(ourPort, kFileName) == size && complete; },
                  [&] { complete = client.fetch(kTftpdPort, kFileName) == size && complete; });
    }
    if (!complete)
        state.SkipWithError("a transfer failed");
    timer.report(state, static_cast<double>(size));
}

void BM_TftpModuleFirmwareServer(benchmark::State& state)
{
    ourServerAgainstTftpd(state, false);
}

void BM_TftpKovarServer(benchmark::State& state)
{
    ourServerAgainstTftpd(state, true);
}

} // namespace

// The servers' work uses no CPU time of this process, so the iteration count follows real time.
// One iteration holds both fetches; the counters from report tell them apart.
BENCHMARK(BM_TftpModuleFirmwareServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TftpKovarServer)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    std::string why;
    // Entered before any benchmark forks, so that the servers inherit the namespace.
    if (!testsupport::enterPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
