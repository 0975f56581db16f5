#pragma once
// Which announced hosts are racks of ours: a known model name and our maker; and the unit id
// carried as "K" followed by hexadecimal digits.
#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>

namespace Hlvd {
// The name is one of the nine model names (exact case).
bool isTargetModel(const char* name);
} // namespace Hlvd

extern const char* const kMyCompany;
extern const char* const kUnitIdHeader;

class ModelResolver : public QObject {
    Q_OBJECT
public:
    static bool isTargetModel(const QString& name);
    static bool isTargetManufacturer(const QString& name);
    // 0 with the low 16 bits of the number, or KLIB_E_FAIL with id unchanged.
    [[nodiscard]] static s32 getUnitIdFromUnitIdStr(const QString& text, u16& id);
};
