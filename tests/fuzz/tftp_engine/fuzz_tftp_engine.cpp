// The TFTP transfer engine over arbitrary input. Byte 0 chooses the server's rules (bit 0: the
// Kovar server's), bit 1 an upload instead of a download and bits 2-7 the file's size in blocks.
// Then records follow, each a kind byte and a length byte and that many bytes: the first one is
// the request datagram (parsed as the server parses it, after the module server's request
// buffer; for the Kovar server a mode other than octet makes the transfer netascii); the others are datagrams from the client (kind bit 0 clear) or a stranger (set), or,
// with kind bit 1, a time step of length * 37 ms. Every datagram the transfer sends must be a
// well-formed packet of its server, DATA must carry the block the transfer stands at, nothing may
// be sent once the transfer has ended, and the deadline must lie ahead of the time.
#include "fwupdate/tftp/TFTPRequestQueue.h"
#include "fwupdate/tftpengine/TftpNetascii.h"
#include "fwupdate/tftpengine/TftpTransfer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace TftpEngine;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

class PatternFile : public TransferFile {
public:
    explicit PatternFile(u64 size) : m_size(size) {}
    bool read(u8* buffer, u32 size, u32& got) override
    {
        require(!m_complete);
        got = static_cast<u32>(m_size - m_position < size ? m_size - m_position : size);
        // Text with every kind of line end, for netascii transfers to translate.
        static const char kPattern[] = "ab\r\n\n\rZ";
        for (u32 i = 0; i < got; ++i)
            buffer[i] = static_cast<u8>(kPattern[(m_position + i) % (sizeof kPattern - 1)]);
        m_position += got;
        return true;
    }
    bool write(const u8*, u32 length) override
    {
        require(length <= kBlockSize && !m_complete);
        return true;
    }
    void complete() override { m_complete = true; }
    void abandon() override {}

private:
    u64 m_size;
    u64 m_position = 0;
    bool m_complete = false;
};

// The request's mode, as the server reads it.
Mode checkRequest(const u8* datagram, u32 length, const RequestRules& rules)
{
    Request request;
    const RequestStatus status = parseRequest(datagram, length, rules, request);
    if (status == RequestStatus::Malformed)
        return Mode::Other;
    require(request.name.size() <= rules.nameLimit && request.modeText.size() <= rules.modeLimit);
    require(request.name.find('\0') == std::string::npos);
    if (isConfinedName(request.name, rules)) {
        require(!request.name.empty() && request.name[0] != '/' && request.name.find('\\') == std::string::npos);
        require(request.name != ".." && request.name.compare(0, 3, "../") != 0);
        require(request.name.find("/../") == std::string::npos);
    }
    return request.mode;
}

void checkSent(const Step& step, const Transfer& transfer, const TransferRules& rules, bool wasDone)
{
    require(!wasDone || step.datagrams.empty());
    for (const std::vector<u8>& packet : step.datagrams) {
        require(packet.size() >= 4 && packet[0] == 0);
        switch (packet[1]) {
        case kData:
            require(packet.size() <= kDataHeaderSize + kBlockSize);
            require(((packet[2] << 8) | packet[3]) == transfer.lastBlock());
            break;
        case kAck:
            require(packet.size() == (rules.form.ackHasTrailingZero ? 5u : 4u));
            break;
        case kError:
            require(packet.size() == 13 || packet.size() == (rules.form.errorHasEmptyMessage ? 6u : 4u));
            break;
        default:
            require(false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const bool kovar = (data[0] & 1) != 0;
    const bool upload = (data[0] & 2) != 0;
    const TransferRules rules = kovar ? kovarTransferRules() : moduleTransferRules();
    const RequestRules requestRules = kovar ? kovarRequestRules() : moduleRequestRules();
    PatternFile file(static_cast<u64>(data[0] >> 2) * 300);
    Endpoint client;
    client.address[0] = 10;
    client.port = 40000;
    Endpoint stranger = client;
    stranger.port = 40001;
    NetasciiFile netascii(file);
    std::unique_ptr<Transfer> made;
    u32 now = 0xFFFFF000u; // the millisecond count wraps during long runs

    TFTPRequestQueue queue;
    netc_addr source;
    std::memset(&source, 0, sizeof source);
    bool started = false;
    for (size_t at = 1; at + 2 <= size;) {
        const u8 kind = data[at];
        const u32 length = data[at + 1];
        at += 2;
        const u32 available = static_cast<u32>(size - at < length ? size - at : length);
        // An exact-size copy, so that any read past the datagram is caught.
        const std::vector<u8> datagram(data + at, data + at + available);
        at += available;
        if (!started) {
            (void)queue.append(source, 1, datagram.data(), available); // a full queue drops, as on the wire
            TFTPRequestQueue::Entry entry;
            Mode mode = Mode::Other;
            if (queue.front(&entry))
                mode = checkRequest(entry.data, entry.length, requestRules);
            queue.removeFront();
            const bool text = kovar && (mode == Mode::Netascii || mode == Mode::Mail);
            made.reset(new Transfer(rules, client, text ? static_cast<TransferFile&>(netascii) : file));
            Transfer& transfer = *made;
            checkSent(upload ? transfer.startUpload(now) : transfer.startDownload(now), transfer, rules, false);
            started = true;
            continue;
        }
        Transfer& transfer = *made;
        const bool wasDone = transfer.done();
        Step step;
        if ((kind & 2) != 0) {
            now += available * 37;
            step = transfer.tick(now);
        } else {
            step = transfer.receive((kind & 1) ? stranger : client, datagram.data(), available, now);
            require((kind & 1) == 0 || step.datagrams.empty());
        }
        checkSent(step, transfer, rules, wasDone);
        if (transfer.hasDeadline())
            require(static_cast<s32>(transfer.deadline() - now) > 0);
    }
    return 0;
}
