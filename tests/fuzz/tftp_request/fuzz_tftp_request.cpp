// The TFTP request parser and the server's request buffer over arbitrary datagrams. Byte 0 splits
// the input into two datagrams that go through the buffer; each is parsed as the server does.
#include "fwupdate/tftp/TFTPPacket.h"
#include "fwupdate/tftp/TFTPRequestQueue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void parseOne(const u8* data, u32 length)
{
    // An exact-size copy, so that any read past the datagram is caught.
    std::vector<u8> datagram(data, data + length);
    TFTP::Request request;
    const s32 result = TFTP::parseRequest(datagram.data(), length, &request);
    check(result == TFTP::REQUEST_OK || result == TFTP::REQUEST_MODE_CUT || result == TFTP::REQUEST_E_MALFORMED);
    if (result < 0)
        return;
    check(std::strlen(request.name) <= TFTP::REQUEST_NAME_LIMIT);
    if (TFTP::isServableName(request.name)) {
        check(request.name[0] != '/' && std::strchr(request.name, '\\') == nullptr);
        check(std::strcmp(request.name, "..") != 0 && std::strncmp(request.name, "../", 3) != 0);
    }
    u16 block = 0;
    TFTP::parseAck(datagram.data(), length, &block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65535)
        return 0;
    const u32 split = data[0] % size;
    const u8* body = data + 1;
    const u32 bodyLength = static_cast<u32>(size - 1);
    const u32 first = split < bodyLength ? split : bodyLength;

    TFTPRequestQueue queue;
    netc_addr source;
    std::memset(&source, 0, sizeof source);
    queue.append(source, 1, body, first);
    queue.append(source, 2, body + first, bodyLength - first);
    TFTPRequestQueue::Entry entry;
    while (queue.front(&entry)) {
        check(entry.length <= bodyLength);
        parseOne(entry.data, entry.length);
        queue.removeFront();
    }
    check(queue.fill() == 0);
    return 0;
}
