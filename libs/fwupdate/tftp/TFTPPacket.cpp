/*
 * Translates between the transfer engine's packet types and the plain structures and buffers of
 * the TFTP namespace. Incoming datagrams are parsed by the engine and copied into caller memory;
 * outgoing packets are built by the engine as vectors and copied out. No state is kept between
 * calls, and the caller provides every buffer.
 */
#include "fwupdate/tftp/TFTPPacket.h"

#include "fwupdate/tftpengine/TftpWire.h"

#include <cstring>

// The module server's view of the packets: the transfer engine's, under the module server's rules.
namespace TFTP {
namespace {

// There is no size parameter: the caller's buffer must hold the whole packet.
u32 copyPacket(const std::vector<u8>& packet, u8* out)
{
    std::memcpy(out, packet.data(), packet.size());
    return static_cast<u32>(packet.size());
}

FILEMODE fileMode(TftpEngine::Mode mode)
{
    switch (mode) {
    case TftpEngine::Mode::Netascii:
        return FILEMODE_NETASCII;
    case TftpEngine::Mode::Octet:
        return FILEMODE_OCTET;
    default:
        return FILEMODE_OTHER;
    }
}

} // namespace

s32 parseRequest(const u8* datagram, u32 length, Request* out)
{
    if (datagram == nullptr || out == nullptr)
        return REQUEST_E_MALFORMED;
    // The outputs are reset before parsing, so a malformed datagram leaves an empty name and
    // OPE_OTHER rather than values of an earlier request.
    out->kind = OPE_OTHER;
    out->mode = FILEMODE_OTHER;
    out->name[0] = '\0';
    out->nameCut = false;
    TftpEngine::Request request;
    const TftpEngine::RequestStatus status =
        TftpEngine::parseRequest(datagram, length, TftpEngine::moduleRequestRules(), request);
    if (status == TftpEngine::RequestStatus::Malformed)
        return REQUEST_E_MALFORMED;
    // Another opcode is not an error here: the result is REQUEST_OK with kind OPE_OTHER, so
    // callers must look at the kind as well.
    if (request.opcode != OPE_READ && request.opcode != OPE_WRITE)
        return REQUEST_OK;
    // A name with a 0 inside cannot come out of the parser, so the copy is the whole name.
    std::memcpy(out->name, request.name.data(), request.name.size());
    // No length is checked here; the engine's rules have to keep the name shorter than out->name.
    out->name[request.name.size()] = '\0';
    out->nameCut = request.nameCut;
    out->kind = static_cast<OPE>(request.opcode);
    out->mode = fileMode(request.mode);
    // For a cut mode the other fields are filled in just the same.
    return status == TftpEngine::RequestStatus::ModeCut ? REQUEST_MODE_CUT : REQUEST_OK;
}

bool isServableName(const char* name)
{
    return name != nullptr && TftpEngine::isConfinedName(name, TftpEngine::moduleRequestRules());
}

// No separator is inserted, so the folder must bring its own trailing slash. "/srv/" and "a.bin"
// need a pathSize of 11, counting the final 0. On false the path buffer is untouched.
bool servedPath(const char* folder, const char* name, char* path, u32 pathSize)
{
    if (folder == nullptr || path == nullptr || pathSize == 0 || !isServableName(name))
        return false;
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= pathSize)
        return false;
    std::memcpy(path, folder, folderLength);
    std::memcpy(path + folderLength, name, nameLength + 1);
    return true;
}

bool parseAck(const u8* datagram, u32 length, u16* block)
{
    u16 number = 0;
    if (!TftpEngine::parseAck(datagram, length, true, number))
        return false;
    // A null pointer lets a caller test the datagram without taking the number.
    if (block != nullptr)
        *block = number;
    return true;
}

// An empty payload leaves just the TFTP header of four bytes, opcode and block number.
void writeDataHeader(u8* packet, u16 block)
{
    copyPacket(TftpEngine::dataPacket(block, nullptr, 0), packet);
}

// These are the standard TFTP error numbers. 0 tells buildErrorPacket that there is nothing to
// send.
u16 errorCode(ERR error)
{
    switch (error) {
    case ERR_FILE_NOT_FOUND:
        return 1;
    case ERR_FILE_ACCESS:
        return 2;
    case ERR_DISK_FULL:
        return 3;
    case ERR_UNKNOWN_COMMAND:
        return 4;
    case ERR_FILE_ALREADY_EXIST:
        return 6;
    default:
        return 0;
    }
}

u32 buildErrorPacket(ERR error, u8* packet)
{
    // Must precede the lookup: errorCode gives 0 for a timeout, and the packet would be dropped.
    if (error == ERR_TIMEOUT)
        return copyPacket(TftpEngine::timeoutErrorPacket(), packet);
    const u16 code = errorCode(error);
    if (code == 0)
        return 0;
    return copyPacket(TftpEngine::errorPacket(code, TftpEngine::moduleWireForm()), packet);
}
} // namespace TFTP
