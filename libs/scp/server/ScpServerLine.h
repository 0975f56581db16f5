#pragma once
// The lines the server writes: "OK"/"OKm" replies and "NOTIFY" lines made of an element list,
// and "ERROR" lines, each in the raw or the JSON form. The stream is emptied first; a line that
// does not fit leaves the stream's contents unusable and is reported, never sent in part.
#include "scp/common/ScpElement.h"
#include "scp/server/ScpServerStatus.h"

namespace SCP {

namespace ScpServerLine {

// True when every element of the list with a role in mask is set.
bool allSet(const ScpElementList& elements, u8 mask);

// The head of a line: "OK", "OKm" or "NOTIFY" (written raw, or as the JSON "report" member). 0;
// ScpServerStatus::LineDoesNotFit when the line does not fit; ScpServerStatus::ElementUnwritable
// when an element of the list with a role in mask cannot be written for another reason.
[[nodiscard]] u32 writeElements(ScpOutputStream& stream, ScpFormat format, ScpEncoding encoding, const char* head,
                                const ScpElementList& elements, u8 mask);

// "ERROR <name>" or its JSON form. 0, or KLIB_E_FAIL when the line does not fit.
[[nodiscard]] u32 writeError(ScpOutputStream& stream, ScpFormat format, ScpErrorId id);

} // namespace ScpServerLine
} // namespace SCP
