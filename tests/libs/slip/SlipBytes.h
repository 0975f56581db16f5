#pragma once
// Byte-vector helpers shared by the framing tests.
#include "HexText.h"
#include "KLIB/ktypes.h"

#include <initializer_list>
#include <string>
#include <vector>

typedef std::vector<u8> Bytes;

inline std::string toHex(const Bytes& bytes)
{
    return testsupport::hexText(bytes);
}
