/*
 * Applies the device's snapshot messages to the local parameter table. Each run checks that there
 * is a table, converts the elements it has read and ends in one snapshot operation there. The
 * shared notify calls the virtual run, so a concrete command supplies run alone and serves replies
 * and notifications with it. Where the client can ask about a particular snapshot, set puts the
 * index into the element before the line is sent.
 */
#include "scp/client/ScpClientCommandSnapshot.h"

#include "scp/client/ScpClientText.h"

namespace SCP {

u32 ScpClientSnapshotCommand::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandSSCURRENT::ScpClientCommandSSCURRENT() : m_index("index"), m_status("status")
{
    setCommandWord(commandWord());
    addElement(m_index, kReplyOnly);
    addElement(m_status, kReplyOnly);
}

u32 ScpClientCommandSSCURRENT::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    bool modified = false;
    // compare yields true on a match. Both words are tested before the table is called, so an
    // unexpected status leaves the current snapshot as it was.
    if (m_status.get().compare("modified", KLIB::kCompareExact))
        modified = true;
    else if (!m_status.get().compare("unmodified", KLIB::kCompareExact))
        return ScpError::WrongFormat;
    u32 index = static_cast<u32>(m_index.get());
    return reporter.parameterTable->setCurrentSnapshot(index, modified);
}

ScpClientCommandSSINFO::ScpClientCommandSSINFO()
    : m_index("index"), m_numtext("numtext"), m_title("title"), m_comment("comment"), m_attrib("attrib")
{
    setCommandWord(commandWord());
    addElement(m_index, kSentAndRead);
    addElement(m_numtext, kReplyOnly);
    addElement(m_title, kReplyOnly);
    addElement(m_comment, kReplyOnly);
    addElement(m_attrib, kReplyOnly);
}

u32 ScpClientCommandSSINFO::set(u32 index)
{
    return m_index.set(static_cast<int>(index));
}

u32 ScpClientCommandSSINFO::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    // Refused before the cast below, which would turn -1 into 4294967295.
    if (m_index.get() < 0)
        return ScpError::InvalidArgument;
    ScpSnapshotAttrib attributes;
    attributes.numtext = m_numtext.get();
    attributes.title = m_title.get();
    attributes.comment = m_comment.get();
    // Room for 64 characters and the terminating zero.
    char word[65];
    scpToAscii(m_attrib.get(), word, sizeof word);
    (void)ScpSnapshotAttrib::stringToAttrib(word, attributes.attrib); // an unknown word reads as 0
    // The attributes go over as one set, including an attribute word that was not recognised and
    // reads as 0.
    return reporter.parameterTable->setSnapshotAttrib(attributes, static_cast<u32>(m_index.get()));
}

ScpClientCommandSSNUM::ScpClientCommandSSNUM() : m_number("number")
{
    setCommandWord(commandWord());
    addElement(m_number, kReplyOnly);
}

u32 ScpClientCommandSSNUM::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    // The number is handed over as read; judging its range is left to the table.
    return reporter.parameterTable->setSnapshotNum(m_number.get());
}

ScpClientCommandSSRECALL::ScpClientCommandSSRECALL() : m_index("index")
{
    setCommandWord(commandWord());
    addElement(m_index, kSentAndRead);
}

u32 ScpClientCommandSSRECALL::set(u32 index)
{
    return m_index.set(static_cast<int>(index));
}

u32 ScpClientCommandSSRECALL::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    if (m_index.get() < 0)
        return ScpError::InvalidArgument;
    // Carries out the recall on the local table too, once the device has confirmed it or announced
    // it by itself.
    return reporter.parameterTable->recallSnapshot(static_cast<u32>(m_index.get()));
}

ScpClientCommandSSUPDATE::ScpClientCommandSSUPDATE() : m_index("index")
{
    setCommandWord(commandWord());
    // The index is filled from received lines alone; this command has no set.
    addElement(m_index, kReplyOnly);
}

u32 ScpClientCommandSSUPDATE::run(u8, ScpInfoReporter& reporter)
{
    // A missing table is the one failure this command reports.
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    // The device has updated its snapshot; the local table's answer changes nothing about that.
    (void)reporter.parameterTable->updateSnapshot(static_cast<u32>(m_index.get()));
    return 0;
}

} // namespace SCP
