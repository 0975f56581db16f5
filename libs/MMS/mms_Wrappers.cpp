/*
 * Adapts the KLIB text, memory and MD5 calls to unsigned 32-bit lengths and adds two small
 * calculations. The functions keep no state between calls; the text calls that take an int length
 * go through toCount.
 */
#include "MMS/mms_Wrappers.h"

#include <cmath>
#include <climits>

#include "KLIB/klib_md5.h"
#include "KLIB/klib_memory.h"
#include "KLIB/klib_text.h"

namespace MMS {

namespace {
int toCount(u32 n)
{
    // A plain cast would turn lengths above INT_MAX negative.
    return n > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}
} // namespace

u32 mmsStrnlen(const char* text, u32 max)
{
    if (text == nullptr) {
        return 0;
    }
    // Looks at max bytes only: a fixed field without terminator is never read past its end.
    u32 length = 0;
    (void)klib_strnlen_s(text, max, &length); // KLIB_E_NOT_FOUND leaves length = max, the bound wanted
    return length;
}

u32 mmsStrchr(const char* text, char ch, u32 from, u32 limit)
{
    if (text == nullptr || from >= limit || limit == 0) {
        return KLIB_E_PARAM;
    }
    char* found = nullptr;
    if (klib_strnchr(text + from, ch, toCount(limit - from), &found) != 0 || found == nullptr) {
        return KLIB_E_NOT_FOUND;
    }
    // Measured from text, not from the search start: "a/b/c" searched from 2 gives 3.
    return static_cast<u32>(found - text);
}

u32 mmsStrncmp(const char* a, const char* b, u32 n)
{
    return klib_strncmp(a, b, toCount(n));
}

u32 mmsStrncpy(char* dst, const char* src, u32 n)
{
    return klib_strncpy(dst, src, toCount(n));
}

u32 mmsMemcmp(const void* a, const void* b, u32 n)
{
    return klib_memncmp(a, b, n);
}

u32 mmsMemcpy(void* dst, const void* src, u32 n)
{
    return klib_memncpy(dst, src, n);
}

u32 mmsMemset(void* buf, int byte, u32 n)
{
    return klib_memset(buf, byte, n);
}

float mmsFmod(float a, float b)
{
    const float quotient = a / b;
    // Written as a negated comparison so that NaN also ends here, as does the infinite quotient of
    // a division by zero.
    if (!(std::fabs(quotient) < 2147483648.0f)) {
        return 0.0f;
    }
    // The result takes the sign of a: 7.5 and 2 give 1.5, -7.5 and 2 give -1.5.
    return a - std::trunc(quotient) * b;
}

u32 mmsCalcMD5(char* out, const u8* data, u32 length)
{
    static const char kDigits[] = "0123456789abcdef";
    T_KLIB_MD5_CTX context;
    u8 digest[16] = {};
    klib_MD5Init(&context);
    // data is not touched for length 0; the result is then the digest of an empty input.
    if (length > 0) {
        klib_MD5Update(&context, data, length);
    }
    klib_MD5Final(digest, &context);
    if (out != nullptr) {
        for (int i = 0; i < 16; ++i) {
            // High half first: the byte 0xA3 becomes "a3".
            out[2 * i] = kDigits[digest[i] >> 4];
            out[2 * i + 1] = kDigits[digest[i] & 0x0F];
        }
    }
    return 0;
}

u32 mmsLinkDirtyMemorySize(u32 bits)
{
    // 16 bits need 2 bytes, 17 need 3. Adding 7 before dividing could wrap for counts near the
    // 32-bit limit.
    return bits / 8 + ((bits % 8) != 0 ? 1 : 0);
}

} // namespace MMS
