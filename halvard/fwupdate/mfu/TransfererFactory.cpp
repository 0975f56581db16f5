/*
 * Turns a protocol name into a new XMODEM transferer through a fixed table, and makes the update
 * sequence behind its interface.
 */
#include "fwupdate/mfu/TransfererFactory.h"

#include "fwupdate/mfu/HlvdMfuSequence.h"
#include "fwupdate/mfu/TransferXModem.h"

#include <cstring>
#include <new>

namespace {

struct NamedOption {
    const char* name;
    TransferXModem::XMODEMOPT option;
};

const NamedOption kProtocols[] = {
    {"xmodem-sum", TransferXModem::XMODEMOPT_SUM},
    {"xmodem-crc", TransferXModem::XMODEMOPT_CRC},
    {"xmodem-1k", TransferXModem::XMODEMOPT_1K},
};

} // namespace

ITransferProtocol* TransfererFactory::createTransferer(const char* name)
{
    // Reads at most 33 bytes, so a name without a terminator is refused before strcmp could run
    // past it; 32 characters still pass.
    if (name == nullptr || strnlen(name, kNameMax + 1) > kNameMax) {
        return nullptr;
    }
    for (const NamedOption& protocol : kProtocols) {
        if (std::strcmp(name, protocol.name) == 0) {
            return new (std::nothrow) TransferXModem(protocol.option);
        }
    }
    return nullptr;
}

IMfuSequence* TransfererFactory::createMfuSequence()
{
    return new (std::nothrow) HlvdMfuSequence();
}
