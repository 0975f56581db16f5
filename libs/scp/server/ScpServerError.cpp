#include "scp/server/ScpServerError.h"

#include "scp/server/ScpServerLine.h"

namespace SCP {

u32 ScpServerError::makeError(ScpFormat format, ScpEncoding, ScpOutputStream& stream, ScpErrorId id)
{
    if (!klib_failed(id))
        return 0x80000000;
    return ScpServerLine::writeError(stream, format, id);
}

} // namespace SCP
