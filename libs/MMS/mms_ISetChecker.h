#pragma once
// An optional per-write check: sees the origin byte stored for an element and the origin of the
// new write, and answers true to refuse the write (the element then stays and is not marked).
#include "KLIB/ktypes.h"

namespace MMS {

class ISetChecker {
public:
    virtual bool check(u8 storedOrigin, u8 newOrigin) const = 0;
    virtual ~ISetChecker() {}
};

} // namespace MMS
