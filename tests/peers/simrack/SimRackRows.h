#pragma once
// The addresses a rack of each family answers, with their cells, ranges and defaults in the
// rack's own units, the meter addresses, and the device items.
#include "SimRackModels.h"

#include <string>
#include <vector>

namespace simrack {

enum class ValueKind {
    Number, // an integer within [min, max]
    Hpf,    // tenths of a hertz, stored as the nearest filter frequency within [min, max]
    Text,   // a quoted name
};

struct ParameterRow {
    const char* address;
    u32 xnum; // cells per row: channels, slots or octets
    s32 min;
    s32 max;
    s32 defaultValue;
    ValueKind kind;
    bool writable; // read-only rows are the rack's own state, refused with "ReadOnly"
    const char* unit;
    const char* defaultText; // Text rows
};

struct MeterRow {
    const char* address;
    const wchar_t* wideAddress;
    u32 count;
};

// Every family but Kovar: the update mode (a write makes the run mode "update" or "normal") and
// the update progress the rack reports while it takes a firmware.
const char kUpdateModeAddress[] = "IO:Current/Dev/HalvardFWUpdateMode";
const char kUpdateProgressAddress[] = "IO:Current/Dev/HalvardFWUpdateProgress";

const std::vector<ParameterRow>& parameterRows(Family family);
const std::vector<MeterRow>& meterRows(Family family);

// The items of "devinfo" and "devstatus" with their first values.
struct DeviceItem {
    std::string tag;
    std::string value;
};
std::vector<DeviceItem> deviceInfo(const Model& model, u32 unitId);
std::vector<DeviceItem> deviceStatus(const Model& model);

} // namespace simrack
