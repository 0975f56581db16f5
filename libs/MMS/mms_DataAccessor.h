#pragma once
// Reads and writes single values directly inside an export image, or inside a dump of several,
// without building a parameter memory: finds a root's image, walks its tag block along a text or
// fast address to the element and converts between the element's bytes and a KVariant. Also
// visits every tag of an image, counts tags, finds bit parameters and locates a root's data block.
// Tags are read in either byte order; values are taken in host order. Every access is bounded by
// the image: an element must lie wholly inside its data block, addresses hold at most five levels.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_ExportTags.h"
#include "MMS/mms_Types.h"

namespace MMS {

// What the value writers do with the addressed element.
enum CATEGORY_SETTYPE : u32 {
    SETTYPE_VALUE = 0, // store the value
    SETTYPE_FILL = 1,  // every byte becomes the value's low byte
    SETTYPE_MASK = 2,  // every byte becomes 0xFF for a non-zero value, 0x00 for zero
};

// The node a walk arrived at: category 0 collection (its tag in `collection`), 1 parameter (its
// tag in `parameter`); tags in host order.
struct T_NODE_TAGINFO {
    u32 category;
    T_COLLECTION_TAG collection;
    T_PARAMETER_TAG parameter;
};

// Visitor of every tag of an image; a skippable tag is stepped over unread, a peek returning true
// ends the whole walk.
class IPeekCommand {
public:
    virtual ~IPeekCommand() {}
    virtual bool isCollectionSkippable() { return true; }
    virtual bool isParameterSkippable() = 0;
    virtual bool peekCollection(const T_COLLECTION_TAG&) { return false; }
    virtual bool peekParameter(const T_PARAMETER_TAG& tag) = 0;
};

class DataAccessor {
public:
    virtual ~DataAccessor() {}

    // Finding images. A bare export image is its own index 0 (name null).
    [[nodiscard]] static u32 getExportData(const u8** exportImage, u32* exportLength, const char** name,
                                           const u8* image, u32 length, u32 index);
    [[nodiscard]] static u32 getExportData(u8** exportImage, u32* exportLength, const char** name, u8* image,
                                           u32 length, u32 index);
    [[nodiscard]] static u32 searchExportData(const u8** exportImage, u32* exportLength, const u8* image, u32 length,
                                              const char* root);
    [[nodiscard]] static u32 searchExportData(u8** exportImage, u32* exportLength, u8* image, u32 length,
                                              const char* root);
    [[nodiscard]] static u32 getPrmArea(u8** data, T_COLLECTION_TAG* rootTag, u8* image, u32 length, const char* root);
    [[nodiscard]] static u32 getPrmArea(const u8** data, T_COLLECTION_TAG* rootTag, const u8* image, u32 length,
                                        const char* root);

    // Walking.
    [[nodiscard]] static u32 prepareReadingCollection(const u8** childTags, T_COLLECTION_TAG* rootTag, bool* swap,
                                                      const u8* exportImage, u32 length);
    [[nodiscard]] static u32 readRoot(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* exportImage,
                                      u32 length, const char* text, u32 textLength, const u32* ch, u32 n);
    [[nodiscard]] static u32 readRoot(u8** element, u32* bit, T_NODE_TAGINFO* info, u8* exportImage, u32 length,
                                      const char* text, u32 textLength, const u32* ch, u32 n);
    [[nodiscard]] static u32 readFastRoot(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* exportImage,
                                          u32 length, const u32* addr, const u32* ch, u32 n);
    [[nodiscard]] static u32 readFastRoot(u8** element, u32* bit, T_NODE_TAGINFO* info, u8* exportImage, u32 length,
                                          const u32* addr, const u32* ch, u32 n);
    [[nodiscard]] static u32 readCollection(u32* offset, u32* bit, T_NODE_TAGINFO* info,
                                            const T_COLLECTION_TAG* collection, const u8* tags, u32 tagLength,
                                            const char* text, u32 textLength, const u32* ch, u32 n, bool swap);
    [[nodiscard]] static u32 readCollectionFast(u32* offset, u32* bit, T_NODE_TAGINFO* info,
                                                const T_COLLECTION_TAG* collection, const u8* tags, u32 tagLength,
                                                const u32* addr, const u32* ch, u32 n, bool swap);

    // Values.
    [[nodiscard]] static u32 getPrm(KVariant* value, const u8* image, u32 length, const char* root, const char* text,
                                    u32 textLength, const u32* ch, u32 n);
    [[nodiscard]] static u32 getPrmFast(KVariant* value, const u8* image, u32 length, const char* root, const u32* addr,
                                        const u32* ch, u32 n);
    [[nodiscard]] static u32 setPrm(const KVariant& value, u8* image, u32 length, const char* root, const char* text,
                                    u32 textLength, const u32* ch, u32 n, CATEGORY_SETTYPE mode);
    [[nodiscard]] static u32 setPrmFast(const KVariant& value, u8* image, u32 length, const char* root, const u32* addr,
                                        const u32* ch, u32 n, CATEGORY_SETTYPE mode);
    [[nodiscard]] static u32 getPrmArray(KVariantArray* values, const u8* image, u32 length, const char* root,
                                         const char* text, u32 textLength, const u32* chFrom, const u32* chTo, u32 n);
    [[nodiscard]] static u32 getPrmArrayFast(KVariantArray* values, const u8* image, u32 length, const char* root,
                                             const u32* addr, const u32* chFrom, const u32* chTo, u32 n);
    [[nodiscard]] static u32 setPrmArray(const KVariantArray& values, u8* image, u32 length, const char* root,
                                         const char* text, u32 textLength, const u32* chFrom, const u32* chTo, u32 n,
                                         u8 repeat, CATEGORY_SETTYPE mode);
    [[nodiscard]] static u32 setPrmArrayFast(const KVariantArray& values, u8* image, u32 length, const char* root,
                                             const u32* addr, const u32* chFrom, const u32* chTo, u32 n, u8 repeat,
                                             CATEGORY_SETTYPE mode);
    [[nodiscard]] static u32 getArray(KVariantArray* values, const u8* image, u32 length, const char* root,
                                      const char* text, u32 textLength, const u32* addr, const u32* chFrom,
                                      const u32* chTo, u32 n);
    [[nodiscard]] static u32 setArray(const KVariantArray& values, u8* image, u32 length, const char* root,
                                      const char* text, u32 textLength, const u32* addr, const u32* chFrom,
                                      const u32* chTo, u32 n, u8 repeat, CATEGORY_SETTYPE mode);
    [[nodiscard]] static u32 getCore(KVariant* value, const u8* element, u32 bit, const T_NODE_TAGINFO& info);
    [[nodiscard]] static u32 setCore(u8* element, u32 bit, const KVariant& value, const T_NODE_TAGINFO& info,
                                     CATEGORY_SETTYPE mode);

    // Attributes.
    [[nodiscard]] static u32 getPrmType(u32* type, const u8* image, u32 length, const char* root, const char* text,
                                        u32 textLength);
    [[nodiscard]] static u32 getPrmTypeFast(u32* type, const u8* image, u32 length, const char* root, const u32* addr,
                                            u32 n);
    [[nodiscard]] static u32 getNodeCategory(u8* category, const u8* image, u32 length, const char* root,
                                             const char* text, u32 textLength);
    [[nodiscard]] static u32 getNodeCategoryFast(u8* category, const u8* image, u32 length, const char* root,
                                                 const u32* addr, u32 n);
    [[nodiscard]] static u32 getNodeArraySize(u32* size, const u8* image, u32 length, const char* root,
                                              const char* text, u32 textLength);
    [[nodiscard]] static u32 getNodeArraySizeFast(u32* size, const u8* image, u32 length, const char* root,
                                                  const u32* addr, u32 n);
    // The type code a "PR" tag stands for; 0 when none matches.
    [[nodiscard]] static u32 fromImportPrmType(const T_PARAMETER_TAG& tag);

    // Visiting.
    [[nodiscard]] static u32 peekData(const u8* image, u32 length, IPeekCommand& visitor);
    [[nodiscard]] static u32 countNodeTags(u32* collections, u32* parameters, const u8* image, u32 length);
    static bool containsBitParameter(const u8* image, u32 length);

    // 0 when tagName is exactly length characters (within 24) equal to name's first length.
    [[nodiscard]] static u32 tagNameCmp(const char* tagName, const char* name, u32 length);

private:
    // The node an address names, without channels.
    static u32 nodeInfo(T_NODE_TAGINFO* info, const u8* image, u32 length, const char* root, bool byText,
                        const char* text, u32 textLength, const u32* addr, u32 n);
    // Walks to a node of the named root by text or by child numbers.
    static u32 locate(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* image, u32 length, const char* root,
                      bool byText, const char* text, u32 textLength, const u32* addr, const u32* ch, u32 n);
};

} // namespace MMS
