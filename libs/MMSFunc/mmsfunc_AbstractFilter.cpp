/*
 * Builds and edits a filter mask in a heap buffer that the filter owns. initialize sizes the
 * buffer from the first root's export image, exports into it and then marks or clears the values;
 * until it or a copy has supplied a mask, the marking, merging and importing calls fail.
 * FilterDataModifier does the work on the bytes, and set and clear reach it once for each concrete
 * address. FieldCache::recall and the filter block read the result through filter and filterSize.
 */
#include "MMSFunc/mmsfunc_AbstractFilter.h"

#include <cstring>

#include "MMS/mms_Allocator.h"
#include "MMS/mms_FilterDataModifier.h"
#include "KLIB/klib_status.h"

namespace MMSFUNC {

namespace {

// Folds modifier codes into the two results the header promises: a code that klib_failed does not
// count as a failure becomes MMS_OK, even if it is not 0.
u32 statusOf(u32 modifierStatus)
{
    return klib_failed(modifierStatus) ? KLIB_E_FAIL : MMS::MMS_OK;
}

} // namespace

AbstractFilter::AbstractFilter() : m_mask(nullptr), m_size(0) {}

AbstractFilter::AbstractFilter(const AbstractFilter& other) : AbstractFilter()
{
    (void)copy(other); // out of memory leaves the copy without a mask (filterSize 0)
}

AbstractFilter& AbstractFilter::operator=(const AbstractFilter& other)
{
    if (this != &other) {
        (void)copy(other); // out of memory leaves this filter without a mask (filterSize 0)
    }
    return *this;
}

AbstractFilter::~AbstractFilter()
{
    release();
}

void AbstractFilter::release()
{
    MMS::mmsFree(m_mask);
    m_mask = nullptr;
    m_size = 0;
}

u32 AbstractFilter::initialize(FieldCollection* collection, u32 fieldNumber, bool allSet)
{
    // A mask already present is refused, since overwriting m_mask would leak its buffer.
    if (collection == nullptr || m_mask != nullptr) {
        return KLIB_E_FAIL;
    }
    MMS::IField* field = collection->getField(fieldNumber);
    u32 size = 0;
    if (field == nullptr || field->getExportDataSize(&size, nullptr, nullptr, 0, 1) != 0 || size == 0) {
        return KLIB_E_FAIL;
    }
    m_mask = static_cast<u8*>(MMS::mmsMalloc(size));
    if (m_mask == nullptr) {
        return KLIB_E_FAIL;
    }
    u32 written = 0;
    const u32 exported =
        field->exportData(m_mask, &written, size, nullptr, nullptr, 0, nullptr, 0, 1, 1, 0, 0, 1, nullptr);
    // The export must fill the buffer exactly; a short image would leave uninitialised bytes at
    // the end of the mask. release puts the filter back to its state before the call, so
    // initialize can be tried again.
    if (klib_failed(exported) || written != size) {
        release();
        return KLIB_E_FAIL;
    }
    m_size = size;
    return allSet ? setAll() : clearAll();
}

u32 AbstractFilter::setAll()
{
    return m_mask == nullptr ? KLIB_E_FAIL : statusOf(MMS::FilterDataModifier::allSet(m_mask, m_size, nullptr));
}

u32 AbstractFilter::clearAll()
{
    return m_mask == nullptr ? KLIB_E_FAIL : statusOf(MMS::FilterDataModifier::allClear(m_mask, m_size, nullptr));
}

u32 AbstractFilter::mark(const MMSAddress& address, bool set)
{
    if (m_mask == nullptr || address.isEmpty()) {
        return KLIB_E_FAIL;
    }
    u32 result = MMS::MMS_OK;
    // A level open over 4 elements gives 4 modifier calls. A failure does not stop the loop, so
    // KLIB_E_FAIL can come back with the other elements already changed.
    for (const MMSAddress& concrete : address.expand()) {
        const u32 status = set ? MMS::FilterDataModifier::setFast(m_mask, m_size, concrete.childNumbers(),
                                                                  concrete.channels(), concrete.depth(), nullptr)
                               : MMS::FilterDataModifier::clearFast(m_mask, m_size, concrete.childNumbers(),
                                                                    concrete.channels(), concrete.depth(), nullptr);
        if (klib_failed(status)) {
            result = KLIB_E_FAIL;
        }
    }
    return result;
}

u32 AbstractFilter::set(const MMSAddress& address)
{
    return mark(address, true);
}

u32 AbstractFilter::clear(const MMSAddress& address)
{
    return mark(address, false);
}

u32 AbstractFilter::merge(const AbstractFilter& other)
{
    if (m_mask == nullptr || other.filter() == nullptr) {
        return KLIB_E_FAIL;
    }
    // Anything but a clean merge of the one root is a failure here.
    return MMS::FilterDataModifier::orFilters(m_mask, m_size, other.filter(), other.filterSize()) == 0 ? MMS::MMS_OK
                                                                                                       : KLIB_E_FAIL;
}

u32 AbstractFilter::copy(const AbstractFilter& other)
{
    const u8* bytes = other.filter();
    const u32 size = other.filterSize();
    // Equal pointers mean one and the same mask or two filters without one, so there is nothing to
    // copy.
    if (bytes == m_mask) {
        return MMS::MMS_OK;
    }
    if (bytes == nullptr || size == 0) {
        release();
        return MMS::MMS_OK;
    }
    // A buffer of the same size is reused. Otherwise the old mask goes before the new one is
    // allocated, so running out of memory leaves no mask rather than the old one.
    if (size != m_size) {
        release();
        m_mask = static_cast<u8*>(MMS::mmsMalloc(size));
        if (m_mask == nullptr) {
            return KLIB_E_FAIL;
        }
        m_size = size;
    }
    std::memcpy(m_mask, bytes, size);
    return MMS::MMS_OK;
}

u32 AbstractFilter::import(const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0 || m_mask == nullptr) {
        return KLIB_E_FAIL;
    }
    // With a 100-byte mask, 60 bytes given are copied and the last 40 zeroed, while of 120 given
    // only the first 100 are taken.
    const u32 taken = length < m_size ? length : m_size;
    std::memcpy(m_mask, bytes, taken);
    std::memset(m_mask + taken, 0, m_size - taken);
    return MMS::MMS_OK;
}

const u8* AbstractFilter::filter() const
{
    return m_mask;
}

u32 AbstractFilter::filterSize() const
{
    return m_size;
}

u32 AbstractFilter::refresh()
{
    return MMS::MMS_OK;
}

NullFilter& NullFilter::getInstance()
{
    static NullFilter instance;
    return instance;
}

u32 NullFilter::initialize(FieldCollection*, u32, bool)
{
    return MMS::MMS_OK;
}
u32 NullFilter::setAll()
{
    return MMS::MMS_OK;
}
u32 NullFilter::clearAll()
{
    return MMS::MMS_OK;
}
u32 NullFilter::set(const MMSAddress&)
{
    return MMS::MMS_OK;
}
u32 NullFilter::clear(const MMSAddress&)
{
    return MMS::MMS_OK;
}
u32 NullFilter::merge(const AbstractFilter&)
{
    return MMS::MMS_OK;
}
u32 NullFilter::copy(const AbstractFilter&)
{
    return MMS::MMS_OK;
}
u32 NullFilter::import(const void*, u32)
{
    return MMS::MMS_OK;
}
// A null mask with size 0 is also what FieldCache::recall passes on when it gets no filter.
// AbstractFilter::merge fails on such a source, whereas AbstractFilter::copy drops the target's
// mask and succeeds.
const u8* NullFilter::filter() const
{
    return nullptr;
}
u32 NullFilter::filterSize() const
{
    return 0;
}
u32 NullFilter::refresh()
{
    return MMS::MMS_OK;
}

} // namespace MMSFUNC
