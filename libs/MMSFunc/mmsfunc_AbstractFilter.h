#pragma once
// Parameter filters: an image of a memory's first root in the export format whose data block is
// a mask; a marked value is kept when an image is imported through the filter. NullFilter is the
// filter that does nothing.
#include "MMSFunc/mmsfunc_FieldCollection.h"
#include "MMSFunc/mmsfunc_MMSAddress.h"

namespace MMSFUNC {

class AbstractFilter {
public:
    AbstractFilter();
    AbstractFilter(const AbstractFilter& other);
    AbstractFilter& operator=(const AbstractFilter& other);
    virtual ~AbstractFilter();

    // Results 0 or KLIB_E_FAIL.
    // A mask from the first root of the collection's memory, every value marked or none.
    [[nodiscard]] virtual u32 initialize(FieldCollection* collection, u32 fieldNumber, bool allSet);
    [[nodiscard]] virtual u32 setAll();
    [[nodiscard]] virtual u32 clearAll();
    // Marks or unmarks the values at the address, every element of its open levels.
    [[nodiscard]] virtual u32 set(const MMSAddress& address);
    [[nodiscard]] virtual u32 clear(const MMSAddress& address);
    // Marks what the other filter marks.
    [[nodiscard]] virtual u32 merge(const AbstractFilter& other);
    [[nodiscard]] virtual u32 copy(const AbstractFilter& other);
    // The first bytes of the mask from outside; the rest of the mask is cleared.
    [[nodiscard]] virtual u32 import(const void* bytes, u32 length);
    virtual const u8* filter() const;
    virtual u32 filterSize() const;
    [[nodiscard]] virtual u32 refresh();

private:
    u32 mark(const MMSAddress& address, bool set);
    void release();

    u8* m_mask;
    u32 m_size;
};

class NullFilter : public AbstractFilter {
public:
    static NullFilter& getInstance();

    [[nodiscard]] u32 initialize(FieldCollection* collection, u32 fieldNumber, bool allSet) override;
    [[nodiscard]] u32 setAll() override;
    [[nodiscard]] u32 clearAll() override;
    [[nodiscard]] u32 set(const MMSAddress& address) override;
    [[nodiscard]] u32 clear(const MMSAddress& address) override;
    [[nodiscard]] u32 merge(const AbstractFilter& other) override;
    [[nodiscard]] u32 copy(const AbstractFilter& other) override;
    [[nodiscard]] u32 import(const void* bytes, u32 length) override;
    const u8* filter() const override;
    u32 filterSize() const override;
    [[nodiscard]] u32 refresh() override;
};

} // namespace MMSFUNC
