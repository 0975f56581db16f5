#include "scp/common/ScpEscapeTable.h"

#include <cstring>

namespace SCP {

constexpr ScpEscapePair escapeSeqPattern[8] = {
    {0x5C, 0x5C}, {0x2F, 0x2F}, {0x22, 0x22}, {'b', 0x08}, {'f', 0x0C}, {'n', 0x0A}, {'r', 0x0D}, {'t', 0x09},
};

namespace {

// The table by the character after the backslash (all of them ASCII), for the decoders: the
// first pair of a character counts, as in a search in order.
struct UnescapeTable {
    u8 stored[128];
    bool known[128];

    constexpr UnescapeTable() : stored{}, known{}
    {
        for (const ScpEscapePair& pair : escapeSeqPattern) {
            if (pair.escaped < 128 && !known[pair.escaped]) {
                known[pair.escaped] = true;
                stored[pair.escaped] = static_cast<u8>(pair.stored);
            }
        }
    }
};

constexpr UnescapeTable kUnescapeTable;

} // namespace

bool scpUnescape(u32 escaped, u32& stored)
{
    if (escaped >= 128 || !kUnescapeTable.known[escaped])
        return false;
    stored = kUnescapeTable.stored[escaped];
    return true;
}

bool scpResolveEscapes(u8* bytes, u32 count, u32& resolved)
{
    // The bytes before the first backslash stay where they are.
    const void* first = std::memchr(bytes, '\\', count);
    u32 written = first != nullptr ? static_cast<u32>(static_cast<const u8*>(first) - bytes) : count;
    for (u32 read = written; read < count; ++read) {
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
