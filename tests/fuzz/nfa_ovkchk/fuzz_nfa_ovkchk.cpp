// Checks arbitrary bytes as a module firmware file; a file that passes is turned into a device
// filter, the information of each of its models and the fit of a module. Every read must stay
// inside the bytes (AddressSanitizer sees the copy's exact size), and a passed file must hold
// what the check promises.
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (nfa_debug_set_log_level(0), true);
    (void)quiet;
    if (size > NFA_OVK_MAX_FILE_SIZE) {
        return 0;
    }
    // An exact-size copy, so that a read one byte past the file is caught.
    std::vector<u8> file(data, data + size);
    OvkFileInfo info;
    int result = nfa_ovkchk_image(file.data(), file.size(), L"fuzz.ovk", &info);
    require((result == 0) == (info.infoExist == 1));
    if (result != 0) {
        return 0;
    }
    require(info.model_count >= 1 && info.model_count <= NFA_OVK_MAX_MODELS);
    require(info.format_version == 2 || info.format_version == 3);
    tag_nfa_override_t none{};
    tag_nfa_dev_filter_info_t filter;
    if (nfa_ovkchk_get_filter(&none, &info, &filter) == 0) {
        require(filter.model_id_count >= 1 && filter.model_id_count <= 16);
    }
    for (int i = 0; i < info.model_count; ++i) {
        OvkFileInfo one;
        if (nfa_ovkchk_grep_fileinfo(info.models[i].manf_model_id, &info, &one) == 0) {
            require(one.model_count == 1);
        }
        tag_nfa_param_device_info_t device{};
        std::memcpy(device.model_id, info.module_model_id, 8);
        std::memcpy(device.manf_model_id, info.models[i].manf_model_id, 8);
        tag_nfa_override_t aim{1, {}};
        std::memcpy(aim.value, info.models[i].manf_model_id, 8);
        require(nfa_ovkchk_devinfo(&aim, &info, &device) == 0);
    }
    return 0;
}
