#pragma once
// A parameter memory as its owner uses it: the core (MMS::Base) behind the owner's locks, as
// MMS::LockedField describes them.
#include "MMS/mms_Base.h"
#include "MMS/mms_LockedField.h"

namespace MMS {

extern template class LockedField<Base>;

class Field : public LockedField<Base> {
public:
    MMS_DECLARE_ALLOCATOR

    Field(IEventFlagTrigger* trigger, IMutex* mutex, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists);
    ~Field() override;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    [[nodiscard]] virtual u32 recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode);
};

} // namespace MMS
