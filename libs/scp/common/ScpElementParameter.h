#pragma once
// A parameter value: an int32, a uint32 or a text (KVariant).
#include "scp/common/ScpElement.h"

#include "KLIB/kvariant.h"

namespace SCP {

class ScpElementParameter : public ScpElement {
public:
    // Longest text a quoted token may carry.
    static const u32 kMaxTextCharacters = 63;

    ScpElementParameter();
    explicit ScpElementParameter(const char* tag);
    ScpElementParameter(const char* tag, const KVariant& value);
    ~ScpElementParameter() override;

    // Invalid value, unset. 0.
    u32 clear() override;
    // A quoted token is a text, taken up to its closing quote (quotes inside it, which escapes
    // produced, stay) and stored as ASCII (others as blanks): ScpElementResult::NotANumber without
    // a closing quote, TooLong for more than 63 characters. An empty token gives Empty. Any other
    // token follows the integer rule and is stored as int32; the element is then set even when the
    // rule refuses the token.
    [[nodiscard]] s32 decode(const KString& token) override;
    // Integers as "%d" of the 32 bits read as signed; texts in quotes, escaped.
    // ScpElementResult::WriteUnsupported for any other value (for a text without storage after its
    // opening quote).
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override;

    // int32, uint32 and texts are copied (set); any other type leaves the element invalid and
    // unset. 0.
    u32 set(const KVariant& value);
    // 0 with a copy of an int32, uint32 or text value; else KLIB_E_FAIL and an invalid out.
    [[nodiscard]] u32 get(KVariant& out) const;
    const KVariant& get() const { return m_value; }

private:
    KVariant m_value;
};

} // namespace SCP
