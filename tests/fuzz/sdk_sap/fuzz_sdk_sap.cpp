// One SAP datagram: read alone, then handled by a browse's SAP part as an announcement, again, and
// as a deletion from another sender and from the announcer. Each read gets its own copy sized to
// the datagram, so that a read past its end is seen.
#include "browse/nb_browse.h"

#include <vector>

namespace {

constexpr uint32_t kAnnouncer = 0x0100007f; // 127.0.0.1
constexpr uint32_t kStranger = 0x0200007f;  // 127.0.0.2

void handle(nb_browse_sap* sap, const uint8_t* data, size_t size, bool deletion, uint32_t sender)
{
    std::vector<uint8_t> copy(data, data + size);
    if (deletion && size > 0)
        copy[0] |= 0x04;
    (void)nb_browse_sap_parse(sap, copy.data(), copy.size(), sender);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    {
        std::vector<uint8_t> copy(data, data + size);
        sdp_parsed_structure parsed;
        (void)get_sdp_parsed_structure(copy.data(), copy.size(), &parsed);
    }
    static zup_env* env = [] {
        zup_env* made = nullptr;
        (void)zup_env_setup_local_no_log(&made, nullptr);
        return made;
    }();
    nb_browse* browse = nullptr;
    if (nb_browse_new(env, NB_BROWSE_TYPE_AES67_DEVICE, &browse) != ZUP_ERR_SUCCESS)
        return 0;
    nb_browse_sap* sap = nb_browse_get_sap(browse);
    handle(sap, data, size, false, kAnnouncer);
    handle(sap, data, size, false, kStranger);
    handle(sap, data, size, true, kStranger);
    handle(sap, data, size, true, kAnnouncer);
    handle(sap, data, size, false, kAnnouncer);
    (void)nb_browse_aes67_node_timeout_process(sap);
    nb_browse_delete(browse);
    return 0;
}
