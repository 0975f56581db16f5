#pragma once
// The connect sequences of the update-time control connection: the negotiation every rack
// connection runs (device status, ten device-information items, keep-alive 10000 ms) and an
// association with no reads, as the update needs none of the rack's parameters mirrored.
#include "device/scpbridge/HlvdSequences.h"

class ScpNegoSeq_fwUpdate : public Hlvd::NegoSeq {};

class ScpAssoSeq_fwUpdate : public SCP::IScpConnectSequence {
public:
    u32 getCommandNum() const override { return 0; }
    [[nodiscard]] u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override;
};
