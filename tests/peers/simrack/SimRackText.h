#pragma once
// Protocol texts as plain strings: ASCII characters kept, all others shown as "?".
#include "scp/common/ScpTypes.h"

#include <string>

namespace simrack {

std::string asciiText(const SCP::KString& text);
void assignText(SCP::KString& out, const std::string& text);
std::string lowerCase(std::string text);

} // namespace simrack
