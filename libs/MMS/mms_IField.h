#pragma once
// The one interface through which the rest of the system reaches a parameter memory (a field):
// a set of named roots, each a tree of collections and typed parameters. Operations name their
// root (null: the first root) and address nodes by child-number vectors ("Fast" forms) or by
// text addresses, each with a channel vector of one array element per level. Every operation
// returns a u32 status (MMS_OK or a positive flag word on success, an MMS_ERR_ code of
// mms_Types.h on failure, tested with klib_failed) except the first two, and none of them may
// be ignored. The status operations are listed once, in mms_FieldOperations.h.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_FieldOperations.h"
#include "MMS/mms_IEventFlagTrigger.h"
#include "MMS/mms_IMutex.h"
#include "MMS/mms_ISetChecker.h"
#include "MMS/mms_Plugin.h"
#include "MMS/mms_PrmAttrib.h"
#include "MMS/mms_sharedRootInfo.h"

namespace MMS {

class IField {
public:
    virtual IEventFlagTrigger* getEventTrigger() = 0;
    virtual IMutex* getMutex() = 0;

    MMS_FIELD_OPERATIONS(MMS_FIELD_DECLARE_PURE)

    // A root copied into another memory of the same kind (dst), or into another root of this one.
    [[nodiscard]] virtual u32 copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode,
                                      u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId) = 0;

    virtual ~IField() {}
};

} // namespace MMS
