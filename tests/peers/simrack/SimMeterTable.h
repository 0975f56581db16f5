#pragma once
// The rack's meters: one byte per channel for each meter address of its family.
#include "SimRackRows.h"

#include "scp/common/ScpMeter.h"

#include <string>
#include <vector>

namespace simrack {

class SimMeterTable : public SCP::ScpMeter {
public:
    explicit SimMeterTable(Family family);

    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    u32 getMeters(const u8*& bytes, u32& count, u32 index) override;
    u32 getAttrib(SCP::ScpMeterAttrib& out, u32 index) override;

    // The row of an address (any letter case), or -1.
    int find(const std::string& address) const;
    // New values from the first channel on; the others keep theirs.
    bool setLevels(u32 index, const std::vector<u8>& levels);

private:
    const std::vector<MeterRow>& m_rows;
    std::vector<std::vector<u8>> m_levels;
};

} // namespace simrack
