// TXT keys and the pieces of advertised names the handlers read.
#include "browse/nb_browse_private.h"

#include <cstdio>
#include <cstring>

namespace nbbrowse {

namespace {

// The key is a counted piece of the record without a NUL, while wanted is a C string. Comparing
// lengths first keeps a mere prefix from matching and bounds both indexes.
bool same_key(const unsigned char* key, size_t key_length, const char* wanted, bool ignore_case)
{
    if (strlen(wanted) != key_length)
        return false;
    for (size_t i = 0; i < key_length; ++i) {
        int a = key[i];
        int b = static_cast<unsigned char>(wanted[i]);
        if (ignore_case) {
            a = (a >= 'A' && a <= 'Z') ? a + ('a' - 'A') : a;
            b = (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
        }
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// Walks strings that each carry a length byte in front. Returns 0 when the key is absent, 1 when
// it stands without '=', and 2 when it has a value; value and length are written only for 2. The
// first match wins. For the string "rate=48", n is 7, key_length 4 and length 2.
int txt_find(const unsigned char* txt, uint16_t txt_length, const char* key, bool ignore_case,
             const unsigned char** value, uint32_t* length)
{
    uint32_t pos = 0;
    while (txt && pos < txt_length) {
        const uint32_t n = txt[pos];
        if (n > txt_length - pos - 1u)
            return 0; // a string past the end ends the record
        const unsigned char* string = txt + pos + 1;
        const auto* equals = static_cast<const unsigned char*>(memchr(string, '=', n));
        const size_t key_length = equals ? static_cast<size_t>(equals - string) : n;
        if (n && same_key(string, key_length, key, ignore_case)) {
            if (!equals)
                return 1;
            *value = equals + 1;
            *length = n - static_cast<uint32_t>(key_length) - 1;
            // The value points into txt, has no NUL and may be empty, as in "rate=" with length 0.
            return 2;
        }
        pos += 1 + n;
    }
    return 0;
}

// Cuts at the first '@', so any later one stays in the device part. Both buffers must hold
// NB_BROWSE_NAME_SIZE bytes; longer parts are cut to fit, and neither buffer is touched when there
// is no '@'.
bool split_channel_name(const char* name, char* channel, char* device)
{
    const char* at = strchr(name, '@');
    if (!at)
        return false;
    size_t n = static_cast<size_t>(at - name);
    n = n < NB_BROWSE_NAME_SIZE - 1 ? n : NB_BROWSE_NAME_SIZE - 1;
    memcpy(channel, name, n);
    channel[n] = '\0';
    snprintf(device, NB_BROWSE_NAME_SIZE, "%s", at + 1);
    return true;
}

} // namespace nbbrowse
