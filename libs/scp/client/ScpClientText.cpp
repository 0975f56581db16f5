/*
 * Turns received texts into caller-owned buffers and numbers, and numbers into text for
 * comparison. The two copying functions cut a long text at their limit and terminate what they
 * wrote, so nothing reports the loss. scpReadDecimal builds on scpToAscii and inherits its blanks
 * for characters outside ASCII.
 */
#include "scp/client/ScpClientText.h"

#include "scp/common/ScpElementText.h"
#include "scp/common/ScpText.h"

#include "KLIB/klib_number.h"
#include "KLIB/klib_printf.h"

namespace SCP {
namespace {

const u32 kWordCharacters = 64;
const u32 kNumberCharacters = 14;

} // namespace

void scpToAscii(const KString& text, char* buffer, u32 size)
{
    u32 count = 0;
    // The smaller bound wins and leaves room for the terminator: a size of 15 gives 14 characters,
    // a size of 100 gives 64.
    const u32 limit = size - 1 < kWordCharacters ? size - 1 : kWordCharacters;
    for (; count < limit && count < text.size(); ++count)
        text[count].toAscii(buffer[count], ' ');
    buffer[count] = 0;
}

void scpToWide(const KString& text, wchar_t* buffer, u32 size)
{
    u32 count = 0;
    for (; count + 1 < size && count < text.size(); ++count)
        buffer[count] = static_cast<wchar_t>(text[count].get());
    buffer[count] = 0;
}

s32 scpReadDecimal(const KString& text)
{
    char ascii[kNumberCharacters + 1];
    scpToAscii(text, ascii, sizeof ascii);
    const char* digits = ascii[0] == '"' ? ascii + 1 : ascii;
    int value = 0;
    (void)klib_strntol(&value, digits, nullptr, 10, static_cast<int>(kNumberCharacters)); // saturated, or 0
    return value;
}

ScpDecimalText::ScpDecimalText(u32 value)
{
    // The longest result, "-2147483648", takes 11 characters and a terminator, which fits the 16
    // of text.
    klib_snprintf(text, sizeof text, nullptr, "%d", static_cast<int>(value));
}

u32 scpHexDigit(u32 codePoint)
{
    if (codePoint >= '0' && codePoint <= '9')
        return codePoint - '0';
    // 'C' lies 2 behind 'A' and so gives 12.
    if (codePoint >= 'A' && codePoint <= 'F')
        return codePoint - 'A' + 10;
    if (codePoint >= 'a' && codePoint <= 'f')
        return codePoint - 'a' + 10;
    return 0;
}

bool scpTokenIs(const KString* token, const char* word, bool ignoreCase)
{
    return token != nullptr && scpEqualsWord(*token, word, ignoreCase);
}

KString scpMakeText(u32 capacity)
{
    return KString(capacity, getScpHeapId(), "UnicodeString");
}

KString scpUnquotedAddress(const KString& token)
{
    ScpElementAlNum element("address");
    element.decode(token);
    return element.get();
}

} // namespace SCP
