/*
 * Turns received datagrams into requests and ACK block numbers, and builds the DATA, ACK and ERROR
 * packets that go back. Parsing reads the opcode, name and mode in wire order, then applies the
 * limits and mode comparison of the given RequestRules. It does not judge where a name leads, so a
 * caller passes the name to isConfinedName before using it as a path. Outgoing packets share one
 * builder for their four header bytes. Nothing is remembered between calls.
 */
#include "fwupdate/tftpengine/TftpWire.h"

#include "KLIB/kbytes.h"

#include <cctype>
#include <cstring>

namespace TftpEngine {
namespace {

// The texts of a request: up to the next 0, or (leniently) to the end of the datagram.
bool readText(KLIB::ByteReader& reader, bool strict, std::string& out)
{
    const KLIB::ByteReader::Mark start = reader.mark();
    size_t length = 0;
    const char* text = reader.readTerminatedText(reader.remaining(), &length);
    if (text != nullptr) {
        out.assign(text, length);
        return true;
    }
    if (strict)
        return false;
    // Going back to the mark makes the text start at its own first byte again, so "abc" without a
    // zero is taken whole.
    reader.rollback(start);
    const size_t rest = reader.remaining();
    out.assign(reinterpret_cast<const char*>(reader.take(rest)), rest);
    return true;
}

bool sameIgnoringCase(const std::string& text, const char* word)
{
    const size_t length = std::strlen(word);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // Only the received text is lowered, so word must be passed in lower case. The cast keeps
        // bytes above 0x7F from reaching tolower as negative values, which is undefined.
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    }
    return true;
}

Mode modeOf(const std::string& text, const RequestRules& rules)
{
    if (rules.caseInsensitiveModes) {
        if (sameIgnoringCase(text, "netascii"))
            return Mode::Netascii;
        if (sameIgnoringCase(text, "octet"))
            return Mode::Octet;
        if (sameIgnoringCase(text, "mail"))
            return Mode::Mail;
        return Mode::Other;
    }
    // Over the received text's length, so that a prefix such as "oct" still names octet.
    if (text.empty())
        return Mode::Other;
    // Empty text is handled first because a comparison over zero characters would match. Text
    // longer than the word fails: in "octets" the "s" meets the terminating zero of "octet".
    if (std::strncmp(text.c_str(), "netascii", text.size()) == 0)
        return Mode::Netascii;
    if (std::strncmp(text.c_str(), "octet", text.size()) == 0)
        return Mode::Octet;
    return Mode::Other;
}

std::vector<u8> opcodeAndNumber(u16 opcode, u16 number, size_t extra)
{
    // The zero fill counts: extra bytes that the caller does not overwrite go out as trailing
    // zeros.
    std::vector<u8> packet(4 + extra, 0);
    KLIB::ByteWriter writer(packet.data(), packet.size());
    writer.writeU16BE(opcode);
    writer.writeU16BE(number);
    return packet;
}

} // namespace

RequestRules moduleRequestRules()
{
    return RequestRules();
}

RequestRules kovarRequestRules()
{
    RequestRules rules;
    rules.strictTerminators = false;
    // A datagram's length is itself a u32, so with this limit no text is ever cut.
    rules.nameLimit = 0xFFFFFFFFu;
    rules.modeLimit = 0xFFFFFFFFu;
    rules.caseInsensitiveModes = true;
    rules.refuseControlBytes = false;
    rules.refuseWildcards = true;
    return rules;
}

RequestStatus parseRequest(const u8* datagram, u32 length, const RequestRules& rules, Request& out)
{
    out = Request();
    KLIB::ByteReader reader(datagram, length);
    const u16 opcode = reader.readU16BE();
    // An opcode above 0xFF means a non-zero first byte: 01 01 reads as 0x0101 and is refused under
    // strict terminators.
    if (reader.failed() || (rules.strictTerminators && opcode > 0xFF))
        return RequestStatus::Malformed;
    out.opcode = opcode;
    if (out.opcode != kReadRequest && out.opcode != kWriteRequest)
        return RequestStatus::Ok;
    if (!readText(reader, rules.strictTerminators, out.name))
        return RequestStatus::Malformed;
    // With strict terminators an empty name passes here with its status unchanged; isConfinedName
    // is what refuses it.
    if (!rules.strictTerminators && out.name.empty())
        return RequestStatus::EmptyName;
    // A lenient request may end after the name; its mode text then stays empty and ends as
    // UnknownMode under the Kovar rules. A strict one must still supply the mode, so the read is
    // tried and fails.
    if (!reader.atEnd() || rules.strictTerminators) {
        if (!readText(reader, rules.strictTerminators, out.modeText))
            return RequestStatus::Malformed;
    }
    if (out.name.size() > rules.nameLimit) {
        out.name.resize(rules.nameLimit);
        out.nameCut = true;
    }
    const bool modeCut = out.modeText.size() > rules.modeLimit;
    if (modeCut)
        out.modeText.resize(rules.modeLimit);
    out.mode = modeOf(out.modeText, rules);
    if (rules.caseInsensitiveModes && out.mode == Mode::Other)
        return RequestStatus::UnknownMode;
    return modeCut ? RequestStatus::ModeCut : RequestStatus::Ok;
}

bool isConfinedName(const std::string& name, const RequestRules& rules)
{
    if (name.empty() || name[0] == '/')
        return false;
    size_t componentStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        // The extra pass at the end acts as a closing slash, so the last component is checked too:
        // "a/.." is refused at i = 4, where the component starts at 2 and is two dots long. "..."
        // has length 3 and passes.
        const u8 byte = i < name.size() ? static_cast<u8>(name[i]) : '/';
        if (byte == '/') {
            if (i - componentStart == 2 && name[componentStart] == '.' && name[componentStart + 1] == '.')
                return false;
            componentStart = i + 1;
        } else if (byte == '\\' || (rules.refuseControlBytes && (byte < 0x20 || byte == 0x7F)) ||
                   (rules.refuseWildcards && (byte == '*' || byte == '?'))) {
            return false;
        }
    }
    return true;
}

bool parseAck(const u8* datagram, u32 length, bool exact, u16& block)
{
    KLIB::ByteReader reader(datagram, length);
    const u16 opcode = reader.readU16BE();
    // block is written before the checks, so its value counts only when the result is true.
    block = reader.readU16BE();
    if (reader.failed() || opcode != kAck)
        return false;
    return !exact || reader.atEnd();
}

WireForm moduleWireForm()
{
    return WireForm();
}

WireForm kovarWireForm()
{
    WireForm form;
    form.ackHasTrailingZero = true;
    form.errorHasEmptyMessage = true;
    return form;
}

std::vector<u8> dataPacket(u16 block, const u8* data, u32 length)
{
    std::vector<u8> packet = opcodeAndNumber(kData, block, length);
    // An empty block is valid: a file of 1024 bytes ends with a third DATA packet of the header
    // alone. The copy is skipped because data may then be null.
    if (length > 0)
        std::memcpy(packet.data() + kDataHeaderSize, data, length);
    return packet;
}

std::vector<u8> ackPacket(u16 block, const WireForm& form)
{
    return opcodeAndNumber(kAck, block, form.ackHasTrailingZero ? 1 : 0);
}

std::vector<u8> errorPacket(u16 code, const WireForm& form)
{
    return opcodeAndNumber(kError, code, form.errorHasEmptyMessage ? 2 : 0);
}

std::vector<u8> timeoutErrorPacket()
{
    static const char kMessage[] = "timeout!";
    // sizeof includes the terminating zero, so 9 bytes follow the header and the message arrives
    // terminated.
    std::vector<u8> packet = opcodeAndNumber(kError, 0, sizeof kMessage);
    std::memcpy(packet.data() + 4, kMessage, sizeof kMessage);
    return packet;
}

} // namespace TftpEngine
