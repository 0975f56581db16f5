#pragma once
// Comparing protocol tokens with words. A token keeps the quotes it arrived with; the comparison
// looks at what lies inside a pair of outer quotes, so "\"command\"" equals the word command and
// an escaped quote inside a text is never mistaken for the end of it.
#include "scp/common/ScpTypes.h"

namespace SCP {

// The characters of text without one pair of outer quotes: [first, last). A text that does not
// both start and end with a quote is taken whole.
void scpUnquotedBounds(const KString& text, u32& first, u32& last);

// True when text, without its outer quotes, equals word (ASCII). ignoreCase compares ASCII
// letters without regard to case.
bool scpEqualsWord(const KString& text, const char* word, bool ignoreCase);

} // namespace SCP
