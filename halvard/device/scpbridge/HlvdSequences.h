#pragma once
// The two connect sequences of a rack connection. Negotiation: the same 13 items for every
// model (device status, ten device-information items, keep-alive 10000 ms). Association: one
// "get" per cell of the family's association rows, item numbers running through the rows in
// order.
#include "device/scpbridge/ScpBridgeRows.h"

#include "scp/client/IScpClient.h"

#include <vector>

namespace Hlvd {

class AssoSeq : public SCP::IScpConnectSequence {
public:
    AssoSeq();
    ~AssoSeq() override;

    u32 getCommandNum() const override;
    [[nodiscard]] u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override;

    // Appends one range; KLIB_E_FAIL when it cannot be stored.
    [[nodiscard]] s32 addOffsetInfo(u32 first, u32 count);
    virtual const ScpAssoRow* getCommAddrInfo(u32 index) const;
    virtual u32 getCommAddrNum() const;

protected:
    // Appends one range per association row, each starting where the previous ended; count
    // gives the number of cells of a row. For the family constructors.
    [[nodiscard]] s32 addRows(u32 (*count)(const ScpAssoRow& row));

private:
    std::vector<OffsetInfo> m_offsets;
};

class NegoSeq : public SCP::IScpConnectSequence {
public:
    NegoSeq();
    ~NegoSeq() override;

    u32 getCommandNum() const override;
    [[nodiscard]] u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override;
};

} // namespace Hlvd
