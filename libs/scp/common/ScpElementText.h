#pragma once
// Text elements of at most 64 code points: ScpElementAlNum for word-like texts (command words,
// keys, modes), written bare in the raw form, and ScpElementString for free texts, always quoted.
#include "scp/common/ScpElement.h"

namespace SCP {

// Common body of the two text elements.
class ScpElementText : public ScpElement {
public:
    static const u32 kTextCapacity = 64;

    ScpElementText();
    explicit ScpElementText(const char* tag);
    ScpElementText(const char* tag, const KString& value);
    ScpElementText(const char* tag, const char* value);
    ~ScpElementText() override;

    // The token without its quotes: a text in quotes is taken from the opening to the closing
    // quote (quotes inside, which escapes produced, stay part of it), characters before the
    // opening quote are dropped and characters after the closing one appended. Cut to 64
    // characters. Always 0, and the element is set.
    s32 decode(const KString& token) override;

    // A copy cut to 64 code points. 0.
    u32 set(const KString& text);
    // 0, or ScpError::InvalidArgument when the text is NULL or longer than 64 characters (the
    // element is then unset).
    u32 set(const char* text);
    u32 set(const wchar_t* text);
    const KString& get() const { return m_value; }
    // Latin-1 (code points of 256 and more as a blank) with a terminator: 0, 3 when only size - 1
    // characters fitted, ScpError::InvalidArgument for a NULL buffer or size 0.
    [[nodiscard]] u32 get(char* buffer, u32 size) const;
    u32 toUpper();
    u32 toLower();
    u32 debugOutput() const;

protected:
    KString m_value;
};

class ScpElementAlNum : public ScpElementText {
public:
    using ScpElementText::ScpElementText;
    // Raw: the characters, quoted and escaped only when empty or holding a blank, a control
    // character or a quote. JSON: always quoted.
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;
};

class ScpElementString : public ScpElementText {
public:
    using ScpElementText::get;
    using ScpElementText::ScpElementText;
    [[nodiscard]] u32 get(KString& out) const;
    // Quoted and escaped in both forms.
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;
};

} // namespace SCP
