#pragma once
// The line decoders as they were before they learned to keep tokens as byte ranges: one
// character at a time through the parse state, every token assembled as code points. Kept only
// as the reference that the differential tests hold the library's decoders to; nothing else
// may use it.
#include "scp/common/ScpAbstractDecoder.h"

namespace scpref {

class ReferenceDecoder {
public:
    static const u32 kTokenCapacity = 256;

    ReferenceDecoder();
    virtual ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    virtual u32 clearAll();
    virtual u32 clear();
    virtual u32 decode1Char(u32 codePoint) = 0;
    u32 decode(const u8* bytes, u32 length, u32& used);

    SCP::ScpUnicodeStringTable& getKeyTable() { return m_keyTable; }
    SCP::ScpUnicodeStringTable& getDataTable() { return m_dataTable; }
    const SCP::ScpUnicodeStringTable& getKeyTable() const { return m_keyTable; }
    const SCP::ScpUnicodeStringTable& getDataTable() const { return m_dataTable; }

protected:
    typedef bool PlainAsciiTable[256];
    virtual const PlainAsciiTable* plainCharacters() const { return nullptr; }
    void appendToToken(u32 codePoint);
    void takeInsideQuotes(u32 codePoint, u32& quoteState);

    SCP::KString m_token;
    SCP::ScpUnicodeStringTable m_keyTable;
    SCP::ScpUnicodeStringTable m_dataTable;

private:
    u32 finishPendingCharacter(const u8* bytes, u32 length, u32& offset, bool& done);
    u32 appendPlainRun(const PlainAsciiTable& plain, const u8* bytes, u32 length, u32 offset);

    u8 m_pending[6];
    u32 m_pendingCount;
};

class ReferenceDecoderRAW : public ReferenceDecoder {
public:
    ReferenceDecoderRAW();
    u32 clear() override;
    u32 decode1Char(u32 codePoint) override;

protected:
    const PlainAsciiTable* plainCharacters() const override;

private:
    u32 m_quoteState;
};

class ReferenceDecoderJSON : public ReferenceDecoder {
public:
    ReferenceDecoderJSON();
    u32 clear() override;
    u32 decode1Char(u32 codePoint) override;

protected:
    const PlainAsciiTable* plainCharacters() const override;

private:
    bool atMemberLevel() const;
    bool atMemberArrayLevel() const;
    u32 addKeyElement(const SCP::KString& text);
    u32 addDataElement(const SCP::KString& text);
    void storeValue();
    void forgetMember();
    u32 closeArray();
    u32 closeObject();

    u32 m_quoteState;
    s32 m_objectDepth;
    s32 m_arrayDepth;
    SCP::KString m_memberKey;
    bool m_memberHasKey;
};

} // namespace scpref
