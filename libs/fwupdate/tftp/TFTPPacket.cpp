#include "fwupdate/tftp/TFTPPacket.h"

#include <cstring>

namespace TFTP {
namespace {
const u8 OPCODE_ACK = 4;
const u8 OPCODE_DATA = 3;
const u8 OPCODE_ERROR = 5;

// Finds the zero that ends a text starting at offset; false when the datagram ends first.
bool findTerminator(const u8* datagram, u32 length, u32 offset, u32* end)
{
    if (offset > length)
        return false;
    const void* zero = std::memchr(datagram + offset, 0, length - offset);
    if (zero == nullptr)
        return false;
    *end = static_cast<u32>(static_cast<const u8*>(zero) - datagram);
    return true;
}

// The mode text is compared over its own length, so a prefix such as "oct" still names octet.
FILEMODE modeFromText(const char* text, u32 length)
{
    if (length == 0)
        return FILEMODE_OTHER;
    if (std::strncmp(text, "netascii", length) == 0)
        return FILEMODE_NETASCII;
    if (std::strncmp(text, "octet", length) == 0)
        return FILEMODE_OCTET;
    return FILEMODE_OTHER;
}
} // namespace

s32 parseRequest(const u8* datagram, u32 length, Request* out)
{
    if (datagram == nullptr || out == nullptr || length < 2 || datagram[0] != 0)
        return REQUEST_E_MALFORMED;
    out->kind = OPE_OTHER;
    out->mode = FILEMODE_OTHER;
    out->name[0] = '\0';
    const u8 opcode = datagram[1];
    if (opcode != OPE_READ && opcode != OPE_WRITE)
        return REQUEST_OK;

    u32 nameEnd = 0;
    u32 modeEnd = 0;
    if (!findTerminator(datagram, length, 2, &nameEnd) || !findTerminator(datagram, length, nameEnd + 1, &modeEnd))
        return REQUEST_E_MALFORMED;

    u32 nameLength = nameEnd - 2;
    if (nameLength > REQUEST_NAME_LIMIT)
        nameLength = REQUEST_NAME_LIMIT;
    std::memcpy(out->name, datagram + 2, nameLength);
    out->name[nameLength] = '\0';

    char mode[REQUEST_MODE_LIMIT + 1];
    u32 modeLength = modeEnd - (nameEnd + 1);
    const bool modeCut = modeLength > REQUEST_MODE_LIMIT;
    if (modeCut)
        modeLength = REQUEST_MODE_LIMIT;
    std::memcpy(mode, datagram + nameEnd + 1, modeLength);
    mode[modeLength] = '\0';

    out->kind = static_cast<OPE>(opcode);
    out->mode = modeFromText(mode, modeLength);
    return modeCut ? REQUEST_MODE_CUT : REQUEST_OK;
}

bool isServableName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/')
        return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        const u8 byte = static_cast<u8>(*p);
        if (byte == '/' || byte == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (byte == '\0')
                return true;
            component = p + 1;
        } else if (byte == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
}

bool parseAck(const u8* datagram, u32 length, u16* block)
{
    if (datagram == nullptr || length != 4 || datagram[0] != 0 || datagram[1] != OPCODE_ACK)
        return false;
    if (block != nullptr)
        *block = static_cast<u16>((datagram[2] << 8) | datagram[3]);
    return true;
}

void writeDataHeader(u8* packet, u16 block)
{
    packet[0] = 0;
    packet[1] = OPCODE_DATA;
    packet[2] = static_cast<u8>(block >> 8);
    packet[3] = static_cast<u8>(block);
}

u32 buildErrorPacket(ERR error, u8* packet)
{
    u8 code = 0;
    switch (error) {
    case ERR_FILE_NOT_FOUND:
        code = 1;
        break;
    case ERR_FILE_ACCESS:
        code = 2;
        break;
    case ERR_DISK_FULL:
        code = 3;
        break;
    case ERR_UNKNOWN_COMMAND:
        code = 4;
        break;
    case ERR_FILE_ALREADY_EXIST:
        code = 6;
        break;
    case ERR_TIMEOUT: {
        static const u8 timeout[ERROR_PACKET_MAX] = {0, OPCODE_ERROR, 0, 0, 't', 'i', 'm', 'e', 'o', 'u', 't', '!', 0};
        std::memcpy(packet, timeout, sizeof timeout);
        return sizeof timeout;
    }
    default:
        return 0;
    }
    packet[0] = 0;
    packet[1] = OPCODE_ERROR;
    packet[2] = 0;
    packet[3] = code;
    return 4;
}
} // namespace TFTP
