/*
 * Binds a plugin to a collection wrapper and turns the plugin's table of text addresses into index
 * paths. On attaching, the wrapper is stored first and the table is then resolved through it; if
 * that fails, the wrapper is forgotten again. A derived class supplies the table and the
 * behaviour, since the defaults here only return MMS_ERR_MISSING.
 */
#include "MMS/mms_CollectionWrapper.h"
#include "MMS/mms_Plugin.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {
const u32 kAddressTextLimit = 120;
}

BasedPlugin::BasedPlugin() : m_wrapper(nullptr) {}

BasedPlugin::~BasedPlugin() {}

// A plugin derived from this class provides the behaviour.
u32 BasedPlugin::execute(const KVariant&, const KVariant*, u32, const u32*, const u32*, u32, ILinkReason&,
                         MMS_PLUGIN_STRUCT*)
{
    return MMS_ERR_MISSING;
}

u32 BasedPlugin::getAddrTable(PLUGIN_ADDR_INFO**, u32*)
{
    return MMS_ERR_MISSING;
}

u32 BasedPlugin::attached(CollectionWrapper* wrapper)
{
    if (wrapper == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // One wrapper at a time: detached must come before a second attach.
    if (m_wrapper != nullptr) {
        return MMS_ERR_STATE;
    }
    m_wrapper = wrapper;
    const u32 status = cnvStringToFastAddr();
    if (klib_failed(status)) {
        (void)detached(); // only forgets the wrapper: always MMS_OK
    }
    return status;
}

u32 BasedPlugin::cnvStringToFastAddr()
{
    PLUGIN_ADDR_INFO* table = nullptr;
    u32 count = 0;
    // A plugin that keeps the default getAddrTable ends here, so it cannot be attached.
    if (klib_failed(getAddrTable(&table, &count)) || table == nullptr || count == 0 || m_wrapper == nullptr) {
        return MMS_ERR_MEMORY;
    }
    bool anyResolved = false;
    u32 status = 0;
    for (u32 i = 0; i < count; ++i) {
        PLUGIN_ADDR_INFO& entry = table[i];
        entry.depth = 0;
        const u32 length = mmsStrnlen(entry.text, kAddressTextLimit);
        status = m_wrapper->cnvStrToFastAddr(entry.index, &entry.depth, MMS_ADDRESS_LEVELS, entry.text, length);
        entry.resolved = !klib_failed(status);
        anyResolved = anyResolved || entry.resolved;
    }
    if (!anyResolved) {
        return MMS_ERR_MEMORY;
    }
    // One resolved entry is enough to succeed. If the first of two resolves and the last does not,
    // the result is 0, not the last failure.
    return table[count - 1].resolved ? status : 0;
}

u32 BasedPlugin::detached()
{
    m_wrapper = nullptr;
    return 0;
}

CollectionWrapper* BasedPlugin::getCollWrapper()
{
    return m_wrapper;
}

} // namespace MMS
