/*
 * Checks, compares and copies device, channel and label names, and splits subscription texts into
 * their parts. The copies differ in what they do with a bad or long source: orvik_name_copy
 * decides character by character as it writes, while orvik_name_copy_with_options examines the
 * source first and writes only once the outcome is known. Lengths are measured with a bound one
 * above the limit, which is enough to tell a fitting name from a longer one.
 */
#include "common/orvik_names.h"

#include "platform/zup_string.h"
#include "socket/zup_resolve.h"

#include <cstring>

namespace {

constexpr size_t kMaxNameLength = ORVIK_NAME_SIZE - 1;
constexpr size_t kMaxPartLength = ORVIK_SUBSCRIPTION_PART_SIZE - 1;

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isForbidden(char c)
{
    return c == '.' || c == '=' || c == '@';
}

// Changes only A to Z, so bytes outside ASCII must match exactly in orvik_name_equals.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasForbidden(const char* text)
{
    for (; *text; ++text) {
        if (isForbidden(*text))
            return true;
    }
    return false;
}

// The length of the part that runs up to one of the stop characters or the end, looking at no
// more than limit + 1 characters.
size_t partLength(const char* text, const char* stops, size_t limit)
{
    // A result of limit + 1 means that the part is too long; callers must test for it before using
    // the length to copy.
    size_t length = 0;
    while (length <= limit && text[length] != '\0' && !std::strchr(stops, text[length]))
        ++length;
    return length;
}

} // namespace

int orvik_name_is_valid_device_name(const char* name)
{
    if (!name)
        return 0;
    const size_t length = strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength)
        return 0;
    for (size_t i = 0; i < length; ++i) {
        if (!isLetterOrDigit(name[i]) && name[i] != '-')
            return 0;
    }
    return isLetterOrDigit(name[0]) && isLetterOrDigit(name[length - 1]) ? 1 : 0;
}

int orvik_name_is_valid_channel_or_label_name(const char* name)
{
    if (!name)
        return 0;
    const size_t length = strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength)
        return 0;
    return hasForbidden(name) ? 0 : 1;
}

int orvik_name_equals(const char* a, const char* b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b))
            return 0;
    }
    // The loop ends when either name does, so this holds only if both ended together: "mic" and
    // "mic1" differ here.
    return *a == *b ? 1 : 0;
}

zup_error_t orvik_name_copy(char* destination, const char* source)
{
    if (!destination)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!source) {
        destination[0] = '\0';
        return ZUP_ERR_SUCCESS;
    }
    for (size_t i = 0;; ++i) {
        const char c = source[i];
        if (c == '\0') {
            destination[i] = '\0';
            return ZUP_ERR_SUCCESS;
        }
        // This test comes before the length test, so a '.' at index 31 empties the destination
        // with INVALIDDATA, while one at index 32 is not reached and the name is cut as TRUNCATED.
        if (isForbidden(c)) {
            destination[0] = '\0';
            return ZUP_ERR_INVALIDDATA;
        }
        if (i == kMaxNameLength) {
            destination[i] = '\0';
            return ZUP_ERR_TRUNCATED;
        }
        destination[i] = c;
    }
}

zup_error_t orvik_advertised_name_copy(char* destination, const char* source)
{
    if (!destination)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t length = zup_char_lcpy(destination, source ? source : "", ORVIK_ADVERTISED_NAME_SIZE);
    return length < ORVIK_ADVERTISED_NAME_SIZE ? ZUP_ERR_SUCCESS : ZUP_ERR_TRUNCATED;
}

zup_error_t orvik_name_copy_with_options(char* destination, const char* source, unsigned options)
{
    if (!destination)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!source || !*source) {
        destination[0] = '\0';
        return ZUP_ERR_SUCCESS;
    }
    zup_error_t result = ZUP_ERR_SUCCESS;
    // Scans the whole source, so a forbidden character beyond the field's size gives INVALIDDATA
    // here, not TRUNCATED. The cut below then does not apply, as it serves only names that are
    // valid but too long.
    if (!(options & (ORVIK_NAME_COPY_NO_VALIDATE | ORVIK_NAME_COPY_ADVERTISED)) && hasForbidden(source))
        result = ZUP_ERR_INVALIDDATA;
    const size_t limit = (options & ORVIK_NAME_COPY_ADVERTISED) ? ORVIK_ADVERTISED_NAME_SIZE : ORVIK_NAME_SIZE;
    if (result == ZUP_ERR_SUCCESS) {
        const size_t length = strnlen(source, limit);
        if (length < limit) {
            std::memcpy(destination, source, length + 1);
            return ZUP_ERR_SUCCESS;
        }
        result = ZUP_ERR_TRUNCATED;
        // The cut option takes precedence over the empty option: it returns before the destination
        // could be emptied.
        if (options & ORVIK_NAME_COPY_CUT) {
            std::memcpy(destination, source, limit - 1);
            destination[limit - 1] = '\0';
            return result;
        }
    }
    if (options & ORVIK_NAME_COPY_EMPTY_ON_ERROR)
        destination[0] = '\0';
    return result;
}

zup_error_t orvik_name_from_host_name(char* buffer, size_t* size)
{
    if (!buffer || !size || *size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    // The host name call gets the size pointer and may change the value, so the buffer's real size
    // is kept for the fallback call.
    const size_t given = *size;
    if (zup_inet_get_host_name_2(buffer, size) != ZUP_ERR_SUCCESS || !orvik_name_is_valid_device_name(buffer)) {
        *size = given;
        (void)zup_inet_get_default_device_name(buffer, size);
    }
    return ZUP_ERR_SUCCESS;
}

const char* nrm_split_subscription(const char* text, char* channel, char* device)
{
    if (!text || !*text || !channel || text[0] == '@' || text[0] == '.')
        return nullptr;
    // Stopping at '.' as well as '@' refuses a dot in the channel part: "a.b@c" stops at index 1,
    // where no '@' stands.
    const size_t channelLength = partLength(text, "@.", kMaxPartLength);
    if (channelLength > kMaxPartLength || text[channelLength] != '@')
        return nullptr;
    // The channel is written before the device part is checked, so it may be filled even when the
    // result is NULL. Without a device output, the text after the '@' is returned unchecked and
    // may be empty.
    std::memcpy(channel, text, channelLength);
    channel[channelLength] = '\0';
    const char* rest = text + channelLength + 1;
    if (!device)
        return rest;
    // An empty device part names no device.
    if (*rest == '\0' || *rest == '@' || *rest == '.')
        return nullptr;
    const size_t deviceLength = partLength(rest, "@.", kMaxPartLength);
    if (deviceLength > kMaxPartLength || rest[deviceLength] == '@')
        return nullptr;
    std::memcpy(device, rest, deviceLength);
    device[deviceLength] = '\0';
    return rest[deviceLength] == '.' ? rest + deviceLength + 1 : rest + deviceLength;
}
