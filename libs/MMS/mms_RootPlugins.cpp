// Plugins of a root: attached and removed while the root is linked, found while linked or ready.
#include "MMS/mms_Root.h"

namespace MMS {

// Attaching needs the linked state; a ready root is refused here, although getPluginFast accepts
// it. A null addr is valid with n 0, the empty address.
u32 Root::appendPluginFast(ILinkPlugin* plugin, const u32* addr, u32 n)
{
    if (m_state != STATE_LINKED || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr && n != 0) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    const u32 status = m_top->appendPlugin(plugin, &address, 0, m_pluginSlots, &m_strings);
    // The count rises only for a plugin that was attached. importDataFast skips its plugin pass
    // while the count is 0, so the two must stay in step.
    if (!klib_failed(status)) {
        ++m_pluginCount;
    }
    return status;
}

u32 Root::appendPlugin(ILinkPlugin* plugin, const char* text, u32 len)
{
    return viaText(linked(), text, len,
                   [&](const AddressHolder& holder) { return appendPluginFast(plugin, holder.index, holder.depth); });
}

u32 Root::removePluginFast(const u32* addr, u32 n)
{
    if (m_state != STATE_LINKED || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr && n != 0) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    ILinkPlugin* attached = nullptr;
    // Asked before the removal, because afterwards it could no longer be told whether a plugin was
    // attached at this address.
    u32 status = m_top->getPlugin(&attached, &address, 0, m_pluginSlots);
    if (klib_failed(status)) {
        return status;
    }
    status = m_top->removePlugin(&address, 0, m_pluginSlots);
    // An address without a plugin leaves the count alone, and the test against 0 keeps the
    // unsigned count from wrapping to 4294967295.
    if (attached != nullptr && m_pluginCount > 0) {
        --m_pluginCount;
    }
    return status;
}

u32 Root::removePlugin(const char* text, u32 len)
{
    return viaText(linked(), text, len,
                   [&](const AddressHolder& holder) { return removePluginFast(holder.index, holder.depth); });
}

u32 Root::getPluginFast(ILinkPlugin** plugin, const u32* addr, u32 n) const
{
    if ((m_state != STATE_LINKED && m_state != STATE_READY) || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    if (addr == nullptr && n != 0) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->getPlugin(plugin, &address, 0, m_pluginSlots);
}

u32 Root::getPlugin(ILinkPlugin** plugin, const char* text, u32 len) const
{
    // Admits the same two states as the numeric form, so a lookup works both before and after the
    // root becomes ready.
    return viaText(linked() || ready(), text, len,
                   [&](const AddressHolder& holder) { return getPluginFast(plugin, holder.index, holder.depth); });
}

} // namespace MMS
