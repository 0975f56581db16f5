#pragma once
// The raw form: tokens separated by blanks, one message per line (ended by LF, CR or NUL).
// Quoted tokens keep their quotes; backslash escapes are resolved inside quotes only.
#include "scp/common/ScpAbstractDecoder.h"

namespace SCP {

class ScpDecoderRAW final : public ScpAbstractDecoder {
public:
    static const u32 kDataCount = 64;
    static const u32 kDataTextCapacity = 64;

    ScpDecoderRAW();
    ~ScpDecoderRAW() override;

    // As the base's, inline and with the form's own clear called directly: a decoder is cleared
    // after every message. After a line walked a block at a time the state is already as clear
    // leaves it.
    u32 clearAll() override
    {
        if (!m_plain)
            clear();
        clearTables();
        return 0;
    }
    u32 clear() override;
    [[nodiscard]] u32 decode1Char(u32 codePoint) override;

    // Appends text to the data table. 0.
    u32 addDataElement(const KString& text);

protected:
    u32 decodeRun(const u8* bytes, u32 length, u32 end, u32& offset) override;

private:
    // decodeRun from the first byte the block walk leaves (m_readEnd set): the parse state
    // stepped at the bytes that matter. Out of line, so that the block walk's path stays short.
    __attribute__((noinline)) u32 stepBytes(const u8* bytes, u32 length, u32 end, u32& offset);

    // 0 outside quotes, 1 inside a quoted text, 2 just after a backslash inside one.
    u32 m_quoteState;
    // The state is as clear leaves it (set by clear, and by a line walked whole).
    bool m_plain;
};

} // namespace SCP
