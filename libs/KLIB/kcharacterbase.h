#pragma once
// The common body of KUnicode and KChar: one character with a fixed value range. A value
// outside the range is never stored; the type's replacement character takes its place.
#include "KLIB/kcharstatus.h"
#include "KLIB/ktypes.h"

namespace KLIB {

template <class Value, u32 Limit, u32 Replacement>
class KCharacterBase {
public:
    typedef Value value_type;
    static constexpr u32 limit = Limit; // first value that does not fit
    static constexpr Value replacement = Replacement;

    KCharacterBase() : m_value(0) {}
    // A value out of range stores the replacement, which is what a conversion wants.
    KCharacterBase(char c) : m_value(0) { (void)fromLatin1(c); }
    KCharacterBase(wchar_t w) : m_value(0) { (void)fromWChar(w); }
    KCharacterBase(u32 value) : m_value(0) { (void)set(value); }

    // Inline: every text append goes through here.
    [[nodiscard]] u32 set(u32 value)
    {
        if (value >= Limit) {
            m_value = Replacement;
            return CharStatus::OutOfRange;
        }
        m_value = static_cast<Value>(value);
        return CharStatus::Ok;
    }
    Value get() const { return m_value; }

    [[nodiscard]] u32 fromAscii(char c);
    [[nodiscard]] u32 fromLatin1(char c);
    [[nodiscard]] u32 fromWChar(wchar_t w);
    [[nodiscard]] u32 fromWChar(wchar_t first, wchar_t second, u32* used);
    [[nodiscard]] u32 fromMBCS(const u8* bytes, u32 length);
    [[nodiscard]] u32 fromUTF8(const u8* bytes, u32 length, u32* used);
    [[nodiscard]] u32 fromUTF16BE(const u8* bytes, u32 length, u32* used);
    [[nodiscard]] u32 fromUTF16LE(const u8* bytes, u32 length, u32* used);

    // The conversions out store the substitute or write nothing for what does not fit; their
    // status only says which happened.
    u32 toAscii(char& out, char substitute) const;
    u32 toLatin1(char& out, char substitute) const;
    u32 toMBCS(u8* buffer, u32 size, u32* used) const;
    u32 toWChar(wchar_t& out) const;
    u32 toWChar(wchar_t& first, wchar_t& second, u32* count) const;
    u32 toUTF8(u8* buffer, u32 size, u32* used) const;
    u32 toUTF16BE(u8* buffer, u32 size, u32* used) const;
    u32 toUTF16LE(u8* buffer, u32 size, u32* used) const;

    bool isNull() const { return m_value == 0; }
    bool isBlank() const;
    bool isSpace() const;
    bool isPunct() const;
    bool isDigit() const;
    bool isHexDigit() const;
    bool isAlNum() const;
    bool isAlphabet() const;
    bool isUpper() const;
    bool isLower() const;
    bool isPrint() const;

    u32 toUpper();
    u32 toLower();
    Value getUpperChar() const;
    Value getLowerChar() const;

    bool isHighSurrogate() const { return m_value >= 0xD800 && m_value <= 0xDBFF; }
    bool isLowSurrogate() const { return m_value >= 0xDC00 && m_value <= 0xDFFF; }
    bool isSurrogate() const { return m_value >= 0xD800 && m_value <= 0xDFFF; }
    static bool isHighSurrogate(u16 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool isLowSurrogate(u16 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
    static bool isSurrogate(u16 unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

    bool operator==(const KCharacterBase& other) const { return m_value == other.m_value; }
    bool operator!=(const KCharacterBase& other) const { return m_value != other.m_value; }
    bool operator<(const KCharacterBase& other) const { return m_value < other.m_value; }
    bool operator>(const KCharacterBase& other) const { return m_value > other.m_value; }

private:
    // Stores a decoder's result, or the replacement when the value does not fit.
    u32 storeDecoded(u32 status, u32 value);

    Value m_value;
};

extern template class KCharacterBase<u32, 0x110000, 0xFFFD>;
extern template class KCharacterBase<u8, 0x100, 0x20>;

} // namespace KLIB
