#pragma once
// The change wake-up of a parameter memory, supplied by its owner. Called synchronously on the
// writing thread under the memory's locks; the list names the subscribers of the root concerned
// (walk it with MMS::getTaskItem). The result is ignored.
#include "MMS/mms_Types.h"

namespace MMS {

class IEventFlagTrigger {
public:
    [[nodiscard]] virtual u32 wakeup(u8 flag, u32 subscribeId, const T_TASK_LIST* list) = 0;
    virtual ~IEventFlagTrigger() {}
};

} // namespace MMS
