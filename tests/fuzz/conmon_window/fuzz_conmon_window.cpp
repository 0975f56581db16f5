// Drives the duplicate window with arbitrary adds (5 bytes each: seqnum, source, network, time
// step) and checks it against a plain model of the rule: a message is a duplicate while a live
// entry of its seqnum and source exists among the last 32 entered.
#include "conmon/conmon_message.h"

#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Entered {
    uint16_t key;
    uint8_t source;
    long long time; // microseconds
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    conmon_message_window* window = conmon_message_window_new(32, 2);
    require(window != nullptr);
    const orvik_instance_id sources[3] = {{{{1}}, 1}, {{{1}}, 2}, {{{2}}, 1}};
    std::deque<Entered> model;
    long long now = 1000000000;
    for (size_t at = 0; at + 5 <= size; at += 5) {
        const auto key = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
        const uint8_t source = data[at + 2] % 3;
        const auto network = static_cast<uint16_t>(data[at + 3] & 1);
        now += data[at + 4] * 10000LL;
        const zup_utime time{static_cast<time_t>(now / 1000000), static_cast<suseconds_t>(now % 1000000)};
        bool duplicate = false;
        for (const Entered& e : model)
            duplicate = duplicate || (e.key == key && e.source == source && now < e.time + 2000000);
        const int added = conmon_message_window_add(window, &sources[source], key, network, nullptr, &time);
        require(added == (duplicate ? 0 : 1));
        if (added) {
            model.push_back({key, source, now});
            if (model.size() > 32)
                model.pop_front();
        }
    }
    conmon_message_window_delete(window);
    return 0;
}
