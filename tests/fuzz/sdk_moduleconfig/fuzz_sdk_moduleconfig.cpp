// Reads arbitrary bytes as a module configuration block and as a chip configuration block. Every
// section found must lie inside the block's total length.
#include "moduleconfig/module_config.h"
#include "ovkfile/ovk_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void inside(const mc_buffer* buffer, const uint8_t* section, size_t length)
{
    if (!section)
        return;
    const size_t total = module_config_total_length(buffer->block);
    require(section > buffer->block);
    require(static_cast<size_t>(section - buffer->block) + length <= total);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.empty())
        bytes.push_back(0);
    FILE* stream = fmemopen(bytes.data(), size, "rb");
    if (!stream)
        return 0;
    auto* buffer = static_cast<mc_buffer*>(std::calloc(1, sizeof(mc_buffer)));
    require(buffer != nullptr);
    if (mc_buffer_read_binary(buffer, stream) == ZUP_ERR_SUCCESS) {
        for (const uint8_t* section :
             {buffer->app, buffer->audio, buffer->audio_srates, buffer->manf_mdns, buffer->packet_bridge, buffer->uboot,
              buffer->encodings_legacy, buffer->encodings_custom, buffer->clock, buffer->hmi, buffer->zadu,
              buffer->device, buffer->rxchannel_labels, buffer->txchannel_labels, buffer->chan_encodings})
            inside(buffer, section, 1);
        inside(buffer, buffer->manf_version, MC_MANF_VERSION_SIZE);
    }
    std::free(buffer);

    // The same bytes as a "capu" part: the chip block starts 324 bytes in.
    std::rewind(stream);
    uint8_t mfgc[8], model[8];
    char mfgc_name[OVK_NAME_SIZE], model_name[OVK_NAME_SIZE];
    const int count = extract_grab_pavane_ids(stream, mfgc, model, mfgc_name, model_name);
    require(count == 0 || count == 4);
    std::fclose(stream);
    return 0;
}
