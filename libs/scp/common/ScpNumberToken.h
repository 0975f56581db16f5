#pragma once
// Reading numbers from tokens: the first 19 characters are taken as ASCII (others as blanks),
// leading blanks and a sign are allowed, and only white space may follow the digits.
#include "scp/common/ScpTypes.h"

namespace SCP {

const u32 kScpNumberCharacters = 19;

// 0, 1 when the number was clamped to 32 bits or the token had more than 19 characters, or
// ScpElementResult::NotANumber when the token holds no digits or other text follows them. value is
// what the parser read, also on refusal.
[[nodiscard]] s32 scpReadIntegerToken(const KString& token, s32& value);
// The same for a decimal with an optional fraction; 1 only for a token of more than 19
// characters.
[[nodiscard]] s32 scpReadDecimalToken(const KString& token, double& value);

} // namespace SCP
