#include "scp/common/ScpElementArray.h"

#include "scp/common/ScpElementNumber.h"
#include "scp/common/ScpElementParameter.h"
#include "scp/common/ScpElementText.h"

namespace SCP {

// The arrays the commands use, built once here.
template class ScpElementArray<ScpElementMeter>;
template class ScpElementArray<ScpElementString>;
template class ScpElementArray<ScpElementInteger>;
template class ScpElementArray<ScpElementParameter>;

} // namespace SCP
