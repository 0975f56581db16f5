// One resolve reply into a browse's tree: byte 0 picks the type (0 to 5), byte 1 the length of
// the instance name that follows, the rest is the TXT record. The reply runs through the type's
// handler twice (an identical second reply) and is then withdrawn.
#include "browse/nb_browse_private.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2 + 255 + 65535)
        return 0;
    const uint32_t type = data[0] % NB_TYPE_INDEX_AES67_DEVICE;
    const size_t name_length = data[1];
    if (size < 2 + name_length)
        return 0;
    char name[NB_RESOLVE_NAME_SIZE];
    const size_t kept = name_length < sizeof name - 1 ? name_length : sizeof name - 1;
    memcpy(name, data + 2, kept);
    name[kept] = '\0';
    if (strlen(name) >= NB_INDEX_INFOS[type].name_limit)
        return 0;
    const uint8_t* txt = data + 2 + name_length;
    const auto txt_length = static_cast<uint16_t>(size - 2 - name_length);

    static zup_env* env = [] {
        zup_env* made = nullptr;
        (void)zup_env_setup_local_no_log(&made, nullptr);
        return made;
    }();
    nb_browse* browse = nullptr;
    if (nb_browse_new(env, 0x3f, &browse) != ZUP_ERR_SUCCESS)
        return 0;
    nb_resolve resolve{};
    resolve.browse = browse;
    resolve.type = type;
    snprintf(resolve.name, sizeof resolve.name, "%s", name);
    for (int i = 0; i < 2; ++i)
        NB_INDEX_INFOS[type].resolved(&resolve, "rack-1", 0x2022, txt_length, txt);
    NB_INDEX_INFOS[type].lost(browse, 0, name);
    nb_browse_delete(browse);
    return 0;
}
