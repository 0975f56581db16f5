#pragma once
// Writes the lines the client sends from an element list. Raw form: the elements of the line
// separated by one blank, then LF. JSON form: one object of the line's elements that hold a
// value, "{\"tag\":value,...}", then LF. A line is built from the start of the stream; when it does
// not fit, the stream holds an incomplete line that must not be sent.
#include "scp/common/ScpElement.h"

namespace SCP {

// Status of a line that could not be built: an element failed or the stream filled up.
const u32 kScpLineNotBuilt = 0x8000000d;

namespace ScpClientLine {

// True when every element with a bit of mask is set.
bool allSet(const ScpElementList& list, u8 mask);

// 0, or kScpLineNotBuilt when an element failed or the stream filled up.
[[nodiscard]] u32 write(const ScpElementList& list, u8 rawMask, u8 jsonMask, ScpFormat format, ScpEncoding encoding,
                        ScpOutputStream& stream);

} // namespace ScpClientLine
} // namespace SCP
