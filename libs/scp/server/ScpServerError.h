#pragma once
// The "ERROR" line of a refused request.
#include "scp/common/ScpTextWriter.h"

namespace SCP {

class ScpServerError {
public:
    // 0, or KLIB_E_FAIL (nothing usable written) for an id that is no error or a line that does
    // not fit.
    [[nodiscard]] static u32 makeError(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream, ScpErrorId id);
};

} // namespace SCP
