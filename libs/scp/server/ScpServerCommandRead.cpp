/*
 * Reads one cell, one row or one column of a parameter and replies the values in one of three
 * forms. The base class resolves the address, turns x and y into half-open ranges and walks them,
 * calling the virtual readCell for each cell. The derived classes differ in the table getter they
 * call and in the array they append to. That array is emptied by clearValues before the walk.
 */
#include "scp/server/ScpServerCommandParameter.h"

namespace SCP {

ScpServerCommandReadBlock::ScpServerCommandReadBlock(const char* word)
    : ScpServerCommand(word), m_address("address"), m_x("x"), m_y("y")
{
    addElement(m_address, kRequestReply);
    addElement(m_x, kRequestReply);
    addElement(m_y, kRequestReply);
}

s32 ScpServerCommandReadBlock::run(u8, ScpInfoAccessor& accessor)
{
    ScpParameter& table = accessor.m_parameter;
    u32 index = 0;
    if (klib_failed(table.getIndexFromAddress(index, m_address.get())))
        return scpStatus(ScpError::UnknownAddress);
    // Only one of the two may be "all", so a request covers at most one row or one column, not the
    // whole table of cells.
    if (m_x.get() < 0 || m_y.get() < 0 || (m_x.isAll() && m_y.isAll()))
        return scpStatus(ScpError::InvalidArgument);

    ScpAddressAttrib attrib;
    (void)table.getAttrib(attrib, index); // index came from the table's own look-up
    // With xnum 4 and ynum 2, x "all" and y 1 give columns 0 to 3 of row 1, four cells; x 3 and y
    // "all" give column 3 of rows 0 and 1. A plain number is not compared with xnum or ynum here,
    // so the getter's status decides.
    const u32 firstColumn = m_x.isAll() ? 0 : static_cast<u32>(m_x.get());
    const u32 endColumn = m_x.isAll() ? attrib.xnum : firstColumn + 1;
    const u32 firstRow = m_y.isAll() ? 0 : static_cast<u32>(m_y.get());
    const u32 endRow = m_y.isAll() ? attrib.ynum : firstRow + 1;

    KString address = makeScpServerText();
    (void)table.getAddress(address, index); // index came from the table's own look-up
    m_address.set(address);
    // readCell only appends, so without this a second run on the same object would reply the
    // earlier values too.
    clearValues();

    u32 status = 0;
    for (u32 row = firstRow; row < endRow; ++row) {
        for (u32 column = firstColumn; column < endColumn; ++column) {
            const u32 read = readCell(accessor, index, column, row);
            if (klib_failed(read)) {
                status = read;
                break;
            }
            status = overrideError(status, read);
        }
    }
    return scpStatus(status);
}

s32 ScpServerCommandReadBlock::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y)
{
    m_address.set(address);
    m_x.set(static_cast<int>(x));
    m_y.set(static_cast<int>(y));
    if (checkRequest() != 0)
        return kScpWrongFormat;
    return run(session, accessor);
}

const char* const ScpServerCommandGET::kWord = "get";
const char* const ScpServerCommandGET::kClassName = "ScpServerCommandGET";

ScpServerCommandGET::ScpServerCommandGET() : ScpServerCommandReadBlock(kWord), m_param("param", kScpServerMaxValues)
{
    addElement(m_param, kReply);
}

// Returns the status of the read, not of the append, so a value dropped from a full array does not
// change the reply status. A failed read appends nothing.
u32 ScpServerCommandGET::readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    KVariant value;
    const u32 status = accessor.m_parameter.getValue(value, index, x, y);
    if (!klib_failed(status))
        (void)m_param.append(ScpElementParameter("param", value)); // past kScpServerMaxValues the reply is cut
    return status;
}

const char* const ScpServerCommandGETN::kWord = "getn";
const char* const ScpServerCommandGETN::kClassName = "ScpServerCommandGETN";

ScpServerCommandGETN::ScpServerCommandGETN() : ScpServerCommandReadBlock(kWord), m_nparam("nparam", kScpServerMaxValues)
{
    addElement(m_nparam, kReply);
}

u32 ScpServerCommandGETN::readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    u32 ratio = 0;
    // The ratio is scaled to the resolution of the requesting session, so two sessions can get
    // different numbers for the same cell.
    const u32 status = accessor.m_parameter.getRatio(ratio, accessor.m_session.getResolution(), index, x, y);
    // Past kScpServerMaxValues the reply is cut.
    if (!klib_failed(status))
        (void)m_nparam.append(ScpElementInteger("nparam", static_cast<int>(ratio)));
    return status;
}

const char* const ScpServerCommandGETT::kWord = "gett";
const char* const ScpServerCommandGETT::kClassName = "ScpServerCommandGETT";

ScpServerCommandGETT::ScpServerCommandGETT() : ScpServerCommandReadBlock(kWord), m_text("text", kScpServerMaxValues)
{
    addElement(m_text, kReply);
}

u32 ScpServerCommandGETT::readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    KString text = makeScpServerText();
    const u32 status = accessor.m_parameter.getText(text, index, x, y);
    if (!klib_failed(status))
        (void)m_text.append(ScpElementString("text", text)); // past kScpServerMaxValues the reply is cut
    return status;
}

} // namespace SCP
