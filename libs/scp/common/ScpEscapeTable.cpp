#include "scp/common/ScpEscapeTable.h"

namespace SCP {

const ScpEscapePair escapeSeqPattern[8] = {
    {0x5C, 0x5C}, {0x2F, 0x2F}, {0x22, 0x22}, {'b', 0x08}, {'f', 0x0C}, {'n', 0x0A}, {'r', 0x0D}, {'t', 0x09},
};

bool scpUnescape(u32 escaped, u32& stored)
{
    for (const ScpEscapePair& pair : escapeSeqPattern) {
        if (pair.escaped == escaped) {
            stored = pair.stored;
            return true;
        }
    }
    return false;
}

bool scpResolveEscapes(u8* bytes, u32 count, u32& resolved)
{
    u32 written = 0;
    for (u32 read = 0; read < count; ++read) {
        const u8 c = bytes[read];
        if (c != '\\') {
            bytes[written++] = c;
            continue;
        }
        if (read + 1 >= count || bytes[read + 1] >= 0x80)
            return false;
        u32 stored = 0;
        if (scpUnescape(bytes[++read], stored))
            bytes[written++] = static_cast<u8>(stored); // the table stores ASCII only
        else if (written > 0 && bytes[written - 1] >= 0x80)
            return false;
    }
    resolved = written;
    return true;
}

bool scpEscapeLetter(u32 stored, u32& escaped)
{
    if (stored == 0x2F)
        return false;
    for (const ScpEscapePair& pair : escapeSeqPattern) {
        if (pair.stored == stored) {
            escaped = pair.escaped;
            return true;
        }
    }
    return false;
}

bool scpIsUnwrittenControl(u32 character)
{
    u32 unused = 0;
    return (character < 0x20 || character == 0x7F) && !scpEscapeLetter(character, unused);
}

} // namespace SCP
