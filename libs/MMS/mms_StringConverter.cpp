/*
 * Splits text addresses into root name, first name and remainder, and builds them by appending one
 * name at a time. Splitting copies nothing: results are pointers into the caller's text plus
 * lengths, so they last only as long as that text. getRootName skips the leading separators with
 * separatorCounter, then lets getAddressFirstNameSize measure the root. The functions share no
 * state.
 */
#include "MMS/mms_StringConverter.h"

#include "MMS/mms_Types.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

u32 StringConverter::nodeNameCopy(char* dst, const char* name)
{
    if (dst == nullptr || name == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 length = mmsStrnlen(name, MMS_NAME_SIZE);
    // The scan stops at 24, so a text with no terminator in its first 24 bytes gives 24 and is
    // refused; 23 characters still leave room for the terminator.
    if (length < 1 || length > MMS_NAME_SIZE - 1) {
        return MMS_ERR_ARGUMENT;
    }
    mmsMemcpy(dst, name, length);
    dst[length] = '\0';
    return 0;
}

u32 StringConverter::getRootName(const char** root, u32* rootLen, const char** rest, u32* restLen, const char* text,
                                 u32 len)
{
    if (root == nullptr || rootLen == nullptr || rest == nullptr || restLen == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (text == nullptr && len != 0) {
        return MMS_ERR_NO_NODE;
    }
    *root = nullptr;
    *rootLen = 0;
    *rest = nullptr;
    *restLen = 0;
    if (len == 0 || text == nullptr || text[0] == '\0') {
        return 0;
    }
    const u32 textLength = mmsStrnlen(text, len);
    // "a/b" with len 10 gives 4, with len 3 it gives 3.
    const u32 effective = textLength < len ? textLength + 1 : len; // the terminator counts
    if (text[0] != '/') {
        *rest = text;
        *restLen = effective;
        return 0;
    }
    u32 slashes = 0;
    (void)separatorCounter(&slashes, effective, text); // fails only for a null count or text
    const char* name = text + slashes;
    // For "/Root/a/b" with len 10, one slash leaves 9 bytes; the name takes 4 and consumes 5, so
    // the rest is "a/b" with length 4. A text of slashes alone leaves 0, which the next call
    // refuses.
    const u32 nameSpace = slashes < effective ? effective - slashes : 0;
    u32 nameLength = 0;
    u32 consumed = 0;
    const u32 status = getAddressFirstNameSize(&nameLength, &consumed, name, nameSpace);
    if (klib_failed(status)) {
        return status;
    }
    *root = name;
    *rootLen = nameLength;
    if (consumed < nameSpace) {
        *rest = name + consumed;
        *restLen = nameSpace - consumed;
    }
    return 0;
}

u32 StringConverter::getAddressFirstNameSize(u32* nameLen, u32* consumed, const char* text, u32 len)
{
    if (len == 0 || text == nullptr || nameLen == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 slash = mmsStrchr(text, '/', 0, len);
    u32 used = len;
    if (klib_failed(slash)) {
        *nameLen = mmsStrnlen(text, len);
    } else {
        *nameLen = slash;
        // Further slashes are swallowed too, so "a//b" consumes 3 and the rest starts at "b".
        u32 following = 0;
        (void)separatorCounter(&following, len - slash - 1, text + slash + 1); // neither is null
        used = slash + 1 + following;
    }
    if (consumed != nullptr) {
        *consumed = used;
    }
    return 0;
}

u32 StringConverter::separatorCounter(u32* count, u32 len, const char* text)
{
    if (count == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (text == nullptr || len == 0 || text[0] == '\0') {
        *count = len;
        return 0;
    }
    u32 i = 0;
    // A run that meets the terminator counts as the full len, so the caller sees nothing left:
    // "//" with len 5 gives 5.
    while (i < len && text[i] == '/') {
        ++i;
    }
    *count = (i == len || text[i] == '\0') ? len : i;
    return 0;
}

u32 StringConverter::appendStringAddress(char* buf, u32 size, const char* name, u8 leadingSlash)
{
    if (buf == nullptr || name == nullptr || size == 0) {
        return MMS_ERR_ARGUMENT;
    }
    u32 current = mmsStrnlen(buf, size);
    const u32 nameLength = mmsStrnlen(name, MMS_NAME_SIZE);
    const u32 slash = (current > 0 || leadingSlash != 0) ? 1 : 0;
    // Summed in 64 bits so that it cannot wrap. With "Root" in an 8-byte buffer "ab" just fits (4
    // + 1 + 2 + 1), while "abc" is refused. An unterminated buf gives current == size and is
    // refused as well.
    if (static_cast<u64>(current) + slash + nameLength + 1 > size) {
        return MMS_ERR_ARGUMENT;
    }
    if (slash != 0) {
        buf[current++] = '/';
    }
    mmsMemcpy(buf + current, name, nameLength);
    buf[current + nameLength] = '\0';
    return 0;
}

u32 StringConverter::getAddressSize(u32* size, const char* name, u8 leadingSlash)
{
    if (size == nullptr || name == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // *size is both input and output and leaves out the terminator: 4 and "ab" give 7.
    const u32 separator = *size != 0 ? *size + 1 : (leadingSlash != 0 ? 1 : 0);
    *size = separator + mmsStrnlen(name, MMS_NAME_SIZE);
    return 0;
}

} // namespace MMS
