#pragma once
// Walks the subscriber records of a T_TASK_LIST handed to IEventFlagTrigger::wakeup.
#include "MMS/mms_Types.h"

namespace MMS {

// The record at the list's cursor, moving the cursor to the next record; null at the end.
T_TASK_ITEM* getTaskItem(const T_TASK_LIST* list);

} // namespace MMS
