/*
 * Turns a whole export image into the other byte order in place, leaving the tag and data work to
 * CollectionTagInfo. The header is read into a local copy, which supplies the block lengths and is
 * written back last.
 */
#include "MMS/mms_ExportDataAnalyzer.h"

#include <cstring>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_CommonFunction.h"

namespace MMS {

u32 ExportDataAnalyzer::readExportTagHeader(T_EXPORT_TAG* header, u8* mode, const u8* image, u32 length)
{
    return CollectionTagInfo::readExportTagHeader(header, mode, image, length);
}

u32 ExportDataAnalyzer::convertEndian(u8* image, u32 length)
{
    if (image == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    u32 status = readExportTagHeader(&header, &mode, image, length);
    if (status != MMS_OK) {
        return status;
    }
    // The lengths come from the image itself, so they are checked before any pointer is built from
    // them; the 64-bit sum cannot wrap.
    if (static_cast<u64>(header.headerLength) + header.tagLength + header.dataLength > length) {
        return MMS_ERR_ARGUMENT;
    }
    u8* tags = image + header.headerLength;
    u8* data = tags + header.tagLength;
    if (mode == MMS_ORDER_HOST) {
        const u8 other = CommonFunction::isBigEndian() != 0 ? MMS_ORDER_LITTLE : MMS_ORDER_BIG;
        status = CollectionTagInfo::endianCnvOfExportData(tags, header.tagLength, data, header.dataLength, other);
        if (status == MMS_OK) {
            status = CollectionTagInfo::endianCnvOfExportTagInfo(&header);
        }
    } else {
        // The header copy is in host order already.
        status = CollectionTagInfo::endianCnvOfImportData(tags, header.tagLength, data, header.dataLength, mode);
    }
    // On failure the header bytes in the image stay as they were.
    if (status == MMS_OK) {
        std::memcpy(image, &header, sizeof(header));
    }
    return status;
}

} // namespace MMS
