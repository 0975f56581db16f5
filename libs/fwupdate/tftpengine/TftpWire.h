#pragma once
// The TFTP packets (RFC 1350) as both update servers read and write them, parsed with the KLIB
// byte reader. What the two servers do differently on the wire is a WireForm; the rest is one.
#include "KLIB/ktypes.h"

#include <string>
#include <vector>

namespace TftpEngine {

enum Opcode : u16 { kReadRequest = 1, kWriteRequest = 2, kData = 3, kAck = 4, kError = 5 };

const u32 kBlockSize = 512;
const u32 kDataHeaderSize = 4;

enum class Mode : u8 { Other, Netascii, Octet, Mail };

// How a server reads requests and names.
struct RequestRules {
    // A request must start with a 0 byte and terminate both its texts inside the datagram
    // (otherwise it is malformed); names and modes longer than the limits are cut (the module
    // server). Without strict terminators a missing one ends the text at the datagram's end (the
    // Kovar server).
    bool strictTerminators = true;
    u32 nameLimit = 256;
    u32 modeLimit = 32;
    // Modes: compared case-sensitively over the received text's length with "netascii" and
    // "octet" (a prefix names them too), or without regard to case and whole with "netascii",
    // "octet" and "mail".
    bool caseInsensitiveModes = false;
    // Name confinement beyond the common rules (not empty, relative, no ".." component, no
    // backslash): control bytes, and the wildcards "*" and "?".
    bool refuseControlBytes = true;
    bool refuseWildcards = false;
};

RequestRules moduleRequestRules();
RequestRules kovarRequestRules();

enum class RequestStatus : u8 {
    Ok,
    ModeCut,   // the mode text was longer than the limit (module server)
    Malformed, // not a request at all (module server: no answer)
    EmptyName,
    UnknownMode,
};

struct Request {
    u16 opcode = 0;   // 1 read, 2 write; others carry no name
    std::string name; // bytes as received (cut to the limit with strict terminators)
    std::string modeText;
    Mode mode = Mode::Other;
    bool nameCut = false; // the name was longer than the limit and has been cut
};

// Reads one datagram as a request. Opcodes other than 1 and 2 give Ok with only the opcode set.
[[nodiscard]] RequestStatus parseRequest(const u8* datagram, u32 length, const RequestRules& rules, Request& out);

// Whether a requested name stays inside the served folder under the rules.
bool isConfinedName(const std::string& name, const RequestRules& rules);

// An ACK's block: the module server takes exactly 4 bytes 0x00 0x04 and a block; the Kovar server
// any datagram of opcode 4 with at least the block (further bytes ignored).
[[nodiscard]] bool parseAck(const u8* datagram, u32 length, bool exact, u16& block);

// What the servers send, in their own forms.
struct WireForm {
    bool ackHasTrailingZero = false;   // Kovar: 5-byte ACK
    bool errorHasEmptyMessage = false; // Kovar: code, then an empty message and one more zero
};

WireForm moduleWireForm();
WireForm kovarWireForm();

std::vector<u8> dataPacket(u16 block, const u8* data, u32 length);
std::vector<u8> ackPacket(u16 block, const WireForm& form);
std::vector<u8> errorPacket(u16 code, const WireForm& form);
// The module server's time-out ERROR: code 0 and the message "timeout!" (13 bytes).
std::vector<u8> timeoutErrorPacket();

} // namespace TftpEngine
