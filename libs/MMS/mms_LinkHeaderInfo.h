#pragma once
// The link area behind a whole-root export image: a 12-byte "MLH" record (length of what follows,
// address capacity of the member records), then per link collection a 16-byte "MLC" record (link
// id, link type, on/off, length of its member records) and its "MLI" member records (level count,
// remembered value, node indices and channels, capacity entries each). Integers are in the byte
// order of the export; every read is bounded by the bytes given.
#include "MMS/mms_LinkTypes.h"

namespace MMS {

const u32 LINK_HEADER_SIZE = 12;
const u32 LINK_COLLECTION_SIZE = 16;
const u32 LINK_ITEM_HEAD_SIZE = 12;
const u32 LINK_DIMENSION = MMS_ADDRESS_LEVELS;
const u32 LINK_ITEM_SIZE = LINK_ITEM_HEAD_SIZE + 8 * LINK_DIMENSION; // 52
// A text path of at most five names with their separators and a terminator.
const u32 LINK_PATH_SIZE = MMS_ADDRESS_LEVELS * MMS_NAME_SIZE + 1;

struct T_LINK_HEADER_TAG {
    char magic[3]; // "MLH"
    u8 length;     // 12
    u32 bodyLength;
    u32 dimension;
};

struct T_LINK_COLLECTION_TAG {
    char magic[3]; // "MLC"
    u8 length;     // 16
    u32 linkId;
    u16 linkType;
    u16 onOff;
    u32 itemsLength;
};

struct T_LINK_ITEM_TAG {
    char magic[3]; // "MLI"
    u8 length;
    u32 depth;
    u32 value;
    u32 index[LINK_DIMENSION];
    u32 channel[LINK_DIMENSION];
};

static_assert(sizeof(T_LINK_HEADER_TAG) == LINK_HEADER_SIZE, "MLH record is 12 bytes");
static_assert(sizeof(T_LINK_COLLECTION_TAG) == LINK_COLLECTION_SIZE, "MLC record is 16 bytes");
static_assert(sizeof(T_LINK_ITEM_TAG) == LINK_ITEM_SIZE, "MLI record is 52 bytes");

class LinkHeaderInfo {
public:
    LinkHeaderInfo() {}
    virtual ~LinkHeaderInfo() {}

    // byteOrder: 2 big-endian, 1 little-endian, anything else host order. Always MMS_OK.
    static u32 writeLinkHeaderData(u8* buffer, u32 length, u8 byteOrder);
    static u32 writeLinkCollectionData(u8* buffer, const T_LINK_COLLECTION* collection, u32 itemsLength, u8 byteOrder);
    static u32 writeLinkItemData(u8* buffer, const T_LINK_ITEM* member, u32 valueClass, u8 byteOrder);

    // The link area behind the export image, whether the image's schema digest equals schemaId
    // (36 bytes) and whether the image is in the other byte order. No area: null and 0.
    [[nodiscard]] static u32 getLinkData(u8** area, u32* areaLength, u8* sameSchema, u8* swap, const u8* image,
                                         u32 length, const char* schemaId);
    // The first "MLH" record's body and the dimension of the member records. Skips other records;
    // a skip that does not advance or passes the end is refused (MMS_ERR_ARGUMENT).
    [[nodiscard]] static u32 linkHeaderCheck(u8** records, u32* recordsLength, u32* dimension, const u8* area,
                                             u32 length, u8 swap);
    // Link id, type and on/off into collection; the record's length and its member-records length.
    [[nodiscard]] static u32 readLinkCollectionData(T_LINK_COLLECTION* collection, u32* headerLength, u32* itemsLength,
                                                    const u8* data, u32 length, u8 swap);
    // Depth, remembered value, node indices and channels into member. The dimension is at most 5,
    // the record holds 12 + 8 x dimension bytes and its level count is at most the dimension.
    [[nodiscard]] static u32 readLinkItemData(T_LINK_ITEM* member, u32* recordLength, const u8* data, u32 length,
                                              u32 dimension, u8 swap);
    // The text path (names from the image's tags) of a node address, into a zeroed buffer of
    // LINK_PATH_SIZE bytes; isParameter tells whether it ends at a named parameter.
    [[nodiscard]] static u32 cnvLinkPrmAddrRoot(char* path, u8* isParameter, const u32* index, u32 depth,
                                                const u8* image, u32 length);

    static bool isEndianConvert(u8 byteOrder);
    [[nodiscard]] static u32 endianCnvLinkHeaderTag(T_LINK_HEADER_TAG* tag);
    [[nodiscard]] static u32 endianCnvLinkCllTag(T_LINK_COLLECTION_TAG* tag);
    [[nodiscard]] static u32 endianCnvLinkItemTag(T_LINK_ITEM_TAG* tag, u32 dimension);
};

} // namespace MMS
