#pragma once
// Text addresses: node names joined by "/", optionally led by "/" and the root name. Splitting
// and building them. Results 0, MMS_ERR_ARGUMENT or MMS_ERR_NO_NODE.
#include "KLIB/ktypes.h"

namespace MMS {

class StringConverter {
public:
    // Copies a name of 1..23 characters and its terminator.
    [[nodiscard]] static u32 nodeNameCopy(char* dst, const char* name);
    // "/Root/a/b" gives root "Root" and rest "a/b"; "a/b" gives no root and the whole text.
    [[nodiscard]] static u32 getRootName(const char** root, u32* rootLen, const char** rest, u32* restLen,
                                         const char* text, u32 len);
    // Length of the first name, and of the name plus the separators that follow it.
    [[nodiscard]] static u32 getAddressFirstNameSize(u32* nameLen, u32* consumed, const char* text, u32 len);
    // Leading "/" characters; len when the text is empty or nothing but "/".
    [[nodiscard]] static u32 separatorCounter(u32* count, u32 len, const char* text);
    // Appends "/" (left out for an empty text without leadingSlash) and the name, keeping room
    // for the terminator.
    [[nodiscard]] static u32 appendStringAddress(char* buf, u32 size, const char* name, u8 leadingSlash);
    // Adds the length appendStringAddress would add.
    [[nodiscard]] static u32 getAddressSize(u32* size, const char* name, u8 leadingSlash);
};

} // namespace MMS
