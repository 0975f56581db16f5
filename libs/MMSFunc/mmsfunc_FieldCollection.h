#pragma once
// A numbered set of parameter memories, supplied by a subclass; addresses and filters take their
// memory from it by number.
#include <vector>

#include "MMS/mms_IField.h"

namespace MMSFUNC {

class FieldCollection {
public:
    virtual ~FieldCollection() {}

    // The memory of that number, or null when there is none.
    virtual MMS::IField* getField(u32 number) = 0;
    virtual u32 getFieldCount() = 0;
    [[nodiscard]] virtual u32 addField(MMS::IField* field) = 0;
    [[nodiscard]] virtual u32 removeField(u32 number) = 0;

protected:
    // Memories known process-wide; empty until a subclass fills it.
    static std::vector<MMS::IField*> m_FieldTable;
};

} // namespace MMSFUNC
