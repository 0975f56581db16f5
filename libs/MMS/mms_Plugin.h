#pragma once
// Plugins: an object attached to one collection of a root. A write that passes through that
// collection calls the plugin first; the plugin may take the write over, change other parameters
// of the same collection through its CollectionWrapper, or let the write go on.
#include "KLIB/kvariant.h"
#include "MMS/mms_Types.h"

namespace MMS {

class CollectionWrapper;
class IDirtyFlagHolder;
class ILinkPlugin;
class ISetChecker;
class SetOrderNotifyWrapper;

// One plugin slot per collection definition of a root, indexed by collection number.
struct ProcessOption {
    ILinkPlugin* plugin;
};

// The write context a collection hands to execute, built afresh for each call. The pointers
// and numbers are those of the element that holds the plugin's collection.
struct MMS_PLUGIN_STRUCT {
    u32 result; // the wrapper ORs the results of its writes into it
    u32 depth;  // level of the plugin's collection (0 at the root collection)
    u8 origin;
    const ISetChecker* checker;
    u8* data;
    IDirtyFlagHolder* holder;
    u32 dirtyBase;
    u8* originBytes;
    ProcessOption* slot;
    SetOrderNotifyWrapper* notifier;
    u32 serialBase;
};

// Why execute was called; carries nothing in this system.
class ILinkReason {
public:
    virtual ~ILinkReason() {}
};

class ILinkPlugin {
public:
    // Negative: the write fails; positive: the plugin has handled it; 0: the write goes on.
    [[nodiscard]] virtual u32 execute(const KVariant& newValue, const KVariant* oldValue, u32 element, const u32* addr,
                                      const u32* ch, u32 n, ILinkReason& reason, MMS_PLUGIN_STRUCT* context) = 0;
    [[nodiscard]] virtual u32 attached(CollectionWrapper* wrapper) = 0;
    [[nodiscard]] virtual u32 detached() = 0;
    virtual CollectionWrapper* getCollWrapper() = 0;
    virtual ~ILinkPlugin() {}
};

// One watched address of a plugin, relative to its collection; resolved on attachment.
struct PLUGIN_ADDR_INFO {
    const char* text; // at most 120 characters
    u32 index[MMS_ADDRESS_LEVELS];
    u32 depth;
    bool resolved;
};

// A ready base: keeps the wrapper and resolves the derived plugin's address table on attachment.
class BasedPlugin : public ILinkPlugin {
public:
    BasedPlugin();
    ~BasedPlugin() override;
    [[nodiscard]] u32 execute(const KVariant& newValue, const KVariant* oldValue, u32 element, const u32* addr,
                              const u32* ch, u32 n, ILinkReason& reason, MMS_PLUGIN_STRUCT* context) override;
    [[nodiscard]] u32 attached(CollectionWrapper* wrapper) override;
    [[nodiscard]] u32 detached() override;
    CollectionWrapper* getCollWrapper() override;
    [[nodiscard]] virtual u32 getAddrTable(PLUGIN_ADDR_INFO** table, u32* count);

protected:
    [[nodiscard]] u32 cnvStringToFastAddr();

private:
    CollectionWrapper* m_wrapper;
};

} // namespace MMS
