#pragma once
// The JSON form: one object per message, ended by the brace that closes it. The members of the
// outermost object fill the tables in pairs: the n-th key belongs to the n-th data text.
// Values keep their quotes. An array value stores one pair per element, repeating the key (a
// one-element array reads like a plain value); objects and arrays nested deeper store nothing,
// and neither does a member whose value is one of them or an empty array.
#include "scp/common/ScpAbstractDecoder.h"

namespace SCP {

class ScpDecoderJSON final : public ScpAbstractDecoder {
public:
    static const u32 kKeyCount = 64;
    static const u32 kKeyTextCapacity = 20;
    static const u32 kDataCount = 64;
    static const u32 kDataTextCapacity = 64;

    ScpDecoderJSON();
    ~ScpDecoderJSON() override;

    // As the base's, inline and with the form's own clear called directly: a decoder is cleared
    // after every message. After a message walked a block at a time the state is already as clear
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

    // Empties text. 0.
    u32 clearTextBuffer(KString& text);

protected:
    u32 decodeRun(const u8* bytes, u32 length, u32 end, u32& offset) override;

    // Append a non-empty text to the key or data table while the parser is at the level of the
    // outermost object's members (or of the elements of their arrays); otherwise store nothing
    // and answer KLIB_E_FAIL.
    u32 addKeyElement(const KString& text);
    u32 addDataElement(const KString& text);

private:
    bool atMemberLevel() const;
    bool atMemberArrayLevel() const;
    // Stores a finished value with the current member's key (an empty key for a value that has
    // none), only when both tables have room, so that keys and values stay paired.
    void storeValue();
    void forgetMember();

    u32 closeArray();
    u32 closeObject();

    // The same steps while decodeRun walks a read, with the token as m_token followed by the
    // bytes [start, at) (see ScpAbstractDecoder::storeToken).
    void storeValue(const u8*& start, const u8* at);
    void takeMemberKey(const u8*& start, const u8* at);
    u32 closeArray(const u8*& start, const u8* at);
    u32 closeObject(const u8*& start, const u8* at);
    // Steps at the bytes that matter outside quotes; 0, 3 or a syntax error.
    u32 takeStructure(u8 c, const u8*& start, const u8* at);
    // Takes a member key still held as bytes of the read into m_memberKey.
    void settleMemberKey();

    // Just behind the opening brace of an outermost object, nothing held yet.
    bool atPlainObjectStart() const;
    // Walks the members from at a block at a time (see scpWalkMessage): true with at behind the
    // closing brace and the decoder cleared; false with at behind the last separator taken, where
    // the byte-stepping walk goes on. Inlined into its callers: a message costs one call less.
    bool walkObject(const u8*& at, const u8* stop);
    struct ObjectSink;
    // decodeRun from the first byte the block walk leaves (m_readEnd set): the parse state
    // stepped at the bytes that matter. Out of line, so that the block walk's path stays short.
    __attribute__((noinline)) u32 stepBytes(const u8* bytes, u32 length, u32 end, u32& offset);

    u32 m_quoteState;
    s32 m_objectDepth; // -1 before the first "{", 0 inside the outermost object
    s32 m_arrayDepth;  // -1 outside arrays
    KString m_memberKey;
    bool m_memberHasKey;
    // While decodeRun walks a read, the member key may still be bytes of it (NULL otherwise):
    // the text m_memberKey would hold is the characters of those bytes, cut to its capacity.
    const u8* m_memberKeyBytes;
    u32 m_memberKeyByteCount;
    // The state is as clear leaves it (set by clear, and by a message walked whole).
    bool m_plain;
};

} // namespace SCP
