#pragma once
// Version and address values of the module engine and its facade.
#include "KLIB/ktypes.h"

struct T_VERSION {
    u8 major;
    u8 minor;
    u16 bugfix;
};

typedef u8 T_IPADDRESS[4]; // most significant byte first
typedef u8 T_MACADDRESS[6];

static_assert(sizeof(T_VERSION) == 4, "T_VERSION is 4 bytes");
