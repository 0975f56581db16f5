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
} // namespace named_cases

// Prints a case record by its name; found by argument-dependent lookup for records declared
// in the namespace where the macro is used.
#define NAMED_CASE_PRINTER                                                                                             \
    template <class Case>                                                                                              \
    auto operator<<(std::ostream& os, const Case& c)->decltype(c.name, os)                                             \
    {                                                                                                                  \
        return os << c.name;                                                                                           \
    }
