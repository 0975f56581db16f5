/*
 * Commands for device information, status, mode, events and session settings. Each constructor
 * lists the elements of its line, set fills those that are sent, and run passes the decoded values
 * on, to the device reporter or, for SCPMODE, to the session data. Handlers lower the case of the
 * words they match or look up before using them. Most notifications take the same path as replies;
 * DEVMODE refuses them.
 */
#include "scp/client/ScpClientCommandDevice.h"

#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

const s32 kMinResolution = 100;
const s32 kMinKeepAlive = 1000;

bool is(const KString& text, const char* word)
{
    return text.compare(word, KLIB::kCompareExact);
}

// Both arguments are evaluated before the call, so a set that uses this tries both elements even
// when one fails. If neither fails, the status of b is returned.
u32 firstFailure(u32 a, u32 b)
{
    return klib_failed(a) ? a : b;
}

} // namespace

ScpClientDeviceItemCommand::ScpClientDeviceItemCommand(const char* word) : m_tag("tag"), m_data("data")
{
    setCommandWord(word);
    // The order fixes the raw positions: behind result (0) and command (1), the tag is token 2 and
    // the data token 3. The data is reply-only, so a command can be built while it is still unset.
    addElement(m_tag, kSentAndRead);
    addElement(m_data, kReplyOnly);
}

u32 ScpClientDeviceItemCommand::set(const char* tag)
{
    return m_tag.set(tag);
}

u32 ScpClientDeviceItemCommand::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.deviceReporter == nullptr)
        return ScpError::InternalError;
    // Only the tag is lowered; the value reaches the reporter in the case the device sent.
    m_tag.toLower();
    const u32 result = report(*reporter.deviceReporter, session, m_data.get(), m_tag.get());
    // Whatever failure the reporter gives, the caller sees InvalidArgument, and any success
    // becomes 0.
    return klib_failed(result) ? ScpError::InvalidArgument : 0;
}

u32 ScpClientDeviceItemCommand::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

// The command word is fetched before the base class is constructed, so it must not depend on the
// state of the object.
ScpClientCommandDEVINFO::ScpClientCommandDEVINFO() : ScpClientDeviceItemCommand(commandWord()) {}

u32 ScpClientCommandDEVINFO::report(const ScpDeviceReporter& reporter, u8 session, const KString& value,
                                    const KString& tag) const
{
    return reporter.reportDeviceInfo(session, value, tag);
}

ScpClientCommandDEVSTATUS::ScpClientCommandDEVSTATUS() : ScpClientDeviceItemCommand(commandWord()) {}

u32 ScpClientCommandDEVSTATUS::report(const ScpDeviceReporter& reporter, u8 session, const KString& value,
                                      const KString& tag) const
{
    return reporter.reportDeviceStatus(session, value, tag);
}

ScpClientCommandDEVMODE::ScpClientCommandDEVMODE() : m_mode("mode")
{
    setCommandWord(commandWord());
    addElement(m_mode, kSentAndRead);
}

u32 ScpClientCommandDEVMODE::set(const char* mode)
{
    return m_mode.set(mode);
}

u32 ScpClientCommandDEVMODE::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.deviceReporter == nullptr)
        return ScpError::InternalError;
    m_mode.toLower();
    const u32 result = reporter.deviceReporter->changeDeviceMode(session, m_mode.get());
    // Unlike the device item commands, this keeps the reporter's own failure code.
    return klib_failed(result) ? result : 0;
}

u32 ScpClientCommandDEVMODE::notify(u8, ScpInfoReporter&)
{
    return ScpError::WrongFormat;
}

ScpClientCommandEVENT::ScpClientCommandEVENT() : m_eventId("eventid"), m_data("data")
{
    setCommandWord(commandWord());
    addElement(m_eventId, kSentAndRead);
    addElement(m_data, kSentAndRead);
}

u32 ScpClientCommandEVENT::set(const KString& eventId, const KString& data)
{
    return firstFailure(m_eventId.set(eventId), m_data.set(data));
}

u32 ScpClientCommandEVENT::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.deviceReporter == nullptr)
        return ScpError::InternalError;
    m_eventId.toLower();
    m_data.toLower();
    return reporter.deviceReporter->runEvent(session, m_eventId.get(), m_data.get());
}

u32 ScpClientCommandEVENT::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandSCPMODE::ScpClientCommandSCPMODE() : m_tag("tag"), m_data("data")
{
    setCommandWord(commandWord());
    addElement(m_tag, kSentAndRead);
    addElement(m_data, kSentAndRead);
}

u32 ScpClientCommandSCPMODE::set(const char* tag, const char* data)
{
    return firstFailure(m_tag.set(tag), m_data.set(data));
}

// Applies one setting to the session, chosen by the tag. An unknown tag or a refused value gives
// InvalidArgument and leaves the session unchanged.
u32 ScpClientCommandSCPMODE::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.sessionData == nullptr)
        return ScpError::InternalError;
    ScpSessionData& session = *reporter.sessionData;
    // The comparisons below are exact, so without this step a tag such as "Format" would match no
    // branch.
    m_tag.toLower();
    m_data.toLower();
    const KString& tag = m_tag.get();
    const KString& data = m_data.get();
    if (is(tag, "format")) {
        if (is(data, "raw"))
            session.changeScpFormat(SCP_FORMAT_RAW);
        else if (is(data, "json"))
            session.changeScpFormat(SCP_FORMAT_JSON);
        else
            return ScpError::InvalidArgument;
    } else if (is(tag, "encoding")) {
        if (is(data, "ascii"))
            (void)session.setEncoding(SCP_ENCODING_ASCII); // an enumerator is always taken
        else if (is(data, "utf8"))
            (void)session.setEncoding(SCP_ENCODING_UTF8); // an enumerator is always taken
        else
            return ScpError::InvalidArgument;
    } else if (is(tag, "valuetype")) {
        if (is(data, "raw"))
            (void)session.setValueType(SCP_VALUETYPE_RAW); // an enumerator is always taken
        else if (is(data, "normalized"))
            (void)session.setValueType(SCP_VALUETYPE_NORMALIZED); // an enumerator is always taken
        else
            return ScpError::InvalidArgument;
    } else if (is(tag, "resolution")) {
        const s32 resolution = scpReadDecimal(data);
        // Compared while still signed: a negative number such as -5 is refused here, whereas after
        // the cast to u32 it would pass as a huge value. 99 is refused and 100 is taken.
        if (resolution < kMinResolution)
            return ScpError::InvalidArgument;
        (void)session.setResolution(static_cast<u32>(resolution)); // at least the session's minimum
    } else if (is(tag, "keepalive")) {
        const s32 interval = scpReadDecimal(data);
        // 999 is refused. 1500 passes this test and the command answers 0, although the session
        // then keeps its previous interval.
        if (interval < kMinKeepAlive)
            return ScpError::InvalidArgument;
        // Below the session's own minimum of 2000 ms the interval stays as it was.
        (void)session.setKeepAliveInterval(static_cast<u32>(interval));
    } else {
        return ScpError::InvalidArgument;
    }
    return 0;
}

u32 ScpClientCommandSCPMODE::notify(u8 session, ScpInfoReporter& reporter)
{
    // A setting announced by the device is applied exactly like one confirmed in a reply.
    return run(session, reporter);
}

} // namespace SCP
