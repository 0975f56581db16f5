#pragma once
// The event side of the definition reader: a small state machine fed with start tags, end tags
// and character data. It checks names and values and builds one root of a memory, calling the
// memory as each collection and parameter is complete. Collections and parameters that the
// definition cannot hold are left out with their content (and reported through the device-log
// hook); the parse goes on. One handler serves one parse, on the caller's stack.
#include "KLIB/kvariant.h"
#include "MMS/Parser/XmlParser/mms_ParserStatus.h"
#include "MMS/mms_IField.h"

namespace MMS {

// The parameter being read, between its start and end tags.
struct T_PRM_INFO {
    // Value-element ids; bit n of setFlags stands for id n.
    enum CATEGORY_PRM_ATTRIB : u32 {
        ATTRIB_MINIMUM = 0,
        ATTRIB_MAXIMUM = 1,
        ATTRIB_DEFAULT = 2,
        ATTRIB_STEP = 3,
        ATTRIB_NOMINAL = 4,
        ATTRIB_UNIT = 5,
        ATTRIB_SCALING = 6,
        ATTRIB_KIND = 7,
        ATTRIB_COUNT = 8
    };
    static constexpr u32 TEXT_SIZE = 256;

    u32 target;
    u32 setFlags;
    char text[TEXT_SIZE];
    u32 textLength;
    char name[24];
    u32 type;
    u32 arraySize;
    KVariant minimum;
    KVariant maximum;
    KVariant defaultValue;
    KVariant step;
    KVariant nominal;
    char unit[24];
    u32 scaling;
    u32 kind;
};

namespace Parser {

class ParseHandler {
public:
    enum State : u32 {
        EXPECT_FUNCTION = 0,
        IN_FUNCTION = 1,
        IN_COLLECTIONS = 2,
        IN_PARAMETER = 3,
        IN_VALUE = 4,
        SKIPPING = 5
    };
    static constexpr u32 MAX_DEPTH = 5;
    // Collections open at most this deep; a fifth level is left out.
    static constexpr u32 MAX_OPEN_COLLECTIONS = 4;

    ParseHandler(IField* field, const char* descName, u32 descLength, const char* rootName, u32 rootLength,
                 BUILD_OPTION option);
    ParseHandler(const ParseHandler&) = delete;
    ParseHandler& operator=(const ParseHandler&) = delete;

    s32 startDocument();
    // atts: attribute name and value pairs, ended by a null name.
    s32 startElement(const char* name, const char** atts);
    s32 endElement(const char* name);
    s32 characters(const char* text, int length);
    s32 endDocument();

    u32 getError() const { return m_error; }
    void setImportantError(u32 code);
    void enterIgnoringState();
    void exitIgnoringState();
    static s32 initPrmInfo(T_PRM_INFO* info);
    static s32 getTargetFromElmName(u32* target, const char* name);

private:
    s32 readFunction(const char** atts);
    s32 openCollection(const char** atts);
    s32 startParameter(const char** atts);
    s32 addParameter();
    void takeValue();
    static const char* findAttribute(const char** atts, const char* name);
    // Non-negative integers only; anything else is missing.
    static bool readCount(const char** atts, const char* name, u32* value);
    static u32 translateFieldError(u32 code);

    IField* m_field;
    char m_descName[24];
    char m_rootName[24];
    u32 m_indexPath[MAX_DEPTH];
    u32 m_depth;
    u32 m_state;
    u32 m_savedState;
    T_PRM_INFO m_prm;
    u32 m_skipDepth;
    u32 m_error;
    BUILD_OPTION m_option;
};

} // namespace Parser

} // namespace MMS
