/*
 * Declares a thin virtual interface that holds two borrowed pointers and no other state. Its calls
 * fall into two groups: value reads and writes take an element index plus the plugin's context,
 * while conversions, names, sizes and attributes concern the node itself and take no element.
 * Status codes are returned from each call, and writes additionally collect theirs in the context.
 */
#pragma once
// A plugin's window onto the collection it is attached to: reads, writes and attribute queries
// below that collection. Addresses are relative to the collection (its children at level 0); the
// element offsets come from the write context the plugin received.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_Allocator.h"
#include "MMS/mms_Plugin.h"

namespace MMS {

// Forward declarations suffice because the class stores and takes just pointers to these types.
class Collection;
class StringMemoryFactory;

class CollectionWrapper {
public:
    MMS_DECLARE_ALLOCATOR
    CollectionWrapper(Collection* collection, StringMemoryFactory* pool);
    // Virtual, so that deleting a derived wrapper through a CollectionWrapper pointer runs the
    // right destructor.
    virtual ~CollectionWrapper();

    // The context must not be null, and a successful call modifies its result field.
    [[nodiscard]] virtual u32 setPrm(const KVariant& value, u32 element, const u32* addr, const u32* ch, u32 n,
                                     MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 setPrmArray(const KVariantArray& values, u32 element, const u32* addr, const u32* chFrom,
                                          const u32* chTo, u32 n, u8 repeat, MMS_PLUGIN_STRUCT* context);
    // The context is not const in the signature, yet the call only reads from it.
    [[nodiscard]] virtual u32 getPrm(KVariant* value, u32 element, const u32* addr, const u32* ch, u32 n,
                                     MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmArray(KVariantArray* values, u32 element, const u32* addr, const u32* chFrom,
                                          const u32* chTo, u32 n, MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* text, u32 len);
    [[nodiscard]] virtual u32 cnvFastToStrAddr(char* text, u32 size, const u32* addr, u32 n,
                                               const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getNodeName(char* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getNodeArraySize(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    // From here on the context may be null, unlike for the name and size queries above.
    [[nodiscard]] virtual u32 getPrmDef(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmNominal(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmMin(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmMax(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmStep(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmScaling(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);
    [[nodiscard]] virtual u32 getPrmKind(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context);

private:
    // Not owned; may be null, in which case no call gets as far as the collection.
    Collection* m_collection;
    // Not owned, and used by getPrmDef and getPrmNominal alone.
    StringMemoryFactory* m_pool;
};

} // namespace MMS
