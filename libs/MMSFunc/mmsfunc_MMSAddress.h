#pragma once
// One node of one root of a parameter memory, held by its fast address with one channel per
// level, and the memory's attribute and value operations on that node. A channel may be left
// open (any); reads and writes then run over every element of that level, the first open level
// outermost. Operations over several elements fail (KLIB_E_FAIL) when one of them fails; the
// writes made before stay.
#include <vector>

#include "KLIB/kvariant.h"
#include "MMS/mms_IField.h"
#include "MMS/mms_Types.h"
#include "MMSFunc/mmsfunc_FieldCollection.h"

namespace MMSFUNC {

class MMSAddress {
public:
    enum GetOpeType : u32 { OPE_VALUE = 0, OPE_DEFAULT = 1, OPE_MINIMUM = 2, OPE_MAXIMUM = 3 };
    static constexpr u32 ANY_CH = 0xFFFFFFFF;
    static constexpr u32 OK = 0;
    static constexpr u32 FAILED = KLIB_E_FAIL;

    MMSAddress();
    MMSAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const char* text);
    MMSAddress(MMS::IField* field, const char* root, const char* text);
    MMSAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const u32* childNumbers, u32 depth);
    MMSAddress(MMS::IField* field, const char* root, const u32* childNumbers, u32 depth);
    MMSAddress(const MMSAddress& other) = default;
    MMSAddress& operator=(const MMSAddress& other) = default;
    virtual ~MMSAddress() {}

    [[nodiscard]] u32 setAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const char* text);
    [[nodiscard]] u32 setAddress(MMS::IField* field, const char* root, const char* text);
    [[nodiscard]] u32 setAddress(FieldCollection* collection, u32 fieldNumber, const char* root,
                                 const u32* childNumbers, u32 depth);
    [[nodiscard]] u32 setAddress(MMS::IField* field, const char* root, const u32* childNumbers, u32 depth);
    [[nodiscard]] u32 setAddress(const char* text);
    [[nodiscard]] u32 setAddress(const u32* childNumbers, u32 depth);
    u32 clear(); // always OK

    MMS::IField* field() const { return m_field; }
    const char* rootName() const { return m_root; }
    const u32* childNumbers() const { return m_index; }
    const u32* channels() const { return m_channel; }
    u32 depth() const { return m_depth; }
    bool isEmpty() const { return m_field == nullptr || m_depth == 0; }

    [[nodiscard]] u32 getAddress(char* buffer, u32 size) const;
    u32 getAddressBuffSize() const;
    u32 getChildNodeNum() const;
    MMSAddress getChildAddress(u32 n) const;

    [[nodiscard]] u32 setCh(u32 level, u32 channel);
    u32 getCh(u32 level) const;
    virtual u32 getChMin(u32 level) const;
    virtual u32 getChMax(u32 level) const;
    void setAnyCh(u32 level);
    bool isAnyCh(u32 level) const;
    bool isAnyCh() const;
    virtual bool isValidCh(u32 level, u32 channel) const;
    [[nodiscard]] u32 setChVector(u32 c0, u32 c1, u32 c2, u32 c3, u32 c4);
    [[nodiscard]] u32 setChVector(const u32* channels, u32 count);
    bool match(const MMSAddress& other) const;

    // Attributes of the parameter the address names: 0 or KLIB_E_FAIL; the returning forms write
    // the status through status (may be null).
    [[nodiscard]] u32 getType(u32& type) const;
    u32 getType(u32* status) const;
    [[nodiscard]] virtual u32 getNominal(KVariant& value) const;
    KVariant getNominal(u32* status) const;
    [[nodiscard]] virtual u32 getStep(KVariant& value) const;
    KVariant getStep(u32* status) const;
    [[nodiscard]] virtual u32 getScale(u32& scale) const;
    u32 getScale(u32* status) const;
    // The kind itself on success.
    [[nodiscard]] virtual u32 getKind(u32& kind) const;
    u32 getKind(u32* status) const;
    [[nodiscard]] virtual u32 getMinimum(KVariant& value) const;
    KVariant getMinimum(u32* status) const;
    [[nodiscard]] virtual u32 getMaximum(KVariant& value) const;
    KVariant getMaximum(u32* status) const;
    [[nodiscard]] virtual u32 getDefault(KVariant& value) const;
    KVariant getDefault(u32* status) const;

    [[nodiscard]] virtual u32 getValue(KVariant& value, u8* context, u8 clear, u32 subscribeId) const;
    [[nodiscard]] virtual u32 getValues(GetOpeType type, std::vector<KVariant>& values, u8* context, u8 clear,
                                        u32 subscribeId) const;
    [[nodiscard]] virtual u32 setValue(const KVariant& value, u8 context, u8 includeOwn, u16 mode,
                                       u32 subscribeId) const;
    [[nodiscard]] virtual u32 setValueStr(const char* text, u8 context, u8 includeOwn, u16 mode, u32 subscribeId) const;
    [[nodiscard]] virtual u32 setValues(const std::vector<KVariant>& values, u8 context, u8 includeOwn, u16 mode,
                                        u32 subscribeId) const;

    // Every concrete address the open levels stand for, the first open level outermost.
    std::vector<MMSAddress> expand() const;

protected:
    // Called after an address was set; nothing to do here.
    virtual u32 onSetAddress();

private:
    u32 convertText(const char* text);
    u32 copyNumbers(const u32* childNumbers, u32 depth);
    void expandInto(std::vector<MMSAddress>& out, u32 fromLevel) const;

    MMS::IField* m_field;
    const char* m_root;
    u32 m_index[MMS::MMS_ADDRESS_LEVELS];
    u32 m_channel[MMS::MMS_ADDRESS_LEVELS];
    u32 m_depth;
};

// Reads the value, default, minimum or maximum at an address; this system supplies none, so it
// reads nothing and fails.
u32 getMMSValueDeligate(MMSAddress::GetOpeType type, KVariant& value, const MMSAddress& address, u8* context, u8 clear,
                        u32 subscribeId);
u32 addUnpackPatternsToProjectFile();

} // namespace MMSFUNC
