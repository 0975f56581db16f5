#include "ScpClientTestSupport.h"

#include "scp/client/ScpClientCommandFactory.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace scpclienttest {
namespace {

const u32 kUnknownAddress = SCP::ScpError::UnknownAddress;

// Gives the position form used across the log, for example "i0 x3 y1".
std::string positionText(u32 index, u32 x, u32 y)
{
    return "i" + std::to_string(index) + " x" + std::to_string(x) + " y" + std::to_string(y);
}

std::string sessionText(u8 session)
{
    return "s" + std::to_string(session);
}

// Characters from 128 up become '?', which keeps the log plain ASCII, and a null pointer gives an
// empty string.
std::string wide(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

} // namespace

SCP::KString text(const std::string& utf8Text, u32 capacity)
{
    SCP::KString out(capacity, 0, "test");
    const u8* bytes = reinterpret_cast<const u8*>(utf8Text.data());
    u32 offset = 0;
    while (offset < utf8Text.size()) {
        KLIB::KUnicode character;
        u32 used = 0;
        // Texts may be malformed or longer than the capacity on purpose: the replacement and the
        // cut are what such a test wants.
        (void)character.fromUTF8(bytes + offset, static_cast<u32>(utf8Text.size() - offset), &used);
        (void)out.push_back(character);
        // Malformed bytes may use up nothing; stepping one byte on regardless keeps the loop from
        // standing still.
        offset += used > 0 ? used : 1;
    }
    return out;
}

std::string utf8(const SCP::KString& value)
{
    std::string out;
    for (const KLIB::KUnicode& character : value) {
        u8 buffer[8];
        u32 used = 0;
        character.toUTF8(buffer, sizeof buffer, &used);
        out.append(reinterpret_cast<const char*>(buffer), used);
    }
    return out;
}

// The type goes in front of the value so that a signed 5 ("int:5") and an unsigned 5 ("uint:5")
// differ in the log. A null string reads the same as an empty one.
std::string describe(const KVariant& value)
{
    switch (value.getType()) {
    case KVARIANT_TYPE_INT32:
        return "int:" + std::to_string(value.toInt32());
    case KVARIANT_TYPE_UINT32:
        return "uint:" + std::to_string(value.toUInt32());
    case KVARIANT_TYPE_STRING:
        return "str:" + std::string(value.toString() != nullptr ? value.toString() : "");
    default:
        return "type" + std::to_string(value.getType());
    }
}

std::string CallLog::joined() const
{
    std::string out;
    for (const std::string& call : calls)
        out += (out.empty() ? "" : "; ") + call;
    return out;
}

// Gives the error code a test has stored under the operation's name, or 0 for success. The lookup
// uses find because the method is const and operator[] would insert an entry.
u32 TestParameterTable::failure(const char* operation) const
{
    auto found = failures.find(operation);
    return found == failures.end() ? 0 : found->second;
}

// An address's index is its place in the list, the first one if it occurs twice. For an unknown
// address, index is left untouched.
u32 TestParameterTable::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    auto found = std::find(addresses.begin(), addresses.end(), utf8(address));
    if (found == addresses.end())
        return kUnknownAddress;
    index = static_cast<u32>(found - addresses.begin());
    return 0;
}

u32 TestParameterTable::getAddress(SCP::KString& out, u32 index)
{
    if (failure("getAddress") != 0)
        return failure("getAddress");
    if (index >= addresses.size())
        return kUnknownAddress;
    out = text(addresses[index]);
    return 0;
}

u32 TestParameterTable::setAddressNum(int count)
{
    m_log.add("setAddressNum " + std::to_string(count));
    return failure("setAddressNum");
}

u32 TestParameterTable::setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value)
{
    // The call is logged before any failure is looked up, so a refused call shows in the log as
    // well.
    m_log.add("setValue " + sessionText(session) + " " + positionText(index, x, y) + " " + describe(value));
    bool number = false;
    const int held = value.toInt32(&number);
    // The value is kept for later reads only if the test asked for that, it converts to an integer
    // and no failure is set for setValue.
    if (keepsValues && number && failure("setValue") == 0)
        values[Position(index, x, y)] = held;
    return failure("setValue");
}

u32 TestParameterTable::setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution)
{
    // The ratio is only logged, as in "25/100"; nothing is stored for getRatio to find.
    m_log.add("setRatio " + sessionText(session) + " " + positionText(index, x, y) + " " + std::to_string(ratio) + "/" +
              std::to_string(resolution));
    return failure("setRatio");
}

u32 TestParameterTable::setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& value)
{
    m_log.add("setText " + sessionText(session) + " " + positionText(index, x, y) + " " + utf8(value));
    return failure("setText");
}

u32 TestParameterTable::setAttrib(SCP::ScpAddressAttrib& attrib, u32 index)
{
    std::ostringstream out;
    // A null unit is spelled out because streaming a null char pointer is undefined behaviour.
    out << "setAttrib i" << index << " " << utf8(attrib.address) << " " << attrib.xnum << "x" << attrib.ynum << " ["
        << attrib.min << "," << attrib.max << "] default " << attrib.defaultValue << " unit '"
        << (attrib.unit != nullptr ? attrib.unit : "(null)") << "' type " << attrib.type << " ui " << attrib.uiType
        << " access " << attrib.access << " scaling " << attrib.scaling;
    m_log.add(out.str());
    return failure("setAttrib");
}

u32 TestParameterTable::getValue(KVariant& out, u32 index, u32 x, u32 y)
{
    m_log.add("getValue " + positionText(index, x, y));
    // One position can be made unreadable while the rest still answer, whereas a getValue failure
    // applies to all of them. A position without a stored value reads as 0.
    if (std::find(unreadable.begin(), unreadable.end(), Position(index, x, y)) != unreadable.end())
        return kUnknownAddress;
    if (failure("getValue") != 0)
        return failure("getValue");
    auto found = values.find(Position(index, x, y));
    out.setInt32(found == values.end() ? 0 : found->second);
    return 0;
}

u32 TestParameterTable::getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y)
{
    m_log.add("getRatio " + positionText(index, x, y) + " at " + std::to_string(resolution));
    auto found = values.find(Position(index, x, y));
    // The stored number is handed out as it is, not scaled to the resolution: a held 5 gives 5 at
    // resolution 100 and at 1000 alike. It is filled in even when a failure is returned.
    ratio = found == values.end() ? 0 : static_cast<u32>(found->second);
    return failure("getRatio");
}

u32 TestParameterTable::getText(SCP::KString& out, u32 index, u32 x, u32 y)
{
    if (failure("getText") != 0)
        return failure("getText");
    // This read leaves no line in the log, and a position without a text gives an empty one.
    auto found = texts.find(Position(index, x, y));
    out = text(found == texts.end() ? "" : found->second);
    return 0;
}

u32 TestParameterTable::getAttrib(SCP::ScpAddressAttrib& out, u32 index)
{
    out.clear();
    // A parameter without an entry in dimensions counts as a single value, 1 by 1.
    auto found = dimensions.find(index);
    out.xnum = found == dimensions.end() ? 1 : found->second.first;
    out.ynum = found == dimensions.end() ? 1 : found->second.second;
    return failure("getAttrib");
}

u32 TestParameterTable::setSnapshotNum(int count)
{
    m_log.add("setSnapshotNum " + std::to_string(count));
    return failure("setSnapshotNum");
}

u32 TestParameterTable::setSnapshotAttrib(SCP::ScpSnapshotAttrib& attrib, u32 index)
{
    // The quotes make an empty number, title or comment visible in the log.
    m_log.add("setSnapshotAttrib i" + std::to_string(index) + " '" + utf8(attrib.numtext) + "' '" + utf8(attrib.title) +
              "' '" + utf8(attrib.comment) + "' attrib " + std::to_string(attrib.attrib));
    return failure("setSnapshotAttrib");
}

u32 TestParameterTable::getCurrentSnapshot(u32& index, bool& flag)
{
    index = currentSnapshot;
    flag = false;
    return failure("getCurrentSnapshot");
}

u32 TestParameterTable::setCurrentSnapshot(u32& index, bool flag)
{
    // Only logged: currentSnapshot stays as it was, so getCurrentSnapshot goes on giving the index
    // the test chose.
    m_log.add("setCurrentSnapshot " + std::to_string(index) + (flag ? " modified" : " unmodified"));
    return failure("setCurrentSnapshot");
}

u32 TestParameterTable::recallSnapshot(u32 index)
{
    m_log.add("recallSnapshot " + std::to_string(index));
    return failure("recallSnapshot");
}

u32 TestParameterTable::updateSnapshot(u32 index)
{
    m_log.add("updateSnapshot " + std::to_string(index));
    return failure("updateSnapshot");
}

u32 TestDeviceReporter::reportDeviceInfo(u8 session, const SCP::KString& value, const SCP::KString& tag) const
{
    // Tag and value are logged as "tag=value", the reverse of their order as arguments.
    m_log.add("devinfo " + sessionText(session) + " " + utf8(tag) + "=" + utf8(value));
    return result;
}

u32 TestDeviceReporter::reportDeviceStatus(u8 session, const SCP::KString& value, const SCP::KString& tag) const
{
    m_log.add("devstatus " + sessionText(session) + " " + utf8(tag) + "=" + utf8(value));
    return result;
}

u32 TestDeviceReporter::changeDeviceMode(u8 session, const SCP::KString& mode) const
{
    m_log.add("devmode " + sessionText(session) + " " + utf8(mode));
    return result;
}

u32 TestDeviceReporter::runEvent(u8 session, const SCP::KString& id, const SCP::KString& data) const
{
    m_log.add("event " + sessionText(session) + " " + utf8(id) + " " + utf8(data));
    return result;
}

u32 TestMeterReporter::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    auto found = std::find(addresses.begin(), addresses.end(), utf8(address));
    if (found == addresses.end())
        return kUnknownAddress;
    index = static_cast<u32>(found - addresses.begin());
    return 0;
}

u32 TestMeterReporter::getAddress(SCP::KString& out, u32 index)
{
    if (index >= addresses.size())
        return kUnknownAddress;
    out = text(addresses[index]);
    return 0;
}

u32 TestMeterReporter::getMeters(const u8*& out, u32& count, u32 index)
{
    if (index >= addresses.size())
        return kUnknownAddress;
    // The caller gets a pointer into this object's own bytes, not a copy, so it holds only until
    // the test changes them. Every known index shares the same bytes.
    out = bytes.data();
    count = static_cast<u32>(bytes.size());
    return 0;
}

u32 TestMeterReporter::getAttrib(SCP::ScpMeterAttrib& out, u32 index)
{
    if (index >= addresses.size())
        return kUnknownAddress;
    // Only the count is filled in; the other members stay as the caller passed them.
    out.num = static_cast<u32>(bytes.size());
    return 0;
}

u32 TestMeterReporter::reportMeters(u8 session, const u8* meterBytes, u32 count, u32 index) const
{
    std::ostringstream out;
    out << "meters " << sessionText(session) << " i" << index << " n" << count << " [";
    for (u32 i = 0; i < count; ++i) {
        static const char hex[] = "0123456789abcdef";
        // Each byte prints as two hex digits, high half first: 63 gives 3 and 15, so "3f". A count
        // of 0 leaves "[]".
        out << (i == 0 ? "" : " ") << hex[meterBytes[i] >> 4] << hex[meterBytes[i] & 15];
    }
    out << "]";
    m_log.add(out.str());
    return result;
}

u32 TestMeterReporter::reportAttrib(u8 session, const SCP::ScpMeterAttrib& attrib, u32 index) const
{
    m_log.add("mtrinfo " + sessionText(session) + " i" + std::to_string(index) + " " + wide(attrib.address) + " num " +
              std::to_string(attrib.num) + " type " + std::to_string(attrib.type));
    return result;
}

u32 TestMeterReporter::reportAddressNum(u8 session, int count) const
{
    m_log.add("mtrnum " + sessionText(session) + " " + std::to_string(count));
    return result;
}

DecodedLine::DecodedLine(const std::string& line) : m_complete(false)
{
    // An opening brace selects the JSON decoder; any other line, an empty one included, goes to
    // the raw decoder.
    if (!line.empty() && line[0] == '{')
        m_decoder.reset(new SCP::ScpDecoderJSON());
    else
        m_decoder.reset(new SCP::ScpDecoderRAW());
    u32 used = 0;
    const u32 result = m_decoder->decode(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()), used);
    m_complete = result == SCP::ScpDecodeResult::Complete;
}

DecodedLine::~DecodedLine() {}

// The reporter is given the addresses of this object's own members, so a copied or moved
// ClientTables would have a reporter aimed at the old one.
ClientTables::ClientTables()
    : device(log), parameters(log), meters(log), reporter(&device, &parameters, &meters, &session)
{
    EXPECT_EQ(session.initialize(1), 0u);
    parameters.addresses = {"InCh/Gain", "InCh/Phantom", "Mix/Name"};
    // Parameter 0 is 8 by 4 and parameter 1 is 4 by 2; "Mix/Name" gets no entry and so reads as 1
    // by 1.
    parameters.dimensions[0] = {8, 4};
    parameters.dimensions[1] = {4, 2};
    meters.addresses = {"Mtr/In"};
}

// Returns what the command's receive returned. 0xDEAD is this helper's own mark that no command
// ran: the line did not decode completely, its name has no factory, or the factory made nothing.
u32 receiveLine(const std::string& line, ClientTables& tables, u8 session)
{
    // Keys and data are taken from this object, so it has to outlive the command's run.
    DecodedLine decoded(line);
    if (!decoded.complete())
        return 0xDEADu;
    SCP::IScpClientCommandFactory* factory =
        SCP::findScpClientCommandFactory(SCP::ScpClientCommand::getNameString(decoded.keys(), decoded.data()));
    if (factory == nullptr)
        return 0xDEADu;
    SCP::ScpClientCommand* command = factory->create();
    if (command == nullptr)
        return 0xDEADu;
    // The result is saved first because the command no longer exists after destroy.
    const u32 result = command->receive(session, decoded.keys(), decoded.data(), tables.reporter);
    (void)factory->destroy(command); // a command made by create goes back to its heap
    return result;
}

} // namespace scpclienttest
