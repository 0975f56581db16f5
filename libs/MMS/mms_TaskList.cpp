#include "MMS/mms_TaskList.h"

namespace MMS {

T_TASK_ITEM* getTaskItem(const T_TASK_LIST* list)
{
    if (list == nullptr || list->origin == nullptr || list->cursor == 0) {
        return nullptr;
    }
    // The cursor carries a signed offset: an item may lie below the origin.
    T_TASK_ITEM* item = reinterpret_cast<T_TASK_ITEM*>(list->origin + static_cast<s64>(list->cursor));
    list->cursor = static_cast<u64>(item->next);
    return item;
}

} // namespace MMS
