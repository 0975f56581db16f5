#pragma once
// One registered rack, copied in and out of the registry under its lock.
#include "KLIB/ktypes.h"

#include <QString>

struct HServInfo {
    QString key;        // unit-id text and MAC text joined by "-"
    QString unitIdText; // as announced, e.g. "K01F"
    QString ipv4;       // dotted decimal
    u16 port = 49280;   // SCP port; never taken from the announcement
    QString modelName;
    u16 unitId = 0;
};
