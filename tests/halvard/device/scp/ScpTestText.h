#pragma once
// Protocol texts for the tests.
#include "scp/common/ScpTypes.h"

#include <cwchar>
#include <string>

namespace scptest {

inline SCP::KString text(const char* ascii)
{
    SCP::KString out(256, 0, "UnicodeString");
    (void)out.fromAscii(ascii, 0xFFFFFFFFu); // test texts fit 256 characters
    return out;
}

inline SCP::KString wideText(const wchar_t* wide)
{
    SCP::KString out(256, 0, "UnicodeString");
    (void)out.fromWChar(wide, 0xFFFFFFFFu); // test texts fit 256 characters
    return out;
}

inline std::string ascii(const SCP::KString& text)
{
    std::string out;
    for (const auto& c : text)
        out += static_cast<char>(c.get());
    return out;
}

} // namespace scptest
