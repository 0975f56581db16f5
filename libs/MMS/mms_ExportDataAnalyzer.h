#pragma once
// Reading an export image's header, and turning a whole image into the other byte order in place.
#include "MMS/mms_ExportTags.h"

namespace MMS {

class ExportDataAnalyzer {
public:
    virtual ~ExportDataAnalyzer() {}

    // The header in host order; mode 0 when the image is in host order, else 1 or 2.
    [[nodiscard]] static u32 readExportTagHeader(T_EXPORT_TAG* header, u8* mode, const u8* image, u32 length);
    // Tags, data and header into the other byte order; applied twice it restores the image.
    [[nodiscard]] static u32 convertEndian(u8* image, u32 length);
};

} // namespace MMS
