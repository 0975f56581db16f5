#pragma once
// One named value of a command, reply or notification: it reads itself from one token of the
// line decoder and writes itself in the raw or the JSON form, in ASCII or UTF-8.
#include "scp/common/ScpTextWriter.h"

namespace SCP {

// Results of ScpElement::decode (negative values are refusals) and encode.
namespace ScpElementResult {
constexpr s32 Ok = 0;
constexpr s32 Limited = 1;                   // accepted, clamped or truncated
constexpr s32 Unsupported = s32(0x80000000); // a value type the element cannot hold
constexpr s32 NotANumber = s32(0x80000002);  // also: a text without its closing quote
constexpr s32 Empty = s32(0x80000004);
constexpr s32 ArrayFull = s32(0x80000005);
constexpr s32 TooLong = s32(0x80000006);
constexpr u32 WriteOverflow = kScpWriteOverflow; // a byte did not fit the output stream
constexpr u32 WriteUnsupported = 0x80000000;     // nothing valid to write
} // namespace ScpElementResult

class ScpElement {
public:
    ScpElement();
    explicit ScpElement(const char* tag);
    virtual ~ScpElement();

    // Unset. 0.
    virtual u32 clear();
    // Values the element holds at most: 1, or an array's maximum count.
    virtual u32 capacity() const;
    // 0 ok, 1 accepted but limited, negative refused.
    [[nodiscard]] virtual s32 decode(const KString& token) = 0;
    // 0, or ScpElementResult::WriteOverflow when the stream overflowed (the bytes before stay
    // written).
    [[nodiscard]] virtual u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const = 0;

    // Stores the tag (a static text) and clears the element. 0.
    u32 initialize(const char* tag);
    // Names the element without touching its value.
    void setTag(const char* tag) { m_tag = tag != nullptr ? tag : ""; }
    const char* getTag() const { return m_tag; }
    bool isSet() const { return m_set; }

protected:
    void markSet(bool set) { m_set = set; }

private:
    const char* m_tag;
    bool m_set;
};

// The elements of one command or notification with the roles each plays; does not own them.
class ScpElementList {
public:
    static const u32 kMaxElements = 64;
    // Status of append on a full list.
    static constexpr u32 kListFull = 0x80000001;

    // Role bits.
    static const u8 ServerRequest = 1;
    static const u8 ServerReply = 2;
    static const u8 ServerNotification = 4;
    static const u8 ClientCommandRaw = 8;
    static const u8 ClientReceived = 16;
    static const u8 ClientCommandJSON = 32;
    static const u8 ClientNotification = 64;

    ScpElementList();

    // 0, or kListFull when 64 entries are held.
    [[nodiscard]] u32 append(ScpElement& element, u8 roles);
    ScpElement* at(u32 index) const;
    u8 rolesAt(u32 index) const;
    // True when the entry's roles share a bit with mask; false beyond the list.
    bool checkType(u32 index, u8 mask) const;
    // Index of the first element whose tag equals tag exactly, or -1.
    s32 find(const char* tag) const;
    u32 size() const { return m_size; }
    // Clears every element. 0.
    u32 clear();

private:
    struct Entry {
        ScpElement* element;
        u8 roles;
    };
    Entry m_entries[kMaxElements];
    u32 m_size;
};

} // namespace SCP
