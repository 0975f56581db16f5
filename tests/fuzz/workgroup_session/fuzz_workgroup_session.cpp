// A session's incoming byte stream: the transport's frame reader over a socket pair, and every
// frame it delivers read as a session message. Each delivered frame carries its own length and
// stays within the bound; a message read as known was long enough for its fields.
#include "workgroup/TCPCommunication.h"
#include "workgroup/WorkgroupMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class CheckingSession : public TransportSession {
public:
    void analyze(TCPThreadRx*, unsigned char* frame, int length) override
    {
        check(length >= 8 && length <= kMaxFrameLength);
        const u32 stated = (u32(frame[4]) << 24) | (u32(frame[5]) << 16) | (u32(frame[6]) << 8) | frame[7];
        check(stated == static_cast<u32>(length));
        // An exact-size copy, so that any read past the frame is caught.
        std::vector<unsigned char> copy(frame, frame + length);
        WorkgroupMessages::Reply reply;
        const auto kind = WorkgroupMessages::decodeReply(copy.data(), copy.size(), reply);
        if (kind == WorkgroupMessages::ReplyKind::Known)
            check(copy.size() >= 20);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The whole input must fit the pair's buffer before the reader starts.
    size = size > 65536 ? 65536 : size;
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return 0;
    const int buffer = 1 << 20;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t written = 0;
    while (written < size) {
        const ssize_t done = send(ends[1], data + written, size - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (done <= 0)
            break;
        written += static_cast<size_t>(done);
    }
    shutdown(ends[1], SHUT_WR);
    CheckingSession session;
    TCPThreadRx reader(&session, ends[0]);
    // Each call consumes bytes until the stream ends.
    for (int calls = 0; calls < 100000 && reader.readrecv() != 0; ++calls) {
    }
    close(ends[0]);
    close(ends[1]);
    return 0;
}
