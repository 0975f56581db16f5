#pragma once
// Table-driven tests whose case records carry a `name`: gtest prints each case and names each
// instantiation by it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace named_cases {
struct ByName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// Prints a case record by its name.
template <class Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os)
{
    return os << c.name;
}
} // namespace named_cases

// Makes the printer above found by argument-dependent lookup for records declared in the
// namespace where the macro is used. A using-declaration may be repeated, so several files of one
// program (or one unity batch) may each use the macro in their own anonymous namespace.
#define NAMED_CASE_PRINTER using named_cases::operator<<;
