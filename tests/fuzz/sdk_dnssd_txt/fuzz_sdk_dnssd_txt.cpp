// TXT records from the network: every reader must stay inside the data and agree on the count.
#include "dnssd/nt_dnssd_txt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65535)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    nt_dnssd_txt_nvpair pairs[16];
    const int unpacked = nt_dnssd_txt_unpack(pairs, 16, data, length);
    const int counted = nt_dnssd_txt_count_pairs(data, length);
    if (unpacked >= 0 && unpacked != counted)
        abort();
    for (int i = 0; i < unpacked; ++i) {
        uint32_t value_len = 0;
        const char* value = nt_dnssd_txt_nvpair_value(&pairs[i], &value_len);
        if (value && pairs[i].value_offset + value_len > sizeof pairs[i].text)
            abort();
        (void)nt_dnssd_txt_nvpair_value_int(&pairs[i]);
        char text[260];
        (void)nt_dnssd_txt_nvpair_to_str(&pairs[i], text, sizeof text);
    }

    // The cursor step reads the same strings, from a copy it may not write.
    std::vector<uint8_t> copy(data, data + size);
    nt_dnssd_txt_iter cursor{copy.data(), length};
    nt_dnssd_txt_nvpair one;
    while (cursor.currlen && nt_dnssd_txt_nvpair_unpack_next(&cursor, &one) >= 0) {
    }
    if (size && memcmp(copy.data(), data, size) != 0)
        abort();

    FILE* sink = fopen("/dev/null", "w");
    if (sink) {
        (void)nt_dnssd_txt_dump_to(sink, data, length);
        fclose(sink);
    }
    return 0;
}
