#pragma once
// One 8-bit character (0..255) with the interface of KUnicode; the space replaces what does not
// fit, UTF-8 output is one or two bytes and UTF-16 output always one unit.
#include "KLIB/kcharacterbase.h"

namespace KLIB {

class KChar : public KCharacterBase<u8, 0x100, 0x20> {
public:
    using KCharacterBase::KCharacterBase;
};

} // namespace KLIB
