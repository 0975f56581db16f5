// The export image of a root or subtree: the 88-byte "MMS" header, the tag block and the data.
#include "MMS/mms_Root.h"

namespace MMS {

// Adds the fixed header to the size the top collection reports for its tags and data.
u32 Root::getExportDataSizeFast(u32* size, const u32* addr, u32 n, u8 wholeArray) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (size == nullptr || (addr == nullptr && n != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    u32 body = 0;
    const u32 status = m_top->getExportDataSize(&body, &address, 0, wholeArray);
    if (klib_failed(status)) {
        return status;
    }
    // Keeps the 32-bit sum from wrapping: with the 88-byte header, a body above 4294967207 is
    // refused.
    if (body > 0xFFFFFFFFu - MMS_EXPORT_HEADER_SIZE) {
        return MMS_ERR_ARGUMENT;
    }
    *size = MMS_EXPORT_HEADER_SIZE + body;
    return 0;
}

u32 Root::getExportDataSize(u32* size, const char* text, u32 len, u8 wholeArray) const
{
    return viaText(ready(), text, len, [&](const AddressHolder& holder) {
        return getExportDataSizeFast(size, holder.index, holder.depth, wholeArray);
    });
}

// Writes the body first, behind room left for the header, because the header records tagBytes and
// dataBytes, which are known only after the walk. On failure *written stays untouched, though the
// image may already hold part of the body.
u32 Root::exportDataFast(void* image, u32* written, u8* origin, u32 size, const u32* addr, const u32* ch, u32 n,
                         u8 wholeArray, u8 clearDirty, u8 clearImportMarks, u8 byteOrder, u32 subscribeId)
{
    if ((n != 0 && (addr == nullptr || ch == nullptr)) || image == nullptr || written == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // Must come before the subtraction below: a size of 80 would wrap to 4294967288 bytes of room.
    if (size < MMS_EXPORT_HEADER_SIZE) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_tagInfo.getTagInfoPointer() == nullptr) {
        return MMS_ERR_MISSING;
    }
    u8* out = static_cast<u8*>(image);
    const T_FAST_ADDRESS address{addr, ch, n};
    u32 tagBytes = 0;
    u32 dataBytes = 0;
    const u32 status = m_top->exportData(
        out + MMS_EXPORT_HEADER_SIZE, &tagBytes, &dataBytes, origin, size - MMS_EXPORT_HEADER_SIZE, &address, 0,
        wholeArray, clearDirty, clearImportMarks, byteOrder, m_valueArea, m_subscribers.getTaskDirtyMem(subscribeId), 0,
        m_subscribers.getTaskImportSearcherMem(subscribeId), m_subscribers.getTaskImportFlagMem(subscribeId), 0,
        m_originArea, m_tagInfo.getTagInfoPointer());
    if (klib_failed(status)) {
        return status;
    }
    const u32 header = m_tagInfo.getExportTagInfo(out, tagBytes, dataBytes, byteOrder);
    if (klib_failed(header)) {
        return header;
    }
    *written = MMS_EXPORT_HEADER_SIZE + tagBytes + dataBytes;
    // The status of the walk is passed on in place of a plain 0, so any flags it carries beside
    // success reach the caller.
    return status;
}

u32 Root::exportData(void* image, u32* written, u8* origin, u32 size, const char* text, u32 len, const u32* ch, u32 n,
                     u8 wholeArray, u8 clearDirty, u8 clearImportMarks, u8 byteOrder, u32 subscribeId)
{
    // n goes only to the address conversion; the numeric form receives the depth of the parsed
    // address as its count.
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return exportDataFast(image, written, origin, size, holder.index, ch, holder.depth, wholeArray, clearDirty,
                              clearImportMarks, byteOrder, subscribeId);
    });
}

} // namespace MMS
