#pragma once
// One character as a Unicode code point, always below 0x110000; anything else is stored as
// U+FFFD. Converts from and to ASCII, Latin-1, wide characters, UTF-8 and UTF-16.
#include "KLIB/kcharacterbase.h"

namespace KLIB {

class KUnicode : public KCharacterBase<u32, 0x110000, 0xFFFD> {
public:
    using KCharacterBase::KCharacterBase;
};

} // namespace KLIB
