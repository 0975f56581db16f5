/*
 * Builds and reads the key and value pairs of DNS-SD TXT data, a run of strings that each follow a
 * length byte. A pair keeps its key, a NUL and its value side by side in one text buffer, with
 * value_offset 0 meaning that there is no value. Packing therefore copies the text and turns that
 * NUL into '=', and unpacking does the reverse. Pairs can be handled as a whole array or one at a
 * time through a cursor that moves along the caller's buffer. Failures are negative numbers, and
 * most successful results are byte or pair counts.
 */
#include "dnssd/nt_dnssd_txt.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The packed form has '=' where the text has the NUL, so this limit also keeps it within what one
// length byte can state.
constexpr uint32_t kTextRoom = 255; // key, NUL and value bytes

// An offset of 0 means no value at all. An empty value is different: it has a real offset and
// length 0, and packs as the key followed by '='.
void clear_pair(nt_dnssd_txt_nvpair* pair)
{
    pair->text[0] = '\0';
    pair->value_offset = 0;
    pair->value_len = 0;
}

// Accepts printable ASCII, space included, except '=', which would end the key early when the
// string is split again.
bool key_char_allowed(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e && c != '=';
}

// Fills pair with one received string of n bytes (n <= 255), split at its first '='.
void fill_from_string(nt_dnssd_txt_nvpair* pair, const uint8_t* string, uint32_t n)
{
    // Received keys are taken as they come: they are neither checked nor put in lower case, unlike
    // keys given to nt_dnssd_txt_nvpair_init.
    memcpy(pair->text, string, n);
    pair->text[n] = '\0';
    pair->value_offset = 0;
    pair->value_len = 0;
    // Only the first '=' splits. The five bytes a=b=c give the key a and the value b=c, with
    // offset 2 and length 5 - 1 - 1 = 3.
    const void* equals = memchr(pair->text, '=', n);
    if (equals) {
        const uint32_t at = static_cast<uint32_t>(static_cast<const char*>(equals) - pair->text);
        pair->text[at] = '\0';
        pair->value_offset = at + 1;
        pair->value_len = n - at - 1;
    }
}

} // namespace

// A null or empty key gives a cleared pair and result 0. A key or value that is too long gives -1,
// a forbidden key character -2. After an error the pair is cleared, not half filled.
int nt_dnssd_txt_nvpair_init(nt_dnssd_txt_nvpair* pair, const char* key, const void* value, uint32_t value_len)
{
    if (!pair)
        return -2;
    clear_pair(pair);
    if (!key || !key[0])
        return 0;
    // The scan stops after 256 bytes, which is enough to tell a key of 255 from one that is too
    // long.
    const size_t key_len = strnlen(key, kTextRoom + 1);
    if (key_len > kTextRoom)
        return -1;
    for (size_t i = 0; i < key_len; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (!key_char_allowed(c)) {
            // Earlier characters may already be in the text, so the pair is cleared again.
            clear_pair(pair);
            return -2;
        }
        pair->text[i] = static_cast<char>(tolower(c));
    }
    pair->text[key_len] = '\0';
    if (!value)
        return 0;
    const int result = nt_dnssd_txt_nvpair_set_value(pair, value, value_len);
    if (result < 0)
        clear_pair(pair);
    return result;
}

// A null text gives a key without a value, while an empty text gives a key with an empty value.
int nt_dnssd_txt_nvpair_init_str(nt_dnssd_txt_nvpair* pair, const char* key, const char* text)
{
    return nt_dnssd_txt_nvpair_init(pair, key, text, text ? static_cast<uint32_t>(strlen(text)) : 0);
}

// When the number step fails, the pair keeps its key without a value; only a failure in the first
// step leaves it cleared.
int nt_dnssd_txt_nvpair_init_str_num(nt_dnssd_txt_nvpair* pair, const char* key, int32_t number, int base)
{
    const int result = nt_dnssd_txt_nvpair_init(pair, key, nullptr, 0);
    if (result < 0)
        return result;
    return nt_dnssd_txt_nvpair_set_value_str_num(pair, number, base);
}

// The pair needs a key first, otherwise the result is -4. A null value removes the present one,
// and a value that is too long leaves the present one in place.
int nt_dnssd_txt_nvpair_set_value(nt_dnssd_txt_nvpair* pair, const void* value, uint32_t value_len)
{
    if (!pair)
        return -2;
    if (!pair->text[0])
        return -4;
    if (!value) {
        pair->value_offset = 0;
        pair->value_len = 0;
        return 0;
    }
    // The value starts right after the key's NUL. A key of 10 bytes gives offset 11, which leaves
    // room for 255 - 11 = 244 value bytes.
    const uint32_t offset = static_cast<uint32_t>(strlen(pair->text)) + 1;
    // Testing value_len alone first keeps the sum from wrapping around for very large lengths.
    if (value_len > kTextRoom || offset + value_len > kTextRoom)
        return -1;
    // The source may lie inside this same pair's text, so the regions may overlap. No NUL is
    // written after the value.
    memmove(pair->text + offset, value, value_len);
    pair->value_offset = offset;
    pair->value_len = value_len;
    return 0;
}

int nt_dnssd_txt_nvpair_set_value_str(nt_dnssd_txt_nvpair* pair, const char* text)
{
    if (!pair)
        return -2;
    // Removing the value is allowed even when the pair has no key, because this comes before the
    // key check.
    if (!text) {
        pair->value_offset = 0;
        pair->value_len = 0;
        return 0;
    }
    return nt_dnssd_txt_nvpair_set_value(pair, text, static_cast<uint32_t>(strlen(text)));
}

// Base 10 and base 16 are the only ones accepted; others give -2. Hexadecimal text carries the 0x
// prefix, so nt_dnssd_txt_nvpair_value_int recognises it: 255 becomes 0xff.
int nt_dnssd_txt_nvpair_set_value_str_num(nt_dnssd_txt_nvpair* pair, int32_t number, int base)
{
    if (!pair)
        return -2;
    if (!pair->text[0])
        return -4;
    // The value's offset may be at most 234, which leaves at least 255 - 234 = 21 bytes for the
    // digits.
    if (strlen(pair->text) + 1 > 234)
        return -1;
    char digits[24];
    if (base == 10)
        snprintf(digits, sizeof digits, "%ld", static_cast<long>(number));
    else if (base == 16)
        snprintf(digits, sizeof digits, "0x%lx", static_cast<unsigned long>(static_cast<long>(number)));
    else
        return -2;
    return nt_dnssd_txt_nvpair_set_value_str(pair, digits);
}

// The pointer leads into the pair and changes with it; a cleared pair gives an empty string.
const char* nt_dnssd_txt_nvpair_name(const nt_dnssd_txt_nvpair* pair)
{
    return pair ? pair->text : nullptr;
}

// The value need not end in a NUL, so use it together with its length. Null means no value, while
// an empty value gives a pointer and length 0.
const char* nt_dnssd_txt_nvpair_value(const nt_dnssd_txt_nvpair* pair, uint32_t* value_len)
{
    const bool has_value = pair && pair->value_offset;
    if (value_len)
        *value_len = has_value ? pair->value_len : 0;
    return has_value ? pair->text + pair->value_offset : nullptr;
}

// No value and an empty value both give 0; nt_dnssd_txt_nvpair_value tells them apart.
uint32_t nt_dnssd_txt_nvpair_value_len(const nt_dnssd_txt_nvpair* pair)
{
    return pair && pair->value_offset ? pair->value_len : 0;
}

long nt_dnssd_txt_nvpair_value_int(const nt_dnssd_txt_nvpair* pair)
{
    uint32_t n = 0;
    const char* value = nt_dnssd_txt_nvpair_value(pair, &n);
    if (!value)
        return 0;
    // strtol needs a terminated string, so the value is copied and closed with a NUL first.
    char copy[256];
    memcpy(copy, value, n);
    copy[n] = '\0';
    // Base 0 lets the prefix choose: 0x10 reads as 16, 010 as 8 and 10 as 10. Reading stops at the
    // first character that does not fit, and text without a number gives 0.
    return strtol(copy, nullptr, 0);
}

// Length of the packed string without its length byte. Key id with value ab gives 2 + 1 + 2 = 5,
// and the key alone gives 2.
uint32_t nt_dnssd_txt_nvpair_len(const nt_dnssd_txt_nvpair* pair)
{
    if (!pair)
        return 0;
    const uint32_t key_len = static_cast<uint32_t>(strnlen(pair->text, sizeof pair->text));
    return pair->value_offset ? key_len + 1 + pair->value_len : key_len;
}

// Writes neither a length byte nor a closing NUL; callers add what their format needs. A null pair
// writes nothing and returns 0.
int nt_dnssd_txt_nvpair_pack_one(const nt_dnssd_txt_nvpair* pair, char* destination, uint32_t room)
{
    if (!destination || !room)
        return -2;
    if (!pair)
        return 0;
    const uint32_t length = nt_dnssd_txt_nvpair_len(pair);
    if (length > room)
        return -1;
    // Key, NUL and value lie in the text in packed order: only the NUL becomes '='.
    memcpy(destination, pair->text, length);
    // The byte before the value is the copied NUL of the key, which becomes the separator.
    if (pair->value_offset)
        destination[pair->value_offset - 1] = '=';
    return static_cast<int>(length);
}

int nt_dnssd_txt_nvpair_to_str(const nt_dnssd_txt_nvpair* pair, char* buffer, uint32_t size)
{
    if (!buffer || !size)
        return -2;
    const uint32_t length = nt_dnssd_txt_nvpair_len(pair);
    if (length + 1 > size)
        return -1;
    // An empty pair skips this call, which would refuse a room of 0, and ends up as an empty
    // string.
    if (length)
        (void)nt_dnssd_txt_nvpair_pack_one(pair, buffer, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Returns the bytes written, including the final zero byte. If a pair does not fit, the result is
// -1 and the buffer holds the earlier pairs, closed with a zero byte.
int nt_dnssd_txt_nvpair_pack(const nt_dnssd_txt_nvpair* pairs, uint32_t count, uint8_t* buffer, uint32_t size)
{
    if (!buffer || !size || (!pairs && count))
        return -2;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // With a buffer of 8 bytes, a form of 5 needs 7 and fits, moving pos to 6. A next form of
        // 1 would need 3 where 2 are left, so it is refused.
        const uint32_t length = nt_dnssd_txt_nvpair_len(&pairs[i]);
        // The length byte, the form and the final zero byte must fit.
        if (size - pos < length + 2) {
            buffer[pos] = 0;
            return -1;
        }
        buffer[pos] = static_cast<uint8_t>(length);
        if (length)
            (void)nt_dnssd_txt_nvpair_pack_one(&pairs[i], reinterpret_cast<char*>(buffer + pos + 1), length);
        pos += 1 + length;
    }
    buffer[pos] = 0;
    return static_cast<int>(pos + 1);
}

// Gives the exact size nt_dnssd_txt_nvpair_pack needs: one final zero byte plus a length byte and
// the form of each pair. One form of 5 bytes gives 7.
uint32_t nt_dnssd_txt_nvpair_packlen(const nt_dnssd_txt_nvpair* pairs, uint32_t count)
{
    uint32_t total = 1;
    for (uint32_t i = 0; pairs && i < count; ++i)
        total += nt_dnssd_txt_nvpair_len(&pairs[i]) + 1;
    return total;
}

// Packs ready-made strings without checking their keys, and passes over null entries. A null array
// stores one zero byte and returns 0, while a count of 0 with an array returns 1.
int nt_dnssd_txt_pack(const char* const* texts, uint32_t count, uint8_t* buffer, uint32_t size)
{
    if (!buffer || !size)
        return -2;
    if (!texts) {
        buffer[0] = 0;
        return 0;
    }
    uint32_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!texts[i])
            continue;
        // With a buffer of 8 bytes a first text of 5 fits, since 0 + 1 + 5 + 1 = 7 is below 8, but
        // one of 6 does not.
        const size_t n = strlen(texts[i]);
        // Length byte, text and final zero byte, with one byte of the buffer left unused.
        if (n > 255 || pos + 1 + n + 1 >= size) {
            buffer[pos] = 0;
            return -1;
        }
        buffer[pos] = static_cast<uint8_t>(n);
        memcpy(buffer + pos + 1, texts[i], n);
        pos += 1 + static_cast<uint32_t>(n);
    }
    buffer[pos] = 0;
    return static_cast<int>(pos + 1);
}

// Returns the number of pairs filled. Too many strings give -1 and a string running past the data
// gives -3; pairs filled before the error stay filled.
int nt_dnssd_txt_unpack(nt_dnssd_txt_nvpair* pairs, uint32_t maximum, const uint8_t* data, uint32_t length)
{
    if (!data && length)
        return -2;
    uint32_t count = 0;
    uint32_t pos = 0;
    while (pos < length) {
        const uint32_t n = data[pos];
        // A zero-length string carries no pair, so it is passed over and uses no place in the
        // array.
        if (!n) {
            ++pos;
            continue;
        }
        // pos is below length here, so the subtraction cannot wrap. With 4 bytes of data at
        // position 0, a length byte of 4 exceeds the 3 that follow.
        if (n > length - pos - 1)
            return -3;
        if (count >= maximum || !pairs)
            return -1;
        fill_from_string(&pairs[count], data + pos + 1, n);
        ++count;
        pos += 1 + n;
    }
    return static_cast<int>(count);
}

// Walks the strings as nt_dnssd_txt_unpack does, without storing them, so its result is the array
// size that call needs.
int nt_dnssd_txt_count_pairs(const uint8_t* data, uint32_t length)
{
    if (!data && length)
        return -2;
    int count = 0;
    uint32_t pos = 0;
    while (pos < length) {
        const uint32_t n = data[pos];
        if (n > length - pos - 1)
            return -3;
        if (n)
            ++count;
        pos += 1 + n;
    }
    return count;
}

// Appends one string and moves the cursor past it. The result leaves out the length byte, and no
// final zero byte is written. An empty or null pair writes nothing and returns 0.
int nt_dnssd_txt_nvpair_pack_next(nt_dnssd_txt_iter* cursor, const nt_dnssd_txt_nvpair* pair)
{
    if (!cursor || !cursor->ptr)
        return -2;
    if (!cursor->currlen)
        return -1;
    const uint32_t length = nt_dnssd_txt_nvpair_len(pair);
    if (!length)
        return 0;
    // One byte of the room is held back for the length byte in front.
    const int packed =
        nt_dnssd_txt_nvpair_pack_one(pair, reinterpret_cast<char*>(cursor->ptr + 1), cursor->currlen - 1);
    if (packed < 0)
        return packed;
    // The length byte and the cursor change only after packing succeeded, so after an error the
    // caller can go on from the same place.
    cursor->ptr[0] = static_cast<uint8_t>(packed);
    cursor->ptr += 1 + packed;
    cursor->currlen -= 1 + static_cast<uint32_t>(packed);
    return packed;
}

// Returns the length of the string read. Both the end of the data and a zero-length string give 0
// and leave the pair unchanged; the latter still moves the cursor by one byte, so loop on currlen,
// not on the result.
int nt_dnssd_txt_nvpair_unpack_next(nt_dnssd_txt_iter* cursor, nt_dnssd_txt_nvpair* pair)
{
    if (!cursor || !pair || (!cursor->ptr && cursor->currlen))
        return -2;
    if (!cursor->currlen)
        return 0;
    const uint32_t n = cursor->ptr[0];
    if (!n) {
        cursor->ptr += 1;
        cursor->currlen -= 1;
        return 0;
    }
    // A string longer than the remaining data leaves the cursor where it was.
    if (n > cursor->currlen - 1)
        return -3;
    fill_from_string(pair, cursor->ptr + 1, n);
    cursor->ptr += 1 + n;
    cursor->currlen -= 1 + n;
    return static_cast<int>(n);
}

// Prints each string with its position, length, key and value, the value both as hex and as text.
// Returns the number of bytes gone through, or -1 when a string is cut short.
int nt_dnssd_txt_dump_to(FILE* stream, const uint8_t* data, uint32_t length)
{
    if (!data && length)
        return -1;
    uint32_t pos = 0;
    while (pos < length) {
        const uint32_t n = data[pos];
        // The dump ends at the first zero-length string, even if more data follows, whereas
        // nt_dnssd_txt_unpack goes on past it.
        if (!n) {
            fprintf(stream, "%3d:  0:\n", static_cast<int>(pos));
            return static_cast<int>(pos + 1);
        }
        fprintf(stream, "%3d: %3d: ", static_cast<int>(pos), static_cast<int>(n));
        const uint32_t left = length - pos - 1;
        if (n > left) {
            fprintf(stream, "*insufficient data* (%d of %d bytes)\n", static_cast<int>(left), static_cast<int>(n));
            return -1;
        }
        const char* string = reinterpret_cast<const char*>(data + pos + 1);
        const void* equals = memchr(string, '=', n);
        const uint32_t key_len = equals ? static_cast<uint32_t>(static_cast<const char*>(equals) - string) : n;
        // The received string has no closing NUL, so the precision limits the output to the key.
        fprintf(stream, "%.*s ", static_cast<int>(key_len), string);
        if (equals) {
            const uint32_t value_len = n - key_len - 1;
            const unsigned char* value = data + pos + 1 + key_len + 1;
            fputc('=', stream);
            for (uint32_t i = 0; i < value_len; ++i)
                fprintf(stream, " %02x", value[i]);
            if (value_len == 1)
                fputs("  (1 byte) '", stream);
            else
                fprintf(stream, "  (%d bytes) '", static_cast<int>(value_len));
            // The bytes are unsigned, as isprint requires; those that cannot be printed appear as
            // an asterisk.
            for (uint32_t i = 0; i < value_len; ++i)
                fputc(isprint(value[i]) ? value[i] : '*', stream);
            fputc('\'', stream);
        }
        fputc('\n', stream);
        pos += 1 + n;
    }
    return static_cast<int>(pos);
}

int nt_dnssd_txt_dump(const uint8_t* data, uint32_t length)
{
    return nt_dnssd_txt_dump_to(stdout, data, length);
}
