/*
 * Holds the fixed description of a simulated rack: which addresses each family answers, with cell
 * counts, ranges, defaults and write permission, plus its meters and device items. Each family has
 * a builder that lists its rows through number() and octets(); parameterRows() keeps the finished
 * lists and hands out references to them. The rows are templates, not live values, so a rack's
 * current state has to be kept elsewhere. Channel counts appear in the parameter rows, the meter
 * rows and deviceInfo(), and must be changed together.
 */
#include "SimRackRows.h"

#include <cstdio>

namespace simrack {
namespace {

const bool RW = true;
const bool RO = false;

// The arguments are not in the order of the struct: writable comes before the default here but
// after it in ParameterRow. With the default left out a row starts at 0, so a range that excludes
// 0 needs one of its own.
ParameterRow number(const char* address, u32 xnum, s32 min, s32 max, bool writable, s32 defaultValue = 0,
                    const char* unit = "")
{
    return ParameterRow{address, xnum, min, max, defaultValue, ValueKind::Number, writable, unit, ""};
}

// The four octets of an address, mask or gateway.
ParameterRow octets(const char* address, bool writable, s32 defaultValue)
{
    return number(address, 4, 0, 255, writable, defaultValue);
}

// Per-channel rows have 32 cells for inputs and 24 for outputs, the counts deviceInfo() reports
// for this family. The filter row is in tenths of a hertz, and its limits and default are exact
// table frequencies: 200 is step 4, 800 is step 28 and 6000 is step 63. The addresses under
// IO:Current are read-only, while their IO:NextBoot counterparts can be written.
std::vector<ParameterRow> tarnRows()
{
    return {
        number("IO:Current/InCh/48VOn", 32, 0, 1, RW),
        number("IO:Current/InCh/HPFOn", 32, 0, 1, RW),
        number("IO:Current/InCh/GainCompOn", 32, 0, 1, RW),
        // 20 Hz to 600 Hz, 80 Hz at first.
        ParameterRow{"IO:Current/InCh/HPFFreq", 32, 200, 6000, 800, ValueKind::Hpf, RW, "Hz", ""},
        number("IO:Current/InCh/HAGain", 32, -6, 66, RW, -6, "dB"),
        number("IO:Current/InCh/CompGain", 32, -6, 66, RW, -6, "dB"),
        number("IO:Current/Dev/48VMasterOn", 1, 0, 1, RO),
        number("IO:Current/Dev/MuteOn", 1, 0, 1, RW),
        number("IO:Current/Dev/IPSelectMode", 1, 0, 3, RO),
        octets("IO:Current/Dev/IPAddress", RO, 0),
        octets("IO:Current/Dev/SubnetMask", RO, 255),
        octets("IO:Current/Dev/DefaultGateway", RO, 0),
        number("IO:NextBoot/Dev/IPSelectMode", 1, 0, 3, RO),
        octets("IO:NextBoot/Dev/IPAddress", RW, 0),
        octets("IO:NextBoot/Dev/SubnetMask", RW, 255),
        octets("IO:NextBoot/Dev/DefaultGateway", RW, 0),
        number("IO:Current/Dev/ExecMode", 1, 0, 2, RO),
        number("IO:Current/Dev/SystemStatus", 1, 0, 11, RO),
        number("IO:Current/Dev/SyncStatus", 1, 0, 12, RO),
        number("IO:Event/Dev/Identify", 1, 0, 1, RW),
        number("IO:Event/InCh/Identify", 32, 0, 1, RW),
        number("IO:Event/OutCh/Identify", 24, 0, 1, RW),
    };
}

// Rows with four cells that are not octets hold one value per slot or converter. CardName is the
// one text row: its numeric range and default are plain zeros, and its first value comes from the
// last field, "Empty". Some addresses also exist in other families with other limits, such as
// MasterWCLK/Sel with 0..3 here and 0..2 for Kovar, so a row must be looked up by family.
std::vector<ParameterRow> stromRows()
{
    return {
        number("IO:Current/Dev/MasterWCLK/Sel", 1, 0, 3, RW),
        number("IO:Current/Dev/MasterWCLKLockStatus", 1, 0, 1, RO),
        number("IO:Current/Dev/RoutingPattern", 1, 0, 7, RO),
        number("IO:Current/Dev/PowerOn", 2, 0, 1, RO),
        number("IO:Current/Dev/PanelLock", 1, 0, 1, RO),
        number("IO:Current/Dev/UserPatch", 128, 0, 255, RW, 255),
        number("IO:Current/Dev/IPSelectMode", 1, 0, 3, RO),
        octets("IO:Current/Dev/IPAddress", RO, 0),
        octets("IO:Current/Dev/SubnetMask", RO, 255),
        octets("IO:Current/Dev/DefaultGateway", RO, 0),
        number("IO:NextBoot/Dev/IPSelectMode", 1, 0, 3, RO),
        octets("IO:NextBoot/Dev/IPAddress", RW, 0),
        octets("IO:NextBoot/Dev/SubnetMask", RW, 255),
        octets("IO:NextBoot/Dev/DefaultGateway", RW, 0),
        number("IO:Current/Dev/SystemStatus", 1, 0, 11, RO),
        number("IO:Current/Dev/SyncStatus", 1, 0, 12, RO),
        number("IO:Current/Dev/SRCOn", 4, 0, 1, RW),
        number("IO:Current/Dev/SRCSource", 4, 0, 1, RO),
        number("IO:Current/Dev/SRCLockStatus", 4, 0, 1, RO),
        number("IO:Current/Dev/SLOTLockStatus", 4, 0, 4, RO),
        number("IO:Current/Dev/Slot/CardSRCEnable", 4, 0, 1, RO),
        ParameterRow{"IO:Current/Dev/CardName", 4, 0, 0, 0, ValueKind::Text, RO, "", "Empty"},
        number("IO:Current/Dev/SLOTInputPortNum", 4, 0, 16, RO),
        number("IO:Current/Dev/SLOTOutputPortNum", 4, 0, 16, RO),
        number("IO:Event/Dev/Identify", 1, 0, 1, RW),
    };
}

// Apart from the four-octet rows, each row here has a single cell. Unlike in the other two
// families, IPSelectMode under IO:NextBoot is writable. The input status rows start at 2 and the
// two Fs rows of the master clock at 1, while the output status rows start at 0.
std::vector<ParameterRow> kovarRows()
{
    return {
        number("IO:Current/SRC/On", 1, 0, 1, RW),
        number("IO:Current/Dev/ExtCtrl/On", 1, 0, 1, RO),
        number("IO:Current/SRCClock_MADI/LockUnlock", 1, 0, 1, RO),
        number("IO:Current/InputRate/Fs", 1, 0, 1, RO),
        number("IO:Current/InputRate/FsRate", 1, 0, 2, RW),
        number("IO:Current/SRCInputClock/Source", 1, 0, 1, RW),
        number("IO:Current/SRCClock_WCLKIN/LockUnlock", 1, 0, 1, RO),
        number("IO:Current/InStatus/Frame", 1, 0, 2, RO, 2),
        number("IO:Current/InStatus/Channel", 1, 0, 2, RO, 2),
        number("IO:Current/OutStatus/Frame", 1, 0, 2, RO),
        number("IO:Current/OutStatus/Channel", 1, 0, 2, RO),
        number("IO:Current/Dev/SystemStatus", 1, 0, 11, RO),
        number("IO:Current/Dev/SyncStatus", 1, 0, 12, RO),
        number("IO:Current/Dev/MasterWCLK/Sel", 1, 0, 2, RW),
        number("IO:Current/Dev/MasterWCLK_WCLKIN/LockUnlock", 1, 0, 1, RO),
        number("IO:Current/Dev/MasterWCLK_MADI/LockUnlock", 1, 0, 1, RO),
        number("IO:Current/Dev/MasterWCLK_Orvik/LockUnlock", 1, 0, 1, RO),
        number("IO:Current/Dev/MasterWCLK_Orvik/Fs", 1, 0, 5, RO, 1),
        number("IO:Current/Dev/MasterWCLK/Fs", 1, 0, 5, RO, 1),
        number("IO:Event/Dev/Identify", 1, 0, 1, RW),
        number("IO:Current/Dev/IPSelectMode", 1, 0, 3, RO),
        octets("IO:Current/Dev/IPAddress", RO, 0),
        octets("IO:Current/Dev/SubnetMask", RO, 255),
        octets("IO:Current/Dev/DefaultGateway", RO, 0),
        number("IO:NextBoot/Dev/IPSelectMode", 1, 0, 3, RW),
        octets("IO:NextBoot/Dev/IPAddress", RW, 0),
        octets("IO:NextBoot/Dev/SubnetMask", RW, 255),
        octets("IO:NextBoot/Dev/DefaultGateway", RW, 0),
    };
}

// The firmware update's own parameters; the Kovar family updates without them.
std::vector<ParameterRow> withUpdateRows(std::vector<ParameterRow> rows)
{
    // The row stores just the pointer to the address, so the text must outlive it; the constants
    // from the header and the string literals above do.
    rows.push_back(number(kUpdateModeAddress, 1, 0, 1, RW));
    rows.push_back(number(kUpdateProgressAddress, 1, 0, 100, RO));
    return rows;
}

} // namespace

const std::vector<ParameterRow>& parameterRows(Family family)
{
    // Built once, on the first call for any family, and never changed afterwards. Callers may
    // therefore keep the reference or pointers to single rows for the whole run.
    static const std::vector<ParameterRow> tarn = withUpdateRows(tarnRows());
    static const std::vector<ParameterRow> strom = withUpdateRows(stromRows());
    static const std::vector<ParameterRow> kovar = kovarRows();
    return family == Family::Tarn ? tarn : family == Family::Strom ? strom : kovar;
}

const std::vector<MeterRow>& meterRows(Family family)
{
    // The Tarn family meters its 32 inputs; the other families meter their inputs too, although
    // the application does not ask for them (a server needs one meter address to serve at all).
    static const std::vector<MeterRow> tarn = {{"IO:Current/Dev/InputLevel", L"IO:Current/Dev/InputLevel", 32}};
    // Both spellings of the address must stay identical, as one is the wide form of the other. The
    // count of 64 equals the inputport item of these families.
    static const std::vector<MeterRow> others = {{"IO:Current/Dev/InputLevel", L"IO:Current/Dev/InputLevel", 64}};
    return family == Family::Tarn ? tarn : others;
}

std::vector<DeviceItem> deviceInfo(const Model& model, u32 unitId)
{
    char deviceId[8];
    // Two hex digits of the low byte: unit 1 gives "01" and unit 300 (0x12C) gives "2C", while
    // devicename below shows the full number, as in "Tarn-A #300".
    std::snprintf(deviceId, sizeof(deviceId), "%02X", unitId & 0xFF);
    const bool tarn = model.family == Family::Tarn;
    return {
        {"protocolver", "1.0.0"},
        {"paramsetver", "1.0.0"},
        {"version", "1.2.0"},
        {"productname", model.name},
        {"manufacturer", "Velkor"},
        {"category", "IO"},
        {"deviceid", deviceId},
        {"devicename", std::string(model.name) + " #" + std::to_string(unitId)},
        {"inputport", tarn ? "32" : "64"},
        {"outputport", tarn ? "24" : "64"},
    };
}

// The model is not looked at: all models start with the same two items.
std::vector<DeviceItem> deviceStatus(const Model&)
{
    return {{"runmode", "normal"}, {"error", "nothing"}};
}

} // namespace simrack
