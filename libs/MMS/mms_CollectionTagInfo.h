#pragma once
// The schema of a root: its tag area ("COL" and "PR" tags of every definition node) with the MD5
// digest that identifies it, the project name and version of its export header, and the routines
// that write, read, check and byte-swap headers, tags and data of export images.
#include "MMS/mms_ExportTags.h"
#include "MMS/mms_SharedMemWrapper.h"

namespace MMS {

class CollectionTagInfo {
public:
    CollectionTagInfo();
    virtual ~CollectionTagInfo();

    // Both setters cut a long text and always answer 0.
    u32 setProjectName(const char* name);
    u32 setProjectVersion(const char* version);
    [[nodiscard]] u32 getProjectName(char* out) const;    // 24 bytes
    [[nodiscard]] u32 getProjectVersion(char* out) const; // 12 bytes
    [[nodiscard]] u32 getUuid(char* out) const;           // 36 bytes

    [[nodiscard]] u32 createMemoryArea(SharedMemWrapper* wrapper, u32 length);
    [[nodiscard]] u32 allocMemoryPool(SharedMemWrapper* wrapper, u32 length);
    // Always 0.
    u32 createMD5();
    [[nodiscard]] u32 restore(SharedMemWrapper* wrapper, const u8* bytes, u32 length);
    [[nodiscard]] u32 joint(u8* bytes, u32 length);
    [[nodiscard]] u32 releaseMemoryPool(SharedMemWrapper* wrapper);
    // Always 0: without a wrapper owned tags are only forgotten.
    u32 destroy(SharedMemWrapper* wrapper);
    u8* getTagInfoPointer() const { return m_tags; }
    u32 getTagInfoSize() const { return m_tagSize; }

    // Writes the 88-byte header in front of tags and data already written in the asked order.
    [[nodiscard]] u32 getExportTagInfo(u8* image, u32 tagBytes, u32 dataBytes, u8 byteOrder) const;
    // Reads and checks an image for import; a foreign-order header is written back in host order.
    [[nodiscard]] u32 readImportData(u8* sameSchema, u8** tags, u32* tagBytes, u8** data, u32* dataBytes, u8* mode,
                                     u8* image, u32 length) const;
    // Checks a filter image against this root; null filter image: no filter (0).
    [[nodiscard]] u32 readImportFilterData(const u8** filterData, u32* filterBytes, const u8* filterImage,
                                           u32 length) const;

    [[nodiscard]] static u32 appendCollectionTag(u8* at, const char* name, u32 prmTagBytes, u32 childTagBytes,
                                                 u32 dataOffset, u32 dataSize, u32 arraySize);
    [[nodiscard]] static u32 appendParameterTag(u8* at, const char* name, u32 dataSize, u32 arraySize, u32 type);
    static u8 dataTypeConverter(u32 type);

    // The tag at offset when it carries the magic, else null.
    static const u8* getCollectionTag(const u8* tags, u32 offset);
    static const u8* getParameterTag(const u8* tags, u32 offset);
    [[nodiscard]] static u32 getCollectionTagSize(u32* out, const u8* tags, u32 offset);
    // Copies a host-order tag subtree with its data offset set to 0 and, when arraySize is not
    // 0, its array size replaced.
    [[nodiscard]] static u32 getCollectionTags(u8* out, const u8* tags, u32 offset, u32 arraySize);

    // Copy one tag after checking magic and exact size: MMS_ERR_ARGUMENT null pointer, too short for
    // the magic or a wrong magic; MMS_ERR_MISSING a tag that is not exactly its fixed size.
    [[nodiscard]] static u32 readCollTagInfo(T_COLLECTION_TAG* out, const u8* tag, u32 length, bool convert);
    [[nodiscard]] static u32 readPrmTagInfo(T_PARAMETER_TAG* out, const u8* tag, u32 length, bool convert);
    // Reads a "COL" tag whose subtree fits the bytes at hand, in whole parameter tags; the
    // subtree's length is returned (MMS_ERR_ARGUMENT when it does not fit).
    [[nodiscard]] static u32 readCollectionSubtree(T_COLLECTION_TAG* out, u32* subtreeLength, const u8* tag, u32 length,
                                                   bool convert);
    [[nodiscard]] static u32 endianCnvOfCollTagInfo(T_COLLECTION_TAG* tag);
    [[nodiscard]] static u32 endianCnvOfPrmTagInfo(T_PARAMETER_TAG* tag);
    [[nodiscard]] static u32 endianCnvOfExportTagInfo(T_EXPORT_TAG* header);
    static bool isEndianConvert(u8 mode);
    // Reads the header into host order (lengths swapped and marker flipped when foreign); mode
    // tells the image's order relative to the host (0 same).
    [[nodiscard]] static u32 readExportTagHeader(T_EXPORT_TAG* out, u8* mode, const u8* image, u32 length);
    static bool isChildTagMemcmp(const u8* ourTags, u32 offset, const u8* imageTags, u32 length);
    static bool isChildPrmTagMemcmp(const u8* ourTags, u32 offset, const u8* imagePrmTags, u32 length);
    static bool isSameImportDataType(const T_PARAMETER_TAG& tag, u32 type);

    // Byte-order conversion of a tag subtree and its data; tags in host order for export, in the
    // image's order for import. Refuses (MMS_ERR_MISSING/MMS_ERR_ARGUMENT) tags or data runs that do not fit
    // their block, and nesting deeper than MMS_MAX_TAG_NESTING.
    [[nodiscard]] static u32 endianCnvOfExportData(u8* tags, u32 tagBytes, u8* data, u32 dataBytes, u8 mode);
    [[nodiscard]] static u32 endianCnvOfImportData(u8* tags, u32 tagBytes, u8* data, u32 dataBytes, u8 mode);
    [[nodiscard]] static u32 endianCnvOfExportTags(u8* tags, u32 length, u32* used, u32 nesting);
    [[nodiscard]] static u32 endianCnvOfImportTags(u8* tags, u32 length, u32* used, u32 nesting);
    [[nodiscard]] static u32 endianCnvOfPrmTag(u8* tag, u32 length);
    [[nodiscard]] static u32 endianConversionOfPrmData(const u8* tags, u32 tagLength, u8* data, u32 dataBytes, u64 base,
                                                       u64 containerEnd, u32 nesting);
    [[nodiscard]] static u32 endianConversionOfPrm(const T_PARAMETER_TAG& tag, u8* data, u32 dataBytes, u64 position);

private:
    u8 m_owned;
    char m_projectName[24];
    char m_projectVersion[12];
    char m_uuid[36];
    u8* m_tags;
    u32 m_tagSize;
    u8 m_hostBigEndian;
};

} // namespace MMS
