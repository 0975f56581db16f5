#include "XmodemRxRun.h"

#include "TempDir.h"
#include "TestProcess.h"

#include <chrono>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mfutest {
namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class RxChannel : public ITransfererCallback {
public:
    explicit RxChannel(int fd) : m_fd(fd) {}

    s32 sendData(const u8* data, u32 len) override
    {
        const std::string packet(reinterpret_cast<const char*>(data), len);
        // An EOT always goes through: the sender itself must leave rx its quiet second.
        if (!m_answered && packet == m_last && packet != std::string(1, XMODEM_EOT)) {
            return 0;
        }
        m_answered = false;
        m_last = packet;
        u32 done = 0;
        while (done < len) {
            const ssize_t put = ::send(m_fd, data + done, len - done, MSG_NOSIGNAL);
            if (put <= 0) {
                return -1;
            }
            done += static_cast<u32>(put);
        }
        return 0;
    }
    s32 getReceivedData(u8* buffer, u32 max, u32& got) override
    {
        got = 0;
        const ssize_t read = ::recv(m_fd, buffer, max, MSG_DONTWAIT);
        if (read > 0) {
            got = static_cast<u32>(read);
            m_answered = true;
            for (u32 i = 0; i < got; ++i) {
                m_naks += buffer[i] == XMODEM_NAK ? 1 : 0;
            }
        }
        return read >= 0 ? 0 : -1;
    }
    u32 naks() const { return m_naks; }

private:
    int m_fd;
    bool m_answered = true;
    std::string m_last;
    u32 m_naks = 0;
};

} // namespace

std::string paddedImage(const std::string& image, u32 blockSize)
{
    const size_t blocks = (image.size() + blockSize - 1) / blockSize;
    return image + std::string(blocks * blockSize - image.size(), static_cast<char>(XMODEM_PAD));
}

RxRunResult runIntoRx(const std::string& image, TransferXModem::XMODEMOPT option,
                      const std::vector<std::string>& rxOptions, int limitMs)
{
    RxRunResult result;
    testsupport::TempDir dir;
    const std::string imagePath = dir.file("image.bin");
    if (!testsupport::writeFile(imagePath, image)) {
        result.failure = "cannot write the image";
        return result;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        result.failure = "no socketpair";
        return result;
    }
    RxChannel channel(pair[0]);
    TransferXModem sender(option);
    if (sender.setTransferFunc(&channel) != 0 || sender.setFilePath(imagePath.c_str(), 1024) != 0 ||
        sender.build() != 0) {
        result.failure = "sender not built";
        close(pair[0]);
        close(pair[1]);
        return result;
    }
    // rx refuses an absolute output name in its restricted mode: a relative one in its folder.
    std::vector<std::string> argv = {"rx"};
    argv.insert(argv.end(), rxOptions.begin(), rxOptions.end());
    argv.insert(argv.end(), {"-q", "out.bin"});
    const long long start = nowMs();
    const pid_t pid = testsupport::spawnOnDescriptor(argv, pair[1], dir.path());
    close(pair[1]);
    if (pid < 0) {
        result.failure = "rx did not start";
        close(pair[0]);
        return result;
    }
    long long nextKick = start + 100;
    while (!sender.isEndOfTransfer() && nowMs() - start < limitMs) {
        pollfd readable{pair[0], POLLIN, 0};
        const long long wait = nextKick - nowMs();
        const int ready = poll(&readable, 1, wait > 0 ? static_cast<int>(wait) : 0);
        // A closed stream stays readable: once rx has gone, only the kicks step (as on a rack
        // connection, which the rack's close ends).
        if (ready > 0 && (readable.revents & POLLIN) != 0 && (readable.revents & POLLHUP) == 0) {
            // As on a rack connection: a receive that takes bytes latches one more receive
            // event, so every byte brings a step with it and one empty step.
            (void)sender.pushTransfer();
            if (!sender.isEndOfTransfer()) {
                (void)sender.pushTransfer();
            }
        } else if (ready > 0 && result.rxExit == -1) {
            // rx has gone: what it sent last is read (a cancel among it ends the transfer), then,
            // as a rack's closing line would, its exit code ends the transfer.
            int waiting = 0;
            while (!sender.isEndOfTransfer() && ::ioctl(pair[0], FIONREAD, &waiting) == 0 && waiting > 0) {
                (void)sender.pushTransfer();
            }
            result.rxExit = testsupport::waitForExit(pid, 3000);
            sender.rackAnswered(result.rxExit == 0);
        } else if (ready > 0) {
            poll(nullptr, 0, static_cast<int>(wait > 0 ? wait : 0));
        }
        if (nowMs() >= nextKick && !sender.isEndOfTransfer()) {
            (void)sender.pushTransfer();
            nextKick += 100;
        }
    }
    result.seconds = static_cast<double>(nowMs() - start) / 1000.0;
    // A sender that gave up leaves rx waiting: closing the stream ends it.
    const bool finishedNormally =
        sender.getState() == TRANSFER_STATE_FINISHED && sender.xmodemState().endCode == XMODEM_END_OK;
    if (!finishedNormally) {
        shutdown(pair[0], SHUT_RDWR);
    }
    if (result.rxExit == -1) {
        result.rxExit = testsupport::waitForExit(pid, finishedNormally ? 10000 : 3000);
    }
    close(pair[0]);
    result.state = sender.getState();
    result.endCode = sender.xmodemState().endCode;
    result.naksSeen = channel.naks();
    result.sentSize = sender.getSentSize();
    testsupport::readFile(dir.file("out.bin"), &result.received);
    return result;
}

} // namespace mfutest
