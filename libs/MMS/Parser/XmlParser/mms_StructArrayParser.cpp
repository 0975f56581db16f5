/*
 * Turns tables of collection and parameter records into one root of a field. The createMms forms
 * wrap their tables for build, which checks them, opens the build, sums the sizes the root needs,
 * creates the root, adds the records table by table and closes the build. createMmsCore walks one
 * table in order and remembers the index of the last collection added, because the parameters that
 * follow go into it. The sizes are handed over before the first record is added, so a change to
 * what the append methods store must be matched in countParams and countStringSize.
 */
#include "MMS/Parser/XmlParser/mms_StructArrayParser.h"

#include <cstring>

#include "MMS/Parser/XmlParser/mms_ParserStatus.h"
#include "MMS/Parser/XmlParser/mms_ParserText.h"
#include "MMS/mms_Types.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

const u32 kNumberText = 24; // characters of a number text that are read
const u32 kUnitText = 4;    // characters of a unit that count
const u32 kCategoryCollection = 0;
const u32 kCategoryParameter = 1;

s32 code(u32 status)
{
    return static_cast<s32>(status);
}

// A null text fails here, so callers need no null test of their own. Non-negative results include
// a text that fills all 24 characters without a terminator; appendNumericParameter refuses that
// case separately.
bool parses(const char* text, KVariant* value, u32* numberClass)
{
    return text != nullptr && cnvStrToNum(text, kNumberText, value, numberClass) >= 0;
}

bool isSigned(u32 type)
{
    return type == MMS_TYPE_INT8 || type == MMS_TYPE_INT16 || type == MMS_TYPE_INT32;
}

bool isUnsigned(u32 type)
{
    return type == MMS_TYPE_UINT8 || type == MMS_TYPE_UINT16 || type == MMS_TYPE_UINT32;
}

// The unit as the field takes it: none when empty, else its first four characters.
const char* unitOf(const NodeStruct* node, u32* size)
{
    const bool none = node->unit == nullptr || node->unit[0] == '\0';
    *size = none ? 0 : kUnitText;
    return none ? nullptr : node->unit;
}

} // namespace

// Checks only what both kinds of record share; types and number texts are left to the append
// methods.
bool StructArrayParser::validate(const NodeStruct* node) const
{
    return node != nullptr && node->arraySize != 0 && node->name != nullptr &&
           (node->category == kCategoryCollection || node->category == kCategoryParameter);
}

// Maps a failure by its low byte and lets success through unchanged. The definition language's own
// codes survive the mapping: 0x80010012 has the low byte 0x12, matches no case and is returned as
// it is.
s32 StructArrayParser::toMmspError(u32 status)
{
    if (!klib_failed(status)) {
        return code(status);
    }
    switch (status & 0xFF) {
    case 1:
    case 3:
    case 4:
        return code(MMS_XML_ERR_BUILD);
    case 2:
    case 8:
    case 9:
        return code(MMS_XML_ERR_NAME);
    default:
        return code(status);
    }
}

// Bytes of text one parameter needs, each text with its terminator. A string with default "abc",
// maximum "16" and unit "mm" gives 4 + 3 = 7; a numeric parameter counts its unit only.
u32 StructArrayParser::countStringSize(const NodeStruct* node)
{
    if (node == nullptr) {
        return 0;
    }
    u32 bytes = 0;
    if (node->type == MMS_TYPE_STRING && node->defaultValue != nullptr && node->maximum != nullptr) {
        KVariant maximum;
        u32 numberClass = 0;
        // Used when the maximum is no non-negative integer. The count need not be exact then, as
        // appendStringParameter refuses such a record.
        u32 limit = kNumberText;
        if (parses(node->maximum, &maximum, &numberClass) && numberClass == MMS_NUMBER_INTEGER) {
            limit = maximum.toUInt32();
        }
        bytes += mmsStrnlen(node->defaultValue, limit) + 1;
    }
    if (node->unit != nullptr && node->unit[0] != '\0') {
        bytes += mmsStrnlen(node->unit, kUnitText) + 1;
    }
    return bytes;
}

// Sets the three results to zero before counting, so build has to add up the tables itself. A
// record of an unknown category is passed over without an error here; createMmsCore rejects it
// later through validate.
s32 StructArrayParser::countParams(const NodeStruct* table, u32 count, u32* collections, u32* parameters,
                                   u32* textBytes)
{
    if (table == nullptr || count == 0 || collections == nullptr || parameters == nullptr || textBytes == nullptr) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    *collections = 0;
    *parameters = 0;
    *textBytes = 0;
    for (u32 i = 0; i < count; ++i) {
        if (table[i].category == kCategoryCollection) {
            ++*collections;
        } else if (table[i].category == kCategoryParameter) {
            ++*parameters;
            *textBytes += countStringSize(&table[i]);
        }
    }
    return 0;
}

// The number class is checked before the range, and the two give different codes: "-1" for an
// 8-bit unsigned type fails by class with MMS_XML_ERR_PARSE, "200" for an 8-bit signed type fails
// by range with MMS_XML_ERR_NAME. Types other than the six integer ones are refused.
s32 StructArrayParser::validateNumericParameter(const KVariant* value, u32 numberClass, u32 type, bool mustBePositive)
{
    if (value == nullptr) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    if (isSigned(type)) {
        if (numberClass == MMS_NUMBER_FLOAT) {
            return code(MMS_XML_ERR_PARSE);
        }
    } else if (isUnsigned(type)) {
        if (numberClass != MMS_NUMBER_INTEGER) {
            return code(MMS_XML_ERR_PARSE);
        }
    } else {
        return code(MMS_XML_ERR_NAME);
    }
    // The class decides which member of the variant is read. Widening to 64 bits keeps a large
    // unsigned value such as 3000000000 positive in the comparisons below.
    const s64 number =
        numberClass == MMS_NUMBER_INTEGER ? static_cast<s64>(value->toUInt32()) : static_cast<s64>(value->toInt32());
    bool inRange = true;
    switch (type) {
    case MMS_TYPE_INT8:
        inRange = number >= -128 && number <= 127;
        break;
    case MMS_TYPE_INT16:
        inRange = number >= -32768 && number <= 32767;
        break;
    case MMS_TYPE_UINT8:
        // No lower bound is needed for unsigned types, since the class check above has already
        // refused negative numbers.
        inRange = number <= 255;
        break;
    case MMS_TYPE_UINT16:
        inRange = number <= 65535;
        break;
    default:
        break; // 32-bit types take every number the reader gives
    }
    if (!inRange || (mustBePositive && number <= 0)) {
        return code(MMS_XML_ERR_NAME);
    }
    return 0;
}

// The null path of length 0 puts the collection directly below the root's top collection. The
// index written here is what appendParameter later needs as its parent.
s32 StructArrayParser::appendCollection(IField* field, const char* rootName, const NodeStruct* node, u32* index)
{
    if (field == nullptr || rootName == nullptr || node == nullptr || index == nullptr) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    return code(field->addCollectionFast(index, rootName, nullptr, 0, node->name, node->arraySize));
}

// Every type but the string type takes the numeric path, where validateNumericParameter turns away
// those that are not integers.
s32 StructArrayParser::appendParameter(IField* field, const char* rootName, const NodeStruct* node, u32 collectionIndex)
{
    if (field == nullptr || rootName == nullptr || node == nullptr) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    return node->type == MMS_TYPE_STRING ? appendStringParameter(field, rootName, node, collectionIndex)
                                         : appendNumericParameter(field, rootName, node, collectionIndex);
}

// All four texts must parse, or the result is MMS_XML_ERR_PARSE. Once they do, a wrong class,
// range, step or text length is reported as MMS_XML_ERR_NAME, whatever code the single check gave.
s32 StructArrayParser::appendNumericParameter(IField* field, const char* rootName, const NodeStruct* node,
                                              u32 collectionIndex)
{
    KVariant minimum, maximum, defaultValue, step;
    u32 minClass = 0, maxClass = 0, defClass = 0, stepClass = 0;
    if (!parses(node->minimum, &minimum, &minClass) || !parses(node->maximum, &maximum, &maxClass) ||
        !parses(node->defaultValue, &defaultValue, &defClass) || !parses(node->step, &step, &stepClass)) {
        return code(MMS_XML_ERR_PARSE);
    }
    const bool valuesGood = validateNumericParameter(&minimum, minClass, node->type, false) == 0 &&
                            validateNumericParameter(&maximum, maxClass, node->type, false) == 0 &&
                            validateNumericParameter(&defaultValue, defClass, node->type, false) == 0;
    // The step must be a positive integer for signed types too, so "0", "-1" and "0.5" are all
    // refused.
    const bool stepGood = stepClass == MMS_NUMBER_INTEGER && step.toUInt32() != 0;
    // The reader stops after 24 characters and accepts what it has, so a longer text could pass as
    // a number made of its first digits. Requiring a terminator within those characters limits a
    // number text to 23.
    const bool textsEnded =
        mmsStrnlen(node->minimum, kNumberText) < kNumberText && mmsStrnlen(node->maximum, kNumberText) < kNumberText &&
        mmsStrnlen(node->defaultValue, kNumberText) < kNumberText && mmsStrnlen(node->step, kNumberText) < kNumberText;
    if (!valuesGood || !stepGood || !textsEnded) {
        return code(MMS_XML_ERR_NAME);
    }
    u32 unitSize = 0;
    const char* unit = unitOf(node, &unitSize);
    u32 index = 0;
    return code(field->addPrmFast(&index, rootName, &collectionIndex, 1, node->name, node->arraySize, node->type,
                                  &minimum, &maximum, &defaultValue, &step, nullptr, unit, unitSize, 1, 0));
}

// The maximum is a capacity, not a value: with "8" a default of eight characters is accepted and
// one of nine gives MMS_XML_ERR_NAME. A null default counts as an empty text, and minimum and step
// are not looked at.
s32 StructArrayParser::appendStringParameter(IField* field, const char* rootName, const NodeStruct* node,
                                             u32 collectionIndex)
{
    KVariant maximum;
    u32 numberClass = 0;
    if (!parses(node->maximum, &maximum, &numberClass) || numberClass != MMS_NUMBER_INTEGER) {
        return code(MMS_XML_ERR_PARSE);
    }
    const char* text = node->defaultValue != nullptr ? node->defaultValue : "";
    const u32 length = mmsStrnlen(text, kNumberText);
    if (length > maximum.toUInt32()) {
        return code(MMS_XML_ERR_NAME);
    }
    KVariant defaultValue(text, length);
    u32 unitSize = 0;
    const char* unit = unitOf(node, &unitSize);
    u32 index = 0;
    return code(field->addPrmFast(&index, rootName, &collectionIndex, 1, node->name, node->arraySize, MMS_TYPE_STRING,
                                  nullptr, &maximum, &defaultValue, nullptr, nullptr, unit, unitSize, 1, 0));
}

// Expects a root that createRoot has already made in an open build, and neither opens nor closes
// that build. Each collection must be followed by at least one parameter: collection, parameter,
// collection, parameter is accepted, while two collections in a row or a leading parameter are
// not. Records added before an error are not taken back.
s32 StructArrayParser::createMmsCore(IField* field, const char* rootName, const NodeStruct* table, u32 count)
{
    if (field == nullptr || rootName == nullptr || table == nullptr || count == 0) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    // The loop notices an empty collection only when another one follows it, so one at the end has
    // to be caught here.
    if (table[count - 1].category == kCategoryCollection) {
        return code(MMS_XML_ERR_NAME);
    }
    bool haveCollection = false;
    bool lastWasCollection = false;
    u32 current = 0;
    for (u32 i = 0; i < count; ++i) {
        const NodeStruct* node = &table[i];
        if (!validate(node)) {
            return code(MMS_XML_ERR_NAME);
        }
        s32 result = 0;
        if (node->category == kCategoryCollection) {
            if (lastWasCollection) {
                return code(MMS_XML_ERR_NAME);
            }
            u32 index = 0;
            result = appendCollection(field, rootName, node, &index);
            if (result == 0) {
                current = index;
                haveCollection = true;
            }
            lastWasCollection = true;
        } else {
            // Parameters belong to a collection; the table holds none at the top.
            if (!haveCollection) {
                return code(MMS_XML_ERR_NAME);
            }
            result = appendParameter(field, rootName, node, current);
            lastWasCollection = false;
        }
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

// Once startBuild has succeeded there must be no return before finishBuild, or the build would
// stay open. That is why arguments are checked first and later errors are carried in result.
s32 StructArrayParser::build(IField* field, const char* rootName, u32 rootNameLength, const Table* tables,
                             u32 tableCount)
{
    for (u32 t = 0; t < tableCount; ++t) {
        if (tables[t].nodes == nullptr || tables[t].count == 0) {
            return code(MMS_XML_ERR_ARGUMENT);
        }
    }
    if (field == nullptr || rootName == nullptr || rootNameLength == 0) {
        return code(MMS_XML_ERR_ARGUMENT);
    }
    if (klib_failed(field->startBuild())) {
        return code(MMS_XML_ERR_BUILD);
    }
    // A table with two collections and three parameters therefore asks for 3 collections and 3
    // parameters.
    u32 collections = 1; // the top collection
    u32 parameters = 0;
    u32 textBytes = 0;
    for (u32 t = 0; t < tableCount; ++t) {
        u32 c = 0, p = 0, b = 0;
        (void)countParams(tables[t].nodes, tables[t].count, &c, &p, &b); // the tables were checked above
        collections += c;
        parameters += p;
        textBytes += b;
    }
    char name[MMS_NAME_SIZE] = {};
    // A longer root name is cut to the name size on purpose (the count is bounded so).
    (void)mmsStrncpy(name, rootName,
                     mmsStrnlen(rootName, rootNameLength < MMS_NAME_SIZE - 1 ? rootNameLength : MMS_NAME_SIZE - 1));
    s32 result = code(field->createRoot(name, name, collections, parameters, textBytes));
    // Each table is walked on its own, so the second must begin with a collection and cannot
    // continue the last one of the first.
    for (u32 t = 0; t < tableCount && !klib_failed(static_cast<u32>(result)); ++t) {
        result = createMmsCore(field, name, tables[t].nodes, tables[t].count);
    }
    // Runs after a failure as well; the earlier error then takes precedence over the result of
    // closing.
    const u32 finished = field->finishBuild(1);
    return toMmspError(klib_failed(static_cast<u32>(result)) ? static_cast<u32>(result) : finished);
}

s32 StructArrayParser::createMms(IField* field, const char* rootName, u32 rootNameLength, const NodeStruct* table,
                                 u32 count)
{
    const Table tables[] = {{table, count}};
    return build(field, rootName, rootNameLength, tables, 1);
}

// Both tables go into a single build, so the root is created once with the sizes of both.
s32 StructArrayParser::createMms(IField* field, const char* rootName, u32 rootNameLength, const NodeStruct* table1,
                                 u32 count1, const NodeStruct* table2, u32 count2)
{
    const Table tables[] = {{table1, count1}, {table2, count2}};
    return build(field, rootName, rootNameLength, tables, 2);
}

} // namespace MMS
