/*
 * Defines the table of repeated bytes that the vector classifications load whole rows from. The
 * header's extern declaration has to be seen first, since a const array would otherwise be local
 * to this source.
 */
#include "scp/common/ScpLineBlocks.h"

namespace SCP {
// Each row's byte over all 64 places (the rows in ScpSplatRow's order).
#define SCP_SPLAT_32(b) b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b
// Two runs of 32 fill the 64 bytes of a row exactly.
#define SCP_SPLAT_ROW(b)                                                                                               \
    {                                                                                                                  \
        SCP_SPLAT_32(b), SCP_SPLAT_32(b)                                                                               \
    }
// The aligned loads of 16, 32 and 64 bytes need this alignment. A row added to the enum but not
// here would be filled with zeros and match NUL bytes.
const u8 kScpSplats[SCP_SPLAT_ROWS][64] __attribute__((aligned(64))) = {
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_QUOTE]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_BACKSLASH]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_BLANK]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_TAB]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_NUL]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_LF]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_CR]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_COMMA]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_COLON]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_OPEN_BRACE]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_CLOSE_BRACE]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_OPEN_BRACKET]),
    SCP_SPLAT_ROW(kScpSplatBytes[SCP_SPLAT_CLOSE_BRACKET]),
};
#undef SCP_SPLAT_ROW
#undef SCP_SPLAT_32

} // namespace SCP
