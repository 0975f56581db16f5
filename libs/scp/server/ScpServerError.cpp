/*
 * Turns an error id into an ERROR line through ScpServerLine::writeError, after refusing any id
 * that klib_failed does not count as a failure.
 */
#include "scp/server/ScpServerError.h"

#include "scp/server/ScpServerLine.h"
#include "KLIB/klib_status.h"

namespace SCP {

u32 ScpServerError::makeError(ScpFormat format, ScpEncoding, ScpOutputStream& stream, ScpErrorId id)
{
    if (!klib_failed(id))
        return KLIB_E_FAIL;
    return ScpServerLine::writeError(stream, format, id);
}

} // namespace SCP
