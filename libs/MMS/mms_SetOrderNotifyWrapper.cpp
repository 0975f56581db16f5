/*
 * Holds at most one setter and passes indexes on to it until destruction.
 */
#include "MMS/mms_SetOrderNotifyWrapper.h"

#include "MMS/mms_Types.h"
#include "SharedInterfaces/IOrderedNotify.h"

namespace MMS {

SetOrderNotifyWrapper::SetOrderNotifyWrapper() : m_setter(nullptr) {}

SetOrderNotifyWrapper::~SetOrderNotifyWrapper()
{
    if (m_setter != nullptr) {
        m_setter->release();
        m_setter = nullptr;
    }
}

u32 SetOrderNotifyWrapper::attach(void* setter)
{
    if (setter == nullptr || m_setter != nullptr) {
        return MMS_ERR_GENERIC;
    }
    // The cast is unchecked, so the pointer must have been an ISetOrderedNotify. No reference is
    // added here, yet the destructor releases one.
    m_setter = static_cast<OrderedNotify::ISetOrderedNotify*>(setter);
    return 0;
}

u32 SetOrderNotifyWrapper::set(u32 index)
{
    return m_setter != nullptr ? m_setter->notify(index) : 0;
}

} // namespace MMS
