#pragma once
// Base of every command the client sends and of the reply or notification the device sends back
// for it. The element list starts with "result" and "command"; in the raw form element i is token
// i of a received line, in the JSON form an element is found by its tag.
#include "scp/client/ScpClientLine.h"
#include "scp/client/ScpInfoReporter.h"

#include "scp/common/ScpElementText.h"
#include "scp/common/ScpUnicodeStringTable.h"

namespace SCP {

class ScpClientCommand {
public:
    // Element type bits of the client's element lists.
    static const u8 kCommandRaw = 8;   // written in the command line
    static const u8 kReceived = 16;    // read from every reply or notification
    static const u8 kCommandJson = 32; // belongs to the reply; JSON command lines draw on it
    static const u8 kNotificationLine = 64;
    // The two combinations the command classes use: sent and read back, read from replies only.
    static const u8 kSentAndRead = kCommandRaw | kReceived | kCommandJson;
    static const u8 kReplyOnly = kReceived | kCommandJson;

    // Kinds of received line.
    static const u8 kReplyType = 0x20;
    static const u8 kNotificationType = 0x40;

    enum ScpResultId : u32 {
        RESULT_NONE = 0,
        RESULT_OK = 1,
        RESULT_OKM = 2,
        RESULT_ERROR = 3,
        RESULT_NOTIFY = 4,
    };

    // Status of a line that could not be built.
    static constexpr u32 kLineNotBuilt = kScpLineNotBuilt;

    ScpClientCommand();
    virtual ~ScpClientCommand();
    ScpClientCommand(const ScpClientCommand&) = delete;
    ScpClientCommand& operator=(const ScpClientCommand&) = delete;

    // The base does nothing and answers 0; the command classes decode and route the line.
    [[nodiscard]] virtual u32 receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                      ScpInfoReporter& reporter);
    // Clears every element and decodes those read from received lines. 0, or ScpError::WrongFormat
    // when a token is missing or refused (the other elements are still decoded).
    [[nodiscard]] virtual u32 decode(ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    // Handling of a reply and of a notification; the base answers KLIB_E_FAIL (not handled).
    [[nodiscard]] virtual u32 run(u8 session, ScpInfoReporter& reporter);
    [[nodiscard]] virtual u32 notify(u8 session, ScpInfoReporter& reporter);
    // True when every element with a bit of mask is set.
    virtual bool isOK(u8 mask) const;

    // The command line into buffer, from its start. 0; ScpError::WrongFormat (buffer untouched)
    // while an element of the line is unset; kLineNotBuilt when an element failed or the buffer
    // filled up.
    [[nodiscard]] u32 makeCommand(ScpFormat format, ScpEncoding encoding, KLIB::KDataStream<unsigned char>& buffer);

    const ScpElementList& elements() const { return m_elements; }

    // The result id of a word (outer quotes removed, case ignored).
    static ScpResultId getResultId(const KString& word);
    // The result id of a line: the entry under "result" (or "report") in the JSON form, else
    // entry 0; RESULT_NONE when there is no such entry.
    static ScpResultId getResultId(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    static u8 getElementType(const KString& word);
    static u8 getElementType(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    static u8 toElementType(ScpResultId id);
    // The command word: entry 1 in the raw form; in the JSON form the entry under "command", or
    // entry 1 without that key. NULL when the entry does not exist.
    static const KString* getNameString(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    // The entry under name in the JSON form, else the entry at position.
    static const KString* getString(u32 position, const char* name, const ScpUnicodeStringTable& keys,
                                    const ScpUnicodeStringTable& data);
    // Like getString, but NULL in the JSON form when the key is missing.
    static const KString* getText(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                  const char* name, u32 position);
    // The more significant status: a failure beats a success; of two failures the smaller code,
    // of two successes the larger value; a on a tie.
    [[nodiscard]] static u32 overrideError(u32 a, u32 b);

protected:
    // The common path of a received line: decode, refuse it when incomplete, then route a reply
    // to run and a notification to notify.
    [[nodiscard]] u32 receiveLine(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                  ScpInfoReporter& reporter);
    // Routes a decoded line by its result word.
    [[nodiscard]] u32 routeDecoded(u8 session, const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                   ScpInfoReporter& reporter, u32 decodeResult);
    // Adds an element behind the ones already listed.
    void addElement(ScpElement& element, u8 type);
    void setCommandWord(const char* word);

    ScpElementList m_elements;
    ScpElementAlNum m_result;
    ScpElementAlNum m_command;
};

// Commands that handle what they receive through the common path.
class ScpClientCommandHandled : public ScpClientCommand {
public:
    [[nodiscard]] u32 receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                              ScpInfoReporter& reporter) override;
};

} // namespace SCP
