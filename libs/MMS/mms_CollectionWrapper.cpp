/*
 * Forwards a plugin's reads, writes and node queries to one Collection, filling in the longer
 * argument lists that collection expects. Value calls run through onElement, which checks the
 * context, has getOffsetPlugin locate the chosen array element and hands the resulting
 * ElementPlace to a lambda making the real call. Name, size and attribute queries need no element
 * place, so they build a T_FAST_ADDRESS straight from the caller's arrays. Successful writes also
 * merge their status into the context's result, which reads leave alone. The constructor's two
 * pointers are the sole state the methods share.
 */
#include "MMS/mms_CollectionWrapper.h"

#include <cstring>

#include "MMS/mms_Collection.h"
#include "MMS/mms_StringConverter.h"

namespace MMS {

// Both pointers are stored unchecked. A null collection is tolerated at this point: the methods
// test for it themselves and answer MMS_ERR_STATE once their earlier argument checks pass.
CollectionWrapper::CollectionWrapper(Collection* collection, StringMemoryFactory* pool)
    : m_collection(collection), m_pool(pool)
{
}

// Deletes neither pointer, so the collection and the pool must be released by whoever created
// them, and must outlive the wrapper's use.
CollectionWrapper::~CollectionWrapper() {}

namespace {

// The element of the wrapped collection that a plugin's call concerns.
struct ElementPlace {
    // The four fields are filled together by getOffsetPlugin and are meaningful only after it
    // succeeds; the defaults merely give the out-parameters a defined start.
    u8* data = nullptr;
    u8* originBytes = nullptr;
    u32 dirtyBase = 0;
    u32 serialBase = 0;
};

} // namespace

// Level 0 of a relative address is the wrapped collection's element, already applied. No plugin
// slots are passed on: writes made by a plugin do not run plugins again.
template <typename Call>
static u32 onElement(Collection* collection, u32 element, const MMS_PLUGIN_STRUCT* context, Call call)
{
    // The context is tested before the collection, so a call lacking both reports
    // MMS_ERR_ARGUMENT.
    if (context == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (collection == nullptr) {
        return MMS_ERR_STATE;
    }
    ElementPlace place;
    const u32 status = collection->getOffsetPlugin(&place.data, &place.originBytes, &place.dirtyBase, &place.serialBase,
                                                   element, context);
    // The lambda runs only when the element was located, so it may use place and the collection
    // without further checks. A non-failing status from the lookup is dropped in favour of the
    // lambda's own status.
    return klib_failed(status) ? status : call(place);
}

u32 CollectionWrapper::setPrm(const KVariant& value, u32 element, const u32* addr, const u32* ch, u32 n,
                              MMS_PLUGIN_STRUCT* context)
{
    return onElement(m_collection, element, context, [&](const ElementPlace& place) {
        // The address only points at the caller's addr and ch arrays, with one count n for the
        // pair, so those arrays must stay valid until the call returns.
        const T_FAST_ADDRESS address{addr, ch, n};
        const u32 status = m_collection->setPrm(nullptr, nullptr, value, &address, 0, context->origin, 0,
                                                context->checker, place.data, context->holder, place.dirtyBase,
                                                place.originBytes, nullptr, context->notifier, place.serialBase);
        // Status bits are OR-ed in, so a later write that changes nothing cannot erase an earlier
        // change: result 0x100 followed by status 0 stays 0x100. A failure is returned but not
        // merged, since mixing an error code into the flags would garble them.
        if (!klib_failed(status)) {
            context->result |= status;
        }
        return status;
    });
}

u32 CollectionWrapper::setPrmArray(const KVariantArray& values, u32 element, const u32* addr, const u32* chFrom,
                                   const u32* chTo, u32 n, u8 repeat, MMS_PLUGIN_STRUCT* context)
{
    return onElement(m_collection, element, context, [&](const ElementPlace& place) {
        // The range is split in two: its start chFrom travels inside the address, while its end
        // chTo goes as a separate argument.
        const T_FAST_ADDRESS address{addr, chFrom, n};
        // The cursor is local and starts at 0 for each call, so a caller can neither resume from
        // an earlier position nor learn where this call stopped.
        u32 cursor = 0;
        const u32 status =
            m_collection->setPrmArray(nullptr, &cursor, nullptr, values, &address, chTo, 0, context->origin, repeat, 0,
                                      context->checker, place.data, context->holder, place.dirtyBase, place.originBytes,
                                      nullptr, context->notifier, place.serialBase);
        if (!klib_failed(status)) {
            context->result |= status;
        }
        return status;
    });
}

u32 CollectionWrapper::getPrm(KVariant* value, u32 element, const u32* addr, const u32* ch, u32 n,
                              MMS_PLUGIN_STRUCT* context)
{
    return onElement(m_collection, element, context, [&](const ElementPlace& place) {
        const T_FAST_ADDRESS address{addr, ch, n};
        // Reading uses the element's data and dirty position but not its serialBase, and
        // context->result stays as it was.
        return m_collection->getPrm(value, nullptr, &address, 0, 0, place.data, nullptr, place.dirtyBase,
                                    place.originBytes);
    });
}

u32 CollectionWrapper::getPrmArray(KVariantArray* values, u32 element, const u32* addr, const u32* chFrom,
                                   const u32* chTo, u32 n, MMS_PLUGIN_STRUCT* context)
{
    return onElement(m_collection, element, context, [&](const ElementPlace& place) {
        const T_FAST_ADDRESS address{addr, chFrom, n};
        // As in setPrmArray, the collection needs a cursor to advance through the values, and its
        // final position is discarded here.
        u32 cursor = 0;
        return m_collection->getPrmArray(&cursor, values, nullptr, &address, chTo, 0, 0, place.data, nullptr,
                                         place.dirtyBase, place.originBytes);
    });
}

// Works on the address text alone, so it takes neither a context nor an element. The count is
// reset to 0 before converting, so a failure that writes no count leaves 0 rather than a stale
// value. Unlike in onElement, the collection is tested first.
u32 CollectionWrapper::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* text, u32 len)
{
    if (m_collection == nullptr) {
        return MMS_ERR_STATE;
    }
    if (n == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *n = 0;
    return m_collection->cnvStrToFastAddr(addr, n, capacity, text, len);
}

u32 CollectionWrapper::cnvFastToStrAddr(char* text, u32 size, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context)
{
    if (context == nullptr || text == nullptr || size == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_collection == nullptr) {
        return MMS_ERR_STATE;
    }
    // Clearing the whole buffer gives the append below an empty, terminated string to start from,
    // and it makes the depth 0 case return an empty string with status 0.
    std::memset(text, 0, size);
    if (n == 0) {
        // The collection's own name; the root's top collection has none of its own here.
        return context->depth == 0 ? 0 : StringConverter::appendStringAddress(text, size, m_collection->name(), 0);
    }
    // Names do not depend on a channel, so the address carries a null channel array.
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_collection->cnvFastToStrAddr(text, size, &address, 0, 0);
}

u32 CollectionWrapper::getNodeName(char* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context)
{
    // The context is required but not otherwise read; out is passed on untested.
    if (context == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_collection == nullptr) {
        return MMS_ERR_STATE;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_collection->getNodeName(out, &address, 0);
}

u32 CollectionWrapper::getNodeArraySize(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT* context)
{
    if (context == nullptr || out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_collection == nullptr) {
        return MMS_ERR_STATE;
    }
    // An empty address means the wrapped collection itself, which has no level to look up, so its
    // own array size is returned directly. This branch writes through out, hence the null test
    // above.
    if (n == 0) {
        *out = m_collection->arraySize();
        return 0;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_collection->getNodeArraySize(out, &address, 0);
}

namespace {

// Attribute reads below the wrapped collection: addresses are relative to it (level 0).
template <typename Query>
u32 askAttribute(const Collection* collection, const u32* addr, u32 n, Query query)
{
    // This parameter serves just for the null test; the lambdas reach the collection through
    // m_collection, which is the same pointer.
    if (collection == nullptr) {
        return MMS_ERR_STATE;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    // The address is a local, so query must not keep the pointer after it returns.
    return query(&address);
}

} // namespace

// The context is unnamed and unread here and in the attribute queries that follow, so null is
// accepted for it. The pool is passed along for this value and the nominal one, but not for
// minimum, maximum or step.
u32 CollectionWrapper::getPrmDef(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmDef(out, a, 0, m_pool); });
}

u32 CollectionWrapper::getPrmNominal(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmNominal(out, a, 0, m_pool); });
}

u32 CollectionWrapper::getPrmMin(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmMin(out, a, 0); });
}

u32 CollectionWrapper::getPrmMax(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmMax(out, a, 0); });
}

u32 CollectionWrapper::getPrmStep(KVariant* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmStep(out, a, 0); });
}

// Scaling and kind come back as plain u32 values, not as a KVariant.
u32 CollectionWrapper::getPrmScaling(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmScaling(out, a, 0); });
}

u32 CollectionWrapper::getPrmKind(u32* out, const u32* addr, u32 n, const MMS_PLUGIN_STRUCT*)
{
    return askAttribute(m_collection, addr, n,
                        [&](const T_FAST_ADDRESS* a) { return m_collection->getPrmKind(out, a, 0); });
}

} // namespace MMS
