#pragma once
// All attributes of one parameter in one record; an attribute the parameter lacks is invalid.
#include "KLIB/kvariant.h"

namespace MMS {

struct T_PRM_ATTRIB {
    u32 type;
    KVariant minimum; // always invalid for strings
    KVariant maximum;
    KVariant defaultValue;
    KVariant step; // always invalid for strings
    KVariant nominal;
    u32 unitSize;
    char unit[4]; // filled only for unit sizes 1 to 3
    u32 scaling;
    u32 kind;
};

} // namespace MMS
