/*
 * Handles the commands that change a parameter: a value, a ratio, a text or a relative step. For
 * each, set fills the elements of the outgoing line, run takes the device's reply and notify takes
 * a change the device reports by itself. Both begin with checkPosition, which yields the table
 * index and guards the pointers used afterwards. A write may address a whole row or column, which
 * forEachPosition expands into single cells. Except for texts, notifications also pass through
 * noteNotified, so that requests still awaiting the cell learn its new value.
 */
#include "scp/client/ScpClientCommandParameter.h"

namespace SCP {

ScpClientWriteCommand::ScpClientWriteCommand(const char* word) : m_x("x"), m_y("y")
{
    setCommandWord(word);
    addElement(m_x, kSentAndRead);
    addElement(m_y, kSentAndRead);
}

void ScpClientWriteCommand::setPosition(const KString& address, u32 xPosition, u32 yPosition)
{
    m_address.set(address);
    m_x.set(static_cast<int>(xPosition));
    m_y.set(static_cast<int>(yPosition));
}

// Calls visit for the cells the command addresses. An axis given as "all" runs from 0 over the
// size in the parameter's attributes, the other axis stays at its one position. With x as "all", y
// = 2 and xnum = 3 the visits are (0,2), (1,2) and (2,2). A size of 0 means no visit and the
// result 0.
template <class Visit>
u32 ScpClientWriteCommand::forEachPosition(ScpParameter& table, u32 index, Visit visit) const
{
    u32 xFirst = x();
    u32 yFirst = y();
    u32 xCount = 1;
    u32 yCount = 1;
    // The attributes are fetched only for an "all" axis; a single cell needs no size and cannot
    // fail here.
    if (m_x.isAll() || m_y.isAll()) {
        ScpAddressAttrib attributes;
        const u32 read = table.getAttrib(attributes, index);
        if (klib_failed(read))
            return read;
        if (m_x.isAll()) {
            xFirst = 0;
            xCount = attributes.xnum;
        }
        if (m_y.isAll()) {
            yFirst = 0;
            yCount = attributes.ynum;
        }
    }
    u32 result = 0;
    // The unsigned difference counts the steps taken, so the loop does not depend on yFirst +
    // yCount fitting into 32 bits. For yFirst = 5 and yCount = 1 it runs at 5 - 5 = 0 and stops at
    // 6 - 5 = 1.
    for (u32 row = yFirst; row - yFirst < yCount; ++row) {
        for (u32 column = xFirst; column - xFirst < xCount; ++column) {
            const u32 visited = visit(column, row);
            // A failure ends the current row, not the walk: the next row is still visited, and a
            // later failure replaces this one in the result.
            if (klib_failed(visited)) {
                result = visited;
                break;
            }
            result = overrideError(result, visited);
        }
    }
    return result;
}

ScpClientCommandSET::ScpClientCommandSET() : ScpClientWriteCommand(commandWord()), m_param("param"), m_text("text")
{
    addElement(m_param, kSentAndRead);
    addElement(m_text, kReplyOnly);
}

u32 ScpClientCommandSET::set(const KString& address, u32 xPosition, u32 yPosition, const KVariant& value)
{
    setPosition(address, xPosition, yPosition);
    // The status returned is that of the value; those of the address and position elements are not
    // reported.
    return m_param.set(value);
}

u32 ScpClientCommandSET::run(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    // Refuses a reply with both x and y given as "all"; one of them is allowed.
    const u32 checked = checkPosition(reporter, index, true);
    if (klib_failed(checked))
        return checked;
    ScpParameter& table = *reporter.parameterTable;
    // For a single cell whose fate this reply decides, the device's value wins: if 10 was sent and
    // 8 comes back, 8 is stored. A value that is no number cannot be compared and is stored as
    // well.
    if (!m_x.isAll() && !m_y.isAll() && decidesCell(reporter, ScpSentRequest::WRITE, index, x(), y())) {
        bool number = false;
        const s32 answered = m_param.get().toInt32(&number);
        // Taken as sent: the table holds it already.
        if (number && answered == reporter.answered->value)
            return 0;
        return table.setValue(session, index, x(), y(), m_param.get());
    }
    // Otherwise nothing is stored. The cells are read just for their status, so the caller still
    // hears of a position the table does not have.
    return forEachPosition(table, index, [&](u32 column, u32 row) {
        KVariant current;
        return table.getValue(current, index, column, row);
    });
}

u32 ScpClientCommandSET::notify(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    // The store comes first, because noteNotified reads the cell back from the table.
    return noteNotified(reporter.parameterTable->setValue(session, index, x(), y(), m_param.get()), reporter, index,
                        x(), y());
}

ScpClientCommandSETN::ScpClientCommandSETN() : ScpClientWriteCommand(commandWord()), m_ratio("nparam"), m_text("text")
{
    addElement(m_ratio, kSentAndRead);
    addElement(m_text, kReplyOnly);
}

u32 ScpClientCommandSETN::set(const KString& address, u32 xPosition, u32 yPosition, u32 ratio)
{
    setPosition(address, xPosition, yPosition);
    return m_ratio.set(static_cast<int>(ratio));
}

u32 ScpClientCommandSETN::storeRatio(u8 session, ScpInfoReporter& reporter, u32 index, u32 column, u32 row) const
{
    // A negative ratio counts as 0; the plain cast would make -5 a huge ratio.
    const u32 ratio = m_ratio.get() < 0 ? 0 : static_cast<u32>(m_ratio.get());
    return reporter.parameterTable->setRatio(session, index, column, row, ratio, reporter.sessionData->getResolution());
}

u32 ScpClientCommandSETN::run(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index, true);
    if (klib_failed(checked))
        return checked;
    // Unlike the plain value write, the ratio from the reply is stored in every addressed cell,
    // without asking whether a newer request decides it.
    return forEachPosition(*reporter.parameterTable, index,
                           [&](u32 column, u32 row) { return storeRatio(session, reporter, index, column, row); });
}

u32 ScpClientCommandSETN::notify(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    return noteNotified(storeRatio(session, reporter, index, x(), y()), reporter, index, x(), y());
}

ScpClientCommandSETT::ScpClientCommandSETT() : ScpClientWriteCommand(commandWord()), m_text("text")
{
    addElement(m_text, kSentAndRead);
}

u32 ScpClientCommandSETT::set(const KString& address, u32 xPosition, u32 yPosition, const KString& text)
{
    setPosition(address, xPosition, yPosition);
    return m_text.set(text);
}

u32 ScpClientCommandSETT::run(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    // Storing a text involves no tracked request, which is why notify can share this path.
    return reporter.parameterTable->setText(session, index, x(), y(), m_text.get());
}

u32 ScpClientCommandSETT::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandSETR::ScpClientCommandSETR() : m_x("x"), m_y("y"), m_param("param")
{
    setCommandWord(commandWord());
    addElement(m_x, kSentAndRead);
    addElement(m_y, kSentAndRead);
    addElement(m_param, kSentAndRead);
}

// param goes out as the step to apply, not as the value to reach.
u32 ScpClientCommandSETR::set(const KString& address, u32 xPosition, u32 yPosition, s32 step)
{
    m_address.set(address);
    m_x.set(static_cast<int>(xPosition));
    m_y.set(static_cast<int>(yPosition));
    return m_param.set(step);
}

u32 ScpClientCommandSETR::run(u8, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    // The reply leaves the table alone and merely proves that the cell can be read; the new value
    // is stored when a notification brings it.
    KVariant current;
    const u32 read = reporter.parameterTable->getValue(current, index, x(), y());
    // A failed read wins; otherwise its status is combined with that of the address lookup.
    return klib_failed(read) ? read : overrideError(read, checked);
}

u32 ScpClientCommandSETR::notify(u8 session, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 checked = checkPosition(reporter, index);
    if (klib_failed(checked))
        return checked;
    KVariant value;
    // In a notification param is the resulting value, not a step: 13 makes the cell 13, whatever
    // it held before.
    value.setInt32(m_param.get());
    return noteNotified(reporter.parameterTable->setValue(session, index, x(), y(), value), reporter, index, x(), y());
}

} // namespace SCP
