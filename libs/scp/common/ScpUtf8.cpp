#include "scp/common/ScpUtf8.h"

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
    for (u32 i = 1; i < rule.length; ++i) {
        if (i >= length)
            return {SCP_UTF8_INCOMPLETE, 0, 0};
        const u8 low = i == 1 ? rule.secondLow : 0x80;
        const u8 high = i == 1 ? rule.secondHigh : 0xBF;
        if (bytes[i] < low || bytes[i] > high)
            return {SCP_UTF8_INVALID, 0, 1};
        value = value << 6 | (bytes[i] & 0x3Fu);
    }
    return {SCP_UTF8_CHARACTER, value, rule.length};
}

} // namespace SCP
