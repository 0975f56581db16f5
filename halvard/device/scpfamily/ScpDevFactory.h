#pragma once
// Makes the five objects of one rack connection by model type: type 5 the Strom family, type 6
// the Kovar family, types 1 to 4 and 7 to 9 the Tarn family. Each object is made with KNew on the
// protocol heap and released with KDelete by its owner; null for a type outside 1 to 9 or when
// memory is short.
#include "device/scpbridge/HlvdSequences.h"
#include "device/scpbridge/ScpDeviceReporter_Hlvd.h"
#include "device/scpbridge/ScpMeterReporter_Hlvd.h"
#include "device/scpbridge/ScpParameter_Hlvd.h"

class ScpDevFactory {
public:
    static ScpParameter_Hlvd* createScpParameter(u32 type);
    static ScpDeviceReporter_Hlvd* createDeviceReporter(u32 type);
    static ScpMeterReporter_Hlvd* createMeterReporter(u32 type);
    static Hlvd::NegoSeq* createNegoSeq(u32 type);
    static Hlvd::AssoSeq* createAssoSeq(u32 type);
};
