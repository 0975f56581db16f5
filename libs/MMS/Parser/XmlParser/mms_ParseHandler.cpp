#include "MMS/Parser/XmlParser/mms_ParseHandler.h"

#include <cstring>

#include "KLIB/klib_cfg.h"
#include "MMS/Parser/XmlParser/mms_ParserText.h"
#include "MMS/mms_Types.h"

namespace MMS {

namespace {

const char kSourcePath[] = "MMS/Parser/XmlParser/mms_ParseHandler";

const char* const attrAry[T_PRM_INFO::ATTRIB_COUNT] = {"minimum", "maximum", "default", "step",
                                                       "nominal", "unit",    "scaling", "kind"};

struct TypeName {
    const char* name;
    u32 code;
};

const TypeName typeSetAry[] = {
    {"uint8_t", MMS_TYPE_UINT8}, {"uint16_t", MMS_TYPE_UINT16}, {"uint32_t", MMS_TYPE_UINT32},
    {"int8_t", MMS_TYPE_INT8},   {"int16_t", MMS_TYPE_INT16},   {"int32_t", MMS_TYPE_INT32},
    {"string", MMS_TYPE_STRING}, {"float", MMS_TYPE_FLOAT},     {"double", MMS_TYPE_FLOAT},
    {"bit", MMS_TYPE_BIT},
};

bool lookUpType(const char* name, u32* code)
{
    if (name == nullptr) {
        return false;
    }
    for (const TypeName& row : typeSetAry) {
        if (std::strcmp(row.name, name) == 0) {
            *code = row.code;
            return true;
        }
    }
    return false;
}

// Copies at most 23 characters and a terminator.
void copyName(char* out24, const char* text, u32 length)
{
    std::memset(out24, 0, 24);
    if (text == nullptr) {
        return;
    }
    u32 n = 0;
    while (n < length && n < 23 && text[n] != '\0') {
        ++n;
    }
    std::memcpy(out24, text, n);
}

// A definition element the root cannot hold is left out; the parse goes on, and the owner hears
// of it through the device log.
void reportLeftOut(int line, const char* what, const char* name, const char* reason)
{
    klib_cfg_devicelog("%s %d: ", kSourcePath, line);
    klib_cfg_devicelog("%s \"%.40s\" left out: %s\n", what, name != nullptr ? name : "", reason);
}

enum class ValueKind { SIGNED, UNSIGNED, TEXT, FLOAT };

ValueKind kindOf(u32 type)
{
    switch (type >> 8) {
    case 0:
        return ValueKind::SIGNED;
    case 2:
        return ValueKind::TEXT;
    case 3:
        return ValueKind::FLOAT;
    default:
        return ValueKind::UNSIGNED;
    }
}

} // namespace

namespace Parser {

ParseHandler::ParseHandler(IField* field, const char* descName, u32 descLength, const char* rootName, u32 rootLength,
                           BUILD_OPTION option)
    : m_field(field), m_indexPath{}, m_depth(0), m_state(EXPECT_FUNCTION), m_savedState(EXPECT_FUNCTION),
      m_skipDepth(0), m_error(0), m_option(option)
{
    // Both names are taken up to their terminator; the description's length is not needed.
    (void)descLength;
    copyName(m_descName, descName, 24);
    copyName(m_rootName, rootName, rootLength != 0 ? 24 : 0);
    initPrmInfo(&m_prm);
}

s32 ParseHandler::initPrmInfo(T_PRM_INFO* info)
{
    if (info == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    info->target = 0;
    info->setFlags = 0;
    std::memset(info->text, 0, sizeof(info->text));
    info->textLength = 0;
    std::memset(info->name, 0, sizeof(info->name));
    info->type = 0;
    info->arraySize = 1;
    info->minimum = 0;
    info->maximum = 0;
    info->defaultValue = 0;
    info->step = 0;
    info->nominal = 0;
    std::memset(info->unit, 0, sizeof(info->unit));
    info->scaling = 1;
    info->kind = 0;
    return 0;
}

s32 ParseHandler::getTargetFromElmName(u32* target, const char* name)
{
    if (target == nullptr || name == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    for (u32 id = 0; id < T_PRM_INFO::ATTRIB_COUNT; ++id) {
        if (std::strcmp(attrAry[id], name) == 0) {
            *target = id;
            return 0;
        }
    }
    return static_cast<s32>(MMS_ERR_GENERIC);
}

s32 ParseHandler::startDocument()
{
    m_error = 0;
    return 0;
}

void ParseHandler::setImportantError(u32 code)
{
    if (m_error == 0) {
        m_error = code;
    }
}

void ParseHandler::enterIgnoringState()
{
    m_savedState = m_state;
    m_state = SKIPPING;
    m_skipDepth = 1;
}

void ParseHandler::exitIgnoringState()
{
    m_state = m_savedState;
    m_skipDepth = 0;
}

const char* ParseHandler::findAttribute(const char** atts, const char* name)
{
    for (u32 i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
        if (std::strcmp(atts[i], name) == 0) {
            return atts[i + 1];
        }
    }
    return nullptr;
}

bool ParseHandler::readCount(const char** atts, const char* name, u32* value)
{
    const char* text = findAttribute(atts, name);
    KVariant number;
    u32 numberClass = 0;
    if (text == nullptr || cnvStrToNum(text, T_PRM_INFO::TEXT_SIZE, &number, &numberClass) < 0 ||
        numberClass != MMS_NUMBER_INTEGER) {
        *value = 0;
        return false;
    }
    *value = number.toUInt32();
    return true;
}

u32 ParseHandler::translateFieldError(u32 code)
{
    switch (code & 0xFFu) {
    case 2:
        return MMS_XML_ERR_ARGUMENT;
    case 3:
        return MMS_XML_ERR_MEMORY;
    default:
        return MMS_XML_ERR_BUILD;
    }
}

s32 ParseHandler::startElement(const char* name, const char** atts)
{
    if (name == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    switch (m_state) {
    case EXPECT_FUNCTION:
        if (std::strcmp(name, "function") == 0) {
            return readFunction(atts);
        }
        break;
    case IN_FUNCTION:
        if (std::strcmp(name, "collections") == 0) {
            m_state = IN_COLLECTIONS;
            return 0;
        }
        break;
    case IN_COLLECTIONS:
        if (std::strcmp(name, "collection") == 0) {
            return openCollection(atts);
        }
        if (std::strcmp(name, "parameter") == 0) {
            return startParameter(atts);
        }
        break;
    case IN_PARAMETER: {
        u32 target = 0;
        if (getTargetFromElmName(&target, name) == 0) {
            m_prm.target = target;
            m_state = IN_VALUE;
            return 0;
        }
        break;
    }
    case SKIPPING:
        ++m_skipDepth;
        return 0;
    default:
        break;
    }
    enterIgnoringState();
    return 0;
}

s32 ParseHandler::endElement(const char* name)
{
    if (name == nullptr) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    switch (m_state) {
    case IN_COLLECTIONS:
        if (std::strcmp(name, "collection") == 0) {
            if (m_depth > 0) {
                --m_depth;
            }
        } else if (std::strcmp(name, "collections") == 0 && m_depth == 0) {
            m_state = EXPECT_FUNCTION;
        }
        return 0;
    case IN_PARAMETER:
        if (std::strcmp(name, "parameter") == 0) {
            const s32 status = addParameter();
            initPrmInfo(&m_prm);
            m_state = IN_COLLECTIONS;
            return status;
        }
        return 0;
    case IN_VALUE: {
        u32 target = 0;
        if (getTargetFromElmName(&target, name) == 0 && target == m_prm.target) {
            takeValue();
        }
        std::memset(m_prm.text, 0, sizeof(m_prm.text));
        m_prm.textLength = 0;
        m_state = IN_PARAMETER;
        return 0;
    }
    case SKIPPING:
        if (m_skipDepth > 0) {
            --m_skipDepth;
        }
        if (m_skipDepth == 0) {
            exitIgnoringState();
        }
        return 0;
    default:
        return 0;
    }
}

s32 ParseHandler::characters(const char* text, int length)
{
    if (m_state != IN_VALUE || text == nullptr || length <= 0) {
        return 0;
    }
    const u32 room = T_PRM_INFO::TEXT_SIZE - 1 - m_prm.textLength;
    const u32 take = static_cast<u32>(length) < room ? static_cast<u32>(length) : room;
    std::memcpy(m_prm.text + m_prm.textLength, text, take);
    m_prm.textLength += take;
    m_prm.text[m_prm.textLength] = '\0';
    return 0;
}

s32 ParseHandler::readFunction(const char** atts)
{
    char functionName[24];
    const char* nameText = findAttribute(atts, "name");
    const s32 extracted =
        nameText == nullptr ? static_cast<s32>(MMS_XML_ERR_ARGUMENT) : Parser::extractName(functionName, nameText);
    if (extracted != 0) {
        setImportantError(static_cast<u32>(extracted));
        enterIgnoringState();
        return extracted;
    }
    u32 collections = 0, parameters = 0, dataSize = 0, stringSize = 0;
    readCount(atts, "collections", &collections);
    readCount(atts, "parameters", &parameters);
    readCount(atts, "datasize", &dataSize); // read, then not used
    readCount(atts, "stringsize", &stringSize);
    u32 status = 0;
    if (m_field == nullptr) {
        status = MMS_ERR_ARGUMENT;
    }
    if (!klib_failed(status) && m_option != BUILD_INSIDE) {
        status = m_field->startBuild();
    }
    if (!klib_failed(status)) {
        status = m_field->createRoot(m_rootName, functionName, collections, parameters, stringSize);
    }
    if (!klib_failed(status)) {
        status = m_field->setDescName(m_rootName, m_descName);
    }
    if (klib_failed(status)) {
        const u32 code = translateFieldError(status);
        setImportantError(code);
        enterIgnoringState();
        return static_cast<s32>(code);
    }
    m_state = IN_FUNCTION;
    return 0;
}

s32 ParseHandler::openCollection(const char** atts)
{
    const char* nameText = findAttribute(atts, "name");
    char name[24];
    u32 arraySize = 0;
    readCount(atts, "arraysize", &arraySize);
    if (arraySize == 0) {
        arraySize = 1;
    }
    const char* reason = nullptr;
    if (nameText == nullptr || Parser::extractName(name, nameText) != 0) {
        reason = "bad name";
    } else if (m_depth >= MAX_OPEN_COLLECTIONS) {
        reason = "nested too deep";
    } else if (klib_failed(m_field->addCollectionFast(&m_indexPath[m_depth], m_rootName, m_indexPath, m_depth, name,
                                                      arraySize))) {
        reason = "refused by the memory";
    }
    if (reason != nullptr) {
        reportLeftOut(__LINE__, "collection", nameText, reason);
        enterIgnoringState();
        return 0;
    }
    ++m_depth;
    return 0;
}

s32 ParseHandler::startParameter(const char** atts)
{
    const char* nameText = findAttribute(atts, "name");
    const char* reason = nullptr;
    if (nameText == nullptr || Parser::extractName(m_prm.name, nameText) != 0) {
        reason = "bad name";
    } else if (!lookUpType(findAttribute(atts, "type"), &m_prm.type)) {
        reason = "no known type";
    }
    readCount(atts, "arraysize", &m_prm.arraySize);
    if (m_prm.arraySize == 0) {
        m_prm.arraySize = 1;
    }
    if (reason != nullptr) {
        reportLeftOut(__LINE__, "parameter", nameText, reason);
        initPrmInfo(&m_prm);
        enterIgnoringState();
        return 0;
    }
    m_state = IN_PARAMETER;
    return 0;
}

// Takes the text of the current value element by the rules of the parameter's type; a value
// the rules refuse stays unset, and a value given twice keeps the first.
void ParseHandler::takeValue()
{
    const u32 target = m_prm.target;
    if (target >= T_PRM_INFO::ATTRIB_COUNT || (m_prm.setFlags & (1u << target)) != 0) {
        return;
    }
    const ValueKind kind = kindOf(m_prm.type);
    if (target == T_PRM_INFO::ATTRIB_UNIT) {
        std::memset(m_prm.unit, 0, sizeof(m_prm.unit));
        std::memcpy(m_prm.unit, m_prm.text, m_prm.textLength < 23 ? m_prm.textLength : 23);
        m_prm.setFlags |= 1u << target;
        return;
    }
    KVariant* slot = nullptr;
    switch (target) {
    case T_PRM_INFO::ATTRIB_MINIMUM:
        slot = &m_prm.minimum;
        break;
    case T_PRM_INFO::ATTRIB_MAXIMUM:
        slot = &m_prm.maximum;
        break;
    case T_PRM_INFO::ATTRIB_DEFAULT:
        slot = &m_prm.defaultValue;
        break;
    case T_PRM_INFO::ATTRIB_STEP:
        slot = &m_prm.step;
        break;
    case T_PRM_INFO::ATTRIB_NOMINAL:
        slot = &m_prm.nominal;
        break;
    default:
        break;
    }
    const bool textValue = target == T_PRM_INFO::ATTRIB_DEFAULT || target == T_PRM_INFO::ATTRIB_NOMINAL;
    if (kind == ValueKind::TEXT && textValue) {
        (void)slot->setString(m_prm.text, T_PRM_INFO::TEXT_SIZE - 1); // within the limit: refused only without memory
        m_prm.setFlags |= 1u << target;
        return;
    }
    KVariant number;
    u32 numberClass = 0;
    if (cnvStrToNum(m_prm.text, T_PRM_INFO::TEXT_SIZE, &number, &numberClass) < 0) {
        return;
    }
    const bool nonNegative = numberClass == MMS_NUMBER_INTEGER;
    const bool integer = nonNegative || numberClass == MMS_NUMBER_NEGATIVE;
    bool accepted = false;
    switch (target) {
    case T_PRM_INFO::ATTRIB_SCALING:
    case T_PRM_INFO::ATTRIB_KIND:
        accepted = nonNegative;
        break;
    case T_PRM_INFO::ATTRIB_STEP:
        accepted = nonNegative && (kind == ValueKind::SIGNED || kind == ValueKind::UNSIGNED);
        break;
    case T_PRM_INFO::ATTRIB_MAXIMUM:
        accepted = kind == ValueKind::SIGNED ? integer : (nonNegative && kind != ValueKind::FLOAT);
        break;
    default: // minimum, and default and nominal of number types
        accepted = kind == ValueKind::SIGNED ? integer : (nonNegative && kind == ValueKind::UNSIGNED);
        break;
    }
    if (!accepted) {
        return;
    }
    if (target == T_PRM_INFO::ATTRIB_SCALING) {
        m_prm.scaling = number.toUInt32();
    } else if (target == T_PRM_INFO::ATTRIB_KIND) {
        m_prm.kind = number.toUInt32();
    } else {
        *slot = number;
    }
    m_prm.setFlags |= 1u << target;
}

s32 ParseHandler::addParameter()
{
    const auto given = [this](u32 id, KVariant* value) { return (m_prm.setFlags & (1u << id)) != 0 ? value : nullptr; };
    const u32 unitLength = static_cast<u32>(std::strlen(m_prm.unit));
    const u32 status = m_field->addPrmFast(
        &m_indexPath[m_depth], m_rootName, m_indexPath, m_depth, m_prm.name, m_prm.arraySize, m_prm.type,
        given(T_PRM_INFO::ATTRIB_MINIMUM, &m_prm.minimum), given(T_PRM_INFO::ATTRIB_MAXIMUM, &m_prm.maximum),
        given(T_PRM_INFO::ATTRIB_DEFAULT, &m_prm.defaultValue), given(T_PRM_INFO::ATTRIB_STEP, &m_prm.step),
        given(T_PRM_INFO::ATTRIB_NOMINAL, &m_prm.nominal), unitLength != 0 ? m_prm.unit : nullptr,
        unitLength != 0 ? unitLength + 1 : 0, m_prm.scaling, m_prm.kind);
    if (klib_failed(status)) {
        reportLeftOut(__LINE__, "parameter", m_prm.name, "refused by the memory");
    }
    return 0;
}

s32 ParseHandler::endDocument()
{
    if (m_field == nullptr || (m_option != BUILD_LINK && m_option != BUILD_FINISH)) {
        return 0;
    }
    u8 status = 0;
    if (klib_failed(m_field->getStatus(&status))) {
        return static_cast<s32>(MMS_XML_ERR_BUILD);
    }
    if (status == 0 || status == 2) {
        return 0;
    }
    if (status != 1) {
        return static_cast<s32>(MMS_XML_ERR_BUILD);
    }
    const u32 closed = m_option == BUILD_FINISH ? m_field->finishBuild(1) : m_field->linkBuild(1);
    if (closed == MMS_ERR_NO_VALUE) {
        return 0;
    }
    if (!klib_failed(closed)) {
        return static_cast<s32>(closed);
    }
    return static_cast<s32>(translateFieldError(closed));
}

} // namespace Parser

} // namespace MMS
