/*
 * Looks up an old address text in a fixed table and builds the matching memory address and value
 * from the row found. Three outcomes are possible: a carried value with an address, a known value
 * with an empty address, and an unknown address reported as a failure. The filter frequency is the
 * one value converted on the way; others are passed on unchanged.
 */
#include "device/family/TarnScpConverter.h"

#include "rackmodel/ParamTableForHpfFreq.h"
#include "KLIB/klib_status.h"

namespace Tarn {

namespace {

struct CommAddrRow {
    const char* scpAddress;
    const char* inChParameter; // the parameter under "/Backup/InCh"; null: not carried into the memory
};

const CommAddrRow t_commAddrInfo[] = {
    {"IO:Current/InCh/48VOn", "48VOn"},           {"IO:Current/InCh/HPFOn", "HPFOn"},
    {"IO:Current/InCh/GainCompOn", "GainCompOn"}, {"IO:Current/InCh/HPFFreq", "HPFFreq"},
    {"IO:Current/InCh/HAGain", "HAGain"},         {"IO:Current/InCh/CompGain", "CompGain"},
    {"IO:Current/Dev/48VMasterOn", nullptr},      {"IO:Current/Dev/MuteOn", nullptr},
    {"IO:Current/Dev/IPSelectMode", nullptr},     {"IO:Current/Dev/IPAddress", nullptr},
    {"IO:Current/Dev/SubnetMask", nullptr},       {"IO:Current/Dev/DefaultGateway", nullptr},
    {"IO:NextBoot/Dev/IPSelectMode", nullptr},    {"IO:NextBoot/Dev/IPAddress", nullptr},
    {"IO:NextBoot/Dev/SubnetMask", nullptr},      {"IO:NextBoot/Dev/DefaultGateway", nullptr},
    {"IO:Current/Dev/ExecMode", nullptr},         {"IO:Current/Dev/SystemStatus", nullptr},
    {"IO:Current/Dev/SyncStatus", nullptr},       {"IO:Event/Dev/Identify", nullptr},
    {"IO:Event/InCh/Identify", nullptr},          {"IO:Event/OutCh/Identify", nullptr},
};

// The old files store the filter frequency in tenths of a hertz.
constexpr char kHpfFreqAddress[] = "IO:Current/InCh/HPFFreq";

} // namespace

s32 ScpConverter::scpAddrToUiAddr(QString scpAddress, u32 x, u32, KVariant scpValue, QString& memAddress,
                                  KVariant& memValue)
{
    // The text must match a row exactly; when none does, both outputs keep their former contents.
    for (const CommAddrRow& row : t_commAddrInfo) {
        if (scpAddress != QLatin1String(row.scpAddress))
            continue;
        // Channel 3 with "HAGain" gives "/Backup/InCh:3/HAGain:0". An empty address is still a
        // success, so callers must test for it before writing.
        memAddress = row.inChParameter
                         ? QStringLiteral("/Backup/InCh:%1/%2:0")
                               .arg(QString::number(static_cast<int>(x)), QLatin1String(row.inChParameter))
                         : QString();
        // A stored 800 is 80.0 Hz, and that frequency is what valToParam receives.
        if (scpAddress == QLatin1String(kHpfFreqAddress))
            memValue = ParamTableForHpfFreq::valToParam(scpValue.toDouble() / 10.0);
        else
            memValue = scpValue;
        return 0;
    }
    return KLIB_E_FAIL_S32;
}

} // namespace Tarn
