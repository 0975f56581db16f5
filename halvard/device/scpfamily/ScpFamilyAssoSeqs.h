#pragma once
// Association sequences of the rack families: one read per cell of the family's association
// rows. The Tarn channel rows always read 32 channels, whatever the model.
#include "device/scpbridge/HlvdSequences.h"
#include "device/scpfamily/ScpFamilyTables.h"

class ScpFamilyAssoSeq : public Hlvd::AssoSeq {
public:
    explicit ScpFamilyAssoSeq(const ScpFamilyTable& table);
    const ScpAssoRow* getCommAddrInfo(u32 index) const override;
    u32 getCommAddrNum() const override;

private:
    const ScpFamilyTable& m_table;
};

class TarnAssoSeq : public ScpFamilyAssoSeq {
public:
    TarnAssoSeq();
    // Rule 1 gives 32, rule 2 gives 24, any other rule the row's count.
    static u32 cellCount(const ScpAssoRow& row);
};

class StromAssoSeq : public ScpFamilyAssoSeq {
public:
    StromAssoSeq();
};

class KovarAssoSeq : public ScpFamilyAssoSeq {
public:
    KovarAssoSeq();
};
