/*
 * Keeps one export image in a heap buffer, with the root name and address it was stored under.
 * store asks the field for the size, gets a buffer from reserve, exports into it and records name
 * and address with keep; recall hands the image to a field's import, with a filter's mask if there
 * is one. setValue and getValue work on the image alone, after relative has turned a full address
 * into the levels below the stored one. reserve may go through uncache, which wipes name and
 * address too, so store and take call keep after it.
 */
#include "MMSFunc/mmsfunc_FieldCache.h"

#include <cstring>

#include "KLIB/klib_cfg.h"
#include "MMS/mms_Allocator.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_Wrappers.h"
#include "KLIB/klib_status.h"

namespace MMSFUNC {

namespace {

// The two option bytes differ in bit 0x10 alone, which recall adds when withPlugins is set.
const u8 kImportOptions = 0x03;
const u8 kImportWithPlugins = 0x13;

} // namespace

FieldCache::FieldCache() : m_rootName{}, m_image(nullptr), m_size(0) {}

FieldCache::FieldCache(const FieldCache& other) : FieldCache()
{
    *this = other;
}

FieldCache& FieldCache::operator=(const FieldCache& other)
{
    // Self-assignment has to leave here, because uncache would free the image before it could be
    // copied.
    if (this == &other) {
        return *this;
    }
    uncache();
    std::memcpy(m_rootName, other.m_rootName, sizeof(m_rootName));
    m_address = other.m_address;
    if (other.isCached() && reserve(other.m_size)) {
        std::memcpy(m_image, other.m_image, m_size);
    }
    return *this;
}

FieldCache::~FieldCache()
{
    uncache();
}

u32 FieldCache::uncache()
{
    MMS::mmsFree(m_image);
    m_image = nullptr;
    m_size = 0;
    std::memset(m_rootName, 0, sizeof(m_rootName));
    m_address.clear();
    return MMS::MMS_OK;
}

// The bytes of a new buffer are uninitialised, so the caller has to fill them or uncache. A
// present buffer of another size is dropped before the allocation, so false means that the cache
// is now empty.
bool FieldCache::reserve(u32 size)
{
    if (m_image != nullptr && m_size == size) {
        return true;
    }
    uncache();
    m_image = static_cast<u8*>(MMS::mmsMalloc(size));
    if (m_image == nullptr) {
        return false;
    }
    m_size = size;
    return true;
}

void FieldCache::keep(const char* root, const MMSAddress& address)
{
    // Zeroing first removes the tail of a longer earlier name. A null root leaves the name empty,
    // which setValue and getValue turn back into a null root.
    std::memset(m_rootName, 0, sizeof(m_rootName));
    if (root != nullptr) {
        // Cut to the name size on purpose: a root is named by at most that many characters.
        (void)MMS::mmsStrncpy(m_rootName, root, MMS::mmsStrnlen(root, MMS::MMS_NAME_SIZE - 1));
    }
    m_address = address;
}

u32 FieldCache::storeFromField(MMS::IField* field, const char* root)
{
    return store(field, root, nullptr, true, false);
}

u32 FieldCache::storeFromField(MMS::IField* field, const char* root, const MMSAddress& address, bool wholeArray)
{
    // An empty address is an error here rather than a request for the whole root, for which the
    // form without an address exists.
    return address.isEmpty() ? failedStore() : store(field, root, &address, wholeArray, false);
}

u32 FieldCache::makeDefaultField(MMS::IField* field, const char* root, const MMSAddress& address, bool wholeArray)
{
    return address.isEmpty() ? failedStore() : store(field, root, &address, wholeArray, true);
}

// A store that fails keeps nothing: an older image must not pass for the one asked for.
u32 FieldCache::failedStore()
{
    uncache();
    return KLIB_E_FAIL;
}

// An address selects the Fast calls, with its child numbers and channels; a null one selects the
// whole-root calls, where wholeArray has no effect.
u32 FieldCache::store(MMS::IField* field, const char* root, const MMSAddress* address, bool wholeArray, bool defaults)
{
    if (field == nullptr) {
        return failedStore();
    }
    const u8 whole = wholeArray ? 1 : 0;
    u32 size = 0;
    const u32 sized = address != nullptr
                          ? field->getExportDataSizeFast(&size, root, address->childNumbers(), address->depth(), whole)
                          : field->getExportDataSize(&size, root, nullptr, 0, 1);
    if (klib_failed(sized) || size == 0 || !reserve(size)) {
        return failedStore();
    }
    u32 written = 0;
    const u32 exported =
        address != nullptr
            ? field->exportDataFast(m_image, &written, size, root, address->childNumbers(), address->channels(),
                                    address->depth(), whole, 1, 0, 0, 1, nullptr)
            : field->exportData(m_image, &written, size, root, nullptr, 0, nullptr, 0, 1, 1, 0, 0, 1, nullptr);
    if (!defaults && klib_failed(exported)) {
        return failedStore();
    }
    keep(root, address != nullptr ? *address : MMSAddress());
    if (defaults) {
        // Runs after keep, because setValue resolves each address against m_address and
        // m_rootName.
        writeDefaults(m_address);
    }
    return MMS::MMS_OK;
}

// Walks the stored subtree; every parameter element whose default can be read gets it inside the
// image.
void FieldCache::writeDefaults(const MMSAddress& node)
{
    const u32 children = node.getChildNodeNum();
    if (children == 0) {
        KVariant value;
        if (node.getDefault(value) == MMS::MMS_OK) {
            (void)setValue(node, value); // a default the image cannot take keeps the exported value
        }
        return;
    }
    for (u32 n = 0; n < children; ++n) {
        MMSAddress child = node.getChildAddress(n);
        if (child.isEmpty()) {
            continue;
        }
        const u32 level = child.depth() - 1;
        // The bound is inclusive: an array of 4 has getChMax 3 and is walked for channels 0 to 3,
        // a single element has 0 and is walked once. The child carries the channels of its
        // parents, so nested arrays are covered in every combination.
        for (u32 channel = 0; channel <= child.getChMax(level); ++channel) {
            (void)child.setCh(level, channel); // within 0..getChMax(level): cannot fail
            writeDefaults(child);
        }
    }
}

u32 FieldCache::recallToField(MMS::IField* field, const char* root, const AbstractFilter* filter, u8 context,
                              bool withPlugins)
{
    return recall(field, root, nullptr, filter, context, withPlugins);
}

u32 FieldCache::recallToField(MMS::IField* field, const char* root, const MMSAddress& address,
                              const AbstractFilter* filter, u8 context, bool withPlugins)
{
    return address.isEmpty() ? KLIB_E_FAIL : recall(field, root, &address, filter, context, withPlugins);
}

// Root and address come from the caller; the name and address kept with the image are not
// consulted. A null filter and one without a mask both lead to a null mask of size 0.
u32 FieldCache::recall(MMS::IField* field, const char* root, const MMSAddress* address, const AbstractFilter* filter,
                       u8 context, bool withPlugins)
{
    if (field == nullptr || !isCached()) {
        return KLIB_E_FAIL;
    }
    const void* mask = filter != nullptr ? filter->filter() : nullptr;
    const u32 maskSize = filter != nullptr ? filter->filterSize() : 0;
    const u8 options = withPlugins ? kImportWithPlugins : kImportOptions;
    const u32 imported = address != nullptr ? field->importDataFast(m_image, m_size, mask, maskSize, root,
                                                                    address->childNumbers(), address->channels(),
                                                                    address->depth(), context, 1, options, 0, nullptr)
                                            : field->importData(m_image, m_size, mask, maskSize, root, nullptr, 0,
                                                                nullptr, 0, context, 1, options, 0, nullptr);
    return klib_failed(imported) ? KLIB_E_FAIL : MMS::MMS_OK;
}

u32 FieldCache::importData(MMS::IField* field, const char* root, const void* image, u32 size)
{
    return take(field, root, MMSAddress(), image, size);
}

u32 FieldCache::importData(MMS::IField* field, const char* root, const MMSAddress& address, const void* image, u32 size)
{
    return take(field, root, address, image, size);
}

u32 FieldCache::take(MMS::IField* field, const char* root, const MMSAddress& address, const void* image, u32 size)
{
    if (field == nullptr) {
        return KLIB_E_FAIL;
    }
    // Having no image to take counts as success without effect: what the cache held before stays.
    if (image == nullptr || size == 0) {
        return MMS::MMS_OK;
    }
    if (!reserve(size)) {
        return KLIB_E_FAIL;
    }
    std::memcpy(m_image, image, size);
    if ((root != nullptr && root[0] != '\0') || !address.isEmpty()) {
        klib_cfg_dbgbrk("MMSFunc/mmsfunc_FieldCache", __LINE__);
    }
    keep(root, address);
    return MMS::MMS_OK;
}

// With an address of depth 2 stored, a request of depth 4 gives from 2 and depth 2, so the
// accessor starts at the third child number and channel; with no address stored, from is 0. An
// address at or above the stored level is refused. The skipped leading levels are not compared, so
// the caller must pass an address inside the stored subtree.
bool FieldCache::relative(const MMSAddress& address, u32* from, u32* depth) const
{
    *from = m_address.isEmpty() ? 0 : m_address.depth();
    if (!isCached() || address.depth() <= *from) {
        return false;
    }
    *depth = address.depth() - *from;
    return true;
}

u32 FieldCache::setValue(const MMSAddress& address, const KVariant& value)
{
    u32 from = 0;
    u32 depth = 0;
    if (!relative(address, &from, &depth)) {
        return KLIB_E_FAIL;
    }
    const char* root = m_rootName[0] != '\0' ? m_rootName : nullptr;
    const u32 status = MMS::DataAccessor::setPrmFast(value, m_image, m_size, root, address.childNumbers() + from,
                                                     address.channels() + from, depth, MMS::SETTYPE_VALUE);
    return klib_failed(status) ? KLIB_E_FAIL : MMS::MMS_OK;
}

// A failure shows in status, which may be null; the value then comes back invalidated or just as
// KVariant constructs it.
KVariant FieldCache::getValue(const MMSAddress& address, u32* status) const
{
    KVariant value;
    u32 from = 0;
    u32 depth = 0;
    u32 result = KLIB_E_FAIL;
    if (relative(address, &from, &depth)) {
        const char* root = m_rootName[0] != '\0' ? m_rootName : nullptr;
        const u32 read = MMS::DataAccessor::getPrmFast(&value, m_image, m_size, root, address.childNumbers() + from,
                                                       address.channels() + from, depth);
        if (klib_failed(read)) {
            value.invalid();
        } else {
            result = MMS::MMS_OK;
        }
    }
    if (status != nullptr) {
        *status = result;
    }
    return value;
}

} // namespace MMSFUNC
