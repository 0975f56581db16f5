#pragma once
// Bytes as lowercase hexadecimal text, for comparing byte strings in test messages.
#include <string>
#include <vector>

namespace testsupport {

inline std::string hexText(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace testsupport
