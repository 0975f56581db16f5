#pragma once
// Pieces of the names of table rows (the PrintTo of a TEST_P's parameter type). CTest names each
// case after what gtest prints for its row, and a type without a PrintTo prints as its raw bytes
// (padding and addresses included), so every row type prints as stable, readable text
// (scripts/check-test-names.py checks it). Header only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// A text as gtest prints a string: quoted, with unusual bytes escaped; "null" for none.
inline std::string rowText(const char* text)
{
    return text ? ::testing::PrintToString(std::string(text)) : std::string("null");
}

inline std::string rowText(const wchar_t* text)
{
    return text ? ::testing::PrintToString(std::wstring(text)) : std::string("null");
}

// The numbers of a list, separated by commas.
template <typename Number>
std::string rowList(const std::vector<Number>& values)
{
    std::string text;
    for (const Number& value : values)
        text += (text.empty() ? "" : ",") + std::to_string(+value);
    return text;
}

} // namespace testsupport
