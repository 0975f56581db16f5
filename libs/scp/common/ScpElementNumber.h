#pragma once
// Number elements: ScpElementInteger (s32) with its kinds ScpElementMeter (one meter byte, written
// in hexadecimal) and ScpElementSubAddress (an x or y index, or "all"), and ScpElementDecimal.
#include "scp/common/ScpElement.h"

namespace SCP {

class ScpElementInteger : public ScpElement {
public:
    ScpElementInteger();
    explicit ScpElementInteger(const char* tag);
    ScpElementInteger(const char* tag, int value);
    ~ScpElementInteger() override;

    // A decimal number: 0; 1 when it was clamped to 32 bits or the token had more than 19
    // characters; ScpElementResult::NotANumber (unset) when the token holds no number or text
    // follows it.
    [[nodiscard]] s32 decode(const KString& token) override;
    // "%d" in both forms.
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;

    // Holds value; set. 0.
    u32 set(int value);
    s32 get() const { return m_value; }

protected:
    s32 m_value;
};

class ScpElementMeter : public ScpElementInteger {
public:
    ScpElementMeter();
    ScpElementMeter(const char* tag, u8 value);
    // Two lowercase hexadecimal digits ("%02x"); quoted in the JSON form.
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;
};

class ScpElementSubAddress : public ScpElementInteger {
public:
    ScpElementSubAddress();
    explicit ScpElementSubAddress(const char* tag);
    ScpElementSubAddress(const char* tag, int value);

    u32 clear() override;
    // "all" in any letter case, also in quotes as the JSON form writes it, sets all (value 0);
    // anything else follows the integer rule.
    [[nodiscard]] s32 decode(const KString& token) override;
    // "all" (JSON "\"all\"") when all is set, else "%d".
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;

    // Holds value; set. 0.
    u32 set(int value);
    // Holds "all"; set. 0.
    u32 setAll();
    bool isAll() const { return m_all; }

private:
    bool m_all;
};

class ScpElementDecimal : public ScpElement {
public:
    static const u32 kMaxCharacters = 11;

    ScpElementDecimal();
    explicit ScpElementDecimal(const char* tag);
    ScpElementDecimal(const char* tag, double value);
    ~ScpElementDecimal() override;

    // Digits with an optional fraction; 1 only for a token of more than 19 characters.
    [[nodiscard]] s32 decode(const KString& token) override;
    // Fixed notation with six decimals, cut to 11 characters; never cut inside the integer part
    // (ScpElementResult::WriteUnsupported and nothing written when that alone is longer, or for an
    // infinite value).
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;

    // Holds value; set. 0.
    u32 set(double value);
    double get() const { return m_value; }

private:
    double m_value;
};

} // namespace SCP
