/*
 * Converts one character value to and from ASCII, Latin-1, wchar_t, UTF-8 and UTF-16, and
 * classifies it or changes its case. The ways in end in set() or in a direct store of a value
 * known to fit, so m_value stays below Limit. The ways out leave the character unchanged and
 * report through a status and an out parameter. Decoding, encoding and the class tests themselves
 * are left to the utf and klib_ functions. The bodies are compiled here for two value types.
 */
#include "KLIB/kcharacterbase.h"

#include "KLIB/klib_ctype.h"
#include "KLIB/kutf.h"

namespace KLIB {

// A decoder error is returned as it came, with the replacement stored. A clean decode can still be
// refused by set(): the UTF-8 bytes E2 82 AC give 0x20AC, which the u32 type keeps, while the u8
// type stores 0x20 and returns OutOfRange.
template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::storeDecoded(u32 status, u32 value)
{
    if (status != CharStatus::Ok) {
        m_value = Replacement;
        return status;
    }
    return set(value);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromAscii(char c)
{
    // char may be signed: without the cast, byte 0xE9 would be negative and pass as less than
    // 0x80.
    const u8 byte = static_cast<u8>(c);
    if (byte >= 0x80) {
        m_value = Replacement;
        return CharStatus::NotRepresentable;
    }
    // Needs no set(), since a value below 0x80 fits both instantiated types.
    m_value = byte;
    return CharStatus::Ok;
}

// Latin-1 is the first 256 code points, so every byte stands for itself.
template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromLatin1(char c)
{
    // Going through u8 first prevents sign extension; 0xE9 would otherwise arrive as 0xFFFFFFE9
    // and be refused as out of range.
    return set(static_cast<u8>(c));
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromWChar(wchar_t w)
{
    // Only the range is checked, so a lone surrogate such as 0xD800 is stored unchanged by the u32
    // type.
    return set(static_cast<u32>(w));
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromWChar(wchar_t first, wchar_t second, u32* used)
{
    const u32 high = static_cast<u32>(first) & 0xFFFF;
    const u32 low = static_cast<u32>(second) & 0xFFFF;
    // Each half carries ten bits. For D83D DE00 these are 0x3D and 0x200, which join to 0xF600,
    // and adding 0x10000 gives 0x1F600. The order matters: a low half followed by a high half is
    // not a pair.
    if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        (void)set(((high & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000); // at most 0x10FFFF: always in range for KUnicode
        if (used != nullptr)
            *used = 2;
        // A distinct success status, so a caller testing for Ok alone would miss a combined pair.
        return CharStatus::SurrogatePairCombined;
    }
    if (used != nullptr)
        *used = 1;
    // Without a pair only first is consumed; second must be passed in again as the next character.
    // The unmasked first is used, so a wide wchar_t keeps its upper bits.
    return fromWChar(first);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromMBCS(const u8*, u32)
{
    // Reads nothing and leaves the stored character as it was, unlike the other conversions, which
    // store the replacement on failure.
    return CharStatus::MultibyteUnsupported;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromUTF8(const u8* bytes, u32 length, u32* used)
{
    const utf::Decoded decoded = utf::decodeUTF8(bytes, length);
    // Handed over before the status is looked at, so the caller gets the decoder's count for a
    // failed sequence too.
    if (used != nullptr)
        *used = decoded.used;
    return storeDecoded(decoded.status, decoded.value);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromUTF16BE(const u8* bytes, u32 length, u32* used)
{
    // The last argument selects the byte order: true for big-endian here, false in fromUTF16LE.
    const utf::Decoded decoded = utf::decodeUTF16(bytes, length, true);
    if (used != nullptr)
        *used = decoded.used;
    return storeDecoded(decoded.status, decoded.value);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::fromUTF16LE(const u8* bytes, u32 length, u32* used)
{
    const utf::Decoded decoded = utf::decodeUTF16(bytes, length, false);
    if (used != nullptr)
        *used = decoded.used;
    return storeDecoded(decoded.status, decoded.value);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toAscii(char& out, char substitute) const
{
    // out is written on both paths, so it is usable even when the status is ignored.
    if (m_value >= 0x80) {
        out = substitute;
        return CharStatus::NotRepresentable;
    }
    out = static_cast<char>(m_value);
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toLatin1(char& out, char substitute) const
{
    // Only the u32 type can get here with a larger value; a u8 never reaches 0x100.
    if (m_value >= 0x100) {
        out = substitute;
        return CharStatus::NotRepresentable;
    }
    out = static_cast<char>(m_value);
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toMBCS(u8*, u32, u32* used) const
{
    // Zero tells a caller that advances by used that the buffer was not written.
    if (used != nullptr)
        *used = 0;
    return CharStatus::MultibyteUnsupported;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toWChar(wchar_t& out) const
{
    out = static_cast<wchar_t>(m_value);
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toWChar(wchar_t& first, wchar_t& second, u32* count) const
{
    // The value is never split into a surrogate pair: second is 0 and count is 1 for every
    // character.
    first = static_cast<wchar_t>(m_value);
    second = 0;
    if (count != nullptr)
        *count = 1;
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toUTF8(u8* buffer, u32 size, u32* used) const
{
    return utf::encodeUTF8(m_value, buffer, size, used);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toUTF16BE(u8* buffer, u32 size, u32* used) const
{
    return utf::encodeUTF16(m_value, buffer, size, used, true);
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toUTF16LE(u8* buffer, u32 size, u32* used) const
{
    return utf::encodeUTF16(m_value, buffer, size, used, false);
}

// The classes are the ASCII ones; the library's class functions answer 0 beyond 127.
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isBlank() const
{
    // The cast cannot turn negative, as the largest value either type holds is 0x10FFFF.
    return klib_isblank(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isSpace() const
{
    return klib_isspace(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isPunct() const
{
    return klib_ispunct(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isDigit() const
{
    return klib_isdigit(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isHexDigit() const
{
    return klib_isxdigit(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isAlNum() const
{
    return klib_isalnum(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isAlphabet() const
{
    return klib_isalpha(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isUpper() const
{
    return klib_isupper(static_cast<int>(m_value)) != 0;
}
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isLower() const
{
    return klib_islower(static_cast<int>(m_value)) != 0;
}

// Everything beyond ASCII counts as printable: those characters are text, never controls here.
template <class Value, u32 Limit, u32 Replacement>
bool KCharacterBase<Value, Limit, Replacement>::isPrint() const
{
    // The range test is needed because klib_isprint answers 0 beyond 127; 127 itself is still left
    // to klib_isprint.
    return m_value > 127 || klib_isprint(static_cast<int>(m_value)) != 0;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toUpper()
{
    // Changes the character in place, while getUpperChar() only returns the result. The status is
    // Ok even if the character has no other case.
    m_value = getUpperChar();
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
u32 KCharacterBase<Value, Limit, Replacement>::toLower()
{
    m_value = getLowerChar();
    return CharStatus::Ok;
}

template <class Value, u32 Limit, u32 Replacement>
Value KCharacterBase<Value, Limit, Replacement>::getUpperChar() const
{
    // Returns the bare Value, not a character object, which lets toUpper() assign it directly.
    return static_cast<Value>(klib_toupper(static_cast<int>(m_value)));
}

template <class Value, u32 Limit, u32 Replacement>
Value KCharacterBase<Value, Limit, Replacement>::getLowerChar() const
{
    return static_cast<Value>(klib_tolower(static_cast<int>(m_value)));
}

// The header declares both instantiations extern, so other sources link to the code generated
// here. They must follow all the bodies, since only members defined by this point are
// instantiated. A further combination of Value, Limit and Replacement needs its own line here.
template class KCharacterBase<u32, 0x110000, 0xFFFD>;
// Limit 0x100 matches the range of u8, so the narrowing cast in set() loses no bits.
template class KCharacterBase<u8, 0x100, 0x20>;

} // namespace KLIB
