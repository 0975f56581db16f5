#pragma once
// The notifier of one table: notify(i) puts item i at the tail of the common queue, or moves it
// there when it is queued already.
#include "SharedInterfaces/IOrderedNotify.h"

namespace OrderedNotify {

class SetOrderNotify : public ISetOrderedNotify {
public:
    SetOrderNotify(void* head, u32 count, void* item0, u16 semaphoreId);
    u32 release() override;
    [[nodiscard]] u32 notify(u32 index) override;
    ~SetOrderNotify() override;
    SetOrderNotify(const SetOrderNotify&) = delete;
    SetOrderNotify& operator=(const SetOrderNotify&) = delete;

private:
    void* m_head;
    u32 m_count;
    void* m_item0;
    u16 m_semaphoreId;
};

} // namespace OrderedNotify
