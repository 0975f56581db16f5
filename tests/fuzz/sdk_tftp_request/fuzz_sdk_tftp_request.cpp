// Parses arbitrary datagrams as TFTP read requests. A parsed name and mode text end inside the
// datagram, and the name test never looks past the name.
#include "tftp/zup_tftp_message.h"
#include "tftp/zup_tftp_server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > ZUP_TFTP_MESSAGE_SIZE)
        return 0;
    zup_tftp_message message{};
    std::memcpy(message.data, data, size);
    message.length = static_cast<uint32_t>(size);
    const char* name = nullptr;
    int mode = -1;
    if (zup_tftp_parse_read_request(&message, &name, &mode) == ZUP_ERR_SUCCESS) {
        const auto* start = reinterpret_cast<const uint8_t*>(name);
        if (start < message.data + 2 || start + std::strlen(name) >= message.data + size || mode < 0 || mode > 2)
            std::abort();
        (void)zup_tftp_name_stays_inside(name);
    }
    (void)zup_tftp_message_opcode(&message);
    return 0;
}
