#pragma once
// Makes the transferer for a protocol name the rack offers, and the rack update sequences.
#include "fwupdate/mfu/ITransferProtocol.h"
#include "fwupdate/mfu/MfuInterfaces.h"

class TransfererFactory {
public:
    // Names compared whole, case-sensitively.
    static const u32 kNameMax = 32;

    // A new TransferXModem for "xmodem-sum", "xmodem-crc" or "xmodem-1k"; null for any other
    // name (or one longer than 32 characters) and when allocation fails. The caller owns it.
    static ITransferProtocol* createTransferer(const char* name);
    // A new rack update sequence; null when allocation fails. The caller owns it.
    static IMfuSequence* createMfuSequence();
};
