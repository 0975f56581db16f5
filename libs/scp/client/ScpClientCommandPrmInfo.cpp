/*
 * Feeds the device's description of its parameters into the local parameter table: one command
 * brings how many there are, the other the attributes of the parameter at a given index. The
 * constructors register the elements, the reply fills them, and run turns them into one call on
 * the table whose status it returns. notify hands over to run, so a reply and a notification have
 * the same effect. No state is kept here beyond the elements themselves.
 */
#include "scp/client/ScpClientCommandParameter.h"

#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

// Attribute words and the unit are read as ASCII, at most 64 characters.
const u32 kWordBuffer = 65;

} // namespace

ScpClientCommandPRMINFO::ScpClientCommandPRMINFO()
    : m_index("index"), m_address("address"), m_xnum("xnum"), m_ynum("ynum"), m_min("min"), m_max("max"),
      m_default("default"), m_unit("unit"), m_type("type"), m_ui("ui"), m_attrib("attrib"), m_scaling("scaling")
{
    setCommandWord(commandWord());
    addElement(m_index, kSentAndRead);
    addElement(m_address, kReplyOnly);
    addElement(m_xnum, kReplyOnly);
    addElement(m_ynum, kReplyOnly);
    addElement(m_min, kReplyOnly);
    addElement(m_max, kReplyOnly);
    addElement(m_default, kReplyOnly);
    addElement(m_unit, kReplyOnly);
    addElement(m_type, kReplyOnly);
    addElement(m_ui, kReplyOnly);
    addElement(m_attrib, kReplyOnly);
    addElement(m_scaling, kReplyOnly);
}

u32 ScpClientCommandPRMINFO::set(u32 index)
{
    // The signed element takes the index, so one above 2147483647 would turn negative and be
    // refused by run.
    return m_index.set(static_cast<int>(index));
}

u32 ScpClientCommandPRMINFO::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    // Checked before the cast in the last line, where -1 would become 4294967295 and name an entry
    // far outside the table.
    if (m_index.get() < 0)
        return ScpError::InvalidArgument;
    ScpAddressAttrib attributes;
    attributes.address = m_address.get();
    attributes.xnum = static_cast<u32>(m_xnum.get());
    attributes.ynum = static_cast<u32>(m_ynum.get());
    attributes.min = m_min.get();
    attributes.max = m_max.get();
    attributes.defaultValue = m_default.get();
    attributes.scaling = m_scaling.get();
    char unit[kWordBuffer];
    char word[kWordBuffer];
    // The unit has a buffer of its own, so reusing word for the three attribute words below cannot
    // overwrite it before setAttrib is called.
    scpToAscii(m_unit.get(), unit, sizeof unit);
    attributes.unit = unit;
    // An unknown word leaves index 0; the table is told all the same.
    scpToAscii(m_type.get(), word, sizeof word);
    (void)ScpAddressAttrib::stringToType(word, attributes.type); // an unknown word reads as 0
    scpToAscii(m_ui.get(), word, sizeof word);
    (void)ScpAddressAttrib::stringToUiType(word, attributes.uiType); // an unknown word reads as 0
    scpToAscii(m_attrib.get(), word, sizeof word);
    (void)ScpAddressAttrib::stringToAccess(word, attributes.access); // an unknown word reads as 0
    return reporter.parameterTable->setAttrib(attributes, static_cast<u32>(m_index.get()));
}

u32 ScpClientCommandPRMINFO::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandPRMNUM::ScpClientCommandPRMNUM() : m_number("number")
{
    setCommandWord(commandWord());
    addElement(m_number, kReplyOnly);
}

u32 ScpClientCommandPRMNUM::run(u8, ScpInfoReporter& reporter)
{
    if (reporter.parameterTable == nullptr)
        return ScpError::InternalError;
    // The number is passed on as read, without a range check here; the table's status is the
    // result.
    return reporter.parameterTable->setAddressNum(m_number.get());
}

u32 ScpClientCommandPRMNUM::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

} // namespace SCP
