// The component model: clock and sample-rate settings, their comparison and the reboot test.
#include "routing/devicemodel/ncm_device.h"

#include <cstring>
#include <memory>
#include <new>

// Indexed by the NCM_CLOCK_SOURCE_ values, so the order here must follow that enum; both name
// conversions below rely on it.
const char* const NCM_CLOCK_SOURCE_NAMES[NCM_CLOCK_NUM_SOURCES] = {"internal", "bnc", "aes"};

namespace {

// A field counts when both carry it; carried by only one, the clocks differ.
template <typename T>
bool sameField(const ncm_clock& a, const ncm_clock& b, uint32_t bit, T ncm_clock::*field)
{
    const bool inA = (a.valid & bit) != 0;
    const bool inB = (b.valid & bit) != 0;
    if (inA != inB)
        return false;
    // When neither clock carries the field, its stored values are ignored and it counts as equal.
    return !inA || a.*field == b.*field;
}

uint32_t rateInForce(const ncm_formats& formats)
{
    // In mode 1 with current 48000 and new 96000 this gives 96000; in another mode, or with new
    // rate 0, it gives 48000.
    return formats.mode == 1 && formats.new_rate != 0 ? formats.new_rate : formats.current_rate;
}

} // namespace

ncm_device* ncm_device_new()
{
    // The three allocations are checked together; if one fails, the unique_ptrs free whichever
    // succeeded.
    std::unique_ptr<ncm_device> device(new (std::nothrow) ncm_device{});
    std::unique_ptr<ncm_clock> clock(new (std::nothrow) ncm_clock{});
    std::unique_ptr<ncm_formats> formats(new (std::nothrow) ncm_formats{});
    if (!device || !clock || !formats)
        return nullptr;
    device->clock = clock.release();
    device->formats = formats.release();
    return device.release();
}

void ncm_device_delete(ncm_device* device)
{
    if (!device)
        return;
    // The device owns its clock and formats, so pointers obtained from the getters end with it.
    delete device->formats;
    delete device->clock;
    delete device;
}

ncm_clock* ncm_device_get_clock(const ncm_device* device)
{
    return device->clock;
}

ncm_formats* ncm_device_get_formats(const ncm_device* device)
{
    return device->formats;
}

int ncm_clock_equal_config(const ncm_clock* a, const ncm_clock* b)
{
    if (!a || !b)
        return a == b;
    return sameField(*a, *b, NCM_CLOCK_VALID_PREFERRED, &ncm_clock::preferred) &&
           sameField(*a, *b, NCM_CLOCK_VALID_SOURCE, &ncm_clock::source) &&
           sameField(*a, *b, NCM_CLOCK_VALID_SUBDOMAIN, &ncm_clock::subdomain);
}

int ncm_formats_equal_config(const ncm_formats* a, const ncm_formats* b, int effective)
{
    if (!a || !b)
        return a == b;
    if (a->mode != b->mode)
        return 0;
    // With effective set, a pending 48000 to 96000 change equals a device in mode 1 already
    // running at 96000; without it the two differ, as their current rates do.
    if (effective)
        return rateInForce(*a) == rateInForce(*b);
    return a->current_rate == b->current_rate && a->new_rate == b->new_rate;
}

int ncm_device_equal_config(const ncm_device* a, const ncm_device* b, int effective)
{
    if (!a || !b)
        return a == b;
    return ncm_clock_equal_config(a->clock, b->clock) && ncm_formats_equal_config(a->formats, b->formats, effective);
}

int ncm_formats_needs_reboot(const ncm_formats* formats)
{
    // A new rate equal to the current one changes nothing, so it needs no reboot.
    return formats->mode == 1 && formats->new_rate != 0 && formats->new_rate != formats->current_rate;
}

int ncm_device_needs_reboot(const ncm_device* device)
{
    return ncm_formats_needs_reboot(device->formats) ? 1 : 0;
}

const char* ncm_clock_source_to_string(uint16_t source)
{
    return source < NCM_CLOCK_NUM_SOURCES ? NCM_CLOCK_SOURCE_NAMES[source] : nullptr;
}

uint16_t ncm_clock_source_from_string(const char* text)
{
    // A NULL text skips the loop and gives NCM_CLOCK_SOURCE_UNKNOWN, which
    // ncm_clock_source_to_string turns back into NULL.
    for (uint16_t i = 0; text && i < NCM_CLOCK_NUM_SOURCES; ++i) {
        if (std::strcmp(text, NCM_CLOCK_SOURCE_NAMES[i]) == 0)
            return i;
    }
    return NCM_CLOCK_SOURCE_UNKNOWN;
}
