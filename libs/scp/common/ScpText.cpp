/*
 * Matches a token against an ASCII word in place: the range inside one outer quote pair is found
 * first, then characters and word bytes are walked in step.
 */
#include "scp/common/ScpText.h"

namespace SCP {
namespace {

u32 lowerAscii(u32 c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

void scpUnquotedBounds(const KString& text, u32& first, u32& last)
{
    first = 0;
    last = static_cast<u32>(text.size());
    // A lone quote is taken whole; a quoted ab gives [1, 3).
    if (last >= 2 && text[0].get() == '"' && text[last - 1].get() == '"') {
        first = 1;
        last -= 1;
    }
}

bool scpEqualsWord(const KString& text, const char* word, bool ignoreCase)
{
    if (word == nullptr)
        return false;
    u32 first = 0;
    u32 last = 0;
    scpUnquotedBounds(text, first, last);
    u32 i = first;
    for (const char* w = word; *w != 0; ++w, ++i) {
        if (i >= last)
            return false;
        u32 own = text[i].get();
        u32 other = static_cast<u8>(*w);
        if (ignoreCase) {
            own = lowerAscii(own);
            other = lowerAscii(other);
        }
        if (own != other)
            return false;
    }
    // The word has ended, so characters left over mean inequality.
    return i == last;
}

} // namespace SCP
