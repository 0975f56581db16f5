#pragma once
// Reading and writing single flat fields of the harness.
#include "ConmonHarness.h"

#include <cstring>
#include <string>

namespace conmonharness {

inline std::string num(long long value)
{
    return std::to_string(value);
}

inline std::string hexText(const char* text)
{
    return hex(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// A u32 as it stands in memory (an IPv4 address in network order) as its four bytes.
inline std::string raw32(uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return hex(bytes, 4);
}

inline long long intOf(const Fields& in, const std::string& key)
{
    auto found = in.find(key);
    return found == in.end() ? 0 : std::stoll(found->second);
}

inline Bytes bytesOf(const Fields& in, const std::string& key)
{
    auto found = in.find(key);
    return found == in.end() ? Bytes{} : unhex(found->second);
}

inline std::string textOf(const Fields& in, const std::string& key)
{
    const Bytes bytes = bytesOf(in, key);
    return std::string(bytes.begin(), bytes.end());
}

inline void copyBytes(const Fields& in, const std::string& key, uint8_t* out, size_t width)
{
    const Bytes bytes = bytesOf(in, key);
    std::memset(out, 0, width);
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), std::min(width, bytes.size()));
}

inline uint32_t raw32Of(const Fields& in, const std::string& key)
{
    uint8_t bytes[4];
    copyBytes(in, key, bytes, 4);
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

} // namespace conmonharness
