#pragma once
// The option data of every "#MMS FIELD" block a rack writes into a project: a one-root memory
// "DataInfo" (Version, ModelType, UnitID, ModelName, MMSField) filled and read by path and
// exported as an image into the block's option area.
#include "KLIB/kvariant.h"
#include "KLIB/ktypes.h"

#include <cstddef>

namespace MMS {
class IField;
}

class HMBDFMMSOptionData {
public:
    HMBDFMMSOptionData();
    virtual ~HMBDFMMSOptionData();
    HMBDFMMSOptionData(const HMBDFMMSOptionData&) = delete;
    HMBDFMMSOptionData& operator=(const HMBDFMMSOptionData&) = delete;

    // KLIB_E_FAIL when a field exists or none can be made; else the parser's result (the field is
    // kept even when the parse fails).
    [[nodiscard]] s32 constructMMSField();
    [[nodiscard]] s32 importData(const void* bytes, unsigned length);
    [[nodiscard]] s32 exportData(void* buffer, unsigned size, unsigned& used);
    [[nodiscard]] s32 getExportDataSize(unsigned& size);
    [[nodiscard]] s32 setValue(const char* path, const KVariant& value);
    [[nodiscard]] s32 getValue(const char* path, KVariant& value);

    // The definition text of the root, and its length with the terminating NUL.
    static const char* definitionText();
    static size_t definitionLength();

private:
    MMS::IField* m_field = nullptr;
};
