/*
 * Handles the snapshot commands by calling m_parameter and copying what it returns into the reply
 * elements. Commands that take an index refuse a negative one before the table is asked. The table
 * keeps the current snapshot and its modified state; the command objects hold only request and
 * reply values. Recall and update act on the table, while the others only query it.
 */
#include "scp/server/ScpServerCommandSnapshot.h"

namespace SCP {

const char* const ScpServerCommandSSCURRENT::kWord = "sscurrent";
const char* const ScpServerCommandSSCURRENT::kClassName = "ScpServerCommandSSCURRENT";

ScpServerCommandSSCURRENT::ScpServerCommandSSCURRENT() : ScpServerCommand(kWord), m_index("index"), m_status("status")
{
    addElement(m_index, kReply);
    addElement(m_status, kReply);
}

s32 ScpServerCommandSSCURRENT::run(u8, ScpInfoAccessor& accessor)
{
    // Both start with defined values because the elements below are filled whatever the status is.
    u32 index = 0;
    bool modified = false;
    const u32 status = accessor.m_parameter.getCurrentSnapshot(index, modified);
    m_index.set(static_cast<int>(index));
    m_status.set(modified ? "modified" : "unmodified");
    return scpStatus(status);
}

const char* const ScpServerCommandSSRECALL::kWord = "ssrecall";
const char* const ScpServerCommandSSRECALL::kClassName = "ScpServerCommandSSRECALL";

ScpServerCommandSSRECALL::ScpServerCommandSSRECALL() : ScpServerCommand(kWord), m_index("index")
{
    addElement(m_index, kRequestReply);
}

s32 ScpServerCommandSSRECALL::run(u8, ScpInfoAccessor& accessor)
{
    // Without this test, -1 would reach recallSnapshot as 4294967295.
    if (m_index.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    // The table's status is the whole result; the index in the reply is the requested one, not
    // read back from the table.
    return scpStatus(accessor.m_parameter.recallSnapshot(static_cast<u32>(m_index.get())));
}

const char* const ScpServerCommandSSUPDATE::kWord = "ssupdate";
const char* const ScpServerCommandSSUPDATE::kClassName = "ScpServerCommandSSUPDATE";

ScpServerCommandSSUPDATE::ScpServerCommandSSUPDATE() : ScpServerCommand(kWord), m_index("index")
{
    addElement(m_index, kReply);
}

s32 ScpServerCommandSSUPDATE::run(u8, ScpInfoAccessor& accessor)
{
    // The update comes first, so the index replied is the one that is current after it. The
    // request names no snapshot: the table updates its current one.
    const u32 status = accessor.m_parameter.updateSnapshot();
    u32 index = 0;
    bool modified = false;
    // A table without snapshots leaves index 0; the update's own status is the answer.
    (void)accessor.m_parameter.getCurrentSnapshot(index, modified);
    m_index.set(static_cast<int>(index));
    return scpStatus(status);
}

const char* const ScpServerCommandSSINFO::kWord = "ssinfo";
const char* const ScpServerCommandSSINFO::kClassName = "ScpServerCommandSSINFO";

ScpServerCommandSSINFO::ScpServerCommandSSINFO()
    : ScpServerCommand(kWord), m_index("index"), m_numtext("numtext"), m_title("title"), m_comment("comment"),
      m_attrib("attrib")
{
    addElement(m_index, kRequestReply);
    addElement(m_numtext, kReply);
    addElement(m_title, kReply);
    addElement(m_comment, kReply);
    addElement(m_attrib, kReply);
}

s32 ScpServerCommandSSINFO::run(u8, ScpInfoAccessor& accessor)
{
    if (m_index.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    ScpSnapshotAttrib attrib;
    // On failure the elements are still filled from attrib, and the status carries the error.
    const u32 status = accessor.m_parameter.getSnapshotAttrib(attrib, static_cast<u32>(m_index.get()));
    m_numtext.set(attrib.numtext);
    m_title.set(attrib.title);
    m_comment.set(attrib.comment);
    m_attrib.set(ScpSnapshotAttrib::attribToString(attrib.attrib));
    return scpStatus(status);
}

const char* const ScpServerCommandSSNUM::kWord = "ssnum";
const char* const ScpServerCommandSSNUM::kClassName = "ScpServerCommandSSNUM";

ScpServerCommandSSNUM::ScpServerCommandSSNUM() : ScpServerCommand(kWord), m_number("number")
{
    addElement(m_number, kReply);
}

s32 ScpServerCommandSSNUM::run(u8, ScpInfoAccessor& accessor)
{
    // getSnapshotNum gives a plain count without a status, so this command has no failure to
    // report.
    m_number.set(static_cast<int>(accessor.m_parameter.getSnapshotNum()));
    return 0;
}

} // namespace SCP
