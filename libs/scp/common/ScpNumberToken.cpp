/*
 * Turns string tokens into numbers in three steps: the token is copied into a fixed ASCII buffer,
 * the KLIB parser reads that buffer, and the text before and after the number is then checked. The
 * outcome is a result code, while the parsed value is stored before any check.
 */
#include "scp/common/ScpNumberToken.h"

#include "scp/common/ScpElement.h"

#include "KLIB/klib_ctype.h"
#include "KLIB/klib_number.h"

namespace SCP {
namespace {

struct AsciiToken {
    char text[kScpNumberCharacters + 1];
    bool cut;
};

AsciiToken toAscii(const KString& token)
{
    AsciiToken ascii{};
    const u32 size = static_cast<u32>(token.size());
    const u32 count = size < kScpNumberCharacters ? size : kScpNumberCharacters;
    for (u32 i = 0; i < count; ++i) {
        const u32 c = token[i].get();
        // A blank keeps the character's place without ending the text, so a non-ASCII character
        // after the digits passes as trailing space.
        ascii.text[i] = c < 0x80 ? static_cast<char>(c) : ' ';
    }
    ascii.text[count] = 0;
    ascii.cut = size > kScpNumberCharacters;
    return ascii;
}

// True when a digit follows the blanks and the sign (for decimals also a point and a digit): a
// token of a sign alone is no number.
bool hasDigits(const char* text, bool decimal)
{
    while (klib_isblank(*text))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    if (decimal && *text == '.')
        ++text;
    return klib_isdigit(*text) != 0;
}

bool onlySpaceFollows(const char* end)
{
    for (; *end != 0; ++end) {
        if (!klib_isspace(static_cast<u8>(*end)))
            return false;
    }
    return true;
}

} // namespace

s32 scpReadIntegerToken(const KString& token, s32& value)
{
    const AsciiToken ascii = toAscii(token);
    int number = 0;
    char* end = nullptr;
    const u32 status = klib_strntol(&number, ascii.text, &end, 10, kScpNumberCharacters);
    value = number;
    // This test comes before the cut test, so stray text within the first 19 characters is refused
    // even in a longer token. Text beyond them goes unseen: eighteen zeros, a 7 and an x give 7
    // and Limited.
    if (end == nullptr || !hasDigits(ascii.text, false) || !onlySpaceFollows(end))
        return ScpElementResult::NotANumber;
    return status != 0 || ascii.cut ? ScpElementResult::Limited : ScpElementResult::Ok;
}

s32 scpReadDecimalToken(const KString& token, double& value)
{
    const AsciiToken ascii = toAscii(token);
    double number = 0.0;
    char* end = nullptr;
    (void)klib_strntod(&number, ascii.text, &end, kScpNumberCharacters); // end tells below
    value = number;
    // With the decimal flag, ".5" and "-.5" pass the digit check, while "." and "-" do not.
    if (end == nullptr || !hasDigits(ascii.text, true) || !onlySpaceFollows(end))
        return ScpElementResult::NotANumber;
    return ascii.cut ? ScpElementResult::Limited : ScpElementResult::Ok;
}

} // namespace SCP
