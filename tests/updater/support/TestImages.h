#pragma once
// Firmware images for the updater's tests: size bytes of a pattern that differs from piece to
// piece, with the version "V201a" and a product name in the trailer of read length L.
#include <string>

namespace updatertest {

inline std::string image(size_t size, size_t length, const std::string& product)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    if (length <= size) {
        bytes.replace(length - 245, 5, "V201a");
        std::string field = product;
        field.resize(16, '\0');
        bytes.replace(length - 225, 16, field);
    }
    return bytes;
}

} // namespace updatertest
