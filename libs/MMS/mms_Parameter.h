#pragma once
// The typed leaf of a parameter memory: one named parameter of 1..65535 elements of one value
// type, with its attributes. It owns no value memory: every value operation is handed the base
// pointers and numbers of the element that holds it, and the parameter adds its own places.
// Here live the value rules of the whole memory: limits, step rounding, storing, reading and
// taking values over from an imported image.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_Allocator.h"
#include "MMS/mms_DirtyFlagHolder.h"
#include "MMS/mms_ExportTags.h"
#include "MMS/mms_ISetChecker.h"
#include "MMS/mms_SetOrderNotifyWrapper.h"
#include "MMS/mms_StringMemoryFactory.h"
#include "MMS/mms_Types.h"

namespace MMS {

class alignas(8) Parameter {
public:
    MMS_DECLARE_ALLOCATOR

    // Presence bits of the attributes.
    static constexpr u8 HAS_MIN = 0x01, HAS_MAX = 0x02, HAS_DEF = 0x04, HAS_STEP = 0x08, HAS_NOMINAL = 0x10;

    // *result becomes 0, or stays MMS_ERR_MISSING when the name, array size or type is refused. For a
    // string, max is the capacity (at most 65535) and def and nominal are string-pool offsets.
    Parameter(u32* result, const char* pName, u32 arraySize, u32 type, KVariant* min, KVariant* max, KVariant* def,
              KVariant* step, KVariant* nominal, u32 unitOffset, u32 unitLength, u32 scaling, u32 kind);
    ~Parameter() {}
    // Both releases always answer 0.
    u32 release();
    u32 releaseItems(SharedMemWrapper* wrapper);

    // Layout: each places the parameter at the running counters and advances them; MMS_ERR_ARGUMENT
    // for a null counter or a counter that would pass 2^32 - 1.
    [[nodiscard]] u32 setMemAddrInfo(u32* data, u32* dirty, u32* serial, u32* tag, u32* scalar, u32* bitCursor);
    [[nodiscard]] u32 setParamMemAddr(u32* data, u32* bitCursor);
    [[nodiscard]] u32 setDirtyFlagMemAddr(u32* dirty);
    [[nodiscard]] u32 setParamSerNumMemAddr(u32* serial);
    [[nodiscard]] u32 setTagInfoMemAddr(u32* tag);
    [[nodiscard]] u32 setScalarInfoMemAddr(u32* scalar);
    [[nodiscard]] static u32 setAddrInfo(T_ADDR_INFO& info, u32* counter, u32 width, u32 count);
    // Writes the "PR" tag at base + its tag offset inside the area.
    [[nodiscard]] u32 setImportTags(u8* tagArea, u32 base) const;

    // Values. data is the holding element's data, dirtyBase its own dirty bit, originBytes the
    // origin byte at that bit, serialBase its first serial number.
    [[nodiscard]] u32 setPrm(KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr, u32 level,
                             u8 origin, u16 limitMode, const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder,
                             u32 dirtyBase, u8* originBytes, SetOrderNotifyWrapper* notifier, u32 serialBase) const;
    [[nodiscard]] u32 setPrmArray(u32* cursor, KVariantArray* previous, const KVariantArray& values,
                                  const T_FAST_ADDRESS* addr, const u32* lastIndices, u32 level, u8 origin,
                                  u8 sameValue, u16 limitMode, const ISetChecker* checker, u8* data,
                                  IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes,
                                  SetOrderNotifyWrapper* notifier, u32 serialBase) const;
    [[nodiscard]] u32 getPrm(KVariant* value, u8* origin, const T_FAST_ADDRESS* addr, u32 level, u8 clear,
                             const u8* data, u8* dirtyArea, u32 dirtyBase, const u8* originBytes) const;
    [[nodiscard]] u32 getPrmArray(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                                  const u32* lastIndices, u32 level, u8 clear, const u8* data, u8* dirtyArea,
                                  u32 dirtyBase, const u8* originBytes) const;
    [[nodiscard]] u32 checkPrm(KVariant* value, const T_FAST_ADDRESS* addr, u32 level, u16 limitMode) const;
    [[nodiscard]] u32 setValueRangeCheck(KVariant* out, const KVariant& in, u16 mode) const;
    // The default into every element, without limits; MMS_ERR_NO_VALUE without a default. With a holder
    // and origin bytes, changed elements are marked and get the origin byte.
    [[nodiscard]] u32 setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32 level, u8 origin,
                                     IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes) const;

    // The value rules on a value of this parameter's class (used by writes, checks and reads).
    [[nodiscard]] u32 limitChecker(KVariant* value, u8* atLimit, u16 mode) const;
    [[nodiscard]] u32 roundChecker(KVariant* value, u16 mode) const;

    // Dirty state of the holding element's channels.
    [[nodiscard]] u32 isChanged(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* dirtyArea,
                                u32 dirtyBase) const;
    u32 getChangedPrm(const u8* dirtyArea, u32 dirtyBase) const;
    [[nodiscard]] u32 getChangedPrmAddr(u32* index, u32* channel, u32* depthOut, u32 capacity,
                                        const T_FAST_ADDRESS* cursor, u32 level, u8 clear, u8* dirtyArea,
                                        u32 dirtyBase) const;
    [[nodiscard]] u32 setDiffPrmDirty(u32* remaining, u32 byteOffset, u8 origin, IDirtyFlagHolder* holder,
                                      u32 dirtyBase, u8* originBytes) const;

    // Takes over the values of one image parameter (matched by name or position): same value
    // class required, other widths converted and clamped, filter masks respected. source holds
    // sourceLength bytes of image data from the parameter's first value on.
    [[nodiscard]] u32 importDataEx(u8 origin, const u8* tag, u32 tagLength, const u8* source, u32 sourceLength,
                                   u8* data, const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes,
                                   const u8* localTags, u32 sourceBitPosition) const;
    // Element-wise import from an image element laid out exactly as the local one.
    [[nodiscard]] u32 importParameterData(u8 origin, const u8* source, u8* data, const u8* filter,
                                          IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes) const;

    // Addresses.
    [[nodiscard]] u32 cnvFastToStrAddr(char* text, u32 capacity, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getStrAddrSize(u32* size, u8 leadingSlash) const;
    [[nodiscard]] u32 cnvFastToScalarAddr(u32* out, u32 base, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 cnvScalarToFastAddr(u32* depthOut, u32 level) const;
    u32 isScalarRange(u32 number) const;
    [[nodiscard]] u32 cnvPrmIndexToFastAddr(u32* index, u32* channel, u32* depthOut, u32 capacity, u32 serial,
                                            u32 level) const;
    u32 isPrmIndexRange(u32 serial) const;
    [[nodiscard]] u32 isChannelSize(u32 channel) const;

    // Node queries.
    [[nodiscard]] u32 getNodeName(char* out) const;
    [[nodiscard]] u32 getChildNodeName(char* out, u32 child) const;
    [[nodiscard]] u32 getNumOfChildNodes(u32* out) const;
    [[nodiscard]] u32 getNodeArraySize(u32* out) const;
    [[nodiscard]] u32 getNodeCategory(u8* out) const;
    [[nodiscard]] u32 getNodePrmNum(u32* out) const;
    [[nodiscard]] u32 getNodeDirtyBitNum(u32* out) const;
    [[nodiscard]] u32 getNodeDataSize(u32* out) const;
    [[nodiscard]] u32 getPrmType(u32* out) const;
    [[nodiscard]] u32 getPrmMin(KVariant* out) const;
    [[nodiscard]] u32 getPrmMax(KVariant* out) const;
    [[nodiscard]] u32 getPrmDef(KVariant* out, const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmStep(KVariant* out) const;
    [[nodiscard]] u32 getPrmNominal(KVariant* out, const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmUnitSize(u32* out) const;
    [[nodiscard]] u32 getPrmUnit(char* out, const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmScaling(u32* out) const;
    [[nodiscard]] u32 getPrmKind(u32* out) const;

    const char* name() const { return m_name; }
    u32 arraySize() const { return m_arraySize; }
    u32 type() const { return m_type; }
    u8 valueClass() const;
    u32 width() const { return m_data.size; } // 0 for bits
    u32 dataOffset() const { return m_data.offset; }
    u32 bitPosition() const { return m_bitPosition; }
    u32 dirtyOffset() const { return m_dirty.offset; }
    u32 serialOffset() const { return m_serial.offset; }
    u32 tagOffset() const { return m_tag.offset; }
    u32 scalarIndex() const { return m_scalarIndex; }
    bool isBit() const { return m_type == MMS_TYPE_BIT; }
    bool isString() const { return m_type == MMS_TYPE_STRING; }

    static bool isKnownType(u32 type);
    static u32 typeWidth(u32 type); // 1, 2 or 4; 0 for bits and strings

private:
    bool endsHere(const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 applyValueRules(KVariant* value, u16 mode) const;
    [[nodiscard]] u32 limitInteger(s64* value, u8* atLimit, u16 mode) const;
    [[nodiscard]] u32 limitFloat(float* value, u8* atLimit, u16 mode) const;
    bool readAttribute(const KVariant* value, u32* word) const;
    void attributeVariant(u32 word, KVariant* out) const;
    bool readPoolText(KVariant* out, const StringMemoryFactory* pool, u32 offset) const;
    [[nodiscard]] u32 readElement(KVariant* out, const u8* data, u32 channel) const;
    [[nodiscard]] u32 getPrmValue(KVariant* out, const u8* data, u32 channel) const;
    [[nodiscard]] u32 storeElement(const KVariant& value, u8* data, u32 channel) const;
    [[nodiscard]] u32 writeElement(KVariant* previous, const KVariant& value, u32 channel, u8 origin, u16 limitMode,
                                   const ISetChecker* checker, u8* data, IDirtyFlagHolder* holder, u32 dirtyBase,
                                   u8* originBytes, SetOrderNotifyWrapper* notifier, u32 serialBase) const;
    void markElement(u32 channel, u8 origin, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes) const;
    bool elementProtected(const u8* filter, u32 channel) const;
    [[nodiscard]] u32 sizeDiffCopyData(u8 origin, const T_PARAMETER_TAG& tag, const u8* source, u32 sourceLength,
                                       u8* data, const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase,
                                       u8* originBytes, u32 sourceBitPosition) const;
    bool readSourceElement(KVariant* out, const T_PARAMETER_TAG& tag, const u8* source, u32 index,
                           u32 sourceBitPosition) const;

    char m_name[24];
    u32 m_arraySize;
    u32 m_type;
    u32 m_min;
    u32 m_max;
    u32 m_def;
    u32 m_step;
    u32 m_nominal;
    u32 m_unitOffset;
    u32 m_unitLength;
    u32 m_scaling;
    u32 m_kind;
    u8 m_presence;
    T_ADDR_INFO m_data;   // element i at offset + i * width; width 0 for bits
    T_ADDR_INFO m_serial; // first serial number, 1
    T_ADDR_INFO m_dirty;  // first dirty bit, 1
    T_ADDR_INFO m_tag;    // "PR" tag offset, 32
    u32 m_scalarIndex;
    u32 m_bitPosition;
};

} // namespace MMS
