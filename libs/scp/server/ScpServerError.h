#pragma once
// The "ERROR" line of a refused request.
#include "scp/common/ScpTextWriter.h"

namespace SCP {

class ScpServerError {
public:
    // 0, or 0x80000000 (nothing usable written) for an id that is no error or a line that does
    // not fit.
    static u32 makeError(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream, ScpErrorId id);
};

} // namespace SCP
