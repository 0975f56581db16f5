#pragma once
// Builds one root of a parameter memory from a table held in the program instead of from a
// definition text: collection records, each followed by its parameter records, every limit
// written as number text. One level of collections below the root's top collection; numbers and
// result codes are those of the definition language.
#include "KLIB/kvariant.h"
#include "MMS/mms_IField.h"

namespace MMS {

struct NodeStruct {
    const char* name;
    u32 arraySize;            // 0 makes the table invalid
    u32 category;             // 0 collection, 1 parameter
    u32 type;                 // parameter type code; 0x201 selects the string rules
    const char* minimum;      // number text, at most 24 characters read
    const char* maximum;      // number text; a string parameter's capacity in bytes
    const char* defaultValue; // number text; a string parameter's default text itself
    const char* step;         // number text
    const char* unit;         // never null; empty for none; at most 4 characters counted
};

class StructArrayParser {
public:
    StructArrayParser() {}
    virtual ~StructArrayParser() {}

    [[nodiscard]] s32 createMms(IField* field, const char* rootName, u32 rootNameLength, const NodeStruct* table,
                                u32 count);
    // One root from two tables, the first added before the second.
    [[nodiscard]] s32 createMms(IField* field, const char* rootName, u32 rootNameLength, const NodeStruct* table1,
                                u32 count1, const NodeStruct* table2, u32 count2);
    // Adds the nodes of one table to a root under construction.
    [[nodiscard]] s32 createMmsCore(IField* field, const char* rootName, const NodeStruct* table, u32 count);

    [[nodiscard]] s32 countParams(const NodeStruct* table, u32 count, u32* collections, u32* parameters,
                                  u32* textBytes);
    u32 countStringSize(const NodeStruct* node);
    [[nodiscard]] s32 appendCollection(IField* field, const char* rootName, const NodeStruct* node, u32* index);
    [[nodiscard]] s32 appendParameter(IField* field, const char* rootName, const NodeStruct* node, u32 collectionIndex);
    [[nodiscard]] s32 appendStringParameter(IField* field, const char* rootName, const NodeStruct* node,
                                            u32 collectionIndex);
    [[nodiscard]] s32 appendNumericParameter(IField* field, const char* rootName, const NodeStruct* node,
                                             u32 collectionIndex);
    bool validate(const NodeStruct* node) const;
    [[nodiscard]] s32 validateNumericParameter(const KVariant* value, u32 numberClass, u32 type, bool mustBePositive);
    s32 toMmspError(u32 code);

private:
    struct Table {
        const NodeStruct* nodes;
        u32 count;
    };
    s32 build(IField* field, const char* rootName, u32 rootNameLength, const Table* tables, u32 tableCount);
};

} // namespace MMS
