#pragma once
// Address texts of rack memories: "/" function, then "/" name ":" index per node.
#include "device/memory/MemAddrInfo.h"

#include <QString>

class MemAddressParser {
public:
    MemAddressParser() {}
    virtual ~MemAddressParser() {}

    // 0 for a valid address, else KLIB_E_FAIL (the record is then not to be used). An address
    // without any index is valid; otherwise every node needs one.
    [[nodiscard]] static s32 parseStrAddr(const QString& text, MemAddrInfo& out);
    // The inverse for addresses whose nodes all carry an index; KLIB_E_FAIL for a null pointer or
    // a path that does not have exactly count names (out is then left as it was).
    [[nodiscard]] static s32 constructStrAddr(const char* function, const char* path, const u32* indices, u32 count,
                                              QString& out);
    // The text of a parsed record, the inverse of parseStrAddr for every record it accepts (an
    // address without indices gives its names without ":"); KLIB_E_FAIL when the indices do not
    // fit the path (out is then left as it was).
    [[nodiscard]] static s32 constructStrAddr(const MemAddrInfo& address, QString& out);
};
