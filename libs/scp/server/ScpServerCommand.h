#pragma once
// Base of every command the server answers: the element list (the command word first, then the
// command's own elements with their request and reply roles), decoding a request line into it,
// and writing the "OK"/"OKm" reply from it. One object lives for one line.
#include "scp/common/ScpElementText.h"
#include "scp/common/ScpUnicodeStringTable.h"
#include "scp/server/ScpInfoAccessor.h"
#include "scp/server/ScpServerStatus.h"

namespace SCP {

class ScpServerCommand {
public:
    // 1 and 2 mark a modified result ("OKm").
    enum AdditionalInfo : u32 { ADDITIONAL_NONE = 0, ADDITIONAL_MODIFIED = 1, ADDITIONAL_MODIFIED_2 = 2 };
    static const char* const m_AdditionalInfoTag[3];

    // Roles of the elements in the list.
    static const u8 kRequest = ScpElementList::ServerRequest;
    static const u8 kReply = ScpElementList::ServerReply;
    static const u8 kRequestReply = kRequest | kReply;

    explicit ScpServerCommand(const char* word);
    virtual ~ScpServerCommand();
    ScpServerCommand(const ScpServerCommand&) = delete;
    ScpServerCommand& operator=(const ScpServerCommand&) = delete;

    // Decodes the line and runs the command: run's status, or ScpError::WrongFormat when an element
    // of the request is missing or refused.
    [[nodiscard]] s32 receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                              ScpInfoAccessor& accessor);

    // Every element after the command word is cleared; those with the request role take their
    // token (raw: by position, the word being 0; JSON: the value of their key). 0, or
    // ScpError::WrongFormat when any of them is missing or refused (the others are still decoded).
    [[nodiscard]] virtual u32 decode(ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    // Negative: an error id. 0, 1, 2: success with that additional info; larger: success.
    [[nodiscard]] virtual s32 run(u8 session, ScpInfoAccessor& accessor);
    // True when every element with a role in mask is set.
    virtual bool isOK(u8 mask) const;

    // 0; ScpError::WrongFormat (nothing usable written) when a reply element is unset or info is
    // above 2; ScpServerStatus::LineDoesNotFit when the line does not fit.
    [[nodiscard]] u32 makeReply(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream, AdditionalInfo info);

    const char* getCommandName() const;

    // The data entry of a tag: JSON (keys present) the value of its key, raw the entry at
    // position. NULL when there is none.
    static const KString* getText(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, const char* tag,
                                  u32 position);
    // The more severe status: a failure beats a success, of two failures the smaller error
    // number, of two successes the larger value.
    [[nodiscard]] static ScpErrorId overrideError(ScpErrorId current, ScpErrorId candidate);

protected:
    // Adds one of the command's own elements (a member of the subclass) with its roles.
    void addElement(ScpElement& element, u8 roles);
    // For the argument forms of run, after they stored the values: 0, or ScpError::WrongFormat when
    // a request element is unset.
    [[nodiscard]] u32 checkRequest() const;

    ScpElementList m_elements;
    ScpElementAlNum m_command;

private:
    const char* m_word;
};

// Capacity of the working texts fetched from the tables.
const u32 kScpServerTextCapacity = 65;

// A working text on the protocol heap.
KString makeScpServerText(u32 capacity = kScpServerTextCapacity);

// The common answer of a command that cannot run: a request element missing or refused.
const s32 kScpWrongFormat = static_cast<s32>(ScpError::WrongFormat);

[[nodiscard]] inline s32 scpStatus(u32 status)
{
    return static_cast<s32>(status);
}

} // namespace SCP
