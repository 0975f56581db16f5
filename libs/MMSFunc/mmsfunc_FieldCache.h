#pragma once
// A snapshot of a root, or of the subtree at an address, as one export image: taken from a
// memory, written back (optionally through a filter), filled from outside, and read or changed
// value by value inside the image.
#include "KLIB/kvariant.h"
#include "MMS/mms_IField.h"
#include "MMSFunc/mmsfunc_AbstractFilter.h"
#include "MMSFunc/mmsfunc_MMSAddress.h"

namespace MMSFUNC {

class FieldCache {
public:
    FieldCache();
    FieldCache(const FieldCache& other);
    FieldCache& operator=(const FieldCache& other);
    virtual ~FieldCache();

    // Results 0 or KLIB_E_FAIL.
    u32 uncache(); // always MMS_OK
    [[nodiscard]] u32 storeFromField(MMS::IField* field, const char* root);
    [[nodiscard]] u32 storeFromField(MMS::IField* field, const char* root, const MMSAddress& address, bool wholeArray);
    // As storeFromField at an address, every parameter then holding its default.
    [[nodiscard]] u32 makeDefaultField(MMS::IField* field, const char* root, const MMSAddress& address,
                                       bool wholeArray);
    [[nodiscard]] u32 recallToField(MMS::IField* field, const char* root, const AbstractFilter* filter, u8 context,
                                    bool withPlugins);
    [[nodiscard]] u32 recallToField(MMS::IField* field, const char* root, const MMSAddress& address,
                                    const AbstractFilter* filter, u8 context, bool withPlugins);
    [[nodiscard]] u32 importData(MMS::IField* field, const char* root, const void* image, u32 size);
    [[nodiscard]] u32 importData(MMS::IField* field, const char* root, const MMSAddress& address, const void* image,
                                 u32 size);
    [[nodiscard]] u32 setValue(const MMSAddress& address, const KVariant& value);
    KVariant getValue(const MMSAddress& address, u32* status) const;

    const u8* exportData() const { return m_image; }
    u32 exportDataSize() const { return m_size; }
    bool isCached() const { return m_image != nullptr && m_size != 0; }
    const char* rootName() const { return m_rootName; }
    const MMSAddress& address() const { return m_address; }

private:
    u32 store(MMS::IField* field, const char* root, const MMSAddress* address, bool wholeArray, bool defaults);
    u32 failedStore();
    u32 recall(MMS::IField* field, const char* root, const MMSAddress* address, const AbstractFilter* filter,
               u8 context, bool withPlugins);
    u32 take(MMS::IField* field, const char* root, const MMSAddress& address, const void* image, u32 size);
    // An image buffer of size bytes: the present one when it has that size.
    bool reserve(u32 size);
    void keep(const char* root, const MMSAddress& address);
    // The address below the stored one, as a level count and the stored address's offset.
    bool relative(const MMSAddress& address, u32* from, u32* depth) const;
    void writeDefaults(const MMSAddress& node);

    char m_rootName[MMS::MMS_NAME_SIZE];
    MMSAddress m_address;
    u8* m_image;
    u32 m_size;
};

} // namespace MMSFUNC
