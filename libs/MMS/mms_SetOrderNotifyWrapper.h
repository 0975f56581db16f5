#pragma once
// Forwards the serial number of every changed element to an attached ordered-notification
// setter, which queues it for a reader in first-come order.
#include "KLIB/ktypes.h"

namespace OrderedNotify {
class ISetOrderedNotify;
}

namespace MMS {

class SetOrderNotifyWrapper {
public:
    SetOrderNotifyWrapper();
    virtual ~SetOrderNotifyWrapper(); // releases the attached setter
    SetOrderNotifyWrapper(const SetOrderNotifyWrapper&) = delete;
    SetOrderNotifyWrapper& operator=(const SetOrderNotifyWrapper&) = delete;

    // MMS_ERR_GENERIC for a null setter or when one is attached already.
    [[nodiscard]] u32 attach(void* setter);
    // The setter's notify(index) result, or 0 without a setter.
    [[nodiscard]] u32 set(u32 index);
    bool isAttached() const { return m_setter != nullptr; }

private:
    OrderedNotify::ISetOrderedNotify* m_setter;
};

} // namespace MMS
