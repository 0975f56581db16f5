#pragma once
// Byte-vector helpers shared by the framing tests.
#include "KLIB/ktypes.h"

#include <initializer_list>
#include <string>
#include <vector>

typedef std::vector<u8> Bytes;

inline std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (u8 b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
