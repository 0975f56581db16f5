// Feeds arbitrary bytes to the readers of kernel routing reports. Every reader must stay inside
// the datagram, every message body must lie inside it, and a kind read must end inside its field.
#include "env/zup_interface_list.h"
#include "env/zup_interface_system.h"
#include "env/zup_netlink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)zup_interface_change_mask(data, size);
    zup_interface_link_kind links[4] = {{1, {}}, {2, {}}, {33, {}}, {0xFFFFFFFFu, {}}};
    zup_reader datagram = zup_reader_make(data, size);
    zup_netlink_message message{};
    size_t count = 0;
    while (zup_netlink_next_message(&datagram, &message)) {
        require(message.body.at >= data && message.body.at + zup_reader_left(&message.body) <= data + size);
        zup_interface_link_kind_from_message(&message, links, 4);
        require(++count <= size / 16);
    }
    for (const zup_interface_link_kind& link : links)
        require(std::memchr(link.kind, '\0', sizeof link.kind) != nullptr);
    return 0;
}
