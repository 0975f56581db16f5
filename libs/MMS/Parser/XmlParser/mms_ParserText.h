#pragma once
// Numbers and names of the definition language.
#include "KLIB/kvariant.h"
#include "MMS/Parser/XmlParser/mms_ParserStatus.h"

namespace MMS {

// Number classes reported by cnvStrToNum, the high byte of a type code's class.
constexpr u32 MMS_NUMBER_NEGATIVE = 0; // held as int32
constexpr u32 MMS_NUMBER_INTEGER = 1;  // non-negative, held as uint32
constexpr u32 MMS_NUMBER_FLOAT = 3;    // decimals or a non-zero exponent, held as float

// Parses the whole text (up to its terminator or length) as one number: non-negative on
// success; MMS_XML_ERR_ARGUMENT for a null class or text, MMS_XML_ERR_NAME for a text that is no
// number, MMS_ERR_GENERIC for another failure of the number reader.
[[nodiscard]] s32 cnvStrToNum(const char* text, u32 length, KVariant* result, u32* numberClass);

// 0 when the first length characters hold no tab, space or "/" (a terminator after the first
// character ends the check) and the text does not start with a terminator;
// MMS_XML_ERR_NAME otherwise; MMS_XML_ERR_ARGUMENT for a null text or length 0.
[[nodiscard]] s32 isIllegalName(const char* text, u32 length);

namespace Parser {

// The name with leading and trailing blanks and tabs removed, 1..23 characters, into a 24-byte
// buffer: 0, MMS_XML_ERR_ARGUMENT for a null argument, MMS_XML_ERR_NAME for an empty, long or
// illegal name.
[[nodiscard]] s32 extractName(char* name24, const char* text);

} // namespace Parser

} // namespace MMS
