/*
 * Reads UTF-8 one character at a time and builds text from it, putting U+FFFD where bytes are bad.
 * The lead byte picks a rule holding the length and the allowed second byte, so overlong forms and
 * surrogates already fail at byte two. The tail check and the appending loop both rely on the same
 * scan and so agree on what is cut short.
 */
#include "scp/common/ScpUtf8.h"

#include <cstring>

namespace SCP {
namespace {

struct LeadRule {
    u32 length;    // bytes of the sequence, 0 for a byte that starts none
    u8 secondLow;  // range of the second byte, narrower where overlong forms,
    u8 secondHigh; // surrogates or values above U+10FFFF would begin
    u8 payloadMask;
};

LeadRule ruleFor(u8 lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF, 0x1F};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF, 0x0F};
    if (lead == 0xED)
        return {3, 0x80, 0x9F, 0x0F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF, 0x0F};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF, 0x07};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF, 0x07};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F, 0x07};
    return {0, 0, 0, 0};
}

} // namespace

ScpUtf8Step scanUtf8(const u8* bytes, u32 length)
{
    const u8 lead = bytes[0];
    if (lead < 0x80)
        return {SCP_UTF8_CHARACTER, lead, 1};
    const LeadRule rule = ruleFor(lead);
    if (rule.length == 0)
        return {SCP_UTF8_INVALID, 0, 1};
    u32 value = lead & rule.payloadMask;
    // Bytes are checked in order, so a wrong byte wins over a missing one: E2 41 is INVALID, E2 82
    // alone is INCOMPLETE.
    for (u32 i = 1; i < rule.length; ++i) {
        if (i >= length)
            return {SCP_UTF8_INCOMPLETE, 0, 0};
        const u8 low = i == 1 ? rule.secondLow : 0x80;
        const u8 high = i == 1 ? rule.secondHigh : 0xBF;
        if (bytes[i] < low || bytes[i] > high)
            return {SCP_UTF8_INVALID, 0, 1};
        // Six bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (bytes[i] & 0x3Fu);
    }
    return {SCP_UTF8_CHARACTER, value, rule.length};
}

u32 scpUtf8CutTail(const u8* bytes, u32 length)
{
    if (length == 0 || bytes[length - 1] < 0x80)
        return 0; // the usual end: an ASCII character
    for (u32 back = 1; back <= kScpUtf8MaxIncomplete && back <= length; ++back) {
        const u8 byte = bytes[length - back];
        // Stops at the nearest byte that is no continuation byte. An end of E2 82 returns 2; E2 82
        // AC is whole and returns 0.
        if ((byte & 0xC0) != 0x80)
            return scanUtf8(bytes + length - back, back).kind == SCP_UTF8_INCOMPLETE ? back : 0;
    }
    return 0;
}

namespace {

// The number of leading bytes below 0x80, eight at a time.
u32 asciiPrefix(const u8* bytes, u32 count)
{
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        u64 eight;
        std::memcpy(&eight, bytes + i, sizeof(eight));
        // The block holding the first high byte is left to the byte loop, which finds its exact
        // place.
        if ((eight & 0x8080808080808080ull) != 0)
            break;
    }
    while (i < count && bytes[i] < 0x80)
        ++i;
    return i;
}

} // namespace

void appendScpUtf8Characters(KString& text, const u8* bytes, u32 count, u32 limit)
{
    u32 i = 0;
    while (i < count) {
        const u32 size = static_cast<u32>(text.size());
        if (size >= limit)
            return;
        // A character limit can serve as a byte count here because ASCII takes one byte per
        // character.
        const u32 wanted = limit - size < count - i ? limit - size : count - i;
        const u32 ascii = asciiPrefix(bytes + i, wanted);
        if (ascii > 0) {
            if (text.appendBytes(bytes + i, ascii) < ascii)
                return;
            i += ascii;
            continue;
        }
        const ScpUtf8Step step = scanUtf8(bytes + i, count - i);
        const bool valid = step.kind == SCP_UTF8_CHARACTER;
        if (text.push_back(KLIB::KUnicode(valid ? step.codePoint : kScpReplacementCharacter)) != 0)
            return;
        // A bad byte uses up only itself, so E2 41 becomes U+FFFD followed by A.
        i += valid ? step.length : 1;
    }
}

} // namespace SCP
