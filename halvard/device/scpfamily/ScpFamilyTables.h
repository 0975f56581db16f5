#pragma once
// The SCP tables of the three rack families: parameter rows with their memory address formats,
// association rows, the rows reset when a connection ends, meter rows; and the device-information
// rows all families share.
#include "device/scpbridge/ScpBridgeRows.h"

struct ScpFamilyTable {
    const ScpParamRow* params;
    const ScpAddrFormatRow* formats; // one per parameter row
    u32 paramCount;
    const ScpAssoRow* association;
    u32 associationCount;
    const u32* resetRows; // parameter rows reset when a connection ends, in order
    u32 resetCount;
    const ScpParamRow* meters;
    u32 meterCount;
};

const u32 kDevInfoRowCount = 13;
extern const ScpDevInfoRow kDevInfoRows[kDevInfoRowCount];

extern const ScpFamilyTable kTarnTable;
extern const ScpFamilyTable kStromTable;
extern const ScpFamilyTable kKovarTable;

// Tarn parameter rows with a meaning of their own.
const u32 kTarnHpfFreqRow = 3;
