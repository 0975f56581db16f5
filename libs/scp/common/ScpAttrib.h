#pragma once
// The attribute records that pass through the device tables: one parameter address (PRMINFO),
// one meter address (MTRINFO) and one snapshot (SSINFO), with the words of their enumerations.
// A conversion to text gives "?" for a value outside its table; a conversion from text compares
// exactly (case matters), and for an unknown word sets 0 and answers KLIB_E_FAIL.
#include "scp/common/ScpTypes.h"

namespace SCP {

struct ScpAddressAttrib {
    enum Type : u32 { TYPE_INTEGER = 0, TYPE_FREQ = 1, TYPE_BINARY = 2 };
    enum UiType : u32 { UI_ANY = 0, UI_FADER = 1, UI_LATCHSW = 2, UI_UNLATCHSW = 3, UI_LIST = 4, UI_KNOB = 5 };
    enum Access : u32 { ACCESS_RW = 0, ACCESS_R = 1, ACCESS_W = 2 };

    static const u32 kAddressCapacity = 65;

    ScpAddressAttrib();
    // Empty address, every other field 0, no unit.
    void clear();

    static const char* typeToString(Type type);
    [[nodiscard]] static u32 stringToType(const char* text, Type& type);
    static const char* uiTypeToString(UiType uiType);
    [[nodiscard]] static u32 stringToUiType(const char* text, UiType& uiType);
    static const char* accessToString(Access access);
    [[nodiscard]] static u32 stringToAccess(const char* text, Access& access);

    KString address;
    u32 xnum;
    u32 ynum;
    s32 min;
    s32 max;
    s32 defaultValue;
    const char* unit; // not owned
    Type type;
    UiType uiType;
    Access access;
    s32 scaling;
};

struct ScpMeterAttrib {
    enum Type : u32 { TYPE_LEVEL = 0, TYPE_HOLD = 1, TYPE_GR = 2, TYPE_VU = 3 };

    ScpMeterAttrib();
    void clear();

    static const char* typeToString(Type type);
    [[nodiscard]] static u32 stringToType(const char* text, Type& type);

    const wchar_t* address; // not owned
    u32 num;
    Type type;
};

struct ScpSnapshotAttrib {
    enum Attrib : u32 { ATTRIB_EMPTY = 0, ATTRIB_USER = 1, ATTRIB_PREINST = 2, ATTRIB_RESERVE = 3 };

    static const u32 kNumtextCapacity = 11;
    static const u32 kTitleCapacity = 65;
    static const u32 kCommentCapacity = 201;

    ScpSnapshotAttrib();
    // Empty texts, attrib "empty".
    void clear();

    static const char* attribToString(Attrib attrib);
    [[nodiscard]] static u32 stringToAttrib(const char* text, Attrib& attrib);

    KString numtext;
    KString title;
    KString comment;
    Attrib attrib;
};

} // namespace SCP
