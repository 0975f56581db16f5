/*
 * Holds the checks shared by commands that name a parameter address, and the read commands built
 * on them. A reply enters at run, which resolves the address to a table index through
 * checkPosition, drops the answer if a newer request for the cell is under way, and leaves the
 * rest to the store of the concrete command. The helpers decidesCell and noteNotified tie the
 * table to the list of sent requests, so that late answers and notifications do not upset a cell
 * the client still awaits.
 */
#include "scp/client/ScpClientCommandParameter.h"

namespace SCP {

ScpClientAddressedCommand::ScpClientAddressedCommand() : m_address("address")
{
    addElement(m_address, kSentAndRead);
}

u32 ScpClientAddressedCommand::findIndex(ScpParameter& table, u32& index) const
{
    index = 0;
    const u32 result = table.getIndexFromAddress(index, m_address.get());
    // Whatever the table's reason for failing, the caller sees UnknownAddress. A status that is
    // not a failure is passed on unchanged, even if it is not 0.
    return klib_failed(result) ? ScpError::UnknownAddress : result;
}

u32 ScpClientAddressedCommand::checkPosition(ScpInfoReporter& reporter, u32& index, bool refuseBothAll) const
{
    // The session data is required here as well because the ratio commands read its resolution
    // later without checking the pointer.
    if (reporter.parameterTable == nullptr || reporter.sessionData == nullptr)
        return ScpError::InternalError;
    const u32 found = findIndex(*reporter.parameterTable, index);
    if (klib_failed(found))
        return found;
    // Tested after the address lookup, so a line with both an unknown address and a negative
    // position reports UnknownAddress.
    if (positionX().get() < 0 || positionY().get() < 0 || (refuseBothAll && isBothAll()))
        return ScpError::InvalidArgument;
    return found;
}

// True when the reply belongs to a tracked request of the given kind for exactly this cell, its
// result word is not an error, and the request itself confirms that it decides the cell. It uses
// the parameter table unchecked, so checkPosition must have succeeded first.
bool ScpClientAddressedCommand::decidesCell(ScpInfoReporter& reporter, ScpSentRequest::Kind kind, u32 index, u32 x,
                                            u32 y) const
{
    const ScpSentRequest* request = reporter.answered;
    if (request == nullptr || request->kind != kind || request->index != index || request->x != x || request->y != y ||
        getResultId(m_result.get()) == RESULT_ERROR)
        return false;
    return request->decidesCellOf(*reporter.parameterTable);
}

u32 ScpClientAddressedCommand::noteNotified(u32 stored, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) const
{
    // Most notifications are of cells the client awaits nothing of: the table is not read for them.
    KVariant held;
    if (klib_failed(stored) || reporter.requests == nullptr || !reporter.requests->awaitsCell(index, x, y) ||
        klib_failed(reporter.parameterTable->getValue(held, index, x, y)))
        return stored;
    // The value is read back from the table rather than taken from the line, so the request list
    // learns what the cell holds after the store. The caller gets the status of the store in every
    // case.
    reporter.requests->notified(index, x, y, held.toInt32());
    return stored;
}

ScpClientReadCommand::ScpClientReadCommand(const char* word) : m_x("x"), m_y("y")
{
    setCommandWord(word);
    addElement(m_x, kSentAndRead);
    addElement(m_y, kSentAndRead);
}

u32 ScpClientReadCommand::set(const KString& address, u32 xPosition, u32 yPosition)
{
    m_address.set(address);
    m_x.set(static_cast<int>(xPosition));
    m_y.set(static_cast<int>(yPosition));
    return 0;
}

u32 ScpClientReadCommand::run(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    // A read answered while a later request of the cell is on its way stores nothing: that
    // request (a write the user made meanwhile) decides the cell.
    if (reporter.answered != nullptr && !reporter.answered->newest)
        return 0;
    return store(session, reporter, index, x(), y());
}

u32 ScpClientReadCommand::notify(u8, ScpInfoReporter&)
{
    // Read words are answers to the client's own requests; a notification carrying one is refused
    // before the table is touched.
    return ScpError::WrongFormat;
}

ScpClientCommandGET::ScpClientCommandGET() : ScpClientReadCommand(commandWord()), m_param("param")
{
    addElement(m_param, kReplyOnly);
}

u32 ScpClientCommandGET::store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y)
{
    const bool reread = reporter.answered != nullptr && reporter.answered->kind == ScpSentRequest::REREAD;
    // An ordinary read goes straight to the table, while the answer to a REREAD must still decide
    // the cell. If it does not, it is dropped with 0, as this is no error.
    if (reread && !decidesCell(reporter, ScpSentRequest::REREAD, index, x, y))
        return 0;
    return reporter.parameterTable->setValue(session, index, x, y, m_param.get());
}

ScpClientCommandGETN::ScpClientCommandGETN() : ScpClientReadCommand(commandWord()), m_ratio("nparam")
{
    addElement(m_ratio, kReplyOnly);
}

u32 ScpClientCommandGETN::store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y)
{
    // Table and session data were both checked by checkPosition on the way through run.
    return reporter.parameterTable->setRatio(session, index, x, y, static_cast<u32>(m_ratio.get()),
                                             reporter.sessionData->getResolution());
}

ScpClientCommandGETT::ScpClientCommandGETT() : ScpClientReadCommand(commandWord()), m_text("text")
{
    addElement(m_text, kReplyOnly);
}

u32 ScpClientCommandGETT::store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y)
{
    return reporter.parameterTable->setText(session, index, x, y, m_text.get());
}

} // namespace SCP
