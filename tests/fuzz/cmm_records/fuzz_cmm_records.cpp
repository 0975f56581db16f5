// Feeds arbitrary datagrams, as the conmon manager client receives them, to every body-heap reader
// and every record reader. The first input byte chooses whether the size field is left as sent
// (bit 0) or made to match the received size; the rest is the datagram. The client drops a
// datagram whose size field differs from its size, so a size field beyond the datagram is dropped
// here too, and a smaller one marks where the message ends.
//
// The bytes of the packet behind the message are stale: every read is run twice, with that tail
// filled with 0x00 and with 0xFF, and must give the same results; under AddressSanitizer the tail
// is also poisoned, so a read there stops the run at once.
#include "cmm/cmmp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define CMM_FUZZ_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CMM_FUZZ_POISON 1
#endif
#endif
#ifdef CMM_FUZZ_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T>
void add(std::string* out, const T& value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every reader at offset 0 and at the offsets the body's first words name; all results and
// outputs go into one text that must not depend on the stale tail.
std::string readAll(const ngcp2_message* message)
{
    std::string out;
    uint16_t offsets[8] = {0, 2, 4};
    uint16_t n = 5;
    uint16_t named[5] = {};
    if (ngcp2_heap_read_array16(message, 0, &n, named) == 0) {
        for (int i = 0; i < 5; ++i)
            offsets[3 + i] = named[i];
    }
    for (uint16_t offset : offsets) {
        uint8_t raw[64] = {};
        uint16_t length = sizeof raw;
        add(&out, ngcp2_heap_read_sized_raw(message, offset, &length, raw));
        add(&out, raw);
        add(&out, ngcp2_heap_read_fixed_raw(message, offset, 6, raw));
        uint32_t word = 0;
        add(&out, ngcp2_heap_read_uint32(message, offset, &word));
        add(&out, word);
        char text[32] = {};
        size_t size = sizeof text;
        add(&out, ngcp2_heap_read_str(message, offset, text, &size));
        add(&out, text);
        const char* stored = ngcp2_heap_get_str(message, offset);
        if (stored)
            out += stored;
        wchar_t wide[16] = {};
        size_t count = 16;
        add(&out, ngcp2_heap_read_wcs32(message, offset, wide, &count));
        add(&out, wide);
        uint16_t items16[8] = {};
        uint16_t n16 = 8;
        add(&out, ngcp2_heap_read_array16(message, offset, &n16, items16));
        add(&out, items16);
        uint32_t items32[8] = {};
        uint16_t n32 = 8;
        add(&out, ngcp2_heap_read_array32(message, offset, &n32, items32));
        add(&out, items32);
        zup_sockaddr address{};
        add(&out, ngcp2_heap_read_sockaddr(message, offset, &address));
        add(&out, address.addr.in.sin_addr.s_addr);

        cmm_process process;
        add(&out, cmmp_read_process(message, offset, &process));
        add(&out, process);
        cmm_interface interface;
        add(&out, cmmp_read_interface(message, offset, &interface));
        add(&out, interface);
        cmm_config config;
        add(&out, cmmp_read_config(message, offset, &config));
        add(&out, config);
        cmm_config attached;
        cmm_system_config system{0, &attached, 0};
        add(&out, cmmp_read_system_config(message, offset, &system));
        add(&out, system.valid);
        add(&out, attached);
    }
    cmm_info info;
    add(&out, cmmp_read_info(message, &info));
    add(&out, info);
    cmm_options options;
    add(&out, cmmp_read_options(message, &options));
    add(&out, options);
    require(options.count <= CMM_MAX_OPTIONS);
    cmm_state state;
    add(&out, cmmp_read_state(message, &state));
    add(&out, state);
    require(state.num_processes <= CMM_MAX_PROCESSES && state.current_config.count <= CMM_MAX_CONFIG);
    require(std::memchr(state.orvik_device_name, 0, sizeof state.orvik_device_name) != nullptr);
    return out;
}

std::string readWithTail(ngcp2_message* message, size_t end, uint8_t fill)
{
    uint8_t* tail = message->packet + end;
    size_t tailSize = NGCP2_MAX_PACKET_SIZE - end;
    std::memset(tail, fill, tailSize);
#ifdef CMM_FUZZ_POISON
    ASAN_POISON_MEMORY_REGION(tail, tailSize);
#endif
    std::string out = readAll(message);
#ifdef CMM_FUZZ_POISON
    ASAN_UNPOISON_MEMORY_REGION(tail, tailSize);
#endif
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + NGCP2_HEAD2_SIZE)
        return 0;
    const bool keepSizeField = data[0] & 1;
    const size_t received = size - 1 < NGCP2_MAX_PACKET_SIZE ? size - 1 : NGCP2_MAX_PACKET_SIZE;
    static ngcp2_message message;
    ngcp2_message_prepare(&message, 2);
    std::memcpy(message.packet, data + 1, received);
    size_t end = received;
    if (keepSizeField) {
        const size_t declared = ngcp2_message_get_size(&message);
        if (declared > received)
            return 0;
        end = declared > NGCP2_HEAD2_SIZE ? declared : NGCP2_HEAD2_SIZE;
    } else {
        ngcp2_head_set_size(ngcp2_message_get_head(&message), static_cast<uint16_t>(received));
    }
    require(readWithTail(&message, end, 0x00) == readWithTail(&message, end, 0xFF));
    return 0;
}
