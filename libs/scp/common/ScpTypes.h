#pragma once
// Shared vocabulary of the control protocol: wire form, character encoding, value type, error ids
// and the heap that every protocol allocation comes from.
#include "KLIB/kheapmanager.h"
#include "KLIB/klib_status.h"
#include "KLIB/kstring.h"
#include "KLIB/ktypes.h"

namespace SCP {

// Texts of the protocol: bounded strings of Unicode code points.
typedef KLIB::KString<KLIB::KUnicode> KString;

// Wire form of a session's messages. A fresh session holds SCP_FORMAT_NONE.
enum ScpFormat : u32 {
    SCP_FORMAT_RAW = 0,
    SCP_FORMAT_JSON = 1,
    SCP_FORMAT_NONE = 2,
};

enum ScpEncoding : u32 {
    SCP_ENCODING_ASCII = 0,
    SCP_ENCODING_UTF8 = 1,
};

enum ScpValueType : u32 {
    SCP_VALUETYPE_RAW = 0,
    SCP_VALUETYPE_NORMALIZED = 1,
};

// 0x80000000 plus an error number; the number's name is what an "ERROR" line carries.
typedef u32 ScpErrorId;

namespace ScpError {
constexpr ScpErrorId InternalError = KLIB_E_FAIL;
constexpr ScpErrorId UnknownCommand = 0x80000001;
constexpr ScpErrorId UnsupportedCommand = 0x80000002;
constexpr ScpErrorId WrongFormat = 0x80000003;
constexpr ScpErrorId InvalidArgument = 0x80000004;
constexpr ScpErrorId UnknownAddress = 0x80000005;
constexpr ScpErrorId UnknownEventID = 0x80000006;
constexpr ScpErrorId TooLongCommand = 0x80000007;
constexpr ScpErrorId AccessDenied = 0x80000008;
constexpr ScpErrorId ReadOnly = 0x80000009;
constexpr ScpErrorId NoPermission = 0x8000000A;
constexpr ScpErrorId Overload = 0x8000000B;
constexpr ScpErrorId Overflow = 0x8000000C;
constexpr ScpErrorId Clipped = 0x8000000D;
} // namespace ScpError

// The name of an error id's number; "InternalError" for any number above 13.
const char* getScpErrorName(ScpErrorId id);

// The heap of every protocol allocation: the id last given to setScpHeapId (the server's
// creation does that), 0 until then.
KLIB::HeapId getScpHeapId();
void setScpHeapId(KLIB::HeapId heapId);

// Trace hooks of the protocol code; they print nothing.
int ScpDebugOutput(const char* format, ...);
int ScpWDebugOutput(const wchar_t* format, ...);

} // namespace SCP
