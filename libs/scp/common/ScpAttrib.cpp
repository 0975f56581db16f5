/*
 * Sets up and resets three attribute records and converts their enumerations to and from words.
 * Each pair of conversions shares one word table, in which a word's index is its enum value, so
 * both directions stay in step. The constructors finish by calling clear(), which makes a new
 * record equal to a reset one.
 */
#include "scp/common/ScpAttrib.h"
#include "KLIB/klib_status.h"

#include <cstring>

namespace SCP {
namespace {

// N is deduced from the table, so the bound follows its length: access value 2 gives "w", while 3
// is past the end.
template <u32 N>
const char* wordOf(const char* const (&words)[N], u32 value)
{
    return value < N ? words[value] : "?";
}

template <u32 N, class E>
u32 valueOf(const char* const (&words)[N], const char* text, E& out)
{
    // A null text skips the loop and so fails like an unknown word, without reaching strcmp.
    for (u32 i = 0; text != nullptr && i < N; ++i) {
        if (std::strcmp(words[i], text) == 0) {
            out = static_cast<E>(i);
            return 0;
        }
    }
    // 0 is also the value of the first word, so only the returned status tells a failed "RW" from
    // a matched "rw".
    out = static_cast<E>(0);
    return KLIB_E_FAIL;
}

// The order must match enum Type: "freq" at index 1 reads back as TYPE_FREQ. The tables below
// follow their own enums likewise.
const char* const kAddressTypeWords[] = {"integer", "freq", "binary"};
const char* const kUiTypeWords[] = {"any", "fader", "latchsw", "unlatchsw", "list", "knob"};
const char* const kAccessWords[] = {"rw", "r", "w"};
const char* const kMeterTypeWords[] = {"level", "hold", "gr", "vu"};
const char* const kSnapshotAttribWords[] = {"empty", "user", "preinst", "reserve"};

} // namespace

ScpAddressAttrib::ScpAddressAttrib() : address(kAddressCapacity, getScpHeapId(), "UnicodeString")
{
    // The numeric, pointer and enum fields have no initializers and get their first values here.
    clear();
}

void ScpAddressAttrib::clear()
{
    address.clear();
    xnum = 0;
    ynum = 0;
    min = 0;
    max = 0;
    defaultValue = 0;
    unit = nullptr;
    type = TYPE_INTEGER;
    uiType = UI_ANY;
    access = ACCESS_RW;
    scaling = 0;
}

const char* ScpAddressAttrib::typeToString(Type value)
{
    return wordOf(kAddressTypeWords, value);
}

u32 ScpAddressAttrib::stringToType(const char* text, Type& value)
{
    return valueOf(kAddressTypeWords, text, value);
}

const char* ScpAddressAttrib::uiTypeToString(UiType value)
{
    return wordOf(kUiTypeWords, value);
}

u32 ScpAddressAttrib::stringToUiType(const char* text, UiType& value)
{
    return valueOf(kUiTypeWords, text, value);
}

const char* ScpAddressAttrib::accessToString(Access value)
{
    return wordOf(kAccessWords, value);
}

u32 ScpAddressAttrib::stringToAccess(const char* text, Access& value)
{
    return valueOf(kAccessWords, text, value);
}

ScpMeterAttrib::ScpMeterAttrib()
{
    clear();
}

void ScpMeterAttrib::clear()
{
    address = nullptr;
    num = 0;
    type = TYPE_LEVEL;
}

const char* ScpMeterAttrib::typeToString(Type value)
{
    return wordOf(kMeterTypeWords, value);
}

u32 ScpMeterAttrib::stringToType(const char* text, Type& value)
{
    return valueOf(kMeterTypeWords, text, value);
}

ScpSnapshotAttrib::ScpSnapshotAttrib()
    : numtext(kNumtextCapacity, getScpHeapId(), "UnicodeString"),
      title(kTitleCapacity, getScpHeapId(), "UnicodeString"), comment(kCommentCapacity, getScpHeapId(), "UnicodeString")
{
    clear();
}

void ScpSnapshotAttrib::clear()
{
    numtext.clear();
    title.clear();
    comment.clear();
    attrib = ATTRIB_EMPTY;
}

const char* ScpSnapshotAttrib::attribToString(Attrib value)
{
    return wordOf(kSnapshotAttribWords, value);
}

u32 ScpSnapshotAttrib::stringToAttrib(const char* text, Attrib& value)
{
    return valueOf(kSnapshotAttribWords, text, value);
}

} // namespace SCP
