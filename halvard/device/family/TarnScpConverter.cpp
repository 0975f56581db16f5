#include "device/family/TarnScpConverter.h"

#include "device/model/ParamTableForHpfFreq.h"

namespace Tarn {

namespace {

constexpr s32 kFailure = static_cast<s32>(0x80000000u);

struct CommAddrRow {
    const char* scpAddress;
    const char* memAddressFormat; // takes the channel; null: not carried into the memory
};

const CommAddrRow t_commAddrInfo[] = {
    {"IO:Current/InCh/48VOn", "/Backup/InCh:%d/48VOn:0"},
    {"IO:Current/InCh/HPFOn", "/Backup/InCh:%d/HPFOn:0"},
    {"IO:Current/InCh/GainCompOn", "/Backup/InCh:%d/GainCompOn:0"},
    {"IO:Current/InCh/HPFFreq", "/Backup/InCh:%d/HPFFreq:0"},
    {"IO:Current/InCh/HAGain", "/Backup/InCh:%d/HAGain:0"},
    {"IO:Current/InCh/CompGain", "/Backup/InCh:%d/CompGain:0"},
    {"IO:Current/Dev/48VMasterOn", nullptr},
    {"IO:Current/Dev/MuteOn", nullptr},
    {"IO:Current/Dev/IPSelectMode", nullptr},
    {"IO:Current/Dev/IPAddress", nullptr},
    {"IO:Current/Dev/SubnetMask", nullptr},
    {"IO:Current/Dev/DefaultGateway", nullptr},
    {"IO:NextBoot/Dev/IPSelectMode", nullptr},
    {"IO:NextBoot/Dev/IPAddress", nullptr},
    {"IO:NextBoot/Dev/SubnetMask", nullptr},
    {"IO:NextBoot/Dev/DefaultGateway", nullptr},
    {"IO:Current/Dev/ExecMode", nullptr},
    {"IO:Current/Dev/SystemStatus", nullptr},
    {"IO:Current/Dev/SyncStatus", nullptr},
    {"IO:Event/Dev/Identify", nullptr},
    {"IO:Event/InCh/Identify", nullptr},
    {"IO:Event/OutCh/Identify", nullptr},
};

// The old files store the filter frequency in tenths of a hertz.
constexpr char kHpfFreqAddress[] = "IO:Current/InCh/HPFFreq";

} // namespace

s32 ScpConverter::scpAddrToUiAddr(QString scpAddress, u32 x, u32, KVariant scpValue, QString& memAddress,
                                  KVariant& memValue)
{
    for (const CommAddrRow& row : t_commAddrInfo) {
        if (scpAddress != QLatin1String(row.scpAddress))
            continue;
        memAddress = row.memAddressFormat ? QString::asprintf(row.memAddressFormat, static_cast<int>(x)) : QString();
        if (scpAddress == QLatin1String(kHpfFreqAddress))
            memValue = ParamTableForHpfFreq::valToParam(scpValue.toDouble() / 10.0);
        else
            memValue = scpValue;
        return 0;
    }
    return kFailure;
}

} // namespace Tarn
