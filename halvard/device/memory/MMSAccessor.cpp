/*
 * Ties one memory field to one root name and subscriber, and supplies these and the include-own
 * setting where the field's calls ask for them. Parameters can be reached by path text or by a
 * fast address, through parallel methods. Without a field, reads, writes, imports and exports
 * fail, while update returns 0. update draws changed addresses from the field one at a time and
 * passes them to the sink from setMemNotifier, which therefore has to be set before the first
 * scan.
 */
#include "device/memory/MMSAccessor.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr u8 kWholeArray = 1;
constexpr u8 kClear = 1;
constexpr u8 kLittleEndian = 1;
constexpr u32 kNoSubscriber = 0;

// A status with its top bit set, such as 0x80000001, becomes negative, which is what callers
// testing for less than 0 rely on.
inline s32 pass(u32 status)
{
    return static_cast<s32>(status);
}
} // namespace

MMSAccessor::MMSAccessor(QObject* parent) : QObject(parent) {}

// A null root is stored as an empty name.
MMSAccessor::MMSAccessor(QObject* parent, MMS::IField* field, const char* root, u32 subscriber)
    : QObject(parent), m_subscriber(subscriber), m_root(root ? root : ""), m_field(field)
{
}

u8 MMSAccessor::includeOwn(u32 context) const
{
    // Only the low byte of the context is the key, so 0x101 shares the entry of 1. A context that
    // was never set counts as 1.
    const auto found = m_includeOwn.find(static_cast<u8>(context & 0xFF));
    return found == m_includeOwn.end() ? 1 : found->second;
}

s32 MMSAccessor::setSlfTskOn(u32 context, u8 on)
{
    // Uses the same low-byte key as includeOwn; a later call replaces the earlier setting.
    m_includeOwn[static_cast<u8>(context & 0xFF)] = on;
    return 0;
}

s32 MMSAccessor::setMemNotifier(IMMSNotifier* notifier)
{
    m_notifier = notifier;
    return 0;
}

s32 MMSAccessor::setPrm(const KVariant& value, const char* path, u32 pathLength, const u32* indices, u32 count,
                        u8 contextByte, u32 context)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // The include-own setting is looked up for the context that writes, not for this accessor's
    // subscriber.
    return pass(m_field->setPrm(value, root(), path, pathLength, indices, count, contextByte, includeOwn(context), 0,
                                context, nullptr));
}

s32 MMSAccessor::setPrmFast(const KVariant& value, const u32* fast, const u32* indices, u32 count, u8 contextByte,
                            u32 context)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    return pass(m_field->setPrmFast(value, root(), fast, indices, count, contextByte, includeOwn(context), 0, context,
                                    nullptr));
}

s32 MMSAccessor::getPrm(KVariant* out, u8* contextByte, const char* path, u32 pathLength, const u32* indices, u32 count)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // The 0 stands where getPrmFast passes kClear, so a read by text does not ask for the change
    // mark to be cleared.
    return pass(m_field->getPrm(out, contextByte, root(), path, pathLength, indices, count, 0, m_subscriber));
}

s32 MMSAccessor::getPrmFast(KVariant* out, u8* contextByte, const u32* fast, const u32* indices, u32 count)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // Unlike getPrm, this read asks for the subscriber's change mark to be cleared, so a later
    // scan need not report the value just read.
    return pass(m_field->getPrmFast(out, contextByte, root(), fast, indices, count, kClear, m_subscriber));
}

s32 MMSAccessor::attribute(TextAttribute read, KVariant* out, const char* path, u32 pathLength)
{
    // The member pointer picks the field method, so the minimum, maximum, default and nominal
    // readers share one null check.
    return m_field ? pass((m_field->*read)(out, root(), path, pathLength)) : KLIB_E_FAIL_S32;
}

s32 MMSAccessor::attributeFast(FastAttribute read, KVariant* out, const u32* fast, u32 count)
{
    return m_field ? pass((m_field->*read)(out, root(), fast, count)) : KLIB_E_FAIL_S32;
}

s32 MMSAccessor::getPrmMin(KVariant* out, const char* path, u32 pathLength)
{
    return attribute(&MMS::IField::getPrmMin, out, path, pathLength);
}

s32 MMSAccessor::getPrmMax(KVariant* out, const char* path, u32 pathLength)
{
    return attribute(&MMS::IField::getPrmMax, out, path, pathLength);
}

s32 MMSAccessor::getPrmDef(KVariant* out, const char* path, u32 pathLength)
{
    return attribute(&MMS::IField::getPrmDef, out, path, pathLength);
}

s32 MMSAccessor::getPrmNominal(KVariant* out, const char* path, u32 pathLength)
{
    return attribute(&MMS::IField::getPrmNominal, out, path, pathLength);
}

s32 MMSAccessor::getPrmMinFast(KVariant* out, const u32* fast, u32 count)
{
    return attributeFast(&MMS::IField::getPrmMinFast, out, fast, count);
}

s32 MMSAccessor::getPrmMaxFast(KVariant* out, const u32* fast, u32 count)
{
    return attributeFast(&MMS::IField::getPrmMaxFast, out, fast, count);
}

s32 MMSAccessor::getPrmDefFast(KVariant* out, const u32* fast, u32 count)
{
    return attributeFast(&MMS::IField::getPrmDefFast, out, fast, count);
}

s32 MMSAccessor::getPrmNominalFast(KVariant* out, const u32* fast, u32 count)
{
    return attributeFast(&MMS::IField::getPrmNominalFast, out, fast, count);
}

s32 MMSAccessor::cnvStrToFastAddr(u32* fast, u32* count, u32 capacity, const char* rootName, const char* path,
                                  u32 pathLength)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // The root name comes from the caller here, not from root().
    return pass(m_field->cnvStrToFastAddr(fast, count, capacity, rootName, path, pathLength));
}

s32 MMSAccessor::getDescName(char* out)
{
    return m_field ? pass(m_field->getDescName(out, root())) : KLIB_E_FAIL_S32;
}

s32 MMSAccessor::getDescVersion(char* out)
{
    return m_field ? pass(m_field->getDescVersion(out, root())) : KLIB_E_FAIL_S32;
}

s32 MMSAccessor::getExportDataSize(u32* size)
{
    // Asks with the same null path and whole-array choice as exportData, so the size describes the
    // image written there.
    return m_field ? pass(m_field->getExportDataSize(size, root(), nullptr, 0, kWholeArray)) : KLIB_E_FAIL_S32;
}

s32 MMSAccessor::exportData(void* buffer, u32* size, u32 capacity)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // Subscriber 0 is never subscribed, so clearing marks on its behalf clears nothing.
    return pass(m_field->exportData(buffer, size, capacity, root(), nullptr, 0, nullptr, 0, kWholeArray, kClear,
                                    kLittleEndian, kNoSubscriber, kClear, nullptr));
}

s32 MMSAccessor::importData(const void* image, u32 size, u8 contextByte)
{
    // The import runs under the accessor's own subscriber number; importDataAs lets the caller
    // name another context.
    return importDataAs(image, size, contextByte, m_subscriber);
}

s32 MMSAccessor::importDataAs(const void* image, u32 size, u8 contextByte, u32 context)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // A missing image is still handed to the field, as null and 0, and the field's status decides
    // the result. Taking this branch first also keeps a null pointer out of the copy below.
    if (!image || size == 0)
        return pass(m_field->importData(nullptr, 0, nullptr, 0, root(), nullptr, 0, nullptr, 0, contextByte,
                                        includeOwn(context), 0, context, nullptr));
    // The memory converts an image of the other byte order in place; the caller's bytes stay.
    std::vector<u8> copy;
    // If the copy cannot be allocated, the import ends before the field has been touched.
    try {
        copy.assign(static_cast<const u8*>(image), static_cast<const u8*>(image) + size);
    } catch (const std::bad_alloc&) {
        return KLIB_E_FAIL_S32;
    }
    return pass(m_field->importData(copy.data(), size, nullptr, 0, root(), nullptr, 0, nullptr, 0, contextByte,
                                    includeOwn(context), 0, context, nullptr));
}

s32 MMSAccessor::checkDirty(u8* out, const char* path, u32 pathLength, const u32* indices, u32 count, u32 subscriber)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // Asking also clears the mark for the given subscriber, so a second call without a new change
    // in between should find nothing. For the accessor's own subscriber these are the marks that
    // update uses.
    return pass(m_field->isChanged(out, root(), path, pathLength, indices, count, kClear, subscriber));
}

s32 MMSAccessor::notifyChanged(const char* rootName, const char* path, const u32* indices, u32 count, u32 subscriber)
{
    // Without a sink the change is refused with a code, which update ignores.
    if (!m_notifier)
        return KLIB_E_FAIL_S32;
    return m_notifier->mmsNotifyChanged(rootName, path, indices, count, subscriber);
}

s32 MMSAccessor::update()
{
    if (!m_field)
        return 0;
    u32 depth = 0;
    // A field that cannot give its depth is not scanned, and this still counts as success.
    if (klib_failed(m_field->getDepth(&depth, nullptr)))
        return 0;

    // These three form the search position. Empty at first, they start the search at the
    // beginning; afterwards they hold the last address found, and the next search continues from
    // it.
    char previous[kScanPathRoom] = {};
    u32 previousIndices[kScanIndexRoom] = {};
    u32 previousCount = 0;
    for (;;) {
        // Fresh zeroed buffers in each round keep the tail of a longer earlier path or index list
        // out of a shorter one.
        char found[kScanPathRoom] = {};
        u32 foundIndices[kScanIndexRoom] = {};
        u32 foundCount = 0;
        const u32 status = m_field->getChangedPrmAddr(found, kScanPathRoom, foundIndices, &foundCount, kScanIndexRoom,
                                                      root(), previous, static_cast<u32>(std::strlen(previous)),
                                                      previousIndices, previousCount, kClear, m_subscriber, 0);
        // A failing status is the normal end of the scan, reached when no further change is found,
        // so it is not passed on.
        if (klib_failed(status))
            break;
        // The mark is cleared either way: a change nobody can be told of is not reported twice.
        (void)notifyChanged(root(), found, foundIndices, foundCount, m_subscriber);
        // Moves the position forward even if the notification failed. Both buffers have
        // kScanPathRoom bytes, so the whole array is copied, terminator included.
        std::memcpy(previous, found, sizeof previous);
        std::memcpy(previousIndices, foundIndices, sizeof previousIndices);
        previousCount = foundCount;
    }
    return 0;
}
