// Import of an export image into a root, also from an image whose definition differs, and the
// plugin pass over what an import changed.
#include <cstring>

#include "MMS/mms_Root.h"

namespace MMS {

// Sends the current value of each element marked in the local flags through the plugins. The
// result is the OR of the flags of the writes that succeeded; a failed write neither stops the
// pass nor shows in the result.
u32 Root::runPluginPassOverLocal(u32 subscribeMode, u8 origin, u8 markWriter, u32 subscribeId,
                                 const ISetChecker* checker)
{
    u8* local = m_subscribers.getDummyMemory();
    if (local == nullptr) {
        return 0;
    }
    DirtyFlagHolder holder(&m_subscribers, subscribeMode, markWriter, subscribeId);
    u32 result = 0;
    // Each changed element is found once and cleared, so the walk ends.
    for (;;) {
        AddressHolder found{};
        u32 channels[MMS_ADDRESS_LEVELS] = {};
        u32 depth = 0;
        // The search begins at the top again in each round, so progress depends on the previous
        // find having been cleared.
        const T_FAST_ADDRESS start{nullptr, nullptr, 0};
        const u32 status =
            m_top->getChangedPrmAddr(found.index, channels, &depth, MMS_ADDRESS_LEVELS, &start, 0, 1, local, 0);
        // Ends on an error as well as on a status without MMS_FOUND, which means no marked element
        // is left.
        if (klib_failed(status) || (status & MMS_FOUND) == 0) {
            break;
        }
        const T_FAST_ADDRESS address{found.index, channels, depth};
        KVariant value;
        // An element whose value can't be read is skipped. Its mark is already gone, so it does
        // not come up again.
        if (klib_failed(m_top->getPrm(&value, nullptr, &address, 0, 0, m_valueArea, nullptr, 0, m_originArea))) {
            continue;
        }
        const u32 pass = writeThroughPlugins(value, &address, nullptr, origin, 0, checker, &holder);
        // Error codes are kept out of the OR, since their bits would mix with the flags: 1 and 4
        // combine to 5.
        if (!klib_failed(pass)) {
            result |= pass;
        }
    }
    return result;
}

// Runs in a fixed order: locate tags and data, convert their byte order, check the filter, import,
// then let the plugins see the changes. The conversion works inside the given image, which is why
// image is not const and may come back altered.
u32 Root::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const u32* addr, const u32* ch, u32 n,
                         u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    // Reset before the first check, so a refused import does not leave the answer of an earlier
    // one standing.
    m_importChanged = false;
    if ((n != 0 && (addr == nullptr || ch == nullptr)) || image == nullptr || len == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    u8 sameSchema = 0;
    u8* tags = nullptr;
    u32 tagBytes = 0;
    u8* data = nullptr;
    u32 dataBytes = 0;
    u8 mode = 0;
    u32 status =
        m_tagInfo.readImportData(&sameSchema, &tags, &tagBytes, &data, &dataBytes, &mode, static_cast<u8*>(image), len);
    if (klib_failed(status)) {
        return status;
    }
    // Needs the positions and the mode found by readImportData, and has to finish before
    // importData reads any tag or value.
    status = CollectionTagInfo::endianCnvOfImportData(tags, tagBytes, data, dataBytes, mode);
    if (klib_failed(status)) {
        return MMS_ERR_ARGUMENT; // tags or data runs that do not fit: a damaged image
    }
    const u8* filterData = nullptr;
    u32 filterBytes = 0;
    if (filter != nullptr) {
        status = m_tagInfo.readImportFilterData(&filterData, &filterBytes, static_cast<const u8*>(filter), filterLen);
        if (klib_failed(status)) {
            return status;
        }
        // A filter must match the value area in size, or be empty. With 4096 value bytes, 4096 is
        // accepted, 100 is refused and 0 counts as no filter.
        if (filterBytes != 0 && filterBytes != m_valueSize) {
            return MMS_ERR_ARGUMENT;
        }
        // The pointer may be set although the filter holds no bytes; null tells importData to work
        // without one.
        if (filterBytes == 0) {
            filterData = nullptr;
        }
    }
    DirtyFlagHolder holder(&m_subscribers, (options & IMPORT_SKIP_MODE2_SUBSCRIBERS) != 0 ? 2u : 0u, markWriter,
                           subscribeId);
    holder.changeLocalFlagMode(1);
    // Clears marks left by earlier work before importData sets new ones, so the plugin pass finds
    // only what this import changed.
    clearLocalDirty();
    const T_FAST_ADDRESS address{addr, ch, n};
    u32 changed = 0;
    u32 result =
        m_top->importData(sameSchema, &address, 0, origin, tags, tagBytes, data, dataBytes, checker, m_valueArea,
                          filterData, &holder, 0, 0, m_originArea, m_tagInfo.getTagInfoPointer(), &changed);
    // Taken from the change count and not from result, so it can be true although the import
    // returns an error.
    m_importChanged = changed != 0;
    // What an import took before it met damage is kept, so the plugins see it as well.
    if (changed != 0 && (options & IMPORT_RUN_PLUGINS) != 0 && m_pluginCount > 0) {
        // This is the mode of the import's own holder with the low bit added: 0 becomes 1 and 2
        // becomes 3.
        const u32 pluginMode = (options & IMPORT_SKIP_MODE2_SUBSCRIBERS) != 0 ? 3u : 1u;
        const u32 pass = runPluginPassOverLocal(pluginMode, origin, markWriter, subscribeId, checker);
        // A failed import keeps its exact error code; flags from the plugin pass are merged only
        // into a success.
        if (!klib_failed(result)) {
            result |= pass;
        }
    }
    return result;
}

u32 Root::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* text, u32 textLen,
                     const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                     const ISetChecker* checker)
{
    // Reset here too, because the address conversion can fail before importDataFast is reached.
    m_importChanged = false;
    return viaText(ready(), text, textLen, n, [&](const AddressHolder& holder) {
        return importDataFast(image, len, filter, filterLen, holder.index, ch, holder.depth, origin, markWriter,
                              options, subscribeId, checker);
    });
}

// Costs len extra bytes while the import runs. The remaining argument checks are left to
// importDataFast, and the copy is freed whether it succeeds or fails.
u32 Root::importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen, const u32* addr,
                                        const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                        const ISetChecker* checker)
{
    m_importChanged = false;
    if (image == nullptr || len == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The caller's image stays untouched: a foreign-order image is converted in the copy.
    u8* copy = static_cast<u8*>(mmsMalloc(len));
    if (copy == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memcpy(copy, image, len);
    const u32 status =
        importDataFast(copy, len, filter, filterLen, addr, ch, n, origin, markWriter, options, subscribeId, checker);
    mmsFree(copy);
    return status;
}

u32 Root::importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen, const char* text,
                                    u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                    u32 subscribeId, const ISetChecker* checker)
{
    m_importChanged = false;
    return viaText(ready(), text, textLen, n, [&](const AddressHolder& holder) {
        return importDataUsingMuchMemoryFast(image, len, filter, filterLen, holder.index, ch, holder.depth, origin,
                                             markWriter, options, subscribeId, checker);
    });
}

// Takes bare collection data, without header or tags. No length comes with it: m_valueSize is
// passed on as its size, so the caller must supply at least that many bytes.
u32 Root::importCopyPrm(const void* data)
{
    if (m_tagInfo.getTagInfoPointer() == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (data == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Every subscriber sees the changes: no writer is left out.
    DirtyFlagHolder holder(&m_subscribers, 0, 1, 0);
    return m_top->importCollectionData(0, 1, static_cast<const u8*>(data), m_valueSize, m_valueArea, nullptr, &holder,
                                       0, m_originArea);
}

} // namespace MMS
