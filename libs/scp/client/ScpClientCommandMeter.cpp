/*
 * Turns decoded meter lines into calls on the meter reporter and the session data. For "mtr",
 * receive first fills m_bytes from the tokens, and run then resolves the address to an index and
 * passes the bytes on. "mtrinfo" and "mtrnum" hand their reply values to the reporter, with
 * notifications treated like replies. "mtrstart" and "mtrstop" share findMeter, then mark the
 * index it found in the session data.
 */
#include "scp/client/ScpClientCommandMeter.h"

#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

// Raw form: result, command, address and type come first.
const u32 kFirstMeterToken = 4;

// The byte of a meter token: the first two characters of the text a string element decodes from
// it (from its first quote on, its last quote left out; the token whole without quotes), read
// as hexadecimal digits. Read from the token in place: no text is made for each value.
u8 meterByte(const KString& token)
{
    // Example: the token "1f" with its quotes has size 4, so from becomes 1 and left 3. The digits
    // are 1 and 15, and the result is 1 * 16 + 15 = 31.
    const u32 size = static_cast<u32>(token.size());
    u32 opening = 0;
    while (opening < size && token[opening].get() != '"')
        ++opening;
    u32 from = 0;
    u32 left = size; // the closing quote, not part of the text
    if (opening < size) {
        from = opening + 1;
        // The search runs backwards to find the last quote and stops before the opening one. If
        // there is no second quote, left stays at size and no character is skipped.
        for (u32 i = size; i > from; --i) {
            if (token[i - 1].get() == '"') {
                left = i - 1;
                break;
            }
        }
    }
    u32 digits[2] = {0, 0};
    u32 count = 0;
    // The closing quote is stepped over, not treated as the end. A text of one digit fills the
    // high half, so 7 gives 112, and an empty text gives 0.
    for (u32 i = from; i < size && count < 2; ++i) {
        if (i != left)
            digits[count++] = scpHexDigit(token[i].get());
    }
    return static_cast<u8>(digits[0] * 16 + digits[1]);
}

} // namespace

// The meter values get no element here; decodeMeterTokens collects them. m_bytes is left unset,
// and just its first m_byteCount entries are valid.
ScpClientCommandMTR::ScpClientCommandMTR() : m_address("address"), m_type("type"), m_byteCount(0)
{
    setCommandWord(commandWord());
    addElement(m_address, kReplyOnly);
    addElement(m_type, kReplyOnly);
}

u32 ScpClientCommandMTR::takeMeterToken(const KString& token)
{
    // Testing before the write keeps m_byteCount at 150 or less: the 150th value goes to
    // m_bytes[149], and the next one is refused.
    if (m_byteCount >= kMaxMeterBytes)
        return ScpError::WrongFormat;
    m_bytes[m_byteCount++] = meterByte(token);
    return 0;
}

u32 ScpClientCommandMTR::decodeMeterTokens(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    // Without this reset, a second line on the same object would append to the bytes of the first.
    m_byteCount = 0;
    // A filled key table means the JSON form. Its values are found by key, wherever they stand,
    // and each search resumes one past the last hit.
    if (keys.size() != 0) {
        for (u32 position = keys.findPos("data"); position != kScpNotFound;
             position = keys.findPos("data", position + 1)) {
            const KString* token = data.at(position);
            if (token == nullptr)
                break;
            if (takeMeterToken(*token) != 0)
                return ScpError::WrongFormat;
        }
        return 0;
    }
    // A raw line of four tokens or fewer skips the loop and leaves zero bytes, which is not an
    // error.
    for (u32 position = kFirstMeterToken; position < data.size(); ++position) {
        if (takeMeterToken(*data.at(position)) != 0)
            return ScpError::WrongFormat;
    }
    return 0;
}

u32 ScpClientCommandMTR::receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                 ScpInfoReporter& reporter)
{
    // The result of decode is kept, not returned at once, because routeDecoded takes it. The bytes
    // must be in place before routing, since run reads them. Too many values end the line here
    // with WrongFormat, whatever decode returned.
    const u32 decoded = decode(keys, data);
    if (klib_failed(decodeMeterTokens(keys, data)))
        return ScpError::WrongFormat;
    return routeDecoded(session, keys, data, reporter, decoded);
}

u32 ScpClientCommandMTR::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.meterReporter == nullptr)
        return ScpError::InternalError;
    u32 index = 0;
    const u32 found = reporter.meterReporter->getIndexFromAddress(index, m_address.get());
    // Just this failure is turned into success; others go back to the caller. Contrast findMeter,
    // where an unknown address is an error.
    if (found == ScpError::UnknownAddress)
        return 0;
    if (klib_failed(found))
        return found;
    return reporter.meterReporter->reportMeters(session, m_bytes, m_byteCount, index);
}

u32 ScpClientCommandMTR::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandMTRINFO::ScpClientCommandMTRINFO()
    : m_index("index"), m_address("address"), m_num("num"), m_type("type")
{
    setCommandWord(commandWord());
    addElement(m_index, kSentAndRead);
    addElement(m_address, kReplyOnly);
    addElement(m_num, kReplyOnly);
    addElement(m_type, kReplyOnly);
}

u32 ScpClientCommandMTRINFO::set(u32 index)
{
    return m_index.set(static_cast<int>(index));
}

u32 ScpClientCommandMTRINFO::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.meterReporter == nullptr)
        return ScpError::InternalError;
    // Refused before the cast below, which would turn -1 into 4294967295.
    if (m_index.get() < 0)
        return ScpError::InvalidArgument;
    wchar_t address[ScpElementText::kTextCapacity + 1];
    char word[ScpElementText::kTextCapacity + 1];
    scpToWide(m_address.get(), address, ScpElementText::kTextCapacity + 1);
    scpToAscii(m_type.get(), word, sizeof word);
    ScpMeterAttrib attributes;
    // The attribute points into the local buffer, so the address text is valid only until run
    // returns.
    attributes.address = address;
    attributes.num = static_cast<u32>(m_num.get());
    (void)ScpMeterAttrib::stringToType(word, attributes.type); // an unknown word reads as 0
    return reporter.meterReporter->reportAttrib(session, attributes, static_cast<u32>(m_index.get()));
}

u32 ScpClientCommandMTRINFO::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientCommandMTRNUM::ScpClientCommandMTRNUM() : m_num("num")
{
    setCommandWord(commandWord());
    addElement(m_num, kReplyOnly);
}

u32 ScpClientCommandMTRNUM::run(u8 session, ScpInfoReporter& reporter)
{
    if (reporter.meterReporter == nullptr)
        return ScpError::InternalError;
    return reporter.meterReporter->reportAddressNum(session, m_num.get());
}

u32 ScpClientCommandMTRNUM::notify(u8 session, ScpInfoReporter& reporter)
{
    return run(session, reporter);
}

ScpClientMeterSwitchCommand::ScpClientMeterSwitchCommand(const char* word) : m_address("address")
{
    setCommandWord(word);
    addElement(m_address, kSentAndRead);
}

u32 ScpClientMeterSwitchCommand::notify(u8, ScpInfoReporter&)
{
    return ScpError::WrongFormat;
}

// The session data is not used here, but the run methods of "mtrstart" and "mtrstop" use it
// without a test of their own once this succeeds.
u32 ScpClientMeterSwitchCommand::findMeter(ScpInfoReporter& reporter, u32& index) const
{
    if (reporter.meterReporter == nullptr || reporter.sessionData == nullptr)
        return ScpError::InternalError;
    index = 0;
    const u32 found = reporter.meterReporter->getIndexFromAddress(index, m_address.get());
    // Whatever the reason for a failed lookup, the caller sees UnknownAddress. A result that does
    // not count as failed is passed on unchanged.
    return klib_failed(found) ? ScpError::UnknownAddress : found;
}

// commandWord is static, so it can be called before the base is constructed. The base adds
// m_address first, which puts the interval second.
ScpClientCommandMTRSTART::ScpClientCommandMTRSTART()
    : ScpClientMeterSwitchCommand(commandWord()), m_interval("interval")
{
    addElement(m_interval, kSentAndRead);
}

u32 ScpClientCommandMTRSTART::set(const KString& address, u32 interval)
{
    m_address.set(address);
    return m_interval.set(static_cast<int>(interval));
}

u32 ScpClientCommandMTRSTART::run(u8, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 found = findMeter(reporter, index);
    if (klib_failed(found))
        return found;
    // The interval echoed in the reply is not what the session keeps.
    return reporter.sessionData->setMeterStart(index, 0);
}

ScpClientCommandMTRSTOP::ScpClientCommandMTRSTOP() : ScpClientMeterSwitchCommand(commandWord()) {}

u32 ScpClientCommandMTRSTOP::set(const KString& address)
{
    return m_address.set(address);
}

u32 ScpClientCommandMTRSTOP::run(u8, ScpInfoReporter& reporter)
{
    u32 index = 0;
    const u32 found = findMeter(reporter, index);
    if (klib_failed(found))
        return found;
    // As with "mtrstart", the session changes when the reply is run, not when the request is set
    // up.
    return reporter.sessionData->setMeterStop(index);
}

} // namespace SCP
