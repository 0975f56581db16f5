// Feeds arbitrary bytes as a rack's answers: appended to a receive buffer in pieces (the first
// byte picks their size), frames taken from it, classified, unescaped and checked as replies.
// Frames must start and end with 0xC0, the buffer must only shrink by what was taken, a reply
// packet must fit in its frame and a failed check must name a code.
#include "protocol/UpdaterPacket.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkFrame(const QByteArray& frame)
{
    require(frame.size() >= 2 && frame.front() == '\xC0' && frame.back() == '\xC0');
    if (UpdaterFrame::classify(frame) != UpdaterFrame::FrameKind::Reply)
        return;
    bool ok = false;
    const QByteArray packet = UpdaterFrame::remakePacket(frame, ok);
    require(packet.size() <= frame.size());
    if (!ok)
        return;
    const UpdaterFrame::ReplyAnalysis analysis = UpdaterFrame::analyzeReply(packet);
    require(analysis.success == analysis.codes.isEmpty());
    for (const quint16 code : analysis.codes)
        require(code >= 9 && code <= 20);
    require(!analysis.storesText || analysis.success);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    QByteArray buffer;
    for (int at = 0; at < input.size(); at += piece) {
        buffer.append(input.mid(at, piece));
        QByteArray frame;
        for (;;) {
            const int before = buffer.size();
            if (!UpdaterFrame::takeFrame(buffer, frame))
                break;
            require(buffer.size() <= before - frame.size());
            checkFrame(frame);
        }
    }
    // Escaping and unescaping give the bytes back.
    const QByteArray escaped = UpdaterFrame::slipEscape(input);
    require(escaped.count('\xC0') == 2);
    require(UpdaterFrame::slipUnescape(escaped.mid(1, escaped.size() - 2)) == input);
    return 0;
}
