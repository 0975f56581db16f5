/*
 * Turns definition text into checked values: a number with the class that tells how it is held, or
 * a name trimmed into a 24-byte buffer. extractName trims first and then passes the rest to
 * isIllegalName, so a blank found there lies inside the name. The error codes have their top bit
 * set and come out negative as s32.
 */
#include "MMS/Parser/XmlParser/mms_ParserText.h"

#include <cstring>

#include "KLIB/klib_number.h"
#include "MMS/Parser/XmlParser/mms_ParserStatus.h"

namespace MMS {

s32 cnvStrToNum(const char* text, u32 length, KVariant* result, u32* numberClass)
{
    if (numberClass == nullptr || text == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    CATEGORY_KLIB_TYPE category = CATEGORY_KLIB_UNSIGNED;
    const u32 status = klib_str2KVariant(result, &category, text, length);
    if (status == KLIB_E_OVERFLOW) {
        return static_cast<s32>(MMS_XML_ERR_NAME);
    }
    // KLIB_NOT_TERMINATED counts as success and is passed on, so callers must test the sign of the
    // result, not compare it with 0.
    if (status != KLIB_OK && status != KLIB_NOT_TERMINATED) {
        return static_cast<s32>(KLIB_E_FAIL);
    }
    switch (category) {
    case CATEGORY_KLIB_SIGNED:
        *numberClass = MMS_NUMBER_NEGATIVE;
        break;
    case CATEGORY_KLIB_FLOAT:
        *numberClass = MMS_NUMBER_FLOAT;
        break;
    default:
        *numberClass = MMS_NUMBER_INTEGER;
        break;
    }
    return static_cast<s32>(status);
}

s32 isIllegalName(const char* text, u32 length)
{
    if (text == nullptr || length == 0) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    if (text[0] == '\0') {
        return static_cast<s32>(MMS_XML_ERR_NAME);
    }
    for (u32 i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '/') {
            return static_cast<s32>(MMS_XML_ERR_NAME);
        }
    }
    return 0;
}

namespace Parser {

s32 extractName(char* name24, const char* text)
{
    if (name24 == nullptr || text == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0;
    while (text[first] != '\0' && blank(text[first])) {
        ++first;
    }
    size_t end = first + std::strlen(text + first);
    // The bound on first matters for a text of blanks only: end already equals first, and the
    // length becomes 0.
    while (end > first && blank(text[end - 1])) {
        --end;
    }
    const size_t length = end - first;
    // 23 characters plus the terminator fill the buffer exactly; nothing is written to name24
    // before all checks pass.
    if (length == 0 || length >= 24) {
        return static_cast<s32>(MMS_XML_ERR_NAME);
    }
    const s32 legal = isIllegalName(text + first, static_cast<u32>(length));
    if (legal != 0) {
        return legal;
    }
    std::memcpy(name24, text + first, length);
    name24[length] = '\0';
    return 0;
}

} // namespace Parser

} // namespace MMS
