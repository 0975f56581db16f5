/*
 * Answers two queries on the parameter table: the attributes of one address, selected by index,
 * and the number of addresses. For the first, run fetches one ScpAddressAttrib and copies it field
 * by field into the elements that the constructor registered for the reply. Neither command
 * changes the table or uses the session number.
 */
#include "scp/server/ScpServerCommandParameter.h"

namespace SCP {

const char* const ScpServerCommandPRMINFO::kWord = "prminfo";
const char* const ScpServerCommandPRMINFO::kClassName = "ScpServerCommandPRMINFO";

ScpServerCommandPRMINFO::ScpServerCommandPRMINFO()
    : ScpServerCommand(kWord), m_index("index"), m_address("address"), m_xnum("xnum"), m_ynum("ynum"), m_min("min"),
      m_max("max"), m_default("default"), m_unit("unit"), m_type("type"), m_ui("ui"), m_attrib("attrib"),
      m_scaling("scaling")
{
    // The index is the only element the request supplies; it is returned with the attributes that
    // belong to it.
    addElement(m_index, kRequestReply);
    addElement(m_address, kReply);
    addElement(m_xnum, kReply);
    addElement(m_ynum, kReply);
    addElement(m_min, kReply);
    addElement(m_max, kReply);
    addElement(m_default, kReply);
    addElement(m_unit, kReply);
    addElement(m_type, kReply);
    addElement(m_ui, kReply);
    addElement(m_attrib, kReply);
    addElement(m_scaling, kReply);
}

s32 ScpServerCommandPRMINFO::run(u8, ScpInfoAccessor& accessor)
{
    // A negative index has to stop here, since the cast below would make a large positive one of
    // it.
    if (m_index.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    ScpAddressAttrib attrib;
    const u32 status = accessor.m_parameter.getAttrib(attrib, static_cast<u32>(m_index.get()));
    m_address.set(attrib.address);
    m_xnum.set(static_cast<int>(attrib.xnum));
    m_ynum.set(static_cast<int>(attrib.ynum));
    m_min.set(attrib.min);
    m_max.set(attrib.max);
    m_default.set(attrib.defaultValue);
    // An address without a unit replies an empty unit text.
    m_unit.set(attrib.unit != nullptr ? attrib.unit : "");
    // Type, user interface kind and access are replied as words, converted by ScpAddressAttrib's
    // own functions, not as enumerator numbers.
    m_type.set(ScpAddressAttrib::typeToString(attrib.type));
    m_ui.set(ScpAddressAttrib::uiTypeToString(attrib.uiType));
    m_attrib.set(ScpAddressAttrib::accessToString(attrib.access));
    m_scaling.set(attrib.scaling);
    return scpStatus(status);
}

const char* const ScpServerCommandPRMNUM::kWord = "prmnum";
const char* const ScpServerCommandPRMNUM::kClassName = "ScpServerCommandPRMNUM";

ScpServerCommandPRMNUM::ScpServerCommandPRMNUM() : ScpServerCommand(kWord), m_number("number")
{
    addElement(m_number, kReply);
}

s32 ScpServerCommandPRMNUM::run(u8, ScpInfoAccessor& accessor)
{
    // The table counts in u32 while the element holds an int, hence the cast.
    m_number.set(static_cast<int>(accessor.m_parameter.getAddressNum()));
    return 0;
}

} // namespace SCP
