// Dumps of a whole memory: the export images of all roots behind one field header, each behind
// its root header; and applying such a dump root by root. Reading bounds every header, length
// and offset by the dump: a record that does not lie wholly inside it is refused, without
// touching the roots already applied.
#include <cstring>

#include "MMS/mms_Base.h"

namespace MMS {

u32 Base::getDumpSizeFast(u32* size)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    if (size == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    u64 total = 0;
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        Root* root = m_rootList->get(i);
        u32 image = 0;
        if (root != nullptr && !klib_failed(root->getExportDataSizeFast(&image, nullptr, 0, 1))) {
            total += static_cast<u64>(image) + MMS_DUMP_ROOT_HEADER_SIZE;
        }
    }
    if (total != 0) {
        total += MMS_DUMP_FIELD_HEADER_SIZE;
    }
    if (total > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    *size = static_cast<u32>(total);
    return 0;
}

u32 Base::getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    if (byteOrder > MMS_ORDER_BIG || buf == nullptr || written == nullptr || size < MMS_DUMP_FIELD_HEADER_SIZE) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    u8* out = static_cast<u8*>(buf);
    T_DUMP_ROOT_HEADER rootHeader;
    u32 offset = MMS_DUMP_FIELD_HEADER_SIZE;
    u32 rootsWritten = 0;
    u32 result = 0;
    for (u32 i = 0; i < m_rootList->getNum() && size - offset >= MMS_DUMP_ROOT_HEADER_SIZE; ++i) {
        Root* root = m_rootList->get(i);
        if (root == nullptr) {
            return MMS_ERR_MISSING;
        }
        (void)DumpHeaderInfo::prepareRootHeader(&rootHeader);    // fails only for a null header
        (void)m_rootList->getIdentifier(rootHeader.rootName, i); // i is below the count: always found
        u32 image = 0;
        result = root->exportDataFast(out + offset + MMS_DUMP_ROOT_HEADER_SIZE, &image, nullptr,
                                      size - offset - MMS_DUMP_ROOT_HEADER_SIZE, nullptr, nullptr, 0, 1, clearDirty, 1,
                                      byteOrder, subscribeId);
        if (klib_failed(result)) {
            return result;
        }
        rootHeader.imageLength = image;
        (void)DumpHeaderInfo::adjustEndian(&rootHeader, byteOrder); // byteOrder was checked above
        std::memcpy(out + offset, &rootHeader, sizeof(rootHeader));
        offset += MMS_DUMP_ROOT_HEADER_SIZE + image;
        ++rootsWritten;
    }
    T_DUMP_FIELD_HEADER fieldHeader;
    (void)DumpHeaderInfo::prepareFieldHeader(&fieldHeader); // fails only for a null header
    fieldHeader.rootCount = rootsWritten;
    (void)DumpHeaderInfo::adjustEndian(&fieldHeader, byteOrder); // byteOrder was checked above
    std::memcpy(out, &fieldHeader, sizeof(fieldHeader));
    *written = offset;
    return result;
}

// Imports one whole record into the root of its name, with the filter image of the same name
// from the filter dump when there is one. A root this memory does not have is passed over.
u32 Base::importDumpRecord(const u8* record, const T_DUMP_ROOT_HEADER& header, const void* filterDump, u32 filterLen,
                           u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    char name[MMS_NAME_SIZE + 1] = {};
    std::memcpy(name, header.rootName, sizeof(header.rootName));
    Root* root = m_rootList->get(name);
    if (root == nullptr || header.imageLength == 0) {
        return root == nullptr ? 0 : MMS_ERR_ARGUMENT;
    }
    const void* filter = nullptr;
    u32 filterBytes = 0;
    if (filterDump != nullptr) {
        const u8* found = nullptr;
        T_DUMP_ROOT_HEADER filterHeader;
        if (!klib_failed(DumpHeaderInfo::searchRootHeader(&found, &filterHeader, filterDump, filterLen, 0, name,
                                                          MMS_DUMP_MODE_FROM_HEADER))) {
            filter = found + filterHeader.headerLength;
            filterBytes = filterHeader.imageLength;
        }
    }
    // The image is converted in place: the dump is the caller's to change.
    void* image = const_cast<u8*>(record) + header.headerLength;
    const u32 result = root->importDataFast(image, header.imageLength, filter, filterBytes, nullptr, nullptr, 0, origin,
                                            markWriter, options, subscribeId, checker);
    if (root->lastImportChanged()) {
        wakeRoot(root, markWriter, subscribeId);
    }
    return result;
}

u32 Base::setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter, u8 options,
                      u32 subscribeId, const ISetChecker* checker)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    if (dump == nullptr || len == 0 || (filterDump == nullptr) != (filterLen == 0)) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_DUMP_FIELD_HEADER field;
    u8 mode = 0;
    const u32 read = DumpHeaderInfo::readFieldHeader(&field, &mode, dump, len);
    if (klib_failed(read)) {
        return read;
    }
    if (field.headerLength < MMS_DUMP_FIELD_HEADER_SIZE || len < field.headerLength) {
        return MMS_ERR_ARGUMENT;
    }
    if (field.rootCount == 0) {
        return read;
    }
    const u8* bytes = static_cast<const u8*>(dump);
    u32 offset = field.headerLength;
    u32 firstFailure = 0;
    for (u32 i = 0; i < field.rootCount; ++i) {
        const u32 rest = len - offset;
        T_DUMP_ROOT_HEADER header;
        // A truncated record or one whose sizes pass the dump's end is refused, and nothing
        // behind it can be found any more.
        if (rest < MMS_DUMP_ROOT_HEADER_SIZE ||
            klib_failed(DumpHeaderInfo::readRootHeader(&header, bytes + offset, rest, mode)) ||
            !DumpHeaderInfo::isWholeRecord(header, rest)) {
            return firstFailure != 0 ? firstFailure : MMS_ERR_ARGUMENT;
        }
        const u32 result = importDumpRecord(bytes + offset, header, filterDump, filterLen, origin, markWriter, options,
                                            subscribeId, checker);
        if (klib_failed(result) && firstFailure == 0) {
            firstFailure = result;
        }
        offset += header.headerLength + header.imageLength;
    }
    return firstFailure;
}

u32 Base::setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin,
                                     u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    u8* copy = nullptr;
    if (dump != nullptr && len != 0) {
        copy = static_cast<u8*>(mmsMalloc(len));
        if (copy == nullptr) {
            return MMS_ERR_MEMORY;
        }
        std::memcpy(copy, dump, len);
    }
    const u32 result = setDumpFast(copy, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker);
    mmsFree(copy);
    return result;
}

} // namespace MMS
