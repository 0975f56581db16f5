// Loads arbitrary bytes as a module firmware file, matches and renders what loaded. Loading must
// stay inside the bytes and take no part outside the file; matching and rendering must stay
// inside the parts.
#include "ovkfile/ovk_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The bytes as a file the loader opens by name, without touching the disk.
int memoryFile(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("ovk", 0);
    require(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        require(w > 0);
        done += static_cast<size_t>(w);
    }
    return fd;
}

void matchAndRender(ovk_file* file, size_t size)
{
    for (uint32_t i = 0; i < ovk_count_parts(file); ++i) {
        uint32_t offset = 0, length = 0;
        require(ovk_get_part_details(file, i, nullptr, nullptr, &offset, &length, nullptr) == ZUP_ERR_SUCCESS);
        require(static_cast<uint64_t>(offset) + length <= size);
    }
    ovk_match_result result{};
    (void)ovk_match(file, nullptr, &result);
    ovk_match_result_free_models(&result);
    ovk_match_filter filter{};
    filter.flags = OVK_MATCH_MODEL_ID | OVK_MATCH_MFGC_ID;
    std::memcpy(filter.model_id, "HALV-M1", 8);
    (void)ovk_match(file, &filter, &result);
    ovk_match_result_free_models(&result);

    FILE* sink = std::fopen("/dev/null", "wb");
    require(sink != nullptr);
    (void)ovk_render_v1(file, sink);
    std::fclose(sink);
    static char buffer[1 << 16];
    FILE* stream = fmemopen(buffer, sizeof buffer, "w+b");
    require(stream != nullptr);
    (void)ovk_render_v3(file, stream);
    std::fclose(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memoryFile(data, size);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ovk_file* file = nullptr;
    require(ovk_new(&file) == ZUP_ERR_SUCCESS);
    if (ovk_load(file, path.c_str()) == ZUP_ERR_SUCCESS)
        matchAndRender(file, size);
    ovk_free(file);
    close(fd);
    return 0;
}
